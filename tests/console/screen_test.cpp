// tests/console/screen_test.cpp - the console against the screen model: cells, cursor, colours.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/running_count.h"
#include "support/expected_output.h"
#include "support/test_platform.h"

namespace destain::console {
namespace {

using testing::TestPlatform;

class ConsoleTest : public ::testing::Test {
 protected:
  explicit ConsoleTest(bool redirected = false) {
    platform.outputRedirected = redirected;
    console.start(redirected);
    console.clearScreen();
  }

  // The ErrorCode a call raises, 0 when it returns.
  static ErrorCode raised(const std::function<void()>& call) {
    try {
      call();
    } catch (const destain::Ending& ending) {
      return ending.code;
    }
    return 0;
  }

  std::pair<int, int> place() const { return {console.state().row, console.state().column}; }
  const platform::Cell& cell(int row, int column) {
    return platform.screen().cell(row - 1, column - 1);
  }

  TestPlatform platform;
  Console console{platform};
};

struct PrintCase {
  const char* name;
  int startRow, startColumn;
  std::string text;
  int row, column;                  // the state after printing
  int reportedRow, reportedColumn;  // cursorRow / cursorColumn
};

TEST_F(ConsoleTest, PrintingMovesTheCursorByTheCharacterRules) {
  const std::string line80(80, 'x');
  const PrintCase cases[] = {
      {"plain text", 1, 1, "abc", 1, 4, 1, 4},
      {"text ending in the last column leaves a wrap pending", 1, 1, line80, 1, 81, 2, 1},
      {"a wrap pending on row 24 reports row 24", 24, 1, line80, 24, 81, 24, 1},
      {"the character after a pending wrap goes to the next line", 1, 1, line80 + "y", 2, 2, 2, 2},
      {"a newline after a pending wrap moves one line only", 1, 1, line80 + "\r", 2, 1, 2, 1},
      {"a text longer than the line wraps without a blank line", 1, 1, line80 + line80 + "z", 3, 2,
       3, 2},
      {"tab from column 1 stops at 9", 1, 1, "\t", 1, 9, 1, 9},
      {"tab always moves at least one blank", 1, 9, "\t", 1, 17, 1, 17},
      {"tab at the end of the line stops at W+1", 1, 75, "\t", 1, 81, 2, 1},
      {"line feed acts as carriage return", 3, 5, "\n", 4, 1, 4, 1},
      {"code 11 homes the cursor", 5, 5, "\x0b", 1, 1, 1, 1},
      {"code 28 moves right", 2, 5, "\x1c", 2, 6, 2, 6},
      {"code 28 from column W goes to the next row", 2, 80, "\x1c", 3, 1, 3, 1},
      {"code 28 on row 24 column W stays", 24, 80, "\x1c", 24, 80, 24, 80},
      {"code 29 moves left", 2, 5, "\x1d", 2, 4, 2, 4},
      {"code 29 from column 1 goes to column W of the row above", 3, 1, "\x1d", 2, 80, 2, 80},
      {"code 29 on row 1 column 1 stays", 1, 1, "\x1d", 1, 1, 1, 1},
      {"code 30 moves up", 3, 4, "\x1e", 2, 4, 2, 4},
      {"code 30 on row 1 stays", 1, 4, "\x1e", 1, 4, 1, 4},
      {"code 31 moves down", 3, 4, "\x1f", 4, 4, 4, 4},
      {"code 31 on row 24 stays", 24, 4, "\x1f", 24, 4, 24, 4},
      {"backspace and escape are glyphs", 1, 1, "\x08\x1b", 1, 3, 1, 3},
      {"the bell does not move the cursor", 1, 3, "\x07", 1, 3, 1, 3},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    console.clearScreen();
    console.locateCursor(c.startRow, c.startColumn);
    for (char ch : c.text) console.putChar(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(place(), std::make_pair(c.row, c.column));
    EXPECT_EQ(console.cursorRow(), c.reportedRow);
    EXPECT_EQ(console.cursorColumn(), c.reportedColumn);
  }
}

TEST_F(ConsoleTest, ControlBytesThatPrintLandAsGlyphsInTheCurrentAttribute) {
  console.setColour(14, 1);
  console.putChar(8);
  console.putChar(27);
  console.putChar(0);
  EXPECT_EQ(cell(1, 1), (platform::Cell{8, 0x1E}));
  EXPECT_EQ(cell(1, 2), (platform::Cell{27, 0x1E}));
  EXPECT_EQ(cell(1, 3), (platform::Cell{0, 0x1E}));
  console.putChar(7);
  EXPECT_EQ(platform.screen().takeBells(), 1);
}

TEST_F(ConsoleTest, NewLineOnTheLastTextRowScrollsTheWindowAndLeavesRowHAlone) {
  console.locateCursor(1, 1);
  console.printText("top", LineEnd::kNone);
  console.locateCursor(24, 1);
  console.printText("bottom", LineEnd::kNone);
  console.locateCursor(25, 1);
  console.printText("reserved", LineEnd::kNone);
  console.locateCursor(24, 7);
  console.setColour(2, 4);
  console.newLine();
  EXPECT_EQ(platform.screenRow(1), "");  // "top" scrolled away
  EXPECT_EQ(platform.screenRow(23), "bottom");
  EXPECT_EQ(platform.screenRow(24), "");
  EXPECT_EQ(cell(24, 1).attribute, 0x42);  // the new row takes the fill attribute
  EXPECT_EQ(platform.screenRow(25), "reserved");
  EXPECT_EQ(place(), std::make_pair(24, 1));
}

TEST_F(ConsoleTest, NewLineOnRowHScrollsAndLandsOnRowHMinusOne) {
  console.locateCursor(2, 1);
  console.printText("second", LineEnd::kNone);
  console.locateCursor(25, 10);
  console.newLine();
  EXPECT_EQ(place(), std::make_pair(24, 1));
  EXPECT_EQ(platform.screenRow(1), "second");
}

TEST_F(ConsoleTest, PrintTextStartsALineWhenTheTextDoesNotFit) {
  struct FitCase {
    int column;
    std::string text;
    int row, endColumn;
  } cases[] = {
      {75, "1234567", 2, 8},   // 7 characters from column 75 do not fit
      {74, "1234567", 1, 81},  // they fit from column 74, ending in the last column
      {39, " 2147483647 ", 1, 51},
      {1, std::string(300, 'a'), 4, 61},  // longer than 255 but from column 1: no extra line
      {81, "", 1, 81},                    // an empty text at a pending wrap prints nothing
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 12));
    console.clearScreen();
    if (c.column == 81) {
      console.printText(std::string(80, '-'), LineEnd::kNone);
    } else {
      console.locateCursor(1, c.column);
    }
    console.printText(c.text, LineEnd::kNone);
    EXPECT_EQ(place(), std::make_pair(c.row, c.endColumn));
  }
}

TEST_F(ConsoleTest, PrintIntegerWritesSignDigitsAndOneBlank) {
  const std::pair<std::int32_t, std::string> cases[] = {
      {0, " 0 "},
      {5, " 5 "},
      {345, " 345 "},
      {-7, "-7 "},
      {9, " 9 "},
      {10, " 10 "},
      {99, " 99 "},
      {100, " 100 "},
      {2147483647, " 2147483647 "},
      {-2147483648, "-2147483648 "},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value);
    console.clearScreen();
    console.printInteger(value, LineEnd::kNone);
    EXPECT_EQ(platform.screenRow(1) +
                  std::string(console.state().column - 1 - platform.screenRow(1).size(), ' '),
              text);
  }
}

