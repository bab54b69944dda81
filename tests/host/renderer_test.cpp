// tests/host/renderer_test.cpp - the pure renderer: the frames it makes from a screen model, byte
// for byte, for terminals of every size and set of functions, and those frames replayed in a real
// terminal (tmux). HostTerminal, which sends them to the user's terminal, is tested in
// host_terminal_test.cpp.
#include "host/terminal/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace destain::host {
namespace {

namespace tc = ecma48;

// The expected streams, built from the named codes.
std::string sequence(const std::string& parameters, const std::string& final) {
  return std::string{tc::kEscape, tc::kCsiSecond} + parameters + final;
}
std::string cup(int row, int column) {  // 1-based, as the terminal counts
  return sequence(std::to_string(row) + tc::kSeparator + std::to_string(column),
                  {tc::kCursorPosition});
}
std::string sgr(const std::vector<int>& parameters) {
  std::string text;
  for (int parameter : parameters) {
    if (!text.empty()) text += tc::kSeparator;
    text += std::to_string(parameter);
  }
  return sequence(text, {tc::kSelectGraphic});
}
std::string decset(int mode) {
  return sequence(tc::kPrivateMarker + std::to_string(mode), {tc::kSetMode});
}
std::string decrst(int mode) {
  return sequence(tc::kPrivateMarker + std::to_string(mode), {tc::kResetMode});
}
std::string eraseDisplay() {
  return sequence(std::to_string(tc::kEraseWholeDisplay), {tc::kEraseDisplay});
}
std::string cursorStyle(int style) {
  return sequence(std::to_string(style), {tc::kCursorStyleIntermediate, tc::kCursorStyle});
}
std::string bells(int count) {
  return std::string(count, tc::kBell);
}
// A frame that draws cells: synchronized, autowrap off while `cells` are drawn, then `cursor`.
std::string drawn(const std::string& cells, const std::string& cursor = "") {
  return decset(tc::kSynchronizedUpdateMode) + decrst(tc::kAutowrapMode) + cells +
         decset(tc::kAutowrapMode) + cursor + decrst(tc::kSynchronizedUpdateMode);
}
const std::string kHideCursor = decrst(tc::kCursorVisibleMode);
const std::string kShowCursor = decset(tc::kCursorVisibleMode);
const std::string kClearGrey = sgr({tc::kSgrReset, 37, 40}) + eraseDisplay();

constexpr CursorShape kHidden{0x27, 7};
constexpr CursorShape kOverwrite{7, 7};
constexpr CursorShape kInsert{4, 7};

void put(ScreenModel& screen, int row, int column, const std::string& text,
         std::uint8_t attribute = 0x07) {
  for (unsigned char character : text) {
    screen.cell(row, column++) = Cell{character, attribute};
  }
}

// A 6 x 3 model on a 6 x 3 terminal, "AB" at the top left in light grey, cursor hidden.
ScreenModel baseScreen() {
  ScreenModel screen;
  screen.setLayout(6, 3);
  screen.setCursorShape(kHidden);
  put(screen, 0, 0, "AB");
  return screen;
}

TEST(RendererFirstFrame, ClearsThenDrawsEveryOtherCell) {
  ScreenModel screen = baseScreen();
  put(screen, 2, 5, "C", 0x1E);  // yellow on blue, in the bottom right cell
  Renderer renderer;
  renderer.setTerminalSize(3, 6);
  const std::string expected =
      drawn(kClearGrey + cup(1, 1) + "AB" + cup(3, 6) + sgr({93, 44}) + "C", kHideCursor);
  EXPECT_EQ(renderer.frame(screen), expected);
  EXPECT_EQ(renderer.frame(screen), "");
  renderer.invalidate();
  EXPECT_EQ(renderer.frame(screen), expected);
  renderer.setTerminalSize(3, 6);
  EXPECT_EQ(renderer.frame(screen), expected);
}

TEST(RendererFirstFrame, ClearsInTheColourOfMostBlanks) {
  ScreenModel screen = baseScreen();
  screen.scrollUp(0, 0x17, 0, 0, 2, 5);
  screen.cell(0, 0) = Cell{' ', 0x07};
  Renderer renderer;
  renderer.setTerminalSize(3, 6);
  EXPECT_EQ(renderer.frame(screen),
            drawn(sgr({tc::kSgrReset, 37, 44}) + eraseDisplay() + cup(1, 1) + sgr({40}) + " ",
                  kHideCursor));
}

TEST(RendererFirstFrame, ColoursMapFromPcNumbers) {
  // PC colours count blue 1, green 2, red 4, bright 8; the terminal's red 1, green 2, blue 4.
  const int foregrounds[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  const int backgrounds[8] = {40, 44, 42, 46, 41, 45, 43, 47};
  for (int attribute = 0; attribute < 256; ++attribute) {
    ScreenModel screen;
    screen.setLayout(1, 1);
    screen.setCursorShape(kHidden);
    screen.cell(0, 0) = Cell{'X', static_cast<std::uint8_t>(attribute)};
    Renderer renderer;
    renderer.setTerminalSize(1, 1);
    std::vector<int> parameters = {tc::kSgrReset, foregrounds[attribute & 15],
                                   backgrounds[(attribute >> 4) & 7]};
    if (attribute & 0x80) parameters.push_back(tc::kSgrBlink);
    EXPECT_EQ(renderer.frame(screen),
              drawn(sgr(parameters) + eraseDisplay() + cup(1, 1) + "X", kHideCursor))
        << "attribute " << attribute;
  }
}

struct ChangeCase {
  const char* name;
  std::function<void(ScreenModel&)> setup;   // before the first frame, on top of baseScreen()
  std::function<void(ScreenModel&)> change;  // between the first frame and the checked one
  std::string expected;
  int bells = 0;
};

TEST(RendererChanges, SendOnlyWhatChanged) {
  auto none = [](ScreenModel&) {};
  auto visibleCursor = [](ScreenModel& s) {
    s.setCursor(1, 2);
    s.setCursorShape(kOverwrite);
  };
  const std::vector<ChangeCase> cases = {
      {"no change", none, none, ""},
      {"one cell in the same colour", none, [](ScreenModel& s) { put(s, 1, 2, "X"); },
       drawn(cup(2, 3) + "X")},
      {"one cell in a new foreground", none, [](ScreenModel& s) { put(s, 1, 2, "X", 0x0C); },
       drawn(cup(2, 3) + sgr({91}) + "X")},
      {"foreground, background and blink in one SGR", none,
       [](ScreenModel& s) { put(s, 1, 2, "X", 0x9C); }, drawn(cup(2, 3) + sgr({91, 44, 5}) + "X")},
      {"colour changes back within a run", none,
       [](ScreenModel& s) {
         put(s, 1, 0, "X", 0x87);
         put(s, 1, 1, "Y");
       },
       drawn(cup(2, 1) + sgr({5}) + "X" + sgr({25}) + "Y")},
      {"adjacent cells need one move", none, [](ScreenModel& s) { put(s, 1, 2, "XY"); },
       drawn(cup(2, 3) + "XY")},
      {"separate cells need a move each", none,
       [](ScreenModel& s) {
         put(s, 0, 4, "X");
         put(s, 2, 0, "Y");
       },
       drawn(cup(1, 5) + "X" + cup(3, 1) + "Y")},
      {"bottom right cell, autowrap off", none, [](ScreenModel& s) { put(s, 2, 5, "Z"); },
       drawn(cup(3, 6) + "Z")},
      {"only the attribute changes", none, [](ScreenModel& s) { s.cell(0, 1).attribute = 0x70; },
       drawn(cup(1, 2) + sgr({30, 47}) + "B")},
      {"control bytes show their glyphs", none,
       [](ScreenModel& s) {
         put(s, 1, 0, {1, 27, 7, 127, 13});
       },
       drawn(cup(2, 1) + "\u263A\u2190\u2022\u2302\u266A")},
      {"byte 00 over a letter is a blank", none, [](ScreenModel& s) { s.cell(0, 0).character = 0; },
       drawn(cup(1, 1) + " ")},
      {"byte 00 over a blank changes nothing", none,
       [](ScreenModel& s) { s.cell(1, 0).character = 0; }, ""},
      {"scroll redraws the rows that changed",
       [](ScreenModel& s) {
         put(s, 0, 0, "AAA");
         put(s, 1, 0, "BBB");
         put(s, 2, 0, "CCC");
       },
       [](ScreenModel& s) { s.scrollUp(1, 0x07, 0, 0, 2, 5); },
       drawn(cup(1, 1) + "BBB" + cup(2, 1) + "CCC" + cup(3, 1) + "   ")},
      {"bells alone", none, none, bells(2), 2},
      {"bell after the cells", none, [](ScreenModel& s) { put(s, 1, 2, "X"); },
       drawn(cup(2, 3) + "X") + bells(1), 1},
      {"cursor shown in the overwrite shape", none, visibleCursor,
       cup(2, 3) + cursorStyle(tc::kCursorSteadyUnderline) + kShowCursor},
      {"cursor moves", visibleCursor, [](ScreenModel& s) { s.setCursor(0, 0); }, cup(1, 1)},
      {"cursor takes the insert shape", visibleCursor,
       [](ScreenModel& s) { s.setCursorShape(kInsert); }, cursorStyle(tc::kCursorSteadyBlock)},
      {"cursor hidden", visibleCursor, [](ScreenModel& s) { s.setCursorShape(kHidden); },
       kHideCursor},
      {"hidden cursor moving sends nothing", none, [](ScreenModel& s) { s.setCursor(2, 2); }, ""},
      {"cursor goes back after a cell elsewhere", visibleCursor,
       [](ScreenModel& s) { put(s, 0, 3, "Z"); }, drawn(cup(1, 4) + "Z", cup(2, 3))},
      {"cursor stays after the cell before it", visibleCursor,
       [](ScreenModel& s) { put(s, 1, 1, "Q"); }, drawn(cup(2, 2) + "Q")},
      {"cursor stays on the last column after a glyph there",
       [](ScreenModel& s) {
         s.setCursor(1, 5);
         s.setCursorShape(kOverwrite);
       },
       [](ScreenModel& s) { put(s, 1, 4, "XY"); }, drawn(cup(2, 5) + "XY")},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel screen = baseScreen();
    c.setup(screen);
    Renderer renderer;
    renderer.setTerminalSize(3, 6);
    renderer.frame(screen);
    c.change(screen);
    EXPECT_EQ(renderer.frame(screen, c.bells), c.expected);
    EXPECT_EQ(renderer.frame(screen), "") << "a second frame has nothing left to send";
  }
}

TEST(Viewport, FollowsTheCursorByAsLittleAsItCan) {
  struct Case {
    const char* name;
    int terminalRows, terminalColumns;
    int fromRow, fromColumn;  // the cursor the window followed first
    int row, column;          // the cursor it then follows
    int top, left, rows, columns;
  };
  // A model of 25 rows by 80 columns.
  const Case cases[] = {
      {"a terminal as large as the model shows all of it", 25, 80, 0, 0, 24, 79, 0, 0, 25, 80},
      {"a larger terminal shows the model alone", 30, 100, 0, 0, 24, 79, 0, 0, 25, 80},
      {"a cursor inside the window leaves it in place", 10, 40, 0, 0, 9, 39, 0, 0, 10, 40},
      {"one row below: down one row", 10, 40, 0, 0, 10, 0, 1, 0, 10, 40},
      {"far right: the cursor's column is the last one shown", 10, 40, 0, 0, 0, 60, 0, 21, 10, 40},
      {"back inside after a move: stays", 10, 40, 20, 60, 15, 30, 11, 21, 10, 40},
      {"above and left of the window: it comes back just so far", 10, 40, 20, 60, 5, 3, 5, 3, 10,
       40},
      {"a cursor off the model counts as its nearest cell", 5, 20, 0, 0, 99, 99, 20, 60, 5, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewport window;
    window.follow(25, 80, c.terminalRows, c.terminalColumns, c.fromRow, c.fromColumn);
    window.follow(25, 80, c.terminalRows, c.terminalColumns, c.row, c.column);
    EXPECT_EQ(window.top(), c.top);
    EXPECT_EQ(window.left(), c.left);
    EXPECT_EQ(window.rows(), c.rows);
    EXPECT_EQ(window.columns(), c.columns);
  }
}

TEST(RendererWindow, ASmallTerminalShowsTheWindowThatHoldsTheCursor) {
  // A 6 x 3 model on a 3 x 2 terminal: a row whose text goes on beyond an edge of the window
  // shows a mark in that edge's cell.
  ScreenModel screen = baseScreen();
  put(screen, 0, 0, "ABCDEF");
  put(screen, 1, 0, "ghijkl");
  put(screen, 2, 0, "GHIJKL");
  screen.setCursorShape(kOverwrite);
  Renderer renderer;
  renderer.setTerminalSize(2, 3);
  const std::string right = "\u00BB";
  const std::string left = "\u00AB";
  EXPECT_EQ(renderer.frame(screen),
            drawn(kClearGrey + cup(1, 1) + "AB" + right + cup(2, 1) + "gh" + right,
                  cup(1, 1) + cursorStyle(tc::kCursorSteadyUnderline) + kShowCursor));

  // The cursor below the window: it moves down one row and only the changed cells are drawn.
  screen.setCursor(2, 1);
  EXPECT_EQ(renderer.frame(screen), drawn("gh" + cup(2, 1) + "GH", cup(2, 2)));
  // Right of the window: it moves right as far as the cell after the cursor, where the row goes
  // on; the rows now go on to the left.
  screen.setCursor(2, 4);
  EXPECT_EQ(renderer.frame(screen),
            drawn(cup(1, 1) + left + "kl" + cup(2, 1) + left + "KL", cup(2, 2)));
  // Moving inside the window moves the terminal's cursor alone.
  screen.setCursor(1, 4);
  EXPECT_EQ(renderer.frame(screen), cup(1, 2));
  // A cell that changed outside the window is not drawn.
  put(screen, 0, 5, "Z");
  EXPECT_EQ(renderer.frame(screen), "");

  // The cursor is kept off an edge its row goes on beyond: no mark covers its cell.
  Renderer typing;
  typing.setTerminalSize(2, 3);
  screen.setCursor(1, 2);
  const std::string bytes = typing.frame(screen);
  EXPECT_EQ(typing.window().left(), 1);
  EXPECT_NE(bytes.find(left + "i" + right), std::string::npos);
  EXPECT_NE(bytes.find(cup(2, 2) + cursorStyle(tc::kCursorSteadyUnderline)), std::string::npos);
}

// The running count on the 80 x 25 screen, its cursor hidden on the row below, and the closing
// lines after it: on a smaller terminal the window holds the count while it runs; at the end it
// holds the cursor's row and the last words of as many rows shown as one window can (the count,
// the copy's name), else still the count.
TEST(RendererWindow, AHiddenCursorsWindowHoldsTheTextLastWritten) {
  struct Case {
    int rows, columns;  // the terminal
    int left;           // the window's first column once the count is written
    int endLeft;        // and at the end
  };
  const Case cases[] = {{6, 48, 1, 10},
                        {6, 45, 4, 13},
                        {6, 30, 19, 28},
                        {5, 20, 29, 29},
                        {25, 80, 0, 0},
                        // The prompt's row is in view at the end too; its last word (the arrow and
                        // the path) fits in no window with the count: the count and the name
                        // come first.
                        {10, 45, 4, 15}};
  // The rows are the test's own model of a closing screen: the columns above are worked out for
  // these lengths, so they stay as they are when the program's messages change.
  const std::string label = "Total number of characters processed =";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    ScreenModel screen;
    screen.setLayout(80, 25);
    put(screen, 0, 0, "Example: C:\\KEB\\GEN\\DIR14G");
    put(screen, 1, 0, "Enter drive, path and name of directory to destain -->dir14g");
    screen.setCursor(1, 60);
    screen.setCursorShape(kOverwrite);
    Renderer renderer;
    renderer.setTerminalSize(c.rows, c.columns);
    renderer.frame(screen);
    EXPECT_TRUE(renderer.window().holds(1, 59) && renderer.window().holds(1, 60));

    put(screen, 4, 0, label);
    screen.setCursorShape(kHidden);
    for (const char* count : {" 186991409 ", " 1869914090 "}) {
      put(screen, 4, static_cast<int>(label.size()), count);
      screen.setCursor(5, 0);
      renderer.frame(screen);
      const int end = static_cast<int>(label.size() + std::strlen(count)) - 2;
      EXPECT_TRUE(renderer.window().holds(4, 39) && renderer.window().holds(4, end)) << count;
    }
    EXPECT_EQ(renderer.window().left(), c.left);
    EXPECT_EQ(renderer.frame(screen), "") << "nothing new: the window stays";
    EXPECT_EQ(renderer.window().left(), c.left);

    put(screen, 6, 0, "Rewritten directory is called dir14g.$$$");
    put(screen, 7, 0, "Please rename as you see fit. Original dir14g is unharmed.");
    screen.setCursor(8, 0);
    screen.setCursorShape(kOverwrite);
    renderer.frame(screen, 0, true);
    EXPECT_EQ(renderer.window().left(), c.endLeft);
    EXPECT_TRUE(renderer.window().holds(4, 48)) << "the count stays in view at the end";
    EXPECT_TRUE(renderer.window().holds(8, c.endLeft)) << "and the cursor's row";
  }
}

TEST(RendererWindow, GivesTheTerminalBackBelowWhatWasShown) {
  ScreenModel screen = baseScreen();
  screen.setCursor(2, 4);
  screen.setCursorShape(kOverwrite);
  Renderer renderer;
  renderer.setTerminalSize(2, 3);
  renderer.frame(screen);  // the window: rows 1 and 2, columns 2 to 4
  const std::string modes =
      decset(tc::kAutowrapMode) + sgr({tc::kSgrReset}) + cursorStyle(tc::kCursorStyleDefault);
  EXPECT_EQ(renderer.restore(2, 4), modes + cup(2, 3) + kShowCursor)
      << "the cursor where the terminal showed it";
  renderer.frame(screen);
  // Below the last row shown: the terminal scrolls, the cursor at the start of a row of its own.
  EXPECT_EQ(renderer.restoreBelow(2), modes + cup(2, 1) + kShowCursor + "\r\n");
  renderer.frame(screen);
  EXPECT_EQ(renderer.restoreBelow(1), modes + cup(1, 1) + kShowCursor + "\r\n");
}

TEST(RendererLayout, NeverSendsAControlByteButInSequences) {
  ScreenModel screen;
  screen.setLayout(16, 16);
  for (int byte = 0; byte < 256; ++byte) {
    screen.cell(byte / 16, byte % 16) = Cell{static_cast<std::uint8_t>(byte), 0x07};
  }
  Renderer renderer;
  renderer.setTerminalSize(16, 16);
  const std::string bytes = renderer.frame(screen);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == static_cast<unsigned char>(tc::kEscape)) {
      ASSERT_LT(i + 1, bytes.size());
      EXPECT_EQ(bytes[i + 1], tc::kCsiSecond) << "at " << i;
    } else {
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "byte " << int(byte) << " at " << i;
    }
  }
}

