#include "support/file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/platform.h"
#include "support/posix/system_calls.h"
#include "tests/test_support.h"

namespace {

using testing_support::ScopedTempDir;

class FileLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }

  // Files written here are made behind the file layer's back, as by another program: what
  // the platform remembers of directories holds for one run, and each write starts another.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    PosixForgetDirectories();
    return path;
  }

  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string MakeReadOnly(const std::string& name, const std::string& bytes) const {
    const std::string path = Write(name, bytes);
    chmod(path.c_str(), 0444);
    return path;
  }

  ScopedTempDir dir_;
};

// A DOS-style spelling of a host path: drive letter, backslashes, capitals.
std::string DosName(const std::string& hostPath) {
  std::string name = "C:";
  for (const char c : hostPath) {
    if (c == '/') {
      name += '\\';
    } else if (c >= 'a' && c <= 'z') {
      name += static_cast<char>(c - 'a' + 'A');
    } else {
      name += c;
    }
  }
  return name;
}

struct LineStep {
  std::string text;
  std::int16_t code;
};

TEST_F(FileLayerTest, ReadLineFollowsTheLineRules) {
  struct Case {
    const char* label;
    std::string content;
    std::int32_t maxLength;
    std::vector<LineStep> steps;
  };
  const std::vector<Case> cases = {
      {"CR LF lines", "AB\r\nCD\r\n", 80, {{"AB", 0}, {"CD", 0}, {"", 62}}},
      {"lone CR eats the next byte", "AB\rCD\r\n", 80, {{"AB", 0}, {"D", 0}, {"", 62}}},
      {"over-long line", "ABCDEFG\r\n", 5, {{"ABCDE", 83}, {"FG", 0}, {"", 62}}},
      {"exactly L bytes, no terminator", "ABCDE", 5, {{"ABCDE", 83}, {"", 62}}},
      {"CR as the last of L bytes", "ABCD\r\nEF", 5, {{"ABCD", 0}, {"EF", 0}, {"", 62}}},
      {"unterminated last line", "XYZ", 80, {{"XYZ", 0}, {"", 62}}},
      {"final Ctrl-Z dropped", "XYZ\x1a", 80, {{"XYZ", 0}, {"", 62}}},
      {"Ctrl-Z before CR LF dropped", "AB\x1a\r\nC", 80, {{"AB", 0}, {"C", 0}}},
      {"Ctrl-Z alone is an empty line", "\x1a", 80, {{"", 0}, {"", 62}}},
      {"only the last Ctrl-Z goes", "A\x1a\x1a", 80, {{"A\x1a", 0}}},
      {"empty line", "\r\nAB\r\n", 80, {{"", 0}, {"AB", 0}, {"", 62}}},
      {"LF-only lines", "A\nB\n\nC", 80, {{"A", 0}, {"B", 0}, {"", 0}, {"C", 0}, {"", 62}}},
      {"LF CR is two line ends", "A\n\rB", 80, {{"A", 0}, {"", 0}}},
      {"CR at end of file", "AB\r", 80, {{"AB", 0}, {"", 62}}},
      {"empty file", "", 80, {{"", 62}}},
      {"zero maximum", "AB\r\n", 0, {{"", 83}, {"AB", 0}}},
      {"negative maximum", "AB\r\n", -1, {{"", 83}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const FileHandle handle =
        FileOpenShared(Write("LINES.TXT", c.content), kAccessRead, kShareDenyNone);
    ASSERT_GE(handle, 5);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i + 1));
      const std::int32_t maxLength = i == 0 ? c.maxLength : (c.maxLength > 0 ? c.maxLength : 80);
      EXPECT_EQ(FileReadLine(handle, maxLength), c.steps[i].text);
      EXPECT_EQ(FileErrorCode(), c.steps[i].code);
    }
    FileClose(handle);
  }
}

TEST_F(FileLayerTest, LineCountCountsCrAndLoneLf) {
  struct Case {
    const char* label;
    std::string content;
    std::int32_t expected;
  };
  const std::string fullChunk(4096, 'x');
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"A CR LF", "A\r\n", 1},
      {"A CR LF B", "A\r\nB", 2},
      {"A CR LF LF", "A\r\n\n", 2},
      {"three LFs", "\n\n\n", 3},
      {"one LF", "\n", 1},
      {"unterminated single line", "A", 1},
      {"lone CR", "A\rB", 2},
      {"trailing Ctrl-Z counts as a line", "A\r\n\x1a", 2},
      {"CR at a chunk end, LF in the next", fullChunk.substr(1) + "\r\nB", 2},
      {"LF first in the second chunk", fullChunk + "\nB", 2},
      {"exactly one chunk, unterminated", fullChunk, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FileLineCount(Write("COUNT.TXT", c.content)), c.expected);
    EXPECT_EQ(FileErrorCode(), 0);
  }
}

