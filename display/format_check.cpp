#include "display/format_check.h"

#include <algorithm>

#include "accounting/history.h"
#include "display/macros.h"
#include "support/file.h"
#include "support/line_rule.h"
#include "support/text.h"

namespace {

// A whole number in decimal, as the rest of the program writes it (std::to_string would add a
// conversion of its own to the DOS program's code).
std::string decimal(std::int64_t number) {
  return TrimText(NumberText(static_cast<std::int32_t>(number)));
}

constexpr std::size_t kReaderLineLimit = 1023;  // characters before the line end
constexpr std::size_t kSauceSize = 128;
constexpr std::size_t kLongestMacroText = 40;  // longer "@...@" spans are taken as prose
constexpr char kCtrlZ = 26;

unsigned char byteAt(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]);
}

std::string hexByte(unsigned char value) {
  const char* digits = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 15]};
}

// The reader's rule (support/line_rule.h), LF ending lines as on the systems the checker
// previews for. Unlike the reader, a long line is taken whole, so that the rest of the file
// can still be checked.
LineBreak lineAt(std::string_view bytes, std::size_t at) {
  return BreakLine(bytes.substr(at), true);
}

// Line and column of a byte offset of the file, lines counted by walking them again: the
// checker keeps no table of where lines start, which would cost more than the file.
std::pair<std::int32_t, std::int32_t> positionOf(std::string_view bytes, std::size_t offset) {
  std::int32_t line = 0;
  std::size_t start = 0;
  for (std::size_t at = 0; at < bytes.size() && at <= offset; at += lineAt(bytes, at).next) {
    start = at;
    ++line;
  }
  return {line == 0 ? 1 : line, static_cast<std::int32_t>(offset - start + 1)};
}

