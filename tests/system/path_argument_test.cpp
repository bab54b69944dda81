// tests/system/path_argument_test.cpp - `destain PATH` against the same path typed at the prompt:
// through pipes and in a real terminal, the same log, screen, copy and exit status; standard input
// left unread; a command line that cannot run refused before anything is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace destain::testing {
namespace {

namespace fs = std::filesystem;

// A listing with colour sequences, and one more for the folder runs.
const std::string kListing = "New\x1b[1;33m files\x1b[0m\r\nDOOM.ZIP  a game\r\n";
const std::string kStripped = "New files\r\nDOOM.ZIP  a game\r\n";

// A folder that is also drive C, holding the listing as dir14g and LIST.TXT.
struct Folder {
  Folder() {
    dir.write("dir14g", kListing);
    dir.write("LIST.TXT", kListing);
  }
  TempDir dir;
};

RunOptions inFolderWith(const Folder& folder, const std::vector<std::string>& arguments) {
  RunOptions options = inFolder(folder.dir.path());
  options.arguments = arguments;
  return options;
}

struct SameAsTypedRow {
  const char* name;
  std::vector<std::string> arguments;
  std::string typed;  // the line that, typed with a carriage return, must give the same run
  int status;
};

// Through pipes: the argument's run writes the typed run's log, copy and status, and reads none
// of what standard input holds.
TEST(PathArgument, RunsAsThePathTypedThroughPipes) {
  const std::vector<SameAsTypedRow> rows = {
      {"a relative path", {"dir14g"}, "dir14g", 0},
      {"a drive and folders", {"C:\\DIR14G"}, "C:\\DIR14G", 0},
      {"a name after --", {"--", "dir14g"}, "dir14g", 0},
      {"a second -- is the path", {"--", "--"}, "--", 1},
      {"an option's spelling after --", {"--", "-x"}, "-x", 1},
      {"a missing file", {"missing"}, "missing", 1},
      {"a trailing blank", {"dir14g "}, "dir14g ", 1},
      {"an extension", {"LIST.TXT"}, "LIST.TXT", 1},
      {"an empty path", {""}, "", 1},
      {"255 bytes, as many as can be typed", {std::string(255, 'd')}, std::string(255, 'd'), 1},
  };
  for (const SameAsTypedRow& row : rows) {
    SCOPED_TRACE(row.name);
    Folder typed;
    Folder given;
    const RunResult expected = runDestain(row.typed + "\r", inFolderWith(typed, {}));
    const RunResult actual = runDestain("unread\r\n", inFolderWith(given, row.arguments));
    EXPECT_EQ(expected.exitStatus, row.status) << expected.output;
    EXPECT_EQ(actual.exitStatus, expected.exitStatus);
    EXPECT_EQ(actual.output, expected.output);
    EXPECT_EQ(filesIn(given.dir.path()), filesIn(typed.dir.path()));
  }
}

// What the shell gives a command line, run with sh in `folder` (drive C); its output and then
// "status N".
std::string shellRun(const TempDir& folder, const std::string& command) {
  RunOptions options = inFolder(folder.path());
  options.command = {"/bin/sh", "-c", command + "; echo status $?"};
  options.environment.push_back(pathToBinaryFirst());
  options.timeBound = std::chrono::seconds(20);
  const RunResult result = runDestain("", options);
  return result.exitStatus == 0 ? result.output : "did not run";
}

TEST(PathArgument, StandardInputStaysForTheNextReader) {
  TempDir dir;
  dir.write("dir14g", kListing);
  EXPECT_EQ(shellRun(dir, "printf 'left\\n' | { destain dir14g > log; cat; }"), "left\nstatus 0\n");
  EXPECT_EQ(readFile(dir.path() / "dir14g.$$$"), kStripped);
}

// A folder of listings through xargs, whose commands get /dev/null for standard input: each
// listing is copied, and a listing that fails is told by xargs' status.
TEST(PathArgument, XargsCopiesAFolderOfListings) {
  TempDir dir;
  for (const char* name : {"lists/dir1", "lists/dir2", "lists/dir3"}) dir.write(name, kListing);
  EXPECT_EQ(shellRun(dir, "ls lists/* | xargs -n1 destain > /dev/null"), "status 0\n");
  for (const char* copy : {"lists/dir1.$$$", "lists/dir2.$$$", "lists/dir3.$$$"}) {
    EXPECT_EQ(readFile(dir.path() / copy), kStripped) << copy;
  }
  dir.write("lists/directory", kListing);
  EXPECT_EQ(shellRun(dir, "ls lists/* | xargs -P4 -n1 destain > /dev/null"), "status 123\n");
  EXPECT_FALSE(fs::exists(dir.path() / "lists/DIRECTOR.Y.$$$"));
}

struct RefusedRow {
  std::vector<std::string> arguments;
  std::string problem;
  bool usage = true;  // the usage line follows the problem
};

// A command line that cannot run: the problem and the usage line on standard error, status 2,
// nothing on standard output, no file made, no terminal touched.
TEST(PathArgument, ACommandLineThatCannotRunIsRefusedBeforeAnythingIsTouched) {
  const std::vector<RefusedRow> rows = {
      {{"-x"}, "unknown option '-x'"},
      {{"-cx"}, "unknown option '-x'"},
      {{"--stdout=1"}, "unknown option '--stdout=1'"},
      {{"-"}, "unknown option '-'"},
      {{"dir14g", "--frob"}, "unknown option '--frob'"},
      {{"--frob", "--help"}, "unknown option '--frob'"},
      // A path given runs as if typed, and these could never be typed: refused before the first
      // path runs, however many come before them.
      {{"dir14g", "dir14g\nrest"},
       "dir14g^Jrest: a path cannot hold a control character, which is not typed",
       false},
      {{"dir14g", "--", "a\bb"},
       "a^Hb: a path cannot hold a control character, which is not typed",
       false},
      {{std::string(256, 'd')},
       std::string(256, 'd') + ": a path of 256 bytes cannot be typed (255 at most)",
       false},
  };
  for (const RefusedRow& row : rows) {
    std::string command = "destain";
    for (const std::string& argument : row.arguments) command += " " + shellQuoted(argument);
    SCOPED_TRACE(command);
    TempDir dir;
    dir.write("dir14g", kListing);
    EXPECT_EQ(shellRun(dir, command + " < /dev/null > out 2> err"), "status 2\n");
    EXPECT_EQ(readFile(dir.path() / "err"),
              row.usage ? refusedCommandLine(row.problem) : "destain: " + row.problem + "\n");
    EXPECT_EQ(readFile(dir.path() / "out"), "");
    EXPECT_EQ(filesIn(dir.path()).size(), 3u) << "a file was made";
  }
}

// In a terminal: the screen and the status of the typed path, and of a refused command line
// nothing but its two lines.
class PathArgumentInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
};

