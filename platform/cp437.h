// platform/cp437.h - the PC character set: the glyph of every byte, and back from Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace destain::platform {

// The Unicode code point of the glyph that byte `byte` shows on the PC text screen. Bytes 00-1F
// and 7F are graphic glyphs, not controls; 00 shows as a blank (U+0020), FF as a no-break space.
char32_t cp437CodePoint(std::uint8_t byte);

// The glyph of `byte` in UTF-8: one to three bytes, never a control byte. The view points into a
// constant table and stays valid for the whole run.
std::string_view cp437Glyph(std::uint8_t byte);

// A printable ASCII character that looks like the glyph of `byte`, for terminals whose character
// set lacks the glyph: the character itself for 20h-7Eh, a blank for 00h and FFh.
char cp437LookAlike(std::uint8_t byte);

// The byte whose glyph is `codePoint`, or none when the PC character set has no such glyph
// (control code points included). U+0020 gives 20h (not 00h, which shares the blank glyph);
// U+00A0 gives FFh.
std::optional<std::uint8_t> cp437FromCodePoint(char32_t codePoint);

}  // namespace destain::platform
