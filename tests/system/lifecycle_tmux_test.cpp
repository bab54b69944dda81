// tests/system/lifecycle_tmux_test.cpp - the real binary in a real terminal, from its start to
// every way it can end: the terminal's modes, cursor and colours given back, signals, a suspend,
// Ctrl-C where it must do nothing, and the --help and --version interface.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace destain::testing {
namespace {

using namespace std::chrono_literals;

// A colour sequence of the kind the listings carry: SGR, ECMA-48 8.3.117 (bold, yellow).
const std::string kSgrBoldYellow = "\x1b[1;33m";
const std::string kListingLine = "Dir" + kSgrBoldYellow + " listing\r\n";
const std::string kPlainLine = "Dir listing\r\n";
// How long any wait for the program or the shell lasts at most.
constexpr auto kDeadline = 15s;

// Polls `done` every 50 ms until it holds or the deadline passes.
bool eventually(const std::function<bool()>& done) {
  return pollUntil(done, kDeadline);
}

// The project's version as the build files give it ("" when they give none). Searched by hand:
// std::regex here trips a false maybe-uninitialized warning of GCC under the sanitizers.
std::string projectVersion() {
  const std::string cmake = readFile(std::filesystem::path(DESTAIN_SOURCE_DIR) / "CMakeLists.txt");
  const std::string key = "project(destain VERSION ";
  const std::size_t start = cmake.find(key);
  if (start == std::string::npos) return "";
  const std::size_t from = start + key.size();
  const std::size_t end = cmake.find_first_not_of("0123456789.", from);
  return cmake.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// What the shell script around the binary does besides running it.
struct ScriptOptions {
  std::vector<std::string> arguments;  // given to destain
  std::string input;                   // a file in the folder for standard input, "" the terminal
  bool suspend = false;                // after a stop: record the modes, wait for a line, then fg
  bool readTypedAhead = false;  // after the end: one line read from the terminal, into "typed"
  bool markEnd = true;          // after the end: AFTER-END written at the cursor
};

// Writes the script a Pane runs into `dir` as run.sh; the pane program that runs it there, with
// `dir` mapped as drive C and the binary's path in DESTAIN.
PaneProgram scriptInPane(const TempDir& dir, const ScriptOptions& options) {
  std::string arguments;
  for (const std::string& argument : options.arguments) {
    arguments += ' ';
    arguments += shellQuoted(argument);
  }
  std::string script =
      "set -m\n"
      // A run that dies by SIGINT makes a shell with job control interrupt itself: caught, the
      // script goes on to tell the status. Caught, not ignored: the run starts with the default.
      "trap : INT\n"
      "ulimit -c 0\n"
      "echo BEFORE-RUN\n"
      "stty -a > before\n"
      "sh -c 'echo $$ > pid.new; mv pid.new pid; exec \"$@\"' sh \"$DESTAIN\"" +
      arguments + (options.input.empty() ? "" : " < " + shellQuoted(options.input)) +
      "\n"
      "status=$?\n";
  if (options.suspend) {
    script +=
        "stty -a > stopped\n"
        "echo STOPPED\n"
        "read line\n"
        "fg > /dev/null\n"
        "status=$?\n";
  }
  script += "echo $status > status.new\n";
  script += "stty -a > after\n";
  if (options.readTypedAhead) script += "read line; printf %s \"$line\" > typed\n";
  script += "mv status.new status\n";
  if (options.markEnd) script += "echo AFTER-END\n";
  dir.write("run.sh", script);

  PaneProgram program;
  program.command = "sh run.sh";
  program.workingDirectory = dir.path();
  program.environment = {"DESTAIN=" + std::string(DESTAIN_BINARY),
                         "DESTAIN_DRIVES=C=" + dir.path().string()};
  return program;
}

// The binary in an 80 x 25 tmux pane, in `dir` mapped as drive C, run by a script with job
// control (so that it has a process group and the terminal's foreground to itself, as under an
// interactive shell) that records the terminal's modes before and after it ("before", "after"),
// its process id ("pid") and its exit status ("status").
class Pane : public TmuxSession {
 public:
  Pane(const TempDir& dir, const ScriptOptions& options)
      : TmuxSession(scriptInPane(dir, options)), dir_(dir) {}

  // The terminal's state as tmux keeps it: "x y cursor-visible autowrap".
  std::string cursorAndModes() {
    return display("#{cursor_x} #{cursor_y} #{cursor_flag} #{wrap_flag}");
  }
  // The modes of the pane's terminal, as stty shows them from outside.
  std::string terminalModes() {
    return shellOutput("stty -a -F " + shellQuoted(display("#{pane_tty}"))).value_or("");
  }

  // The process id of destain, once the script wrote it.
  pid_t pid() {
    pid_t found = 0;
    eventually([&] {
      found = static_cast<pid_t>(std::atoi(readFile(dir_.path() / "pid").c_str()));
      return found > 0;
    });
    return found;
  }
  // destain's exit status as the script saw it (128 + signal for a signal), -1 if it never ended.
  int status() {
    std::string text;
    eventually([&] {
      text = readFile(dir_.path() / "status");
      return !text.empty();
    });
    return text.empty() ? -1 : std::atoi(text.c_str());
  }
  std::string file(const std::string& name) { return readFile(dir_.path() / name); }

 private:
  const TempDir& dir_;
};

ScriptOptions runWith(std::vector<std::string> arguments) {
  ScriptOptions options;
  options.arguments = std::move(arguments);
  return options;
}

// A listing of about `bytes` bytes: colour sequences in every line, a Ctrl-Z last.
std::string listing(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += kListingLine;
  return text + "\x1a";
}
std::string stripped(std::size_t bytes) {
  std::string text;
  while (text.size() * kListingLine.size() / kPlainLine.size() < bytes) text += kPlainLine;
  return text;
}

constexpr std::size_t kBigListing = 8 * 1024 * 1024;

// A copy of a big listing that the test holds still the moment its file is created, before its
// loop has begun, so that a signal or a key lands in the middle of the copy; resume() lets it go
// on. The run is held as a tracer holds a process (PTRACE_SEIZE), which the shell around it does
// not see as a stop; signals sent meanwhile wait for the resume. From follow(), before the run is
// given the path, it goes one system call at a time, and started() lets it on until the call that
// created the file has returned: however the machine schedules the run and the test, the copy has
// not begun when started() returns, nor has it ended.
class StalledCopy {
 public:
  explicit StalledCopy(const TempDir& dir) : file_(dir.path() / "big.$$$") {
    dir.write("BIG", listing(kBigListing));
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0 && inotify_add_watch(fd_, dir.path().c_str(), IN_CREATE) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~StalledCopy() {
    resume();
    if (fd_ >= 0) close(fd_);
  }
  StalledCopy(const StalledCopy&) = delete;
  StalledCopy& operator=(const StalledCopy&) = delete;

  bool ready() const { return fd_ >= 0; }
  // Takes hold of the run `pid`, which has not yet been given the path.
  bool follow(pid_t pid) {
    if (pid <= 0 || ptrace(PTRACE_SEIZE, pid, nullptr, asData(PTRACE_O_TRACESYSGOOD)) != 0)
      return false;
    traced_ = pid;
    return ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0 && waitForStop();
  }
  // Lets the run followed go on, a system call at a time, until it has created the copy's file;
  // it is held there.
  bool started() {
    while (!created()) {
      if (!stopped_ || ptrace(PTRACE_SYSCALL, traced_, nullptr, asData(signal_)) != 0) return false;
      stopped_ = false;
      if (!waitForStop()) return false;
    }
    return true;
  }
  void resume() {
    if (traced_ <= 0) return;
    if (!stopped_ && ptrace(PTRACE_INTERRUPT, traced_, nullptr, nullptr) == 0) waitForStop();
    if (stopped_) ptrace(PTRACE_DETACH, traced_, nullptr, asData(signal_));
    traced_ = -1;
    stopped_ = false;
  }
  // The copy's content once the run has ended.
  std::string content() const { return readFile(file_); }

 private:
  // ptrace() takes its data as a pointer.
  static void* asData(long value) { return reinterpret_cast<void*>(value); }
  // Whether the watched folder has seen the copy's file created.
  bool created() {
    alignas(inotify_event) char buffer[4096];
    ssize_t got;
    while (!created_ && (got = read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && file_.filename() == event->name) created_ = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return created_;
  }
  // Waits until the run followed stops again; a signal that stopped it is handed on when it goes
  // on. False when it ended, or did not stop before the deadline.
  bool waitForStop() {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
      int status = 0;
      const pid_t got = waitpid(traced_, &status, __WALL | WNOHANG);
      if (got == traced_ && WIFSTOPPED(status)) {
        stopped_ = true;
        const bool delivery = (status >> 16) == 0 && WSTOPSIG(status) != (SIGTRAP | 0x80);
        signal_ = delivery ? WSTOPSIG(status) : 0;
        return true;
      }
      if (got != 0) {
        traced_ = -1;  // ended, or not ours to wait for
        return false;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(100us);
    }
  }

  std::filesystem::path file_;
  int fd_ = -1;
  pid_t traced_ = -1;
  bool stopped_ = false;
  int signal_ = 0;
  bool created_ = false;
};

class LifecycleInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    dir.write("DIR14G", listing(200));
  }

  // The terminal after the run is the terminal before it: its modes, a visible cursor,
  // autowrap, and the shell's next words in the default colours.
  void expectGivenBack(Pane& pane) {
    EXPECT_EQ(pane.file("before"), pane.file("after"));
    EXPECT_FALSE(pane.file("before").empty());
    const std::string modes = pane.cursorAndModes();
    EXPECT_EQ(modes.substr(modes.rfind(' ', modes.size() - 3)), " 1 1") << modes;
    ASSERT_TRUE(pane.waitForText("AFTER-END", kDeadline));
    EXPECT_EQ(pane.colouredRow(pane.rowOf("AFTER-END")), "AFTER-END");
  }

  TempDir dir;
};

enum class Action {
  kKeys,            // `typed`, then the key `last`
  kSignalAtPrompt,  // `signal` while the line editor waits for keys
  kSignalInCopy,    // `signal` while the copy is under way
  kNone,            // the program ends by itself
};

struct EndingCase {
  const char* name;
  std::vector<std::string> arguments;
  Action action;
  std::string typed;
  std::string last;
  int signal;
  int status;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
  *out << c.name;
}

class LifecycleEndings : public LifecycleInTmux,
                         public ::testing::WithParamInterface<EndingCase> {};

TEST_P(LifecycleEndings, TheTerminalIsGivenBackAsItWasFound) {
  const EndingCase& c = GetParam();
  StalledCopy copy(dir);
  ASSERT_TRUE(copy.ready());
  Pane pane(dir, runWith(c.arguments));
  ASSERT_TRUE(pane.started());
  if (c.action != Action::kNone) {
    ASSERT_TRUE(pane.waitForRow(2, kPrompt, kDeadline)) << "the prompt never appeared";
  }
  switch (c.action) {
    case Action::kKeys:
      pane.type(c.typed);
      ASSERT_TRUE(pane.waitForRow(2, kPrompt + c.typed, kDeadline));
      pane.send({c.last});
      break;
    case Action::kSignalAtPrompt:
      ASSERT_EQ(kill(pane.pid(), c.signal), 0);
      break;
    case Action::kSignalInCopy:
      ASSERT_TRUE(copy.follow(pane.pid()));
      pane.type("big");
      pane.send({"Enter"});
      ASSERT_TRUE(copy.started());
      ASSERT_EQ(kill(pane.pid(), c.signal), 0);
      copy.resume();
      break;
    case Action::kNone:
      break;
  }
  const int status = pane.status();
  const bool crash = c.signal == SIGSEGV || c.signal == SIGBUS || c.signal == SIGILL ||
                     c.signal == SIGABRT || c.signal == SIGFPE;
  if (kSanitized && crash) {
    // The sanitizer's own handler reports the crash and picks the ending.
    EXPECT_NE(status, 0);
  } else {
    EXPECT_EQ(status, c.status);
  }
  expectGivenBack(pane);
}

const EndingCase kEndings[] = {
    {"NormalEnd", {}, Action::kKeys, "dir14g", "Enter", 0, 0},
    {"Report", {}, Action::kKeys, "missing", "Enter", 0, 1},
    {"Break", {}, Action::kKeys, "C:\\X", "C-c", 0, 1},
    {"APathArgument", {"dir14g"}, Action::kNone, "", "", 0, 0},
    {"SigtermDuringTheCopy", {}, Action::kSignalInCopy, "", "", SIGTERM, 128 + SIGTERM},
    {"SigtermAtThePrompt", {}, Action::kSignalAtPrompt, "", "", SIGTERM, 128 + SIGTERM},
    // SIGINT from outside the keyboard (a kill, the process group's interrupt) ends it as SIGTERM
    // does; at the keyboard Ctrl-C is a key (LifecycleCtrlC).
    {"SigintDuringTheCopy", {}, Action::kSignalInCopy, "", "", SIGINT, 128 + SIGINT},
    {"SigintAtThePrompt", {}, Action::kSignalAtPrompt, "", "", SIGINT, 128 + SIGINT},
    {"SighupAtThePrompt", {}, Action::kSignalAtPrompt, "", "", SIGHUP, 128 + SIGHUP},
    {"SigquitAtThePrompt", {}, Action::kSignalAtPrompt, "", "", SIGQUIT, 128 + SIGQUIT},
    {"SigsegvAtThePrompt", {}, Action::kSignalAtPrompt, "", "", SIGSEGV, 128 + SIGSEGV},
    {"SigbusAtThePrompt", {}, Action::kSignalAtPrompt, "", "", SIGBUS, 128 + SIGBUS},
    {"SigillAtThePrompt", {}, Action::kSignalAtPrompt, "", "", SIGILL, 128 + SIGILL},
    {"SigabrtAtThePrompt", {}, Action::kSignalAtPrompt, "", "", SIGABRT, 128 + SIGABRT},
    {"SigfpeAtThePrompt", {}, Action::kSignalAtPrompt, "", "", SIGFPE, 128 + SIGFPE},
    {"Version", {"--version"}, Action::kNone, "", "", 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Every, LifecycleEndings, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifecycleInTmux, VersionLeavesTheScreenAsItWas) {
  Pane pane(dir, runWith({"--version"}));
  ASSERT_TRUE(pane.started());
  EXPECT_EQ(pane.status(), 0);
  ASSERT_TRUE(pane.waitForText("AFTER-END", kDeadline));
  const std::vector<std::string> rows = pane.rows();
  EXPECT_EQ(rows[0], "BEFORE-RUN");
  EXPECT_EQ(rows[1], "destain " + projectVersion());
  EXPECT_EQ(rows[2], "AFTER-END");
}

TEST_F(LifecycleInTmux, AReportShowsItsRowsAndEndsWithoutAKeyTheCursorBelow) {
  ScriptOptions options;
  options.markEnd = false;
  Pane pane(dir, options);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForRow(2, kPrompt, kDeadline));
  pane.type("missing");
  ASSERT_TRUE(pane.waitForRow(2, kPrompt + "missing", kDeadline));
  pane.send({"Enter"});
  // No key after the Enter: the program ends by itself.
  EXPECT_EQ(pane.status(), 1);
  // With no mark after the run, tmux may still be reading the last bytes from the terminal: the
  // last row written and the modes given back are waited for first.
  EXPECT_TRUE(pane.waitForRow(6, kHitAnyKey, kDeadline)) << pane.dump();
  eventually([&] { return pane.cursorAndModes() == "0 6 1 1"; });
  const std::vector<std::string> rows = pane.rows();
  EXPECT_EQ(rows[0], kExample);
  EXPECT_EQ(rows[1], kPrompt + "missing");
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3].rfind(kFileNotFound + kReportPosition, 0), 0u) << rows[3];
  EXPECT_EQ(rows[3].size(), 54u);
  EXPECT_EQ(rows[4], "");
  EXPECT_EQ(rows[5], kHitAnyKey);
  EXPECT_EQ(rows[6], "");
  // The cursor on the next row, visible, with autowrap back on.
  EXPECT_EQ(pane.cursorAndModes(), "0 6 1 1");
  EXPECT_EQ(pane.file("before"), pane.file("after"));
}

