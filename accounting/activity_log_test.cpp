#include "accounting/activity_log.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/file.h"
#include "tests/bbs_fixture.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

// Columns 1 to 8 of a log line: the time of day.
std::string at(const std::string& event) { return "10:15:32" + event; }

ActivityCounts countsOf(const std::vector<std::string>& lines) {
  ActivityCounts counts;
  for (const std::string& line : lines) countLogLine(line, counts);
  return counts;
}

struct Scan {
  StageResult result;
  ActivityCounts counts;
};

Scan scan(const std::string& logBytes, std::int32_t markedLogSize) {
  ScopedTempDir dir;
  WriteFile(dir.file("ACTIVITY.001"), logBytes);
  Scan s;
  s.result = scanActivityLog(dir.file("ACTIVITY.001"), markedLogSize, s.counts);
  return s;
}

}  // namespace

TEST(ActivityLogTest, MinutesSinceMark) {
  struct Case {
    const char* label;
    std::int32_t runStart, marked, minutes;
  };
  const std::vector<Case> cases = {
      {"across midnight", 600, 23 * 3600 + 50 * 60, 20},
      {"equal times", 5000, 5000, 0},
      {"119 seconds", 1000, 881, 1},
      {"60 seconds", 1000, 940, 1},
      {"59 seconds", 1000, 941, 0},
      {"25 hours before is one hour", 7200, 3600, 60},
      {"a mark one second later in the day", 100, 101, 1439},
      {"a damaged mark of the smallest number wraps", 100, INT32_MIN, -35791392},
      {"a damaged mark of the largest number", 100, INT32_MAX, -35789952},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(minutesSinceMark(c.runStart, c.marked), c.minutes);
  }
}

