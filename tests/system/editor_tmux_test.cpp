// tests/system/editor_tmux_test.cpp - the line editor of the real binary, typed at in a real
// terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/expected_output.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace destain::testing {
namespace {

// A colour sequence of the kind the listings carry: SGR, ECMA-48 8.3.117 (bold, yellow).
const std::string kSgrBoldYellow = "\x1b[1;33m";

class EditorInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    source = dir.write("DIR14G", "Dir" + kSgrBoldYellow + " listing\r\n\x1a");
    session = std::make_unique<TmuxSession>(destainInPane(dir.path()));
    ASSERT_TRUE(session->started());
    ASSERT_TRUE(session->waitForRow(2, kPrompt)) << "the prompt never appeared";
  }

  TempDir dir;
  std::filesystem::path source;
  std::unique_ptr<TmuxSession> session;
};

TEST_F(EditorInTmux, AnEditedLineNamesTheFileThatIsCopied) {
  session->type("dix");
  session->send({"Left"});  // onto the x
  ASSERT_TRUE(session->waitForCursorAt(56, 1));
  session->send({"IC"});  // insert mode
  session->type("r");
  session->send({"DC"});  // the x goes
  session->type("14g");
  ASSERT_TRUE(session->waitForRow(2, kPrompt + "dir14g"));
  const PaneCursor typed = session->cursor();
  EXPECT_EQ(typed.x, 60);
  EXPECT_EQ(typed.y, 1);
  // The line takes the prompt's colour: no rendition change between them.
  const std::vector<std::string> coloured = session->colouredRows();
  EXPECT_TRUE(std::any_of(coloured.begin(), coloured.end(), [](const std::string& row) {
    return row.find(kPrompt + "dir14g") != std::string::npos;
  }));
  session->send({"Enter"});
  ASSERT_TRUE(session->waitForExit().has_value());
  EXPECT_EQ(readFile(dir.path() / "dir14g.$$$"), "Dir listing\r\n");
  EXPECT_EQ(session->rows()[1], kPrompt + "dir14g");
}

TEST_F(EditorInTmux, AWrappedLineIsErasedAndRetypedBeforeEnter) {
  session->type(std::string(30, 'x'));
  ASSERT_TRUE(session->waitForRow(3, "xxxx"));
  const PaneCursor wrapped = session->cursor();
  EXPECT_EQ(wrapped.x, 4);
  EXPECT_EQ(wrapped.y, 2);
  session->send({"Escape"});
  ASSERT_TRUE(session->waitForRow(3, ""));
  EXPECT_TRUE(session->waitForCursorAt(54, 1));
  session->type("DIR14GX");
  session->send({"BSpace", "Home", "C-Right"});  // to the end: the line is one word
  session->send({"Enter"});
  ASSERT_TRUE(session->waitForExit().has_value());
  EXPECT_EQ(readFile(dir.path() / "DIR14G.$$$"), "Dir listing\r\n");
  EXPECT_EQ(session->rows()[1], kPrompt + "DIR14G");
}

// Each key the editor acts on by its scan code, as tmux sends it: the terminal's sequence becomes
// the PC key the editor knows. Typed after "ab cd", then an X that shows where the cursor went.
TEST(EditorKeysInTmux, EveryEditingKeyOfTheTerminalReachesTheEditor) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    std::vector<std::string> keys;
    std::string line;  // after the keys and the X
  };
  const Case cases[] = {
      {{"Left"}, "ab cX"},
      {{"Home"}, "Xb cd"},
      {{"Home", "End"}, "ab cdX"},
      {{"Home", "Right"}, "aX cd"},
      {{"C-Left"}, "ab Xd"},
      {{"Home", "C-Right"}, "ab Xd"},
      {{"Home", "Right", "C-End"}, "aX"},
      {{"Home", "IC"}, "Xab cd"},
      {{"Home", "DC"}, "X cd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.back());
    TempDir dir;
    TmuxSession session(destainInPane(dir.path()));
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitForRow(2, kPrompt)) << "the prompt never appeared";
    session.type("ab cd");
    ASSERT_TRUE(session.waitForRow(2, kPrompt + "ab cd"));
    session.send(c.keys);
    session.type("X");
    EXPECT_TRUE(session.waitForRow(2, kPrompt + c.line)) << session.rows()[1];
  }
}

TEST_F(EditorInTmux, CtrlCEndsWithBreakRightAfterTheTypedText) {
  session->type("C:\\X");
  ASSERT_TRUE(session->waitForRow(2, kPrompt + "C:\\X"));
  session->send({"Home", "C-c"});
  ASSERT_TRUE(session->waitForRow(2, kPrompt + "C:\\X" + kBreak));
  EXPECT_TRUE(session->waitForRow(3, kHitAnyKey));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "X.$$$"));
}

}  // namespace
}  // namespace destain::testing
