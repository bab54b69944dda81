// tests/console/line_editor_test.cpp - readLine against the screen model: keys, lines, cells,
// cursor.
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/expected_output.h"
#include "support/test_platform.h"

namespace destain::console {
namespace {

using platform::CursorShape;
using platform::PcKey;
using Script = std::vector<PcKey>;

// A moment in a script when the user pauses: no key is waiting.
constexpr PcKey kPause{0xFF, 0xFF};

// The first value is the scan code, the second the character. From kLeft on the character is 0, so
// the scan code alone tells those keys apart; kCtrlBreak is zero in both.
constexpr PcKey kEnter{0x1C, 0x0D};
constexpr PcKey kBackspace{0x0E, 0x08};
constexpr PcKey kTab{0x0F, 0x09};
constexpr PcKey kEsc{0x01, 0x1B};
constexpr PcKey kLeft{0x4B, 0};
constexpr PcKey kRight{0x4D, 0};
constexpr PcKey kUp{0x48, 0};
constexpr PcKey kHome{0x47, 0};
constexpr PcKey kEnd{0x4F, 0};
constexpr PcKey kIns{0x52, 0};
constexpr PcKey kDel{0x53, 0};
constexpr PcKey kCtrlLeft{0x73, 0};
constexpr PcKey kCtrlRight{0x74, 0};
constexpr PcKey kCtrlEnd{0x75, 0};
constexpr PcKey kCtrlBreak{0, 0};
constexpr PcKey kF1{0x3B, 0};

// Kept apart from the text that follows it: in one literal, "\x1bC" would take the C as another
// hex digit. Being a std::string, it also joins literals with +.
const std::string kEscByte = "\x1b";  // the Esc key as a byte of redirected input
using testing::kPrompt;               // 54 columns

// Ctrl with a letter or with one of @ [ \ ] ^ _: the control code, as the keyboard gives it.
PcKey ctrl(char c) {
  // The mask keeps the low five bits: 'H' (0x48) gives 8 and ']' (0x5D) gives 0x1D. The scan code
  // is the same for every letter, so cases built on this depend on the character byte.
  return {0x1E, static_cast<std::uint8_t>(c & 0x1F)};
}

// All characters share scan code 2, so a case built from this can't depend on which physical key
// was pressed.
Script typed(const std::string& text) {
  Script keys;
  for (char c : text) keys.push_back({0x02, static_cast<std::uint8_t>(c)});
  return keys;
}

// The two operators let a case read from left to right as the keys are pressed. A chain has to
// start with a Script, because two PcKeys can't be added here; that is why some cases open with a
// braced list.
Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Script operator+(Script a, PcKey b) {
  a.push_back(b);
  return a;
}

// Where the hardware cursor stood, 1-based, and its shape, each time a key was waited for.
struct Wait {
  int row, column;
  CursorShape shape;
  friend bool operator==(const Wait&, const Wait&) = default;
};

// Keys as typed: a kPause in the queue answers "no key waiting" once. Every wait for a key is
// recorded, and those that follow a pause once more on their own.
class KeyboardPlatform : public testing::TestPlatform {
 public:
  // The pause is used up by the answer, so the next call sees the key behind it. paused_ carries
  // the fact over to the next readKey, which files its wait under pausedWaits.
  bool keyWaiting() override {
    if (!keys.empty() && keys.front() == kPause) {
      keys.pop_front();
      paused_ = true;
      return false;
    }
    return !keys.empty();
  }
  // Pauses nobody asked about are dropped here, so kPause is not delivered as a key, and they add
  // nothing to pausedWaits. The cursor is sampled before the key is taken: a wait shows the screen
  // as the earlier keys left it.
  PcKey readKey(bool enhanced) override {
    while (!keys.empty() && keys.front() == kPause) keys.pop_front();
    const Wait wait{screen().cursorRow() + 1, screen().cursorColumn() + 1, screen().cursorShape()};
    waits.push_back(wait);
    if (paused_) pausedWaits.push_back(wait);
    paused_ = false;
    return TestPlatform::readKey(enhanced);
  }
  std::vector<Wait> waits;
  std::vector<Wait> pausedWaits;

