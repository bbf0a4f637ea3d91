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

NameRenderings renderName(const std::string& lastCallerName) {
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

MacroValues macroValuesOf(const HistoryRecord& record) {
  const ActivityCounts& t = record.totals;
  const std::int32_t totalUses = WrapAdd(t.localUses, t.remoteUses);
  const std::int32_t hoursUsed = t.minutesUsed / 60;
  const NameRenderings names = renderName(record.lastCallerName);
  MacroValues v;
  v.startDate = shortenDate(DayDate(record.startDay));
  v.nameLeft = names.left;
  v.nameCentred = names.centred;
  v.nameRight = names.right;
  v.used = numberField(totalUses);
  v.usedLocal = numberField(t.localUses);
  v.usedRemote = numberField(t.remoteUses);
  v.minutes = numberField(t.minutesUsed);
  v.hours = numberField(hoursUsed);
  v.packetsDown = numberField(WrapAdd(t.packetsDownloaded, t.localPacketsCreated));
  v.packetsUp = numberField(t.packetsUploaded);
  v.messagesDown = numberField(t.messagesDownloaded);
  v.messagesUp = numberField(t.messagesUploaded);
  v.personal = numberField(t.personalMessages);
  v.averageMinutes = numberField(perUse(t.minutesUsed, totalUses));
  v.averageHours = numberField(perUse(hoursUsed, totalUses));
  v.averageLines = numberField(guardedAverage(t.messageLinesUploaded, t.messagesUploaded));
  v.averageUp = numberField(guardedAverage(t.messagesUploaded, t.packetsUploaded));
  v.averageDown = numberField(guardedAverage(t.messagesDownloaded, t.packetsDownloaded));
  return v;
}

void expandLine(std::string& line, const MacroValues& v) {
  replaceMacro(line, "@STARTD@", v.startDate);
  replaceMacro(line, "@ENDATE@", shortenDate(TodayText()));
  replaceMacro(line, "@VS-LEFT-PREVIOUSUSERFULLNAME@", v.nameLeft);
  replaceMacro(line, "@VSCENTERPREVIOUSUSERFULLNAME@", v.nameCentred);
  replaceMacro(line, "@VS-RIGHTPREVIOUSUSERFULLNAME@", v.nameRight);
  replaceMacro(line, "@VSUSED@", v.used);
  replaceMacro(line, "@VSUSEL@", v.usedLocal);
  replaceMacro(line, "@VSUSEO@", v.usedRemote);
  replaceMacro(line, "@VSMINS@", v.minutes);
  replaceMacro(line, "@VSHRSS@", v.hours);
  replaceMacro(line, "@VSPCDN@", v.packetsDown);
  replaceMacro(line, "@VSPCUP@", v.packetsUp);
  replaceMacro(line, "@VSMGDN@", v.messagesDown);
  replaceMacro(line, "@VSMGUP@", v.messagesUp);
  replaceMacro(line, "@VSPERS@", v.personal);
  replaceMacro(line, "@VSAVGM@", v.averageMinutes);
  replaceMacro(line, "@VSAVGH@", v.averageHours);
  replaceMacro(line, "@VSAVGL@", v.averageLines);
  replaceMacro(line, "@VSAVGU@", v.averageUp);
  replaceMacro(line, "@VSAVGD@", v.averageDown);
  replaceMacro(line, "@TIMENW@", NowText());
}

void expandDisplayLines(std::vector<std::string>& lines, const HistoryRecord& record) {
  const MacroValues values = macroValuesOf(record);
  for (std::string& line : lines) expandLine(line, values);
}

void expandDisplayLines(DisplayLines& lines, const HistoryRecord& record) {
  const MacroValues values = macroValuesOf(record);
  std::string& text = lines.text;
  std::string line;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = LineEnd(lines, start);
    line.assign(text, start, end - start);
    expandLine(line, values);
    // Every value is as wide as its macro, so the line keeps its place and nothing moves.
    text.replace(start, end - start, line);
    start += line.size() + 1;
  }
}
