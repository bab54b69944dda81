// tests/system/several_paths_test.cpp - `destain PATH...` in a sysop's scripts: each path as if
// it alone were given, the worst status, and SIGINT to a batch run's process group stopping the
// loop around it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace destain::testing {
namespace {

namespace fs = std::filesystem;

const std::string kListing = "New\x1b[1;33m files\x1b[0m\r\nDOOM.ZIP  a game\r\n";
// A screen clear and a cursor move: dropped up to the m of "game", text lost.
const std::string kScreen = "\x1b[2J\x1b[1;1HNEW FILES\r\nDOOM.ZIP  a game\r\n";

void makeListings(const TempDir& dir) {
  dir.write("dir14g", kListing);
  dir.write("lists/dir1", kListing);
  dir.write("screen", kScreen);
  dir.write("screen2", "ok\x1b[1;3");
}

RunResult runIn(const TempDir& dir, const std::vector<std::string>& arguments) {
  RunOptions options = inFolder(dir.path());
  options.arguments = arguments;
  return runDestain("", options);
}

// The worse of two statuses: a failure over lost text over success.
int worse(int a, int b) {
  const auto rank = [](int status) { return status == 1 ? 2 : status == 3 ? 1 : 0; };
  return rank(a) >= rank(b) ? a : b;
}

struct SeveralRow {
  std::vector<std::string> paths;
  int status;
};

// Several paths write what the same paths given one at a time write, one after another: the log,
// the lines of standard error and the copies; the status is the worst of theirs.
TEST(SeveralPaths, EachRunsAsIfItAloneWereGivenAndTheWorstStatusCounts) {
  const std::vector<SeveralRow> rows = {
      {{"dir14g", "lists/dir1"}, 0}, {{"dir14g", "missing", "screen"}, 1},
      {{"screen", "dir14g"}, 3},     {{"screen", "screen2"}, 3},
      {{"missing", "screen"}, 1},    {{"LIST.TXT", "dir14g"}, 1},
  };
  for (const SeveralRow& row : rows) {
    std::string joined;
    for (const std::string& path : row.paths) joined += " " + path;
    SCOPED_TRACE("destain" + joined);
    TempDir alone;
    TempDir together;
    makeListings(alone);
    makeListings(together);
    std::string output;
    std::string error;
    int status = 0;
    for (const std::string& path : row.paths) {
      const RunResult one = runIn(alone, {path});
      output += one.output;
      error += one.error;
      status = worse(status, one.exitStatus);
    }
    EXPECT_EQ(status, row.status) << "the rows' own statuses";
    const RunResult all = runIn(together, row.paths);
    EXPECT_EQ(all.exitStatus, row.status);
    EXPECT_EQ(all.output, output);
    EXPECT_EQ(all.error, error);
    EXPECT_EQ(filesIn(together.path()), filesIn(alone.path()));
  }
}

// A listing whose log (a line for each character kept) is far more than a pipe holds: a run whose
// log nobody reads is held at it with its copy begun, until it is interrupted.
std::string bigListing() {
  std::string unit;
  for (int i = 0; unit.size() < 64 * 1024; ++i) {
    unit += "\x1b[1;3" + std::to_string(i % 8) + "mFILE" + std::to_string(i) + ".ZIP\x1b[0m  a\r\n";
  }
  std::string listing;
  while (listing.size() < (4u << 20)) listing += unit;
  return listing;
}

struct InterruptRow {
  const char* name;
  // Run by sh in the folder, in a process group of its own. Each run's log goes to a pipe that is
  // not read (the test's own, or one that sleep holds), so no run ends before the interrupt,
  // however slowly the test sees the copies appear.
  std::string command;
  std::vector<std::string> copies;  // the copies to see before the interrupt
  std::vector<std::string> never;   // the copies of the paths still to come
};

// SIGINT to the process group of a batch loop, as Ctrl-C at the terminal sends it: every run
// under way ends at once, before its copy is whole, the listings untouched, and the loop runs no
// path after them. Nothing is left running: the streams close and the loop's shell ends.
TEST(SeveralPaths, SigintToTheProcessGroupStopsTheLoopAndEveryRun) {
  const std::string big = bigListing();
  // The length of a whole copy of it: every ESC up to and including the next m dropped.
  std::size_t whole = 0;
  for (std::size_t at = 0; at < big.size(); ++at) {
    if (big[at] == '\x1b') {
      at = big.find('m', at);
    } else {
      ++whole;
    }
  }
  const std::vector<InterruptRow> rows = {
      {"the README's folder loop",
       "for f in a1 a2 a3; do destain \"$f\" < /dev/null && mv -- \"$f\"'.$$$' "
       "\"$f\"; done",
       {"a1.$$$"},
       {"a2.$$$", "a3.$$$"}},
      {"several paths in one run", "destain a1 a2 a3", {"a1.$$$"}, {"a2.$$$", "a3.$$$"}},
      {"four runs at a time under xargs",
       "printf '%s\\n' a1 a2 a3 a4 z1 z2 | xargs -P4 -n1 sh -c 'destain \"$1\" | sleep infinity' "
       "sh",
       {"a1.$$$", "a2.$$$", "a3.$$$", "a4.$$$"},
       {"z1.$$$", "z2.$$$"}},
  };
  for (const InterruptRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    for (const char* name : {"a1", "a2", "a3", "a4"}) dir.write(name, big);
    for (const char* name : {"z1", "z2"}) dir.write(name, kListing);
    RunOptions options = inFolder(dir.path());
    options.command = {"/bin/sh", "-c", row.command};
    options.environment.push_back(pathToBinaryFirst());
    options.timeBound = std::chrono::seconds(30);
    Child child("", options);
    ASSERT_TRUE(pollUntil(
        [&] {
          for (const std::string& copy : row.copies) {
            if (!fs::exists(dir.path() / copy)) return false;
          }
          return true;
        },
        std::chrono::seconds(20)))
        << "the runs did not start";
    // The child is the leader of a session of its own: its process group is its process id.
    ASSERT_EQ(kill(-child.pid(), SIGINT), 0);
    const RunResult result = child.finish();
    EXPECT_EQ(result.exitStatus, 128 + SIGINT);
    for (const std::string& copy : row.copies) {
      EXPECT_LT(fs::file_size(dir.path() / copy), whole) << copy << " went on to its end";
    }
    for (const std::string& copy : row.never) {
      EXPECT_FALSE(fs::exists(dir.path() / copy)) << copy << " was made after the interrupt";
    }
    for (const char* name : {"a1", "a2", "a3", "a4"}) {
      EXPECT_EQ(fs::file_size(dir.path() / name), big.size()) << name << " was changed";
    }
  }
}

}  // namespace
}  // namespace destain::testing