TEST_F(FileLayerTest, LineCountOfAMissingFileFails) {
  EXPECT_EQ(FileLineCount(Path("NONE.TXT")), -1);
  EXPECT_EQ(FileErrorCode(), 53);
  EXPECT_EQ(FileLineCount(Path("NODIR/NONE.TXT")), -1);
  EXPECT_EQ(FileErrorCode(), 76);
}

TEST_F(FileLayerTest, ExistsAnswersForFilesOnly) {
  Write("HERE.TXT", "x");
  std::filesystem::create_directory(Path("SUB"));
  const std::string prefix = Path("");
  struct Case {
    const char* label;
    std::string name;
    bool expected;
    std::int16_t code;
  };
  const std::vector<Case> cases = {
      {"existing file", Path("HERE.TXT"), true, 0},
      {"missing file", Path("NONE.TXT"), false, 0},
      {"missing directory", Path("NODIR/NONE.TXT"), false, 76},
      {"file used as a directory", Path("HERE.TXT/NONE.TXT"), false, 76},
      {"directory", Path("SUB"), false, 0},
      {"64 bytes is allowed", prefix + std::string(64 - prefix.size(), 'A'), false, 0},
      {"65 bytes is refused", prefix + std::string(65 - prefix.size(), 'A'), false, 64},
      {"empty name", "", false, 64},
      {"wildcards are ordinary bytes", Path("*.TXT"), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FileExists(c.name), c.expected);
    EXPECT_EQ(FileErrorCode(), c.code);
    EXPECT_EQ(FileErrorFlag(), c.code != 0);
  }
}

TEST_F(FileLayerTest, SizeComesFromTheDirectory) {
  Write("SIZE.TXT", "12345");
  std::filesystem::create_directory(Path("SUB"));
  struct Case {
    const char* label;
    std::string name;
    std::int32_t expected;
    std::int16_t code;
  };
  const std::vector<Case> cases = {
      {"existing file", Path("SIZE.TXT"), 5, 0},
      {"absent file", Path("NONE.TXT"), -1, 53},
      {"directory", Path("SUB"), -1, 53},
      {"missing directory", Path("NODIR/X"), -1, 76},
      {"over-long name", std::string(65, 'A'), -1, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FileSize(c.name), c.expected);
    EXPECT_EQ(FileErrorCode(), c.code);
  }
}

TEST_F(FileLayerTest, CreateTruncatesAndRefinesAccessDenied) {
  const std::string writable = Write("OLD.TXT", "old");
  FileCreate(writable);
  EXPECT_EQ(FileErrorCode(), 0);
  EXPECT_EQ(Contents(writable), "");

  // The tests run as root: the read-only attribute must hold all the same.
  const std::string readOnly = MakeReadOnly("RO.TXT", "keep");
  FileCreate(readOnly);
  EXPECT_EQ(FileErrorCode(), 87);
  EXPECT_EQ(Contents(readOnly), "keep");

  std::filesystem::create_directory(Path("SUB"));
  FileCreate(Path("SUB"));
  EXPECT_EQ(FileErrorCode(), 67);

  FileCreate(Path("NODIR/NEW.TXT"));
  EXPECT_EQ(FileErrorCode(), 76);
}

TEST_F(FileLayerTest, CreateNewNeverTouchesAnExistingFile) {
  const std::string fresh = Path("NEW.TXT");
  const FileHandle handle = FileCreateNew(fresh);
  ASSERT_GE(handle, 5);
  EXPECT_EQ(FileWrite(handle, "abc", 3), 3);
  FileClose(handle);
  EXPECT_EQ(Contents(fresh), "abc");

  struct Case {
    const char* label;
    std::string name;
    std::int16_t code;
  };
  const std::vector<Case> cases = {
      {"taken name", fresh, 58},
      {"read-only file", MakeReadOnly("RO.TXT", "keep"), 58},
      {"missing directory", Path("NODIR/NEW.TXT"), 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FileCreateNew(c.name), -1);
    EXPECT_EQ(FileErrorCode(), c.code);
  }
  EXPECT_EQ(Contents(fresh), "abc");
  EXPECT_EQ(Contents(Path("RO.TXT")), "keep");
}

