/*
 * Exercises the platform layer against the real operating system: opening, closing, reading,
 * locking and finding files, the clock, the tick counter, the command line and standard output.
 * The file tests share a fixture with a temporary directory, and their failures are checked as DOS
 * error numbers, not errno values. Tests that change process-wide state, such as the current
 * directory, the fixed clock or descriptor 1, put it back before they end, because later tests run
 * in the same process.
 */
#include "support/platform.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

using testing_support::ScopedTempDir;

class PlatformTest : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body. With an empty directory name, Path("FILE") would be
  // "/FILE", in the root of the file system.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next line looks at it.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  ScopedTempDir dir_;
};

TEST_F(PlatformTest, OpenFailuresComeBackInDosNumbers) {
  Write("FILE", "x");
  std::filesystem::create_directory(Path("DIR"));
  // The link names itself, so resolving it can never end and the system gives up with ELOOP.
  std::filesystem::create_symlink(Path("LOOP"), Path("LOOP"));
  // Opening a socket is ENXIO: a device that is not there.
  const int socketDescriptor = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the array holds leaves the last zero of the cleared structure as
  // terminator.
  std::strncpy(address.sun_path, Path("SOCK").c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(socketDescriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  struct Case {
    const char* label;
    std::string name;
    int access;
    std::int16_t systemError;
    std::int16_t deviceError;
  };
  // A missing last component gives 2, while a path that breaks earlier, loops or has too long a
  // component gives 3.
  const std::vector<Case> cases = {
      {"missing file", Path("NONE"), 0, 2, -1},
      {"missing directory", Path("NODIR/NONE"), 0, 3, -1},
      {"file as a directory", Path("FILE/NONE"), 0, 3, -1},
      {"directory for reading", Path("DIR"), 0, 5, -1},
      {"directory for writing", Path("DIR"), 1, 5, -1},
      {"symbolic link loop", Path("LOOP"), 0, 3, -1},
      {"component too long", Path(std::string(300, 'A')), 0, 3, -1},
      {"socket, which is no file", Path("SOCK"), 2, 5, -1},
      {"access out of range", Path("FILE"), 3, 12, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts at a value that is neither valid here nor -1, so the check below proves that a failed
    // open sets the handle.
    OsHandle handle = 99;
    const OsError error = PlatformOpen(c.name, c.access, 4, handle);
    EXPECT_EQ(error.systemError, c.systemError);
    EXPECT_EQ(error.deviceError, c.deviceError);
    EXPECT_EQ(handle, -1);
  }
  close(socketDescriptor);
}

TEST_F(PlatformTest, HandlesStayAboveTheStandardDevices) {
  Write("FILE", "x");
  std::vector<OsHandle> handles;
  for (int i = 0; i < 4; ++i) {
    // The four handles stay open together, so the lower bound must hold for each new descriptor
    // and not just for one that is reused.
    OsHandle handle = -1;
    EXPECT_FALSE(PlatformOpen(Path("FILE"), 0, 4, handle).failed());
    EXPECT_GE(handle, 5);
    handles.push_back(handle);
  }
  for (const OsHandle handle : handles) EXPECT_FALSE(PlatformClose(handle).failed());
  // Nothing was opened since the first close, so this number cannot belong to another file by now.
  const OsError closedAgain = PlatformClose(handles.front());
  EXPECT_EQ(closedAgain.systemError, 6);
}

TEST_F(PlatformTest, WriteOnlyHandleCannotRead) {
  Write("FILE", "x");
  OsHandle handle = -1;
  ASSERT_FALSE(PlatformOpen(Path("FILE"), 1, 4, handle).failed());
  char byte = 0;
  // Starts at -1 so that the 0 expected below must have been stored by the failing read.
  std::int32_t transferred = -1;
  EXPECT_EQ(PlatformRead(handle, &byte, 1, transferred).systemError, 6);
  EXPECT_EQ(transferred, 0);
  PlatformClose(handle);
}

TEST_F(PlatformTest, FindFileReportsSizeAndReadOnly) {
  Write("RO", "abc");
  std::filesystem::permissions(Path("RO"), std::filesystem::perms::owner_read);
  Write("RW", "abcd");
  std::int64_t size = 0;
  bool readOnly = false;
  EXPECT_FALSE(PlatformFindFile(Path("RO"), &size, &readOnly).failed());
  EXPECT_EQ(size, 3);
  EXPECT_TRUE(readOnly);
  // size and readOnly still hold 3 and true from the first file, so this call has to overwrite
  // both.
  EXPECT_FALSE(PlatformFindFile(Path("RW"), &size, &readOnly).failed());
  EXPECT_EQ(size, 4);
  EXPECT_FALSE(readOnly);
}

TEST_F(PlatformTest, RelativeNamesWithADriveUseTheCurrentDirectory) {
  std::filesystem::create_directory(Path("sub"));
  Write("sub/x.bbs", "12");
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  std::int64_t size = 0;
  // Found as sub/x.bbs: the drive prefix is dropped, the backslash separates directories and case
  // is ignored.
  const OsError direct = PlatformFindFile("C:SUB\\X.BBS", &size);
  // Enters sub, climbs out and enters it again with mixed separators; the size pointer may be
  // null.
  const OsError upward = PlatformFindFile("sub\\..\\SUB/.\\x.BBS", nullptr);
  std::filesystem::current_path(saved);
  EXPECT_FALSE(direct.failed());
  EXPECT_EQ(size, 2);
  EXPECT_FALSE(upward.failed());
}

TEST_F(PlatformTest, ReadLockOnAReaderConflictsWithAWriteLock) {
  Write("FILE", std::string(10, 'x'));
  OsHandle reader = -1;
  OsHandle writer = -1;
  ASSERT_FALSE(PlatformOpen(Path("FILE"), 0, 4, reader).failed());
  ASSERT_FALSE(PlatformOpen(Path("FILE"), 2, 4, writer).failed());
  EXPECT_EQ(PlatformLock(reader, 0, 10, true), LockOutcome::Done);
  // Byte 5 lies inside the locked bytes 0 to 9. Both handles belong to one process, and classic
  // fcntl locks, which the process owns, would not conflict here.
  EXPECT_EQ(PlatformLock(writer, 5, 1, true), LockOutcome::Conflict);
  EXPECT_EQ(PlatformLock(reader, 0, 10, false), LockOutcome::Done);
  EXPECT_EQ(PlatformLock(writer, 5, 1, true), LockOutcome::Done);
  EXPECT_EQ(PlatformLock(-1, 0, 10, true), LockOutcome::Failed);
  PlatformClose(reader);
  PlatformClose(writer);
}

TEST(PlatformClockTest, FixedClockUntilReleased) {
  const ClockReading fixed{1992, 3, 15, 10, 0, 59};
  PlatformFixClock(&fixed);
  const ClockReading seen = PlatformClockNow();
  // Released before the expectations, which work on the copy in seen.
  PlatformFixClock(nullptr);
  EXPECT_EQ(seen.year, 1992);
  EXPECT_EQ(seen.month, 3);
  EXPECT_EQ(seen.day, 15);
  EXPECT_EQ(seen.hour, 10);
  EXPECT_EQ(seen.minute, 0);
  EXPECT_EQ(seen.second, 59);

  const ClockReading real = PlatformClockNow();
  EXPECT_GE(real.year, 2020);
  EXPECT_GE(real.month, 1);
  EXPECT_LE(real.month, 12);
  EXPECT_LE(real.second, 59);
}

TEST(PlatformClockTest, WaitForTickReachesTheTick) {
  const std::int64_t start = PlatformTickCount();
  PlatformWaitForTick(start + 2);
  EXPECT_GE(PlatformTickCount(), start + 2);
  PlatformWaitForTick(start);  // already reached: returns at once
  EXPECT_GE(PlatformTickCount(), start + 2);
}

TEST(PlatformProcessTest, ArgumentsAreJoinedByOneBlank) {
  char program[] = "VS88";
  char first[] = "/OC:\\X.BBS";
  char second[] = "";
  char third[] = "/S";
  char* argv[] = {program, first, second, third, nullptr};
  PlatformStart(4, argv);
  // The program name is left out. The empty second argument still gets its separator, hence two
  // blanks before "/S".
  EXPECT_EQ(PlatformCommandArguments(), "/OC:\\X.BBS  /S");
  PlatformStart(1, argv);
  EXPECT_EQ(PlatformCommandArguments(), "");
  PlatformStart(0, nullptr);
}

TEST(PlatformOutputTest, OutputToAPipeIsNotATerminal) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // Text still buffered in stdout would otherwise be flushed into the pipe later and mix with the
  // bytes under test.
  std::fflush(stdout);
  const int savedStdout = dup(STDOUT_FILENO);
  dup2(pipeEnds[1], STDOUT_FILENO);
  // Results are only stored while stdout is redirected; a failing expectation would print its
  // message into the pipe.
  const bool terminal = PlatformIsTerminal(OutputStream::Standard);
  int columns = -1;
  int rows = -1;
  PlatformTerminalSize(columns, rows);
  PlatformWriteOutput(OutputStream::Standard, std::string_view("A\0B\n", 4));
  dup2(savedStdout, STDOUT_FILENO);
  close(savedStdout);
  // With the last write end closed, the read below meets end of file instead of blocking when
  // nothing was written.
  close(pipeEnds[1]);
  char bytes[8] = {};
  const ssize_t got = read(pipeEnds[0], bytes, sizeof bytes);
  close(pipeEnds[0]);

  EXPECT_FALSE(terminal);
  EXPECT_EQ(columns, 0);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(std::string(bytes, got > 0 ? static_cast<std::size_t>(got) : 0),
            std::string("A\0B\n", 4));
}

}  // namespace
