// console/screen.cpp - screen output: control codes, wrap, scroll, colours, cursor, integers.
#include "console/screen.h"

#include <algorithm>
#include <cstring>

#include "platform/error_codes.h"

namespace destain::console {

namespace {

constexpr platform::CursorShape kHiddenShape{0x27, 0x07};

// Every given argument of setColour and locateCursor must be a byte before its own range test.
void checkByte(const Arg& argument) {
  // An argument left out passes, so each caller can hand over its optional arguments unchecked.
  if (argument && (*argument < 0 || *argument > 255)) raiseError(kIllegalFunctionCall);
}

}  // namespace

// Takes over the screen as it stands without drawing on it. The screen counts rows and columns
// from 0, the state from 1, hence the + 1 here and the - 1 wherever a cell is addressed.
void Console::start(bool outputRedirected) {
  state_.outputRedirected = outputRedirected;
  state_.columns = screen_.columns();
  state_.rows = screen_.rows();
  state_.startShape = screen_.cursorShape();
  state_.row = screen_.cursorRow() + 1;
  state_.column = screen_.cursorColumn() + 1;
  // The last row lies outside the scrolling window, so a cursor found there moves up one row. The
  // scroll that makes room for it is only noted: touchScreen() does it, and a run that never uses
  // the screen leaves it unscrolled.
  if (state_.row == state_.rows) {
    state_.row = state_.rows - 1;
    state_.scrollPending = true;
  }
}

// Must come before any change to the cells or the cursor, since it carries out the scroll start()
// left pending. Only the first call has an effect.
void Console::touchScreen() {
  if (state_.screenUsed) return;
  state_.screenUsed = true;
  if (state_.scrollPending) {
    state_.scrollPending = false;
    screen_.scrollUp(1, state_.fillAttribute, 0, 0, state_.rows - 2, state_.columns - 1);
  }
}

void Console::syncBiosCursor() {
  // While a wrap is pending the column is one past the last; with 80 columns, 81 is held back to
  // 80 and goes out as 79.
  screen_.setCursor(state_.row - 1, std::min(state_.column, state_.columns) - 1);
}

void Console::placeHardwareCursor(bool visible, platform::CursorShape shape) {
  syncBiosCursor();
  if (visible) {
    screen_.setCursorShape(shape);
    // The shape is set on every visible call, as it may have changed, but the hidden one only on
    // the change from shown to hidden. The position is updated in both cases.
    state_.hardwareHidden = false;
  } else if (!state_.hardwareHidden) {
    screen_.setCursorShape(kHiddenShape);
    state_.hardwareHidden = true;
  }
}

// The reverse of syncBiosCursor(), except that a pending wrap does not survive the round trip:
// column 81 of 80 comes back as 80.
void Console::followBiosCursor() {
  state_.row = screen_.cursorRow() + 1;
  state_.column = screen_.cursorColumn() + 1;
}

void Console::clearScreen() {
  touchScreen();
  const int w = state_.columns;
  const int h = state_.rows;
  // The window ends at row h - 2; the last row is redrawn apart because it may hold the key line.
  screen_.scrollUp(0, state_.fillAttribute, 0, 0, h - 2, w - 1);
  if (state_.keyLineShown) {
    drawKeyLine();
  } else {
    std::fill_n(screen_.rowCells(h - 1), w, platform::Cell{' ', state_.fillAttribute});
  }
  state_.row = 1;
  state_.column = 1;
  placeHardwareCursor(state_.cursorVisible, state_.visibleShape);
}

void Console::drawKeyLine() {
  const int w = state_.columns;
  platform::Cell* cells = screen_.rowCells(state_.rows - 1);
  if (!state_.keyLineShown) {
    std::fill_n(cells, w, platform::Cell{' ', state_.fillAttribute});
    return;
  }
  std::fill_n(cells, w, platform::Cell{' ', state_.attribute});
  // Only whole fields of 8 cells are numbered: 80 columns give 1 to 10, 40 columns give 1 to 5.
  // For 10, the 1 goes into cell 72 and `at` moves on to 73 for the 0.
  for (int field = 0; field * 8 + 8 <= w; ++field) {
    int number = field + 1;
    int at = field * 8;
    if (number >= 10) cells[at++].character = static_cast<std::uint8_t>('0' + number / 10);
    cells[at].character = static_cast<std::uint8_t>('0' + number % 10);
  }
}

void Console::setColour(Arg foreground, Arg background, Arg border) {
  // All tests come before the first assignment, so a refused call leaves the colours as they were.
  if (!foreground && !background && !border) raiseError(kIllegalFunctionCall);
  checkByte(foreground);
  checkByte(background);
  checkByte(border);
  if ((foreground && *foreground > 31) || (background && *background > 15) ||
      (border && *border > 15)) {
    raiseError(kIllegalFunctionCall);
  }
  if (foreground) state_.foreground = *foreground;
  if (background) state_.background = *background;
  // Foreground 16 to 31 is colour 0 to 15 with the top bit set, and only three bits of the
  // background count. Foreground 20 on background 1 gives 4 + 16 + 128 = 148.
  const int attribute =
      (state_.foreground & 15) + 16 * (state_.background & 7) + (state_.foreground >= 16 ? 128 : 0);
  state_.attribute = static_cast<std::uint8_t>(attribute);
  state_.fillAttribute = state_.attribute;
}

// The order of the tests shows in the result: a value that is no byte fails before anything
// changes, but a later range error leaves the visibility and shape already stored, with the cursor
// not yet moved.
void Console::locateCursorChecked(Arg row, Arg column, Arg visible, Arg firstLine, Arg lastLine) {
  checkByte(visible);
  checkByte(firstLine);
  checkByte(lastLine);
  checkByte(row);
  checkByte(column);
  touchScreen();
  if (visible) {
    if (*visible > 1) raiseError(kIllegalFunctionCall);
    state_.cursorVisible = *visible == 1;
  }
  if (lastLine && !firstLine) raiseError(kIllegalFunctionCall);
  if (firstLine) {
    if (*firstLine > 31 || (lastLine && *lastLine > 31)) raiseError(kIllegalFunctionCall);
    const auto first = static_cast<std::uint8_t>(*firstLine);
    // Without a last line the cursor is a single line high.
    state_.visibleShape = {first, lastLine ? static_cast<std::uint8_t>(*lastLine) : first};
  }
  const int h = state_.rows;
  // With 25 rows, 1 to 24 are always allowed and 25 only while the key line is off.
  if (row && (*row < 1 || (*row > h - 1 && !(*row == h && !state_.keyLineShown)))) {
    raiseError(kIllegalFunctionCall);
  }
  if (column && (*column < 1 || *column > state_.columns)) raiseError(kIllegalFunctionCall);
  if (row) state_.row = *row;
  if (column) state_.column = *column;
  placeHardwareCursor(state_.cursorVisible, state_.visibleShape);
}

// Reports a pending wrap as the place the next character will take: in column 81 of 80, row 5
// reads as row 6, and row 24 of 25 stays 24 because the window will scroll. cursorColumn() then
// gives 1.
int Console::cursorRow() const {
  if (state_.column <= state_.columns) return state_.row;
  return state_.row >= state_.rows - 1 ? state_.rows - 1 : state_.row + 1;
}

int Console::cursorColumn() const {
  return state_.column <= state_.columns ? state_.column : 1;
}

void Console::newLineScrolling() {
  touchScreen();
  state_.column = 1;
  if (state_.row < state_.rows - 1) {
    ++state_.row;
  } else {
    // Also brings a cursor on the last row back into the window, which scrolls without touching
    // that row.
    state_.row = state_.rows - 1;
    screen_.scrollUp(1, state_.fillAttribute, 0, 0, state_.rows - 2, state_.columns - 1);
  }
  placeHardwareCursor(state_.cursorVisible, state_.visibleShape);
}

void Console::putPrintable(std::uint8_t character) {
  // The wrap waits for the next character, so filling the last cell of the window does not scroll
  // it by itself.
  if (state_.column > state_.columns) newLine();
  screen_.cell(state_.row - 1, state_.column - 1) = {character, state_.attribute};
  ++state_.column;
  if (state_.cursorVisible) {
    placeHardwareCursor(true, state_.visibleShape);
  } else {
    syncBiosCursor();
  }
}

void Console::putRedirected(std::uint8_t character) {
  platform::OutputBuffer& out = platform_.standardOutput();
  switch (character) {
    case kLineFeed:
    case kCarriageReturn:
      out.put(kCarriageReturn);
      out.put(kLineFeed);
      state_.outputColumn = 1;
      return;
    case kTab:
      out.put(kTab);
      state_.outputColumn = static_cast<std::uint8_t>(((state_.outputColumn + 8) & 0xF8) + 1);
      return;
    case kHome:
    case kClearScreen:
      out.put(character);
      state_.outputColumn = 1;
      return;
    default:
      out.put(character);
      ++state_.outputColumn;
      return;
  }
}

void Console::putChar(std::uint8_t character) {
  if (state_.outputRedirected) {
    putRedirected(character);
    return;
  }
  touchScreen();
  const int w = state_.columns;
  const int h = state_.rows;
  switch (character) {
    case kBell:
      platform_.directConsoleOutput(kBell);
      return;
    case kTab:
      // Writes at least one blank: from column 9 it fills eight cells and stops at 17.
      do {
        putPrintable(' ');
      } while ((state_.column - 1) % 8 != 0);
      return;
    case kLineFeed:
    case kCarriageReturn:
      newLine();
      return;
    case kHome:
      state_.row = 1;
      state_.column = 1;
      break;
    case kClearScreen:
      clearScreen();
      return;
    case kCursorRight:
      if (state_.column < w) {
        // Cursor moves never scroll: at the end of the window's last row this one does nothing.
        ++state_.column;
      } else if (state_.row < h - 1) {
        ++state_.row;
        state_.column = 1;
      }
      break;
    case kCursorLeft:
      if (state_.column > 1) {
        --state_.column;
      } else if (state_.row > 1 && state_.row < h) {
        --state_.row;
        state_.column = w;
      }
      break;
    case kCursorUp:
      if (state_.row > 1 && state_.row < h) --state_.row;
      break;
    case kCursorDown:
      if (state_.row < h - 1) ++state_.row;
      break;
    default:
      putPrintable(character);
      return;
  }
  placeHardwareCursor(state_.cursorVisible, state_.visibleShape);
}

void Console::printPiece(const std::uint8_t* text, std::size_t length) {
  if (state_.outputRedirected) {
    // Bytes without control codes go out in one piece.
    bool plain = std::none_of(text, text + length, [](std::uint8_t c) {
      return c == 9 || c == 10 || c == 11 || c == 12 || c == 13;
    });
    if (plain) {
      platform_.standardOutput().put(text, length);
      // The column is kept modulo 256: 250 plus 10 bytes gives 4.
      state_.outputColumn = static_cast<std::uint8_t>(state_.outputColumn + length);
      return;
    }
  }
  for (std::size_t i = 0; i < length; ++i) putChar(text[i]);
}

void Console::printText(std::string_view text, LineEnd ending) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const int column = state_.outputRedirected ? state_.outputColumn : state_.column;
  const long free = static_cast<long>(state_.columns) - (column - 1);
  const long length = static_cast<long>(text.size());
  // Text that does not fit in the rest of the line starts a new one, unless it is at column 1
  // already. At column 75 of 80, six bytes stay and seven move down.
  if ((length > 255 || free < 0 || free < length) && column != 1) {
    if (state_.outputRedirected) {
      putRedirected(13);
    } else {
      newLine();
    }
  }
  printPiece(bytes, text.size());
  if (ending == LineEnd::kNewLine) putChar(13);
}

void Console::epilogue() {
  // A run that never used the screen leaves its last row and cursor shape alone.
  if (!state_.screenUsed) return;
  state_.keyLineShown = false;
  drawKeyLine();
  state_.cursorVisible = true;
  placeHardwareCursor(true, state_.startShape);
}

}  // namespace destain::console