 private:
  bool paused_ = false;
};

// The preset "old" lets a case tell an untouched destination from one that was set to an empty
// line.
struct Outcome {
  ErrorCode raised = 0;  // 0 when readLine returned
  std::string line;      // the destination afterwards ("old" before the call)
};

class LineEditorTest : public ::testing::Test {
 protected:
  // The default argument serves the plain fixture; RedirectedOutputTest passes true. In that case
  // locateCursor is skipped, the prompt goes to standard output and the screen cursor stays at
  // 1,1. Otherwise the 54 columns of the prompt put the origin in column 55.
  explicit LineEditorTest(bool outputRedirected = false) {
    platform.outputRedirected = outputRedirected;
    console.start(outputRedirected);
    console.clearScreen();
    if (!outputRedirected) console.locateCursor(2, 1);
    console.printText(kPrompt, LineEnd::kNone);  // the origin: row 2, column 55
  }

  // Keys and recorded waits start afresh on each call, but the screen, the console state and the
  // bell count carry over. A second run in one test therefore begins where the first left the
  // cursor, unless the test places it again.
  Outcome run(const Script& script, LineFlags flags = LineFlags::kNewLine, InputSource input = {}) {
    platform.keys.assign(script.begin(), script.end());
    platform.waits.clear();
    platform.pausedWaits.clear();
    Outcome outcome{0, "old"};
    try {
      readLine(console, input, "", outcome.line, flags);
    } catch (const destain::Ending& ending) {
      // Only an Ending is turned into an outcome; any other exception passes through and fails the
      // test.
      outcome.raised = ending.code;
    }
    return outcome;
  }
  // No keys are queued, so the line has to come from platform.input. What remains there afterwards
  // is what readLine did not read.
  Outcome runRedirected(const std::string& bytes, LineFlags flags = LineFlags::kNewLine) {
    platform.input = bytes;
    return run({}, flags, InputSource{true, true});
  }

  std::pair<int, int> place() const { return {console.state().row, console.state().column}; }
  // Tests count rows and columns from 1, as the console does, while ScreenModel counts from 0:
  // cell(2, 57) reads row 1, column 56, which is index 136 on an 80-column screen.
  const platform::Cell& cell(int row, int column) {
    return platform.screen().cell(row - 1, column - 1);
  }
  // The BIOS cursor, 1-based.
  std::pair<int, int> biosCursor() {
    return {platform.screen().cursorRow() + 1, platform.screen().cursorColumn() + 1};
  }
  // Needs at least one key wait since run() cleared the list, because back() on an empty vector is
  // undefined.
  std::pair<int, int> lastWait() const {
    return {platform.waits.back().row, platform.waits.back().column};
  }
  // Where the cursor was shown after the n-th pause of the script.
  std::pair<int, int> afterPause(std::size_t n) const {
    // 0,0 is no place on a 1-based screen, so a pause that was not recorded fails the comparison
    // instead of reading past the end.
    if (n >= platform.pausedWaits.size()) return {0, 0};
    return {platform.pausedWaits[n].row, platform.pausedWaits[n].column};
  }
  // Reading the count also clears it. A loop over cases has to call this once per case, even where
  // no beep is expected, or a beep would be counted against the next case.
  int bells() { return platform.screen().takeBells(); }

