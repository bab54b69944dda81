// filter/strip.cpp - the byte loop that drops escape sequences and shows the running count.
#include "filter/strip.h"

#include <algorithm>
#include <vector>

namespace destain::filter {

namespace {

constexpr int kEscape = 27;
constexpr int kTerminator = 'm';
constexpr int kEndMarker = -1;  // the end-of-file byte 26 in the last place

// A block of the copy that came due and waits to go out with others: the count shown when it
// came due, and where standard output stood then.
struct DueBlock {
  std::int32_t count;
  std::size_t outputMark;
};

}  // namespace

// Every byte of the source is consumed, the last one included: a byte 26 in the last place is the
// end-of-file marker and is left out; a sequence still open when the source ends ends the program.
//
// Full blocks of the copy may wait and go out together. Nothing that shows a count leaves the
// program before every block due by that count is written: the count is drawn on the screen only
// after the waiting blocks went out, and standard output is never written out while blocks wait.
// A block that fails is reported as when it came due, with the count shown then.
void stripEscapeSequences(control::Program& program, FilterState& state) {
  console::Console& screen = program.console;
  files::Channels& channels = program.channels;
  const std::int32_t length = state.sourceLength;
  const std::int16_t row = state.progressRow;
  const std::int16_t column = state.progressColumn;
  files::FileChannel* source = nullptr;
  // Reads the byte at the place just counted; at the last place the marker 26 is no error.
  auto readAtCount = [&](std::int32_t count) -> int {
    return count == length ? channels.readLastChar(kSourceChannel) : channels.readChar(*source);
  };

  std::vector<DueBlock> due;
  files::FileChannel* output = nullptr;
  // Writes out the waiting blocks; then the count may be shown.
  auto writeWaiting = [&] {
    if (!due.empty()) {
      channels.writeWaitingBlocks(*output);
      due.clear();
    }
    screen.showCount();
  };
  // Before standard output writes out its buffer, or a count is drawn that cannot be taken back,
  // the blocks due by the counts shown go out.
  auto noteCounts = [&](std::int32_t first, std::int32_t count) {
    if (!due.empty() && (!screen.countLinesFit(count) ||
                         !screen.countCanBeTakenBack(row, column, first + (count - 1)))) {
      writeWaiting();
    }
    screen.noteCountRun(row, column, first, count);
  };
  // Before a platform call that may show the screen, the blocks due by its count go out.
  auto beforeRefill = [&] {
    if (!files::Channels::hasBufferedByte(*source) && (due.empty() || screen.frameDue())) {
      writeWaiting();
    }
  };

  // The step under way is tracked in a local and handed to the report only when a step fails,
  // so that the per-byte path does not store it for every call.
  std::uint16_t step = kStepLocateCount;
  try {
    state.processedCount = 0;
    source = &channels.inputRecord(kSourceChannel);
    step = kStepSelectOutput;
    output = &channels.selectOutputChannel(kOutputChannel);
    due.reserve(output->capacity / output->bufferSize + 1);
    do {
      // A run of plain bytes already in the source's buffer, with room for them in the output's
      // block: the passes over them have no step that can fail, so they are made together, the
      // bytes going straight into the output's buffer.
      const std::basic_string_view<std::uint8_t> waiting = files::Channels::bufferedInput(
          *source,
          std::min(files::Channels::outputRoom(*output),
                   static_cast<std::size_t>(length - state.processedCount)),
          kEscape);
      const auto run = static_cast<std::int32_t>(waiting.size());
      // The pass that follows the run, if the data goes on (a pass is always made when there is
      // no run), draws its count first: its count is noted with the run's, which it continues.
      const bool passFollows = run == 0 || state.processedCount + run < length;
      step = kStepLocateCount;
      noteCounts(state.processedCount + 1, run + (passFollows ? 1 : 0));
      files::Channels::printBytes(*output, waiting.data(), waiting.size());
      files::Channels::skipInput(*source, waiting.size());
      state.processedCount += run;
      if (!passFollows) break;
      // A pass that meets an escape sequence, a refill, the end of the data, a full block or a
      // device.
      ++state.processedCount;
      step = kStepReadChar;
      beforeRefill();
      const int currentChar = readAtCount(state.processedCount);
      if (currentChar == kEndMarker) break;
      if (currentChar == kEscape) {
        step = kStepReadSkipped;
        for (;;) {
          if (state.processedCount >= length) {
            writeWaiting();
            control::endProgram();
          }
          // The sequence's bytes already buffered, short of its terminator, are dropped together;
          // the byte after them is a terminator or needs a pass of its own.
          const std::basic_string_view<std::uint8_t> dropped = files::Channels::bufferedInput(
              *source, static_cast<std::size_t>(length - state.processedCount), kTerminator);
          if (!dropped.empty()) {
            files::Channels::skipInput(*source, dropped.size());
            state.processedCount += static_cast<std::int32_t>(dropped.size());
            if (state.processedCount >= length) continue;
          }
          ++state.processedCount;
          beforeRefill();
          const int skipChar = readAtCount(state.processedCount);
          if (skipChar == kEndMarker) {
            writeWaiting();
            control::endProgram();
          }
          if (skipChar == kTerminator) break;
        }
      } else {
        step = kStepCopyChar;
        if (output->flags & files::kCharacterDevice) {
          // The byte goes out at once.
          screen.showCount();
        } else if (files::Channels::outputRoom(*output) == 0) {
          // The full block comes due with this byte.
          due.push_back({state.processedCount, screen.outputMark()});
        }
        step = kStepSelectOutput;
        screen.selectOutputChannel(kOutputChannel);
        step = kStepCopyChar;
        screen.printByte(static_cast<std::uint8_t>(currentChar));
        if (files::Channels::waitingBlocks(*output) == 0) {
          due.clear();
        } else if (!screen.countCanBeTakenBack(row, column, state.processedCount)) {
          // The count can be seen at once: the block goes out now.
          writeWaiting();
        }
        step = kStepEndCopy;
        screen.endPrint();
      }
    } while (state.processedCount < length);
    writeWaiting();
  } catch (const Ending&) {
    // A failure of a waiting block is that block's, as when it came due. Any other failure comes
    // after the blocks due before it, which go out first: a failure of theirs is met first.
    const auto blockFailure = [&] {
      const int failed = channels.failedBlock();
      if (due.empty() || failed < 0 || static_cast<std::size_t>(failed) >= due.size()) return false;
      screen.takeBackCount(due[static_cast<std::size_t>(failed)].count,
                           due[static_cast<std::size_t>(failed)].outputMark);
      program.at(kStepCopyChar);
      return true;
    };
    if (blockFailure()) throw;
    if (!due.empty() && channels.isOpen(kOutputChannel)) {
      try {
        channels.writeWaitingBlocks(*output);
      } catch (const Ending&) {
        if (blockFailure()) throw;
        due.clear();
        throw;
      }
    }
    screen.showCount();
    program.at(step);
    throw;
  }
}

}  // namespace destain::filter
