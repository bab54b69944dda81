// tests/system/terminal_types_test.cpp - the real binary on a pseudo-terminal under several
// terminal types and locales: the bytes each terminal is sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace destain::testing {
namespace {

struct PtyRun {
  std::string bytes;  // everything the program sent to its terminal
  bool finished = false;
  int exitStatus = -1;
};

// Runs the binary on an 80 x 25 pseudo-terminal in `folder` (drive C) with `environment` set,
// standard output on the terminal or in `outputFile` there; once the prompt's arrow shows, types
// `keys` in one write. A program still running after ten seconds is killed.
PtyRun runOnPty(const TempDir& folder, const std::vector<std::string>& environment,
                const std::string& keys, const char* outputFile = nullptr) {
  RunOptions options = inFolder(folder.path(), onTerminal());
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  if (outputFile != nullptr) {
    options.output = Stream::file(folder.path() / outputFile, O_WRONLY | O_CREAT | O_TRUNC);
  }
  options.timeBound = std::chrono::seconds(10);
  Child child("", options);
  if (child.readUntil(kPrompt.substr(kPrompt.rfind(' ') + 1))) child.type(keys);
  const RunResult result = child.finish();
  return {result.terminal, result.exitStatus != -1, result.exitStatus};
}

bool contains(const std::string& bytes, const std::string& part) {
  return bytes.find(part) != std::string::npos;
}

// `bytes` without their control sequences (CSI, parameters, intermediates, final byte).
std::string withoutControlSequences(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
    } else {
      text += bytes[i];
    }
  }
  return text;
}

// Every SGR parameter in `bytes`, in order.
std::vector<int> sgrParameters(const std::string& bytes) {
  std::vector<int> parameters;
  for (std::size_t i = bytes.find("\x1b["); i != std::string::npos; i = bytes.find("\x1b[", i)) {
    i += 2;
    std::size_t end = i;
    while (end < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) {
      ++end;
    }
    if (end == bytes.size() || bytes[end] != 'm') continue;
    std::size_t from = i;
    while (from <= end) {
      const std::size_t separator = std::min(bytes.find(';', from), end);
      parameters.push_back(separator == from ? 0 : std::stoi(bytes.substr(from, separator - from)));
      from = separator + 1;
    }
  }
  return parameters;
}

bool anyIn(const std::vector<int>& values, int low, int high) {
  return std::any_of(values.begin(), values.end(),
                     [low, high](int value) { return value >= low && value <= high; });
}

