// host/terminal/viewport.cpp - the window that follows what is written.
#include "host/terminal/viewport.h"

#include <algorithm>

namespace destain::host {

namespace {

// One axis: the first of `size` cells shown out of `length`, moved from `first` as little as it
// takes to show cells `from` to `to` (their start where they do not all fit).
int followAxis(int first, int size, int length, int from, int to) {
  from = std::clamp(from, 0, length - 1);
  to = std::clamp(to, from, std::min(length - 1, from + size - 1));
  if (from < first) first = from;
  if (to >= first + size) first = to - size + 1;
  return std::clamp(first, 0, length - size);
}

}  // namespace

void Viewport::follow(int modelRows, int modelColumns, int terminalRows, int terminalColumns,
                      const ViewSpan& span) {
  rows_ = std::clamp(terminalRows, 1, modelRows);
  columns_ = std::clamp(terminalColumns, 1, modelColumns);
  top_ = followAxis(top_, rows_, modelRows, span.row, span.row);
  left_ = followAxis(span.leftmost ? 0 : left_, columns_, modelColumns, span.first, span.last);
}

}  // namespace destain::host
