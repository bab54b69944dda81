// host/terminal/terminal.cpp - the host terminal: found, sized, and sent the renderer's frames.
#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "host/posix/descriptors.h"
#include "host/posix/signals.h"
#include "host/terminal/renderer.h"
#include "host/terminal/terminal_description.h"

namespace destain::host {

namespace {

// Set by the SIGWINCH handler, read and cleared by the next frame. A signal handler may only
// store to a volatile sig_atomic_t; this is the one piece of static state the terminal keeps.
volatile std::sig_atomic_t terminalResized = 0;

extern "C" void noteResize(int) {
  terminalResized = 1;
}

// CAN, ECMA-48 8.3.6: ends a control sequence that a frame cut short by a signal left open, so
// that the restoring bytes after it are read as they are meant.
constexpr char kCancel = 0x18;

// The least time between two frames, in ns: 1/30 s, rounded up, so at most 30 frames a second.
constexpr std::int64_t kFrameInterval = (1'000'000'000 + 29) / 30;

std::int64_t monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};

// The terminal's size; 80 x 25 when it does not say.
TerminalSize querySize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return {};
  return {size.ws_row, size.ws_col};
}

// The largest PC text layout that fits; where none does, 80 x 25 (40 x 25 on a terminal narrower
// than 80 columns), drawn as far as the terminal reaches.
TerminalSize chooseLayout(TerminalSize terminal) {
  TerminalSize layout;
  layout.columns = terminal.columns >= 80 ? 80 : 40;
  layout.rows = terminal.rows >= 50 ? 50 : terminal.rows >= 43 ? 43 : 25;
  return layout;
}

}  // namespace

struct HostTerminal::State {
  State(int terminal, bool opened, const TerminalCapabilities& capabilities)
      : fd(terminal), ownsFd(opened), renderer(capabilities), signalRenderer(capabilities) {}

  int fd = -1;           // the terminal drawn on, -1 once drawing has stopped
  bool ownsFd = false;   // opened here (the controlling terminal), closed at the end
  bool started = false;  // restore bytes are owed to the terminal
  int writeError = 0;    // errno of the write that stopped the drawing, 0 while none failed
  bool handlerInstalled = false;
  struct sigaction previousResize {};
  std::int64_t lastFrame = 0;
  int lastCursorRow = 0;
  int lastCursorColumn = 0;
  Renderer renderer;
  // Makes the bytes a signal handler gives the terminal back with; kept apart from `renderer`,
  // whose restore() forgets what the terminal shows.
  Renderer signalRenderer;
  int signalCursorRow = -1;  // the cursor the published bytes were made for, -1 none yet
  int signalCursorColumn = -1;

  // Writes all of `bytes` in one write() where the terminal takes them; false after a failure,
  // which ends the drawing (a hung-up or revoked terminal).
  bool writeAll(const std::string& bytes) {
    if (fd < 0) return false;
    const int error = host::writeAll(fd, bytes);
    return error == 0 || stop(error);
  }

  bool stop(int error) {
    writeError = error;
    release();
    return false;
  }

  // Gives back what start() took: the SIGWINCH action, the signal handlers' bytes and the opened
  // terminal.
  void release() {
    withdrawTerminalRestore();
    signalCursorRow = signalCursorColumn = -1;
    if (handlerInstalled) sigaction(SIGWINCH, &previousResize, nullptr);
    handlerInstalled = false;
    if (ownsFd && fd >= 0) close(fd);
    fd = -1;
    ownsFd = false;
    started = false;
  }

  void setTerminalSize(TerminalSize size) {
    renderer.setTerminalSize(size.rows, size.columns);
    signalRenderer.setTerminalSize(size.rows, size.columns);
    signalCursorRow = signalCursorColumn = -1;
  }

  // Publishes what a signal handler writes if the process ends or stops after this frame: the
  // end of the synchronized update the frame may have left open, then the terminal's modes
  // back, with the cursor at the start of the row below the frame's cursor, where a shell's next
  // words do not overwrite the screen's last line of text. `row` and `column` are the cursor's
  // place on the terminal.
  void publishSignalRestore(int row, int column) {
    if (row == signalCursorRow && column == signalCursorColumn) return;
    using namespace ecma48;
    std::string bytes(1, kCancel);
    bytes += kEscape;
    bytes += kCsiSecond;
    bytes += kPrivateMarker;
    bytes += std::to_string(kSynchronizedUpdateMode);
    bytes += kResetMode;
    // The signal renderer draws no frames: its window is the terminal's own rows.
    bytes += signalRenderer.restoreBelow(row);
    if (publishTerminalRestore(fd, bytes)) {
      signalCursorRow = row;
      signalCursorColumn = column;
    }
  }

