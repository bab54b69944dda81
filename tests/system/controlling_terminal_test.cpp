// tests/system/controlling_terminal_test.cpp - what the real binary sends to the controlling
// terminal of the shell that runs it, counted on the master side of a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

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
// 80 x 25 pseudo-terminal, which is also the shell's standard input, output and error; the binary
// is $DESTAIN. Once the terminal has received its first bytes, `typed` is written to it as keys.
// Everything the terminal receives is collected until the shell ends.
TerminalRun runOnTerminal(const TempDir& folder, const std::string& command,
                          const std::string& typed) {
  RunOptions options = inFolder(folder.path(), onTerminal());
  options.command = {"/bin/sh", "-c", command};
  options.timeBound = kDeadline;
  Child child("", options);
  if (!typed.empty() && child.readUntilTerminalShows()) child.type(typed);
  const RunResult result = child.finish();
  return {result.terminal, result.exitStatus};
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
       asReceived(reportOnStandardError("missing", kFileNotFound, kAtListing)), 1, true},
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
      EXPECT_EQ(readFile(dir.path() / "dir14g.$$$"), "ABCD\r\n");
    }
  }
}

}  // namespace
}  // namespace destain::testing
