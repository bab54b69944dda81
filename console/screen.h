// console/screen.h - the console: text screen output, the print target and standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/count_text.h"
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
    integer_.become(value);
    printIntegerText(integer_, ending);
  }
  // Prints the text of `integer`: where it fits on the current line (a count always does),
  // straight into standard output or the cells; elsewhere as printText does.
  void printIntegerText(const CountText& integer, LineEnd ending) {
    const int length = integer.length();
    if (state_.outputRedirected) {
      const int column = state_.outputColumn;
      if (column == 1 || state_.columns - (column - 1) >= length) {
        platform::OutputBuffer& out = platform_.standardOutput();
        if (ending == LineEnd::kNewLine) {
          out.putSmall(integer.bytes(), static_cast<std::size_t>(length) + 2);  // and its CR LF
          state_.outputColumn = 1;
        } else {
          out.putSmall(integer.bytes(), static_cast<std::size_t>(length));
          state_.outputColumn = static_cast<std::uint8_t>(column + length);
        }
        return;
      }
    } else if (state_.screenUsed && state_.columns - (state_.column - 1) >= length) {
      platform::Cell* cell = &screen_.cell(state_.row - 1, state_.column - 1);
      for (int i = 0; i < length; ++i) cell[i] = {integer.bytes()[i], state_.attribute};
      state_.column += length;
      if (state_.cursorVisible) {
        placeHardwareCursor(true, state_.visibleShape);
      } else {
        syncBiosCursor();
      }
      if (ending == LineEnd::kNewLine) newLine();
      return;
    }
    printText(std::string_view(reinterpret_cast<const char*>(integer.bytes()),
                               static_cast<std::size_t>(length)),
              ending);
  }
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
  void newLineScrolling();

  platform::Platform& platform_;
  platform::ScreenModel& screen_;
  ConsoleState state_;

  // The text of the last integer printed.
  CountText integer_;
};

}  // namespace destain::console
