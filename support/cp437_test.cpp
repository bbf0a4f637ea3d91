#include "support/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Cp437, GlyphsOfKnownBytes) {
  struct Case {
    unsigned char character;
    std::string utf8;
  };
  const Case cases[] = {
      {0x00, " "},
      {0x20, " "},
      {0x41, "A"},
      {0x7E, "~"},
      {0x5C, "\\"},
      {0x01, "\xE2\x98\xBA"},
      {0x0A, "\xE2\x97\x99"},
      {0x1F, "\xE2\x96\xBC"},
      {0x7F, "\xE2\x8C\x82"},
      {0x80, "\xC3\x87"},
      {0x9E, "\xE2\x82\xA7"},
      {0xB0, "\xE2\x96\x91"},
      {0xC9, "\xE2\x95\x94"},
      {0xDB, "\xE2\x96\x88"},
      {0xE1, "\xC3\x9F"},
      {0xFE, "\xE2\x96\xA0"},
      {0xFF, "\xC2\xA0"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE("byte " + std::to_string(row.character));
    EXPECT_EQ(Cp437Glyph(row.character), row.utf8);
  }
}

TEST(Cp437, PrintableAsciiIsUnchanged) {
  for (int character = 0x20; character < 0x7F; ++character) {
    EXPECT_EQ(Cp437Glyph(static_cast<unsigned char>(character)),
              std::string(1, static_cast<char>(character)))
        << "byte " << character;
  }
}

TEST(Cp437, EveryByteButNulHasItsOwnGlyph) {
  std::set<std::string> glyphs;
  for (int character = 1; character < 256; ++character) {
    const std::string_view glyph = Cp437Glyph(static_cast<unsigned char>(character));
    EXPECT_FALSE(glyph.empty()) << "byte " << character;
    if (character >= 0x80 || character < 0x20 || character == 0x7F) {
      EXPECT_GE(static_cast<unsigned char>(glyph.front()), 0xC2) << "byte " << character;
    }
    glyphs.emplace(glyph);
  }
  EXPECT_EQ(glyphs.size(), 255u);
}

}  // namespace
