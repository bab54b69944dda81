// console/line_editor.h - readLine: one line typed and edited at the cursor, or read from input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace destain::console {

// The most bytes a line holds; what does not fit is refused.
inline constexpr std::size_t kLongestLine = 255;

// Where the keys of readLine come from.
struct InputSource {
  bool inputRedirected = false;   // keys are the bytes of standard input
  bool enhancedKeyboard = false;  // the keyboard BIOS's enhanced functions are used
};

// What readLine does after the accepted line.
enum class LineFlags : std::uint8_t {
  kNewLine,    // a newline follows it
  kNoNewLine,  // the cursor stays after it
};

// Shows `prompt`, lets the user type and edit a line of 0 to 255 bytes and stores it in
// `destination`; with a redirected standard output the line also goes there (then CR LF unless
// `flags` is LineFlags::kNoNewLine). Redirected input is read byte by byte up to a carriage return
// or a line feed. Raises kInputPastEndOfFile when redirected input ends before that, and the break
// ending (kBreakEnding) for Ctrl-C or Ctrl-Break, with the cursor moved to the end of the
// typed text first; `destination` keeps its old value then.
void readLine(Console& console, const InputSource& input, std::string_view prompt,
              std::string& destination, LineFlags flags);

}  // namespace destain::console
