// console/running_count.h - the running count of a copy: the counts its passes began with, and
// showing them, on the screen or as lines on standard output.
#pragma once

#include <cstdint>
#include <vector>

#include "console/count_lines.h"
#include "console/count_text.h"
#include "console/screen.h"

namespace destain::console {

// The count of bytes consumed, drawn at one place at the start of every pass of the copy. The
// copy tells which counts began a pass (a run of them at a time) and asks for them to be shown
// only where something can see them. Showing has the effect of drawing each of those counts in
// turn at that place: on standard output a line for each, on the screen what the last of them
// leaves (or each of them, where the rounds scroll or wrap). The count's text and its lines are
// made here; the console draws the text it is given.
class RunningCount {
 public:
  // No count shown will be above `largest`.
  RunningCount(Console& console, std::int16_t row, std::int16_t column, std::int32_t largest)
      : console_(console),
        row_(row),
        column_(column),
        largestLength_(textLength(largest)),
        lines_(console.platform().standardOutput(), largest) {
    if (largest >= kRunsReservedFrom) runs_.reserve(kRunsReserved);
  }

  // The counts `first` to `last` each began a pass; those noted already are left out.
  [[gnu::always_inline]] void passesBegan(std::int32_t first, std::int32_t last) {
    if (!showsLastCountOnly_) note(first, last);
  }
  // The counts `first`, `first` + 2, ... up to `last` each began a pass: as passesBegan() of
  // each in turn, in one step.
  void passesBeganEveryOther(std::int32_t first, std::int32_t last) {
    if (showsLastCountOnly_) return;
    if (first <= noted_) first += (noted_ - first) / 2 * 2 + 2;
    if (first > last) return;
    note(first, first);
    if (first == last) return;
    // The run that ends at `first`: one of every other count, or `first` alone, goes on; after a
    // run of consecutive counts the next count begins one of its own.
    if (const CountRun& back = runs_.back(); back.from > 0 && back.from != back.last) {
      note(first + 2, first + 2);
      if (first + 2 == last) return;
    }
    CountRun& back = runs_.back();
    back.from = -back.first();
    back.last = last;
    noted_ = last;
  }
  // How many runs of noted counts wait to be shown, the counts of a run of every other count each
  // a run of its own.
  std::size_t waitingRuns() const {
    return runs_.size() + everyOtherRuns_ + (runs_.empty() ? 0 : laterCounts(runs_.back()));
  }
  // Shows the noted counts up to `count`, which is one of them. Fails only as drawing the first
  // of them would.
  void showUpTo(std::int32_t count);
  // Has the effect of `count` rounds of locateCursor(row, column, visible 0) followed by
  // printInteger(first + i, newline), i counting from 0: the count drawn again and again at its
  // place. Fails only as the first round would.
  void drawRun(std::int32_t first, std::int32_t count);

 private:
  [[gnu::always_inline]] void note(std::int32_t first, std::int32_t last) {
    if (last <= noted_) return;
    if (first <= noted_) first = noted_ + 1;
    noted_ = last;
    if (!runs_.empty()) {
      CountRun& back = runs_.back();
      if (back.last + 1 == first && back.from > 0) {
        back.last = last;
        return;
      }
      // Runs of every other count: a gap of one count, or the last run is one. Most runs of a
      // listing are neither.
      if (back.last + 2 == first || back.from < 0) [[unlikely]] {
        noteNear(back, first, last);
        return;
      }
    }
    runs_.push_back({first, last});
  }
  // note() of the counts `first` to `last` after a run of every other count, or one count after
  // `back`.
  [[gnu::always_inline]] void noteNear(CountRun& back, std::int32_t first, std::int32_t last) {
    if (back.last + 1 == first) {
      if (-back.from == back.last) {
        back.from = back.last;
        back.last = last;
        return;
      }
      // The last of every other count begins this run: waitingRuns() counts as for runs of
      // consecutive counts alone.
      back.last -= 2;
      everyOtherRuns_ += laterCounts(back);
      runs_.push_back({first - 1, last});
      return;
    }
    // Single counts two apart, as ESC m pairs make them, are one run: a run each, the 52 million
    // counts of 100 MiB of them were 0.49 s of run (1.26 times ansi2txt), against 0.27 s at a
    // terminal; as one, 0.40 s.
    if (first == last && back.last + 2 == first && (back.from < 0 || back.from == back.last)) {
      back.last = last;
      back.from = -back.first();
      return;
    }
    everyOtherRuns_ += laterCounts(back);
    runs_.push_back({first, last});
  }
  // How many counts of `run` follow its first, where it is a run of every other count.
  static std::size_t laterCounts(const CountRun& run) {
    return run.from > 0 ? 0 : static_cast<std::size_t>((run.last - run.first()) / 2);
  }
  // drawRun for each of `count` runs in turn, ascending and apart.
  void drawRuns(const CountRun* runs, std::size_t count);
  // Whether the lines of counts from `first` on go straight to standard output: the screen
  // cursor already stands at the count's place, hidden.
  bool linesGoStraightOut(std::int32_t first) const {
    const ConsoleState& state = console_.state();
    return state.outputRedirected && state.outputColumn == 1 && first > text_.value() &&
           text_.value() >= 0 && state.row == row_ && state.column == column_ &&
           !state.cursorVisible && state.hardwareHidden;
  }
  // One round: the count `value` drawn at its place and the line ended.
  void drawCount(std::int32_t value) {
    text_.become(value);
    console_.printIntegerText(text_, LineEnd::kNewLine);
  }
  // Whether drawing a count alone leaves what drawing every count up to it leaves, for every
  // count from now on.
  bool lastRoundIsAll() const;
  // The length of the text a count is drawn as: a blank, its digits and a blank.
  static int textLength(std::int32_t count) {
    int digits = 1;
    for (std::int32_t rest = count; rest >= 10; rest /= 10) ++digits;
    return digits + 2;
  }

  // With one byte between sequences 13,000 runs are noted between two showings. Grown by
  // doubling, the vector left the arrays it grew through in the heap, touched (120 KiB), and the
  // run's peak memory at its bound; a copy long enough for that many runs has room for them from
  // the start, its pages touched only as runs fill it.
  static constexpr std::int32_t kRunsReservedFrom = 64 * 1024;
  static constexpr std::size_t kRunsReserved = 16 * 1024;

  Console& console_;
  const std::int16_t row_;
  const std::int16_t column_;
  const int largestLength_;  // the text of the largest count
  // Only the count shown is drawn: the noted counts need not be kept.
  bool showsLastCountOnly_ = false;
  std::int32_t noted_ = 0;
  std::int32_t shown_ = 0;
  // The noted counts not shown yet, in order.
  std::vector<CountRun> runs_;
  // laterCounts of every run in runs_ but the last: kept as runs are added, not at every count.
  std::size_t everyOtherRuns_ = 0;
  // The text of the last count drawn or written.
  CountText text_;
  CountLines lines_;
};

}  // namespace destain::console
