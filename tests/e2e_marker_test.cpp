// End to end: what a visit between /MARK and the normal run counts when the clock moves in odd
// ways (midnight, a fall-back of daylight saving time, a clock set back) and when the activity
// log has grown past the 32 bits of the marker's size.

#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>

#include "tests/bbs_fixture.h"

using namespace testing_support;

namespace {

std::string outputArg(const Bbs& bbs) { return "/O" + DosPath(bbs.nodeDir(1) + "/OUT.BBS"); }

// The minutes stored in the history (its third total), or -1 without a whole history.
int storedMinutes(const Bbs& bbs) {
  const std::vector<int> totals = StoredTotals(ReadFile(bbs.historyPath()));
  return totals.size() == 10 ? totals[2] : -1;
}

// libfaketime's setting for a clock that reads the given moment (seconds since the epoch) now:
// an offset from the real clock, so that the moment need not be written as a local time (one
// hour of a fall-back day is there twice).
std::string clockAt(std::time_t moment) {
  const long long offset =
      static_cast<long long>(moment) - static_cast<long long>(std::time(nullptr));
  return (offset < 0 ? "" : "+") + std::to_string(offset);
}

ProcessOptions fakedClock(const std::string& fakeTime, const std::string& timeZone) {
  ProcessOptions options;
  options.env["LD_PRELOAD"] = FaketimeLibrary();
  options.env["FAKETIME"] = fakeTime;
  options.env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
  // The files' times as they are, as a machine whose clock was set sees them: libfaketime
  // would move them by its offset from the real clock.
  options.env["NO_FAKE_STAT"] = "1";
  options.env["TZ"] = timeZone;
  return options;
}

// Gives the file another date and time (local in timeZone), as a sysop's tool may.
void touch(const std::string& path, const std::string& localTime, const std::string& timeZone) {
  ProcessOptions options;
  options.env["TZ"] = timeZone;
  const ProcessResult result = RunProcess({"/usr/bin/touch", "-d", localTime, path}, options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
}

void expectSilent(const ProcessResult& result) {
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

}  // namespace

TEST(EndToEndMarker, MidnightAddsADayAClockSetBackDoesNot) {
  if (FaketimeLibrary().empty())
    GTEST_SKIP() << "needs libfaketime (not usable in sanitized builds)";
  // US Eastern time by its rule, without the zone database: summer time ends on the first
  // Sunday of November at 02:00, back to 01:00. On 7 November 2021 that is 06:00 UTC.
  const std::string eastern = "EST5EDT,M3.2.0,M11.1.0";
  const std::time_t fallBack = 1636264800;
  struct Case {
    const char* label;
    std::string markTime;
    std::string runTime;
    int minutes;
    std::string touchedTo = "";  // the marker's date and time changed to this after /MARK
  };
  const std::vector<Case> cases = {
      {"a visit over midnight", "@1992-03-15 23:50:00", "@1992-03-16 00:10:00", 20},
      {"a visit over midnight at the year's end", "@1999-12-31 23:58:00", "@2000-01-01 00:03:30",
       5},
      {"the clock set back 20 minutes during a 5-minute visit", "@1992-03-15 12:00:00",
       "@1992-03-15 11:45:00", 0},
      {"the clock set back over midnight", "@1992-03-16 00:05:00", "@1992-03-15 23:55:00", 0},
      // 01:50 summer time, then 25 minutes later 01:15 winter time.
      {"daylight saving time's fall-back", clockAt(fallBack - 600), clockAt(fallBack + 900), 0},
      // 01:30 winter time, then 01:45 of that time: the same visit after the fall-back counts.
      {"a visit after the fall-back", clockAt(fallBack + 1800), clockAt(fallBack + 2700), 15},
      // The marker's time is no longer the mark's: the time of day alone decides, as it did
      // before markers were dated, and a start earlier in the day is a day later.
      {"a marker whose date and time were changed since", "@1992-03-15 12:00:00",
       "@1992-03-15 11:40:00", 1420, "1992-03-15 09:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bbs bbs;
    bbs.addNode(1);
    bbs.writeFormat(1, "@VSMINS@\r\n");
    expectSilent(bbs.run(1, {"/MARK"}, fakedClock(c.markTime, eastern)));
    EXPECT_EQ(ReadFile(bbs.markerPath(1)).size(), 8u);  // the date is the file's, not in it
    if (!c.touchedTo.empty()) touch(bbs.markerPath(1), c.touchedTo, eastern);
    expectSilent(bbs.run(1, {outputArg(bbs)}, fakedClock(c.runTime, eastern)));
    EXPECT_EQ(storedMinutes(bbs), c.minutes);
  }
}

TEST(EndToEndMarker, AMarkerOfAnOlderProgramCountsAsBefore) {
  if (FaketimeLibrary().empty())
    GTEST_SKIP() << "needs libfaketime (not usable in sanitized builds)";
  // Its date and time are the host's when it was written; a mark later in the day is a visit
  // over midnight, whether that time is the marked one or not.
  struct Case {
    const char* label;
    std::string written;  // the marker's date and time
  };
  const std::vector<Case> cases = {
      {"written at the mark", "1992-03-15 12:00:00"},
      {"written by a host whose clock differs", "1992-03-16 08:13:27"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bbs bbs;
    bbs.addNode(1);
    bbs.writeFormat(1, "@VSMINS@\r\n");
    WriteFile(bbs.markerPath(1), std::string("\0\0\0\0\xC0\xA8\0\0", 8));  // 12:00:00, log 0
    touch(bbs.markerPath(1), c.written, "UTC0");
    expectSilent(bbs.run(1, {outputArg(bbs)}, fakedClock("@1992-03-16 11:40:00", "UTC0")));
    EXPECT_EQ(storedMinutes(bbs), 1420);
  }
}

TEST(EndToEndMarker, LogsOnBothSidesOfEachFourGibibyteBoundaryCountTheVisit) {
  constexpr std::int64_t k2G = std::int64_t{1} << 31;
  constexpr std::int64_t k4G = std::int64_t{1} << 32;
  struct Case {
    const char* label;
    std::int64_t sizeAtMark;
  };
  // The visit writes about 300 bytes: the sizes just below a boundary grow past it.
  const std::vector<Case> cases = {
      {"just below 2 GiB (the size's sign bit)", k2G - 5},
      {"2 GiB", k2G},
      {"just below 4 GiB", k4G - 5},
      {"4 GiB", k4G},
      {"4 GiB and 10 KiB", k4G + 10240},
      {"just below 8 GiB", 2 * k4G - 5},
      {"8 GiB and a byte", 2 * k4G + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bbs bbs;
    bbs.addNode(1);
    bbs.writeFormat(1, "@VSPCDN@ @VSMGDN@\r\n");
    // A sparse log: no disk space is taken by the bytes before the mark.
    ASSERT_EQ(truncate(bbs.logPath(1).c_str(), c.sizeAtMark), 0);
    expectSilent(bbs.run(1, {"/MARK"}));
    bbs.appendLog(1, "\r\n" + DoorSessionLog({.downloads = 3, .messagesIn = 17}));
    expectSilent(bbs.run(1, {outputArg(bbs)}));
    const std::vector<int> totals = StoredTotals(ReadFile(bbs.historyPath()));
    ASSERT_EQ(totals.size(), 10u);
    EXPECT_EQ(totals[4], 3);
    EXPECT_EQ(totals[6], 17);
  }
}

TEST(EndToEndMarker, AFourGibibyteLogCutShortCountsNothing) {
  constexpr std::int64_t k4G = std::int64_t{1} << 32;
  Bbs bbs;
  bbs.addNode(1);
  bbs.writeFormat(1, "@VSPCDN@\r\n");
  ASSERT_EQ(truncate(bbs.logPath(1).c_str(), k4G + 20000), 0);
  expectSilent(bbs.run(1, {"/MARK"}));
  // Cut to less than the low 32 bits of the size at the mark: nothing is counted.
  ASSERT_EQ(truncate(bbs.logPath(1).c_str(), 10000), 0);
  bbs.appendLog(1, DoorSessionLog({.downloads = 3}));
  expectSilent(bbs.run(1, {outputArg(bbs)}));
  const std::vector<int> totals = StoredTotals(ReadFile(bbs.historyPath()));
  ASSERT_EQ(totals.size(), 10u);
  EXPECT_EQ(totals[4], 0);
}
