// console/running_count.cpp - showing the counts the copy's passes began with.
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
  if (lastOnly_) {
    shown_ = count;
    console_.printCountRun(row_, column_, count, 1);
    return;
  }
  // The runs up to `count`, the last of them perhaps in part.
  std::size_t done = 0;
  while (done < runs_.size() && runs_[done].last <= count) ++done;
  console_.printCountRuns(row_, column_, runs_.data(), done);
  shown_ = done > 0 ? runs_[done - 1].last : shown_;
  if (done < runs_.size() && runs_[done].first <= count) {
    Run& run = runs_[done];
    const std::int32_t first = run.first;
    run.first = count + 1;
    shown_ = count;
    console_.printCountRun(row_, column_, first, count - first + 1);
  }
  runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(done));
  lastOnly_ = lastRoundIsAll();
  if (lastOnly_) runs_.clear();
}

}  // namespace destain::console
