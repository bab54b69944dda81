// host/viewport.cpp - the window that follows the cursor.
#include "host/viewport.h"

#include <algorithm>

namespace destain::host {

namespace {

// One axis: the first of `size` cells shown out of `length`, moved from `first` as little as it
// takes to show cell `at`.
int followAxis(int first, int size, int length, int at) {
  at = std::clamp(at, 0, length - 1);
  if (at < first) first = at;
  if (at >= first + size) first = at - size + 1;
  return std::clamp(first, 0, length - size);
}

}  // namespace

void Viewport::follow(int modelRows, int modelColumns, int terminalRows, int terminalColumns,
                      int row, int column) {
  rows_ = std::clamp(terminalRows, 1, modelRows);
  columns_ = std::clamp(terminalColumns, 1, modelColumns);
  top_ = followAxis(top_, rows_, modelRows, row);
  left_ = followAxis(left_, columns_, modelColumns, column);
}

}  // namespace destain::host
