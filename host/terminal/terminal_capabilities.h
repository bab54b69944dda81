// host/terminal/terminal_capabilities.h - what a terminal can do, as plain data for the renderer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/posix/platform_names.h"

namespace destain::host {

// The bytes that show one glyph on the terminal, in its character set.
struct EncodedGlyph {
  static constexpr std::size_t kMaxBytes = 4;
  char bytes[kMaxBytes] = {};
  std::uint8_t length = 0;
  std::string_view view() const { return {bytes, length}; }
};

// The bytes of the glyph of every byte of the PC character set.
using GlyphEncoding = std::array<EncodedGlyph, 256>;

// Whether the glyph of PC character `character` is the same in every locale's set: the blank
// (00h, U+0020) and printable ASCII are the portable character set, which every locale encodes
// as the same single bytes of width one, so they are drawn without asking the locale.
constexpr bool glyphInEveryLocale(std::uint8_t character) {
  return character == 0x00 || (character >= 0x20 && character <= 0x7E);
}

// Every glyph in UTF-8.
const GlyphEncoding& utf8GlyphEncoding();

// The glyphs in a character set of the terminal: `encode` gives the bytes of a code point there,
// or none where the set lacks it. A glyph whose bytes are not a printable sequence (empty, longer
// than EncodedGlyph::kMaxBytes, or holding a C0 or C1 control byte or DEL, which a terminal would
// act on) is drawn as its ASCII look-alike instead.
GlyphEncoding encodeGlyphs(const std::function<std::optional<std::string>(char32_t)>& encode);

// How the terminal is told to move its cursor: prefix, one coordinate, separator, the other,
// suffix, each coordinate in decimal counting from `origin`.
struct CursorAddressing {
  std::string prefix;
  std::string separator;
  std::string suffix;
  bool columnFirst = false;
  int origin = 1;
  friend bool operator==(const CursorAddressing&, const CursorAddressing&) = default;
};

// The cursor addressing of a terminfo cup string in the decimal form: literal text, %i, %p1%d,
// %p2%d (each once, in either order), %% and padding ($<...>, dropped). None for any other form.
std::optional<CursorAddressing> parseCursorAddressing(std::string_view cup);

// What the renderer sends for each of the terminal's functions it uses. An empty string means
// the terminal has no such function, and nothing is sent for it.
struct TerminalCapabilities {
  CursorAddressing cursorAddressing;
  std::string hideCursor;
  std::string showCursor;
  std::string blockCursor;      // steady block
  std::string underlineCursor;  // steady underline
  std::string defaultCursor;    // the terminal's own style, given back at the end
  std::string endShowCursor;    // shows the cursor at the end, leaving its blink as the user has it
  // Colours the terminal shows: 16 or more, the bright foregrounds are colours of their own;
  // 8 to 15, they are the normal ones in bold; fewer, no colour at all (bold and blink only).
  int colours = 16;
  GlyphEncoding glyphs = utf8GlyphEncoding();
};

// An ANSI (ECMA-48) terminal with the DEC private modes and cursor styles and 16 colours, in
// UTF-8: what is sent where the terminal's type is not known.
TerminalCapabilities ansiCapabilities();

}  // namespace destain::host