TEST_F(ConsoleTest, ACountThatGrowsByOneIsAlwaysTheRightText) {
  for (std::int32_t value = 0; value <= 1100; ++value) {
    console.locateCursor(5, 39, 0);
    console.printInteger(value, LineEnd::kNewLine);
  }
  EXPECT_EQ(platform.screenRow(5), std::string(38, ' ') + " 1100");
  console.locateCursor(5, 39, 0);
  console.printInteger(1099, LineEnd::kNone);  // not one more: formatted afresh
  EXPECT_EQ(platform.screenRow(5), std::string(38, ' ') + " 1099");
}

TEST_F(ConsoleTest, SetColourBuildsTheAttributeAndRefusesBadValues) {
  console.setColour(31, 0);
  EXPECT_EQ(console.state().attribute, 0x8F);
  console.setColour(15, 1);
  EXPECT_EQ(console.state().attribute, 0x1F);
  console.setColour({}, 12);  // background 12 keeps three bits: red
  EXPECT_EQ(console.state().attribute, 0x4F);
  const uint8_t before = console.state().attribute;
  struct {
    Arg foreground, background, border;
  } bad[] = {{32, {}, {}}, {{}, 16, {}}, {{}, {}, 16}, {{}, {}, {}}, {-1, {}, {}}, {256, {}, {}}};
  for (const auto& c : bad) {
    EXPECT_EQ(raised([&] { console.setColour(c.foreground, c.background, c.border); }), 5);
    EXPECT_EQ(console.state().attribute, before);
  }
}

