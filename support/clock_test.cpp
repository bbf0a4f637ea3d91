#include "support/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/platform.h"
#include "tests/test_support.h"

namespace {

constexpr std::int16_t kInvalid = -32768;
const std::string kNoDate(10, '%');

std::string Label(const ClockReading& r) {
  return std::to_string(r.year) + "-" + std::to_string(r.month) + "-" + std::to_string(r.day) +
         " " + std::to_string(r.hour) + ":" + std::to_string(r.minute) + ":" +
         std::to_string(r.second);
}

TEST(ClockTest, TodayAndNowFormatTheFixedReading) {
  struct Row {
    ClockReading reading;
    std::string today;
    std::string now;
  };
  const std::vector<Row> rows = {
      {{1999, 12, 31, 23, 59, 59}, "12-31-1999", "23:59:59"},
      {{2000, 1, 1, 0, 0, 0}, "01-01-2000", "00:00:00"},
      {{1992, 3, 5, 9, 5, 7}, "03-05-1992", "09:05:07"},
      {{1980, 1, 1, 12, 0, 0}, "01-01-1980", "12:00:00"},
      {{2065, 11, 17, 10, 30, 45}, "11-17-2065", "10:30:45"},
  };
  testing_support::ScopedFixedClock clock(rows.front().reading);
  for (const Row& row : rows) {
    SCOPED_TRACE(Label(row.reading));
    clock.set(row.reading);
    EXPECT_EQ(TodayText(), row.today);
    EXPECT_EQ(NowText(), row.now);
  }
}

TEST(ClockTest, EachCallTakesItsOwnReading) {
  testing_support::ScopedFixedClock clock({1999, 12, 31, 23, 59, 59});
  const std::string before = NowText() + " " + TodayText();
  clock.set({2000, 1, 1, 0, 0, 1});
  EXPECT_EQ(before, "23:59:59 12-31-1999");
  EXPECT_EQ(NowText() + " " + TodayText(), "00:00:01 01-01-2000");
  EXPECT_EQ(TimeSeconds(NowText()), 1);
}

TEST(ClockTest, RealClockGivesWellFormedTexts) {
  const std::string today = TodayText();
  const std::string now = NowText();
  ASSERT_EQ(today.size(), 10u);
  EXPECT_EQ(today[2], '-');
  EXPECT_EQ(today[5], '-');
  EXPECT_NE(DayNumber(today), kInvalid) << today;
  ASSERT_EQ(now.size(), 8u);
  EXPECT_EQ(now[2], ':');
  EXPECT_EQ(now[5], ':');
  const std::int32_t seconds = TimeSeconds(now);
  EXPECT_GE(seconds, 0) << now;
  EXPECT_LT(seconds, 86400) << now;
}

TEST(ClockTest, TimeSecondsReadsSixDigitsWithoutValidation) {
  struct Row {
    std::string time;
    std::int32_t expected;
  };
  const std::vector<Row> rows = {
      {"00:00:00", 0},
      {"00:00:01", 1},
      {"00:01:00", 60},
      {"01:00:00", 3600},
      {"12:34:56", 45296},
      {"23:59:59", 86399},
      {"123456", 45296},       // the colons are optional
      {"1:2:3:4:5:6", 45296},  // one colon is skipped before every digit
      {"99:99:99", 362439},
      {"A0:00:00", 612000},  // "A" counts 65 - 48 = 17
      {"00:00:00 and more", 0},
      {"12:3", 45000},  // missing digits count 0
      {"", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("\"" + row.time + "\"");
    EXPECT_EQ(TimeSeconds(row.time), row.expected);
  }
}

TEST(ClockTest, DayNumberOfDateTexts) {
  struct Row {
    std::string date;
    std::int16_t expected;
  };
  const std::vector<Row> rows = {
      {"01-01-1980", 1},         {"12-31-1979", 0},
      {"02-29-2000", 7365},      {"03-01-2000", 7366},
      {"12-21-05", -27038},      {"12-21-1905", -27038},
      {"12/21/1905", -27038},    {"12211905", -27038},
      {"12.21.05", -27038},      {"12-.21-.1905", -27038},
      {"01-01-80", 1},           {"01-01-1900", -29219},
      {"02-29-1900", -29160},  // 1900 counts as a leap year
      {"03-01-1900", -29159},    {"12-31-2065", 31412},
      {"11-17-2065", 31368},     {"02-30-1981", 427},   // accepted, the same day as 03-02-1981
      {"03-02-1981", 427},       {"04-31-1990", 3774},  // the same day as 05-01-1990
      {"05-01-1990", 3774},      {"01-01-1980 and more", 1},
      {"13-01-1990", kInvalid},  {"00-01-1990", kInvalid},
      {"01-00-1990", kInvalid},  {"01-32-1990", kInvalid},
      {"01-01-1899", kInvalid},  {"01-01-2066", kInvalid},
      {"01-01-199", kInvalid},  // ends inside the year
      {"01-01-1", kInvalid},     {"01-01", kInvalid},
      {"01-01-", kInvalid},      {"", kInvalid},
      {"12--21-1990", kInvalid},  // only one separator is skipped
      {"12 21 1990", kInvalid},   // a blank is no separator
      {"1a-01-1990", kInvalid},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("\"" + row.date + "\"");
    EXPECT_EQ(DayNumber(row.date), row.expected);
  }
}

TEST(ClockTest, DayDateOfDayNumbers) {
  struct Row {
    std::int16_t day;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {0, "12-31-1979"},      {1, "01-01-1980"},      {7365, "02-29-2000"},   {7366, "03-01-2000"},
      {-27038, "12-21-1905"}, {-29219, "01-01-1900"}, {-29160, "02-29-1900"}, {31368, "11-17-2065"},
      {31369, kNoDate},       {-29220, kNoDate},      {32767, kNoDate},       {-32768, kNoDate},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.day);
    EXPECT_EQ(DayDate(row.day), row.expected);
  }
}

TEST(ClockTest, DayDateInvertsDayNumberOverTheWholeRange) {
  for (std::int32_t day = -29219; day <= 31368; ++day) {
    const std::string date = DayDate(static_cast<std::int16_t>(day));
    ASSERT_EQ(DayNumber(date), day) << date;
  }
}

// Walks every date text of the calendar, 1900 to 2065, and checks that the day numbers follow
// one another and come back from DayDate as the same text.
TEST(ClockTest, EveryValidDateTextIsTheDayAfterThePreviousOne) {
  const int monthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::int32_t expected = -29219;
  for (int year = 1900; year <= 2065; ++year) {
    for (int month = 1; month <= 12; ++month) {
      const int length = monthLengths[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
      for (int day = 1; day <= length; ++day) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d-%02d-%04d", month, day, year);
        ASSERT_EQ(DayNumber(text), expected) << text;
        if (expected <= 31368) {
          ASSERT_EQ(DayDate(static_cast<std::int16_t>(expected)), text);
        }
        ++expected;
      }
    }
  }
  EXPECT_EQ(expected - 1, 31412);
}

TEST(ClockTest, TickDelayWaitsForTheTickToChangeNTimes) {
  using Clock = std::chrono::steady_clock;
  constexpr double kTickSeconds = 1.0 / 18.2065;
  struct Row {
    std::int32_t n;
    std::int64_t ticks;
  };
  for (const Row row : {Row{3, 3}, Row{-2, 2}, Row{1, 1}}) {
    SCOPED_TRACE(row.n);
    const std::int64_t firstTick = PlatformTickCount();
    const Clock::time_point begin = Clock::now();
    TickDelay(row.n);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    EXPECT_GE(PlatformTickCount() - firstTick, row.ticks);
    // Loose bounds only: a busy machine may make any wait longer.
    EXPECT_GE(seconds, (row.ticks - 1) * kTickSeconds * 0.9);
    EXPECT_LT(seconds, 5.0);
  }
}

TEST(ClockTest, TickDelayOfZeroDoesNotWaitForATick) {
  const auto begin = std::chrono::steady_clock::now();
  TickDelay(0);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 2.0);
}

}  // namespace
