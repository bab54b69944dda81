// host/viewport.h - the part of the text screen that a smaller terminal shows.
#pragma once

#include "host/platform_names.h"

namespace destain::host {

// The window of the screen model that the terminal shows, in model rows and columns (0-based).
// On a terminal at least as large as the model it is the whole model; on a smaller one it is as
// large as the terminal and follows the cursor: it moves, by as little as it can, only when the
// cursor's cell would leave it, so that what is being written or typed is always in view and the
// rest of the window stays put while the cursor moves inside it.
class Viewport {
 public:
  // Fits the window to a model of `modelRows` x `modelColumns` on a terminal of `terminalRows` x
  // `terminalColumns` (each at least 1) and moves it to hold the cell (`row`, `column`); a cell
  // outside the model counts as the nearest one inside.
  void follow(int modelRows, int modelColumns, int terminalRows, int terminalColumns, int row,
              int column);

  int top() const { return top_; }
  int left() const { return left_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Whether the window holds the model cell (`row`, `column`).
  bool holds(int row, int column) const {
    return row >= top_ && row < top_ + rows_ && column >= left_ && column < left_ + columns_;
  }

 private:
  int top_ = 0;
  int left_ = 0;
  int rows_ = 0;
  int columns_ = 0;
};

}  // namespace destain::host
