// platform/screen_model.cpp - the video BIOS functions on the screen model.
#include "platform/screen_model.h"

#include <algorithm>
#include <cstring>

namespace destain::platform {

namespace {

// Sets `count` cells from `cells` on to `value`: the first set, then what is set copied after
// itself, doubling (a byte-pair loop over thousands of cells is slow).
void fillCells(Cell* cells, std::size_t count, Cell value) {
  if (count == 0) return;
  cells[0] = value;
  for (std::size_t done = 1; done < count; done *= 2) {
    std::memcpy(cells + done, cells, std::min(done, count - done) * sizeof(Cell));
  }
}

}  // namespace

void ScreenModel::setLayout(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  fillCells(cells_.data(), cells_.size(), Cell{});
  cursorRow_ = std::min(cursorRow_, rows_ - 1);
  cursorColumn_ = std::min(cursorColumn_, columns_ - 1);
}

void ScreenModel::scrollUp(int lines, std::uint8_t fill, int top, int left, int bottom, int right) {
  top = std::clamp(top, 0, rows_ - 1);
  bottom = std::clamp(bottom, 0, rows_ - 1);
  left = std::clamp(left, 0, columns_ - 1);
  right = std::clamp(right, 0, columns_ - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  const int width = right - left + 1;
  for (int row = top; row + lines <= bottom; ++row) {
    std::memmove(&cell(row, left), &cell(row + lines, left), width * sizeof(Cell));
  }
  const int first = bottom - lines + 1;
  if (width == columns_) {
    // Whole rows: one stretch of cells.
    fillCells(&cell(first, 0), static_cast<std::size_t>(lines) * columns_, Cell{' ', fill});
    return;
  }
  for (int row = first; row <= bottom; ++row) {
    fillCells(&cell(row, left), static_cast<std::size_t>(width), Cell{' ', fill});
  }
}

void ScreenModel::teletype(std::uint8_t character) {
  switch (character) {
    case 7:
      ++bells_;
      return;
    case 8:
      if (cursorColumn_ > 0) --cursorColumn_;
      return;
    case 13:
      cursorColumn_ = 0;
      return;
    case 10:
      break;
    default:
      cell(cursorRow_, cursorColumn_).character = character;
      if (++cursorColumn_ < columns_) return;
      cursorColumn_ = 0;
      break;
  }
  // Line feed, or the wrap after the last column.
  if (cursorRow_ + 1 < rows_) {
    ++cursorRow_;
  } else {
    // After a wrap the column is already 0, so the fill attribute comes from the first cell of the
    // bottom row.
    scrollUp(1, cell(cursorRow_, cursorColumn_).attribute, 0, 0, rows_ - 1, columns_ - 1);
  }
}

}  // namespace destain::platform