TEST_F(FileLayerTest, RenameNeverReplacesAFile) {
  const std::string from = Write("FROM.TXT", "new");
  const std::string taken = Write("TAKEN.TXT", "old");
  FileRename(from, taken);
  EXPECT_EQ(FileErrorCode(), 58);
  EXPECT_EQ(Contents(from), "new");
  EXPECT_EQ(Contents(taken), "old");

  // The target is found without regard to case, as every name is.
  FileRename(from, DosName(Path("taken.txt")));
  EXPECT_EQ(FileErrorCode(), 58);

  FileRename(from, Path("FREE.TXT"));
  EXPECT_EQ(FileErrorCode(), 0);
  EXPECT_FALSE(std::filesystem::exists(from));
  EXPECT_EQ(Contents(Path("FREE.TXT")), "new");

  FileRename(from, Path("OTHER.TXT"));
  EXPECT_EQ(FileErrorCode(), 53);
}

TEST_F(FileLayerTest, RewriteKeepsTheBytesAndSetLengthCutsThem) {
  const std::string path = Write("H.DAT", "0123456789");
  const FileHandle handle = FileRewrite(path);
  ASSERT_GE(handle, 5);
  EXPECT_EQ(Contents(path), "0123456789");  // not truncated by the open
  EXPECT_EQ(FileWrite(handle, "ab", 2), 2);
  EXPECT_EQ(Contents(path), "ab23456789");
  FileSetLength(handle, 4);
  EXPECT_EQ(FileErrorCode(), 0);
  FileClose(handle);
  EXPECT_EQ(Contents(path), "ab23");

  EXPECT_EQ(FileRewrite(MakeReadOnly("RO.TXT", "keep")), -1);
  EXPECT_EQ(FileErrorCode(), 87);
  EXPECT_EQ(FileRewrite(Path("NONE.TXT")), -1);
  EXPECT_EQ(FileErrorCode(), 53);

  const FileHandle reader = FileOpenShared(path, kAccessRead, kShareDenyNone);
  FileSetLength(reader, 0);
  EXPECT_TRUE(FileErrorFlag());
  FileClose(reader);
  EXPECT_EQ(Contents(path), "ab23");
}

