#pragma once
// Text and number conversions. Texts are 8-bit bytes, positions are 1-based. None of these
// operations fails: out-of-range arguments give the results stated on each.

#include <cstdint>
#include <string>
#include <string_view>

// The first n bytes. n is read as an unsigned 16-bit count, so a negative n takes the whole text;
// n at least the length gives the whole text, n = 0 the empty text.
std::string LeftText(std::string_view text, std::int32_t n);
// The last n bytes, clipped like LeftText.
std::string RightText(std::string_view text, std::int32_t n);
// n bytes from position start. start and n are read as unsigned 16-bit values: start 0, a
// negative start or one beyond the length gives the empty text; n is clipped to what is left.
std::string MidText(std::string_view text, std::int32_t start, std::int32_t n);
// n blanks; n of 0 or less gives the empty text.
std::string Blanks(std::int32_t n);
// A one-byte text holding the low 8 bits of value.
std::string ByteChar(std::int32_t value);
// Bytewise comparison as unsigned bytes over the shorter length, then the shorter is smaller.
// Returns -1, 0 or 1.
int CompareText(std::string_view a, std::string_view b);
// a-z changed to A-Z; every other byte unchanged.
std::string UpperText(std::string_view text);
// Without leading and trailing blanks (32) and NULs (0); tabs stay.
std::string TrimText(std::string_view text);
// Every control byte (0-31 and 127) made a blank, so the text can reach a screen or a
// display file only as characters; bytes 128-255 (code page 437 letters and drawing) stay.
std::string BlankControlBytes(std::string_view text);
// Whether the text holds a byte that BlankControlBytes changes.
bool HasControlBytes(std::string_view text);

// Case-insensitive (ASCII letters only) search in which "?" in the pattern matches any byte.
// Position of the first match beginning at or after start, or 0. start 0 or less, a start
// beyond the text or an empty text give 0; an empty pattern gives start when it is within the text.
std::int32_t FindText(std::int32_t start, std::string_view text, std::string_view pattern);
// Like FindText, but the last match beginning at or before start (start -1: anywhere), or 0.
std::int32_t FindLastText(std::int32_t start, std::string_view text, std::string_view pattern);
// First exact match from position 1 ("?" is not special), or 0; an empty pattern gives 1
// when the text is not empty.
std::int32_t FindTextExact(std::string_view text, std::string_view pattern);
// Non-overlapping exact matches, "?" matching any byte; an empty text or pattern gives 0.
std::int32_t CountMatches(std::string_view text, std::string_view pattern);
// Odometer increment in place: from the last byte, 0-8, A-Y, a-y step up and stop; 9, Z, z
// wrap to 0, A, a and carry left; any other byte is passed over by the carry. Never grows.
void IncrementText(std::string& text);

// The program's command tail: its arguments joined by one blank, leading blanks and tabs
// removed, case and trailing blanks kept.
std::string CommandTail();

// Decimal text with a leading blank for zero and positive numbers and "-" for negative ones.
std::string NumberText(std::int32_t number);
// Leading blanks skipped, one optional sign, then digits with blanks between them passed over,
// up to the first other byte; arithmetic wraps as 32-bit two's complement. No digit gives 0.
std::int32_t TextNumber(std::string_view text);

// Two's complement arithmetic on 32-bit counters: sums and products wrap, never trap.
std::int32_t WrapAdd(std::int32_t a, std::int32_t b);
std::int32_t WrapMultiply(std::int32_t a, std::int32_t b);
