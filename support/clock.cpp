#include "support/clock.h"

#include <array>

#include "support/platform.h"

namespace {

constexpr std::int16_t kInvalidDay = -32768;
// The day numbers DayDate writes: 1900-01-01 .. 2065-11-17 of this calendar.
constexpr std::int32_t kFirstDay = -29219;
constexpr std::int32_t kLastDay = 31368;

// Days before each month in a common year.
constexpr std::array<std::int32_t, 12> kDaysBeforeMonth = {0,   31,  59,  90,  120, 151,
                                                           181, 212, 243, 273, 304, 334};
constexpr std::array<std::int32_t, 12> kDaysInMonth = {31, 28, 31, 30, 31, 30,
                                                       31, 31, 30, 31, 30, 31};

// Every year divisible by 4 is a leap year here, 1900 included: the stored day numbers were
// made under that rule.
bool IsLeapYear(std::int32_t year) { return year % 4 == 0; }

// The day number of a valid date.
std::int16_t DayOfDate(std::int32_t year, std::int32_t month, std::int32_t day) {
  const std::int32_t y = year - 1900;
  const std::int32_t leapDays = y >= 80 ? (y - 77) / 4 : (y - 80) / 4;
  std::int32_t days = (y - 80) * 365 + leapDays + kDaysBeforeMonth[month - 1] + day;
  if (IsLeapYear(y) && month > 2) ++days;
  return static_cast<std::int16_t>(days);
}

std::string TwoDigits(int value) {
  const int lastTwo = ((value % 100) + 100) % 100;
  return std::string{static_cast<char>('0' + lastTwo / 10), static_cast<char>('0' + lastTwo % 10)};
}

// "mm-dd-yyyy"; the century is 19 before 2000 and 20 from then on.
std::string DateText(int year, int month, int day) {
  const char* century = year < 2000 ? "19" : "20";
  return TwoDigits(month) + "-" + TwoDigits(day) + "-" + century + TwoDigits(year);
}

// Reads the digits of a date text one by one, passing over the separators allowed before each.
struct DigitReader {
  std::string_view text;
  std::size_t position = 0;

  bool atEnd() const { return position >= text.size(); }

  // False when the text ends before the digit. The digit is not validated: its value is its
  // byte value minus 48.
  bool next(std::int32_t& digit) {
    if (!atEnd() && (text[position] == '/' || text[position] == '-')) ++position;
    if (!atEnd() && text[position] == '.') ++position;
    if (atEnd()) return false;
    digit = static_cast<unsigned char>(text[position++]) - 48;
    return true;
  }

  bool nextPair(std::int32_t& value) {
    std::int32_t tens = 0;
    std::int32_t units = 0;
    if (!next(tens) || !next(units)) return false;
    value = tens * 10 + units;
    return true;
  }
};

}  // namespace

std::string TodayText() {
  const ClockReading now = PlatformClockNow();
  return DateText(now.year, now.month, now.day);
}

std::string NowText() {
  const ClockReading now = PlatformClockNow();
  return TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
}

ClockMoment MomentOf(const ClockReading& reading) {
  ClockMoment moment;
  moment.seconds = reading.hour * 3600 + reading.minute * 60 + reading.second;
  moment.day = DayOfDate(reading.year, reading.month, reading.day);
  moment.reading = reading;
  return moment;
}

ClockMoment NowMoment() { return MomentOf(PlatformClockNow()); }

std::int32_t TimeSeconds(std::string_view time) {
  std::size_t position = 0;
  // A text that ends early counts its missing digits as 0.
  auto digit = [&]() -> std::int32_t {
    if (position < time.size() && time[position] == ':') ++position;
    if (position >= time.size()) return 0;
    return static_cast<unsigned char>(time[position++]) - 48;
  };
  std::array<std::int32_t, 3> fields{};
  for (std::int32_t& field : fields) {
    const std::int32_t tens = digit();
    field = tens * 10 + digit();
  }
  return fields[0] * 3600 + fields[1] * 60 + fields[2];
}

std::int16_t DayNumber(std::string_view date) {
  DigitReader reader{date};
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t year = 0;
  if (!reader.nextPair(month) || !reader.nextPair(day) || !reader.nextPair(year)) {
    return kInvalidDay;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return kInvalidDay;
  if (reader.atEnd()) {
    year += 1900;
  } else {
    std::int32_t lowPair = 0;
    if (!reader.nextPair(lowPair)) return kInvalidDay;
    year = year * 100 + lowPair;
    if (year < 1900 || year > 2065) return kInvalidDay;
  }
  return DayOfDate(year, month, day);
}

std::string DayDate(std::int16_t day) {
  if (day < kFirstDay || day > kLastDay) return std::string(10, '%');
  std::int32_t remaining = day - kFirstDay;  // days after 1900-01-01
  int year = 1900;
  while (remaining >= (IsLeapYear(year) ? 366 : 365)) {
    remaining -= IsLeapYear(year) ? 366 : 365;
    ++year;
  }
  int month = 0;
  for (;;) {
    const std::int32_t length = kDaysInMonth[month] + (month == 1 && IsLeapYear(year) ? 1 : 0);
    if (remaining < length) break;
    remaining -= length;
    ++month;
  }
  return DateText(year, month + 1, remaining + 1);
}

std::int64_t TickCount() { return PlatformTickCount(); }

void TickDelay(std::int32_t n) {
  if (n == 0) return;
  // Widened first: the magnitude of the smallest 32-bit number does not fit in 32 bits.
  const std::int64_t ticks = n < 0 ? -static_cast<std::int64_t>(n) : n;
  PlatformWaitForTick(PlatformTickCount() + ticks);
}