// Length of the well-formed UTF-8 sequence of two to four bytes at at, 0 when none starts there.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
  const unsigned char lead = byteAt(text, at);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no over-long forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byteAt(text, at + i);
    if (next < low || next > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

// What a line's bytes above 127 look like when read as UTF-8.
struct Utf8Scan {
  bool wellFormed = true;  // every byte above 127 is part of a well-formed sequence
  bool hasLong = false;    // at least one sequence of three or four bytes
  std::size_t sequences = 0;
  std::size_t first = 0;  // position of the first sequence
};

Utf8Scan scanUtf8(std::string_view line) {
  Utf8Scan scan;
  for (std::size_t at = 0; at < line.size();) {
    if (byteAt(line, at) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = utf8SequenceLength(line, at);
    if (length == 0) {
      scan.wellFormed = false;
      return scan;
    }
    if (scan.sequences++ == 0) scan.first = at;
    scan.hasLong = scan.hasLong || length >= 3;
    at += length;
  }
  return scan;
}

// Code page 437 box drawing often pairs into a valid two-byte sequence ("═╗" is CD BB), so a
// line is taken for UTF-8 only when it is well-formed throughout and either the whole file is
// UTF-8 or the line holds a three- or four-byte sequence, which such pairs seldom make.
// The lines are scanned twice, the first time to know the whole file, so that no scan is kept.
void checkUtf8(const DisplayLines& lines, std::vector<FormatProblem>& problems) {
  bool fileIsUtf8 = true;
  ForEachLine(lines, [&fileIsUtf8](std::string_view line) {
    fileIsUtf8 = fileIsUtf8 && scanUtf8(line).wellFormed;
  });
  std::int32_t number = 0;
  ForEachLine(lines, [&](std::string_view line) {
    ++number;
    const Utf8Scan scan = scanUtf8(line);
    if (!scan.wellFormed || scan.sequences == 0 || !(fileIsUtf8 || scan.hasLong)) return;
    std::string detail;
    for (std::size_t at = scan.first; at < scan.first + utf8SequenceLength(line, scan.first);
         ++at) {
      if (!detail.empty()) detail += ' ';
      detail += hexByte(byteAt(line, at));
    }
    detail += ", " + decimal(scan.sequences) + " on this line";
    problems.push_back({FormatProblemKind::Utf8Sequence, number,
                        static_cast<std::int32_t>(scan.first + 1), detail});
  });
}

bool isMacroNameByte(unsigned char value) { return value > ' ' && value < 0x7F && value != '@'; }

// "@...@" spans left in a line whose real macros were expanded: a short run of printable
// characters without blanks between two "@" signs, each "@" used once, as the macros use them.
void checkUnknownMacros(std::string_view expanded, std::int32_t line,
                        std::vector<FormatProblem>& problems) {
  std::size_t at = expanded.find('@');
  while (at != std::string_view::npos) {
    const std::size_t close = expanded.find('@', at + 1);
    if (close == std::string_view::npos) return;
    const std::string_view name = expanded.substr(at + 1, close - at - 1);
    const bool looksLikeMacro = !name.empty() && name.size() <= kLongestMacroText &&
                                std::all_of(name.begin(), name.end(), [](char c) {
                                  return isMacroNameByte(static_cast<unsigned char>(c));
                                });
    if (!looksLikeMacro) {
      at = close;
      continue;
    }
    problems.push_back({FormatProblemKind::UnknownMacro, line, static_cast<std::int32_t>(at + 1),
                        std::string(expanded.substr(at, close - at + 1))});
    at = expanded.find('@', close + 1);
  }
}

void checkWidth(std::string_view expanded, std::int32_t line,
                std::vector<FormatProblem>& problems) {
  std::size_t columns = 0;
  std::size_t firstPast = 0;
  for (std::size_t at = 0; at < expanded.size();) {
    if (const std::size_t sequence = ansiSequenceLength(expanded, at)) {
      at += sequence;
      continue;
    }
    if (++columns == kScreenColumns + 1) firstPast = at;
    ++at;
  }
  if (columns > kScreenColumns) {
    problems.push_back({FormatProblemKind::ColumnsPast80, line,
                        static_cast<std::int32_t>(firstPast + 1), decimal(columns)});
  }
}

// Values that hold no "@" and no control byte, so that what is left after expansion is the
// template's own text; every value is as wide as its macro, so columns are the template's.
HistoryRecord neutralRecord() {
  HistoryRecord record;
  record.lastCallerName = std::string(kCallerNameWidth, ' ');
  record.startDay = 1;
  return record;
}

void checkTail(std::string_view bytes, std::vector<FormatProblem>& problems) {
  const std::size_t ctrlZ = bytes.find(kCtrlZ);
  if (ctrlZ != std::string_view::npos) {
    const auto [line, column] = positionOf(bytes, ctrlZ);
    problems.push_back(
        {FormatProblemKind::CtrlZTail, line, column, decimal(bytes.size() - ctrlZ - 1)});
  }
  if (bytes.size() >= kSauceSize && bytes.substr(bytes.size() - kSauceSize, 7) == "SAUCE00") {
    const auto [line, column] = positionOf(bytes, bytes.size() - kSauceSize);
    problems.push_back({FormatProblemKind::SauceRecord, line, column, ""});
  }
}

}  // namespace

std::size_t ansiSequenceLength(std::string_view line, std::size_t at) {
  if (at + 1 >= line.size() || line[at] != '\x1b' || line[at + 1] != '[') return 0;
  for (std::size_t end = at + 2; end < line.size(); ++end) {
    const unsigned char value = byteAt(line, end);
    if (value >= 0x40 && value <= 0x7E) return end - at + 1;  // the final byte
    if (value < 0x20 || value > 0x3F) return 0;  // neither a parameter nor an intermediate
  }
  return 0;
}

namespace {

bool comesBefore(const FormatProblem& a, const FormatProblem& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// In order of line, then column; problems at one place stay in the order found. A bottom-up
// merge sort of our own: std::stable_sort's adaptive merging would cost the DOS checker a
// twentieth of its 64 KiB of code.
void sortByPlace(std::vector<FormatProblem>& problems) {
  const std::size_t count = problems.size();
  std::vector<FormatProblem> merged(count);
  for (std::size_t width = 1; width < count; width *= 2) {
    for (std::size_t low = 0; low < count; low += 2 * width) {
      const std::size_t middle = std::min(low + width, count);
      const std::size_t high = std::min(low + 2 * width, count);
      std::size_t left = low;
      std::size_t right = middle;
      for (std::size_t out = low; out < high; ++out) {
        const bool takeRight =
            left == middle || (right < high && comesBefore(problems[right], problems[left]));
        merged[out] = std::move(problems[takeRight ? right++ : left++]);
      }
    }
    problems.swap(merged);
  }
}

}  // namespace

FormatCheck checkFormatBytes(std::string_view bytes, std::int32_t lineCount) {
  FormatCheck check;
  std::vector<FormatProblem>& problems = check.problems;
  check.lines.text.reserve(bytes.size() + 1);
  std::int32_t linesRead = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const LineBreak span = lineAt(bytes, at);
    const std::size_t end = at + span.end;
    const std::int32_t line = ++linesRead;
    AppendLine(check.lines, bytes.substr(at, span.length));
    if (span.end > kReaderLineLimit) {
      problems.push_back({FormatProblemKind::LineTooLong, line,
                          static_cast<std::int32_t>(kReaderLineLimit + 1), decimal(span.end)});
    }
    if (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] != '\n') {
      problems.push_back({FormatProblemKind::LoneCr, line, static_cast<std::int32_t>(span.end + 1),
                          hexByte(byteAt(bytes, end + 1))});
    }
    at += span.next;
  }
  DisplayLines expanded = check.lines;
  expandDisplayLines(expanded, neutralRecord());
  std::int32_t number = 0;
  ForEachLine(expanded, [&number, &problems](std::string_view line) {
    ++number;
    checkUnknownMacros(line, number, problems);
    checkWidth(line, number, problems);
  });
  if (lineCount > linesRead) {
    problems.push_back({FormatProblemKind::PastEnd, linesRead + 1, 1, ""});
  }
  if (linesRead > kScreenRows) {
    problems.push_back({FormatProblemKind::RowsPast24, kScreenRows + 1, 1, decimal(linesRead)});
  }
  checkUtf8(check.lines, problems);
  checkTail(bytes, problems);
  sortByPlace(problems);
  return check;
}

