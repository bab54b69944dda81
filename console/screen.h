// console/screen.h - the console: text screen output, the print target and standard output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error_codes.h"
#include "platform/platform.h"

namespace destain::console {

// An optional argument of a console operation: absent leaves its setting unchanged. Given values
// are 16-bit signed, as the program passes them.
using Arg = std::optional<std::int16_t>;

// The control codes that printing on the screen acts on instead of showing their glyphs.
enum ControlCode : std::uint8_t {
  kBell = 7,
  kTab = 9,
  kLineFeed = 10,
  kHome = 11,
  kClearScreen = 12,
  kCarriageReturn = 13,
  kCursorRight = 28,
  kCursorLeft = 29,
  kCursorUp = 30,
  kCursorDown = 31,
};

// Whether printed text ends the line.
enum class LineEnd : std::uint8_t { kNone, kNewLine };

// The one console state of the run. Rows and columns count from 1.
struct ConsoleState {
  int columns = 80;  // W: 80 or 40
  int rows = 25;     // H: 25, 43 or 50; row H is reserved, rows 1..H-1 are the text window
  int row = 1;
  // 1..W+1; W+1 means a wrap is pending: the last character went into column W and the next
  // printable character goes to column 1 of the next line.
  int column = 1;
  bool cursorVisible = false;
  platform::CursorShape visibleShape{7,
                                     7};  // the shown cursor; its last line ends the insert shape
  std::uint8_t attribute = 0x07;          // given to written characters
  std::uint8_t fillAttribute = 0x07;      // given to the blanks of clears and scrolls
  int foreground = 7;
  int background = 0;
  bool outputRedirected = false;  // printed text goes to standard output instead of the screen
  std::uint8_t outputColumn = 1;  // column of the text sent to standard output, 8 bits wide
  bool keyLineShown = false;      // the function-key line is on row H

  // Found at start, given back at the end.
  platform::CursorShape startShape{6, 7};
  bool screenUsed = false;      // the screen has been touched
  bool scrollPending = false;   // the cursor stood on row H at start
  bool hardwareHidden = false;  // the hardware cursor shape is the hidden one
};

// The screen side of the console. Characters go straight into the screen model's cells; the
// hardware cursor is placed only when it is shown or must be hidden.
class Console {
 public:
  explicit Console(platform::Platform& platform)
      : platform_(platform), screen_(platform.screen()) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  // Standard output may still refer to count lines in the blocks: they go out first.
  ~Console() {
    if (blockLines_) platform_.standardOutput().flush();
  }

  // Reads the screen layout and cursor from the video services; `outputRedirected` sends printed
  // text to standard output.
  void start(bool outputRedirected);

  // Blanks the text window and row H (or redraws the function-key line there), cursor to 1,1.
  void clearScreen();
  // Raises kIllegalFunctionCall for no argument at all, or a value out of range. The border is
  // checked but not kept: the text screen has none to show.
  void setColour(Arg foreground, Arg background = {}, Arg border = {});
  // Raises kIllegalFunctionCall for an argument out of range; visible and shape still take effect
  // then.
  void locateCursor(Arg row, Arg column = {}, Arg visible = {}, Arg firstLine = {},
                    Arg lastLine = {}) {
    // The running count's redraw: a place inside the text window with the cursor kept hidden
    // needs none of the checks' slow paths and no cursor shape change.
    if (row && column && visible && *visible == 0 && !firstLine && !lastLine && *row >= 1 &&
        *row < state_.rows && *column >= 1 && *column <= state_.columns && state_.screenUsed &&
        state_.hardwareHidden) {
      state_.cursorVisible = false;
      state_.row = *row;
      state_.column = *column;
      screen_.setCursor(*row - 1, *column - 1);
      return;
    }
    locateCursorChecked(row, column, visible, firstLine, lastLine);
  }
  // Where the next printable character goes.
  int cursorRow() const;
  int cursorColumn() const;
  void printText(std::string_view text, LineEnd ending);
  // Prints a blank (or "-" for a negative value), the decimal digits and one blank.
  void printInteger(std::int32_t value, LineEnd ending) {
    // A count that grew by one is stepped, one that grew by a little has the growth added to
    // its digits; any other value is formatted afresh.
    const std::int64_t growth = static_cast<std::int64_t>(value) - lastInteger_;
    if (growth == 1 && lastInteger_ >= 0) {
      stepInteger();
    } else if (growth <= 0 || growth > kMaxIntegerGrowth || lastInteger_ < 0 ||
               !addToInteger(static_cast<int>(growth))) {
      formatInteger(value);
    }
    lastInteger_ = value;
    printIntegerText(ending);
  }
  // Has the effect of `count` rounds of locateCursor(row, column, visible 0) followed by
  // printInteger(first + i, newline), i counting from 0: the running count drawn again and again
  // at one place. Fails only as the first round would.
  void printCountRun(std::int16_t row, std::int16_t column, std::int32_t first, std::int32_t count);
  // The counts `first` to `last` of one run.
  struct CountRun {
    std::int32_t first;
    std::int32_t last;
  };
  // Has the effect of printCountRun for each of `count` runs in turn, ascending and apart.
  void printCountRuns(std::int16_t row, std::int16_t column, const CountRun* runs,
                      std::size_t count);
  // The character output every print to the screen uses.
  void putChar(std::uint8_t character);
  // The line advance of code 13: column 1 of the next row, the text window scrolling on row H-1.
  void newLine() {
    // Inside the text window with the cursor kept hidden, a line advance is two stores.
    if (state_.row < state_.rows - 1 && state_.screenUsed && !state_.cursorVisible &&
        state_.hardwareHidden) {
      state_.column = 1;
      ++state_.row;
      screen_.setCursor(state_.row - 1, 0);
      return;
    }
    newLineScrolling();
  }