  // Must stay declared before console, which is constructed from it; members are built in the
  // order of declaration.
  KeyboardPlatform platform;
  Console console{platform};
};

struct EditCase {
  const char* name;
  Script keys;
  std::string line;
  int bells = 0;
  bool enhanced = false;
};

// All cases share one console and screen, so each line starts where the previous Enter left the
// cursor. That does no harm because only the returned line, the raised code and the beeps are
// compared.
TEST_F(LineEditorTest, EveryKeyEditsTheLineAsItsClassSays) {
  // Puts the cursor at index 3, on the D of "ABCDEFGHIJ". Tab then needs five blanks to reach the
  // stop at index 8: overwriting, they replace D to H and Z replaces I, giving "ABC     ZJ";
  // inserting, they push DEFGHIJ to the right.
  const Script right3 = {kRight, kRight, kRight};
  // In "x@x[x`x{x/x:x" the words start at the even indexes 0 to 12. Six Ctrl-Left from the end
  // (13) stop at 12, 10, 8, 6, 4 and 2, so the underscore lands on index 2; six Ctrl-Right from 0
  // end at 12.
  const EditCase cases[] = {
      {"typed characters", typed("C:\\X") + kEnter, "C:\\X"},
      {"Enter on an empty line", {kEnter}, ""},
      {"Backspace deletes before the cursor", typed("ABC") + kLeft + kBackspace + kEnter, "AC"},
      {"Backspace at index 0 deletes under the cursor", typed("ABC") + kHome + kBackspace + kEnter,
       "BC"},
      {"Ctrl-H is Backspace", typed("ABC") + ctrl('H') + kEnter, "AB"},
      {"Backspace on an empty line does nothing", {kBackspace, kEnter}, ""},
      {"Del deletes under the cursor", typed("ABC") + kHome + kDel + kEnter, "BC"},
      {"Del at the end does nothing", typed("ABC") + kDel + kEnter, "ABC"},
      {"Left at index 0 stops without a beep", typed("A") + kHome + kLeft + typed("B") + kEnter,
       "B"},
      {"Ctrl-] is Left", typed("AB") + ctrl(']') + typed("X") + kEnter, "AX"},
      {"Right at the end adds a blank", typed("AB") + kRight + kEnter, "AB "},
      {"Ctrl-\\ is Right", typed("AB") + kHome + ctrl('\\') + typed("X") + kEnter, "AX"},
      {"overwrite replaces bytes", typed("ABC") + kHome + typed("xy") + kEnter, "xyC"},
      {"overwrite grows only past the end", typed("ABC") + kLeft + typed("xyz") + kEnter, "ABxyz"},
      {"insert puts bytes before the cursor", typed("ABC") + kHome + kIns + typed("xy") + kEnter,
       "xyABC"},
      {"Ctrl-R toggles insert mode",
       typed("ABC") + kHome + ctrl('R') + typed("x") + kPause + ctrl('R') + typed("y") + kEnter,
       "xyBC"},
      {"Left switches insert off", typed("ABC") + kIns + kLeft + typed("X") + kEnter, "ABX"},
      {"Del leaves insert on", typed("ABC") + kHome + kIns + kDel + typed("X") + kEnter, "XBC"},
      {"Backspace leaves insert on", typed("ABC") + kLeft + kIns + kBackspace + typed("X") + kEnter,
       "AXC"},
      {"Ctrl-J does nothing but switch insert off",
       typed("AB") + kHome + kIns + ctrl('J') + typed("X") + kEnter, "XB"},
      {"Ctrl-Enter is Ctrl-J", typed("A") + PcKey{0x1C, 0x0A} + kEnter, "A"},
      {"Home and End", typed("ABC") + kHome + typed("x") + kEnd + typed("y") + kEnter, "xBCy"},
      {"Ctrl-K and Ctrl-N", typed("ABC") + ctrl('K') + typed("x") + ctrl('N') + typed("y") + kEnter,
       "xBCy"},
      {"Ctrl-Left goes to the first byte of the word",
       typed("one, two three") + kCtrlLeft + typed("T") + kEnter, "one, two Three"},
      {"Ctrl-Left crosses the separators first",
       typed("one, two three") + kCtrlLeft + kCtrlLeft + typed("T") + kEnter, "one, Two three"},
      {"Ctrl-B stops at 0",
       typed("one, two") + ctrl('B') + ctrl('B') + ctrl('B') + typed("O") + kEnter, "One, two"},
      {"Ctrl-Right goes to the next word",
       typed("one, two three") + kHome + kCtrlRight + typed("T") + kEnter, "one, Two three"},
      {"Ctrl-F stops at the end",
       typed("one, two") + kHome + ctrl('F') + ctrl('F') + ctrl('F') + typed("!") + kEnter,
       "one, two!"},
      {"words are letters and digits only", typed("a_b9c") + kCtrlLeft + typed("X") + kEnter,
       "a_X9c"},
      {"Ctrl-Left keeps A, Z, a, z, 0 and 9 in one word",
       typed("/xAZaz09x") + kCtrlLeft + typed("_") + kEnter, "/_AZaz09x"},
      {"Ctrl-Right keeps A, Z, a, z, 0 and 9 in one word",
       typed("xAZaz09x/y") + kHome + kCtrlRight + typed("_") + kEnter, "xAZaz09x/_"},
      {"Ctrl-Left stops at each of the bytes next to the letters and digits",
       typed("x@x[x`x{x/x:x") + Script(6, kCtrlLeft) + typed("_") + kEnter, "x@_[x`x{x/x:x"},
      {"Ctrl-Right stops at each of the bytes next to the letters and digits",
       typed("x@x[x`x{x/x:x") + kHome + Script(6, kCtrlRight) + typed("_") + kEnter,
       "x@x[x`x{x/x:_"},
      {"Ctrl-End deletes to the end", typed("ABCDE") + kHome + kRight + kRight + kCtrlEnd + kEnter,
       "AB"},
      {"Ctrl-E is Ctrl-End", typed("ABCDE") + kLeft + ctrl('E') + kEnter, "ABCD"},
      {"Esc erases the line", typed("ABC") + kEsc + typed("X") + kEnter, "X"},
      {"Ctrl-U erases the line", typed("ABC") + ctrl('U') + kEnter, ""},
      {"Tab overwrites up to the next stop",
       typed("ABCDEFGHIJ") + kHome + right3 + kTab + typed("Z") + kEnter, "ABC     ZJ"},
      {"Tab in insert mode inserts the blanks",
       typed("ABCDEFGHIJ") + kHome + right3 + kIns + kTab + typed("Z") + kEnter,
       "ABC     ZDEFGHIJ"},
      {"Tab on a stop adds eight blanks", typed("12345678") + ctrl('I') + typed("|") + kEnter,
       "12345678        |"},
      {"Ctrl-A is stored as byte 1", typed("A") + ctrl('A') + kEnter, "A\x01"},
      {"the control bytes that are characters",
       Script{ctrl('D'),
              ctrl('O'),
              ctrl('P'),
              ctrl('Q'),
              ctrl('S'),
              ctrl('V'),
              ctrl('W'),
              ctrl('X'),
              ctrl('Y'),
              ctrl('Z'),
              {0x0E, 0x7F},
              kEnter},
       "\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a\x7f"},
      {"F1 to F12 do nothing",
       typed("A") + kF1 + PcKey{0x44, 0} + PcKey{0x86, 0} + typed("B") + kEnter, "AB"},
      {"Up beeps and changes nothing", typed("A") + kUp + typed("B") + kEnter, "AB", 1},
      {"every refused key beeps once",
       Script{{0x50, 0}, {0x49, 0}, {0x51, 0}, {0x77, 0}, {0x84, 0}, {0x76, 0}, {0x0F, 0},
              ctrl('G'), ctrl('L'), ctrl('^'), ctrl('_'), {0x03, 0}, {0x72, 0}, {0x54, 0},
              {0x8A, 0}, {0x68, 0}, {0x10, 0}, {0x32, 0}, {0x78, 0}, {0x83, 0}, kEnter},
       "", 20},
      {"other keys with code 0 are dropped",
       typed("A") + PcKey{0x1C, 0} + PcKey{0x4C, 0} + PcKey{0x8D, 0} + typed("B") + kEnter, "AB"},
      {"code 224 is a character on the standard keyboard", Script{{0x4B, 0xE0}, kEnter}, "\xE0"},
      {"an enhanced grey key is decoded by its scan code",
       typed("AB") + PcKey{0x4B, 0xE0} + typed("X") + PcKey{0x53, 0xF0} + kEnter, "AX", 0, true},
      {"an enhanced keypad Enter accepts", typed("AB") + PcKey{0xE0, 0x0D}, "AB", 0, true},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = run(c.keys, LineFlags::kNewLine, InputSource{false, c.enhanced});
    EXPECT_EQ(outcome.raised, 0);
    EXPECT_EQ(outcome.line, c.line);
    EXPECT_EQ(bells(), c.bells);
  }
}

// Typed characters are gathered and put in together: when 16 are pending and another comes, at a
// pause, or before an editing key. A group that would take the line past 255 is dropped whole with
// one beep, so the results depend on where the groups are cut.
TEST_F(LineEditorTest, TheLineHoldsAtMost255BytesAndARefusedGroupBeepsOnce) {
  const std::string a255(255, 'a');
  const std::string a250(250, 'a');
  // 240 is 15 full groups. In 255 a's and a b without a pause, the last 15 a's and the b form the
  // 16th group; it would make 256, so 240 remain. Twenty b's after 240 lose the first 16 the same
  // way and keep four.
  const std::string a240(240, 'a');
  const EditCase cases[] = {
      {"the 256th character beeps", typed(a255) + kPause + typed("b") + kEnter, a255, 1},
      {"insert mode cannot grow a full line",
       typed(a255) + kPause + kHome + kIns + typed("b") + kEnter, a255, 1},
      {"overwrite still replaces in a full line",
       typed(a255) + kPause + kHome + typed("b") + kEnter, std::string("b").append(254, 'a'), 0},
      {"Right at the end of a full line beeps", typed(a255) + kPause + kRight + kEnter, a255, 1},
      {"Tab that would pass the limit puts in nothing", typed(a250) + kPause + kTab + kEnter, a250,
       1},
      {"a group that does not fit is refused whole",
       typed(a250) + kPause + typed("bcdefg") + kEnter, a250, 1},
      {"a pause splits the group",
       typed(a250) + kPause + typed("bcd") + kPause + typed("efg") + kEnter, a250 + "bcd", 1},
      {"without a pause the 256th character is refused with the 15 before it",
       typed(a255) + typed("b") + kEnter, std::string(240, 'a'), 1},
      {"a 17th character puts the 16 in first",
       typed(a240) + kPause + typed(std::string(20, 'b')) + kEnter, a240 + "bbbb", 1},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = run(c.keys);
    EXPECT_EQ(outcome.line, c.line);
    EXPECT_EQ(bells(), c.bells);
  }
}

// The pause makes the pending characters appear before the last wait, so that wait stands three
// columns after the origin, at 58. Attribute 0x1E is background 1 times 16 plus foreground 14.
TEST_F(LineEditorTest, TheLineIsDrawnFromTheOriginAndEnterGoesToTheNextRow) {
  console.setColour(14, 1);
  Outcome outcome = run(typed("AB") + ctrl('A') + kPause + kEnter);
  EXPECT_EQ(outcome.line, "AB\x01");
  EXPECT_EQ(platform.screenRow(2), kPrompt + "AB\x01");
  EXPECT_EQ(cell(2, 57), (platform::Cell{1, 0x1E}));  // the glyph of Ctrl-A, no code acting
  EXPECT_EQ(bells(), 0);
  EXPECT_EQ(platform.waits.front(), (Wait{2, 55, {7, 7}}));
  EXPECT_EQ(lastWait(), std::make_pair(2, 58));
  EXPECT_EQ(place(), std::make_pair(3, 1));
  EXPECT_TRUE(platform.screen().cursorShape().hidden());  // cursorVisible is false
}

// Backspace at index 0 takes the A and leaves "BCD"; after Right, the inserted "xy" goes before
// the C. The second run starts on row 3, and there Ctrl-End must also wipe the cells that showed
// "BCD".
TEST_F(LineEditorTest, ChangesRedrawTheRestOfTheLineAndBlankAnOldEnd) {
  run(typed("ABCD") + kHome + kBackspace + kPause + kRight + kIns + typed("xy") + kEnter);
  EXPECT_EQ(platform.screenRow(2), kPrompt + "BxyCD");
  run(typed("ABCD") + kHome + kRight + kCtrlEnd + kEnter);
  EXPECT_EQ(platform.screenRow(3), "A");
}

TEST_F(LineEditorTest, TheCursorTakesTheShapeOfTheModeWhileAKeyIsAwaited) {
  // The order of the cases matters: a shape given to locateCursor stays in force for later calls,
  // so the case without one comes first.
  struct ShapeCase {
    const char* name;
    std::optional<CursorShape> located;  // given to locateCursor before the call
    CursorShape overwrite, insert;
  } cases[] = {
      {"colour shapes", std::nullopt, {7, 7}, {4, 7}},
      {"shape set by locateCursor", CursorShape{11, 12}, {11, 12}, {4, 12}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.located) console.locateCursor({}, {}, {}, c.located->first, c.located->last);
    run(typed("A") + kPause + kIns + typed("B") + kPause + kIns + kEnter);
    // Pauses are not keys, so the five waits are for A, Ins, B, Ins and Enter. The shape changes
    // at the wait after each Ins: indexes 2 and 3 show insert mode, 1 and 4 overwrite. The
    // assertion stops the test before a short list is indexed.
    ASSERT_EQ(platform.waits.size(), 5u);
    EXPECT_EQ(platform.waits[1].shape, c.overwrite);
    EXPECT_EQ(platform.waits[2].shape, c.insert);
    EXPECT_EQ(platform.waits[3].shape, c.insert);
    EXPECT_EQ(platform.waits[4].shape, c.overwrite);
  }
  // The shape 11,12 from the last case still holds; this call only makes the cursor visible, so
  // readLine has to leave that shape showing instead of a hidden cursor.
  console.locateCursor({}, {}, 1);
  run({kEnter});
  EXPECT_EQ(platform.screen().cursorShape(), (CursorShape{11, 12}));  // cursorVisible: shown
}

// From column 55 a row has room for 26 characters, so 30 leave four on row 3 and the cursor in
// column 5. Both rows have to be blank after Esc.
TEST_F(LineEditorTest, EscOnAWrappedLineBlanksEveryCellAndReturnsToTheOrigin) {
  run(typed(std::string(30, 'x')) + kPause + kEsc + kPause + kEnter);
  EXPECT_EQ(afterPause(0), std::make_pair(3, 5));
  EXPECT_EQ(afterPause(1), std::make_pair(2, 55));
  EXPECT_EQ(platform.screenRow(2), kPrompt);
  EXPECT_EQ(platform.screenRow(3), "");
}

// Home brings the cursor back to row 2, so Enter moves to row 3 although the line's last four
// characters are there. They are not erased, and the Q replaces the first of them.
TEST_F(LineEditorTest, EnterOnTheFirstRowOfAWrappedLineGoesOnFromTheRowBelowIt) {
  Outcome outcome = run(typed(std::string(30, 'x')) + kHome + kEnter);
  EXPECT_EQ(outcome.line, std::string(30, 'x'));
  EXPECT_EQ(place(), std::make_pair(3, 1));
  console.printText("Q", LineEnd::kNone);
  EXPECT_EQ(platform.screenRow(3), "Qxxx");
}

TEST_F(LineEditorTest, ALineEndingInTheLastColumnShowsTheCursorOnTheNextRow) {
  // At the end of the line the cursor has no cell left on row 2 and shows at 3,1; Left takes it
  // back to column 80, on the last z. Enter is pressed with the cursor on row 3, so it goes on to
  // row 4.
  const std::string text(26, 'z');  // columns 55 to 80
  run(typed(text) + kPause + kLeft + kPause + kRight + kPause + kEnter);
  EXPECT_EQ(afterPause(0), std::make_pair(3, 1));
  EXPECT_EQ(afterPause(1), std::make_pair(2, 80));
  EXPECT_EQ(afterPause(2), std::make_pair(3, 1));
  EXPECT_EQ(place(), std::make_pair(4, 1));  // Enter leaves row 3 blank
  EXPECT_EQ(platform.screenRow(3), "");
}

// Row 25 lies outside the text window, so growth past row 24 scrolls the rows above it only. The
// 27th character forces one scroll: the prompt and 26 characters move to row 23 and the other four
// stand on row 24.
TEST_F(LineEditorTest, ALineGrowingPastTheBottomRowScrollsTheTextWindow) {
  console.locateCursor(25, 1);
  console.printText("reserved", LineEnd::kNone);
  console.locateCursor(24, 1);
  console.printText(kPrompt, LineEnd::kNone);
  run(typed(std::string(30, 'y')) + kPause + kEsc + kPause + kEnter);
  EXPECT_EQ(afterPause(0), std::make_pair(24, 5));
  EXPECT_EQ(afterPause(1), std::make_pair(23, 55));  // the origin moved up with the scroll
  EXPECT_EQ(platform.screenRow(23), kPrompt);
  EXPECT_EQ(platform.screenRow(24), "");
  EXPECT_EQ(platform.screenRow(25), "reserved");
  EXPECT_EQ(place(), std::make_pair(24, 1));
}

// Eighty characters fill the row and leave the wrap undone until more text comes. From row 5 the
// line simply starts on row 6; from row 24 the window scrolls first, so the dashes move to row 23
// and the line starts on row 24.
TEST_F(LineEditorTest, AWrapPendingAtTheStartPutsTheOriginOnTheNextRow) {
  struct PendingCase {
    int row;
    int lineRow;  // where the line shows
  } cases[] = {{5, 6}, {24, 24}};
  for (const PendingCase& c : cases) {
    SCOPED_TRACE(c.row);
    console.clearScreen();
    console.locateCursor(c.row, 1);
    console.printText(std::string(80, '-'), LineEnd::kNone);
    // Without the newline, Enter causes no scroll of its own, which would move the rows checked
    // below in the second case.
    run(typed("AB") + kPause + kEnter, LineFlags::kNoNewLine);
    EXPECT_EQ(platform.waits.front().row, c.lineRow);
    EXPECT_EQ(platform.waits.front().column, 1);
    EXPECT_EQ(platform.screenRow(c.lineRow), "AB");
    EXPECT_EQ(platform.screenRow(c.lineRow - 1), std::string(80, '-'));
  }
}

// Columns 75 to 80 take "012345"; the remaining four characters go on in the text window, on row
// 24, not below row 25. Row 25 does not take part in the scrolling, so its six characters stay.
TEST_F(LineEditorTest, AnOriginOnTheReservedRowKeepsItsFirstPartThere) {
  console.locateCursor(25, 75);
  run(typed("0123456789") + kPause + kEnter);
  EXPECT_EQ(platform.screenRow(25), std::string(74, ' ') + "012345");
  EXPECT_EQ(platform.screenRow(23), "6789");  // scrolled once more by Enter's newline
  EXPECT_EQ(afterPause(0), std::make_pair(24, 5));
  EXPECT_EQ(place(), std::make_pair(24, 1));
}

// The switch is kept in the console state, not in one readLine call, so the second run turns off
// what the first turned on. Drawing row 25 must not move the editing cursor: after "AB" it is
// still at 55 + 2 = 57.
TEST_F(LineEditorTest, CtrlTTogglesTheFunctionKeyLineAcrossCalls) {
  run(typed("AB") + ctrl('T') + kEnter);
  EXPECT_TRUE(console.state().keyLineShown);
  EXPECT_EQ(platform.screenRow(25).substr(0, 17), "1       2       3");
  EXPECT_EQ(lastWait(), std::make_pair(2, 57));
  run({ctrl('T'), kEnter});
  EXPECT_FALSE(console.state().keyLineShown);
  EXPECT_EQ(platform.screenRow(25), "");
}

// Left puts the cursor on the C, at index 2 and column 57. Enter accepts the whole line, not just
// the part before the cursor.
TEST_F(LineEditorTest, WithoutNewLineTheCursorStaysWhereEnterWasPressed) {
  Outcome outcome = run(typed("ABC") + kLeft + kEnter, LineFlags::kNoNewLine);
  EXPECT_EQ(outcome.line, "ABC");
  EXPECT_EQ(place(), std::make_pair(2, 57));
}

struct BreakCase {
  const char* name;
  Script keys;
  int row;
  std::string shown;  // the row after "*Break*" is written at the BIOS cursor
};

// A break moves the cursor to the end of the line even after Home, so the text written next does
// not cover it. Pending characters are drawn first, and 26 z's fill row 2, so the break text there
// begins on row 3. The destination keeps its old value.
TEST_F(LineEditorTest, BreakEndsWithTheCursorRightAfterTheText) {
  const BreakCase cases[] = {
      {"Ctrl-C after AB", typed("AB") + kPause + ctrl('C'), 2, kPrompt + "AB" + testing::kBreak},
      {"Ctrl-Break from the start of the line", typed("AB") + kHome + kCtrlBreak, 2,
       kPrompt + "AB" + testing::kBreak},
      {"pending characters go in first", typed("ABC") + ctrl('C'), 2,
       kPrompt + "ABC" + testing::kBreak},
      {"a line ending in the last column", typed(std::string(26, 'z')) + ctrl('C'), 3,
       testing::kBreak},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A broken line ends without a newline, so the prompt has to be set up again for each case.
    console.clearScreen();
    console.locateCursor(2, 1);
    console.printText(kPrompt, LineEnd::kNone);
    Outcome outcome = run(c.keys);
    EXPECT_EQ(outcome.raised, 0x800D);
    EXPECT_EQ(outcome.line, "old");
    // Written through the platform, not the console, so the text lands at the BIOS cursor and
    // shows where readLine left it.
    for (char ch : testing::kBreak) platform.directConsoleOutput(ch);  // as the ending does
    EXPECT_EQ(platform.screenRow(c.row), c.shown);
  }
}

struct RedirectedCase {
  const char* name;
  std::string input;
  ErrorCode raised;
  std::string line;
  std::string unread;  // what is left of standard input
  int bells = 0;
};

// Redirected input has no pauses, so characters stay pending until a 17th or an editing byte
// comes. In the last case 256 bytes make 16 groups: 15 go in, and the last, ten a's with "bcdefg",
// is refused with one beep.
TEST_F(LineEditorTest, RedirectedInputActsByteByByte) {
  const std::string a250(250, 'a');
  // The NUL case gives its length because the literal would otherwise end at the zero byte.
  // "A\xFE" and "B" are separate literals since B would be read as a hex digit of the escape.
  const RedirectedCase cases[] = {
      {"CR ends the line and the LF after it is not read", "C:\\X\r\nmore", 0, "C:\\X", "\nmore"},
      {"LF alone ends the line", "C:\\X\nmore", 0, "C:\\X", "more"},
      {"NUL is stored as 254", std::string("A\0B\r", 4), 0,
       "A\xFE"
       "B",
       ""},
      {"254 is refused with a beep",
       "A\xFE"
       "B\r",
       0, "AB", "", 1},
      {"224 is a character", "\xE0\r", 0, "\xE0", ""},
      {"editing bytes act", "AB\bC" + kEscByte + "XY\tZ\r", 0, "XY      Z", ""},
      {"byte 3 breaks", "AB\x03\r", 0x800D, "old", "\r"},
      {"empty input", "", 62, "old", ""},
      {"input ending before a line end", "AB", 62, "old", ""},
      {"pending bytes go in only as a group of 16 or before a key", a250 + "bcdefg\r", 0,
       std::string(240, 'a'), "", 1},
  };
  for (const RedirectedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = runRedirected(c.input);
    EXPECT_EQ(outcome.raised, c.raised);
    // After a break (0x800D) or the end of input (62) this is still "old": characters read before
    // that do not reach the destination.
    EXPECT_EQ(outcome.line, c.line);
    EXPECT_EQ(platform.input, c.unread);
    EXPECT_EQ(bells(), c.bells);
  }
}

// Esc removes the first "AB" from the screen. The four characters after it are still drawn
// although no line end came, so the BIOS cursor stands at 55 + 4 = 59.
TEST_F(LineEditorTest, RedirectedInputThatEndsLeavesTheCursorAfterTheEchoedText) {
  Outcome outcome = runRedirected("AB" + kEscByte + "C:\\X");
  EXPECT_EQ(outcome.raised, 62);
  EXPECT_EQ(platform.screenRow(2), kPrompt + "C:\\X");
  EXPECT_EQ(biosCursor(), std::make_pair(2, 59));
}

class RedirectedOutputTest : public LineEditorTest {
 protected:
  RedirectedOutputTest() : LineEditorTest(true) {}
};

// The beep is sent when Up is pressed, while the line is written on Enter; that puts \a before
// "ABC" in the output. The screen meanwhile shows the editing from 1,1, without the prompt.
TEST_F(RedirectedOutputTest, KeyboardEchoStaysOnTheScreenAndTheLineGoesToStandardOutput) {
  Outcome outcome = run(typed("ABC") + kUp + kHome + kEnter);
  EXPECT_EQ(outcome.line, "ABC");
  EXPECT_EQ(platform.stdoutText(), kPrompt + "\aABC\r\n");  // the beep goes there too
  EXPECT_EQ(platform.screenRow(1), "ABC");                  // the screen cursor stood at 1,1
  EXPECT_EQ(place(), std::make_pair(2, 1));  // the newline is shown on the screen as well
  EXPECT_EQ(console.state().outputColumn, 1);
}

// The output column and the screen cursor are counted apart: the prompt and line take 54 + 3
// columns, so output goes on in column 58, while the screen, which shows just the line, is at
// column 4.
TEST_F(RedirectedOutputTest, WithoutNewLineTheOutputColumnAdvances) {
  run(typed("ABC") + kEnter, LineFlags::kNoNewLine);
  EXPECT_EQ(platform.stdoutText(), kPrompt + "ABC");
  EXPECT_EQ(console.state().outputColumn, 58);
  EXPECT_EQ(place(), std::make_pair(1, 4));
}

// With nobody typing at the screen, no echo is drawn. The first run writes the line as edited,
// without the erased "AB"; the second is ended by byte 3, so its "C:\Y" is not written at all.
TEST_F(RedirectedOutputTest, WithBothRedirectedTheScreenIsLeftAlone) {
  // A known shape is set and the cursor place saved before the runs, so the checks at the end
  // prove that readLine changed neither.
  platform.screen().setCursorShape({6, 7});
  const std::pair<int, int> cursor{platform.screen().cursorRow(), platform.screen().cursorColumn()};
  runRedirected("AB" + kEscByte + "C:\\X\r");
  runRedirected("C:\\Y\x03");
  EXPECT_EQ(platform.stdoutText(), kPrompt + "C:\\X\r\n");
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(platform.screenRow(row), "");
  EXPECT_EQ(std::make_pair(platform.screen().cursorRow(), platform.screen().cursorColumn()),
            cursor);
  EXPECT_EQ(platform.screen().cursorShape(), (CursorShape{6, 7}));
  EXPECT_EQ(place(), std::make_pair(1, 1));
}

}  // namespace
}  // namespace destain::console