// Ctrl-C during the copy: typed at the keyboard in raw mode it is a key nobody reads, kept for
// whatever reads the terminal next, and the copy completes with exit status 0. With standard input
// redirected the terminal makes SIGINT of it for the process group, as for any batch run: the run
// ends as SIGTERM ends it, the terminal given back, and dies by SIGINT, so that a calling loop
// stops too.
class LifecycleCtrlC : public LifecycleInTmux, public ::testing::WithParamInterface<bool> {};

TEST_P(LifecycleCtrlC, CtrlCDuringTheCopyIsAKeyOrTheBatchRunsInterrupt) {
  const bool inputRedirected = GetParam();
  // Redirected, the path comes through a FIFO, so that the run starts only once the test is ready
  // to hold it.
  if (inputRedirected) {
    ASSERT_EQ(mkfifo((dir.path() / "path").c_str(), 0600), 0);
  }
  StalledCopy copy(dir);
  ASSERT_TRUE(copy.ready());
  ScriptOptions options;
  options.input = inputRedirected ? "path" : "";
  options.readTypedAhead = !inputRedirected;
  Pane pane(dir, options);
  ASSERT_TRUE(pane.started());
  if (inputRedirected) {
    // Opens once the script opens it for the run's standard input.
    const int path = open((dir.path() / "path").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(path, 0);
    ASSERT_TRUE(copy.follow(pane.pid()));
    ASSERT_EQ(write(path, "big\n", 4), 4);
    close(path);
  } else {
    ASSERT_TRUE(pane.waitForRow(2, kPrompt, kDeadline));
    ASSERT_TRUE(copy.follow(pane.pid()));
    pane.type("big");
    pane.send({"Enter"});
  }
  ASSERT_TRUE(copy.started());
  pane.send({"C-c"});
  if (inputRedirected) {
    // The terminal echoes the key as it sends the signal.
    ASSERT_TRUE(pane.waitForText("^C", kDeadline));
  } else {
    pane.type("xyz");
    pane.send({"C-j"});
  }
  copy.resume();
  EXPECT_EQ(pane.status(), inputRedirected ? 128 + SIGINT : 0);
  if (!inputRedirected) {
    EXPECT_EQ(copy.content(), stripped(kBigListing));
  }
  EXPECT_EQ(readFile(dir.path() / "BIG"), listing(kBigListing)) << "the listing is only read";
  expectGivenBack(pane);
  if (!inputRedirected) {
    // The keys typed during the copy were kept for the shell, Ctrl-C among them.
    EXPECT_EQ(pane.file("typed"), "\x03xyz");
  }
}

INSTANTIATE_TEST_SUITE_P(Every, LifecycleCtrlC, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "InputRedirected" : "Keyboard");
                         });

