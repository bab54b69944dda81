// tests/support/tmux_session.h - a program run in a real terminal: a tmux pane of its own, typed
// at and read back.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace destain::testing {

// Whether the tmux program can be run.
bool tmuxAvailable();

// The text as one word for the shell.
std::string shellQuoted(const std::string& text);

// Runs `command` with sh, its standard error dropped; its standard output, or nullopt when it
// cannot be started or exits with a status other than 0.
std::optional<std::string> shellOutput(const std::string& command);

// Checks `done` every 50 ms until it holds (true) or `wait` passes (false).
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds wait);

// What runs in the pane.
struct PaneProgram {
  std::string command;                     // a shell command line, run by sh -c
  std::filesystem::path workingDirectory;  // where it starts
  std::vector<std::string> environment;    // NAME=VALUE entries added to its environment
  int columns = 80;
  int rows = 25;
};

// The destain binary started in `folder`, which is also drive C; `redirection` is appended to its
// command line (such as "> log").
PaneProgram destainInPane(const std::filesystem::path& folder, const std::string& redirection = "");

// The bytes of `file` written to a terminal of `columns` x `rows` just as they are, for replaying
// what a program sent to its terminal.
PaneProgram rawBytesInPane(const std::filesystem::path& file, int columns, int rows);

// One cell of the pane as tmux reports it. Colours are the SGR parameters that select them: 30-37
// and 90-97 (foreground), 40-47 and 100-107 (background), 39 and 49 the terminal's defaults, -1
// any other colour form.
struct PaneCell {
  std::string glyph;  // the cell's character in UTF-8
  int foreground = 39;
  int background = 49;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// The terminal cursor: 0-based column and row, and whether it is shown.
struct PaneCursor {
  int x = -1;
  int y = -1;
  bool visible = false;
  bool operator==(const PaneCursor&) const = default;
};

// Prints a cursor as "(x, y, shown|hidden)" in test failure messages.
std::string describe(const PaneCursor& cursor);

// A detached tmux session on a server of its own (its socket in a temporary folder, no user
// configuration), whose one pane runs a program. When the program ends, its exit status is kept
// and the pane stays as the program left it. The server is killed with the session.
class TmuxSession {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultWait{10'000};

  explicit TmuxSession(const PaneProgram& program);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Whether the session could be started.
  bool started() const { return started_; }
  int rowCount() const { return rows_; }

  // Sends each argument as tmux key names (Enter, Left, C-c).
  void send(const std::vector<std::string>& keys);
  // Sends the text as typed characters.
  void type(const std::string& text);
  // Makes the terminal `columns` x `rows`, as a user resizing the window would.
  void resize(int columns, int rows);

  // The pane's rows without colours, trailing blanks removed; always rowCount() rows.
  std::vector<std::string> rows();
  // The lines scrolled off the top of the pane (up to `lines` of them, oldest first), then its
  // rows, without colours and trailing blanks.
  std::vector<std::string> rowsWithHistory(int lines);
  // The pane's rows as tmux captures them with colours (SGR sequences between the characters).
  std::vector<std::string> colouredRows();
  // 1-based `row` captured alone with its colours, so that no rendition carries over from the
  // rows above: its plain text when it holds only default cells.
  std::string colouredRow(int row);
  // The 1-based row that reads exactly `text` (trailing blanks aside), 0 when none does.
  int rowOf(const std::string& text);
  // The pane's cells, row by row, as far as tmux reports them (trailing default blanks may be
  // left out); always rowCount() rows.
  std::vector<std::vector<PaneCell>> cells();
  PaneCursor cursor();
  // What tmux makes of `format` (such as "#{pane_tty}") for the pane, without the line end; "" when
  // tmux fails.
  std::string display(const std::string& format);

  // Polls the rows every 50 ms until `done` holds for them; false when `wait` passes first.
  bool waitFor(const std::function<bool(const std::vector<std::string>&)>& done,
               std::chrono::milliseconds wait = kDefaultWait);
  // Waits for 1-based `row` to read `text` (trailing blanks aside).
  bool waitForRow(int row, const std::string& text, std::chrono::milliseconds wait = kDefaultWait);
  // Waits for any row to contain `text`.
  bool waitForText(const std::string& text, std::chrono::milliseconds wait = kDefaultWait);
  bool waitForCursor(const PaneCursor& cursor, std::chrono::milliseconds wait = kDefaultWait);
  // Waits for the cursor to stand at 0-based column `x`, row `y`, shown or hidden.
  bool waitForCursorAt(int x, int y, std::chrono::milliseconds wait = kDefaultWait);
  // Waits for the program to end and for the pane to show all it wrote; its exit status, or
  // nullopt when it still runs after `wait`.
  std::optional<int> waitForExit(std::chrono::milliseconds wait = kDefaultWait);

  // All rows, numbered, for failure messages.
  std::string dump();

 private:
  std::string tmux() const;
  std::string capture(const std::string& flags);

  TempDir home_;  // the server's socket and the exit status file, gone with the session
  std::string socket_;
  std::filesystem::path statusFile_;
  int rows_ = 25;
  bool started_ = false;
};

}  // namespace destain::testing
