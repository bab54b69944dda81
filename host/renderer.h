// host/renderer.h - turns the screen model into the terminal bytes of one frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/platform_names.h"
#include "host/terminal_capabilities.h"
#include "host/viewport.h"
#include "platform/screen_model.h"

namespace destain::host {

// The terminal's control functions, in the 7-bit form of ECMA-48. A control sequence is CSI, the
// parameters (decimal numbers separated by ';', after '?' for the DEC private modes), the
// intermediate bytes if any, then the final byte.
namespace terminal_codes {

inline constexpr char kEscape = 0x1B;        // ESC, ECMA-48 8.3.48
inline constexpr char kBell = 0x07;          // BEL, ECMA-48 8.3.3
inline constexpr char kCsiSecond = '[';      // CSI = ESC 05/11, ECMA-48 8.3.16 and 5.4
inline constexpr char kSeparator = ';';      // parameter separator, ECMA-48 5.4.2
inline constexpr char kPrivateMarker = '?';  // DEC private mode parameters follow

inline constexpr char kCarriageReturn = 0x0D;  // CR, ECMA-48 8.3.15
inline constexpr char kLineFeed = 0x0A;        // LF, ECMA-48 8.3.74

inline constexpr char kCursorPosition = 'H';  // CUP, ECMA-48 8.3.21: row;column, 1-based
inline constexpr char kEraseDisplay = 'J';    // ED, ECMA-48 8.3.39
inline constexpr char kSelectGraphic = 'm';   // SGR, ECMA-48 8.3.117
inline constexpr char kSetMode = 'h';         // SM, ECMA-48 8.3.125 (DECSET with '?')
inline constexpr char kResetMode = 'l';       // RM, ECMA-48 8.3.106 (DECRST with '?')
// DECSCUSR, set cursor style: CSI Ps SP q.
inline constexpr char kCursorStyleIntermediate = ' ';
inline constexpr char kCursorStyle = 'q';

inline constexpr int kEraseWholeDisplay = 2;  // ED parameter: the entire screen

// DEC private modes (set with DECSET, reset with DECRST).
inline constexpr int kAutowrapMode = 7;               // DECAWM
inline constexpr int kCursorBlinkMode = 12;           // blinking cursor (xterm's att610)
inline constexpr int kCursorVisibleMode = 25;         // DECTCEM
inline constexpr int kSynchronizedUpdateMode = 2026;  // synchronized output

// SGR parameters. The colour index is ECMA-48's: red 1, green 2, blue 4.
inline constexpr int kSgrReset = 0;
inline constexpr int kSgrBold = 1;               // bold or increased intensity
inline constexpr int kSgrBlink = 5;              // slowly blinking
inline constexpr int kSgrBlinkOff = 25;          // steady
inline constexpr int kSgrForeground = 30;        // + colour index 0-7
inline constexpr int kSgrBrightForeground = 90;  // + colour index 0-7 (aixterm bright colours)
inline constexpr int kSgrBackground = 40;        // + colour index 0-7

// DECSCUSR parameters.
inline constexpr int kCursorStyleDefault = 0;
inline constexpr int kCursorSteadyBlock = 2;
inline constexpr int kCursorSteadyUnderline = 4;

}  // namespace terminal_codes

// The terminal's view of one screen cell colour: SGR colour index (red 1, green 2, blue 4) of the
// PC colour number (blue 1, green 2, red 4): bits 0 and 2 swap.
constexpr int sgrColourIndex(int pcColour) {
  return ((pcColour & 1) << 2) | (pcColour & 2) | ((pcColour & 4) >> 2);
}

// The DECSCUSR style a visible cursor of `shape` is drawn in: a shape of four scan lines or more
// (the insert cursor, 4 to 7 on an 8-line cell) is a steady block, a thinner one (the normal 7 to
// 7 or 6 to 7) a steady underline. A shape whose first line lies below its last wraps round the
// cell on a PC and is drawn as a block.
int cursorStyleOf(CursorShape shape);

// Keeps what the terminal shows (the front buffer: cells, colours, cursor) and brings it to the
// screen model with as few bytes as it can. Pure: it makes no system call; its caller writes the
// bytes. The terminal shows a window of the model (host/viewport.h), the whole model when the
// terminal is large enough, from its top left cell; no text ever wraps. The terminal's functions
// are those of ansiCapabilities() until setCapabilities() names others.
class Renderer {
 public:
  Renderer();
  explicit Renderer(const TerminalCapabilities& capabilities);