TEST(ActivityLogTest, PhrasesCountOncePerLineFromTheirColumn) {
  struct Case {
    const char* label;
    std::vector<std::string> lines;
    ActivityCounts expected;
  };
  auto counts = [](std::int32_t created, std::int32_t down, std::int32_t up, std::int32_t msgIn,
                   std::int32_t left, std::int32_t personal, std::int32_t leftLines) {
    ActivityCounts c;
    c.localPacketsCreated = created;
    c.packetsDownloaded = down;
    c.packetsUploaded = up;
    c.messagesDownloaded = msgIn;
    c.messagesUploaded = left;
    c.personalMessages = personal;
    c.messageLinesUploaded = leftLines;
    return c;
  };
  const std::string download = "Vardel mail packet download successful";
  const std::vector<Case> cases = {
      {"two download lines", {at(download), at(" " + download)}, counts(0, 2, 0, 0, 0, 0, 0)},
      {"the phrase twice in a line", {at(download + " " + download)}, counts(0, 1, 0, 0, 0, 0, 0)},
      {"all capitals and all small letters",
       {at("VARDEL MAIL PACKET DOWNLOAD SUCCESSFUL"), at("vardel mail packet download successful")},
       counts(0, 2, 0, 0, 0, 0, 0)},
      {"a phrase from column 5 counts nothing", {"10:1" + download}, counts(0, 0, 0, 0, 0, 0, 0)},
      {"both upload phrases",
       {at("Vardel mail packet upload successful"), at("Local Vardel packet uploaded")},
       counts(0, 0, 2, 0, 0, 0, 0)},
      {"local packet created",
       {at("Local Vardel mail packet created")},
       counts(1, 0, 0, 0, 0, 0, 0)},
      {"personal messages with a count",
       {at(" 12 personal messages")},
       counts(0, 0, 0, 0, 0, 12, 0)},
      {"personal messages in also counts messages in",
       {at(" 12 personal messages in MAIN")},
       counts(0, 0, 0, 12, 0, 12, 0)},
      {"a message left with blanks for its count",
       {at("   line message left in MAIN")},
       counts(0, 0, 0, 0, 1, 0, 0)},
      {"a message left of 25 lines",
       {at(" 25 line message left in MAIN")},
       counts(0, 0, 0, 0, 1, 0, 25)},
      {"phrases 5 to 7 count from column 11, not 9 or 10",
       {at("line message left in"), at(" line message left in"), at("  line message left in")},
       counts(0, 0, 0, 0, 1, 0, 0)},
      {"counts read as numbers",
       {at("1 2messages in"), at("12:messages in"), at("abcmessages in"), at("-3 messages in"),
        at("  7messages in")},
       counts(0, 0, 0, 12 + 12 + 0 - 3 + 7, 0, 0, 0)},
      {"a phrase cut by the line end",
       {at("Vardel mail packet download successfu")},
       counts(0, 0, 0, 0, 0, 0, 0)},
      {"an empty line", {""}, counts(0, 0, 0, 0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(countsOf(c.lines), c.expected);
    // The scan of a whole log finds the same as the line-by-line rule.
    std::string log;
    for (const std::string& line : c.lines) log += line + "\r\n";
    const Scan s = scan(log, 0);
    ASSERT_FALSE(s.result);
    EXPECT_EQ(s.counts, c.expected);
  }
}

namespace {

// A log of door and other lines, some with lone CRs, bare LFs and Ctrl-Zs, of about size
// bytes; longLine puts a line of 300 bytes near its end.
std::string mixedLog(std::size_t size, unsigned seed, bool longLine) {
  std::mt19937 random(seed);
  const std::vector<std::string> events = {" Vardel mail packet download successful",
                                           " Local Vardel mail packet created",
                                           " Vardel mail packet upload successful",
                                           " Local VARDEL packet uploaded",
                                           " 12 personal messages in A",
                                           "  7 messages in MAIN",
                                           " 25 line message left in B",
                                           " Vardel offline mail door started",
                                           " Reading message base General",
                                           " pack messag ge l"};
  const std::vector<std::string> endings = {"\r\n", "\r\n", "\r\n", "\r\n",
                                            "\r\n", "\n",   "\r",   "\x1a\r\n"};
  std::string log;
  while (log.size() < size) {
    log += "10:15:32" + events[random() % events.size()];
    if (random() % 4 == 0) log += events[random() % events.size()];
    log += endings[random() % endings.size()];
  }
  if (longLine) log.insert(log.size() - 100, "\r\n" + std::string(300, 'q') + "\r\n");
  return log;
}

// The scan by the plain line rule: FileReadLine with 300, countLogLine on each line, FileAtEnd.
Scan scanByFileReadLine(const std::string& path, std::int32_t start) {
  Scan s;
  const FileHandle handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
  FileSeek(handle, start);
  do {
    const std::string line = FileReadLine(handle, 300);
    if (FileErrorFlag()) {
      if (FileErrorCode() != 62)
        s.result = Failure{"Error reading [" + path + "]", FileErrorCode()};
      break;
    }
    countLogLine(line, s.counts);
  } while (!FileAtEnd(handle));
  FileClose(handle);
  return s;
}

void expectSameScan(const std::string& label, const std::string& log) {
  ScopedTempDir dir;
  const std::string path = dir.file("ACTIVITY.001");
  WriteFile(path, log);
  for (const std::int32_t start : {0, 3}) {
    const Scan expected = scanByFileReadLine(path, start);
    // Read size 0: the plain call. The others at every level this processor runs: line by
    // line, the build's own vectors and, in an SSE2 build on a processor with AVX2, AVX2.
    for (const std::size_t readSize : {600u, 601u, 1000u, 4096u, 0u}) {
      for (const ScanLevel level : runnableScanLevels()) {
        if (readSize == 0 && level != fastestScanLevel()) continue;
        SCOPED_TRACE(label + ", from " + std::to_string(start) + ", read size " +
                     std::to_string(readSize) + ", " + scanLevelName(level));
        Scan s;
        s.result = readSize == 0 ? scanActivityLog(path, start, s.counts)
                                 : scanActivityLog(path, start, s.counts, readSize, level);
        ASSERT_EQ(s.result.has_value(), expected.result.has_value());
        if (expected.result) {
          EXPECT_EQ(s.result->message, expected.result->message);
          EXPECT_EQ(s.result->code, expected.result->code);
        } else {
          EXPECT_EQ(s.counts, expected.counts);
        }
      }
    }
  }
}

}  // namespace

TEST(ActivityLogTest, ScanAgreesWithTheLineRuleOnRandomLogs) {
  std::mt19937 random(1992);
  const std::vector<std::string> events = {"Vardel mail packet download successful",
                                           "Local Vardel mail packet created",
                                           "Vardel mail packet upload successful",
                                           "Local Vardel packet uploaded",
                                           "personal messages",
                                           "messages in",
                                           "line message left in",
                                           "Vardel",
                                           "message",
                                           "Vard pack mess ge l packet",
                                           "User logged off",
                                           "vArDeL MaIl PaCkEt DoWnLoAd SuCcEsSfUl",
                                           "MESSAGES IN",
                                           "Local Vardel mail packet download successful"};
  const std::vector<std::string> endings = {"\r\n", "\r\n", "\r\n",   "\r\n",
                                            "\n",   "\r",   "\r\n\n", ""};
  for (int round = 0; round < 60; ++round) {
    std::string log;
    const int count = 50 + static_cast<int>(random() % (round < 30 ? 400 : 3000));
    // Some rounds have lone CRs and lines reaching 300 bytes; the others only clean lines.
    const bool irregular = round % 3 == 0;
    for (int i = 0; i < count; ++i) {
      std::string line = std::string(random() % 12, ' ') + std::to_string(random() % 120);
      while (random() % 3 != 0) line += " " + events[random() % events.size()];
      if (irregular && random() % 200 == 0) line = std::string(260 + random() % 30, 'p') + line;
      line = line.substr(0, irregular ? 310 : 299);
      log += line + (irregular ? endings[random() % endings.size()] : endings[random() % 5]);
    }
    expectSameScan("round " + std::to_string(round), log);
  }
}

TEST(ActivityLogTest, ScanAgreesWithTheLineRuleWhereTheBlockSearchHandsOver) {
  const std::string download = at(" Vardel mail packet download successful");
  const std::string personal = at(" 42 personal messages in MAIN");
  std::string filler;  // CR LF pairs split by every read size tried
  for (int i = 0; i < 40; ++i)
    filler += at(std::string(static_cast<std::size_t>(i % 23), 'f')) + "\r\n";
  struct Case {
    const char* label;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"a CR at the file's end", filler + download + "\r\n" + personal + "\r"},
      {"a lone CR after a counted line",
       filler + personal + "\r\n" + "ab\rcd\r\n" + download + "\r\n"},
      {"a lone CR in a counted line", filler + personal + "\rX" + download + "\r\n"},
      {"a lone CR swallowing a line's first byte", filler + "x\r" + download + "\r\n"},
      {"a line of 299 bytes with a phrase",
       filler + at(std::string(252, ' ') + download.substr(8)) + "\r\n"},
      {"a line of 300 bytes with a phrase",
       filler + at(std::string(253, ' ') + download.substr(8)) + "\r\n"},
      {"a line of 300 bytes without one", filler + std::string(300, 'q') + "\r\n" + download},
      {"a phrase crossing byte 300", filler + at(std::string(285, ' ')) + "messages in MAIN\r\n"},
      {"a long last line", filler + download + "\r\n" + std::string(320, 'q')},
      {"a last line without CR LF", filler + personal},
      {"LF line ends", download + "\n" + personal + "\n\n" + download},
      {"a phrase twice in a line",
       filler + download + download.substr(8) + "\r\n" + personal + " personal messages\r\n"},
      {"two places of different phrases in a line",
       filler + at(" 12 personal messages in MAIN, 3 line message left in X") + "\r\n"},
      {"counts as the door writes them", filler + at("  7 messages in A") + "\r\n" +
                                             at("193 messages in B") + "\r\n" +
                                             at("    personal messages") + "\r\n"},
      {"counts with blanks after digits, signs and other bytes",
       filler + at("7   messages in A") + "\r\n" + at("1 2 personal messages") + "\r\n" +
           at("-3  line message left in") + "\r\n" + at("+5  messages in") + "\r\n" +
           at("12: messages in") + "\r\n" + at("abc messages in") + "\r\n" + at("- 4 messages in") +
           "\r\n"},
      {"places without a phrase beside phrases in a line",
       filler + at(" 12 messages in MAIN for Kim Park") + "\r\n" +
           at(" Kim Park: Vardel mail packet upload successful") + "\r\n" +
           at(" 5 line message left in GENERAL, 4 personal messages, packet") + "\r\n"},
      {"several places in a line with a phrase before its column",
       filler + "messages in Park messages in\r\n" + "packet " + download + "\r\n"},
      {"several places in a line with a lone CR",
       filler + at(" 7 messages in Park\rmessages in X") + "\r\n"},
      {"a phrase at the very start of the data", "messages in\r\npacket\r\n" + personal + "\r\n"},
  };
  for (const Case& c : cases) expectSameScan(c.label, c.log + c.log);
}

TEST(ActivityLogTest, OnlyWhatFollowsTheMarkIsCounted) {
  const std::string before = at(" 5 personal messages") + "\r\n";
  const std::string after = at(" 3 personal messages") + "\r\n";
  const auto marked = static_cast<std::int32_t>(before.size());
  struct Case {
    const char* label;
    std::string log;
    std::int32_t markedLogSize;
    std::int32_t personal;
  };
  const std::vector<Case> cases = {
      {"appended since the mark", before + after, marked, 3},
      {"nothing appended", before, marked, 0},
      {"cut shorter since the mark", "x\r\n", marked, 0},
      {"no log at the mark", before + after, -1, 0},
      {"replaced by a longer log", after + after + after, marked, 6},
      {"the last line without CR LF", before + at(" 4 personal messages"), marked, 4},
      {"a final Ctrl-Z", before + at(" 4 personal messages") + "\x1a", marked, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Scan s = scan(c.log, c.markedLogSize);
    ASSERT_FALSE(s.result);
    EXPECT_EQ(s.counts.personalMessages, c.personal);
  }
}

TEST(ActivityLogTest, LongLinesAndMissingLogsFail) {
  const Scan ok = scan(std::string(299, 'a') + "\r\n", 0);
  EXPECT_FALSE(ok.result);

  ScopedTempDir dir;
  const std::string path = dir.file("ACTIVITY.001");
  WriteFile(path, "short\r\n" + std::string(300, 'a') + "\r\n");
  ActivityCounts counts;
  const StageResult tooLong = scanActivityLog(path, 0, counts);
  ASSERT_TRUE(tooLong);
  EXPECT_EQ(tooLong->message, "Error reading [" + path + "]");
  EXPECT_EQ(tooLong->code, 83);

  const StageResult missing = scanActivityLog(dir.file("ACTIVITY.002"), 0, counts);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->message, "Error opening [" + dir.file("ACTIVITY.002") + "]");
  EXPECT_EQ(missing->code, 53);
}

TEST(ActivityLogTest, EveryExecutableCountsLongMixedLogsAsTheLineRuleDoes) {
  // The executables search the blocks with their own processor's vectors: each is run on logs
  // that pass several of its reads.
  struct Case {
    const char* label;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"mixed line ends", mixedLog(700000, 5, false)},
      {"a long line near the end", mixedLog(600000, 6, true)},
  };
  for (const std::string exe : {"VS88", "VS286", "VS386"}) {
    if (!CanRun(exe)) {
      std::cout << "skipping " << exe << ": this processor lacks x86-64-v3\n";
      continue;
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(exe + ", " + c.label);
      Bbs bbs;
      bbs.addNode(1);
      bbs.writeFormat(1, "@VSPCDN@\r\n");
      ASSERT_EQ(bbs.run(1, {"/MARK"}, exe).err, "");
      const auto marked = static_cast<std::int32_t>(ReadFile(bbs.logPath(1)).size());
      bbs.appendLog(1, c.log);
      const Scan expected = scanByFileReadLine(bbs.logPath(1), marked);
      const ProcessResult run = bbs.run(1, {"/O" + DosPath(bbs.nodeDir(1) + "/OUT.BBS")}, exe);
      const std::vector<int> totals = StoredTotals(ReadFile(bbs.historyPath()));
      ASSERT_EQ(totals.size(), 10u);
      if (expected.result) {
        EXPECT_NE(run.err.find("Error reading ["), std::string::npos);
        EXPECT_EQ(totals, std::vector<int>(10, 0));
        continue;
      }
      EXPECT_EQ(run.err, "");
      const ActivityCounts& e = expected.counts;
      EXPECT_EQ(std::vector<int>(totals.begin() + 3, totals.end()),
                (std::vector<int>{e.localPacketsCreated, e.packetsDownloaded, e.packetsUploaded,
                                  e.messagesDownloaded, e.messagesUploaded, e.personalMessages,
                                  e.messageLinesUploaded}));
    }
  }
}
