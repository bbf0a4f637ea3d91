#pragma once
// Streams the lines of an open file in large reads, with exactly the line rules of
// FileReadLine and the end test of FileAtEnd, so that a long activity log costs neither one
// system call per line nor memory that grows with it:
// - a line ends at the first CR (the byte after it is skipped, whatever it is) or LF;
// - a final Ctrl-Z is dropped from a line;
// - no terminator within maxLength bytes is a failure (code 83, "Buffer too small");
// - a last line without terminator is a line.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/file.h"

// Bytes readable past the data in the buffer, so that block-wise searches may overrun.
constexpr std::size_t kLogReaderSlack = 64;

struct LogReader {
  FileHandle handle = -1;
  std::int32_t maxLength = 0;
  std::vector<unsigned char> buffer;  // capacity bytes plus kLogReaderSlack, allocated once
  std::size_t capacity = 0;
  std::size_t begin = 0;    // offset in buffer of the next line; may pass filled by one
  std::size_t filled = 0;   // bytes of the file held in buffer
  bool endOfFile = false;   // a read came back short: nothing lies beyond filled
  std::uint32_t refills = 0;  // counts refills, which move the data in buffer
  std::int16_t errorCode = 0;  // the failure's file-layer code
};

enum class LogLineStatus { Line, End, Failed };

// Starts reading at the handle's current position. capacity must be at least 2 * maxLength.
void startLogReader(LogReader& reader, FileHandle handle, std::int32_t maxLength,
                    std::size_t capacity = std::size_t{1} << 18);

// The next line: Line with its bytes (valid until the next call; followed in memory by at
// least kLogReaderSlack readable bytes), End when nothing is left to read (what FileReadLine
// reports as "Input past end"), or Failed with errorCode set.
LogLineStatus nextLogLine(LogReader& reader, std::string_view& line);

// True when no byte is left to read; a read failure also counts as the end.
bool logReaderAtEnd(LogReader& reader);
