// tests/host/host_terminal_test.cpp - HostTerminal on a real pseudo-terminal: the layout it
// chooses for the terminal's size, the frames it sends and the terminal given back, a resize, and a
// terminal that fails. Each case runs in a child process whose controlling terminal the pty is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "host/terminal/renderer.h"
#include "host/terminal/terminal.h"
#include "support/run_binary.h"

namespace destain::host {
namespace {

struct ChildRun {
  std::string terminalBytes;  // everything the child wrote to its terminal
  std::string report;         // what the child's body returned
  int status = -1;            // its exit status
};

// A terminal type no terminfo database describes: the terminal gets the ANSI defaults.
constexpr const char* kUnknownTerminalType = "destain-unknown-terminal";

// Runs `body` in a child process whose controlling terminal, standard input, output and error are
// a raw pty of `rows` x `columns` (or, with rows 0, a new session with no terminal at all, its
// standard input and output /dev/null), with TERM set to `type`. What `body` returns is the run's
// report; the child ends there, never returning into the test runner.
ChildRun runInChild(int rows, int columns, const std::function<std::string()>& body,
                    const char* type = kUnknownTerminalType) {
  testing::RunOptions options;
  if (rows > 0) {
    options = testing::onTerminal({rows, columns, true});
  } else {
    options.input = options.output = testing::Stream::file("/dev/null", O_RDWR);
    options.error = testing::Stream::inherited();
  }
  options.environment = {"TERM=" + std::string(type)};
  options.body = body;
  options.timeBound = std::chrono::seconds(10);
  const testing::RunResult run = testing::Child("", options).finish();
  return {run.terminal, run.report, run.exitStatus};
}

ScreenModel sampleScreen() {
  ScreenModel screen;
  screen.setLayout(80, 25);
  const auto put = [&screen](int row, int column, const std::string& text, std::uint8_t colour) {
    for (unsigned char character : text) screen.cell(row, column++) = Cell{character, colour};
  };
  put(0, 0, "Example \x01", 0x0F);
  put(24, 70, "last row", 0x1E);
  screen.setCursor(1, 4);
  screen.setCursorShape(CursorShape{7, 7});  // an underline: overwriting
  return screen;
}

TEST(HostTerminal, ChoosesTheLargestLayoutThatFits) {
  struct Case {
    int rows, columns;  // the terminal
    int layoutColumns, layoutRows;
  };
  const Case cases[] = {
      {24, 80, 80, 25},  {25, 80, 80, 25}, {42, 80, 80, 25},  {43, 80, 80, 43},
      {49, 100, 80, 43}, {50, 80, 80, 50}, {60, 132, 80, 50}, {30, 79, 40, 25},
      {50, 40, 40, 50},  {10, 20, 40, 25}, {0, 0, 80, 25},  // no terminal at all
  };
  for (const Case& c : cases) {
    const ChildRun run = runInChild(c.rows, c.columns, [] {
      HostTerminal terminal;
      ScreenModel screen;
      terminal.start(screen);
      const std::string layout = std::to_string(screen.columns()) + "x" +
                                 std::to_string(screen.rows()) +
                                 (terminal.active() ? " drawn" : " not drawn");
      terminal.finish(screen);
      return layout;
    });
    EXPECT_EQ(run.report, std::to_string(c.layoutColumns) + "x" + std::to_string(c.layoutRows) +
                              (c.rows > 0 ? " drawn" : " not drawn"))
        << "terminal " << c.rows << " x " << c.columns;
    EXPECT_EQ(run.status, 0);
  }
}

// The child draws sampleScreen() with the terminal's standard output as given, or redirected.
std::string drawSample(bool redirectStandardOutput) {
  if (redirectStandardOutput) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
  }
  HostTerminal terminal;
  ScreenModel screen;
  terminal.start(screen);
  screen = sampleScreen();
  terminal.draw(screen);
  screen.cell(0, 8).character = 0x02;
  terminal.finish(screen);
  return terminal.active() ? "still active" : "given back";
}

TEST(HostTerminal, DrawsFramesAndGivesTheTerminalBack) {
  ScreenModel screen = sampleScreen();
  Renderer renderer;
  renderer.setTerminalSize(24, 80);
  std::string expected = renderer.frame(screen);
  screen.cell(0, 8).character = 0x02;
  expected += renderer.frame(screen);
  expected += renderer.restore(1, 4);
  for (bool redirected : {false, true}) {
    SCOPED_TRACE(redirected ? "standard output redirected: the controlling terminal"
                            : "standard output is the terminal");
    const ChildRun run = runInChild(24, 80, [redirected] { return drawSample(redirected); });
    EXPECT_EQ(run.terminalBytes, expected);
    EXPECT_EQ(run.report, "given back");
  }
}

TEST(HostTerminal, RedrawsInFullAfterAResize) {
  const ChildRun run = runInChild(24, 80, [] {
    HostTerminal terminal;
    ScreenModel screen;
    terminal.start(screen);
    screen = sampleScreen();
    terminal.draw(screen);
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 100;
    ioctl(STDOUT_FILENO, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH
    terminal.draw(screen);
    terminal.finish(screen);
    return std::to_string(screen.columns()) + "x" + std::to_string(screen.rows());
  });
  ScreenModel screen = sampleScreen();
  Renderer renderer;
  renderer.setTerminalSize(24, 80);
  std::string expected = renderer.frame(screen);
  renderer.setTerminalSize(30, 100);
  expected += renderer.frame(screen);
  expected += renderer.restore(1, 4);
  EXPECT_EQ(run.terminalBytes, expected);
  EXPECT_EQ(run.report, "80x25") << "the layout chosen at start stays";
}

TEST(HostTerminal, StopsDrawingWhenTheTerminalFails) {
  int started[2], hungUp[2];
  ASSERT_EQ(pipe(started), 0);
  ASSERT_EQ(pipe(hungUp), 0);
  testing::RunOptions options = testing::onTerminal({25, 80, true});
  options.body = [&] {
    signal(SIGHUP, SIG_IGN);  // the hang-up below must not end the child
    HostTerminal terminal;
    ScreenModel screen;
    terminal.start(screen);
    char signal;
    if (write(started[1], "s", 1) != 1 || read(hungUp[0], &signal, 1) != 1) _exit(3);
    screen = sampleScreen();
    terminal.draw(screen);  // the terminal has hung up: the write fails
    const bool stopped = !terminal.active();
    terminal.draw(screen);
    terminal.finish(screen);
    return std::string(stopped ? "stopped" : "still drawn");
  };
  testing::Child child("", options);
  char signal;
  ASSERT_EQ(read(started[0], &signal, 1), 1);
  child.hangUp();
  ASSERT_EQ(write(hungUp[1], "h", 1), 1);
  for (int fd : {started[0], started[1], hungUp[0], hungUp[1]}) close(fd);
  const testing::RunResult run = child.finish();
  EXPECT_EQ(run.exitStatus, 0) << "128 and more: the child died of a signal";
  EXPECT_EQ(run.report, "stopped") << "the terminal is still drawn on after a failed write";
}

}  // namespace
}  // namespace destain::host
