// console/line_editor.h - readLine: one line typed and edited at the cursor, or read from input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace destain::console {

// Where the keys of readLine come from.
struct InputSource {
  bool inputRedirected = false;   // keys are the bytes of standard input
  bool enhancedKeyboard = false;  // the keyboard BIOS's enhanced functions are used
};

// Flag value of readLine: no newline after the accepted line.
constexpr std::uint16_t kNoNewLine = 2;

// Shows `prompt`, lets the user type and edit a line of 0 to 255 bytes and stores it in
// `destination`; with a redirected standard output the line also goes there (then CR LF unless
// `flags` is kNoNewLine). Redirected input is read byte by byte up to a carriage return or a line
// feed. Raises 62 "Input past end of file" when redirected input ends before that, and the break
// ending (ErrorCode 0x800D) for Ctrl-C or Ctrl-Break, with the cursor moved to the end of the
// typed text first; `destination` keeps its old value then.
void readLine(Console& console, const InputSource& input, std::string_view prompt,
              std::string& destination, std::uint16_t flags);

}  // namespace destain::console
