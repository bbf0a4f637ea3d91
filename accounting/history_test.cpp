#include "accounting/history.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "accounting/installation.h"
#include "support/platform.h"
#include "support/posix/system_calls.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

HistoryRecord sampleRecord() {
  HistoryRecord record;
  record.totals = {1, 2, 3, 4, 5, 6, 7, 8, 9, -10};
  record.lastCallerName = "Jane Doe" + std::string(22, ' ');
  record.startDay = 4458;
  record.formatNumber = 3;
  return record;
}

std::string bytesOf(const HistoryRecord& record) {
  const HistoryBytes bytes = encodeHistory(record);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

TEST(HistoryTest, RecordLayoutIsLittleEndianAtFixedOffsets) {
  const std::string bytes = bytesOf(sampleRecord());
  ASSERT_EQ(bytes.size(), 74u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x01\0\0\0\x02\0\0\0", 8));
  EXPECT_EQ(bytes.substr(36, 4), "\xF6\xFF\xFF\xFF");
  EXPECT_EQ(bytes.substr(40, 30), "Jane Doe" + std::string(22, ' '));
  EXPECT_EQ(bytes.substr(70, 2), "\x6A\x11");
  EXPECT_EQ(bytes.substr(72, 2), std::string("\x03\x00", 2));
  HistoryBytes raw{};
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  EXPECT_EQ(decodeHistory(raw), sampleRecord());
}

TEST(HistoryTest, NewHistoryIsAllZeroAndTruncatesALongerFile) {
  ScopedTempDir dir;
  const std::string programDir = dir.path() + "/";
  WriteFile(dir.file("VS.HST"), std::string(100, 'x'));
  HistoryRecord record = sampleRecord();
  ASSERT_FALSE(
      writeHistory(record, HistoryMode::New, programDir, ShareMode::On, std::string(30, '\0')));
  EXPECT_EQ(ReadFile(dir.file("VS.HST")), std::string(74, '\0'));
  EXPECT_EQ(record, HistoryRecord{});
}

TEST(HistoryTest, UpdateKeepsBytesBeyondTheRecord) {
  ScopedTempDir dir;
  const std::string programDir = dir.path() + "/";
  const std::string tail(26, 'T');
  WriteFile(dir.file("VS.HST"), std::string(74, '\0') + tail);
  for (const ShareMode shareMode : {ShareMode::Off, ShareMode::On}) {
    HistoryRecord record;
    ASSERT_FALSE(readHistory(programDir, record));
    addRunToHistory(record, {0, 1, 0, 0, 3, 0, 0, 0, 0, 0}, "Caller");
    ASSERT_FALSE(writeHistory(record, HistoryMode::Update, programDir, shareMode, "Caller"));
  }
  const std::string stored = ReadFile(dir.file("VS.HST"));
  EXPECT_EQ(stored.substr(74), tail);
  HistoryRecord record;
  ASSERT_FALSE(readHistory(programDir, record));
  EXPECT_EQ(record.totals.remoteUses, 2);
  EXPECT_EQ(record.totals.packetsDownloaded, 6);
  EXPECT_EQ(record.lastCallerName, "Caller" + std::string(24, ' '));
}

TEST(HistoryTest, StartDayIsSetOnceAndTotalsWrap) {
  HistoryRecord record;
  record.totals.minutesUsed = 2147483647;
  {
    ScopedFixedClock clock({1992, 3, 15, 12, 0, 0});
    addRunToHistory(record, {1, 0, 1, 0, 3, 0, 0, 0, 0, 0}, "A");
  }
  EXPECT_EQ(record.startDay, 4458);
  EXPECT_EQ(record.totals.minutesUsed, -2147483647 - 1);
  {
    ScopedFixedClock clock({1993, 1, 2, 12, 0, 0});
    addRunToHistory(record, {0, 1, 0, 0, 2, 0, 0, 0, 0, 0}, "B");
  }
  EXPECT_EQ(record.startDay, 4458);
  EXPECT_EQ(record.totals.packetsDownloaded, 5);
  EXPECT_EQ(record.totals.localUses + record.totals.remoteUses, 2);
  EXPECT_EQ(record.lastCallerName, "B" + std::string(29, ' '));
}

// Another node holds the record while it writes its own run: the shared update waits for the
// lock and only then reads, so it adds to what that node wrote, through one open.
TEST(HistoryTest, SharedUpdateReadsTheRecordOnlyOnceItIsLocked) {
  ScopedTempDir dir;
  const std::string programDir = dir.path() + "/";
  HistoryRecord stale;
  ASSERT_FALSE(
      writeHistory(stale, HistoryMode::New, programDir, ShareMode::Off, std::string(30, '\0')));

  OsHandle holder = -1;
  ASSERT_FALSE(PlatformOpen(dir.file("VS.HST"), 2, 4, holder).failed());
  ASSERT_EQ(PlatformLock(holder, 0, kHistorySize, true), LockOutcome::Done);
  HistoryRecord other;
  other.totals = {1, 0, 5, 1, 0, 0, 0, 0, 0, 0};
  other.startDay = 100;
  std::thread otherNode([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    WriteFile(dir.file("VS.HST"), bytesOf(other));
    EXPECT_EQ(PlatformLock(holder, 0, kHistorySize, false), LockOutcome::Done);
  });

  const ActivityCounts run = {0, 1, 10, 0, 2, 0, 0, 0, 0, 0};
  RecordLock lock;
  HistoryRecord mine;
  const StageResult read = readHistoryLocked(programDir, lock, mine);
  otherNode.join();
  ASSERT_FALSE(read);
  EXPECT_EQ(mine, other);
  addRunToHistory(mine, run, "Mine");
  mine.formatNumber = 7;
  ASSERT_FALSE(writeHistoryLocked(programDir, lock, mine));
  (void)PlatformClose(holder);

  HistoryRecord stored;
  ASSERT_FALSE(readHistory(programDir, stored));
  EXPECT_EQ(stored, mine);
  const ActivityCounts sum = {1, 1, 15, 1, 2, 0, 0, 0, 0, 0};
  EXPECT_EQ(stored.totals, sum);
  EXPECT_EQ(stored.startDay, 100);
  EXPECT_EQ(stored.formatNumber, 7);
  EXPECT_EQ(stored.lastCallerName, "Mine" + std::string(26, ' '));
  EXPECT_FALSE(PathExists(dir.file("VS.LCK")));  // the byte range was there to use
}

// A file server that restarted refuses every lock of a handle opened before it went away,
// though no node holds the record: the shared update opens the history afresh and counts.
namespace {

int historyOpens = 0;
int refusedLocks = 0;

int OpenCountingHistory(const char* path, int flags, mode_t mode) {
  if (std::string_view(path).ends_with("VS.HST")) ++historyOpens;
  return PosixRealCalls().open(path, flags, mode);
}

int LockRefusedOnTheFirstOpen(int descriptor, int command, struct flock* region) {
  if (historyOpens == 1) {
    ++refusedLocks;
    errno = ESTALE;
    return -1;
  }
  return PosixRealCalls().fcntlLock(descriptor, command, region);
}

}  // namespace

TEST(HistoryTest, SharedUpdateOpensTheHistoryAfreshWhenItsHandleIsRefused) {
  ScopedTempDir dir;
  const std::string programDir = dir.path() + "/";
  HistoryRecord stored;
  stored.totals = {1, 0, 5, 1, 0, 0, 0, 0, 0, 0};
  WriteFile(dir.file("VS.HST"), bytesOf(stored));
  PosixSystemCalls calls = PosixRealCalls();
  calls.open = OpenCountingHistory;
  calls.fcntlLock = LockRefusedOnTheFirstOpen;
  historyOpens = 0;
  refusedLocks = 0;
  PosixReplaceCalls(&calls);
  RecordLock lock;
  HistoryRecord read;
  const StageResult failure = readHistoryLocked(programDir, lock, read);
  const StageResult written = failure ? failure : writeHistoryLocked(programDir, lock, read);
  PosixReplaceCalls(nullptr);
  ASSERT_FALSE(failure) << failure->message;
  ASSERT_FALSE(written) << written->message;
  EXPECT_EQ(read, stored);
  EXPECT_EQ(refusedLocks, 1);
  EXPECT_EQ(historyOpens, 2);
}

TEST(HistoryTest, FailuresNameTheFileWithTheirOwnWords) {
  ScopedTempDir dir;
  const std::string programDir = dir.path() + "/";
  const std::string path = dir.file("VS.HST");
  HistoryRecord record;

  StageResult missing = readHistory(programDir, record);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->message, "Error Opening [" + path + "]");
  EXPECT_EQ(missing->code, 53);

  WriteFile(path, std::string(50, '\0'));
  StageResult shortFile = readHistory(programDir, record);
  ASSERT_TRUE(shortFile);
  EXPECT_EQ(shortFile->message, "Error reading [" + path + "]");
  EXPECT_EQ(shortFile->code, 62);

  MakeReadOnly(path);
  StageResult update = writeHistory(record, HistoryMode::Update, programDir, ShareMode::Off, "");
  ASSERT_TRUE(update);
  EXPECT_EQ(update->message, "Error Opening [" + path + "]");
  EXPECT_EQ(update->code, 75);
  StageResult reset = writeHistory(record, HistoryMode::New, programDir, ShareMode::Off, "");
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->message, "Error creating [" + path + "]");
  EXPECT_EQ(reset->code, 87);
  EXPECT_EQ(ReadFile(path), std::string(50, '\0'));

  StageResult noDir =
      writeHistory(record, HistoryMode::New, programDir + "gone/", ShareMode::Off, "");
  ASSERT_TRUE(noDir);
  EXPECT_EQ(noDir->message, "Error creating [" + programDir + "gone/VS.HST]");
  EXPECT_EQ(noDir->code, 76);
}

