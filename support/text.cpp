/*
 * Byte-string routines that cut, compare, search, count and convert text. Positions start at 1,
 * and a search returns 0 for no match. FindText, FindLastText and CountMatches share MatchesAt and
 * its "?" wildcard, the first two ignoring case, while FindTextExact takes every byte literally.
 * Case and digits are judged by ASCII ranges, so the locale plays no part. Nothing is kept between
 * calls, and only CommandTail asks the platform for anything.
 */
#include "support/text.h"

#include <algorithm>
#include <cstddef>

#include "support/platform.h"

namespace {

// Counts and positions arrive as 32-bit values but mean 16-bit unsigned ones, which is why
// -1 reads as "everything".
std::size_t SixteenBit(std::int32_t value) { return static_cast<std::uint16_t>(value); }

unsigned char UpperByte(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// Zero bytes count as padding just like blanks; tabs and line ends do not.
bool IsTrimmed(char byte) { return byte == ' ' || byte == '\0'; }

// One pattern byte against one text byte; only the pattern's "?" is a wildcard.
bool ByteMatches(char textByte, char patternByte, bool ignoreCase) {
  if (patternByte == '?') return true;
  if (!ignoreCase) return textByte == patternByte;
  return UpperByte(static_cast<unsigned char>(textByte)) ==
         UpperByte(static_cast<unsigned char>(patternByte));
}

// Whether the pattern matches the text at the 0-based offset; the caller keeps it in range.
bool MatchesAt(std::string_view text, std::size_t offset, std::string_view pattern,
               bool ignoreCase) {
  // The caller guarantees offset + pattern.size() <= text.size(). An empty pattern skips the loop
  // and matches.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (!ByteMatches(text[offset + i], pattern[i], ignoreCase)) return false;
  }
  return true;
}

}  // namespace

// substr stops at the end of the text, so a count of -1, read as 65535, takes all of a shorter
// text; 65538 is read as 2.
std::string LeftText(std::string_view text, std::int32_t n) {
  return std::string(text.substr(0, SixteenBit(n)));
}

std::string RightText(std::string_view text, std::int32_t n) {
  // Limiting the count first keeps the subtraction below from wrapping: for "abc" and 5 it becomes
  // 3, and the whole text is returned.
  const std::size_t count = std::min(SixteenBit(n), text.size());
  return std::string(text.substr(text.size() - count));
}

std::string MidText(std::string_view text, std::int32_t start, std::int32_t n) {
  const std::size_t position = SixteenBit(start);
  // Keeps position - 1 from wrapping at 0 and substr from throwing past the end. For "abcdef",
  // start 3 and n 2 give "cd".
  if (position == 0 || position > text.size()) return {};
  return std::string(text.substr(position - 1, SixteenBit(n)));
}

std::string Blanks(std::int32_t n) {
  // Unlike the counts above, this one is not cut to 16 bits: -1 gives an empty text, not 65535
  // blanks.
  if (n <= 0) return {};
  return std::string(static_cast<std::size_t>(n), ' ');
}

std::string ByteChar(std::int32_t value) {
  // Only the low eight bits count: 321 gives "A" and -1 gives byte 255.
  return std::string(1, static_cast<char>(static_cast<unsigned char>(value & 0xFF)));
}

int CompareText(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Compared unsigned, so bytes from 128 up sort after the letters even where char is signed.
    const auto byteA = static_cast<unsigned char>(a[i]);
    const auto byteB = static_cast<unsigned char>(b[i]);
    if (byteA != byteB) return byteA < byteB ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // When one text begins with the other, the shorter sorts first: "AB" before "ABC".
  return a.size() < b.size() ? -1 : 1;
}

std::string UpperText(std::string_view text) {
  std::string upper(text);
  for (char& byte : upper) byte = static_cast<char>(UpperByte(static_cast<unsigned char>(byte)));
  return upper;
}

std::string TrimText(std::string_view text) {
  std::size_t first = 0;
  std::size_t end = text.size();
  while (first < end && IsTrimmed(text[first])) ++first;
  while (end > first && IsTrimmed(text[end - 1])) --end;
  return std::string(text.substr(first, end - first));
}

namespace {

bool IsControlByte(char byte) {
  // Without the cast, bytes from 128 up would be negative where char is signed and would pass as
  // control bytes.
  const auto value = static_cast<unsigned char>(byte);
  return value < 32 || value == 127;
}

}  // namespace

std::string BlankControlBytes(std::string_view text) {
  std::string blanked(text);
  // Each control byte becomes one blank, so the length and all positions stay the same.
  for (char& byte : blanked) {
    if (IsControlByte(byte)) byte = ' ';
  }
  return blanked;
}

bool HasControlBytes(std::string_view text) {
  for (const char byte : text) {
    if (IsControlByte(byte)) return true;
  }
  return false;
}