// A resize during the copy: the screen chosen at start stays, and the terminal shows the window
// that follows the cursor, down to the closing lines and the shell's line on a row of its own.
TEST_F(LifecycleInTmux, AResizeDuringTheCopyShowsTheCountAndTheClosingLines) {
  StalledCopy copy(dir);
  ASSERT_TRUE(copy.ready());
  Pane pane(dir, ScriptOptions{});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForRow(2, kPrompt, kDeadline));
  pane.resize(20, 5);
  ASSERT_TRUE(copy.follow(pane.pid()));
  pane.type("big");
  pane.send({"Enter"});
  ASSERT_TRUE(copy.started());
  // The run is held inside the copy: the resizes reach it as it goes on, and the window is drawn
  // for the last size.
  pane.resize(80, 25);
  pane.resize(60, 6);
  // tmux gives the terminal its new size a moment after the command: the copy goes on once the
  // program has been told.
  ASSERT_TRUE(eventually([&] {
    return shellOutput("stty size -F " + shellQuoted(pane.display("#{pane_tty}"))) == "6 60\n";
  }));
  copy.resume();
  EXPECT_EQ(pane.status(), 0);
  EXPECT_EQ(copy.content(), stripped(kBigListing));
  ASSERT_TRUE(pane.waitForText("AFTER-END", kDeadline)) << pane.dump();
  const std::string count = " " + std::to_string(listing(kBigListing).size());
  // The shell's line feed after AFTER-END scrolled the terminal by one row.
  const std::vector<std::string> shown = {
      kProcessedLabel + count,          "",          kRewrittenLabel + "big.$$$",
      kRenameLabel + "big" + kUnharmed, "AFTER-END", ""};
  EXPECT_EQ(pane.rows(), shown) << pane.dump();
  const std::string modes = pane.cursorAndModes();
  EXPECT_EQ(modes.substr(modes.rfind(' ', modes.size() - 3)), " 1 1") << "cursor shown, autowrap";
}