// A history whose length does not fit 32 bits (sparse files here): 4 GiB is not an empty one,
// which every start would replace, and 2 GiB + 74 bytes is no failure; both are a longer
// history whose first 74 bytes are the record, to the runs and to VSCHECK alike.
TEST(HistoryTest, LengthsPastThirtyTwoBitsAreLongerHistories) {
  for (const std::int64_t length :
       {std::int64_t{1} << 32, (std::int64_t{1} << 31) + 74, (std::int64_t{1} << 32) + 74}) {
    SCOPED_TRACE(length);
    ScopedTempDir dir;
    const std::string programDir = dir.path() + "/";
    WriteFile(dir.file("VS.HST"), bytesOf(sampleRecord()));
    ASSERT_EQ(truncate(dir.file("VS.HST").c_str(), length), 0);
    EXPECT_EQ(storedHistoryLength(programDir), length);
    const HistoryCheck check = checkHistoryFile(programDir);
    EXPECT_EQ(check.state, HistoryState::Longer);
    EXPECT_EQ(check.size, length);
    HistoryRecord record;
    ASSERT_FALSE(readHistory(programDir, record));
    EXPECT_EQ(record, sampleRecord());
    addRunToHistory(record, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, "Next");
    ASSERT_FALSE(writeHistory(record, HistoryMode::Update, programDir, ShareMode::On, "Next"));
    HistoryRecord stored;
    ASSERT_FALSE(readHistory(programDir, stored));
    EXPECT_EQ(stored.totals.remoteUses, 3);
    EXPECT_EQ(storedHistoryLength(programDir), length);
  }
}
