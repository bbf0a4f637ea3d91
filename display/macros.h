#pragma once
// The display format's macros: fixed words between "@" signs, each replaced by a value exactly
// as wide as the macro, so that text after a macro keeps its column.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/history.h"
#include "display/display_lines.h"

// Replaces every occurrence of macro in line (letters compared without case) by value, left
// to right; the search goes on after each inserted value.
void replaceMacro(std::string& line, std::string_view macro, std::string_view value);

// "mm-dd-yyyy" shortened to "mm-dd-yy": characters 1 to 3, 4 to 6 and the last two.
std::string shortenDate(std::string_view date);

// An 8-character number field: the decimal digits (and "-") left-aligned, blank-filled, cut.
std::string numberField(std::int32_t value);

// Expands every macro of the vocabulary in every line, in the vocabulary's order, from the
// record after this run's update. Today's date and the time are read for each line. Every
// value is as wide as its macro, so each line keeps its length; the name shows control bytes
// as blanks, so no value holds a CR.
void expandDisplayLines(DisplayLines& lines, const HistoryRecord& record);
