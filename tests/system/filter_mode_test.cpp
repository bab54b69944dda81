// tests/system/filter_mode_test.cpp - `destain -c`: files and standard input to standard output
// by the copy's rule, errors that name the file, a standard output that is refused as an input,
// failed writes, the ECMA-48 endings of -a, and the progress line on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace destain::testing {
namespace {

namespace fs = std::filesystem;

const std::string kEsc = "\x1b";
// A listing as a board keeps it: colour codes, CP437 bytes, CR LF, the end marker.
const std::string kListing =
    kEsc + "[1;33mNEW" + kEsc + "[0m FILES\r\n\xb3" + kEsc + "[36mDOOM.ZIP\xc4 a game\r\n\x1a";
const std::string kClean =
    "NEW FILES\r\n\xb3"
    "DOOM.ZIP\xc4 a game\r\n";
// A listing made with an ANSI editor: a screen clear and a cursor move, no colour code.
const std::string kScreen = kEsc + "[2J" + kEsc + "[1;1HNEW FILES\r\nDOOM.ZIP  a game\r\n";

// The files every run finds in its folder.
void makeFiles(const TempDir& dir) {
  dir.write("FILES.BBS", kListing);
  dir.write("my.bbs.files/dir14g", kListing);
  dir.write("long listing name.txt", kListing);
  dir.write("screen.ans", kScreen);
  dir.write("plain", "plain\r\n");
  dir.write("cut",
            "before\x1a"
            "after");
  // A Ctrl-Z ending the first 64 KiB read, with and without bytes after it.
  dir.write("boundary", std::string(65535, 'a') + "\x1a" + "b");
  dir.write("boundary-end", std::string(65535, 'a') + "\x1a");
  fs::create_directory(dir.path() / "folder");
  fs::create_hard_link(dir.path() / "plain", dir.path() / "plain-link");
}

struct FilterRow {
  const char* name;
  std::vector<std::string> arguments;  // after -c
  std::string input;                   // standard input
  std::string output;                  // all of standard output
  std::string error;                   // all of standard error
  int status;
  // Standard output: a pipe (empty), or a file of the folder opened for appending.
  std::string outputFile = "";
};

TEST(FilterMode, FilesAndStandardInputGoToStandardOutputWithoutTheirSequences) {
  const std::string big(65535, 'a');
  const std::vector<FilterRow> rows = {
      {"a name the DOS path refuses", {"FILES.BBS"}, "", kClean, "", 0},
      {"several dots in a folder", {"my.bbs.files/dir14g"}, "", kClean, "", 0},
      {"a long name with blanks", {"long listing name.txt"}, "", kClean, "", 0},
      {"a relative path upwards", {"folder/../FILES.BBS"}, "", kClean, "", 0},
      {"standard input when no file is given", {}, kListing, kClean, "", 0},
      {"- among the files is standard input",
       {"plain", "-", "plain"},
       kListing,
       "plain\r\n" + kClean + "plain\r\n",
       "",
       0},
      {"several files follow one another", {"FILES.BBS", "plain"}, "", kClean + "plain\r\n", "", 0},
      {"a missing file is told and the run goes on",
       {"nosuch", "plain"},
       "",
       "plain\r\n",
       aboutPath("nosuch", "No such file or directory"),
       1},
      {"a file that cannot be read",
       {"folder", "plain"},
       "",
       "plain\r\n",
       aboutPath("folder", "Is a directory"),
       1},
      {"a Ctrl-Z before the end ends that file",
       {"cut", "plain"},
       "",
       "before"
       "plain\r\n",
       aboutPath("cut",
                 "Input past end of file: a Ctrl-Z at byte 7 ends the text before the end "
                 "of the file"),
       1},
      {"a Ctrl-Z ending a read with a byte after it",
       {"boundary"},
       "",
       big,
       aboutPath("boundary",
                 "Input past end of file: a Ctrl-Z at byte 65536 ends the text "
                 "before the end of the file"),
       1},
      {"a Ctrl-Z ending a read and the file", {"boundary-end"}, "", big, "", 0},
      {"lost text is told, with the copy as the rule makes it",
       {"screen.ans", "plain"},
       "",
       "e\r\nplain\r\n",
       lostTextLine("screen.ans", 1, 1),
       3},
      {"a failure outranks lost text",
       {"screen.ans", "nosuch"},
       "",
       "e\r\n",
       lostTextLine("screen.ans", 1, 1) + aboutPath("nosuch", "No such file or directory"),
       1},
      {"the output file as an input, by another name",
       {"plain-link"},
       "",
       "",
       aboutPath("plain-link", "input file is output file"),
       1,
       "plain"},
      {"the output file as standard input",
       {},
       "",
       "",
       aboutPath("-", "input file is output file"),
       1,
       "-"},
      {"options after --", {"--", "-c"}, "", "", aboutPath("-c", "No such file or directory"), 1},
  };
  for (const FilterRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    makeFiles(dir);
    RunOptions options;
    options.workingDirectory = dir.path();
    options.arguments = {"-c"};
    options.arguments.insert(options.arguments.end(), row.arguments.begin(), row.arguments.end());
    std::string before;
    if (row.outputFile == "-") {
      // Standard input and output are one file.
      dir.write("both", "some text");
      options.input = Stream::file(dir.path() / "both", O_RDONLY);
      options.output = Stream::file(dir.path() / "both", O_WRONLY | O_APPEND);
      before = "some text";
    } else if (!row.outputFile.empty()) {
      before = readFile(dir.path() / row.outputFile);
      options.output = Stream::file(dir.path() / row.outputFile, O_WRONLY | O_APPEND);
    }
    const RunResult result = runDestain(row.input, options);
    EXPECT_EQ(result.exitStatus, row.status);
    EXPECT_EQ(result.error, row.error);
    if (row.outputFile.empty()) {
      EXPECT_EQ(result.output, row.output);
    } else {
      const fs::path file = dir.path() / (row.outputFile == "-" ? "both" : row.outputFile);
      EXPECT_EQ(readFile(file), before) << "the output file is never read into itself";
    }
    EXPECT_EQ(readFile(dir.path() / "FILES.BBS"), kListing) << "inputs are only read";
    EXPECT_FALSE(fs::exists(dir.path() / "FILES.BBS.$$$"));
  }
}

// A standard output that stops taking bytes: the failure told once, status 1, and what was
// written an exact prefix of the whole.
TEST(FilterMode, AFailedWriteIsToldAndWhatWasWrittenIsAPrefix) {
  TempDir dir;
  std::string big;
  for (int i = 0; big.size() < 300000; ++i) {
    big += kEsc + "[1;3" + std::to_string(i % 8) + "mFILE" + std::to_string(i) + ".ZIP\r\n";
  }
  dir.write("big", big);
  RunOptions whole;
  whole.workingDirectory = dir.path();
  whole.arguments = {"-c", "big"};
  const std::string all = runDestain("", whole).output;
  ASSERT_GT(all.size(), 200000u);

  struct Case {
    const char* name;
    Stream output;
    long sizeLimit;
    std::string why;
  };
  const Case cases[] = {
      {"a full device", Stream::file("/dev/full", O_WRONLY), -1, "No space left on device"},
      {"a pipe without reader", Stream::unreadPipe(), -1, "Broken pipe"},
      {"a file-size limit", Stream::file(dir.path() / "out", O_WRONLY | O_CREAT | O_TRUNC), 100000,
       "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = whole;
    options.output = c.output;
    options.fileSizeLimit = c.sizeLimit;
    const RunResult result = runDestain("", options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.error, writeErrorLine("big", c.why));
    if (c.sizeLimit > 0) {
      EXPECT_EQ(readFile(dir.path() / "out"), all.substr(0, static_cast<std::size_t>(c.sizeLimit)));
    }
  }
}

struct SequenceRow {
  const char* name;
  std::string input;
  std::string output;
  int lostAt = 0;  // the ESC of the one sequence that may have cost text, if any
};

// With -a every sequence ends where ECMA-48 ends it; what breaks a sequence off, or leaves it
// open at the end, is lost text.
TEST(FilterMode, AllSequencesEndWhereEcma48EndsThem) {
  const std::string st = kEsc + "\\";
  const std::vector<SequenceRow> rows = {
      {"a colour code", kEsc + "[1;33mA", "A"},
      {"a screen clear and a cursor move", kScreen, "NEW FILES\r\nDOOM.ZIP  a game\r\n"},
      {"a private mode", kEsc + "[?25lA" + kEsc + "[?25h", "A"},
      {"an intermediate byte before the final byte", kEsc + "[2 qA", "A"},
      {"the highest final byte", kEsc + "[1~A", "A"},
      {"two-byte escape sequences", kEsc + "7A" + kEsc + "8" + kEsc + "=B" + kEsc + "cC", "ABC"},
      {"a character set designation", kEsc + "(BA" + kEsc + "$)CB", "AB"},
      {"OSC ended by BEL", kEsc + "]0;title\aA", "A"},
      {"OSC ended by ST", kEsc + "]8;;http://x/" + st + "link" + kEsc + "]8;;" + st, "link"},
      {"DCS, APC, PM and SOS",
       kEsc + "Pq#0;2;0" + st + "A" + kEsc + "_x" + st + kEsc + "^y\a" + kEsc + "Xz" + st + "B",
       "AB"},
      {"a string holding bytes of every kind", kEsc + "]2;\xb3\r\n[m" + st + "A", "A"},
      {"CP437 bytes beside sequences", "\xb3" + kEsc + "[0m\xc4", "\xb3\xc4"},
      {"a control sequence open at the end", "A" + kEsc + "[1;3", "A", 2},
      {"a string open at the end", "A" + kEsc + "]0;title", "A", 2},
      {"a lone ESC at the end", "A" + kEsc, "A", 2},
      {"a line end breaks a control sequence off", kEsc + "[1\r\nA", "\r\nA", 1},
      {"a parameter after an intermediate byte", kEsc + "[ 1qA", "1qA", 1},
      {"ESC before a line end", kEsc + "\r\nA", "\r\nA", 1},
      {"an ESC in a string begins the next sequence", kEsc + "]0;t" + kEsc + "[1mA", "A", 1},
      {"two ESCs", kEsc + kEsc + "[0mA", "A", 1},
  };
  TempDir dir;
  for (const SequenceRow& row : rows) {
    SCOPED_TRACE(row.name);
    RunOptions options;
    options.arguments = {"-ca"};
    const RunResult result = runDestain(row.input, options);
    EXPECT_EQ(result.output, row.output);
    EXPECT_EQ(result.exitStatus, row.lostAt == 0 ? 0 : 3);
    EXPECT_EQ(result.error, row.lostAt == 0 ? "" : lostTextLine("-", 1, row.lostAt))
        << "one line, naming standard input";
    // The copy ends its sequences the same way.
    dir.write("listing", row.input);
    fs::remove(dir.path() / "listing.$$$");
    RunOptions copy = inFolder(dir.path());
    copy.arguments = {"-a", "listing"};
    const RunResult copied = runDestain("", copy);
    EXPECT_EQ(readFile(dir.path() / "listing.$$$"), row.output);
    EXPECT_EQ(copied.exitStatus, result.exitStatus);
    EXPECT_EQ(copied.error, row.lostAt == 0 ? "" : lostTextLine("listing", 1, row.lostAt));
  }
}

// On a terminal standard error, a run of more than a second keeps one line of progress there,
// drawn at most 10 times a second and erased at the end; elsewhere nothing is drawn.
TEST(FilterMode, AProgressLineIsKeptOnATerminalAndErasedAtTheEnd) {
  TempDir dir;
  const fs::path fifo = dir.path() / "slow";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "standard error a terminal" : "standard error a pipe");
    RunOptions options;
    options.arguments = {"-c", fifo.string()};
    options.output = Stream::file("/dev/null", O_WRONLY);
    if (terminal) {
      options.terminal = TerminalSize{};
      options.error = Stream::terminal();
    }
    const auto started = std::chrono::steady_clock::now();
    Child child("", options);
    const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const auto start = std::chrono::steady_clock::now();
    const std::string piece(1000, 'x');
    // Two and a half seconds of input, a piece every 10 ms.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500)) {
      ASSERT_EQ(write(writer, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(writer);
    const RunResult result = child.finish();
    const auto lasted = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.exitStatus, 0);
    const std::string& shown = terminal ? result.terminal : result.error;
    const std::string erase = "\r" + kEsc + "[K";
    std::size_t draws = 0;
    for (std::size_t at = 0; (at = shown.find(erase + "destain: ", at)) != std::string::npos;
         ++at) {
      ++draws;
    }
    if (!terminal) {
      EXPECT_EQ(shown, "");
      continue;
    }
    // Drawn from the first second on, at most 10 times a second: about 15 in the second and a
    // half of input, and never more than the run's whole time allows, however long a loaded
    // machine made it.
    const auto drawable = (lasted - std::chrono::seconds(1)) / std::chrono::milliseconds(100) + 1;
    EXPECT_GE(draws, 3u) << shown;
    EXPECT_LE(draws, static_cast<std::size_t>(drawable)) << shown;
    EXPECT_NE(shown.find("destain: " + fifo.string() + ": "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" bytes"), std::string::npos);
    EXPECT_TRUE(shown.ends_with(erase)) << "erased at the end";
  }
  // A regular file has a length, which the line tells; a slow reader of standard output makes
  // the run last.
  const std::string big(8 << 20, 'x');
  dir.write("big", big);
  RunOptions options;
  options.workingDirectory = dir.path();
  options.arguments = {"-c", "big"};
  options.terminal = TerminalSize{};
  options.error = Stream::terminal();
  options.slowOutputReader = true;
  const RunResult result = runDestain("", options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output.size(), big.size());
  EXPECT_NE(result.terminal.find(" of " + std::to_string(big.size()) + " bytes"), std::string::npos)
      << result.terminal;
}

}  // namespace
}  // namespace destain::testing
