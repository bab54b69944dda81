// host/terminal/renderer.h - turns the screen model into the terminal bytes of one frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/posix/platform_names.h"
#include "host/terminal/terminal_capabilities.h"
#include "host/terminal/viewport.h"
#include "platform/screen_model.h"

namespace destain::host {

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
// bytes. The terminal shows a window of the model (host/terminal/viewport.h), the whole model when
// the terminal is large enough, from its top left cell; no text ever wraps. The terminal's
// functions are those of ansiCapabilities() until setCapabilities() names others.
class Renderer {
 public:
  Renderer();
  explicit Renderer(const TerminalCapabilities& capabilities);

  // The terminal's functions and character set. Forgets what the terminal shows.
  void setCapabilities(const TerminalCapabilities& capabilities);
  const TerminalCapabilities& capabilities() const { return capabilities_; }
  // The glyphs of the characters that are not alike in every set (glyphInEveryLocale()) come
  // from `lookup`, asked once, when a frame first draws one; until then the capabilities' own
  // glyphs, which must already hold those of every set, serve. setCapabilities() drops it.
  void setGlyphLookup(std::function<const GlyphEncoding&()> lookup);

  // The terminal's size in rows and columns (at least 1 each). Forgets what the terminal shows,
  // so the next frame draws everything.
  void setTerminalSize(int rows, int columns);

  // Forgets what the terminal shows (after a resize, a resume, or bytes written by others): the
  // next frame clears the terminal and draws every cell again.
  void invalidate() { valid_ = false; }
  // Takes the memory frames need, so that a frame drawn when memory has run out (the report of
  // it) needs none; frame() takes it otherwise.
  void prepareFrames();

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
  std::function<const GlyphEncoding&()> glyphLookup_;
  std::string out_;
  int terminalRows_ = 25;
  int terminalColumns_ = 80;
  bool valid_ = false;
  // The window of the model the terminal shows, and the front buffer: the terminal's cells, laid
  // out as that window.
  Viewport window_;
  // The model's cells, held apart from the renderer and made by prepareFrames(): the renderer of
  // the signal handlers' bytes draws no frames, and needs none of their 16 KiB.
  using Cells = std::array<Cell, ScreenModel::kMaxColumns * ScreenModel::kMaxRows>;
  // The whole model as the last frame found it, to tell what was written since.
  std::unique_ptr<Cells> seen_;
  int seenRows_ = 0;
  int seenColumns_ = 0;
  ViewSpan written_{0, 0, 0, true};  // the text last written, which a hidden cursor's window shows
  int frontRows_ = 0;
  int frontColumns_ = 0;
  std::unique_ptr<Cells> front_;
  int pen_ = kUnknown;  // attribute of the terminal's current SGR state
  int cursorRow_ = kUnknown;
  int cursorColumn_ = kUnknown;
  int cursorVisible_ = kUnknown;  // 0 hidden, 1 shown
  int cursorStyle_ = kUnknown;    // cursorStyleOf() of the style last sent
};

}  // namespace destain::host