TEST_F(ConsoleTest, LocateCursorChecksEveryArgument) {
  struct {
    const char* name;
    Arg row, column, visible, first, last;
    ErrorCode code;
  } cases[] = {
      {"row 0", 0, {}, {}, {}, {}, 5},
      {"column 0", {}, 0, {}, {}, {}, 5},
      {"column W+1", {}, 81, {}, {}, {}, 5},
      {"row H while the key line is hidden", 25, 1, {}, {}, {}, 0},
      {"row H+1", 26, 1, {}, {}, {}, 5},
      {"visible 2", {}, {}, 2, {}, {}, 5},
      {"scan line 32", {}, {}, {}, 32, {}, 5},
      {"last line without first", {}, {}, {}, {}, 7, 5},
      {"a byte check before the range", 300, {}, {}, {}, {}, 5},
      {"visible only", {}, {}, 1, {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    console.locateCursor(3, 3, 0);
    EXPECT_EQ(raised([&] { console.locateCursor(c.row, c.column, c.visible, c.first, c.last); }),
              c.code);
    if (c.code != 0) {
      EXPECT_EQ(place(), std::make_pair(3, 3));
    }
  }
  console.state().keyLineShown = true;
  EXPECT_EQ(raised([&] { console.locateCursor(25, 1); }), 5);
}

TEST_F(ConsoleTest, LocateCursorShowsOrHidesTheHardwareCursor) {
  console.locateCursor(4, 10, 1);
  EXPECT_FALSE(platform.screen().cursorShape().hidden());
  EXPECT_EQ(platform.screen().cursorRow(), 3);
  EXPECT_EQ(platform.screen().cursorColumn(), 9);
  console.locateCursor({}, {}, 0);
  EXPECT_TRUE(platform.screen().cursorShape().hidden());
  EXPECT_EQ(raised([&] { console.locateCursor({}, 0, 1); }), 5);
  // Visibility took effect although the column was refused.
  EXPECT_TRUE(console.state().cursorVisible);
}

TEST_F(ConsoleTest, ClearScreenBlanksInTheFillAttributeAndHomesTheCursor) {
  console.printText("something", LineEnd::kNewLine);
  console.setColour(14, 0);
  console.locateCursor(10, 10);
  console.clearScreen();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(cell(r, c), (platform::Cell{' ', 0x0E}));
  }
  EXPECT_EQ(console.cursorRow(), 1);
  EXPECT_EQ(console.cursorColumn(), 1);
}

TEST_F(ConsoleTest, TheFunctionKeyLineHoldsOneNumberedFieldPerEightColumns) {
  console.state().keyLineShown = true;
  console.clearScreen();
  EXPECT_EQ(platform.screenRow(25),
            "1       2       3       4       5       6       7       8       "
            "9       10");
}

class RedirectedConsoleTest : public ConsoleTest {
 protected:
  RedirectedConsoleTest() : ConsoleTest(true) {}
};

TEST_F(RedirectedConsoleTest, PrintedTextGoesToStandardOutputAndTheScreenStaysAsCleared) {
  console.printText("a\r\nb", LineEnd::kNewLine);
  console.printText("tab\tx", LineEnd::kNone);
  console.printInteger(-12, LineEnd::kNewLine);
  EXPECT_EQ(platform.stdoutText(), "a\r\n\r\nb\r\ntab\tx-12 \r\n");
  EXPECT_EQ(platform.screenRow(1), "");
  EXPECT_EQ(place(), std::make_pair(1, 1));
}

TEST_F(RedirectedConsoleTest, TheFitTestCountsTheOutputColumn) {
  console.printText(std::string(75, '.'), LineEnd::kNone);
  console.printText("1234567", LineEnd::kNone);  // from output column 76: a new line first
  console.printText("\t", LineEnd::kNone);
  EXPECT_EQ(console.state().outputColumn, 17);
  EXPECT_EQ(platform.stdoutText(), std::string(75, '.') + "\r\n1234567\t");
}

TEST_F(ConsoleTest, AShownCountIsDrawnAsTheLastRoundDrewIt) {
  console.setColour(12, 0);
  RunningCount count(console, 5, 39, 1000);
  count.passesBegan(1, 1);
  count.showUpTo(1);
  EXPECT_EQ(platform.screenRow(5), std::string(38, ' ') + " 1");
  count.passesBegan(2, 501);
  count.showUpTo(501);
  count.passesBegan(600, 700);
  count.showUpTo(600);
  EXPECT_EQ(platform.screenRow(5), std::string(38, ' ') + " 600");
  EXPECT_EQ(place(), std::make_pair(6, 1));
  count.showUpTo(600);  // shown already: nothing changes
  count.showUpTo(599);
  EXPECT_EQ(place(), std::make_pair(6, 1));
  // Where every round scrolls, each is drawn.
  RunningCount bottom(console, 24, 1, 1000);
  bottom.passesBegan(7, 8);
  bottom.showUpTo(8);
  EXPECT_EQ(platform.screenRow(22), " 7");
  EXPECT_EQ(platform.screenRow(23), " 8");
}

TEST_F(ConsoleTest, ShownCountsLeaveTheScreenThatDrawingEveryRoundLeaves) {
  // Near the end of the line the count stops fitting once it has five digits: from then on every
  // round wraps and scrolls, and each must be drawn. Where the largest count fits, only the last
  // one shown is drawn; on the last text row every round scrolls. Runs with gaps between them,
  // each shown at its end or in its middle.
  struct Run {
    std::int32_t first;
    std::int32_t count;
    std::int32_t shownTo;  // 0: the run's last count
  };
  struct Case {
    std::int16_t row;
    std::int16_t column;
    std::int32_t largest;
    std::vector<Run> runs;
  };
  const Case cases[] = {
      {5, 75, 20000, {{1, 1, 0}, {2, 500, 0}, {502, 1, 0}, {503, 9000, 0}}},
      {5, 75, 20000, {{1, 1, 0}, {2, 9990, 0}, {9992, 12, 0}, {10004, 1, 0}, {10005, 3, 0}}},
      {5, 39, 20000, {{1, 1, 0}, {2, 40, 20}, {50, 9, 0}, {70, 9000, 5000}, {9100, 3, 0}}},
      {24, 39, 200, {{1, 1, 0}, {2, 4, 3}, {9, 3, 0}, {20, 2, 0}}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Case& c = cases[i];
    TestPlatform drawnPlatform;
    Console drawn{drawnPlatform};
    TestPlatform notedPlatform;
    Console noted{notedPlatform};
    for (Console* console : {&drawn, &noted}) {
      console->start(false);
      console->clearScreen();
      console->setColour(12, 0);
    }
    RunningCount count(noted, c.row, c.column, c.largest);
    RunningCount drawnCount(drawn, c.row, c.column, c.largest);
    std::int32_t drawnTo = 0;  // the counts drawn round by round, up to here
    std::vector<Run> pending;
    for (const Run& run : c.runs) {
      const std::int32_t last = run.first + run.count - 1;
      count.passesBegan(run.first, last);
      pending.push_back(run);
      const std::int32_t shown = run.shownTo == 0 ? last : run.shownTo;
      count.showUpTo(shown);
      for (const Run& p : pending) {
        const std::int32_t from = std::max(p.first, drawnTo + 1);
        const std::int32_t to = std::min(p.first + p.count - 1, shown);
        if (to >= from) drawnCount.drawRun(from, to - from + 1);
      }
      drawnTo = shown;
    }
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(notedPlatform.screenRow(row), drawnPlatform.screenRow(row)) << "row " << row;
    }
    EXPECT_EQ(noted.state().row, drawn.state().row);
    EXPECT_EQ(noted.state().column, drawn.state().column);
  }
}

TEST_F(RedirectedConsoleTest, CountLinesAreRightAcrossDecadesPowersOfTenAndJumps) {
  // Runs of every length around ten, starting anywhere in a decade, across new digits, with
  // jumps of one decade and more between them.
  struct Run {
    std::int32_t first;
    std::int32_t count;
  } runs[] = {{1, 1},     {2, 8},     {10, 11},   {21, 25},   {56, 3},     {70, 40},
              {120, 10},  {130, 12},  {150, 9},   {160, 1},   {161, 19},   {990, 25},
              {1020, 10}, {1031, 10}, {9985, 40}, {10040, 7}, {99990, 30}, {100020, 11}};
  // A copy of few counts steps every line; one of many takes runs from blocks of lines.
  for (const std::int32_t largest : {100100, 2147483647}) {
    platform.stdoutText();
    platform.output.clear();
    RunningCount count(console, 5, 39, largest);
    std::string expected;
    for (const Run& run : runs) {
      count.drawRun(run.first, run.count);
      for (std::int32_t value = run.first; value < run.first + run.count; ++value) {
        expected += testing::integerText(value);
        expected += "\r\n";
      }
    }
    EXPECT_EQ(platform.stdoutText(), expected) << "largest " << largest;
  }
}

TEST_F(RedirectedConsoleTest, CountLinesAreRightAcrossThousandsAndTheBufferEnd) {
  // Runs inside one thousand, across one and across many, over new digits, back to an earlier
  // thousand of the same length and of another length, up to the largest count, and one run
  // longer than standard output's buffer; then single counts that continue the last line.
  struct Run {
    std::int32_t first;
    std::int32_t count;
  } runs[] = {{995, 10},       {1005, 994},         {1999, 2},       {2001, 2500}, {9990, 20},
              {99999, 3},      {1234567, 40},       {1999990, 15},   {1999000, 5}, {12000, 3},
              {999999995, 10}, {1000000020, 30000}, {2147483600, 48}};
  std::string expected;
  RunningCount count(console, 5, 39, 2147483647);
  for (const Run& run : runs) {
    count.drawRun(run.first, run.count);
    for (std::int64_t value = run.first; value < std::int64_t{run.first} + run.count; ++value) {
      expected += testing::integerText(value);
      expected += "\r\n";
    }
  }
  count.drawRun(1000000, 600);
  count.drawRun(1000600, 1);  // stepped from the text of the last line
  count.drawRun(1000601, 1);
  for (std::int32_t value = 1000000; value <= 1000601; ++value) {
    expected += testing::integerText(value);
    expected += "\r\n";
  }
  const std::string& written = platform.stdoutText();
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected)
      << "first difference at byte "
      << std::mismatch(written.begin(), written.end(), expected.begin()).first - written.begin();
}