// Narrowed during the copy below the width of the closing rows, the terminal ends showing the
// count and the copy's name whole, the rows marked where they go on; where no window holds both,
// the count, and a mark where the copy's name goes on.
TEST_F(LifecycleInTmux, ANarrowedTerminalKeepsTheCountInView) {
  struct Case {
    int columns, rows;
    std::size_t firstShown;  // the first column the window shows after its mark, at the end
  };
  const std::string count = std::to_string(listing(kBigListing).size());
  ASSERT_EQ(count.size(), 7u);  // the count ends in column 46, the last closing row in 55
  const std::string countRow = kProcessedLabel + " " + count;
  const std::string rewrittenRow = kRewrittenLabel + "big.$$$";
  const Case cases[] = {
      {48, 6, 8},
      {45, 6, 11},
      {30, 6, 26},
      // The last closing row does not fit as well: it is marked where it goes on.
      {20, 5, 27},
      // The prompt's row in view as well: its last word, the typed path, fits in no window with
      // the count, and gives way to it.
      {45, 10, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    const TempDir folder;  // a copy of its own for each run
    StalledCopy copy(folder);
    ASSERT_TRUE(copy.ready());
    ScriptOptions options;
    options.markEnd = false;  // the shell's line would scroll the count's row away at 5 rows
    Pane pane(folder, options);
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.waitForRow(2, kPrompt, kDeadline));
    ASSERT_TRUE(copy.follow(pane.pid()));
    pane.type("big");
    pane.send({"Enter"});
    ASSERT_TRUE(copy.started());
    pane.resize(c.columns, c.rows);
    ASSERT_TRUE(eventually([&] {
      return shellOutput("stty size -F " + shellQuoted(pane.display("#{pane_tty}"))) ==
             std::to_string(c.rows) + " " + std::to_string(c.columns) + "\n";
    }));
    copy.resume();
    EXPECT_EQ(pane.status(), 0);
    // With no mark after the run, nothing says when tmux has read the last frame from the
    // terminal: the rows are read until they show it, or the deadline passes.
    const std::vector<std::string> wanted = {kCutLeft + countRow.substr(c.firstShown),
                                             kCutLeft + rewrittenRow.substr(c.firstShown)};
    std::vector<std::string> rows;
    const auto shows = [&](const std::string& shown) {
      return std::find(rows.begin(), rows.end(), shown) != rows.end();
    };
    eventually([&] {
      rows = pane.rows();
      return std::all_of(wanted.begin(), wanted.end(), shows);
    });
    for (const std::string& shown : wanted) EXPECT_TRUE(shows(shown)) << shown << pane.dump();
  }
}