TEST(RendererRestore, GivesTheTerminalBackThenRedrawsInFull) {
  ScreenModel screen = baseScreen();
  Renderer renderer;
  renderer.setTerminalSize(3, 6);
  const std::string first = renderer.frame(screen);
  EXPECT_EQ(renderer.restore(1, 2), decset(tc::kAutowrapMode) + sgr({tc::kSgrReset}) +
                                        cursorStyle(tc::kCursorStyleDefault) + cup(2, 3) +
                                        kShowCursor);
  EXPECT_EQ(renderer.frame(screen), first);
  EXPECT_NE(renderer.restore(30, 90).find(cup(3, 6)), std::string::npos)
      << "the cursor is kept inside the terminal";
}

TEST(RendererCursor, ShapeChoosesTheStyle) {
  struct Case {
    CursorShape shape;
    int style;
  };
  const Case cases[] = {
      {{7, 7}, tc::kCursorSteadyUnderline},   {{6, 7}, tc::kCursorSteadyUnderline},
      {{11, 12}, tc::kCursorSteadyUnderline}, {{4, 7}, tc::kCursorSteadyBlock},
      {{4, 12}, tc::kCursorSteadyBlock},      {{0, 7}, tc::kCursorSteadyBlock},
      {{7, 1}, tc::kCursorSteadyBlock},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cursorStyleOf(c.shape), c.style) << int(c.shape.first) << ".." << int(c.shape.last);
  }
}