TEST_F(FileLayerTest, ReadOnlyFileRefusesWritesButNotReads) {
  const std::string path = MakeReadOnly("RO.TXT", "keep");
  EXPECT_EQ(FileOpen(path), -1);
  EXPECT_EQ(FileErrorCode(), 75);
  EXPECT_EQ(FileOpenShared(path, kAccessWrite, kShareDenyNone), -1);
  EXPECT_EQ(FileErrorCode(), 75);

  const FileHandle reader = FileOpenShared(path, kAccessRead, kShareDenyNone);
  EXPECT_GE(reader, 5);
  EXPECT_EQ(FileErrorCode(), 0);
  FileClose(reader);

  FileDelete(path);
  EXPECT_EQ(FileErrorCode(), 75);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(FileLayerTest, DeleteRemovesAWritableFile) {
  const std::string path = Write("GONE.TXT", "x");
  FileDelete(path);
  EXPECT_EQ(FileErrorCode(), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  FileDelete(path);
  EXPECT_EQ(FileErrorCode(), 53);
}

// The open that follows a create takes the create's descriptor where it can: it must behave as
// a fresh open of the file would, and a file made read-only by the umask still refuses it.
TEST_F(FileLayerTest, AnOpenAfterACreateIsAsAFreshOpen) {
  const std::string fresh = Path("NEW.TXT");
  FileCreate(fresh);
  FileHandle handle = FileOpen(fresh);
  ASSERT_GE(handle, 5);
  EXPECT_EQ(FileWrite(handle, "abc", 3), 3);
  FileSeek(handle, 0);
  char bytes[4] = {};
  EXPECT_EQ(FileRead(handle, bytes, 3), 3);
  EXPECT_STREQ(bytes, "abc");
  FileClose(handle);
  EXPECT_EQ(FileErrorCode(), 0);
  EXPECT_EQ(Contents(fresh), "abc");

  const std::string old = Write("OLD.TXT", "old bytes");
  FileCreate(old);
  handle = FileOpenShared(old, kAccessWrite, kShareDenyNone);
  EXPECT_EQ(FileWrite(handle, "xy", 2), 2);
  FileClose(handle);
  EXPECT_EQ(Contents(old), "xy");

  // Another name opened after a create: the create's file is left whole and closed.
  FileCreate(fresh);
  handle = FileOpenShared(old, kAccessRead, kShareDenyNone);
  EXPECT_EQ(FileRead(handle, bytes, 2), 2);
  FileClose(handle);
  EXPECT_EQ(Contents(fresh), "");

  const mode_t before = umask(0222);
  const std::string locked = Path("LOCKED.TXT");
  FileCreate(locked);
  EXPECT_EQ(FileErrorCode(), 0);
  EXPECT_EQ(FileOpenShared(locked, kAccessWrite, kShareDenyNone), -1);
  EXPECT_EQ(FileErrorCode(), 75);
  umask(before);
}

// An open that stands for FileExists and the open after it: not found is told as FileExists
// tells it, whatever the open's refusal; a file found keeps the open's code.
TEST_F(FileLayerTest, OpenFoundTellsAMissingFileFromARefusedOne) {
  Write("HERE.TXT", "x");
  MakeReadOnly("RO.TXT", "x");
  std::filesystem::create_directory(Path("SUB"));
  ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0644), 0);
  struct Case {
    const char* label;
    std::string name;
    int access;
    bool found;
    std::int16_t code;
  };
  const std::vector<Case> cases = {
      {"existing file", Path("HERE.TXT"), kAccessRead, true, 0},
      {"missing file", Path("NONE.TXT"), kAccessRead, false, 0},
      {"missing directory", Path("NODIR/NONE.TXT"), kAccessRead, false, 76},
      {"directory", Path("SUB"), kAccessRead, false, 0},
      {"FIFO, found but no file", Path("FIFO"), kAccessRead, true, 75},
      {"read-only file to write", Path("RO.TXT"), kAccessReadWrite, true, 75},
      {"65 bytes", std::string(65, 'A'), kAccessRead, false, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bool found = !c.found;
    const FileHandle handle = FileOpenFound(c.name, c.access, kShareDenyNone, found);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(FileErrorCode(), c.code);
    EXPECT_EQ(handle >= 5, c.found && c.code == 0);
    if (handle >= 5) FileClose(handle);
  }
}

// What an open found of its file serves its size and date only until the run changes the
// file through the handle.
TEST_F(FileLayerTest, AnOpenFileKnowsItsSizeAndDateUntilItIsWritten) {
  const std::string path = Write("SIZE.TXT", "12345");
  const FileHandle handle = FileOpen(path);
  EXPECT_EQ(FileOpenedSize(handle, path), 5);
  FileSeek(handle, 5);
  EXPECT_EQ(FileWrite(handle, "678", 3), 3);
  EXPECT_EQ(FileOpenedSize(handle, path), 8);
  const ClockReading stamp = {2001, 2, 3, 4, 5, 6};
  FileSetStamp(handle, stamp);
  ClockReading read{};
  EXPECT_TRUE(FileStamp(handle, read));
  EXPECT_EQ(read.year * 10000 + read.month * 100 + read.day, 20010203);
  EXPECT_EQ(read.hour * 10000 + read.minute * 100 + read.second, 40506);
  FileClose(handle);
}

TEST_F(FileLayerTest, OpenRefusesDirectoriesAndBadParameters) {
  std::filesystem::create_directory(Path("SUB"));
  EXPECT_EQ(FileOpenShared(Path("SUB"), kAccessRead, kShareDenyNone), -1);
  EXPECT_EQ(FileErrorCode(), 75);

  const std::string path = Write("X.TXT", "x");
  struct Case {
    int access;
    int share;
  };
  for (const Case c : {Case{0, 5}, Case{3, 4}, Case{-1, 0}, Case{0, -1}}) {
    SCOPED_TRACE("access " + std::to_string(c.access) + " share " + std::to_string(c.share));
    EXPECT_EQ(FileOpenShared(path, c.access, c.share), -1);
    EXPECT_EQ(FileErrorCode(), 82);
  }
  EXPECT_EQ(FileOpen(Path("NONE.TXT")), -1);
  EXPECT_EQ(FileErrorCode(), 53);
}

TEST_F(FileLayerTest, LockConflictsBetweenTwoOpensOfOneProcess) {
  const std::string path = Write("VS.HST", std::string(74, '\0'));
  const FileHandle first = FileOpenShared(path, kAccessWrite, kShareDenyNone);
  const FileHandle second = FileOpenShared(path, kAccessWrite, kShareDenyNone);
  const FileHandle reader = FileOpenShared(path, kAccessRead, kShareDenyNone);
  ASSERT_GE(first, 5);
  ASSERT_GE(second, 5);
  ASSERT_GE(reader, 5);

  EXPECT_TRUE(FileLock(first, 0, 74));
  EXPECT_FALSE(FileLock(second, 0, 74));
  EXPECT_EQ(FileErrorCode(), 85);
  EXPECT_FALSE(FileLock(reader, 73, 1));
  EXPECT_EQ(FileErrorCode(), 85);
  EXPECT_TRUE(FileLock(second, 74, 10));

  EXPECT_TRUE(FileUnlock(first, 0, 74));
  EXPECT_EQ(FileErrorCode(), 0);
  EXPECT_TRUE(FileLock(reader, 0, 74));
  EXPECT_FALSE(FileLock(second, 0, 1));
  EXPECT_EQ(FileErrorCode(), 85);

  FileClose(first);
  FileClose(second);
  FileClose(reader);
  EXPECT_FALSE(FileLock(first, 0, 74));
  EXPECT_EQ(FileErrorCode(), 75);
}

TEST_F(FileLayerTest, FullDiskIsAShortWrite) {
  const std::string path = Write("FULL.BIN", "");
  const FileHandle handle = FileOpenShared(path, kAccessWrite, kShareDenyNone);
  ASSERT_GE(handle, 5);
  {
    const testing_support::ScopedFileSizeLimit full(2);
    EXPECT_EQ(FileWrite(handle, "ABC", 3), 2);
    EXPECT_EQ(FileErrorCode(), 61);
    EXPECT_EQ(FileWrite(handle, "D", 1), 0);
    EXPECT_EQ(FileErrorCode(), 61);
  }
  FileClose(handle);
  EXPECT_EQ(testing_support::ReadFile(path), "AB");
}

TEST_F(FileLayerTest, ReadAndWriteMoveBytesAndReportShortfalls) {
  const std::string path = Write("DATA.BIN", "");
  const FileHandle handle = FileOpen(path);
  ASSERT_GE(handle, 5);
  EXPECT_EQ(FileWrite(handle, "ABCDEF", 0), 0);
  EXPECT_EQ(FileErrorCode(), 83);
  EXPECT_EQ(FileWrite(handle, "ABCDEF", 6), 6);
  EXPECT_EQ(FileErrorCode(), 0);

  FileSeek(handle, 2);
  char bytes[8] = {};
  EXPECT_EQ(FileRead(handle, bytes, 0), 0);
  EXPECT_EQ(FileErrorCode(), 83);
  EXPECT_EQ(FileRead(handle, bytes, 8), 4);
  EXPECT_EQ(FileErrorCode(), 62);
  EXPECT_EQ(std::string(bytes, 4), "CDEF");
  FileClose(handle);
  EXPECT_EQ(Contents(path), "ABCDEF");
}

TEST_F(FileLayerTest, PositionOperationsKeepOrSetThePosition) {
  const FileHandle handle = FileOpenShared(Write("POS.TXT", "ABC"), kAccessRead, kShareDenyNone);
  ASSERT_GE(handle, 5);
  char byte = 0;

  EXPECT_FALSE(FileAtEnd(handle));
  EXPECT_EQ(FileLength(handle), 3);
  EXPECT_EQ(FileRead(handle, &byte, 1), 1);
  EXPECT_EQ(byte, 'A');

  FileSeek(handle, 3);
  EXPECT_TRUE(FileAtEnd(handle));
  EXPECT_EQ(FileErrorCode(), 0);

  // A negative position is a huge unsigned one: far past the end, nothing to read.
  FileSeek(handle, -1);
  EXPECT_EQ(FileErrorCode(), 0);
  EXPECT_EQ(FileRead(handle, &byte, 1), 0);
  EXPECT_EQ(FileErrorCode(), 62);
  EXPECT_EQ(FileLength(handle), 3);

  FileSeek(0, 1);
  EXPECT_EQ(FileErrorCode(), 52);
  FileClose(handle);
  EXPECT_EQ(FileLength(handle), -1);
  EXPECT_EQ(FileErrorCode(), 52);
}

TEST_F(FileLayerTest, CloseNeverClosesStandardDevices) {
  // Make sure handle 3 is open, so that closing it would show.
  int opened = -1;
  if (fcntl(3, F_GETFD) < 0) {
    opened = open("/dev/null", O_RDONLY);
    ASSERT_EQ(opened, 3);
  }
  for (const FileHandle handle : {0, 3, 4, -1}) {
    SCOPED_TRACE("handle " + std::to_string(handle));
    FileClose(handle);
    EXPECT_EQ(FileErrorCode(), 52);
  }
  EXPECT_GE(fcntl(3, F_GETFD), 0);
  if (opened >= 0) close(opened);
}

TEST_F(FileLayerTest, LaterSuccessClearsTheErrorState) {
  const std::string path = Write("OK.TXT", "x");
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(FileErrorFlag());
  EXPECT_FALSE(ProgramPath().empty());
  EXPECT_EQ(FileErrorCode(), 64) << "ProgramPath leaves the error state alone";
  EXPECT_EQ(FileErrorMessage(0), "Undefined error");
  EXPECT_EQ(FileErrorCode(), 64) << "FileErrorMessage leaves the error state alone";
  EXPECT_TRUE(FileExists(path));
  EXPECT_FALSE(FileErrorFlag());
  EXPECT_EQ(FileErrorCode(), 0);
}

// The lock directory's calls, in the order share mode meets them: the second make of a name is
// refused, a directory with something inside cannot be removed.
TEST_F(FileLayerTest, DirectoriesAreMadeOnceAndRemovedOnlyWhenEmpty) {
  struct Step {
    bool make;
    std::string name;
    std::int16_t code;
  };
  const Step steps[] = {
      // A name taken is "File already exists" where the system tells it (DOS says 75).
      {true, "VS.LCK", 0},   {true, "VS.LCK", 58},       {true, "VS.LCK/BREAK", 0},
      {false, "VS.LCK", 75}, {false, "VS.LCK/BREAK", 0}, {false, "VS.LCK", 0},
      {false, "VS.LCK", 53}, {true, "GONE/VS.LCK", 76},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE((step.make ? "make " : "remove ") + step.name);
    if (step.make) {
      FileMakeDirectory(Path(step.name));
    } else {
      FileRemoveDirectory(Path(step.name));
    }
    EXPECT_EQ(FileErrorCode(), step.code);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("VS.LCK")));
}