TEST_F(RedirectedConsoleTest, ShownRunsOfCountsWriteTheirLinesAcrossManyThousands) {
  // Runs of counts as a copy's passes make them: long and short runs with gaps between them, in
  // and across thousands, shown a few at a time and many at once, so that standard output holds
  // lines of more thousands than it keeps blocks for; over a change of length and up to the
  // largest count. The first two stretches fill standard output's slices within a thousand and
  // then take that thousand's block up again for a later thousand.
  struct Stretch {
    std::int32_t from;
    std::int32_t to;
    std::int32_t showEvery;  // runs noted between two showings
    std::int32_t length;     // of every run, 0 for the lengths below in turn
    std::int32_t gap;        // between runs, 0 for the gaps below in turn
  } stretches[] = {{1000, 4999, 100000, 2, 1},      {24000, 24100, 100000, 0, 0},
                   {30000, 60000, 7, 0, 0},         {60100, 200000, 100000, 0, 0},
                   {9990000, 10050000, 3000, 0, 0}, {2147400000, 2147483647, 50, 0, 0}};
  const std::int32_t lengths[] = {14, 1, 3, 998, 2, 1500, 1, 1, 40};
  const std::int32_t gaps[] = {4, 1, 7, 4, 30};
  std::string expected;
  RunningCount count(console, 5, 39, 2147483647);
  std::size_t turn = 0;
  for (const Stretch& stretch : stretches) {
    std::int32_t first = stretch.from;
    std::int32_t last = first;
    for (std::int32_t noted = 1;; ++noted, ++turn) {
      const std::int32_t length =
          stretch.length != 0 ? stretch.length : lengths[turn % std::size(lengths)];
      const std::int32_t gap = stretch.gap != 0 ? stretch.gap : gaps[turn % std::size(gaps)];
      last = stretch.to - first < length ? stretch.to : first + (length - 1);
      count.passesBegan(first, last);
      for (std::int64_t value = first; value <= last; ++value) {
        expected += testing::integerText(value);
        expected += "\r\n";
      }
      if (noted % stretch.showEvery == 0) count.showUpTo(last);
      if (stretch.to - last <= gap) break;
      first = last + 1 + gap;
    }
    count.showUpTo(last);
  }
  const std::string& written = platform.stdoutText();
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected)
      << "first difference at byte "
      << std::mismatch(written.begin(), written.end(), expected.begin()).first - written.begin();
}

