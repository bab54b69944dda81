// console/screen.cpp - screen output: control codes, wrap, scroll, colours, cursor, integers.
#include "console/screen.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/error_codes.h"

namespace destain::console {

namespace {

constexpr platform::CursorShape kHiddenShape{0x27, 0x07};

// Every given argument of setColour and locateCursor must be a byte before its own range test.
void checkByte(const Arg& argument) {
  if (argument && (*argument < 0 || *argument > 255)) raiseError(kIllegalFunctionCall);
}

}  // namespace

void Console::start(bool outputRedirected) {
  state_.outputRedirected = outputRedirected;
  state_.columns = screen_.columns();
  state_.rows = screen_.rows();
  state_.startShape = screen_.cursorShape();
  state_.row = screen_.cursorRow() + 1;
  state_.column = screen_.cursorColumn() + 1;
  if (state_.row == state_.rows) {
    state_.row = state_.rows - 1;
    state_.scrollPending = true;
  }
}

void Console::touchScreen() {
  if (state_.screenUsed) return;
  state_.screenUsed = true;
  if (state_.scrollPending) {
    state_.scrollPending = false;
    screen_.scrollUp(1, state_.fillAttribute, 0, 0, state_.rows - 2, state_.columns - 1);
  }
}

void Console::syncBiosCursor() {
  screen_.setCursor(state_.row - 1, std::min(state_.column, state_.columns) - 1);
}

void Console::placeHardwareCursor(bool visible, platform::CursorShape shape) {
  syncBiosCursor();
  if (visible) {
    screen_.setCursorShape(shape);
    state_.hardwareHidden = false;
  } else if (!state_.hardwareHidden) {
    screen_.setCursorShape(kHiddenShape);
    state_.hardwareHidden = true;
  }
}

void Console::followBiosCursor() {
  state_.row = screen_.cursorRow() + 1;
  state_.column = screen_.cursorColumn() + 1;
}

void Console::clearScreen() {
  touchScreen();
  const int w = state_.columns;
  const int h = state_.rows;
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
  for (int field = 0; field * 8 + 8 <= w; ++field) {
    int number = field + 1;
    int at = field * 8;
    if (number >= 10) cells[at++].character = static_cast<std::uint8_t>('0' + number / 10);
    cells[at].character = static_cast<std::uint8_t>('0' + number % 10);
  }
}

void Console::setColour(Arg foreground, Arg background, Arg border) {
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
  const int attribute =
      (state_.foreground & 15) + 16 * (state_.background & 7) + (state_.foreground >= 16 ? 128 : 0);
  state_.attribute = static_cast<std::uint8_t>(attribute);
  state_.fillAttribute = state_.attribute;
}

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
    state_.visibleShape = {first, lastLine ? static_cast<std::uint8_t>(*lastLine) : first};
  }
  const int h = state_.rows;
  if (row && (*row < 1 || (*row > h - 1 && !(*row == h && !state_.keyLineShown)))) {
    raiseError(kIllegalFunctionCall);
  }
  if (column && (*column < 1 || *column > state_.columns)) raiseError(kIllegalFunctionCall);
  if (row) state_.row = *row;
  if (column) state_.column = *column;
  placeHardwareCursor(state_.cursorVisible, state_.visibleShape);
}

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
    state_.row = state_.rows - 1;
    screen_.scrollUp(1, state_.fillAttribute, 0, 0, state_.rows - 2, state_.columns - 1);
  }
  placeHardwareCursor(state_.cursorVisible, state_.visibleShape);
}

