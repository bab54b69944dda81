// tests/system/screen_tmux_test.cpp - the screen of the real binary as a real terminal shows it:
// rows, colours, cursor, wrapping, failure reports, redirection, the terminal given back.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/expected_output.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace destain::testing {
namespace {

// Colour sequences of the kind the listings carry: SGR, ECMA-48 8.3.117.
const std::string kEscape(1, '\x1b');  // ESC, ECMA-48 8.3.48
const std::string kSgrBoldYellow = kEscape + "[1;33m";
const std::string kSgrReset = kEscape + "[0m";
const std::string kEndMarker(1, '\x1a');  // Ctrl-Z

// The SGR foreground parameters tmux reports for the PC colours the program uses.
constexpr int kBrightWhite = 97;  // PC 15
constexpr int kYellow = 93;       // PC 14
constexpr int kLightRed = 91;     // PC 12
constexpr int kLightGrey = 37;    // PC 7, the colour the cleared screen's cells hold
constexpr int kBlackBackground = 40;
constexpr int kAnyColour = 0;  // a blank row: no colour to check

// A listing of a few hundred bytes: eight lines with a colour sequence each, and the end marker.
std::string boardListing() {
  std::string text;
  for (int line = 1; line <= 8; ++line) {
    text += kSgrBoldYellow + "FILE" + std::to_string(line) + ".ZIP" + kSgrReset +
            "   23456  01-02-93  Utilities for the board\r\n";
  }
  return text + kEndMarker;
}

// `text` without its colour sequences (from ESC up to and including the next "m").
std::string withoutSequences(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == kEscape[0]) {
      at = text.find('m', at);
      if (at == std::string::npos) break;
    } else {
      out.push_back(text[at]);
    }
  }
  return out;
}

// The first cell of `row` (1-based) from `column` on, `length` cells long (all when 0), whose
// glyph is not a blank and whose colour is not `foreground` on black; "" when there is none.
// Blanks are checked for the background only: their foreground does not show.
std::string colourFault(const std::vector<std::vector<PaneCell>>& cells, int row, int foreground,
                        int column = 1, int length = 0) {
  const std::vector<PaneCell>& line = cells.at(row - 1);
  const int end =
      length == 0 ? static_cast<int>(line.size()) : std::min<int>(column - 1 + length, line.size());
  for (int at = column - 1; at < end; ++at) {
    const PaneCell& cell = line[at];
    const bool blank = cell.glyph == " ";
    if ((!blank && cell.foreground != foreground) || cell.background != kBlackBackground ||
        cell.bold || cell.blink || cell.reverse) {
      std::ostringstream out;
      out << "row " << row << " column " << at + 1 << " '" << cell.glyph << "': foreground "
          << cell.foreground << " background " << cell.background << (cell.bold ? " bold" : "")
          << (cell.blink ? " blink" : "") << (cell.reverse ? " reverse" : "") << ", expected "
          << foreground << " on " << kBlackBackground;
      return out.str();
    }
  }
  return "";
}

// One expected row of the screen: its text (trailing blanks aside) and the foreground of its
// non-blank cells.
struct ExpectedRow {
  std::string text;
  int foreground;
};

// Checks rows 1..rows.size() of the pane against `expected` and every later row for blank.
void expectScreen(TmuxSession& session, const std::vector<ExpectedRow>& expected) {
  const std::vector<std::string> rows = session.rows();
  const std::vector<std::vector<PaneCell>> cells = session.cells();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    if (i >= expected.size()) {
      EXPECT_EQ(rows[i], "") << "row " << row << " should be blank\n" << session.dump();
      continue;
    }
    EXPECT_EQ(rows[i], expected[i].text) << "row " << row << "\n" << session.dump();
    if (expected[i].foreground != kAnyColour) {
      EXPECT_EQ(colourFault(cells, row, expected[i].foreground), "");
    }
  }
}