  // Draws or blanks the function-key line on row H as keyLineShown says.
  void drawKeyLine();
  // Places the hardware cursor at (row, column) of the state in `shape`, or hides it.
  void placeHardwareCursor(bool visible, platform::CursorShape shape);
  // Takes the console's place from the BIOS cursor word (after output through DOS).
  void followBiosCursor();
  // Gives the screen back at the end: row H blanked, the cursor shown in its start-up shape.
  void epilogue();

  ConsoleState& state() { return state_; }
  const ConsoleState& state() const { return state_; }
  platform::Platform& platform() { return platform_; }

 private:
  void touchScreen();
  void putPrintable(std::uint8_t character);
  void putRedirected(std::uint8_t character);
  void syncBiosCursor();
  void printPiece(const std::uint8_t* text, std::size_t length);
  void locateCursorChecked(Arg row, Arg column, Arg visible, Arg firstLine, Arg lastLine);
  void formatInteger(std::int32_t value);

  // Adds one to the digits of integerText_, carrying to the left. Without a carry the last digit
  // grows through a whole-word add, so that the 8-byte copies which follow read back what a
  // single earlier store wrote (a narrow store followed by a wide load stalls the processor).
  void stepInteger() {
    const int last = integerLength_ - 2;
    if (integerText_[last] != '9') {
      std::uint64_t word;
      std::memcpy(&word, integerText_ + (last & 8), 8);
      word += std::uint64_t{1} << (8 * (last & 7));
      std::memcpy(integerText_ + (last & 8), &word, 8);
      return;
    }
    int at = last;
    while (at >= 1 && integerText_[at] == '9') integerText_[at--] = '0';
    if (at >= 1) {
      ++integerText_[at];
      return;
    }
    growInteger();
  }
  void growInteger();
  void newLineScrolling();
  // Adds `growth` to the digits of integerText_; false (the text unusable) when the sum needs
  // another digit.
  bool addToInteger(int growth) {
    int carry = growth;
    for (int at = integerLength_ - 2; at >= 1; --at) {
      const int sum = integerText_[at] - '0' + carry;
      integerText_[at] = static_cast<std::uint8_t>('0' + sum % 10);
      carry = sum / 10;
      if (carry == 0) return true;
    }
    return false;
  }
  static constexpr int kMaxIntegerGrowth = 1000;
  // The length of the text of `value`, a value not below the last integer printed.
  int lengthFrom(std::int32_t value) const;
  // Writes `count` lines to standard output, the integers from `first` on, each with a CR LF;
  // the last of them becomes the last integer printed.
  void writeCountLines(std::int32_t first, std::int32_t count) {
    if (count <= 0) return;
    putCountLines(first, count);
    rememberCountLine(first + (count - 1));
  }
  // The same, leaving the text of the last integer printed to rememberCountLine.
  void putCountLines(std::int32_t first, std::int32_t count);
  // Makes `value`, whose count line was the last one written, the last integer printed.
  void rememberCountLine(std::int32_t value);
  // Whether the lines of counts from `first` on go straight to standard output: the screen
  // cursor already stands at the count's place, hidden.
  bool countLinesDirect(std::int16_t row, std::int16_t column, std::int32_t first) const {
    return state_.outputRedirected && state_.outputColumn == 1 && first > lastInteger_ &&
           lastInteger_ >= 0 && state_.row == row && state_.column == column &&
           !state_.cursorVisible && state_.hardwareHidden;
  }
  // The most room a count line takes.
  static constexpr std::size_t kLineRoom = 16;
  static constexpr std::int32_t kLinesPerBlock = 1000;
  // The count lines of one thousand, each " digits \r\n" of lineLength bytes, and the digits of
  // that thousand. Standard output refers to the lines where they lie: they are not changed
  // until the hand-on after handOn has been made.
  struct CountBlock {
    std::int32_t thousand = 0;
    std::size_t lineLength = 0;
    std::uint64_t handOn = ~std::uint64_t{0};
    std::uint8_t digits[8] = {};
    std::uint8_t* lines = nullptr;  // the bytes of one BlockLines
  };
  // The room of one block's lines: whole pages, so that the lines of each block begin a page and
  // a thousand of short lines touch two pages, not three. Every page touched is one the kernel
  // must find and clear.
  static constexpr std::size_t kPage = 4096;
  struct alignas(kPage) BlockLines {
    std::uint8_t bytes[(kLinesPerBlock * kLineRoom + kPage - 1) / kPage * kPage];
  };
  // The blocks of the last thousands, each at its thousand modulo kCountBlocks: a multiple of
  // ten, so that a block taken up again keeps its last digit, and enough that standard output
  // gathers many thousands into one host write.
  static constexpr std::int32_t kCountBlocks = 20;
  // The block of `thousand` (1 or more), made ready.
  CountBlock& prepareCountBlock(std::int32_t thousand);
  // Hands `lines` lines of `block` from line `line` on to `out`: a single line is copied (that is
  // cheaper than a slice), more are referred to where they lie.
  void putBlockLines(platform::OutputBuffer& out, CountBlock& block, std::int32_t line,
                     std::int32_t lines) {
    const std::uint8_t* const from =
        block.lines + static_cast<std::size_t>(line) * block.lineLength;
    if (lines == 1) {
      out.putSmall(from, block.lineLength);
    } else {
      out.refer(from, static_cast<std::size_t>(lines) * block.lineLength);
      block.handOn = out.handOns();
    }
  }