void Console::putPrintable(std::uint8_t character) {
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

void Console::formatInteger(std::int32_t value) {
  std::uint8_t digits[10];
  int count = 0;
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    digits[count++] = static_cast<std::uint8_t>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  integerText_[0] = value < 0 ? '-' : ' ';
  for (int i = 0; i < count; ++i) integerText_[1 + i] = digits[count - 1 - i];
  integerLength_ = static_cast<std::uint8_t>(count + 2);
  integerText_[integerLength_ - 1] = ' ';
  integerText_[integerLength_] = '\r';
  integerText_[integerLength_ + 1] = '\n';
}

void Console::growInteger() {
  // Every digit was 9: one more digit, a 1 followed by zeros.
  integerText_[1] = '1';
  integerText_[integerLength_ - 1] = '0';
  integerText_[integerLength_] = ' ';
  ++integerLength_;
  integerText_[integerLength_] = '\r';
  integerText_[integerLength_ + 1] = '\n';
}

int Console::lengthFrom(std::int32_t value) const {
  // The text of `value`, which is not below the last integer printed, is at least as long as
  // that one's: only the powers of ten above it need a look.
  static constexpr std::int64_t kPowers[] = {10,      100,      1000,      10000,      100000,
                                             1000000, 10000000, 100000000, 1000000000, 10000000000};
  int length = integerLength_;
  while (length - 3 < static_cast<int>(std::size(kPowers)) && value >= kPowers[length - 3]) {
    ++length;
  }
  return length;
}

void Console::printCountRun(std::int16_t row, std::int16_t column, std::int32_t first,
                            std::int32_t count) {
  if (count <= 0) return;
  if (countLinesDirect(row, column, first)) {
    writeCountLines(first, count);
    return;
  }
  const std::int32_t last = first + (count - 1);
  locateCursor(row, column, 0);
  if (state_.outputRedirected && first > 0) {
    // Every round after the first starts a line of its own on standard output, and the screen
    // cursor goes back to the same place each time.
    printInteger(first, LineEnd::kNewLine);
    writeCountLines(first + 1, last - first);
    state_.outputColumn = 1;
    locateCursor(row, column, 0);
    return;
  }
  if (!state_.outputRedirected && first > 0 && first - 1 >= lastInteger_ && lastInteger_ >= 0 &&
      row < state_.rows - 1 && state_.columns - (column - 1) >= lengthFrom(last)) {
    // Every round draws over the same cells (the count only grows) and moves down one row
    // without scrolling: what the last round draws is all that remains.
    printInteger(last, LineEnd::kNewLine);
    return;
  }
  for (std::int32_t value = first; value <= last; ++value) {
    if (value != first) locateCursor(row, column, 0);
    printInteger(value, LineEnd::kNewLine);
  }
}

void Console::putCountLines(std::int32_t first, std::int32_t count) {
  static_assert(kLinesPerBlock % 8 == 0 && kCountBlocks % 10 == 0);
  static_assert((kLinesPerBlock - 1) * 14 + sizeof integerText_ <= sizeof BlockLines::bytes);
  if (count <= 0) return;
  platform::OutputBuffer& out = platform_.standardOutput();
  std::int32_t value = first;
  const std::int32_t last = first + (count - 1);
  // Below a thousand the lines differ in length: the first is formatted, the others stepped.
  for (; value <= last && value < kLinesPerBlock; ++value) {
    if (value == first) {
      formatInteger(value);
    } else {
      stepInteger();
    }
    out.putSmall(integerText_, integerLength_ + 2u);
  }
  if (value <= last) {
    // Every line of a thousand has the same length, so the lines of consecutive counts are
    // consecutive lines of its block: a run within one thousand is one piece of it.
    std::int32_t left = last - value + 1;  // counted down, as the value may reach the largest
    while (left > 0) {
      CountBlock& block = prepareCountBlock(value / kLinesPerBlock);
      const std::int32_t line = value % kLinesPerBlock;
      const std::int32_t lines = std::min(left, kLinesPerBlock - line);
      putBlockLines(out, block, line, lines);
      left -= lines;
      if (left > 0) value += lines;
    }
  }
}

void Console::rememberCountLine(std::int32_t value) {
  if (value < kLinesPerBlock) {
    formatInteger(value);
  } else {
    // The text of its line in the block, as the next printInteger expects it. (A fixed 16 bytes:
    // the block has room after its last line.)
    const CountBlock& block = countBlocks_[value / kLinesPerBlock % kCountBlocks];
    std::memcpy(integerText_,
                block.lines + static_cast<std::size_t>(value % kLinesPerBlock) * block.lineLength,
                sizeof integerText_);
    integerLength_ = static_cast<std::uint8_t>(block.lineLength - 2);
  }
  lastInteger_ = value;
}

void Console::printCountRuns(std::int16_t row, std::int16_t column, const CountRun* runs,
                             std::size_t count) {
  if (count == 0) return;
  if (!countLinesDirect(row, column, runs[0].first)) {
    for (std::size_t i = 0; i < count; ++i) {
      printCountRun(row, column, runs[i].first, runs[i].last - runs[i].first + 1);
    }
    return;
  }
  // Most runs lie within the thousand of the run before: their lines are taken from its block
  // here, the rest through putCountLines.
  platform::OutputBuffer& out = platform_.standardOutput();
  CountBlock* block = nullptr;
  std::int32_t blockFirst = 0;  // the count of the block's first line
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t first = runs[i].first;
    const std::int32_t last = runs[i].last;
    if (block != nullptr && first >= blockFirst && last - blockFirst < kLinesPerBlock) {
      putBlockLines(out, *block, first - blockFirst, last - first + 1);
      continue;
    }
    putCountLines(first, last - first + 1);
    if (last >= kLinesPerBlock) {
      const std::int32_t thousand = last / kLinesPerBlock;
      block = &countBlocks_[thousand % kCountBlocks];
      blockFirst = thousand * kLinesPerBlock;
    }
  }
  rememberCountLine(runs[count - 1].last);
}