// The rows of a run from the example line to the closing lines, for a typed path that fits on
// the prompt's row.
std::vector<ExpectedRow> typicalRows(const std::string& typed, std::size_t length) {
  const std::string count = std::string(" ").append(std::to_string(length));
  return {{kExample, kBrightWhite},
          {kPrompt + typed, kBrightWhite},
          {"", kAnyColour},
          {kLengthLabel + count, kYellow},
          {kProcessedLabel + count, kLightRed},
          {"", kAnyColour},
          {kRewrittenLabel + typed + ".$$$", kBrightWhite},
          {kRenameLabel + typed + kUnharmed, kBrightWhite}};
}

class ScreenInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }

  // Starts the binary in the temporary folder on a terminal of `columns` x `rows`.
  void start(const std::string& redirection = "", int columns = 80, int rows = 25) {
    PaneProgram program = destainInPane(dir.path(), redirection);
    program.columns = columns;
    program.rows = rows;
    session = std::make_unique<TmuxSession>(program);
    ASSERT_TRUE(session->started()) << "tmux would not start";
  }
  void waitForPrompt() {
    ASSERT_TRUE(session->waitForRow(2, kPrompt)) << "no prompt\n" << session->dump();
  }
  // Types `path` and Enter, then waits for the program to end with `status`. `line` is what then
  // stands after the arrow, when more than `path`.
  void enter(const std::string& path, int status, const std::string& line = "") {
    session->type(path);
    // The typed path right after the arrow, however many rows it takes.
    ASSERT_TRUE(session->waitFor([&](const std::vector<std::string>& rows) {
      std::string joined;
      for (const std::string& row : rows) joined += row;
      return joined.find(kPrompt + (line.empty() ? path : line)) != std::string::npos;
    })) << session->dump();
    session->send({"Enter"});
    const std::optional<int> exit = session->waitForExit();
    ASSERT_TRUE(exit.has_value()) << "the program did not end\n" << session->dump();
    EXPECT_EQ(*exit, status) << session->dump();
  }

  TempDir dir;
  std::unique_ptr<TmuxSession> session;
};

TEST_F(ScreenInTmux, TheTypicalRunShowsItsEightRowsInTheirColours) {
  const std::string listing = boardListing();
  dir.write("DIR14G", listing);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(waitForPrompt());
  // The typed path stands right after the arrow, in the prompt's colour.
  session->type("dir14g");
  ASSERT_TRUE(session->waitForRow(2, kPrompt + "dir14g")) << session->dump();
  EXPECT_EQ(colourFault(session->cells(), 2, kBrightWhite), "");
  const PaneCursor typing = session->cursor();
  EXPECT_EQ(typing, (PaneCursor{60, 1, true})) << describe(typing);
  session->send({"Enter"});
  ASSERT_EQ(session->waitForExit(), 0) << session->dump();

  expectScreen(*session, typicalRows("dir14g", listing.size()));
  EXPECT_EQ(session->rows()[24], "") << "the last row is blank";
  const PaneCursor cursor = session->cursor();
  EXPECT_EQ(cursor, (PaneCursor{0, 8, true})) << "column 1 of row 9, shown: " << describe(cursor);
  EXPECT_EQ(readFile(dir.path() / "dir14g.$$$"),
            withoutSequences(listing.substr(0, listing.size() - 1)));
}

struct CountCase {
  const char* name;
  std::string listing;
  std::string count;  // what follows the equals sign, trailing blank aside
};

