// platform/screen_model.h - the PC text screen as memory: cells, cursor and the video BIOS calls.
#pragma once

#include <array>
#include <cstdint>

namespace destain::platform {

// One character cell of the text screen, as the video memory holds it.
//   character: a byte of the PC character set; every value 0-255 is drawn as its glyph (control
//              bytes included: they never act when drawn).
//   attribute: bits 0-3 foreground colour (PC numbering: blue 1, green 2, red 4, bright 8),
//              bits 4-6 background colour (0-7), bit 7 blink.
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Cursor shape as the video BIOS takes it: first and last scan line of the block. A first line
// with bit 5 set (0x20, normally 0x27) hides the cursor.
struct CursorShape {
  std::uint8_t first = 6;
  std::uint8_t last = 7;
  bool hidden() const { return (first & 0x20) != 0; }
  friend bool operator==(const CursorShape&, const CursorShape&) = default;
};

// The text screen of the one display page the program uses, with the video BIOS functions that
// act on it. Rows and columns here are 0-based, as the BIOS counts them. Writing cells directly
// (through cell()) is the fast path: it is plain memory, and the host draws it later.
class ScreenModel {
 public:
  static constexpr int kMaxColumns = 80;
  static constexpr int kMaxRows = 50;

  // Sets the text layout (columns 80 or 40, rows 25, 43 or 50) and blanks the screen in 07h.
  void setLayout(int columns, int rows);
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // INT 10h AH=0Fh: the mode number (3, colour 80 columns; 1, colour 40 columns).
  std::uint8_t mode() const { return columns_ == 40 ? 1 : 3; }

  Cell& cell(int row, int column) { return cells_[row * columns_ + column]; }
  const Cell& cell(int row, int column) const { return cells_[row * columns_ + column]; }
  Cell* rowCells(int row) { return &cells_[row * columns_]; }

  // INT 10h AH=02h / AH=03h: the cursor place. It is also the BIOS data area cursor word of the
  // page, so text written by the teletype continues from it.
  void setCursor(int row, int column) {
    cursorRow_ = row;
    cursorColumn_ = column;
  }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }

  // INT 10h AH=01h.
  void setCursorShape(CursorShape shape) { shape_ = shape; }
  CursorShape cursorShape() const { return shape_; }

  // INT 10h AH=06h: scrolls the window (top..bottom, left..right, inclusive) up by `lines`;
  // lines 0 blanks the whole window. Vacated cells become blanks in `fill`.
  void scrollUp(int lines, std::uint8_t fill, int top, int left, int bottom, int right);
  // The BIOS teletype as DOS console output uses it: the character takes the attribute already in
  // its cell; carriage return, line feed, backspace and bell act; a line feed on the last row
  // scrolls the whole screen. The bell is counted in bells().
  void teletype(std::uint8_t character);

  // Bells sounded since the host last took them; the host sends them to the terminal.
  int bells() const { return bells_; }
  int takeBells() {
    int n = bells_;
    bells_ = 0;
    return n;
  }

 private:
  int columns_ = 80;
  int rows_ = 25;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  CursorShape shape_{};
  int bells_ = 0;
  std::array<Cell, kMaxColumns * kMaxRows> cells_{};
};

}  // namespace destain::platform
