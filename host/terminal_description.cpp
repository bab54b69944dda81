// host/terminal_description.cpp - reads a terminfo description through ncurses' tinfo.
#include "host/terminal_description.h"

#include <string>
#include <string_view>

#include "host/renderer.h"

// <term.h> defines macros with short names (lines, columns, ...): it comes last, in this one file.
#include <term.h>

namespace destain::host {

namespace {

// The string capability `name`, "" where the description lacks it.
std::string stringCapability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

// Drops the padding ($<5>, $<2*/>) that terminfo strings carry for slow terminals: the renderer
// writes whole frames and never waits between bytes.
std::string withoutPadding(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = text.substr(i, 2) == "$<" ? text.find('>', i) : std::string::npos;
    if (end != std::string::npos) {
      i = end + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// `format` with one number parameter, expanded by the library.
std::string withParameter(const std::string& format, int value) {
  const char* text = tiparm(format.c_str(), value);
  return text == nullptr ? std::string{} : withoutPadding(text);
}

}  // namespace

std::optional<TerminalCapabilities> describeTerminal(const char* type) {
  TerminalCapabilities capabilities = ansiCapabilities();
  if (type == nullptr || *type == '\0') return capabilities;
  // Not the terminal's file descriptor: the description alone is wanted, never its size or modes.
  // The status is 1 for a description found, 0 for an unknown type, -1 without a database.
  int status = 0;
  if (setupterm(type, -1, &status) != 0 || status != 1) return capabilities;
  TERMINAL* description = cur_term;

  const std::string cup = stringCapability("cup");
  const std::optional<CursorAddressing> addressing = parseCursorAddressing(cup);
  if (addressing) {
    capabilities.cursorAddressing = *addressing;
    capabilities.hideCursor = withoutPadding(stringCapability("civis"));
    capabilities.showCursor = withoutPadding(stringCapability("cnorm"));
    capabilities.endShowCursor = capabilities.showCursor;
    const std::string setStyle = stringCapability("Ss");
    capabilities.blockCursor.clear();
    capabilities.underlineCursor.clear();
    capabilities.defaultCursor.clear();
    if (!setStyle.empty()) {
      using namespace terminal_codes;
      capabilities.blockCursor = withParameter(setStyle, kCursorSteadyBlock);
      capabilities.underlineCursor = withParameter(setStyle, kCursorSteadyUnderline);
      // Not Se, which sets a style of its own (often a steady block), and no blink reset: the
      // user's default shape and blink come back.
      capabilities.defaultCursor = withParameter(setStyle, kCursorStyleDefault);
      const std::string blinkReset = std::string{kEscape, kCsiSecond, kPrivateMarker} +
                                     std::to_string(kCursorBlinkMode) + kResetMode;
      if (const std::size_t at = capabilities.endShowCursor.find(blinkReset);
          at != std::string::npos) {
        capabilities.endShowCursor.erase(at, blinkReset.size());
      }
    }
    capabilities.colours = tigetnum("colors");
  }
  del_curterm(description);
  if (cup.empty()) return std::nullopt;
  return capabilities;
}

}  // namespace destain::host
