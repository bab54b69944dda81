// host/terminal/viewport.h - the part of the text screen that a smaller terminal shows.
#pragma once

#include "host/posix/platform_names.h"

namespace destain::host {

// Model cells the window is to show: row `row`, columns `first` to `last`. The window moves by as
// little as it can to show them, or, `leftmost`, takes the columns furthest left that show them,
// so that as much as can be of the lines' starts is in view too.
struct ViewSpan {
  int row = 0;
  int first = 0;
  int last = 0;
  bool leftmost = false;
};

// The window of the screen model that the terminal shows, in model rows and columns (0-based).
// On a terminal at least as large as the model it is the whole model; on a smaller one it is as
// large as the terminal and moves, by as little as it can, only when the span it is to show would
// leave it, so that the rest of the window stays put while what is written moves inside it.
class Viewport {
 public:
  // Fits the window to a model of `modelRows` x `modelColumns` on a terminal of `terminalRows` x
  // `terminalColumns` (each at least 1) and moves it to hold `span`: cells outside the model count
  // as the nearest ones inside, and of a span wider than the window its start is shown.
  void follow(int modelRows, int modelColumns, int terminalRows, int terminalColumns,
              const ViewSpan& span);
  // The same for the one cell (`row`, `column`).
  void follow(int modelRows, int modelColumns, int terminalRows, int terminalColumns, int row,
              int column) {
    follow(modelRows, modelColumns, terminalRows, terminalColumns, ViewSpan{row, column, column});
  }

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