TEST_F(RedirectedConsoleTest, EveryOtherCountNotedInOneStepIsAsEachNotedInTurn) {
  // passesBeganEveryOther(first, last) against passesBegan() of first, first + 2, ... each: the
  // same lines, and the same runs waiting after each step, after runs of every kind, over counts
  // noted already, and across thousands.
  struct Step {
    bool everyOther;
    std::int32_t first;
    std::int32_t last;
    std::int32_t showTo;  // 0: none
  };
  const std::vector<Step> cases[] = {
      {{true, 1, 9, 0}},
      {{false, 1, 4, 0},
       {true, 6, 12, 0},
       {false, 13, 13, 0},
       {true, 15, 15, 0},
       {true, 17, 19, 0}},
      {{false, 1, 2, 0}, {true, 1, 9, 0}, {false, 10, 10, 0}, {true, 9, 15, 0}},
      {{false, 1, 6, 0}, {true, 1, 11, 0}, {true, 8, 14, 0}},
      {{true, 1, 5, 0}, {true, 7, 11, 3}, {false, 12, 14, 0}, {true, 16, 18, 0}, {true, 22, 24, 0}},
      {{false, 990, 993, 0},
       {true, 995, 1011, 1001},
       {false, 1012, 1013, 0},
       {true, 1015, 1017, 0}},
      {{true, 2001, 2001, 0}, {true, 2003, 2005, 0}, {false, 2007, 2007, 0}, {true, 2009, 2011, 0}},
  };
  for (const std::int32_t largest : {100000, 2147483647}) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE("case " + std::to_string(i) + ", largest " + std::to_string(largest));
      std::string written[2];
      std::vector<std::size_t> waiting[2];
      for (int oneStep = 0; oneStep < 2; ++oneStep) {
        platform.stdoutText();
        platform.output.clear();
        RunningCount count(console, 5, 39, largest);
        std::int32_t last = 0;
        for (const Step& step : cases[i]) {
          if (!step.everyOther) {
            count.passesBegan(step.first, step.last);
          } else if (oneStep == 1) {
            count.passesBeganEveryOther(step.first, step.last);
          } else {
            for (std::int32_t value = step.first; value <= step.last; value += 2) {
              count.passesBegan(value, value);
            }
          }
          last = step.last;
          if (step.showTo != 0) count.showUpTo(step.showTo);
          waiting[oneStep].push_back(count.waitingRuns());
        }
        count.showUpTo(last);
        written[oneStep] = platform.stdoutText();
      }
      EXPECT_EQ(written[1], written[0]);
      EXPECT_EQ(waiting[1], waiting[0]);
    }
  }
}

