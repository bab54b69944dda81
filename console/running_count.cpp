// console/running_count.cpp - showing the counts the copy's passes began with: rounds drawn on the
// screen, or their lines written to standard output.
#include "console/running_count.h"

namespace destain::console {

bool RunningCount::lastRoundIsAll() const {
  // Every round draws over the same cells, as the count only grows, and moves down one row
  // without scrolling; the first round of all also hid the cursor.
  const ConsoleState& state = console_.state();
  if (shown_ == 0 || state.outputRedirected) return false;
  return row_ >= 1 && row_ < state.rows - 1 && state.columns - (column_ - 1) >= largestLength_;
}

void RunningCount::showUpTo(std::int32_t count) {
  if (count <= shown_) return;
  if (showsLastCountOnly_) {
    shown_ = count;
    drawRun(count, 1);
    return;
  }
  // The runs up to `count`, the last of them perhaps in part.
  std::size_t done = 0;
  while (done < runs_.size() && runs_[done].last <= count) ++done;
  drawRuns(runs_.data(), done);
  // The runs shown leave the sum of laterCounts, the last run of all excepted.
  const std::size_t summed = runs_.size() - 1;
  for (std::size_t i = 0; i < done && i < summed && everyOtherRuns_ != 0; ++i) {
    everyOtherRuns_ -= laterCounts(runs_[i]);
  }
  shown_ = done > 0 ? runs_[done - 1].last : shown_;
  if (done < runs_.size() && runs_[done].first() <= count) {
    CountRun& run = runs_[done];
    // The counts of the run up to `count`, and the run from the next of its counts on.
    const std::int32_t first = run.first();
    const std::int32_t step = run.step();
    const CountRun part{run.from, count - (count - first) % step};
    const std::int32_t next = part.last + step;
    run.from = step == 1 ? next : -next;
    if (done < summed) everyOtherRuns_ -= laterCounts(part) + (step == 1 ? 0 : 1);
    shown_ = count;
    drawRuns(&part, 1);
  }
  runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(done));
  showsLastCountOnly_ = lastRoundIsAll();
  if (showsLastCountOnly_) {
    runs_.clear();
    everyOtherRuns_ = 0;
  }
}

void RunningCount::drawRun(std::int32_t first, std::int32_t count) {
  if (count <= 0) return;
  if (linesGoStraightOut(first)) {
    lines_.put(first, count, text_);
    return;
  }
  const std::int32_t last = first + (count - 1);
  console_.locateCursor(row_, column_, 0);
  ConsoleState& state = console_.state();
  if (state.outputRedirected && first > 0) {
    // Every round after the first starts a line of its own on standard output, and the screen
    // cursor goes back to the same place each time.
    drawCount(first);
    lines_.put(first + 1, last - first, text_);
    state.outputColumn = 1;
    console_.locateCursor(row_, column_, 0);
    return;
  }
  if (!state.outputRedirected && first > 0 && first - 1 >= text_.value() && text_.value() >= 0 &&
      row_ < state.rows - 1 && state.columns - (column_ - 1) >= text_.lengthOf(last)) {
    // Every round draws over the same cells (the count only grows) and moves down one row
    // without scrolling: what the last round draws is all that remains.
    drawCount(last);
    return;
  }
  for (std::int32_t value = first; value <= last; ++value) {
    if (value != first) console_.locateCursor(row_, column_, 0);
    drawCount(value);
  }
}

void RunningCount::drawRuns(const CountRun* runs, std::size_t count) {
  if (count == 0) return;
  if (!linesGoStraightOut(runs[0].first())) {
    for (std::size_t i = 0; i < count; ++i) {
      if (runs[i].from > 0) {
        drawRun(runs[i].from, runs[i].last - runs[i].from + 1);
        continue;
      }
      for (std::int32_t value = runs[i].first();; value += 2) {
        drawRun(value, 1);
        if (value == runs[i].last) break;
      }
    }
    return;
  }
  lines_.putRuns(runs, count, text_);
}

}  // namespace destain::console