  // The terminal's functions and character set. Forgets what the terminal shows.
  void setCapabilities(const TerminalCapabilities& capabilities);
  const TerminalCapabilities& capabilities() const { return capabilities_; }

  // The terminal's size in rows and columns (at least 1 each). Forgets what the terminal shows,
  // so the next frame draws everything.
  void setTerminalSize(int rows, int columns);

  // Forgets what the terminal shows (after a resize, a resume, or bytes written by others): the
  // next frame clears the terminal and draws every cell again.
  void invalidate() { valid_ = false; }

  // The bytes that bring the terminal from what it shows to `screen`, and then `bells` BEL bytes;
  // empty when nothing would change. Cells that changed are sent as their glyphs, with
  // autowrap off and inside a synchronized update; cursor place, visibility and style follow
  // (sent only when they changed). The first frame and the first after invalidate() clear the
  // terminal (ED, in the most frequent colour of the model's blanks) and draw every other cell.
  // The front buffer then holds `screen`, as if the bytes had been written.
  // Before the cells are compared the window moves to hold what is to be read (see focus()):
  // the cursor while it is shown, else the text last written; `last`, the frame the terminal is
  // given back after, holds the cursor's row and leaves the columns where they were. A row whose
  // text goes on beyond an edge of the window shows a mark in that edge's cell.
  std::string frame(const ScreenModel& screen, int bells = 0, bool last = false);

  // The bytes that give the terminal back: autowrap on, colours reset, cursor at (`row`,
  // `column`) of the model where the last frame's window shows it (kept inside the terminal) and
  // visible in the terminal's default style where it has cursor styles. Forgets what the terminal
  // shows.
  std::string restore(int row, int column);
  // The same with the cursor at the start of the terminal row below model row `row`, a row of its
  // own for whatever writes next: the terminal scrolls up a line when `row` is on its last row.
  std::string restoreBelow(int row);

  // The part of the model the last frame showed.
  const Viewport& window() const { return window_; }

 private:
  static constexpr int kUnknown = -1;
  // The marks of a row cut by the window: the glyphs of PC characters AEh and AFh, << and >>.
  static constexpr std::uint8_t kMoreLeft = 0xAE;
  static constexpr std::uint8_t kMoreRight = 0xAF;

  ViewSpan focus(const ScreenModel& screen, bool last);
  void remember(const ScreenModel& screen);
  void windowRow(const ScreenModel& screen, int row, Cell* cells) const;

  void clearAll(const ScreenModel& screen);
  void drawCell(int row, int column, Cell cell);
  void placeCursor(int row, int column);
  void selectColours(std::uint8_t attribute);
  void finishCursor(const ScreenModel& screen);
  void csi();
  void number(int value);
  void privateMode(int mode, bool on);

  TerminalCapabilities capabilities_;
  std::string out_;
  int terminalRows_ = 25;
  int terminalColumns_ = 80;
  bool valid_ = false;
  // The window of the model the terminal shows, and the front buffer: the terminal's cells, laid
  // out as that window.
  Viewport window_;
  // The whole model as the last frame found it, to tell what was written since.
  std::array<Cell, ScreenModel::kMaxColumns * ScreenModel::kMaxRows> seen_{};
  int seenRows_ = 0;
  int seenColumns_ = 0;
  ViewSpan written_{0, 0, 0, true};  // the text last written, which a hidden cursor's window shows
  int frontRows_ = 0;
  int frontColumns_ = 0;
  std::array<Cell, ScreenModel::kMaxColumns * ScreenModel::kMaxRows> front_{};
  int pen_ = kUnknown;  // attribute of the terminal's current SGR state
  int cursorRow_ = kUnknown;
  int cursorColumn_ = kUnknown;
  int cursorVisible_ = kUnknown;  // 0 hidden, 1 shown
  int cursorStyle_ = kUnknown;    // cursorStyleOf() of the style last sent
};

}  // namespace destain::host
