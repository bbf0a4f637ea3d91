#include "support/file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

using testing_support::ScopedTempDir;

class FileLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }

  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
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
    const FileHandle handle = FileOpenShared(Write("LINES.TXT", c.content), kAccessRead,
                                             kShareDenyNone);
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

TEST(FileErrorMessageTest, MessagesOfCodes) {
  struct Case {
    std::int16_t code;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {0, "Undefined error"},    {200, "Undefined error"},  {-1, "Undefined error"},
      {127, "Undefined error"},  {1, "Undefined error"},    {62, "Input past end"},
      {7, "Out of memory"},      {87, "Read-only conflict"}, {52, "Bad file number"},
      {100, "Insufficient number of elements"},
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

TEST(ProgramPathTest, NamesTheRunningExecutable) {
  const std::string path = ProgramPath();
  ASSERT_GE(path.size(), 9u);
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(path.substr(path.size() - 9), "/vs_tests");
}

}  // namespace
