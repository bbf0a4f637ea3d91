#pragma once
// Date, time of day and the clock-tick delay. The clock is read through the platform layer,
// which a test can fix (PlatformFixClock).

#include <cstdint>
#include <string>
#include <string_view>

#include "support/platform.h"

// The system date as "mm-dd-yyyy".
std::string TodayText();
// The system time of day as "hh:mm:ss", 24-hour; fractions of a second dropped.
std::string NowText();
// The time of day in seconds since midnight and the day number of the date of one reading of
// the clock, so that midnight cannot fall between the two, with the reading itself.
struct ClockMoment {
  std::int32_t seconds = 0;
  std::int16_t day = 0;
  ClockReading reading{};
};
ClockMoment NowMoment();
// The same of a reading of another clock's (a file's date and time); its month is 1 to 12.
ClockMoment MomentOf(const ClockReading& reading);
// Seconds of the day of an "hh:mm:ss" text: two digits each for hours, minutes and seconds,
// a ":" skipped before each digit, each digit its byte value minus 48 (not validated).
std::int32_t TimeSeconds(std::string_view time);
// Day number of a date text (mm dd yy or yyyy, with "-" or "/" and "." separators optional),
// 1 January 1980 = 1; -32768 when the text is not a valid date.
std::int16_t DayNumber(std::string_view date);
// Date text "mm-dd-yyyy" of a day number; "%%%%%%%%%%" outside 1899-12-31 .. 2065-11-17.
std::string DayDate(std::int16_t day);
// The count of 18.2 Hz clock ticks, going on upward past midnight: for measuring a wait.
std::int64_t TickCount();
// Waits until the 18.2 Hz clock tick has changed n times (|n| for a negative n), so the wait
// lasts between n - 1 and n tick periods. n = 0 returns at once.
void TickDelay(std::int32_t n);