TEST_F(ScreenInTmux, TheCountStandsRightAfterTheEqualsSign) {
  std::string large;
  while (large.size() < 70'000) large += kSgrBoldYellow + "NAME.ZIP" + kSgrReset + " a file\r\n";
  large += kEndMarker;
  const CountCase cases[] = {
      {"three plain bytes, the last one counted", "ABC", " 3"},
      {"a final Ctrl-Z counted", "AB\r\n" + kEndMarker, " 5"},
      {"the count jumps over a sequence", "X" + kSgrBoldYellow + "YZ", " 10"},
      {"a count of many digits, over several blocks", large,
       std::string(" ").append(std::to_string(large.size()))},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("DIR14G", c.listing);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(waitForPrompt());
    ASSERT_NO_FATAL_FAILURE(enter("dir14g", 0));
    const std::vector<std::string> rows = session->rows();
    // Column 39 onwards: the sign blank and the digits, with nothing else on the row; the row
    // below is blank (no column of counts scrolled up).
    EXPECT_EQ(rows[3], kLengthLabel + " " + std::to_string(c.listing.size())) << session->dump();
    EXPECT_EQ(rows[4], kProcessedLabel + c.count) << session->dump();
    EXPECT_EQ(rows[5], "") << session->dump();
    const std::vector<std::vector<PaneCell>> cells = session->cells();
    EXPECT_EQ(colourFault(cells, 4, kYellow, 39), "");
    EXPECT_EQ(colourFault(cells, 5, kLightRed, 39), "");
    session.reset();
  }
}

TEST_F(ScreenInTmux, ASequenceOpenAtTheEndLeavesOutTheClosingRows) {
  dir.write("DIR14G", "AB" + kEscape + "[1;3");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(waitForPrompt());
  ASSERT_NO_FATAL_FAILURE(enter("dir14g", 3));
  std::vector<ExpectedRow> rows = typicalRows("dir14g", 7);
  rows.resize(5);
  rows[4].text = kProcessedLabel + " 3";  // the ESC's place: the rest is dropped unshown
  // Once the terminal is given back, standard error tells that the text after the ESC is lost.
  std::string lost = lostTextLine("dir14g", 1, 3);
  lost.pop_back();
  rows.push_back({lost, kAnyColour});
  expectScreen(*session, rows);
  const PaneCursor cursor = session->cursor();
  EXPECT_EQ(cursor, (PaneCursor{0, 6, true})) << "shown again at the end: " << describe(cursor);
}

struct WrapCase {
  const char* name;
  std::string path;               // as typed, its folders made on the host
  std::vector<std::string> tail;  // the rows after the prompt's first row
  PaneCursor cursor;              // where the run leaves it
};

TEST_F(ScreenInTmux, AWrappedPathPushesTheLaterRowsDown) {
  const std::string p41 = "subdir01\\subdir02\\subdir03\\subdir0\\dir14g";
  const std::string p48 = "subdir01\\subdir02\\subdir03\\subdir04\\subdi\\dir14g";
  std::string p110;
  for (int i = 0; i < 11; ++i) p110 += "subdir01\\";
  p110 += "abcd\\dir14g";
  ASSERT_EQ(p41.size(), 41u);
  ASSERT_EQ(p48.size(), 48u);
  ASSERT_EQ(p110.size(), 110u);
  const std::string length = " 12";
  const WrapCase cases[] = {
      // 26 characters fit after the arrow; the rest goes on at column 1 of the next row.
      {"a path of 41: it ends in column 80, and ' is unharmed.' goes to the next row",
       p41,
       {p41.substr(26), "", kLengthLabel + length, kProcessedLabel + length, "",
        kRewrittenLabel + p41 + ".$$$", kRenameLabel + p41, kUnharmed},
       {0, 10, true}},
      {"a path of 48: '.$$$' and the second path start new rows",
       p48,
       {p48.substr(26), "", kLengthLabel + length, kProcessedLabel + length, "",
        kRewrittenLabel + p48, ".$$$", withoutTrailingBlanks(kRenameLabel), p48 + kUnharmed},
       {0, 11, true}},
      {"a path of 110 over three rows: longer than a row, it wraps at column 80",
       p110,
       {p110.substr(26, 80), p110.substr(106), "", kLengthLabel + length, kProcessedLabel + length,
        "", withoutTrailingBlanks(kRewrittenLabel), p110.substr(0, 80), p110.substr(80) + ".$$$",
        withoutTrailingBlanks(kRenameLabel), p110.substr(0, 80), p110.substr(80) + kUnharmed},
       {0, 14, true}},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string hostPath = c.path;
    for (char& ch : hostPath) {
      if (ch == '\\') ch = '/';
    }
    dir.write(hostPath, "Plain line\r\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(waitForPrompt());
    ASSERT_NO_FATAL_FAILURE(enter(c.path, 0));
    const std::vector<std::string> rows = session->rows();
    EXPECT_EQ(rows[0], kExample);
    EXPECT_EQ(rows[1], kPrompt + c.path.substr(0, 26)) << session->dump();
    for (std::size_t i = 0; i < c.tail.size(); ++i) {
      EXPECT_EQ(rows[i + 2], c.tail[i]) << "row " << i + 3 << "\n" << session->dump();
    }
    for (std::size_t i = c.tail.size() + 2; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i], "") << "row " << i + 1 << "\n" << session->dump();
    }
    // The count's place was taken after the totals: it follows the equals sign on its row.
    const int countRow = static_cast<int>(c.path.size() + 54 - 1) / 80 + 5;
    ASSERT_EQ(rows[countRow - 1], kProcessedLabel + length);
    EXPECT_EQ(colourFault(session->cells(), countRow, kLightRed), "");
    const PaneCursor cursor = session->cursor();
    EXPECT_EQ(cursor, c.cursor) << describe(cursor);
    session.reset();
  }
}

