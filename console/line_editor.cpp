// console/line_editor.cpp - placeholder line input: redirected bytes up to a line end.
#include "console/line_editor.h"

#include "platform/raise.h"

namespace destain::console {

void readLine(Console& console, const InputSource& input, std::string_view prompt,
              std::string& destination, std::uint16_t flags) {
  console.printText(prompt, Ending::kNone);
  std::string line;
  platform::Platform& platform = console.platform();
  for (;;) {
    std::uint8_t byte = 0;
    if (input.inputRedirected) {
      platform::DosAnswer answer = platform.readHandle(0, &byte, 1);
      if (answer.failed() || answer.value == 0) raiseError(62);
    } else {
      byte = platform.readKey(input.enhancedKeyboard).character;
    }
    if (byte == 13 || byte == 10) break;
    if (byte == 3) raiseError(0x800D);
    if (byte == 8) {
      if (!line.empty()) line.pop_back();
      continue;
    }
    if (line.size() < 255) line.push_back(static_cast<char>(byte == 0 ? 254 : byte));
  }
  ConsoleState& state = console.state();
  if (state.outputRedirected) {
    platform.standardOutput().put(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    if (flags != kNoNewLine) {
      platform.standardOutput().put(13);
      platform.standardOutput().put(10);
      state.outputColumn = 1;
    }
  } else {
    for (char c : line) console.putChar(static_cast<std::uint8_t>(c));
    if (flags != kNoNewLine) console.newLine();
  }
  destination = std::move(line);
}

}  // namespace destain::console