Console::CountBlock& Console::prepareCountBlock(std::int32_t thousand) {
  if (!blockLines_) {
    blockLines_ = std::make_unique_for_overwrite<BlockLines[]>(kCountBlocks);
    for (std::int32_t at = 0; at < kCountBlocks; ++at)
      countBlocks_[at].lines = blockLines_[at].bytes;
  }
  CountBlock& slot = countBlocks_[thousand % kCountBlocks];
  if (thousand == slot.thousand) return slot;
  // Its lines of an earlier thousand may still wait in standard output.
  platform::OutputBuffer& out = platform_.standardOutput();
  if (slot.handOn == out.handOns()) out.flush();
  // The digits of the thousand, most significant first.
  std::uint8_t digits[8];
  int count = 0;
  for (std::int32_t rest = thousand; rest != 0; rest /= 10) {
    digits[count++] = static_cast<std::uint8_t>('0' + rest % 10);
  }
  std::reverse(digits, digits + count);
  const std::size_t length = static_cast<std::size_t>(count) + 7;  // blank, 3 digits, blank, CR LF
  std::uint8_t* const block = slot.lines;
  if (length != slot.lineLength) {
    const CountBlock& before = countBlocks_[(thousand - 1) % kCountBlocks];
    if (before.thousand == thousand - 1 && before.lineLength == length) {
      // The thousand before has lines of this length: its block, with the digits that differ
      // stored again below, is this one.
      std::memcpy(block, before.lines, kLinesPerBlock * length);
      std::copy(before.digits, before.digits + count, slot.digits);
    } else {
      // The text of line 0, stored whole at every line (16 bytes: the block has room after its
      // last line) and its last three digits stepped from line to line.
      std::uint8_t text[16] = {' '};
      std::uint8_t* const units = std::copy(digits, digits + count, text + 1) + 2;
      units[-2] = units[-1] = units[0] = '0';
      units[1] = ' ';
      units[2] = '\r';
      units[3] = '\n';
      for (std::uint8_t* at = block; at != block + kLinesPerBlock * length; at += length) {
        std::memcpy(at, text, sizeof text);
        if (units[0] != '9') {
          ++units[0];
          continue;
        }
        units[0] = '0';
        if (units[-1] != '9') {
          ++units[-1];
          continue;
        }
        units[-1] = '0';
        ++units[-2];
      }
      std::copy(digits, digits + count, slot.digits);
    }
    slot.lineLength = length;
  }
  // Only the digits that changed are stored again.
  for (int at = 0; at < count; ++at) {
    if (slot.digits[at] == digits[at]) continue;
    // Eight lines a round: 1000 is a multiple of 8.
    const std::uint8_t digit = digits[at];
    std::uint8_t* const end = block + kLinesPerBlock * length;
    const std::size_t l1 = length, l2 = 2 * length, l3 = 3 * length, l4 = 4 * length;
    for (std::uint8_t* place = block + 1 + at; place < end; place += 2 * l4) {
      std::uint8_t* const half = place + l4;
      place[0] = place[l1] = place[l2] = place[l3] = digit;
      half[0] = half[l1] = half[l2] = half[l3] = digit;
    }
  }
  std::copy(digits, digits + count, slot.digits);
  slot.thousand = thousand;
  return slot;
}

void Console::epilogue() {
  if (!state_.screenUsed) return;
  state_.keyLineShown = false;
  drawKeyLine();
  state_.cursorVisible = true;
  placeHardwareCursor(true, state_.startShape);
}

}  // namespace destain::console
