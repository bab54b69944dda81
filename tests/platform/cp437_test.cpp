// tests/platform/cp437_test.cpp - the PC character set against its table in tests/data, and back.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace destain::platform {
namespace {

// Checks the PC character set's four conversions: byte to code point, byte to UTF-8 glyph, code
// point back to byte, and byte to an ASCII look-alike. This test takes its expectations from a
// tab-separated file, while the others pair short lists of cases with loops over the byte range.
// The loops count in an int, since a std::uint8_t would wrap from 255 to 0 and never end them. The
// tests share no state.
TEST(Cp437, MatchesTheCharacterSetTable) {
  std::ifstream table(DESTAIN_SOURCE_DIR "/tests/data/cp437.tsv");
  ASSERT_TRUE(table) << "tests/data/cp437.tsv cannot be read";
  std::string line;
  int rows = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("byte", 0) == 0) continue;
    std::istringstream fields(line);
    std::string byteText, codePointText;
    std::getline(fields, byteText, '\t');
    std::getline(fields, codePointText, '\t');
    std::string glyph;
    // Without a delimiter this takes the rest of the line; a row that has no third column leaves
    // glyph empty.
    std::getline(fields, glyph);
    const auto byte = static_cast<std::uint8_t>(std::stoi(byteText, nullptr, 16));
    const auto codePoint = static_cast<char32_t>(std::stoul(codePointText, nullptr, 16));
    SCOPED_TRACE("byte " + byteText);
    EXPECT_EQ(cp437CodePoint(byte), codePoint);
    // The table leaves the glyph column empty where the glyph is a blank (00, FF).
    if (!glyph.empty()) {
      EXPECT_EQ(cp437Glyph(byte), glyph);
    }
    ++rows;
  }
  // Catches an empty or cut-off table, which the loop alone would pass.
  EXPECT_EQ(rows, 256);
}

TEST(Cp437, GlyphsAreUtf8OfTheirCodePoints) {
  struct Case {
    std::uint8_t byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x1B, "\u2190"},
      {0x20, " "},      {0x41, "A"},      {0x7F, "\u2302"}, {0x80, "\u00C7"},
      {0xB0, "\u2591"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437Glyph(c.byte), c.utf8) << int(c.byte);
  for (int byte = 0; byte < 256; ++byte) {
    // Read as unsigned, since UTF-8 units from 0x80 up would be negative in a signed char and fail
    // the range check.
    for (unsigned char unit : cp437Glyph(static_cast<std::uint8_t>(byte))) {
      EXPECT_TRUE(unit >= 0x20 && unit != 0x7F) << "glyph of byte " << byte;
    }
  }
}

TEST(Cp437, CodePointsMapBackToTheirByte) {
  // Byte 0 is left out because it shows as a blank, and a blank maps back to 0x20.
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(cp437FromCodePoint(cp437CodePoint(static_cast<std::uint8_t>(byte))), byte);
  }
  struct Case {
    char32_t codePoint;
    std::optional<std::uint8_t> byte;
  };
  // Control codes are not glyphs: byte 0x01 shows U+263A, which maps back to 0x01, but code point
  // 0x01 itself has no byte.
  const Case cases[] = {
      {U' ', 0x20},         {U'\u00A0', 0xFF},         {U'\u00E9', 0x82},
      {U'\u263A', 0x01},    {U'\u2302', 0x7F},         {0x01, std::nullopt},
      {0x7F, std::nullopt}, {U'\u20AC', std::nullopt}, {0x1F600, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437FromCodePoint(c.codePoint), c.byte) << std::hex << unsigned(c.codePoint);
  }
}

TEST(Cp437, EveryGlyphHasAPrintableAsciiLookAlike) {
  for (int byte = 0; byte < 256; ++byte) {
    const char lookAlike = cp437LookAlike(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(lookAlike >= 0x20 && lookAlike < 0x7F) << "byte " << byte;
    if (byte >= 0x20 && byte < 0x7F) {
      EXPECT_EQ(lookAlike, byte) << "ASCII stands for itself";
    }
  }
  // Letters lose their accents, box lines keep their direction, blanks stay blank.
  struct Case {
    std::uint8_t byte;
    char lookAlike;
  };
  const Case cases[] = {
      {0x00, ' '}, {0x01, 'o'}, {0x7F, '^'}, {0x80, 'C'}, {0x82, 'e'}, {0x8E, 'A'},
      {0x9A, 'U'}, {0xA4, 'n'}, {0xB3, '|'}, {0xBA, '|'}, {0xC4, '-'}, {0xCD, '='},
      {0xC5, '+'}, {0xDA, '+'}, {0xDB, '#'}, {0xE1, 'B'}, {0xFD, '2'}, {0xFF, ' '},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437LookAlike(c.byte), c.lookAlike) << int(c.byte);
}

}  // namespace
}  // namespace destain::platform
