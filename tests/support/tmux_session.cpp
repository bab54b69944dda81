// tests/support/tmux_session.cpp - tmux sessions for terminal tests: start, keys, captures.
#include "support/tmux_session.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/run_binary.h"

namespace destain::testing {

namespace {

// Control characters of the captures tmux writes, as ECMA-48 names them.
constexpr char kEscape = 0x1B;        // ESC, ECMA-48 8.3.48
constexpr char kCsiSecond = '[';      // CSI = ESC 05/11, ECMA-48 5.4
constexpr char kSelectGraphic = 'm';  // SGR, ECMA-48 8.3.117

constexpr std::chrono::milliseconds kPollInterval{50};
// How long a shell command of a test (tmux's commands, stty) may run at most.
constexpr std::chrono::seconds kShellTimeBound{30};

// The lines of `text`, made exactly `count` long.
std::vector<std::string> splitRows(const std::string& text, int count) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // A last line without a line feed still counts, while a final line feed adds no empty row.
  if (start < text.size()) lines.push_back(text.substr(start));
  // Pads with empty rows or cuts the surplus, so that a caller can index each row even when tmux
  // printed fewer: "a\nb\n" with a count of 4 gives "a", "b", "", "".
  lines.resize(static_cast<std::size_t>(count));
  return lines;
}

// The bytes of the UTF-8 sequence that starts with `lead`.
std::size_t utf8Length(unsigned char lead) {
  // Tested from the largest lead down: 0xE2 fails the first test, passes the second and gives 3.
  // Anything below 0xC0 counts as one byte, so a scan always moves on.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Applies the parameters of one SGR sequence to `pen`.
void applySgr(const std::string& parameters, PaneCell& pen) {
  std::vector<int> values;
  std::string current;
  // The added ';' closes the last parameter: "1;33" yields 1 and 33, and an empty string yields a
  // single 0, which makes ESC [ m a reset.
  for (char c : parameters + ';') {
    if (c == ';' || c == ':') {
      values.push_back(current.empty() ? 0 : std::atoi(current.c_str()));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int value = values[i];
    if (value == 0) {
      pen = PaneCell{};
    } else if (value == 1) {
      pen.bold = true;
    } else if (value == 22) {
      pen.bold = false;
    } else if (value == 5 || value == 6) {
      pen.blink = true;
    } else if (value == 25) {
      pen.blink = false;
    } else if (value == 7) {
      pen.reverse = true;
    } else if (value == 27) {
      pen.reverse = false;
    } else if ((value >= 30 && value <= 37) || (value >= 90 && value <= 97) || value == 39) {
      pen.foreground = value;
    } else if ((value >= 40 && value <= 47) || (value >= 100 && value <= 107) || value == 49) {
      pen.background = value;
    } else if (value == 38 || value == 48) {
      // An indexed (5;n) or direct (2;r;g;b) colour.
      (value == 38 ? pen.foreground : pen.background) = -1;
      // Steps over the colour's own arguments, which would otherwise be read as attributes. In
      // 38;5;1;7 the index moves from 0 to 2 and the loop goes on at the 7 (reverse); without the
      // step, 5 would switch on blink and 1 bold.
      if (i + 1 < values.size()) i += values[i + 1] == 5 ? 2 : values[i + 1] == 2 ? 4 : 1;
    }
  }
}

}  // namespace

std::optional<std::string> shellOutput(const std::string& command) {
  RunOptions options;
  options.command = {"/bin/sh", "-c", command};
  options.input = Stream::file("/dev/null", O_RDONLY);
  options.error = Stream::file("/dev/null", O_WRONLY);
  options.timeBound = kShellTimeBound;
  RunResult run;
  try {
    run = runDestain("", options);
  } catch (const std::exception&) {
    return std::nullopt;  // not started
  }
  // A failing command loses what it printed, so an empty string means success without output and
  // differs from nullopt.
  if (run.exitStatus != 0) return std::nullopt;
  return run.output;
}

bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Checked before the clock, so `done` runs at least once even with a wait of 0, and once more
    // after the last sleep. A slow check can overrun the wait, because the time is only looked at
    // between checks.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool tmuxAvailable() {
  // Asking for the version starts no server. Without tmux the shell exits with a status other than
  // 0, which gives nullopt and so false.
  return shellOutput("tmux -V").has_value();
}

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Within single quotes the shell takes everything literally but the quote itself, so each
      // one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

PaneProgram destainInPane(const std::filesystem::path& folder, const std::string& redirection) {
  PaneProgram program;
  program.command = shellQuoted(DESTAIN_BINARY);
  // Left unquoted, since the shell has to act on it; a caller quotes any file name in it that
  // needs quoting.
  if (!redirection.empty()) program.command += " " + redirection;
  program.workingDirectory = folder;
  program.environment = {"DESTAIN_DRIVES=C=" + folder.string()};
  return program;
}

PaneProgram rawBytesInPane(const std::filesystem::path& file, int columns, int rows) {
  PaneProgram program;
  program.command = "cat " + shellQuoted(file.string());
  program.workingDirectory = file.parent_path();
  // The size has to match the terminal the bytes were meant for, as line wrapping and cursor
  // positions depend on it.
  program.columns = columns;
  program.rows = rows;
  return program;
}

std::string describe(const PaneCursor& cursor) {
  std::ostringstream out;
  out << "(" << cursor.x << ", " << cursor.y << ", " << (cursor.visible ? "shown" : "hidden")
      << ")";
  return out.str();
}

namespace {
// The title the pane's shell gives it once the program has ended.
constexpr const char* kEndTitle = "destain-test-program-ended";
}  // namespace

// home_ is declared before the members built from its path, so the folder exists by then. A failed
// start does not throw; it leaves started_ false, which a test has to check before it relies on
// the pane.
TmuxSession::TmuxSession(const PaneProgram& program)
    : socket_((home_.path() / "tmux").string()),
      statusFile_(home_.path() / "status"),
      rows_(program.rows) {
  // The status goes to a file rather than the screen, and the pane then waits quietly, so that
  // the screen and the cursor stay as the program left them. Before it, the pane's title is set
  // (OSC 2, which changes no cell and no cursor): tmux reads the terminal in order, so once it
  // shows that title it has drawn everything the program wrote.
  const std::string partial = shellQuoted(statusFile_.string() + ".part");
  std::ostringstream script;
  // $? is saved at once because printf would overwrite it. The rename makes the status file appear
  // complete or not at all, so waitForExit(), which polls for its existence, cannot read it half
  // written. The sleep keeps the pane open, as tmux closes a pane whose command ends.
  script << program.command << "; status=$?; printf '\\033]2;%s\\033\\\\' "
         << shellQuoted(kEndTitle) << "; echo $status > " << partial << " && mv " << partial << " "
         << shellQuoted(statusFile_.string()) << "; exec sleep 600";
  std::ostringstream command;
  command << tmux() << " new-session -d -x " << program.columns << " -y " << program.rows << " -c "
          << shellQuoted(program.workingDirectory.string()) << " env";
  // The pane is a UTF-8 terminal, whatever the locale the tests run in; a program's own entries
  // come after and may name another.
  command << " LC_ALL=C.UTF-8";
  for (const std::string& entry : program.environment) command << " " << shellQuoted(entry);
  // Quoted a second time as a whole, on top of the quoting inside it, because the script must
  // reach sh -c as a single argument.
  command << " sh -c " << shellQuoted(script.str());
  // tmux returns as soon as the detached session exists, so this says nothing about whether the
  // program itself could run.
  started_ = shellOutput(command.str()).has_value();
}

TmuxSession::~TmuxSession() {
  // Runs before the members are destroyed: once home_ has deleted the socket, the server could no
  // longer be reached and would live on.
  shellOutput(tmux() + " kill-server");
}

std::string TmuxSession::tmux() const {
  // Each tmux command of the session needs this prefix; without the socket it would go to the
  // user's own server.
  return "tmux -f /dev/null -S " + shellQuoted(socket_);
}

void TmuxSession::send(const std::vector<std::string>& keys) {
  std::ostringstream command;
  command << tmux() << " send-keys";
  for (const std::string& key : keys) command << " " << shellQuoted(key);
  // The result is dropped, so keys that tmux refuses show up only as a later wait that runs out.
  shellOutput(command.str());
}

void TmuxSession::type(const std::string& text) {
  // -l switches off the lookup of key names: "Enter" is typed as five letters.
  shellOutput(tmux() + " send-keys -l " + shellQuoted(text));
}

void TmuxSession::resize(int columns, int rows) {
  // rows_ follows only when tmux took the new size, because rows() and colouredRows() cut and pad
  // their captures to it.
  if (shellOutput(tmux() + " resize-window -x " + std::to_string(columns) + " -y " +
                  std::to_string(rows))
          .has_value()) {
    rows_ = rows;
  }
}

std::string TmuxSession::capture(const std::string& flags) {
  // A failed capture becomes "", which rows() turns into a screen of empty rows rather than an
  // error.
  return shellOutput(tmux() + " capture-pane -p " + flags).value_or("");
}

std::vector<std::string> TmuxSession::rows() {
  return splitRows(capture(""), rows_);
}

std::vector<std::string> TmuxSession::rowsWithHistory(int lines) {
  // A negative start line reaches into the history: -S -5 begins five lines above the pane's top.
  const std::string text = capture("-S -" + std::to_string(lines));
  // The history may hold fewer lines than asked for, so the row count is taken from the line feeds
  // in the capture.
  return splitRows(text, static_cast<int>(std::count(text.begin(), text.end(), '\n')));
}

std::vector<std::string> TmuxSession::colouredRows() {
  return splitRows(capture("-e"), rows_);
}

std::string TmuxSession::colouredRow(int row) {
  // tmux numbers the visible lines from 0, so row 1 is captured with -S 0 -E 0.
  const std::string line = std::to_string(row - 1);
  std::string text = capture("-e -S " + line + " -E " + line);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

int TmuxSession::rowOf(const std::string& text) {
  const std::vector<std::string> all = rows();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Compares whole rows, and the first match wins; an empty text finds the topmost blank row.
    if (all[i] == text) return static_cast<int>(i) + 1;
  }
  return 0;
}

std::vector<std::vector<PaneCell>> TmuxSession::cells() {
  std::vector<std::vector<PaneCell>> result;
  PaneCell pen;  // the rendition carries over from row to row, as tmux writes it
  for (const std::string& line : colouredRows()) {
    std::vector<PaneCell>& row = result.emplace_back();
    for (std::size_t at = 0; at < line.size();) {
      if (line[at] == kEscape) {
        if (at + 1 < line.size() && line[at + 1] == kCsiSecond) {
          std::size_t end = at + 2;
          while (end < line.size() && (line[end] < 0x40 || line[end] > 0x7E)) ++end;
          // The scan stops at the final byte, 0x40 to 0x7E. For ESC[1;33m at index 0 that is the m
          // at 6, so "1;33" goes to the pen and reading resumes at 7. Other sequences are skipped
          // without effect.
          if (end < line.size() && line[end] == kSelectGraphic)
            applySgr(line.substr(at + 2, end - at - 2), pen);
          at = end + 1;
        } else {
          at += 2;  // a two-byte escape sequence: no cell
        }
        continue;
      }
      const std::size_t length = utf8Length(static_cast<unsigned char>(line[at]));
      // The cell copies the pen and then gets its glyph. A character two columns wide still makes
      // one entry, so an index equals a column only in rows without such characters.
      PaneCell cell = pen;
      cell.glyph = line.substr(at, length);
      row.push_back(cell);
      at += length;
    }
  }
  return result;
}

std::string TmuxSession::display(const std::string& format) {
  std::string text = shellOutput(tmux() + " display -p " + shellQuoted(format)).value_or("");
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

PaneCursor TmuxSession::cursor() {
  PaneCursor place;
  int flag = 0;
  const std::string text = display("#{cursor_x} #{cursor_y} #{cursor_flag}");
  // An empty answer parses nothing and leaves the cursor hidden at (-1, -1), where no real cursor
  // stands, so a wait for a real place goes on.
  if (std::sscanf(text.c_str(), "%d %d %d", &place.x, &place.y, &flag) == 3) {
    place.visible = flag != 0;
  }
  return place;
}

bool TmuxSession::waitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                          std::chrono::milliseconds wait) {
  return pollUntil([&] { return done(rows()); }, wait);
}

bool TmuxSession::waitForRow(int row, const std::string& text, std::chrono::milliseconds wait) {
  return waitFor(
      [&](const std::vector<std::string>& r) {
        // The range is tested first because row - 1 indexes the vector; a row outside the pane
        // never matches and the wait runs out.
        return row >= 1 && row <= static_cast<int>(r.size()) && r[row - 1] == text;
      },
      wait);
}

bool TmuxSession::waitForText(const std::string& text, std::chrono::milliseconds wait) {
  return waitFor(
      [&](const std::vector<std::string>& r) {
        for (const std::string& row : r) {
          // Looks within one row at a time, so text that the pane wrapped onto the next row is not
          // found.
          if (row.find(text) != std::string::npos) return true;
        }
        return false;
      },
      wait);
}

bool TmuxSession::waitForCursor(const PaneCursor& place, std::chrono::milliseconds wait) {
  // Compares visibility as well as position, unlike waitForCursorAt().
  return pollUntil([&] { return cursor() == place; }, wait);
}

bool TmuxSession::waitForCursorAt(int x, int y, std::chrono::milliseconds wait) {
  return pollUntil(
      [&] {
        const PaneCursor place = cursor();
        return place.x == x && place.y == y;
      },
      wait);
}

std::optional<int> TmuxSession::waitForExit(std::chrono::milliseconds wait) {
  if (!pollUntil([&] { return std::filesystem::exists(statusFile_); }, wait)) return std::nullopt;
  // The status file proves that the program ended, the title that tmux has drawn its output. The
  // result is ignored: if the title never shows, the status is still returned, after up to a
  // second `wait`.
  pollUntil([&] { return display("#{pane_title}") == kEndTitle; }, wait);
  return std::atoi(readFile(statusFile_).c_str());
}

std::string TmuxSession::dump() {
  std::ostringstream out;
  const std::vector<std::string> lines = rows();
  for (std::size_t i = 0; i < lines.size(); ++i) out << (i + 1) << "|" << lines[i] << "\n";
  return out.str();
}

}  // namespace destain::testing
