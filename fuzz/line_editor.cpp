// fuzz/line_editor.cpp - readLine with any sequence of PC keys, at any place on the screen.
//
// Input: byte 0 the row of the prompt (1 to 24), byte 1 the prompt's length (1 to the width),
// byte 2 options (bit 0: no newline after the line; bit 1: the enhanced keyboard; bit 2: 40
// columns; bit 3: keys are the bytes of a redirected standard input, which a carriage return ends),
// then keys as pairs of scan code and character code; the pair FF FF is a pause (no key waiting
// once). Enter ends the script. The line must come back with at most 255 bytes and no NUL, and the
// cells from the input origin on must hold exactly its bytes, then blanks; Ctrl-C and Ctrl-Break
// must end with the break (0x800D) and leave the destination alone.
#include "console/line_editor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/test_platform.h"

namespace {

using destain::platform::PcKey;

constexpr PcKey kPause{0xFF, 0xFF};
constexpr PcKey kEnter{0x1C, 0x0D};
constexpr std::uint8_t kPromptAttribute = 0x12;  // green on blue: found again after scrolling
constexpr std::uint8_t kLineAttribute = 0x0F;
constexpr std::size_t kLongestLine = 255;

// Keys as typed: a pause in the queue answers "no key waiting" once.
class KeyPlatform : public destain::testing::TestPlatform {
 public:
  bool keyWaiting() override {
    if (!keys.empty() && keys.front() == kPause) {
      keys.pop_front();
      return false;
    }
    return !keys.empty();
  }
  PcKey readKey(bool enhanced) override {
    while (!keys.empty() && keys.front() == kPause) keys.pop_front();
    return TestPlatform::readKey(enhanced);
  }
};

[[noreturn]] void fail(const char* what, const std::string& line, long detail = 0) {
  std::fprintf(stderr, "readLine: %s (%ld)\n  line (%zu bytes): %s\n", what, detail, line.size(),
               line.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int columns = (data[2] & 4) ? 40 : 80;
  const int promptRow = 1 + data[0] % 24;
  const int promptLength = 1 + data[1] % columns;
  const destain::console::LineFlags flags = (data[2] & 1) ? destain::console::LineFlags::kNoNewLine
                                                          : destain::console::LineFlags::kNewLine;
  const destain::console::InputSource input{(data[2] & 8) != 0, (data[2] & 2) != 0};

  auto platform = std::make_unique<KeyPlatform>();
  platform->screen().setLayout(columns, 25);
  if (input.inputRedirected) {
    platform->inputRedirected = true;
    platform->input.assign(reinterpret_cast<const char*>(data + 3), size - 3);
    platform->input.push_back('\r');
  } else {
    for (std::size_t at = 3; at + 2 <= size; at += 2) {
      platform->keys.push_back({data[at], data[at + 1]});
    }
    platform->keys.push_back(kEnter);
  }

  destain::console::Console console(*platform);
  console.start(false);
  console.clearScreen();
  console.locateCursor(static_cast<std::int16_t>(promptRow), 1);
  console.setColour(2, 1);
  console.printText(std::string(static_cast<std::size_t>(promptLength), '#'),
                    destain::console::LineEnd::kNone);
  console.setColour(15, 0);

  std::string line = "old";
  try {
    destain::console::readLine(console, input, "", line, flags);
  } catch (const destain::Ending& ending) {
    if (ending.code != 0x800D) fail("ended with a code other than the break", line, ending.code);
    if (line != "old") fail("the break changed the destination", line);
    return 0;
  }

  if (line.size() > kLongestLine) fail("longer than 255 bytes", line);
  if (line.find('\0') != std::string::npos) fail("holds a NUL", line);

  // The prompt's row, wherever scrolling moved it.
  const destain::platform::ScreenModel& screen = platform->screen();
  int originRow = 0;
  for (int row = 0; row < 24; ++row) {
    const destain::platform::Cell& last = screen.cell(row, promptLength - 1);
    if (last.attribute == kPromptAttribute && last.character == '#') originRow = row + 1;
  }
  if (originRow == 0) fail("the prompt's row is gone", line);
  // The line from the cell after the prompt on, then blanks over every cell a line could use.
  for (std::size_t p = 0; p < kLongestLine + static_cast<std::size_t>(columns); ++p) {
    const std::size_t offset = static_cast<std::size_t>(promptLength) + p;
    const int row = originRow + static_cast<int>(offset / static_cast<std::size_t>(columns));
    if (row > 24) break;
    const destain::platform::Cell& cell =
        screen.cell(row - 1, static_cast<int>(offset % static_cast<std::size_t>(columns)));
    if (p < line.size()) {
      if (cell.character != static_cast<std::uint8_t>(line[p]) ||
          cell.attribute != kLineAttribute) {
        fail("a cell of the line does not hold its byte", line, static_cast<long>(p));
      }
    } else if (cell.character != ' ') {
      fail("a cell after the line is not blank", line, static_cast<long>(p));
    }
  }
  return 0;
}