// A signal that ends the program with the cursor on the terminal's last row: the shell's next
// line goes on a row of its own, not over the row the cursor stood on.
TEST_F(LifecycleInTmux, ASignalOnTheLastRowLeavesTheShellARowOfItsOwn) {
  Pane pane(dir, ScriptOptions{});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForRow(2, kPrompt, kDeadline));
  pane.resize(80, 2);
  ASSERT_TRUE(eventually([&] {
    return shellOutput("stty size -F " + shellQuoted(pane.display("#{pane_tty}"))) == "2 80\n";
  }));
  ASSERT_TRUE(pane.waitForCursor({54, 1, true}, kDeadline)) << describe(pane.cursor());
  ASSERT_EQ(kill(pane.pid(), SIGTERM), 0);
  EXPECT_EQ(pane.status(), 128 + SIGTERM);
  ASSERT_TRUE(pane.waitForText("AFTER-END", kDeadline)) << pane.dump();
  // The last frame's two rows, the shell's words below them.
  const std::vector<std::string> lines = pane.rowsWithHistory(20);
  const auto example = std::find(lines.rbegin(), lines.rend(), kExample);
  ASSERT_NE(example, lines.rend()) << pane.dump();
  ASSERT_GE(example - lines.rbegin(), 3);
  EXPECT_EQ(*(example - 1), kPrompt) << "the row the cursor stood on was written over";
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(lines[lines.size() - 2], "AFTER-END");
}

