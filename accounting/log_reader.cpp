#include "accounting/log_reader.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
constexpr unsigned char kCtrlZ = 26;
constexpr std::int16_t kBufferTooSmall = 83;
constexpr std::int16_t kInputPastEnd = 62;

// Offset of the first CR or LF in data[0, n), or n. May read up to 15 bytes past n.
std::size_t findLineEnd(const unsigned char* data, std::size_t n) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  for (std::size_t i = 0; i < n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const int mask = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
    if (mask != 0) return std::min(n, i + static_cast<std::size_t>(__builtin_ctz(mask)));
  }
  return n;
#else
  for (std::size_t i = 0; i < n; ++i) {
    if (data[i] == kCr || data[i] == kLf) return i;
  }
  return n;
#endif
}

// Moves what is left to the front and reads as much as fits. False on a read failure.
bool refill(LogReader& reader) {
  const std::size_t keep = reader.filled > reader.begin ? reader.filled - reader.begin : 0;
  // The byte after a CR that ended the buffer is still to be skipped.
  const std::size_t skip = reader.begin > reader.filled ? reader.begin - reader.filled : 0;
  if (keep > 0) std::memmove(reader.buffer.data(), reader.buffer.data() + reader.begin, keep);
  const auto room = static_cast<std::int32_t>(reader.capacity - keep);
  const std::int32_t got = FileRead(reader.handle, reader.buffer.data() + keep, room);
  ++reader.refills;
  if (FileErrorFlag() && FileErrorCode() != kInputPastEnd) {
    reader.errorCode = FileErrorCode();
    reader.begin = 0;
    reader.filled = keep;
    return false;
  }
  if (got < room) reader.endOfFile = true;
  reader.filled = keep + static_cast<std::size_t>(std::max(got, 0));
  reader.begin = std::min(skip, reader.filled);
  return true;
}

std::size_t available(const LogReader& reader) {
  return reader.filled > reader.begin ? reader.filled - reader.begin : 0;
}

}  // namespace

void startLogReader(LogReader& reader, FileHandle handle, std::int32_t maxLength,
                    std::size_t capacity) {
  reader = LogReader{};
  reader.handle = handle;
  reader.maxLength = maxLength;
  reader.capacity = std::max(capacity, static_cast<std::size_t>(2 * std::max(maxLength, 1)));
  // Zero-filled, so that searches running into the slack never look at undefined bytes.
  reader.buffer.assign(reader.capacity + kLogReaderSlack, 0);
}

LogLineStatus nextLogLine(LogReader& reader, std::string_view& line) {
  const auto maxLength = static_cast<std::size_t>(std::max(reader.maxLength, 0));
  if (maxLength == 0) {
    reader.errorCode = kBufferTooSmall;
    return LogLineStatus::Failed;
  }
  if (available(reader) < maxLength && !reader.endOfFile && !refill(reader)) {
    return LogLineStatus::Failed;
  }
  const std::size_t avail = available(reader);
  if (avail == 0) return LogLineStatus::End;

  const unsigned char* start = reader.buffer.data() + reader.begin;
  const std::size_t window = std::min(avail, maxLength);
  std::size_t length = findLineEnd(start, window);
  if (length < window) {
    reader.begin += length + (start[length] == kCr ? 2 : 1);
  } else if (window == maxLength && !(length == 1 && start[0] == kCtrlZ)) {
    reader.errorCode = kBufferTooSmall;
    return LogLineStatus::Failed;
  } else {
    // The last line, without terminator; or a full window of one Ctrl-Z, which FileReadLine
    // drops before it looks at the length, leaving an empty line.
    reader.begin += length;
  }
  if (length > 0 && start[length - 1] == kCtrlZ) --length;
  line = std::string_view(reinterpret_cast<const char*>(start), length);
  return LogLineStatus::Line;
}

bool logReaderAtEnd(LogReader& reader) {
  if (reader.begin < reader.filled) return false;
  if (reader.endOfFile) return true;
  if (!refill(reader)) return true;
  return reader.begin >= reader.filled;
}