  // The bytes of a frame of `screen` (empty when nothing changed), after noticing a resize or a
  // resume. Nothing while the terminal belongs to others (the process was stopped).
  std::string nextFrame(ScreenModel& screen, bool last = false) {
    const int bells = screen.takeBells();
    if (fd < 0 || terminalGivenAway()) return {};
    const bool resumed = takeResume();
    if (terminalResized != 0 || resumed) {
      terminalResized = 0;
      setTerminalSize(querySize(fd));  // and the next frame draws everything
    }
    lastFrame = monotonicNow();
    lastCursorRow = screen.cursorRow();
    lastCursorColumn = screen.cursorColumn();
    std::string bytes = renderer.frame(screen, bells, last);
    const Viewport& window = renderer.window();
    publishSignalRestore(lastCursorRow - window.top(), lastCursorColumn - window.left());
    return bytes;
  }

  // How long, in ns, until the frame interval since the last frame has passed; 0 or less once
  // it has.
  std::int64_t untilNextFrame() const { return lastFrame + kFrameInterval - monotonicNow(); }

  void draw(ScreenModel& screen) {
    const std::string bytes = nextFrame(screen);
    if (!bytes.empty()) writeAll(bytes);
  }
};

HostTerminal::HostTerminal() = default;

HostTerminal::~HostTerminal() {
  if (!state_) return;
  // Unwound without finish(): at least give the terminal its modes back.
  if (state_->started && !terminalGivenAway()) {
    state_->writeAll(state_->renderer.restore(state_->lastCursorRow, state_->lastCursorColumn));
  }
  state_->release();
}

HostTerminal::Found HostTerminal::open() {
  if (state_) state_->release();
  state_.reset();
  opened_ = true;
  onStandardOutput_ = false;
  inputIsTerminal_ = false;
  int fd = -1;
  bool ownsFd = false;
  if (isatty(STDOUT_FILENO) == 1) {
    fd = STDOUT_FILENO;
  } else if ((inputIsTerminal_ = isatty(STDIN_FILENO) == 1)) {
    // Standard output goes elsewhere while the keys are typed at the terminal: the screen the
    // typist edits on is drawn there.
    fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    ownsFd = fd >= 0;
  }
  // Neither is a terminal: a batch run nobody can type into, and the terminal is left alone.
  if (fd < 0) return Found::kNone;
  const std::optional<TerminalCapabilities> capabilities = describeTerminal(std::getenv("TERM"));
  if (!capabilities) {
    if (ownsFd) close(fd);
    return Found::kCannotPlaceCursor;
  }
  state_ = std::make_unique<State>(fd, ownsFd, *capabilities);
  onStandardOutput_ = fd == STDOUT_FILENO;
  return Found::kTerminal;
}

void HostTerminal::start(ScreenModel& screen, std::function<const GlyphEncoding&()> glyphs) {
  if (!opened_ || (state_ && state_->fd < 0)) open();
  TerminalSize size;
  if (state_) {
    State& state = *state_;
    TerminalCapabilities capabilities = state.renderer.capabilities();
    // UTF-8's glyphs of the characters alike in every set are those of any set; the signal
    // handlers' renderer only gives the terminal back and draws no glyph.
    capabilities.glyphs = utf8GlyphEncoding();
    state.renderer.setCapabilities(capabilities);
    state.signalRenderer.setCapabilities(capabilities);
    if (glyphs) state.renderer.setGlyphLookup(std::move(glyphs));
    state.renderer.prepareFrames();
    size = querySize(state.fd);
    struct sigaction resize {};
    resize.sa_handler = noteResize;
    sigemptyset(&resize.sa_mask);
    // Not restarted: a call that waits (a key, a slow file) comes back at once to draw the
    // window for the new size.
    resize.sa_flags = 0;
    terminalResized = 0;
    state.handlerInstalled = sigaction(SIGWINCH, &resize, &state.previousResize) == 0;
    state.started = true;
    state.setTerminalSize(size);
    state.lastFrame = 0;
  }
  const TerminalSize layout = chooseLayout(size);
  screen.setLayout(layout.columns, layout.rows);
}

bool HostTerminal::active() const {
  return state_ && state_->fd >= 0;
}

bool HostTerminal::due() const {
  return active() && state_->untilNextFrame() <= 0;
}

void HostTerminal::drawIfDue(ScreenModel& screen) {
  if (due()) state_->draw(screen);
}

void HostTerminal::draw(ScreenModel& screen) {
  if (state_) {
    if (active()) {
      // What is left of the frame interval is waited out (at most 1/30 s); a signal that cuts
      // the wait short, a resize, is drawn at once.
      const std::int64_t left = state_->untilNextFrame();
      if (left > 0) {
        const timespec wait{0, static_cast<long>(left)};
        nanosleep(&wait, nullptr);
      }
    }
    state_->draw(screen);
  } else {
    screen.takeBells();  // no terminal hears them
  }
}

void HostTerminal::finish(ScreenModel& screen) {
  if (!state_) {
    screen.takeBells();
    return;
  }
  State& state = *state_;
  std::string bytes = state.nextFrame(screen, true);
  // Stopped and not continued in the foreground: the terminal was given back then, and now
  // belongs to the shell.
  if (state.fd >= 0 && !terminalGivenAway()) {
    bytes += state.renderer.restore(screen.cursorRow(), screen.cursorColumn());
    state.writeAll(bytes);
  }
  state.release();
}

}  // namespace destain::host