struct TerminalRow {
  const char* path;
  const char* redirection;
  int status;
};

TEST_F(PathArgumentInTmux, RunsAsThePathTypedAtThePrompt) {
  const std::vector<TerminalRow> rows = {
      {"dir14g", "", 0},
      {"missing", "", 1},
      {"dir14g", "> log", 0},
  };
  for (const TerminalRow& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " " + row.redirection);
    Folder typed;
    Folder given;
    PaneProgram typedProgram = destainInPane(typed.dir.path(), row.redirection);
    PaneProgram givenProgram =
        destainInPane(given.dir.path(), shellQuoted(row.path) + " " + row.redirection);
    const bool logged = std::string(row.redirection).find('>') != std::string::npos;
    if (logged) {
      // The log is held until the files are open, so the prompt is seen nowhere: text on the
      // terminal until a line is typed, then the run, which clears it and waits for keys.
      typedProgram.command = "echo before-the-run; read line; " + typedProgram.command;
      givenProgram.command = "echo before-the-run; read line; " + givenProgram.command;
    }
    TmuxSession typing(typedProgram);
    TmuxSession giving(givenProgram);
    ASSERT_TRUE(typing.started() && giving.started());
    if (logged) {
      for (TmuxSession* session : {&typing, &giving}) {
        ASSERT_TRUE(session->waitForRow(1, "before-the-run")) << session->dump();
        session->type("go");
        session->send({"Enter"});
      }
    }
    const auto blank = [](const std::vector<std::string>& rows) {
      return std::all_of(rows.begin(), rows.end(), [](const std::string& r) { return r.empty(); });
    };
    // The prompt is on the screen, or, with standard output in the log, the screen is cleared.
    ASSERT_TRUE(pollUntil(
        [&] {
          return logged ? blank(typing.rows())
                        : typing.rowOf(kHead.substr(kHead.rfind('\n') + 1)) != 0;
        },
        TmuxSession::kDefaultWait))
        << typing.dump();
    typing.type(row.path);
    typing.send({"Enter"});
    EXPECT_EQ(typing.waitForExit(), row.status) << typing.dump();
    EXPECT_EQ(giving.waitForExit(), row.status) << giving.dump();
    EXPECT_EQ(giving.rows(), typing.rows()) << giving.dump();
    EXPECT_EQ(giving.cursor(), typing.cursor());
    EXPECT_EQ(filesIn(given.dir.path()), filesIn(typed.dir.path()));
  }
}

TEST_F(PathArgumentInTmux, ARefusedCommandLineLeavesTheTerminalAlone) {
  TempDir dir;
  PaneProgram program = destainInPane(dir.path(), "a -b");
  program.command = "echo before; " + program.command;
  TmuxSession session(program);
  ASSERT_TRUE(session.started());
  EXPECT_EQ(session.waitForExit(), 2);
  std::vector<std::string> expected = {"before", "destain: unknown option '-b'"};
  for (std::size_t from = 0, to; (to = kUsageLine.find('\n', from)) != std::string::npos;
       from = to + 1) {
    expected.push_back(kUsageLine.substr(from, to - from));
  }
  expected.resize(static_cast<std::size_t>(session.rowCount()));
  EXPECT_EQ(session.rows(), expected) << session.dump();
}

}  // namespace
}  // namespace destain::testing
