#pragma once
// Streams the lines of an open file in large reads, with exactly the line rules of
// FileReadLine and the end test of FileAtEnd, so that a long file costs neither one system
// call per line nor memory that grows with it:
// - a line ends at the first CR (the byte after it is skipped, whatever it is) or, where the
//   file layer takes LF alone as a line end (FileLineFeedEndsLine), LF (support/line_rule.h);
// - a final Ctrl-Z is dropped from a line;
// - no terminator within maxLength bytes is a failure (code 83, "Buffer too small");
// - a last line without terminator is a line.
// Its bytes may also be read in place (logBytes), by a caller that searches many at a time.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/file.h"

// Bytes read at a time: the file layer's read size.
inline std::size_t LogReadSize() { return static_cast<std::size_t>(FileReadSize()); }

struct LogReader {
  FileHandle handle = -1;
  std::int32_t maxLength = 0;
  bool lineFeedEndsLine = false;      // the file layer's rule, taken once
  std::vector<unsigned char> buffer;  // capacity bytes plus slack, allocated once
  std::size_t origin = 0;             // where in buffer offset 0 is: a 64-byte boundary
  std::size_t capacity = 0;
  std::size_t begin = 0;       // offset of the next line; may pass filled by one
  std::size_t filled = 0;      // bytes of the file held in buffer
  bool endOfFile = false;      // a read came back short: nothing lies beyond filled
  std::int16_t errorCode = 0;  // the failure's file-layer code
  // An offset of the caller's into the bytes held: a refill that moves them moves it with
  // them (to 0 when its byte is dropped).
  std::size_t keptOffset = 0;
};

// The bytes held, from offset 0. The 64 bytes before it and 128 after the data may be read
// (zeros, or bytes of earlier reads), so that a search many bytes at a time may run over the
// ends. Offset 0 lies on a 64-byte boundary.
inline const unsigned char* logBytes(const LogReader& reader) {
  return reader.buffer.data() + reader.origin;
}

enum class LogLineStatus { Line, End, Failed };

// Starts reading at the handle's current position. capacity is raised to 2 * maxLength + 64
// when it is less, and to a multiple of 64. Offsets below are offsets from logBytes.
void startLogReader(LogReader& reader, FileHandle handle, std::int32_t maxLength,
                    std::size_t capacity = LogReadSize());

// The next line: Line with its bytes (valid until the next call), End when nothing is left to
// read (what FileReadLine reports as "Input past end"), or Failed with errorCode set.
LogLineStatus nextLogLine(LogReader& reader, std::string_view& line);

// True when no byte is left to read; a read failure also counts as the end.
bool logReaderAtEnd(LogReader& reader);

// Reads more when fewer than maxLength bytes are held past the position and the file may hold
// more: what is held is moved to the front first. False on a read failure (errorCode set).
[[nodiscard]] bool fillLogReader(LogReader& reader);
