// console/running_count.h - the running count of a copy: the counts its passes began with, and
// showing them.
#pragma once

#include <cstdint>
#include <vector>

#include "console/screen.h"

namespace destain::console {

// The count of bytes consumed, drawn at one place at the start of every pass of the copy. The
// copy tells which counts began a pass (a run of them at a time) and asks for them to be shown
// only where something can see them. Showing has the effect of drawing each of those counts in
// turn at that place: on standard output a line for each, on the screen what the last of them
// leaves (or each of them, where the rounds scroll or wrap).
class RunningCount {
 public:
  // No count shown will be above `largest`.
  RunningCount(Console& console, std::int16_t row, std::int16_t column, std::int32_t largest)
      : console_(console), row_(row), column_(column), largestLength_(textLength(largest)) {
    runs_.reserve(1024);
  }

  // The counts `first` to `last` each began a pass; those noted already are left out.
  [[gnu::always_inline]] void passes(std::int32_t first, std::int32_t last) {
    if (!lastOnly_) note(first, last);
  }
  // Shows the noted counts up to `count`, which is one of them. Fails only as drawing the first
  // of them would.
  void showUpTo(std::int32_t count);

 private:
  using Run = Console::CountRun;
  [[gnu::always_inline]] void note(std::int32_t first, std::int32_t last) {
    if (last <= noted_) return;
    if (first <= noted_) first = noted_ + 1;
    noted_ = last;
    if (!runs_.empty() && runs_.back().last + 1 == first) {
      runs_.back().last = last;
    } else {
      runs_.push_back({first, last});
    }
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

  Console& console_;
  const std::int16_t row_;
  const std::int16_t column_;
  const int largestLength_;  // the text of the largest count
  // Only the count shown is drawn: the noted counts need not be kept.
  bool lastOnly_ = false;
  std::int32_t noted_ = 0;
  std::int32_t shown_ = 0;
  // The noted counts not shown yet, in order.
  std::vector<Run> runs_;
};

}  // namespace destain::console
