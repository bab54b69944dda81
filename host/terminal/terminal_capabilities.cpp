// host/terminal/terminal_capabilities.cpp - the ANSI defaults, glyph encodings and cup parsing.
#include "host/terminal/terminal_capabilities.h"

#include <algorithm>

#include "platform/cp437.h"

namespace destain::host {

namespace {

// Copies with no bounds check, so `bytes` may hold at most EncodedGlyph::kMaxBytes; encodeGlyphs()
// has printable() test the length first.
EncodedGlyph glyphOf(std::string_view bytes) {
  EncodedGlyph glyph;
  std::copy(bytes.begin(), bytes.end(), glyph.bytes);
  glyph.length = static_cast<std::uint8_t>(bytes.size());
  return glyph;
}

// Whether a terminal shows `bytes` and acts on none of them.
bool printable(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > EncodedGlyph::kMaxBytes) return false;
  // Tested byte by byte, not by character: U+2500 in UTF-8 is E2 94 80 and fails at 94.
  // utf8GlyphEncoding() therefore fills its table without this test.
  return std::none_of(bytes.begin(), bytes.end(), [](char c) {
    // Where char is signed, a byte from 80h up would be negative without the cast and count as
    // below 20h.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F);
  });
}

std::string controlSequence(const std::string& parameters, std::string_view final) {
  using namespace ecma48;
  return std::string{kEscape, kCsiSecond} + parameters + std::string(final);
}

std::string privateMode(int mode, bool on) {
  using namespace ecma48;
  return controlSequence(kPrivateMarker + std::to_string(mode),
                         std::string{on ? kSetMode : kResetMode});
}

std::string cursorStyle(int style) {
  using namespace ecma48;
  return controlSequence(std::to_string(style),
                         std::string{kCursorStyleIntermediate, kCursorStyle});
}

}  // namespace

const GlyphEncoding& utf8GlyphEncoding() {
  // Built on the first call and kept for the life of the process, so the reference stays valid.
  static const GlyphEncoding glyphs = [] {
    GlyphEncoding table;
    for (int byte = 0; byte < 256; ++byte) {
      table[byte] = glyphOf(cp437Glyph(static_cast<std::uint8_t>(byte)));
    }
    return table;
  }();
  return glyphs;
}

GlyphEncoding encodeGlyphs(const std::function<std::optional<std::string>(char32_t)>& encode) {
  GlyphEncoding table;
  for (int byte = 0; byte < 256; ++byte) {
    const auto character = static_cast<std::uint8_t>(byte);
    const std::optional<std::string> bytes = encode(cp437CodePoint(character));
    if (bytes && printable(*bytes)) {
      table[byte] = glyphOf(*bytes);
    } else {
      const char lookAlike = cp437LookAlike(character);
      // The view points at a local, which is enough because glyphOf() copies the byte.
      table[byte] = glyphOf({&lookAlike, 1});
    }
  }
  return table;
}

// One pass that splits the string at its two coordinates: ESC "[%i%p1%d;%p2%dH" gives prefix ESC
// "[", separator ";", suffix "H", origin 1 and the row first.
std::optional<CursorAddressing> parseCursorAddressing(std::string_view cup) {
  CursorAddressing addressing;
  // The member's default is 1, but terminfo coordinates count from 0 unless %i is met.
  addressing.origin = 0;
  std::string* literal = &addressing.prefix;
  int parameters = 0;  // coordinates seen so far
  for (std::size_t i = 0; i < cup.size();) {
    if (cup.substr(i, 2) == "$<") {
      // Padding that is never closed rejects the whole string.
      const std::size_t end = cup.find('>', i);
      if (end == std::string_view::npos) return std::nullopt;
      i = end + 1;
    } else if (cup[i] != '%') {
      *literal += cup[i++];
    } else if (cup.substr(i, 2) == "%%") {
      *literal += '%';
      i += 2;
    } else if (cup.substr(i, 2) == "%i" && parameters == 0 && addressing.origin == 0) {
      // One origin serves both coordinates, so a %i after the first of them, or a second %i, falls
      // through to the rejection below.
      addressing.origin = 1;
      i += 2;
    } else if ((cup.substr(i, 5) == "%p1%d" || cup.substr(i, 5) == "%p2%d") && parameters < 2) {
      const bool column = cup[i + 2] == '2';
      if (parameters == 0) {
        addressing.columnFirst = column;
      } else if (column == addressing.columnFirst) {
        return std::nullopt;  // the same coordinate twice
      }
      ++parameters;
      // Literal text from here on belongs to the next part.
      literal = parameters == 1 ? &addressing.separator : &addressing.suffix;
      i += 5;
    } else {
      return std::nullopt;
    }
  }
  // An empty string ends here too; capabilitiesOf() tells it from an unsupported form by testing
  // `cup` itself.
  if (parameters != 2) return std::nullopt;
  return addressing;
}

// capabilitiesOf() starts from these values and keeps them all where the description's cup is not
// in the decimal form.
TerminalCapabilities ansiCapabilities() {
  using namespace ecma48;
  TerminalCapabilities capabilities;
  capabilities.cursorAddressing.prefix = std::string{kEscape, kCsiSecond};
  capabilities.cursorAddressing.separator = std::string{kSeparator};
  capabilities.cursorAddressing.suffix = std::string{kCursorPosition};
  capabilities.cursorAddressing.origin = 1;
  capabilities.hideCursor = privateMode(kCursorVisibleMode, false);
  capabilities.showCursor = privateMode(kCursorVisibleMode, true);
  capabilities.endShowCursor = capabilities.showCursor;
  capabilities.blockCursor = cursorStyle(kCursorSteadyBlock);
  capabilities.underlineCursor = cursorStyle(kCursorSteadyUnderline);
  capabilities.defaultCursor = cursorStyle(kCursorStyleDefault);
  capabilities.colours = 16;
  return capabilities;
}

}  // namespace destain::host
