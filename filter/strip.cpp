// filter/strip.cpp - the loop that copies the listing without its escape sequences.
#include "filter/strip.h"

#include "console/running_count.h"
#include "filter/sequences.h"
#include "filter/write_behind.h"

namespace destain::filter {

namespace {

constexpr int kEndMarker = -1;  // the end-of-file byte 26 in the last place

// The scan loads whole vectors, reaching past the bytes it is handed: the source's buffer must
// be readable that far.
static_assert(files::Channels::kReadPast >= SequenceScan::kWidth);

}  // namespace

// Every byte of the source is consumed, the last one included: a byte 26 in the last place is the
// end-of-file marker and is left out; a sequence still open when the source ends ends the program.
//
// Each pass consumes one byte and shows the count at its start: a plain byte is copied, an ESC
// starts a sequence whose bytes, up to and including the next "m", are consumed in the same pass.
// The loop takes what the source holds buffered and makes its passes over it together: a run of
// plain bytes is copied in one piece, a sequence is skipped to its terminator, and the count
// advances by the bytes of each. The count is shown only where it can be seen: before a read of
// the platform, at the end and at a failure.
void stripEscapeSequences(control::Program& program, FilterState& state) {
  files::Channels& channels = program.channels;
  const std::int32_t length = state.sourceLength;
  console::RunningCount count(program.console, state.progressRow, state.progressColumn, length);
  // Bytes consumed from the source, those of dropped sequences included.
  std::int32_t processedCount = 0;
  std::int32_t pass = 0;  // the count of the last pass begun: it is what the screen shows
  SequenceRule rule(endingsFor(program.state.allSequences));
  program.at(kStepLocateCount);
  files::FileChannel& source = channels.inputRecord(kSourceChannel);
  program.at(kStepSelectOutput);
  WriteBehind output(program, channels.selectOutputChannel(kOutputChannel), count);
  // The step under way, handed to the report only when a step fails.
  std::uint16_t step = kStepReadChar;
  // A byte read on its own, readable past its end as printBytes needs.
  std::uint8_t single[files::Channels::kReadPast + 1] = {};
  try {
    for (;;) {
      const std::basic_string_view<std::uint8_t> buffered = files::Channels::bufferedInput(
          source, processedCount < length ? static_cast<std::size_t>(length - processedCount) : 0);
      const std::uint8_t* at = buffered.data();
      const std::uint8_t* end = at + buffered.size();
      if (at == end) {
        // The next byte is past the source's length, at a refill, at a byte 26 or on a device.
        // The first pass is always made.
        if (processedCount >= length && processedCount > 0) {
          const bool open = rule.open();
          rule.finish();
          program.state.lost = rule.lost();
          if (!open) break;
          step = kStepEndInSequence;
          output.show(pass);
          control::endProgram();
        }
        if (!rule.open()) {
          pass = processedCount + 1;
          count.passesBegan(pass, pass);
        }
        step = rule.open() ? kStepReadSkipped : kStepReadChar;
        if (!files::Channels::hasBufferedByte(source)) {
          output.beforeRefill(pass);
          // The read that readChar would make, with no byte taken: the new block is scanned whole
          // rather than its first byte on its own (a scan of one byte and a sequence cut at
          // every 512 bytes).
          if (channels.fillInput(source)) continue;
        }
        const int byte = processedCount + 1 == length ? channels.readLastChar(kSourceChannel)
                                                      : channels.readChar(source);
        if (byte == kEndMarker) {
          processedCount = length;
          continue;
        }
        single[0] = static_cast<std::uint8_t>(byte);
        at = single;
        end = at + 1;
      }
      const std::uint8_t* const from = at;
      // A run of plain bytes, each a pass, and the ESC after it, if any, which begins one more.
      scanListing(
          rule, from, static_cast<std::size_t>(end - from), processedCount + 1,
          [&](const std::uint8_t* run, const std::uint8_t* stop, bool escape) {
            const std::int32_t place = processedCount + static_cast<std::int32_t>(run - from) + 1;
            pass = place + static_cast<std::int32_t>(stop - run) - (escape ? 0 : 1);
            count.passesBegan(place, pass);
            if (stop != run) output.copy(run, static_cast<std::size_t>(stop - run), place);
          },
          // ESC m pairs: a pass at each ESC, every other count.
          [&](const std::uint8_t* first, const std::uint8_t* stop) {
            const std::int32_t place = processedCount + static_cast<std::int32_t>(first - from) + 1;
            pass = place + static_cast<std::int32_t>(stop - first) - 2;
            count.passesBeganEveryOther(place, pass);
          });
      processedCount += static_cast<std::int32_t>(end - from);
      if (from != single) files::Channels::skipInput(source, static_cast<std::size_t>(end - from));
    }
    step = kStepLocateCount;
    output.show(pass);
  } catch (const Ending&) {
    output.failed(pass, step);
    throw;
  }
}

}  // namespace destain::filter