struct TypeAheadCase {
  const char* name;
  // tmux keys, sent in one go: the path, Enter, then keys for the shell. These end with a line
  // feed: the shell reads its line in the terminal's cooked mode, in which a carriage return
  // received before that mode was back does not end a line.
  std::vector<std::string> burst;
  int status;
  std::string later;  // typed once the program has ended, "" for nothing
  std::string typed;  // the line the shell then reads
};

// Keys typed ahead in the same burst as the Enter that accepts the path belong to the shell: the
// program takes no byte beyond the keys it uses. After "*Break*" they are discarded.
TEST_F(LifecycleInTmux, KeysTypedAheadWithTheEnterReachTheShell) {
  const TypeAheadCase cases[] = {
      {"a normal end", {"dir14g", "Enter", "xyz", "C-j"}, 0, "", "xyz"},
      {"a cursor key just before the Enter",
       {"dir14x", "Left", "g", "Enter", "xyz", "C-j"},
       0,
       "",
       "xyz"},
      {"a key sequence for the shell", {"dir14g", "Enter", "ab", "Left", "C-j"}, 0, "", "ab\x1b[D"},
      {"a report", {"missing", "Enter", "xyz", "C-j"}, 1, "", "xyz"},
      {"a break discards them", {"C:\\X", "C-c", "xyz", "C-j"}, 1, "later", "later"},
  };
  for (const TypeAheadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.path() / "typed");
    std::filesystem::remove(dir.path() / "status");
    std::filesystem::remove(dir.path() / "pid");
    ScriptOptions options;
    options.readTypedAhead = true;
    Pane pane(dir, options);
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.waitForRow(2, kPrompt, kDeadline)) << "the prompt never appeared";
    const pid_t pid = pane.pid();
    pane.send(c.burst);
    if (!c.later.empty()) {
      ASSERT_TRUE(eventually([&] { return kill(pid, 0) != 0; })) << pane.dump();
      pane.send({c.later, "C-j"});
    }
    EXPECT_EQ(pane.status(), c.status) << pane.dump();
    EXPECT_EQ(pane.file("typed"), c.typed) << pane.dump();
    expectGivenBack(pane);
  }
}

