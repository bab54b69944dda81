// filter/strip.cpp - the byte loop that drops escape sequences and shows the running count.
#include "filter/main_flow.h"

namespace destain::filter {

namespace {

constexpr int kEscape = 27;
constexpr int kTerminator = 'm';
constexpr int kEndMarker = -1;  // the end-of-file byte 26 in the last place
constexpr std::uint16_t kSourceChannel = 1;
constexpr std::uint16_t kOutputChannel = 2;

}  // namespace

// Every byte of the source is consumed, the last one included: a byte 26 in the last place is the
// end-of-file marker and is left out; a sequence still open when the source ends ends the program.
void stripEscapeSequences(control::Program& program, FilterState& state) {
  console::Console& screen = program.console;
  files::Channels& channels = program.channels;
  const std::int32_t length = state.sourceLength;
  // Reads the byte at the place just counted; at the last place the marker 26 is no error.
  auto readAtCount = [&](std::int32_t count) -> int {
    return count == length ? channels.readLastChar(kSourceChannel)
                           : channels.readChar(kSourceChannel);
  };

  state.processedCount = 0;
  do {
    ++state.processedCount;
    program.at(kStepLocateCount);
    screen.locateCursor(state.progressRow, state.progressColumn, 0);
    program.at(kStepPrintCount);
    screen.printInteger(state.processedCount, console::Ending::kNewLine);
    program.at(kStepReadChar);
    const int currentChar = readAtCount(state.processedCount);
    if (currentChar == kEndMarker) return;
    if (currentChar == kEscape) {
      program.at(kStepReadSkipped);
      int skipChar;
      do {
        if (state.processedCount >= length) control::endProgram();
        ++state.processedCount;
        skipChar = readAtCount(state.processedCount);
        if (skipChar == kEndMarker) control::endProgram();
      } while (skipChar != kTerminator);
    } else {
      program.at(kStepSelectOutput);
      screen.selectOutputChannel(kOutputChannel);
      program.at(kStepCopyChar);
      screen.printByte(static_cast<std::uint8_t>(currentChar));
      program.at(kStepEndCopy);
      screen.endPrint();
    }
  } while (state.processedCount < length);
}

}  // namespace destain::filter