// ---- Terminals with other functions ----

// The ANSI defaults with the changes `change` makes.
TerminalCapabilities capabilitiesWith(const std::function<void(TerminalCapabilities&)>& change) {
  TerminalCapabilities capabilities = ansiCapabilities();
  change(capabilities);
  return capabilities;
}

// Eight colours and no cursor styles (the Linux console), with marked cursor visibility strings.
void eightColours(TerminalCapabilities& c) {
  c.colours = 8;
  c.blockCursor = c.underlineCursor = c.defaultCursor = "";
  c.hideCursor = "<hide>";
  c.showCursor = "<show>";
  c.endShowCursor = "<end show>";
}
// No colours and no cursor visibility (a VT100).
void noColours(TerminalCapabilities& c) {
  eightColours(c);
  c.colours = -1;
  c.hideCursor = c.showCursor = c.endShowCursor = "";
}

TEST(RendererCapabilities, FramesUseTheTerminalsOwnFunctions) {
  struct Case {
    const char* name;
    std::function<void(TerminalCapabilities&)> capabilities;
    std::function<void(ScreenModel&)> change;  // on top of baseScreen(), before the first frame
    std::string expected;
  };
  auto latin1Glyphs = [](TerminalCapabilities& c) {
    c.glyphs = encodeGlyphs([](char32_t codePoint) -> std::optional<std::string> {
      if (codePoint >= 0x100) return std::nullopt;
      return std::string(1, static_cast<char>(codePoint));
    });
  };
  auto brightCorner = [](ScreenModel& s) { put(s, 2, 5, "C", 0x1E); };
  auto brightThenNormal = [](ScreenModel& s) {
    put(s, 1, 0, "X", 0x0F);
    put(s, 1, 1, "Y", 0x0E);
    put(s, 1, 2, "Z", 0x07);
    put(s, 1, 3, "W", 0x01);
  };
  auto shownCursor = [](ScreenModel& s) {
    s.setCursor(1, 2);
    s.setCursorShape(kInsert);
  };
  const std::string prefix = kClearGrey + cup(1, 1) + "AB";
  const std::string monoPrefix = sgr({tc::kSgrReset}) + eraseDisplay() + cup(1, 1) + "AB";
  const std::vector<Case> cases = {
      {"8 colours: bright is bold", eightColours, brightCorner,
       drawn(prefix + cup(3, 6) + sgr({33, tc::kSgrBold, 44}) + "C", "<hide>")},
      {"8 colours: bold ends with a reset", eightColours, brightThenNormal,
       drawn(prefix + cup(2, 1) + sgr({tc::kSgrBold}) + "X" + sgr({33}) + "Y" +
                 sgr({tc::kSgrReset, 37, 40}) + "Z" + sgr({34}) + "W",
             "<hide>")},
      {"no colours: bold and blink alone", noColours,
       [](ScreenModel& s) {
         put(s, 1, 0, "X", 0x8F);
         put(s, 1, 1, "Y", 0x01);
       },
       drawn(monoPrefix + cup(2, 1) + sgr({tc::kSgrBold, tc::kSgrBlink}) + "X" +
             sgr({tc::kSgrReset}) + "Y")},
      {"no colours: a change of colour alone sends nothing", noColours,
       [](ScreenModel& s) { put(s, 1, 0, "XY", 0x01); }, drawn(monoPrefix + cup(2, 1) + "XY")},
      {"no cursor styles: the cursor is only shown", eightColours, shownCursor,
       drawn(prefix, cup(2, 3) + "<show>")},
      {"no cursor visibility: nothing for it", noColours, shownCursor,
       drawn(monoPrefix, cup(2, 3))},
      {"column first from 0",
       [](TerminalCapabilities& c) {
         c.cursorAddressing = {"<at ", ",", ">", true, 0};
       },
       [](ScreenModel& s) { put(s, 2, 4, "Q"); },
       drawn(kClearGrey + "<at 0,0>AB<at 4,2>Q", kHideCursor)},
      {"glyphs in the terminal's set", latin1Glyphs,
       [](ScreenModel& s) {
         put(s, 1, 0, {'\x82', '\x01', '\xC4'});
       },
       drawn(prefix + cup(2, 1) + "\xE9o-", kHideCursor)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel screen = baseScreen();
    c.change(screen);
    Renderer renderer;
    renderer.setCapabilities(capabilitiesWith(c.capabilities));
    renderer.setTerminalSize(3, 6);
    EXPECT_EQ(renderer.frame(screen), c.expected);
    EXPECT_EQ(renderer.frame(screen), "") << "a second frame has nothing left to send";
  }
}

TEST(RendererCapabilities, RestoreSendsOnlyWhatTheTerminalHas) {
  ScreenModel screen = baseScreen();
  Renderer renderer;
  renderer.setCapabilities(capabilitiesWith(eightColours));
  renderer.setTerminalSize(3, 6);
  renderer.frame(screen);
  EXPECT_EQ(renderer.restore(1, 2),
            decset(tc::kAutowrapMode) + sgr({tc::kSgrReset}) + cup(2, 3) + "<end show>");
  renderer.setCapabilities(capabilitiesWith(noColours));
  EXPECT_EQ(renderer.restore(1, 2), decset(tc::kAutowrapMode) + sgr({tc::kSgrReset}) + cup(2, 3));
}

// The glyph lookup (the locale) is asked once, by the first frame that draws a glyph other than
// the blank and printable ASCII; until then, and for those, the capabilities' glyphs serve.
TEST(RendererCapabilities, TheGlyphLookupIsAskedAtTheFirstGlyphItDecides) {
  const GlyphEncoding latin1 = encodeGlyphs([](char32_t codePoint) -> std::optional<std::string> {
    if (codePoint >= 0x100) return std::nullopt;
    return std::string(1, static_cast<char>(codePoint));
  });
  int asked = 0;
  Renderer renderer;
  renderer.setGlyphLookup([&]() -> const GlyphEncoding& {
    ++asked;
    return latin1;
  });
  renderer.setTerminalSize(3, 6);
  struct Step {
    const char* name;
    int row;
    std::string text;    // written yellow on blue, so that even a blank is drawn
    std::string glyphs;  // what the frame draws for `text`
    int asked;           // the lookups made so far
  };
  const Step steps[] = {
      {"printable ASCII", 1, " ~}", " ~}", 0},
      {"the blank of byte 00h", 2, std::string(1, '\0'), " ", 0},
      {"a glyph the set decides", 1, "\x7F\x01", "^o", 1},
      {"the set's glyphs after it", 2,
       "\x82"
       "A",
       "\xE9"
       "A",
       1},
  };
  ScreenModel screen = baseScreen();
  EXPECT_EQ(renderer.frame(screen), drawn(kClearGrey + cup(1, 1) + "AB", kHideCursor));
  EXPECT_EQ(asked, 0);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    put(screen, step.row, 0, step.text, 0x1E);
    const std::string frame = renderer.frame(screen);
    EXPECT_NE(frame.find(step.glyphs), std::string::npos) << frame;
    EXPECT_EQ(asked, step.asked);
  }
}