TEST_F(LifecycleInTmux, ASuspendGivesTheTerminalBackAndTheResumeTakesItAndRedraws) {
  ScriptOptions options;
  options.suspend = true;
  Pane pane(dir, options);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForRow(2, kPrompt, kDeadline));
  pane.type("dir14g");
  ASSERT_TRUE(pane.waitForRow(2, kPrompt + "dir14g", kDeadline));
  const std::string raw = pane.terminalModes();
  ASSERT_EQ(kill(pane.pid(), SIGTSTP), 0);

  // Stopped: the shell has the terminal in the modes it had before.
  ASSERT_TRUE(pane.waitForText("STOPPED", kDeadline));
  EXPECT_EQ(pane.file("stopped"), pane.file("before"));
  EXPECT_NE(pane.file("stopped"), raw);
  EXPECT_EQ(pane.cursorAndModes().substr(pane.cursorAndModes().size() - 4), " 1 1");

  // Continued in the foreground: raw mode again, and the whole screen drawn again.
  pane.send({"Enter"});
  ASSERT_TRUE(pane.waitForRow(3, "", kDeadline)) << "the shell's words were not drawn over";
  EXPECT_TRUE(eventually([&] { return pane.terminalModes() == raw; }));
  const std::vector<std::string> rows = pane.rows();
  EXPECT_EQ(rows[0], kExample);
  EXPECT_EQ(rows[1], kPrompt + "dir14g");
  EXPECT_TRUE(eventually([&] { return pane.cursorAndModes().rfind("60 1 1", 0) == 0; }));

  // The line typed before the stop is still there to finish.
  pane.send({"Enter"});
  EXPECT_EQ(pane.status(), 0);
  EXPECT_EQ(pane.file("dir14g.$$$"), stripped(200));
  expectGivenBack(pane);
}

