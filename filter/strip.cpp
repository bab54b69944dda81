// filter/strip.cpp - the byte loop that drops escape sequences and shows the running count.
#include <algorithm>

#include "filter/main_flow.h"

namespace destain::filter {

namespace {

constexpr int kEscape = 27;
constexpr int kTerminator = 'm';
constexpr int kEndMarker = -1;  // the end-of-file byte 26 in the last place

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

  // The step under way is tracked in a local and handed to the report only when a step fails,
  // so that the per-byte path does not store it for every call.
  std::uint16_t step = kStepLocateCount;
  try {
    state.processedCount = 0;
    do {
      // A run of plain bytes already in the source's buffer, with room for them in the output's:
      // the passes over them have no step that can fail, so they are made together, with the
      // same effects as one pass per byte.
      step = kStepSelectOutput;
      files::FileChannel& output = channels.selectOutputChannel(kOutputChannel);
      const std::basic_string_view<std::uint8_t> waiting =
          channels.bufferedInput(kSourceChannel,
                                 std::min(files::Channels::outputRoom(output),
                                          static_cast<std::size_t>(length - state.processedCount)),
                                 kEscape);
      const std::size_t run = waiting.size();
      if (run > 0) {
        const auto count = static_cast<std::int32_t>(run);
        step = kStepLocateCount;
        screen.noteCountRun(state.progressRow, state.progressColumn, state.processedCount + 1,
                            count);
        step = kStepSelectOutput;
        screen.selectOutputChannel(kOutputChannel);
        files::Channels::printBytes(output, waiting.data(), run);
        screen.endPrint();
        channels.skipInput(kSourceChannel, run);
        state.processedCount += count;
        continue;
      }
      ++state.processedCount;
      step = kStepLocateCount;
      screen.noteCountRun(state.progressRow, state.progressColumn, state.processedCount, 1);
      step = kStepReadChar;
      if (!channels.hasBufferedByte(kSourceChannel)) screen.showCount();
      const int currentChar = readAtCount(state.processedCount);
      if (currentChar == kEndMarker) break;
      if (currentChar == kEscape) {
        step = kStepReadSkipped;
        for (;;) {
          if (state.processedCount >= length) {
            screen.showCount();
            control::endProgram();
          }
          // The sequence's bytes already buffered, short of its terminator, are dropped together.
          const std::basic_string_view<std::uint8_t> dropped = channels.bufferedInput(
              kSourceChannel, static_cast<std::size_t>(length - state.processedCount), kTerminator);
          if (!dropped.empty()) {
            channels.skipInput(kSourceChannel, dropped.size());
            state.processedCount += static_cast<std::int32_t>(dropped.size());
            continue;
          }
          ++state.processedCount;
          if (!channels.hasBufferedByte(kSourceChannel)) screen.showCount();
          const int skipChar = readAtCount(state.processedCount);
          if (skipChar == kEndMarker) {
            screen.showCount();
            control::endProgram();
          }
          if (skipChar == kTerminator) break;
        }
      } else {
        // The byte goes out to a device, or sends a full block to the file, now.
        screen.showCount();
        step = kStepSelectOutput;
        screen.selectOutputChannel(kOutputChannel);
        step = kStepCopyChar;
        screen.printByte(static_cast<std::uint8_t>(currentChar));
        step = kStepEndCopy;
        screen.endPrint();
      }
    } while (state.processedCount < length);
    screen.showCount();
  } catch (const Ending&) {
    screen.showCount();
    program.at(step);
    throw;
  }
}

}  // namespace destain::filter
