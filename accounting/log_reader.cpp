#include "accounting/log_reader.h"

#include <algorithm>
#include <cstring>

#include "support/line_rule.h"

namespace {

// Bytes readable past the data and before it (see logBytes).
constexpr std::size_t kSlack = 128;
constexpr std::size_t kLead = 64;

std::size_t available(const LogReader& reader) {
  return reader.filled > reader.begin ? reader.filled - reader.begin : 0;
}

// Moves what is left to the front and reads as much as fits. The read lands on a 64-byte
// boundary, where the system copies fastest, so what is left goes just before one. False on a
// read failure.
bool refill(LogReader& reader) {
  unsigned char* data = reader.buffer.data() + reader.origin;
  const std::size_t keep = available(reader);
  // The byte after a CR that ended the buffer is still to be skipped.
  const std::size_t skip = reader.begin > reader.filled ? reader.begin - reader.filled : 0;
  const std::size_t moved = std::min(reader.begin, reader.filled);
  const std::size_t pad = (64 - keep % 64) % 64;
  if (keep > 0) std::memmove(data + pad, data + reader.begin, keep);
  reader.keptOffset = reader.keptOffset > moved ? reader.keptOffset - moved + pad : 0;
  const auto room = static_cast<std::int32_t>(reader.capacity - pad - keep);
  const std::int32_t got = FileRead(reader.handle, data + pad + keep, room);
  if (FileErrorFlag() && FileErrorCode() != ErrorCode::InputPastEnd) {
    reader.errorCode = FileErrorCode();
    reader.begin = 0;
    reader.filled = 0;
    return false;
  }
  if (got < room) reader.endOfFile = true;
  const std::size_t held = keep + static_cast<std::size_t>(std::max(got, 0));
  reader.filled = pad + held;
  reader.begin = pad + std::min(skip, held);
  return true;
}

}  // namespace

void startLogReader(LogReader& reader, FileHandle handle, std::int32_t maxLength,
                    std::size_t capacity) {
  reader = LogReader{};
  reader.handle = handle;
  reader.maxLength = maxLength;
  // Room for two lines after what a refill keeps and the bytes that align its read.
  const auto minimum = static_cast<std::size_t>(2 * std::max(maxLength, 1)) + 64;
  reader.capacity = (std::max(capacity, minimum) + 63) / 64 * 64;
  // Zero-filled, so that searches running into the slack never look at undefined bytes.
  reader.buffer.assign(kLead + reader.capacity + kSlack + 64, 0);
  const auto address = reinterpret_cast<std::uintptr_t>(reader.buffer.data()) + kLead;
  reader.origin = kLead + (64 - address % 64) % 64;
  reader.lineFeedEndsLine = FileLineFeedEndsLine();
}

bool fillLogReader(LogReader& reader) {
  const auto maxLength = static_cast<std::size_t>(std::max(reader.maxLength, 1));
  return available(reader) >= maxLength || reader.endOfFile || refill(reader);
}

LogLineStatus nextLogLine(LogReader& reader, std::string_view& line) {
  const auto maxLength = static_cast<std::size_t>(std::max(reader.maxLength, 0));
  if (maxLength == 0) {
    reader.errorCode = ErrorCode::BufferTooSmall;
    return LogLineStatus::Failed;
  }
  if (!fillLogReader(reader)) return LogLineStatus::Failed;
  const std::size_t avail = available(reader);
  if (avail == 0) return LogLineStatus::End;

  const unsigned char* bytes = logBytes(reader) + reader.begin;
  const std::size_t window = std::min(avail, maxLength);
  const LineBreak lineBreak = BreakLine(
      std::string_view(reinterpret_cast<const char*>(bytes), window), reader.lineFeedEndsLine);
  // A full window without a line end is a line too long, except a window of one Ctrl-Z, which
  // FileReadLine drops before it looks at the length, leaving an empty line.
  if (!lineBreak.ended && window == maxLength && lineBreak.length > 0) {
    reader.errorCode = ErrorCode::BufferTooSmall;
    return LogLineStatus::Failed;
  }
  reader.begin += lineBreak.next;
  line = std::string_view(reinterpret_cast<const char*>(bytes), lineBreak.length);
  return LogLineStatus::Line;
}

bool logReaderAtEnd(LogReader& reader) {
  if (reader.begin < reader.filled) return false;
  if (reader.endOfFile) return true;
  if (!refill(reader)) return true;
  return reader.begin >= reader.filled;
}
