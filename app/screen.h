#pragma once
// The text screen: a grid of cells (character byte, attribute byte) with the PC's cell,
// colour, clearing and cursor rules, shown on the terminal when the run ends.

#include <cstdint>
#include <optional>
#include <string_view>

// Writes the text's bytes into consecutive cells from (row, column), both 1-based, wrapping
// into the next row; nothing goes past the last cell. Colour 255 keeps the cells' attributes;
// otherwise the low 8 bits are the attribute. The cursor does not move.
void PrintAt(std::string_view text, std::int16_t row, std::int16_t column, std::int16_t colour);
// Blanks every cell with attribute 7 and puts the cursor at row 1, column 1.
void ClearScreen();
// Moves the cursor; a coordinate left out keeps its current value.
void PlaceCursor(std::optional<std::int16_t> row, std::optional<std::int16_t> column);

// Shows what was drawn, if anything: on a terminal with ANSI sequences, otherwise as plain
// text on the given stream. A run that drew nothing writes nothing.
void ShowScreen(bool asError);