// A directory is made under its name as written, yet a name taken in another case is taken:
// the make is refused and nothing of the name is left behind.
TEST_F(FileLayerTest, ADirectoryTakenInAnotherCaseIsTaken) {
  std::filesystem::create_directory(Path("vs.lck"));
  PosixForgetDirectories();
  FileMakeDirectory(Path("VS.LCK"));
  EXPECT_EQ(FileErrorCode(), 58);
  EXPECT_FALSE(std::filesystem::exists(Path("VS.LCK")));
  // Under a directory matched without case, the new one takes its name as written.
  FileMakeDirectory(DosName(Path("vs.lck")) + "\\New");
  EXPECT_EQ(FileErrorCode(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Path("vs.lck/New")));
  // What the run makes in the directory it made is found in any case.
  FileMakeDirectory(Path("MADE"));
  const FileHandle handle = FileCreateNew(Path("MADE/OWNER"));
  EXPECT_GE(handle, 5);
  FileClose(handle);
  EXPECT_TRUE(FileExists(Path("MADE/owner")));
}

TEST(FileErrorMessageTest, MessagesOfCodes) {
  struct Case {
    std::int16_t code;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {0, "Undefined error"},  {200, "Undefined error"},
      {-1, "Undefined error"}, {127, "Undefined error"},
      {1, "Undefined error"},  {62, "Input past end"},
      {7, "Out of memory"},    {87, "Read-only conflict"},
      {52, "Bad file number"}, {100, "Insufficient number of elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    EXPECT_EQ(FileErrorMessage(c.code), c.expected);
  }
}

TEST_F(FileLayerTest, DosNamesFindEntriesWithoutRegardToCase) {
  std::filesystem::create_directory(Path("sub"));
  Write("sub/data.txt", "lower");
  EXPECT_EQ(FileSize(DosName(Path("sub/data.txt"))), 5);
  EXPECT_EQ(FileErrorCode(), 0);

  // Several candidates: the exact one if present, else the first in byte order.
  Write("sub/Mix.txt", "1");
  Write("sub/mIX.txt", "22");
  Write("sub/MIX.TXT", "333");
  EXPECT_EQ(FileSize(Path("sub/mIX.txt")), 2);
  EXPECT_EQ(FileSize(Path("sub/mix.txt")), 3);

  // A name that matches nothing is created as written.
  FileCreate(DosName(Path("sub")) + "\\New.Txt");
  EXPECT_EQ(FileErrorCode(), 0);
  EXPECT_TRUE(std::filesystem::exists(Path("sub/New.Txt")));
  EXPECT_TRUE(FileExists(Path("SUB/./../SUB/NEW.TXT")));
}

// What a run remembers of a directory follows its own creates and removes: a name removed in
// another case is created as written afterwards, and one it created is found in any case.
TEST_F(FileLayerTest, NamesTheRunChangesAreSeenByItsLaterLookUps) {
  std::filesystem::create_directory(Path("d"));
  Write("d/old.txt", "x");
  const std::string dir = DosName(Path("d")) + "\\";
  EXPECT_TRUE(FileExists(dir + "OLD.TXT"));  // through the listing: no OLD.TXT as written
  FileDelete(dir + "OLD.TXT");
  EXPECT_EQ(FileErrorCode(), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("d/old.txt")));
  FileCreate(dir + "OLD.TXT");
  EXPECT_TRUE(std::filesystem::exists(Path("d/OLD.TXT")));
  FileCreate(dir + "Made.Txt");
  EXPECT_EQ(FileSize(dir + "MADE.TXT"), 0);
  FileRename(dir + "MADE.TXT", dir + "Moved.Txt");
  EXPECT_EQ(FileErrorCode(), 0);
  EXPECT_FALSE(FileExists(dir + "MADE.TXT"));
  EXPECT_TRUE(FileExists(dir + "MOVED.TXT"));
  EXPECT_TRUE(std::filesystem::exists(Path("d/Moved.Txt")));
}