// ---- The frames replayed in a real terminal (tmux) ----

TEST(RendererInTmux, RandomEditsShowAsTheModel) {
  if (!testing::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  constexpr int kRows = 8;
  constexpr int kColumns = 30;
  testing::TempDir folder;

  // A model larger than the terminal both ways, edited at random between frames, with the
  // cursor (and so the window) moved at random.
  ScreenModel screen;
  screen.setLayout(40, 10);
  Renderer renderer;
  renderer.setTerminalSize(kRows, kColumns);
  std::mt19937 random(1234);
  auto pick = [&random](int below) { return static_cast<int>(random() % below); };
  std::string stream;
  for (int frame = 0; frame < 300; ++frame) {
    const int edits = pick(12);
    for (int e = 0; e < edits; ++e) {
      const int row = pick(10);
      const int column = pick(40);
      const int length = 1 + pick(8);
      const auto attribute = static_cast<std::uint8_t>(pick(4) == 0 ? pick(256) : 0x07 + pick(9));
      for (int i = 0; i < length && column + i < 40; ++i) {
        screen.cell(row, column + i) = Cell{static_cast<std::uint8_t>(pick(256)), attribute};
      }
    }
    if (pick(10) == 0) {
      screen.scrollUp(1, static_cast<std::uint8_t>(pick(128)), 0, 0, 8, 39);
    }
    if (pick(3) == 0) {
      screen.setCursor(pick(10), pick(40));
      const CursorShape shapes[] = {kHidden, kOverwrite, kInsert};
      screen.setCursorShape(shapes[pick(3)]);
    }
    if (frame == 150) renderer.invalidate();
    stream += renderer.frame(screen);
  }
  // End with the cursor visible inside the terminal, so tmux can report its place.
  screen.setCursor(3, 17);
  screen.setCursorShape(kOverwrite);
  stream += renderer.frame(screen);
  const auto frames = folder.write("frames.bin", stream);

  testing::TmuxSession pane(testing::rawBytesInPane(frames, kColumns, kRows));
  ASSERT_TRUE(pane.started());
  ASSERT_EQ(pane.waitForExit(), 0) << "the frames were not all written";
  const auto shown = pane.cells();
  const testing::PaneCursor cursor = pane.cursor();

  // The terminal shows the window of the model that holds the last cursor.
  const Viewport& window = renderer.window();
  ASSERT_TRUE(window.holds(3, 17));
  ASSERT_GE(shown.size(), static_cast<std::size_t>(kRows));
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
      Cell wanted = screen.cell(window.top() + row, window.left() + column);
      // The edge cells of a row whose text goes on beyond the window show its mark.
      const Cell* line = &screen.cell(window.top() + row, 0);
      auto text = [line](int from, int to) {
        return std::any_of(line + from, line + to,
                           [](Cell cell) { return cell.character != 0 && cell.character != ' '; });
      };
      const int right = window.left() + kColumns;
      if (column == kColumns - 1 && text(right, 40)) wanted.character = 0xAF;
      if (column == 0 && window.left() > 0 && text(0, window.left())) wanted.character = 0xAE;
      const bool blank = wanted.character == 0 || wanted.character == ' ';
      if (column >= static_cast<int>(shown[row].size())) {
        // tmux leaves out trailing blanks.
        EXPECT_TRUE(blank);
        continue;
      }
      // tmux reports the colours by the SGR parameters that select them: 40-47 for a background,
      // 30-37 for a foreground and 90-97 for a bright one.
      const testing::PaneCell& cell = shown[row][column];
      EXPECT_EQ(cell.glyph, std::string(cp437Glyph(wanted.character)));
      EXPECT_EQ(cell.background, 40 + sgrColourIndex((wanted.attribute >> 4) & 7));
      if (!blank) {
        const int foreground = wanted.attribute & 15;
        EXPECT_EQ(cell.foreground,
                  ((foreground & 8) != 0 ? 90 : 30) + sgrColourIndex(foreground & 7));
        EXPECT_EQ(cell.blink, (wanted.attribute & 0x80) != 0);
      }
    }
  }
  EXPECT_EQ(cursor.y, 3 - window.top()) << testing::describe(cursor);
  EXPECT_EQ(cursor.x, 17 - window.left()) << testing::describe(cursor);
}

}  // namespace
}  // namespace destain::host
