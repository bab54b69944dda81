// tests/system/editor_tmux_test.cpp - the line editor of the real binary, typed at in a real
// terminal.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace destain::testing {
namespace {

const std::string kPrompt = "Enter drive, path and name of directory to destain -->";
// A colour sequence of the kind the listings carry: SGR, ECMA-48 8.3.117 (bold, yellow).
const std::string kSgrBoldYellow = "\x1b[1;33m";

// The text as one word for the shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Runs a shell command; returns its standard output, or nullopt when it fails.
std::optional<std::string> shell(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  std::array<char, 4096> buffer;
  std::size_t got = 0;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    output.append(buffer.data(), got);
  if (pclose(pipe) != 0) return std::nullopt;
  return output;
}

bool tmuxAvailable() {
  return shell("tmux -V").has_value();
}

// The binary running in an 80 x 25 tmux session on a server of its own, in `folder` mapped as
// drive C.
class TmuxSession {
 public:
  explicit TmuxSession(const std::filesystem::path& folder) {
    socket_ = (socketDir_.path() / "tmux").string();
    const std::string program = "env DESTAIN_DRIVES=C=" + quoted(folder.string()) + " " +
                                quoted(DESTAIN_BINARY) + "; echo EXITED; sleep 60";
    started_ = shell(tmux() + " new-session -d -x 80 -y 25 -c " + quoted(folder.string()) + " " +
                     quoted(program))
                   .has_value();
  }
  ~TmuxSession() { shell(tmux() + " kill-server"); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  // Sends each argument as tmux key names (Left, BSpace, C-c) or, with `literal`, as text.
  void send(const std::vector<std::string>& keys, bool literal = false) {
    std::string command = tmux() + " send-keys" + (literal ? " -l" : "");
    for (const std::string& key : keys) command += " " + quoted(key);
    shell(command);
  }
  void type(const std::string& text) { send({text}, true); }
  // The rows of the pane, without colours.
  std::vector<std::string> rows() {
    std::vector<std::string> lines;
    std::string text = shell(tmux() + " capture-pane -p").value_or("");
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    lines.resize(25);
    return lines;
  }
  // The pane with its colours, as SGR sequences.
  std::string colouredScreen() { return shell(tmux() + " capture-pane -p -e").value_or(""); }
  // The cursor, 0-based column and row.
  std::pair<int, int> cursor() {
    int x = -1;
    int y = -1;
    std::string text = shell(tmux() + " display -p '#{cursor_x} #{cursor_y}'").value_or("");
    std::sscanf(text.c_str(), "%d %d", &x, &y);
    return {x, y};
  }
  // Waits up to five seconds for `done` to hold for the pane's rows.
  bool waitFor(const std::function<bool(const std::vector<std::string>&)>& done) {
    for (int i = 0; i < 100; ++i) {
      if (done(rows())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool waitForRow(int row, const std::string& text) {
    return waitFor([&](const std::vector<std::string>& r) { return r[row - 1] == text; });
  }
  bool waitForCursor(std::pair<int, int> place) {
    for (int i = 0; i < 100; ++i) {
      if (cursor() == place) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string tmux() const { return "tmux -S " + quoted(socket_); }

  TempDir socketDir_;  // the server's socket, gone with the session
  std::string socket_;
  bool started_ = false;
};

class EditorInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    source = dir.write("DIR14G", "Dir" + kSgrBoldYellow + " listing\r\n\x1a");
    session = std::make_unique<TmuxSession>(dir.path());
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
  ASSERT_TRUE(session->waitForCursor({56, 1}));
  session->send({"IC"});  // insert mode
  session->type("r");
  session->send({"DC"});  // the x goes
  session->type("14g");
  ASSERT_TRUE(session->waitForRow(2, kPrompt + "dir14g"));
  EXPECT_EQ(session->cursor(), std::make_pair(60, 1));
  // The line takes the prompt's colour: no rendition change between them.
  EXPECT_NE(session->colouredScreen().find(kPrompt + "dir14g"), std::string::npos);
  session->send({"Enter"});
  ASSERT_TRUE(session->waitFor([](const std::vector<std::string>& r) {
    for (const std::string& row : r) {
      if (row == "EXITED") return true;
    }
    return false;
  }));
  EXPECT_EQ(readFile(dir.path() / "DIR14G.$$$"), "Dir listing\r\n");
  EXPECT_EQ(session->rows()[1], kPrompt + "dir14g");
}

TEST_F(EditorInTmux, AWrappedLineIsErasedAndRetypedBeforeEnter) {
  session->type(std::string(30, 'x'));
  ASSERT_TRUE(session->waitForRow(3, "xxxx"));
  EXPECT_EQ(session->cursor(), std::make_pair(4, 2));
  session->send({"Escape"});
  ASSERT_TRUE(session->waitForRow(3, ""));
  EXPECT_TRUE(session->waitForCursor({54, 1}));
  session->type("DIR14GX");
  session->send({"BSpace", "Home", "C-Right"});  // to the end: the line is one word
  session->send({"Enter"});
  ASSERT_TRUE(session->waitFor([](const std::vector<std::string>& r) {
    for (const std::string& row : r) {
      if (row == "EXITED") return true;
    }
    return false;
  }));
  EXPECT_EQ(readFile(dir.path() / "DIR14G.$$$"), "Dir listing\r\n");
  EXPECT_EQ(session->rows()[1], kPrompt + "DIR14G");
}

TEST_F(EditorInTmux, CtrlCEndsWithBreakRightAfterTheTypedText) {
  session->type("C:\\X");
  ASSERT_TRUE(session->waitForRow(2, kPrompt + "C:\\X"));
  session->send({"Home", "C-c"});
  ASSERT_TRUE(session->waitForRow(2, kPrompt + "C:\\X*Break*"));
  EXPECT_TRUE(session->waitForRow(3, "Hit any key to return to system"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "X.$$$"));
}

}  // namespace
}  // namespace destain::testing