TEST_F(RedirectedConsoleTest, EveryOtherCountNotedIsEveryLineAndCountsAsARunEach) {
  // Single counts two apart are kept as one run: shown in part or whole, below a thousand and
  // across thousands, and followed by a count one further on, each still writes its line, and
  // the runs waiting are counted as runs of consecutive counts would be.
  struct Note {
    std::int32_t first;
    std::int32_t last;
    std::int32_t showTo;       // 0: none
    std::size_t waitingAfter;  // runs waiting once the note (and the showing) is done
  };
  struct Case {
    std::vector<Note> notes;
  };
  const Case cases[] = {
      {{{1, 1, 0, 1}, {3, 3, 0, 2}, {5, 5, 0, 3}, {6, 9, 0, 3}, {11, 11, 0, 4}, {13, 13, 9, 2}}},
      {{{995, 995, 0, 1},
        {997, 997, 0, 2},
        {999, 999, 0, 3},
        {1001, 1001, 997, 2},
        {1003, 1003, 0, 3},
        {1004, 1004, 0, 3},
        {1006, 1006, 1004, 1}}},
      {{{2001, 2001, 0, 1},
        {2003, 2003, 0, 2},
        {2005, 2005, 2003, 1},
        {2006, 2010, 0, 1},
        {2012, 2012, 2005, 2},
        {2014, 2014, 2014, 0}}},
  };
  // A copy of few counts steps every line; one of many takes them from blocks of lines.
  for (std::size_t i = 0; i < 2 * std::size(cases); ++i) {
    const std::int32_t largest = i < std::size(cases) ? 100000 : 2147483647;
    SCOPED_TRACE("case " + std::to_string(i % std::size(cases)) + ", largest " +
                 std::to_string(largest));
    platform.stdoutText();
    platform.output.clear();
    RunningCount count(console, 5, 39, largest);
    std::string expected;
    std::int32_t shown = 0;
    std::vector<std::int32_t> noted;
    for (const Note& note : cases[i % std::size(cases)].notes) {
      count.passesBegan(note.first, note.last);
      for (std::int32_t value = note.first; value <= note.last; ++value) noted.push_back(value);
      if (note.showTo != 0) {
        count.showUpTo(note.showTo);
        for (std::int32_t value : noted) {
          if (value > shown && value <= note.showTo) {
            expected += testing::integerText(value);
            expected += "\r\n";
          }
        }
        shown = note.showTo;
      }
      EXPECT_EQ(count.waitingRuns(), note.waitingAfter) << "after " << note.first;
    }
    count.showUpTo(noted.back());
    for (std::int32_t value : noted) {
      if (value > shown) expected += testing::integerText(value) + "\r\n";
    }
    EXPECT_EQ(platform.stdoutText(), expected);
  }
}