std::int32_t FindText(std::int32_t start, std::string_view text, std::string_view pattern) {
  if (start <= 0 || static_cast<std::size_t>(start) > text.size()) return 0;
  // Keeps the unsigned subtraction below from wrapping.
  if (pattern.size() > text.size()) return 0;
  const std::size_t lastOffset = text.size() - pattern.size();
  for (std::size_t offset = static_cast<std::size_t>(start) - 1; offset <= lastOffset; ++offset) {
    if (MatchesAt(text, offset, pattern, true)) return static_cast<std::int32_t>(offset + 1);
  }
  return 0;
}

std::int32_t FindLastText(std::int32_t start, std::string_view text, std::string_view pattern) {
  if (text.empty() || pattern.size() > text.size()) return 0;
  // Positions are counted in 64 bits so that start plus the pattern's length cannot overflow.
  const auto length = static_cast<std::int64_t>(text.size());
  const auto patternLength = static_cast<std::int64_t>(pattern.size());
  // A match must also fit in the text, and a position lies within it (this bounds the empty
  // pattern, which matches everywhere).
  const std::int64_t rightmost = std::min(length - patternLength + 1, length);
  std::int64_t candidate = start;
  // Searches leftwards from start, or from the rightmost fit if start is -1 or the pattern would
  // overrun the end. For "bc" in "abcabc", start 6 becomes 5 and finds 5; start 4 finds 2. Start 0
  // finds nothing.
  if (start == -1 || start + patternLength - 1 > length) candidate = rightmost;
  for (; candidate >= 1; --candidate) {
    if (MatchesAt(text, static_cast<std::size_t>(candidate - 1), pattern, true)) {
      return static_cast<std::int32_t>(candidate);
    }
  }
  return 0;
}

std::int32_t FindTextExact(std::string_view text, std::string_view pattern) {
  // find would report offset 0 for an empty pattern even here; in a text with content that pattern
  // gives 1.
  if (text.empty()) return 0;
  const std::size_t offset = text.find(pattern);
  return offset == std::string_view::npos ? 0 : static_cast<std::int32_t>(offset + 1);
}

std::int32_t CountMatches(std::string_view text, std::string_view pattern) {
  // An empty pattern would match without moving offset, and the loop would not end.
  if (text.empty() || pattern.empty()) return 0;
  std::int32_t count = 0;
  std::size_t offset = 0;
  while (offset + pattern.size() <= text.size()) {
    if (MatchesAt(text, offset, pattern, false)) {
      ++count;
      // Matches do not overlap: "AA" is counted twice in "AAAA", not three times.
      offset += pattern.size();
    } else {
      ++offset;
    }
  }
  return count;
}

void IncrementText(std::string& text) {
  // Runs from the last byte to the left until one can be raised without a carry: "A9" becomes "B0"
  // and "Az" becomes "Ba". A carry out of the first byte is lost, so "99" becomes "00" and the
  // length never changes.
  for (std::size_t i = text.size(); i-- > 0;) {
    char& byte = text[i];
    if ((byte >= '0' && byte <= '8') || (byte >= 'A' && byte <= 'Y') ||
        (byte >= 'a' && byte <= 'y')) {
      ++byte;
      return;
    }
    if (byte == '9') {
      byte = '0';
    } else if (byte == 'Z') {
      byte = 'A';
    } else if (byte == 'z') {
      byte = 'a';
    }
    // Every other byte is passed over by the carry, unchanged.
  }
}

std::string CommandTail() {
  const std::string arguments = PlatformCommandArguments();
  const std::size_t first = arguments.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // Only leading blanks and tabs go; trailing ones stay.
  return arguments.substr(first);
}

std::string NumberText(std::int32_t number) {
  // The magnitude is taken unsigned so that the smallest number keeps its 2147483648.
  const auto bits = static_cast<std::uint32_t>(number);
  std::uint32_t magnitude = number < 0 ? 0u - bits : bits;
  std::string digits;
  // The body runs at least once, so zero still yields a digit.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  // A blank holds the place of the sign: 42 gives " 42" and -42 gives "-42".
  return (number < 0 ? "-" : " ") + digits;
}

std::int32_t TextNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps the way the 32-bit counters of the files do.
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const char byte = text[i];
    // Blanks between digits are skipped and any other non-digit ends the number, so "-1 2x3" gives
    // -12. Without digits the result is 0.
    if (byte == ' ') continue;
    if (byte < '0' || byte > '9') break;
    value = value * 10u + static_cast<std::uint32_t>(byte - '0');
  }
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  // Signed overflow is undefined in C++, so the sum is formed unsigned: 2147483647 plus 1 gives
  // -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t WrapMultiply(std::int32_t a, std::int32_t b) {
  // Keeps the low 32 bits of the product: 65536 times 65536 gives 0.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
