// tests/system/controlling_terminal_test.cpp - what the real binary sends to the controlling
// terminal of the shell that runs it, counted on the master side of a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/expected_output.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace destain::testing {
namespace {

using namespace std::chrono_literals;

// A diagnostic `line` as the terminal receives it: its line feed made CR LF on the way.
std::string asReceived(std::string line) {
  line.insert(line.size() - 1, "\r");
  return line;
}
constexpr auto kDeadline = 15s;

struct TerminalRun {
  std::string terminalBytes;  // everything written to the pseudo-terminal
  int status = -1;            // the shell's exit status, -1 when it had to be killed
};

// Runs `command` with sh in `folder` (drive C), in a new session whose controlling terminal is an
// 80 x 25 pseudo-terminal, which is also the shell's standard input, output and error. Once the
// terminal has received its first bytes, `typed` is written to it as keys. Everything the
// terminal receives is collected until the shell ends.
TerminalRun runOnTerminal(const TempDir& folder, const std::string& command,
                          const std::string& typed) {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  const std::string slaveName = ptsname(master);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  // Held open here too, so that the terminal does not hang up while the shell starts or ends and
  // no byte is lost to it.
  const int held = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const std::string drives = "DESTAIN_DRIVES=C=" + folder.path().string();
  const std::string binary = "DESTAIN=" + std::string(DESTAIN_BINARY);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);  // the session's controlling terminal
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    if (chdir(folder.path().c_str()) != 0) _exit(126);
    putenv(const_cast<char*>(drives.c_str()));
    putenv(const_cast<char*>(binary.c_str()));
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool sent = typed.empty();
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  int status = 0;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < end) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 20) > 0 && (ready.revents & POLLIN)) {
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) run.terminalBytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (!sent && !run.terminalBytes.empty()) {
      sent = write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
    }
    ended = waitpid(child, &status, WNOHANG) == child;
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  } else {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // What the shell wrote last.
  for (pollfd ready{master, POLLIN, 0}; poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN);) {
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    run.terminalBytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (held >= 0) close(held);
  close(master);
  return run;
}

struct TerminalCase {
  const char* name;
  std::string command;
  std::string typed;   // keys typed at the terminal
  std::string shown;   // a text the terminal shows, "" when it must receive no byte at all
  int status;          // the run's exit status
  bool alone = false;  // the terminal receives `shown` and not one byte more
};

TEST(ControllingTerminal, OnlyARunSomeoneCanTypeIntoOrSeeDrawsOnIt) {
  const TerminalCase cases[] = {
      {"neither standard input nor output a terminal: not one byte",
       "echo dir14g | \"$DESTAIN\" > log", "", "", 0},
      // The report is in the log, and told on standard error, which is the terminal.
      {"the same with the report of a failure: its line on standard error alone",
       "echo missing | \"$DESTAIN\" > log", "",
       asReceived(reportOnStandardError("File not found", "006F")), 1, true},
      {"only standard output redirected: the typed line echoed on the terminal",
       "\"$DESTAIN\" > log", "dir14g\r", "dir14g", 0},
      {"only standard input redirected: the screen on standard output",
       "echo dir14g | \"$DESTAIN\"", "", kExample, 0},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("DIR14G", "AB\x1b[1mCD\r\n\x1a");
    const TerminalRun run = runOnTerminal(dir, c.command, c.typed);
    EXPECT_EQ(run.status, c.status);
    if (c.alone) {
      EXPECT_EQ(run.terminalBytes, c.shown);
    } else if (!c.shown.empty()) {
      // The typed line is echoed where the cleared screen's cursor stands.
      EXPECT_NE(run.terminalBytes.find(c.shown), std::string::npos) << run.terminalBytes;
    } else {
      EXPECT_EQ(run.terminalBytes.size(), 0u) << run.terminalBytes;
    }
    // Whatever the terminal showed, the run itself was complete.
    if (c.command.find("> log") != std::string::npos) {
      EXPECT_NE(readFile(dir.path() / "log").find(kExample), std::string::npos);
    }
    if (c.command.find("missing") == std::string::npos) {
      EXPECT_EQ(readFile(dir.path() / "DIR14G.$$$"), "ABCD\r\n");
    }
  }
}

}  // namespace
}  // namespace destain::testing