TEST(CountLines, LinesStillWaitingInStandardOutputGoOutWhenTheCountEnds) {
  // An ending that leaves standard output to the platform's last flush, after the count (and its
  // blocks of count lines) is gone.
  TestPlatform platform;
  platform.outputRedirected = true;
  std::string expected;
  {
    Console console{platform};
    console.start(true);
    console.clearScreen();
    RunningCount count(console, 5, 39, 2147483647);
    count.drawRun(1234000, 300);
    for (std::int32_t value = 1234000; value < 1234300; ++value) {
      expected += testing::integerText(value);
      expected += "\r\n";
    }
  }
  const std::string& written = platform.stdoutText();
  ASSERT_GE(written.size(), expected.size());
  EXPECT_EQ(written.substr(written.size() - expected.size()), expected);
}

TEST_F(RedirectedConsoleTest, AShownCountWritesTheLinesOfEveryCountUpToIt) {
  RunningCount count(console, 5, 39, 1000);
  count.passesBegan(1, 2);
  count.passesBegan(5, 7);
  count.showUpTo(6);
  EXPECT_EQ(platform.stdoutText(), " 1 \r\n 2 \r\n 5 \r\n 6 \r\n");
}

}  // namespace
}  // namespace destain::console

namespace destain::console {
namespace {

TEST_F(RedirectedConsoleTest, ACountThatJumpsIsStillTheRightText) {
  // Steps of one, small growths that carry into new digits, and values formatted afresh.
  const std::int32_t values[] = {1,      2,   5,   9,    10,         17,         99,
                                 100,    101, 998, 1005, 1999,       2000,       99999,
                                 100007, 5,   -3,  0,    2147483646, 2147483647, 1};
  std::string expected;
  for (std::int32_t value : values) {
    console.printInteger(value, LineEnd::kNewLine);
    expected += testing::integerText(value) + "\r\n";
  }
  EXPECT_EQ(platform.stdoutText(), expected);
}

TEST_F(RedirectedConsoleTest, ACountRunWritesOneLinePerValue) {
  console.printText("processed =", LineEnd::kNone);
  RunningCount count(console, 5, 39, 1000);
  count.drawRun(1, 12);
  count.drawRun(20, 3);
  std::string expected = "processed =";
  for (int value : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 21, 22}) {
    expected += testing::integerText(value) + "\r\n";
  }
  EXPECT_EQ(platform.stdoutText(), expected);
  EXPECT_EQ(place(), std::make_pair(5, 39));
}

TEST_F(ConsoleTest, ACountRunOnTheScreenLeavesWhatItsLastRoundDrew) {
  console.setColour(12, 0);
  RunningCount count(console, 5, 39, 1000);
  count.drawRun(1, 1000);
  EXPECT_EQ(platform.screenRow(5), std::string(38, ' ') + " 1000");
  EXPECT_EQ(cell(5, 40).attribute, 0x0C);
  EXPECT_EQ(place(), std::make_pair(6, 1));
  // On the last text row every round scrolls: each count stays one row above the next.
  RunningCount bottom(console, 24, 1, 1000);
  bottom.drawRun(7, 3);
  EXPECT_EQ(platform.screenRow(21), " 7");
  EXPECT_EQ(platform.screenRow(22), " 8");
  EXPECT_EQ(platform.screenRow(23), " 9");
}

}  // namespace
}  // namespace destain::console