// --help and --version through a pipe: text on standard output, status 0, and no control
// sequence for a terminal; a standard output that cannot take the text gives status 1.
TEST(LifecycleProcessInterface, HelpAndVersionThroughAPipe) {
  const auto run = [](const std::vector<std::string>& arguments, Stream output = Stream::pipe()) {
    RunOptions options;
    options.arguments = arguments;
    options.output = output;
    return runDestain("", options);
  };
  const RunResult help = run({"--help"});
  ASSERT_EQ(help.exitStatus, 0) << "--help failed";
  EXPECT_EQ(help.output.rfind(kUsageLine, 0), 0u);
  // Every option in its short and long form, and what a newcomer must know, in 24 lines.
  for (const char* word :
       {"standard input", "standard output", ".$$$", "DESTAIN_DRIVES", "PATH", "FILE",
        "no extension", "-c, --stdout", "-a, --all-sequences", "-h, --help", "-V, --version",
        "  --  ", "Exit status", "3 text may be lost", "man destain"}) {
    EXPECT_NE(help.output.find(word), std::string::npos) << word;
  }
  EXPECT_LE(std::count(help.output.begin(), help.output.end(), '\n'), 24);
  EXPECT_EQ(help.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(run({"-h"}).output, help.output);
  EXPECT_EQ(run({"-ch"}).output, help.output) << "a short option joined to another";

  const std::string version = projectVersion();
  ASSERT_FALSE(version.empty());
  const RunResult shown = run({"--version"});
  EXPECT_EQ(shown.exitStatus, 0);
  EXPECT_EQ(shown.output, "destain " + version + "\n");
  EXPECT_EQ(run({"-V"}).output, shown.output);
  // The first of the two options decides; a path before it does not run.
  const RunResult first = run({"extra", "--version", "--help"});
  EXPECT_EQ(first.exitStatus, 0);
  EXPECT_EQ(first.output, "destain " + version + "\n");

  EXPECT_EQ(run({"--version"}, Stream::file("/dev/full", O_WRONLY)).exitStatus, 1);
}

}  // namespace
}  // namespace destain::testing