struct FailureCase {
  const char* name;
  std::string typed;
  std::string limit;                // shell commands run before the binary
  std::vector<ExpectedRow> report;  // the rows after the prompt's row
  PaneCursor cursor;
};

TEST_F(ScreenInTmux, AFailureIsReportedBelowWhatWasShown) {
  dir.write("DIR14G", "Plain line\r\n");
  dir.write("BIG", std::string(1100, 'x') + kEndMarker);
  dir.write("HUGE", std::string(3000, 'x') + kEndMarker);
  // The report takes the colours already on its cells: those of the cleared screen.
  const std::vector<ExpectedRow> closing = {{"", kAnyColour},
                                            {kLengthLabel + " 1101", kYellow},
                                            {kProcessedLabel + " 1101", kLightRed},
                                            {"", kAnyColour},
                                            {kRewrittenLabel + "big.$$$", kBrightWhite},
                                            {kRenameLabel + "big" + kUnharmed, kBrightWhite}};
  std::vector<ExpectedRow> diskFull = closing;
  diskFull.insert(diskFull.end(), {{"", kAnyColour},
                                   {kDiskFull + kReportPosition + kAtEnd, kLightGrey},
                                   {"", kAnyColour},
                                   {kHitAnyKey, kLightGrey}});
  const FailureCase cases[] = {
      {"a missing file",
       "nothere",
       "",
       {{"", kAnyColour},
        {kFileNotFound + kReportPosition + kAtListing, kLightGrey},
        {"", kAnyColour},
        {kHitAnyKey, kLightGrey}},
       {0, 6, true}},
      {"a missing folder",
       "nodir\\dir14g",
       "",
       {{"", kAnyColour},
        {kPathNotFound + kReportPosition + kAtListing, kLightGrey},
        {"", kAnyColour},
        {kHitAnyKey, kLightGrey}},
       {0, 6, true}},
      // 1,024 bytes may be written (two blocks of 512): the copy's last block fails only when the
      // channels are closed, after the closing rows.
      {"a disk that fills at the end", "big", "ulimit -f 2; ", diskFull, {0, 12, true}},
      // The third block fails when it comes due, with the 1,537th byte: the count shown is that
      // pass's, whenever the block really went out.
      {"a disk that fills in the copy",
       "huge",
       "ulimit -f 2; ",
       {{"", kAnyColour},
        {kLengthLabel + " 3001", kYellow},
        {kProcessedLabel + " 1537", kLightRed},
        {"", kAnyColour},
        {kDiskFull + kReportPosition + kAtLoopWrite, kLightGrey},
        {"", kAnyColour},
        {kHitAnyKey, kLightGrey}},
       {0, 9, true}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    PaneProgram program = destainInPane(dir.path());
    program.command = c.limit + program.command;
    session = std::make_unique<TmuxSession>(program);
    ASSERT_TRUE(session->started());
    ASSERT_NO_FATAL_FAILURE(waitForPrompt());
    ASSERT_NO_FATAL_FAILURE(enter(c.typed, 1));
    std::vector<ExpectedRow> rows = {{kExample, kBrightWhite}, {kPrompt + c.typed, kBrightWhite}};
    rows.insert(rows.end(), c.report.begin(), c.report.end());
    expectScreen(*session, rows);
    const PaneCursor cursor = session->cursor();
    EXPECT_EQ(cursor, c.cursor) << "on the row below, shown: " << describe(cursor);
    session.reset();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nothere.$$$"));
}

struct ResizeStep {
  int columns;
  int rows;
  std::string typed;    // typed after the resize
  std::string example;  // what then shows of the example row
  std::string prompt;   // and of the prompt's row
  PaneCursor cursor;
};

TEST_F(ScreenInTmux, AResizeAtThePromptRedrawsTheWindowAtOnce) {
  const std::string listing = boardListing();
  dir.write("DIR14G", listing);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(waitForPrompt());
  session->type("dir");
  ASSERT_TRUE(session->waitForRow(2, kPrompt + "dir")) << session->dump();
  // The 80 x 25 screen chosen at start stays; a smaller terminal shows the part of it that holds
  // the cursor, the typed text up to the cursor in its last column, and a mark where a row goes
  // on to the left.
  const ResizeStep steps[] = {
      {50,
       15,
       "",
       kCutLeft + kExample.substr(9),
       kCutLeft + kPrompt.substr(9) + "dir",
       {49, 1, true}},
      {50,
       15,
       "14g",
       kCutLeft + kExample.substr(12),
       kCutLeft + kPrompt.substr(12) + "dir14g",
       {49, 1, true}},
      {30, 5, "", kCutLeft, kCutLeft + kPrompt.substr(32) + "dir14g", {29, 1, true}},
      {20, 5, "", kCutLeft, kCutLeft + kPrompt.substr(42) + "dir14g", {19, 1, true}},
      {80, 25, "", kExample, kPrompt + "dir14g", {60, 1, true}},
  };
  for (const ResizeStep& step : steps) {
    SCOPED_TRACE(std::to_string(step.columns) + " x " + std::to_string(step.rows) + " " +
                 step.typed);
    session->resize(step.columns, step.rows);
    if (!step.typed.empty()) session->type(step.typed);
    // No key after the resize: the window is drawn while the line editor waits.
    EXPECT_TRUE(session->waitFor([&](const std::vector<std::string>& rows) {
      return rows[0] == step.example && rows[1] == step.prompt && rows[2].empty();
    })) << session->dump();
    EXPECT_TRUE(session->waitForCursor(step.cursor)) << describe(session->cursor());
  }
  session->send({"Enter"});
  ASSERT_EQ(session->waitForExit(), 0) << session->dump();
  expectScreen(*session, typicalRows("dir14g", listing.size()));
}

struct SizeRun {
  int columns;
  int rows;
  std::vector<std::string> prompt;  // the pane with "dir14g" typed
  PaneCursor typing;
  std::vector<std::string> end;  // the pane once the shell wrote its next line
};

// On a terminal smaller than the screen the window that holds the cursor shows: the prompt and
// the typed text while typing, the closing lines at the end, and the shell's next line on a row of
// its own below them. Narrower than 80 columns, the screen is 40 columns wide.
TEST_F(ScreenInTmux, EveryTerminalSizeShowsWhatIsBeingWritten) {
  const std::string listing = boardListing();
  dir.write("DIR14G", listing);
  std::string count = " ";
  count += std::to_string(listing.size());
  std::vector<std::string> full;
  for (const ExpectedRow& row : typicalRows("dir14g", listing.size())) full.push_back(row.text);
  full.push_back("NEXT-LINE");
  // The 40-column screen's rows from the totals on.
  const std::vector<std::string> narrow = {kLengthLabel.substr(0, 38),
                                           count,
                                           kProcessedLabel,
                                           count,
                                           "",
                                           kRewrittenLabel + "dir14g.$$$",
                                           withoutTrailingBlanks(kRenameLabel),
                                           "dir14g" + kUnharmed,
                                           "NEXT-LINE"};
  const std::string wrapped = "to destain -->dir14g";
  const SizeRun cases[] = {
      {80, 25, {kExample, kPrompt + "dir14g"}, {60, 1, true}, full},
      {80, 24, {kExample, kPrompt + "dir14g"}, {60, 1, true}, full},
      // The shell's line feed after its line scrolls the terminal once the cursor is on its last
      // row.
      {60, 10, {kExample, kPrompt.substr(0, 39), wrapped}, {20, 2, true}, narrow},
      {40,
       12,
       {kExample, kPrompt.substr(0, 39), wrapped},
       {20, 2, true},
       [&] {
         std::vector<std::string> rows = {wrapped, ""};
         rows.insert(rows.end(), narrow.begin(), narrow.end());
         return rows;
       }()},
      // Rows cut by the window are marked where they go on; the end shows the copy's name, and a
      // mark where the last row lies left of the window.
      {20,
       5,
       {kCutLeft + kExample.substr(2, 18) + kCutRight, kCutLeft + kPrompt.substr(2, 18) + kCutRight,
        kCutLeft + wrapped.substr(2)},
       {19, 2, true},
       {kCutLeft + (kRewrittenLabel + "dir14g.$$$").substr(21),
        kCutLeft + withoutTrailingBlanks(kRenameLabel.substr(21)), kCutLeft, "NEXT-LINE"}},
  };
  for (const SizeRun& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    PaneProgram program = destainInPane(dir.path());
    program.command += "; echo NEXT-LINE";
    program.columns = c.columns;
    program.rows = c.rows;
    session = std::make_unique<TmuxSession>(program);
    ASSERT_TRUE(session->started());
    session->type("dir14g");
    std::vector<std::string> prompt = c.prompt;
    prompt.resize(c.rows);
    EXPECT_TRUE(session->waitFor([&](const std::vector<std::string>& rows) {
      return rows == prompt;
    })) << session->dump();
    EXPECT_TRUE(session->waitForCursor(c.typing)) << describe(session->cursor());
    session->send({"Enter"});
    ASSERT_EQ(session->waitForExit(), 0) << session->dump();
    std::vector<std::string> end = c.end;
    end.resize(c.rows);
    EXPECT_EQ(session->rows(), end) << session->dump();
    EXPECT_EQ(readFile(dir.path() / "dir14g.$$$"),
              withoutSequences(listing.substr(0, listing.size() - 1)));
    session.reset();
  }
}

TEST_F(ScreenInTmux, WithOutputRedirectedTheTerminalStillShowsTheScreen) {
  const std::string listing = "A" + kEscape + "[1mBC";
  dir.write("DIR14G", listing);
  // Something is on the terminal before the run, until a line is typed: the screen's clear must
  // reach the terminal.
  PaneProgram program = destainInPane(dir.path(), "> log");
  program.command = "echo leftover-text; read line; " + program.command;
  session = std::make_unique<TmuxSession>(program);
  ASSERT_TRUE(session->started());
  ASSERT_TRUE(session->waitForRow(1, "leftover-text")) << session->dump();
  session->type("go");
  session->send({"Enter"});
  ASSERT_TRUE(session->waitFor([](const std::vector<std::string>& rows) {
    for (const std::string& row : rows) {
      if (!row.empty()) return false;
    }
    return true;
  })) << "the screen was not cleared\n"
      << session->dump();
  // Printed text goes to the log; the line being typed is echoed on the screen where the cleared
  // screen's cursor stands.
  session->type("dir14g");
  ASSERT_TRUE(session->waitForRow(1, "dir14g")) << session->dump();
  session->send({"Enter"});
  ASSERT_EQ(session->waitForExit(), 0) << session->dump();
  expectScreen(*session, {{"dir14g", kBrightWhite}});
  const PaneCursor cursor = session->cursor();
  EXPECT_EQ(cursor, (PaneCursor{0, 1, true})) << describe(cursor);
  EXPECT_EQ(readFile(dir.path() / "log"),
            kExample + "\r\n" + kPrompt + "dir14g\r\n\r\n" + kLengthLabel + " 7 \r\n" +
                kProcessedLabel + " 1 \r\n 2 \r\n 6 \r\n 7 \r\n\r\n" + kRewrittenLabel +
                "dir14g.$$$\r\n" + kRenameLabel + "dir14g" + kUnharmed + "\r\n");
  EXPECT_EQ(readFile(dir.path() / "dir14g.$$$"), "ABC");
}

TEST_F(ScreenInTmux, TheShellGetsTheTerminalBackAsItWas) {
  dir.write("DIR14G", boardListing());
  PaneProgram program{
      "sh", dir.path(), {"PS1=$ ", "ENV=", "DESTAIN_DRIVES=C=" + dir.path().string()}, 80, 25};
  session = std::make_unique<TmuxSession>(program);
  ASSERT_TRUE(session->started());
  ASSERT_TRUE(session->waitForRow(1, "$")) << session->dump();
  session->type(shellQuoted(DESTAIN_BINARY));
  session->send({"Enter"});
  ASSERT_NO_FATAL_FAILURE(waitForPrompt());
  session->type("dir14g");
  session->send({"Enter"});
  ASSERT_TRUE(session->waitForRow(8, kRenameLabel + "dir14g" + kUnharmed)) << session->dump();
  ASSERT_TRUE(session->waitForRow(9, "$")) << "no shell prompt\n" << session->dump();
  // The shell's line is echoed and Enter ends it: the line discipline is as it was.
  session->type("echo after-$((6*7))");
  session->send({"Enter"});
  ASSERT_TRUE(session->waitForRow(10, "after-42")) << session->dump();
  ASSERT_TRUE(session->waitForRow(11, "$")) << session->dump();
  EXPECT_EQ(session->rows()[8], "$ echo after-$((6*7))");
  EXPECT_TRUE(session->waitForCursor({2, 10, true})) << describe(session->cursor());
  // No rendition is left over: what came after the run is in the terminal's default colours.
  const std::vector<std::string> coloured = session->colouredRows();
  EXPECT_EQ(coloured[9].find(kEscape), std::string::npos) << coloured[9];
  const std::vector<std::vector<PaneCell>> cells = session->cells();
  for (int row = 9; row <= 11; ++row) {
    for (const PaneCell& cell : cells[row - 1]) {
      EXPECT_EQ(cell.foreground, 39) << "row " << row << " '" << cell.glyph << "'";
      EXPECT_EQ(cell.background, 49) << "row " << row << " '" << cell.glyph << "'";
      EXPECT_FALSE(cell.bold || cell.blink || cell.reverse) << "row " << row;
    }
  }
  // The run's own rows keep their colours.
  EXPECT_EQ(colourFault(cells, 8, kBrightWhite), "");
}

struct SizeCase {
  int columns;
  int rows;
};

TEST_F(ScreenInTmux, OtherTerminalSizesShowTheScreenFromTheTopLeft) {
  const std::string listing = boardListing();
  dir.write("DIR14G", listing);
  // Smaller than 25 rows: the screen is drawn as far as the terminal reaches. Larger: the 80 x 25
  // screen in the top left corner, nothing beyond it.
  const SizeCase cases[] = {{80, 24}, {80, 10}, {100, 30}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    ASSERT_NO_FATAL_FAILURE(start("", c.columns, c.rows));
    ASSERT_NO_FATAL_FAILURE(waitForPrompt());
    ASSERT_NO_FATAL_FAILURE(enter("dir14g", 0));
    expectScreen(*session, typicalRows("dir14g", listing.size()));
    const PaneCursor cursor = session->cursor();
    EXPECT_EQ(cursor, (PaneCursor{0, 8, true})) << describe(cursor);
    EXPECT_EQ(readFile(dir.path() / "dir14g.$$$"),
              withoutSequences(listing.substr(0, listing.size() - 1)));
    session.reset();
  }
}

}  // namespace
}  // namespace destain::testing