// One listing of a directory says of each numbered name what FileExists says of it: in any
// case, the exact spelling first, else the first in byte order; never a directory; only three
// digits after the prefix.
TEST_F(FileLayerTest, NumberedFilesListedAsFileExistsFindsThem) {
  std::filesystem::create_directory(Path("p"));
  for (const char* name :
       {"VSFORMAT.001", "vsformat.002", "VSFORMAT.4", "VSFORMAT.0055", "VSFORMAT.00A",
        "VsFormat.010", "vsformat.020", "VSFORMAT.999", "VSMARKER.005", "XVSFORMAT.006"}) {
    Write(std::string("p/") + name, "x");
  }
  for (const char* name : {"VSFORMAT.003", "vsformat.010", "VSFORMAT.020"}) {
    std::filesystem::create_directory(Path(std::string("p/") + name));
  }
  std::filesystem::create_symlink(Path("p/VSFORMAT.001"), Path("p/VSFORMAT.007"));
  std::filesystem::create_symlink(Path("p/VSFORMAT.003"), Path("p/VSFORMAT.008"));
  PosixForgetDirectories();
  const std::string dir = DosName(Path("p")) + "\\";
  NumberedFiles files;
  ASSERT_TRUE(FileListNumbered(dir, "VSFORMAT.", files));
  std::vector<int> listed, found;
  for (int number = 0; number <= 999; ++number) {
    if (files.has(number)) listed.push_back(number);
    const std::string digits = std::to_string(1000 + number).substr(1);
    if (FileExists(dir + "VSFORMAT." + digits)) found.push_back(number);
  }
  EXPECT_EQ(listed, (std::vector<int>{1, 2, 7, 10, 999}));
  EXPECT_EQ(listed, found);

  struct Failing {
    const char* label;
    std::string directory;
    std::int16_t code;
  };
  const std::vector<Failing> failing = {
      {"a missing directory", dir + "GONE\\", 76},
      {"names over 64 bytes", "C:\\" + std::string(52, 'D') + "\\", 64},
  };
  for (const Failing& f : failing) {
    SCOPED_TRACE(f.label);
    NumberedFiles none;
    EXPECT_FALSE(FileListNumbered(f.directory, "VSFORMAT.", none));
    EXPECT_EQ(FileErrorCode(), f.code);
    EXPECT_FALSE(FileExists(f.directory + "VSFORMAT.001"));
    EXPECT_EQ(FileErrorCode(), f.code);
  }
}