StageResult checkFormatFile(std::string_view path, FormatCheck& check) {
  const std::string name(path);
  const std::int32_t lineCount = FileLineCount(name);
  const FileHandle handle = FileOpenShared(name, kAccessRead, kShareDenyNone);
  if (FileErrorFlag()) return Failure{"Error opening [" + name + "]", FileErrorCode()};
  const std::int32_t length = FileLength(handle);
  std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
  if (!bytes.empty()) (void)FileRead(handle, bytes.data(), length);
  if (FileErrorFlag()) {
    return CloseAfterFailure(handle, Failure{"Error reading [" + name + "]", FileErrorCode()});
  }
  FileClose(handle);
  check = checkFormatBytes(bytes, lineCount);
  return std::nullopt;
}

std::string describeProblem(const FormatProblem& problem) {
  const std::string& detail = problem.detail;
  switch (problem.kind) {
    case FormatProblemKind::UnknownMacro:
      return detail +
             " is no macro: callers see it as typed (and some BBS hosts expand @ codes "
             "of their own)";
    case FormatProblemKind::LineTooLong:
      return "a line of " + detail +
             " characters; the reader takes at most 1023, so a normal run ends with "
             "\"Error reading\"";
    case FormatProblemKind::LoneCr:
      return "CR without LF after it: the reader loses the byte after it (hex " + detail + ")";
    case FormatProblemKind::PastEnd:
      return "a lone CR makes the reader run past the end of the file, so a normal run ends "
             "with \"Error reading\" (Input past end)";
    case FormatProblemKind::RowsPast24:
      return detail + " lines: a 24-row screen scrolls the first ones away";
    case FormatProblemKind::ColumnsPast80:
      return detail + " columns once expanded: an 80-column screen wraps here";
    case FormatProblemKind::Utf8Sequence:
      return "UTF-8 (" + detail +
             ") in a code page 437 format: callers see two or three odd characters for each";
    case FormatProblemKind::SauceRecord:
      return "a SAUCE record (128 bytes of file information): callers get it as text";
    case FormatProblemKind::CtrlZTail:
      if (detail == "0") {
        return "a Ctrl-Z end-of-file mark: a normal run does not take it for the end (after a "
               "line end it makes one more, empty, line)";
      }
      return "a Ctrl-Z end-of-file mark with " + detail +
             " bytes after it: a normal run does not stop there, callers get what follows";
  }
  return "";
}
