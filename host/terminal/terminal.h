// host/terminal/terminal.h - draws the screen model on the host terminal.
#pragma once

#include <functional>
#include <memory>

#include "host/posix/platform_names.h"
#include "host/terminal/terminal_capabilities.h"
#include "platform/screen_model.h"

namespace destain::host {

// The host terminal that shows the PC screen: standard output when it is a terminal, else the
// controlling terminal when standard input is a terminal, else none (the screen model alone: not
// one byte goes to a terminal). Each frame also publishes the bytes
// that the signal handlers of host/posix/signals.h give the terminal back with; after the process
// was stopped nothing is drawn until it is in the foreground again, and then the next frame draws
// everything.
class HostTerminal {
 public:
  HostTerminal();
  ~HostTerminal();
  HostTerminal(const HostTerminal&) = delete;
  HostTerminal& operator=(const HostTerminal&) = delete;

  // What open() found to draw on.
  enum class Found {
    kNone,               // no terminal: the screen model alone
    kTerminal,           // a terminal that can show the screen
    kCannotPlaceCursor,  // a terminal whose description has no cursor addressing
  };
  // Finds the terminal and reads the terminfo description of TERM; nothing is written to it and
  // no mode is changed. A terminal that cannot place its cursor is let go again: nothing is drawn.
  // Costs nothing beyond two isatty() calls when there is no terminal.
  Found open();
  // Chooses the largest supported layout that fits the terminal open() found (calling open() if
  // it has not run) and sets that layout on `screen`; the terminal's glyphs are those `glyphs`
  // gives, asked when a frame first draws a glyph that is not alike in every character set (see
  // Renderer::setGlyphLookup()), or utf8GlyphEncoding() where none are given. Safe to call with
  // no terminal at all: nothing is set up for drawing then, and no glyph table is made.
  void start(ScreenModel& screen, std::function<const GlyphEncoding&()> glyphs = {});
  // Whether a terminal is drawn on.
  bool active() const;
  // Whether the terminal open() found is standard output itself, not the controlling terminal
  // beside it; it stays so when drawing stops.
  bool onStandardOutput() const { return onStandardOutput_; }
  // Whether open() found standard input a terminal (the keys typed there), asked only where
  // standard output is none: a terminal on standard output is kTerminal, or kCannotPlaceCursor.
  bool inputIsTerminal() const { return inputIsTerminal_; }
  // Whether drawIfDue() would draw a frame now.
  bool due() const;
  // Draws a frame when the last one is older than the frame interval; costs a clock read else.
  void drawIfDue(ScreenModel& screen);
  // Draws a frame once the last one is a frame interval old, waiting out what is left of it: no
  // two frames are closer than 1/30 s (but for the last one, by finish()).
  void draw(ScreenModel& screen);
  // Draws the last frame and gives the terminal back as it was found (cursor, autowrap, colours),
  // unless a stop gave it away and the process is not in the foreground again.
  void finish(ScreenModel& screen);

 private:
  struct State;
  // What drawing needs (the renderers, their front buffers), made only once a terminal is found.
  std::unique_ptr<State> state_;
  bool opened_ = false;
  bool onStandardOutput_ = false;
  bool inputIsTerminal_ = false;
};

}  // namespace destain::host