  // Prints integerText_: where it fits on the current line (the count always does), straight
  // into standard output or the cells; elsewhere through printText.
  void printIntegerText(LineEnd ending) {
    const int length = integerLength_;
    if (state_.outputRedirected) {
      const int column = state_.outputColumn;
      if (column == 1 || state_.columns - (column - 1) >= length) {
        platform::OutputBuffer& out = platform_.standardOutput();
        if (ending == LineEnd::kNewLine) {
          out.putSmall(integerText_, length + 2);  // the text and its CR LF
          state_.outputColumn = 1;
        } else {
          out.putSmall(integerText_, length);
          state_.outputColumn = static_cast<std::uint8_t>(column + length);
        }
        return;
      }
    } else if (state_.screenUsed && state_.columns - (state_.column - 1) >= length) {
      platform::Cell* cell = &screen_.cell(state_.row - 1, state_.column - 1);
      for (int i = 0; i < length; ++i) cell[i] = {integerText_[i], state_.attribute};
      state_.column += length;
      if (state_.cursorVisible) {
        placeHardwareCursor(true, state_.visibleShape);
      } else {
        syncBiosCursor();
      }
      if (ending == LineEnd::kNewLine) newLine();
      return;
    }
    printText(std::string_view(reinterpret_cast<const char*>(integerText_), length), ending);
  }

  platform::Platform& platform_;
  platform::ScreenModel& screen_;
  ConsoleState state_;

  // The text of the last integer printed, kept so that a count that grows by one is formatted by
  // stepping its digits instead of dividing. A CR LF always follows the text, and the array has
  // room for copying 16 bytes at once.
  std::int32_t lastInteger_ = 0;
  alignas(8) std::uint8_t integerText_[16] = {' ', '0', ' ', '\r', '\n'};
  std::uint8_t integerLength_ = 3;

  CountBlock countBlocks_[kCountBlocks];
  // Made at the first count line of a thousand.
  std::unique_ptr<BlockLines[]> blockLines_;
};

}  // namespace destain::console