// The line reader serves each line as FileReadLine and FileSkipLine do from the same place of
// the file, with the same codes: lines ending on either side of a piece's end, a CR as a
// piece's last byte, a skipped line several pieces long, lone CRs, LFs and Ctrl-Zs.
TEST_F(FileLayerTest, LineReaderGivesWhatTheHandleGives) {
  const std::int32_t piece = kLineReaderPiece;
  const std::string pieceLong(static_cast<std::size_t>(piece), 'p');
  const std::vector<std::string> contents = {
      "",
      "AB\r\nCD\r\n",
      "AB\rCD\r\nEF",
      "A\nB\n\nC",
      "X\x1a\r\n\x1a\r\nY\x1a",
      "AB\r",
      pieceLong.substr(2) + "\r\nNEXT\r\nLAST",
      pieceLong.substr(1) + "\r\nNEXT\r\n",
      pieceLong + "\r\nNEXT\r\n",
      pieceLong.substr(79) + "kept line over a piece end\r\nNEXT\r\n",
      pieceLong + pieceLong + pieceLong + "\r\nAFTER THE LONG LINE\r\n" + "S\r\n",
      std::string(3, 'a') + "\r\n" + pieceLong.substr(7) + "\r" + "\rZ\r\n",
      // a line of 79 and its CR as the piece's last 80 bytes, its LF the next piece's first
      pieceLong.substr(82) + "\r\n" + pieceLong.substr(0, 79) + "\r\nNEXT\r\n",
      // a last line of a whole window's length, without a line end
      pieceLong.substr(1),
  };
  // Steps: a number is a read with that maximum, 0 a skip.
  const std::vector<std::vector<std::int32_t>> patterns = {
      {80, 80, 80, 80, 80, 80},      {0, 0, 0, 0, 0, 0},
      {80, 0, 80, 0, 0, 80, 80},     {5, 5, 0, 5, 80, 0, 5},
      {piece - 1, 0, piece - 1, 80}, {0, 80, 80, 80},
  };
  for (std::size_t c = 0; c < contents.size(); ++c) {
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      SCOPED_TRACE("content " + std::to_string(c) + ", pattern " + std::to_string(p));
      const std::string path = Write("LINES.TXT", contents[c]);
      const FileHandle byHandle = FileOpenShared(path, kAccessRead, kShareDenyNone);
      LineReader reader;
      reader.handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
      ASSERT_GE(byHandle, 5);
      ASSERT_GE(reader.handle, 5);
      for (std::size_t i = 0; i < patterns[p].size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        const std::int32_t step = patterns[p][i];
        if (step == 0) {
          const bool expected = FileSkipLine(byHandle);
          const std::int16_t code = FileErrorCode();
          EXPECT_EQ(FileSkipLine(reader), expected);
          EXPECT_EQ(FileErrorCode(), code);
        } else {
          const std::string expected = FileReadLine(byHandle, step);
          const std::int16_t code = FileErrorCode();
          EXPECT_EQ(FileReadLine(reader, step), expected);
          EXPECT_EQ(FileErrorCode(), code);
        }
      }
      FileClose(byHandle);
      FileClose(reader.handle);
    }
  }
}

