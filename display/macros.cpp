#include "display/macros.h"

#include "support/clock.h"
#include "support/text.h"

namespace {

constexpr std::int32_t kFieldWidth = 8;
constexpr std::int32_t kNameWidth = 30;

// Quotient truncated toward zero, 0 unless both numbers are above 0.
std::int32_t guardedAverage(std::int32_t dividend, std::int32_t divisor) {
  return (dividend > 0 && divisor > 0) ? dividend / divisor : 0;
}

// Divides by the total uses, 0 when there are none (only a damaged history has none). The
// smallest 32-bit number divided by -1 cannot happen: the divisor is above 0.
std::int32_t perUse(std::int32_t value, std::int32_t totalUses) {
  return totalUses > 0 ? value / totalUses : 0;
}

struct NameRenderings {
  std::string left, centred, right;
};

// A stored name shows its control bytes as blanks: the program stores none (a caller's name
// enters as text), but a history written otherwise may hold some, and the lines they would
// go into are held apart by CRs.
NameRenderings renderName(const std::string& storedName) {
  const std::string lastCallerName = BlankControlBytes(storedName);
  const std::string trimmed = LeftText(TrimText(lastCallerName), kNameWidth);
  const auto length = static_cast<std::int32_t>(trimmed.size());
  const std::int32_t before = (kNameWidth - length) / 2;
  NameRenderings names;
  names.left = lastCallerName;
  names.centred = Blanks(before) + trimmed + Blanks(kNameWidth - length - before);
  names.right = Blanks(kNameWidth - length) + trimmed;
  return names;
}

}  // namespace

void replaceMacro(std::string& line, std::string_view macro, std::string_view value) {
  std::int32_t position = 1;
  for (;;) {
    const std::int32_t found = FindText(position, line, macro);
    if (found == 0) return;
    line = LeftText(line, found - 1) + std::string(value) +
           MidText(line, found + static_cast<std::int32_t>(macro.size()), 32767);
    position = found + static_cast<std::int32_t>(value.size());
  }
}

std::string shortenDate(std::string_view date) {
  return MidText(date, 1, 3) + MidText(date, 4, 3) + RightText(date, 2);
}

std::string numberField(std::int32_t value) {
  return LeftText(TrimText(NumberText(value)) + Blanks(kFieldWidth), kFieldWidth);
}

void expandDisplayLines(DisplayLines& lines, const HistoryRecord& record) {
  const ActivityCounts& t = record.totals;
  const std::int32_t totalUses = WrapAdd(t.localUses, t.remoteUses);
  const std::int32_t hoursUsed = t.minutesUsed / 60;
  const NameRenderings names = renderName(record.lastCallerName);
  const std::string startDate = shortenDate(DayDate(record.startDay));

  std::string& text = lines.text;
  std::string line;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = LineEnd(lines, start);
    line.assign(text, start, end - start);
    replaceMacro(line, "@STARTD@", startDate);
    // The clock is read for a line that shows it: on DOS each reading is three system calls.
    if (FindText(1, line, "@ENDATE@") != 0)
      replaceMacro(line, "@ENDATE@", shortenDate(TodayText()));
    replaceMacro(line, "@VS-LEFT-PREVIOUSUSERFULLNAME@", names.left);
    replaceMacro(line, "@VSCENTERPREVIOUSUSERFULLNAME@", names.centred);
    replaceMacro(line, "@VS-RIGHTPREVIOUSUSERFULLNAME@", names.right);
    replaceMacro(line, "@VSUSED@", numberField(totalUses));
    replaceMacro(line, "@VSUSEL@", numberField(t.localUses));
    replaceMacro(line, "@VSUSEO@", numberField(t.remoteUses));
    replaceMacro(line, "@VSMINS@", numberField(t.minutesUsed));
    replaceMacro(line, "@VSHRSS@", numberField(hoursUsed));
    replaceMacro(line, "@VSPCDN@",
                 numberField(WrapAdd(t.packetsDownloaded, t.localPacketsCreated)));
    replaceMacro(line, "@VSPCUP@", numberField(t.packetsUploaded));
    replaceMacro(line, "@VSMGDN@", numberField(t.messagesDownloaded));
    replaceMacro(line, "@VSMGUP@", numberField(t.messagesUploaded));
    replaceMacro(line, "@VSPERS@", numberField(t.personalMessages));
    replaceMacro(line, "@VSAVGM@", numberField(perUse(t.minutesUsed, totalUses)));
    replaceMacro(line, "@VSAVGH@", numberField(perUse(hoursUsed, totalUses)));
    replaceMacro(line, "@VSAVGL@",
                 numberField(guardedAverage(t.messageLinesUploaded, t.messagesUploaded)));
    replaceMacro(line, "@VSAVGU@",
                 numberField(guardedAverage(t.messagesUploaded, t.packetsUploaded)));
    replaceMacro(line, "@VSAVGD@",
                 numberField(guardedAverage(t.messagesDownloaded, t.packetsDownloaded)));
    if (FindText(1, line, "@TIMENW@") != 0) replaceMacro(line, "@TIMENW@", NowText());
    // The line keeps its length, so it goes back in place and nothing after it moves.
    text.replace(start, end - start, line);
    start += line.size() + 1;
  }
}
