// Fuzzes the activity log: the streaming LogReader must give exactly the lines (and the
// failure) of the FileReadLine loop on the same bytes, from the same offset, for several
// buffer sizes; scanActivityLog, reading several sizes at a time at every scan level, must
// count exactly what countLogLine counts on those lines, and fail exactly when they fail; and
// the minutes since the mark stay within a day.
//
// Input: byte 0 options, bytes 1-4 the marked seconds, 5-8 the run's start seconds, byte 9
// the marked offset (255: no log at the mark), then the log's bytes. Option bits 6 and 7 both
// set repeat the log's bytes until they pass the scanner's buffer, so that refills are met too.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "accounting/activity_log.h"
#include "accounting/log_reader.h"
#include "fuzz/fuzz_support.h"
#include "support/file.h"

namespace {

constexpr std::int32_t kScanLineLength = 300;
constexpr std::size_t kScannerBuffer = std::size_t{1} << 18;
constexpr std::size_t kSmallBuffer = 2 * kScanLineLength;

// What a reading of the log gave: its lines (when kept), what countLogLine counts on them,
// and the failure that ended it.
struct Reading {
  bool keepLines = true;
  std::vector<std::string> lines;
  ActivityCounts counts;
  bool failed = false;
  std::int16_t code = 0;
  // A repeated log holds few distinct lines: each is counted once.
  std::unordered_map<std::string, ActivityCounts> countsOfLine;

  void add(std::string_view line) {
    auto [entry, isNew] = countsOfLine.try_emplace(std::string(line));
    if (isNew) countLogLine(line, entry->second);
    addCounts(counts, entry->second);
    if (keepLines) lines.emplace_back(line);
  }
};

FileHandle OpenAt(const std::string& path, std::int32_t start) {
  const FileHandle handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
  FUZZ_CHECK(!FileErrorFlag());
  FileSeek(handle, start);
  return handle;
}

// The scanner's loop as specified: read, stop at "Input past end", look one byte ahead.
Reading ByFileReadLine(const std::string& path, std::int32_t start, std::int32_t maxLength) {
  Reading reading;
  const FileHandle handle = OpenAt(path, start);
  do {
    const std::string line = FileReadLine(handle, maxLength);
    if (FileErrorFlag()) {
      if (FileErrorCode() != 62) {
        reading.failed = true;
        reading.code = FileErrorCode();
      }
      break;
    }
    reading.add(line);
  } while (!FileAtEnd(handle));
  FileClose(handle);
  return reading;
}

Reading ByLogReader(const std::string& path, std::int32_t start, std::int32_t maxLength,
                    std::size_t capacity, bool keepLines = true) {
  Reading reading;
  reading.keepLines = keepLines;
  const FileHandle handle = OpenAt(path, start);
  LogReader reader;
  startLogReader(reader, handle, maxLength, capacity);
  do {
    std::string_view line;
    const LogLineStatus status = nextLogLine(reader, line);
    if (status == LogLineStatus::End) break;
    if (status == LogLineStatus::Failed) {
      reading.failed = true;
      reading.code = reader.errorCode;
      break;
    }
    reading.add(line);
  } while (!logReaderAtEnd(reader));
  FileClose(handle);
  return reading;
}

void ExpectSame(const Reading& streamed, const Reading& expected) {
  FUZZ_CHECK(streamed.failed == expected.failed);
  FUZZ_CHECK(streamed.code == expected.code);
  FUZZ_CHECK(streamed.lines == expected.lines);
}

void CheckMinutes(std::int32_t runStartSeconds, std::int32_t markedSeconds) {
  const std::int32_t minutes = minutesSinceMark(runStartSeconds, markedSeconds);
  auto inDay = [](std::int32_t s) { return s >= 0 && s < 86400; };
  if (inDay(runStartSeconds) && inDay(markedSeconds)) FUZZ_CHECK(minutes >= 0 && minutes < 1440);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  const std::uint8_t options = data[0];
  CheckMinutes(fuzz_support::Int32At(data + 5), fuzz_support::Int32At(data + 1));

  std::string log(reinterpret_cast<const char*>(data + 10), size - 10);
  const bool repeated = (options & 0xC0) == 0xC0 && !log.empty();
  if (repeated) {
    const std::string unit = log;
    while (log.size() <= kScannerBuffer + kSmallBuffer) log += unit;
  }
  const std::string path = fuzz_support::ScratchFile("ACTIVITY.001");
  fuzz_support::WriteBytes(path, log);
  const std::int32_t start =
      data[9] == 255 ? -1 : static_cast<std::int32_t>(data[9] % (log.size() + 2));

  Reading expected;  // no log at the mark: nothing is read
  if (start != -1 && repeated) {
    // A long log: the lines streamed through a small buffer, which the short logs prove equal
    // to the FileReadLine loop, stand in for that slower loop.
    expected = ByLogReader(path, start, kScanLineLength, kSmallBuffer, false);
  } else if (start != -1) {
    expected = ByFileReadLine(path, start, kScanLineLength);
    const std::size_t odd = kSmallBuffer + (options & 0x3F);
    for (const std::size_t capacity : {kSmallBuffer, odd, kScannerBuffer}) {
      ExpectSame(ByLogReader(path, start, kScanLineLength, capacity), expected);
    }
    // Other line limits, as the reader is general; small buffers refill often.
    const std::int32_t shortLimit = 1 + (options & 0x3F);
    ExpectSame(ByLogReader(path, start, shortLimit, static_cast<std::size_t>(2 * shortLimit)),
               ByFileReadLine(path, start, shortLimit));
  }

  // The scan through reads of several sizes, so that its block search, the places it hands
  // to the line-by-line road and back, and the ends of its reads fall everywhere; at every
  // level this processor runs (line by line, the build's own vectors and, in an SSE2 build on
  // a processor with AVX2, AVX2).
  const std::size_t oddRead = kSmallBuffer + (options & 0x3F) * 7;
  for (const ScanLevel level : runnableScanLevels()) {
    for (const std::size_t readSize : {kSmallBuffer, oddRead, kScannerBuffer}) {
      ActivityCounts scanned;
      const StageResult result = scanActivityLog(path, start, scanned, readSize, level);
      if (expected.failed) {
        FUZZ_CHECK(result);
        FUZZ_CHECK(result->message == "Error reading [" + path + "]");
        FUZZ_CHECK(result->code == expected.code);
      } else {
        FUZZ_CHECK(!result);
        FUZZ_CHECK(scanned == expected.counts);
      }
    }
  }
  return 0;
}