// A read that fails for a later piece fails the line that needs it, with the read's code, and
// not the lines already served.
int failingRead = 0;  // which read of the test's file fails, 0 for none
int readsMade = 0;
ssize_t CountedRead(int descriptor, void* buffer, size_t count) {
  if (++readsMade == failingRead) {
    errno = EIO;
    return -1;
  }
  return PosixRealCalls().read(descriptor, buffer, count);
}

TEST_F(FileLayerTest, LineReaderReportsAReadErrorAtTheLineThatNeedsIt) {
  std::string content;
  for (int i = 0; content.size() < 3 * static_cast<std::size_t>(kLineReaderPiece); ++i) {
    content += "line " + std::to_string(i) + " of the file\r\n";
  }
  const std::string path = Write("LONG.TXT", content);
  PosixSystemCalls calls = PosixRealCalls();
  calls.read = CountedRead;
  LineReader reader;
  reader.handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
  ASSERT_GE(reader.handle, 5);
  PosixReplaceCalls(&calls);
  failingRead = 2;
  readsMade = 0;
  int served = 0;
  while (served < 1000 && !FileReadLine(reader, 80).empty()) ++served;
  const std::int16_t code = FileErrorCode();
  PosixReplaceCalls(nullptr);
  failingRead = 0;
  FileClose(reader.handle);
  // Every line whose 80 bytes and the one after them lie in the first piece, as a read of
  // them at that place would have been the first read's; the next needs the second.
  int inFirstPiece = 0;
  for (std::size_t start = 0; start + 81 <= static_cast<std::size_t>(kLineReaderPiece);
       start = content.find('\n', start) + 1) {
    ++inFirstPiece;
  }
  EXPECT_EQ(served, inFirstPiece);
  EXPECT_EQ(code, 57);  // Device I/O error
}

TEST(ProgramPathTest, NamesTheRunningExecutable) {
  const std::string path = ProgramPath();
  ASSERT_GE(path.size(), 9u);
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(path.substr(path.size() - 9), "/vs_tests");
}

}  // namespace