// A break at the prompt shows the cursor (at the prompt), hides it (for the report) and gives
// the terminal back: every cursor function is used. The first line is bright white.
TEST(TerminalTypes, EachTypeIsSentItsOwnSequences) {
  struct Case {
    const char* type;
    bool brightColours;       // SGR 90-97
    bool bold;                // SGR 1
    bool colours;             // SGR 30-37, 40-47
    const char* promptStyle;  // "" where no cursor style may be sent
    const char* show;         // "" where no visibility may be sent
    const char* hide;
    const char* endStyle;  // the user's own cursor style given back
    const char* endShow;   // the cursor shown at the end
  };
  const Case cases[] = {
      {"xterm-256color", true, false, true, "\x1b[4 q", "\x1b[?12l\x1b[?25h", "\x1b[?25l",
       "\x1b[0 q", "\x1b[?25h"},
      {"tmux-256color", true, false, true, "\x1b[4 q", "\x1b[34h\x1b[?25h", "\x1b[?25l", "\x1b[0 q",
       "\x1b[34h\x1b[?25h"},
      {"linux", false, true, true, "", "\x1b[?25h\x1b[?0c", "\x1b[?25l\x1b[?1c", "",
       "\x1b[?25h\x1b[?0c"},
      {"vt100", false, true, false, "", "", "", "", ""},
      {"destain-unknown-terminal", true, false, true, "\x1b[4 q", "\x1b[?25h", "\x1b[?25l",
       "\x1b[0 q", "\x1b[?25h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TempDir folder;
    const PtyRun run =
        runOnPty(folder, {"TERM=" + std::string(c.type), "LC_ALL=C.UTF-8"}, "AB\x03");
    ASSERT_TRUE(run.finished) << "the program did not end";
    const std::string& bytes = run.bytes;
    ASSERT_TRUE(contains(withoutControlSequences(bytes), kPrompt + "AB" + kBreak));
    EXPECT_TRUE(contains(bytes, "\x1b[1;1H")) << "cursor addressing";
    EXPECT_FALSE(contains(bytes, "$<")) << "padding is never sent";

    const std::vector<int> sgr = sgrParameters(bytes);
    EXPECT_EQ(anyIn(sgr, 90, 97), c.brightColours);
    EXPECT_EQ(anyIn(sgr, 1, 1), c.bold);
    EXPECT_EQ(anyIn(sgr, 30, 47), c.colours);
    const std::string firstLine = bytes.substr(0, bytes.find(kExample));
    const std::vector<int> firstSgr = sgrParameters(firstLine);
    ASSERT_FALSE(firstSgr.empty());
    EXPECT_EQ(firstSgr.back(), c.brightColours ? 97 : 1) << "bright white";

    const std::string prompt = bytes.substr(0, bytes.find("AB"));
    const std::string end = bytes.substr(bytes.find(kBreak));
    if (*c.promptStyle != '\0') {
      EXPECT_TRUE(contains(prompt, c.promptStyle));
      EXPECT_TRUE(contains(end, c.endStyle));
      // No style of its own (terminfo's Se) and no blink reset: the user's cursor comes back.
      const std::string giveBack = end.substr(end.rfind(c.endStyle));
      EXPECT_FALSE(contains(giveBack, "\x1b[2 q")) << "a steady block at the end";
      EXPECT_FALSE(contains(giveBack, "\x1b[?12l")) << "the blink reset at the end";
    } else {
      EXPECT_FALSE(contains(bytes, " q")) << "no cursor style";
    }
    if (*c.show != '\0') {
      EXPECT_TRUE(contains(prompt, c.show));
      EXPECT_TRUE(contains(end, c.hide));
      EXPECT_TRUE(bytes.ends_with(c.endShow)) << "the cursor is shown at the end";
    } else {
      EXPECT_FALSE(contains(bytes, "?25")) << "no cursor visibility";
    }
  }
}

// A terminal whose description has no cursor addressing gets not one byte of the screen: one line
// on standard error says why and what works, and nothing is opened or made. With no terminal in
// the run the same type is no hindrance.
TEST(TerminalTypes, ATerminalThatCannotPlaceItsCursorIsNotDrawnOn) {
  struct Case {
    const char* name;
    const char* outputFile;  // standard output redirected there, else the terminal
  };
  const Case cases[] = {
      {"standard output is the terminal", nullptr},
      {"standard output to a file: the keys' terminal", "log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    folder.write("DIR14G", "A\x1b[1mB");
    const PtyRun run = runOnPty(folder, {"TERM=dumb"}, "dir14g\r", c.outputFile);
    ASSERT_TRUE(run.finished) << "the program did not end";
    // The terminal turns the line feed into CR LF.
    std::string line = cursorlessTerminalLine("dumb");
    line.insert(line.size() - 1, "\r");
    EXPECT_EQ(run.bytes, line);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "dir14g.$$$"));
    if (c.outputFile != nullptr) {
      EXPECT_EQ(readFile(folder.path() / c.outputFile), "");
    }
  }

  TempDir folder;
  folder.write("DIR14G", "A\x1b[1mB");
  RunOptions options = inFolder(folder.path());
  options.environment.push_back("TERM=dumb");
  const RunResult batch = runDestain("dir14g\r", options);
  EXPECT_EQ(batch.exitStatus, 0);
  EXPECT_TRUE(batch.output.ends_with(closing("dir14g"))) << batch.output;
  EXPECT_EQ(readFile(folder.path() / "dir14g.$$$"), "AB");
}

// The same in a real terminal emulator, as an Emacs shell buffer or a serial console that knows
// no cursor addressing would meet it: the pane holds the one line, wrapped where the pane wraps
// it, and nothing the program drew.
TEST(TerminalTypes, ATerminalThatCannotPlaceItsCursorShowsOnlyItsLineInTmux) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir folder;
  folder.write("DIR14G", "A\x1b[1mB");
  PaneProgram program = destainInPane(folder.path());
  program.environment.push_back("TERM=dumb");
  TmuxSession session(program);
  ASSERT_TRUE(session.started());
  EXPECT_EQ(session.waitForExit(), 2) << session.dump();
  const std::string line = cursorlessTerminalLine("dumb");
  const std::size_t columns = 80;  // the pane's width; its rows come without trailing blanks
  std::vector<std::string> expected;
  for (std::size_t at = 0; at + 1 < line.size(); at += columns) {
    expected.push_back(
        withoutTrailingBlanks(line.substr(at, std::min(columns, line.size() - 1 - at))));
  }
  expected.resize(static_cast<std::size_t>(session.rowCount()));
  EXPECT_EQ(session.rows(), expected) << session.dump();
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "dir14g.$$$"));
}

bool localeInstalled(const char* name) {
  locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  freelocale(locale);
  return true;
}

// Typed: Ctrl-A (stored as byte 01, whose glyph is a smiley), e acute, and a sign the PC
// character set lacks (the copyright sign), each in the locale's set; then Ctrl-C.
TEST(TerminalTypes, GlyphsAndTypedCharactersInTheLocalesSet) {
  struct Case {
    const char* locale;
    std::string typed;
    std::string echo;       // what the line shows, and the refusal's beep
    const char* highBytes;  // the only bytes above 7Fh the terminal may be sent, nullptr any
  };
  const Case cases[] = {
      {"C.UTF-8", "\x01\xC3\xA9\xC2\xA9", "\u263A\u00E9\x07", nullptr},
      {"en_US.ISO-8859-1", "\x01\xE9\xA9", "o\xE9\x07", "\xE9"},
      {"C", "\x01\xE9", "o\x07", ""},  // ASCII: e acute is refused too
  };
  std::string missing;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    if (!localeInstalled(c.locale)) {
      missing += std::string(missing.empty() ? "" : ", ") + c.locale;
      continue;
    }
    TempDir folder;
    const PtyRun run = runOnPty(folder, {"TERM=xterm-256color", "LC_ALL=" + std::string(c.locale)},
                                c.typed + "\x03");
    ASSERT_TRUE(run.finished) << "the program did not end";
    EXPECT_TRUE(contains(withoutControlSequences(run.bytes), kPrompt + c.echo + kBreak));
    if (c.highBytes == nullptr) continue;
    for (unsigned char byte : run.bytes) {
      if (byte >= 0x80) {
        EXPECT_TRUE(contains(c.highBytes, std::string(1, static_cast<char>(byte))))
            << "byte " << int(byte);
      }
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "locales not installed: " << missing;
}

}  // namespace
}  // namespace destain::testing
