// tests/support/run_binary.h - the one way a test starts a child process: the real destain binary
// (or a shell that runs it, or a function of the test) with its standard streams, a terminal, the
// environment, the working folder, the command line and limits as options, under a time bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace destain::testing {

// Whether the tests and the binary they run are built with AddressSanitizer, whose run-time needs
// descriptors, address space and time of its own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// Where one of the child's standard streams goes.
struct Stream {
  enum class Kind {
    kPipe,            // a pipe to the test: standard input is fed the input, the others are read
    kUnreadPipe,      // a pipe whose reading end the test closes before the child starts
    kClosed,          // no descriptor at all, as after <&- or >&-
    kFile,            // `path` opened with `flags` (created with mode 0644)
    kTerminal,        // the pseudo-terminal of RunOptions::terminal
    kStandardOutput,  // standard error only: the same description as standard output (2>&1)
    kInherited,       // the test runner's own
  };
  Kind kind = Kind::kPipe;
  std::filesystem::path path;
  int flags = 0;

  static Stream pipe() { return {}; }
  static Stream unreadPipe() { return {Kind::kUnreadPipe, {}, 0}; }
  static Stream closed() { return {Kind::kClosed, {}, 0}; }
  static Stream file(const std::filesystem::path& path, int flags) {
    return {Kind::kFile, path, flags};
  }
  static Stream terminal() { return {Kind::kTerminal, {}, 0}; }
  static Stream standardOutput() { return {Kind::kStandardOutput, {}, 0}; }
  static Stream inherited() { return {Kind::kInherited, {}, 0}; }
};

// A pseudo-terminal of `rows` x `columns`, the child's controlling terminal. `raw` sets it raw
// (no echo, no line discipline, no CR LF for a line feed); otherwise it has the kernel's defaults.
struct TerminalSize {
  int rows = 25;
  int columns = 80;
  bool raw = false;
};

struct RunOptions {
  std::filesystem::path workingDirectory = ".";
  bool removeWorkingDirectory = false;  // the child removes the folder once it stands in it
  // NAME=VALUE entries set over the test's own environment, in order; a bare NAME removes it.
  std::vector<std::string> environment;
  long fileSizeLimit = -1;             // RLIMIT_FSIZE in bytes, -1 none
  bool noControllingTerminal = true;   // a new session, so no terminal is drawn on
  std::vector<std::string> arguments;  // the command line after the program's name
  // When not empty, the program and its arguments to run instead of the binary (such as a shell
  // that runs it); the binary's path is then in the environment as DESTAIN.
  std::vector<std::string> command;
  bool unprivileged = false;      // run as nobody when the tests run as root
  bool slowOutputReader = false;  // standard output a non-blocking one-page pipe, read slowly
  Stream input;                   // fed the input given to the run, then closed
  Stream output;
  Stream error;
  std::optional<TerminalSize> terminal;  // a pseudo-terminal as the controlling terminal
  // When set, the child runs this instead of any program and then ends; what it returns is the
  // run's report.
  std::function<std::string()> body;
  // A run still going this long after its start is killed; its status is then -1.
  std::chrono::milliseconds timeBound = std::chrono::seconds(60);
};

// The PATH entry that puts the built binary's folder first, for a shell that runs it by name.
std::string pathToBinaryFirst();

// RunOptions for a run on an 80 x 25 (or `size`) terminal: all three standard streams on it.
RunOptions onTerminal(const TerminalSize& size = {});

struct RunResult {
  std::string output;    // everything written to standard output
  std::string error;     // everything written to standard error
  std::string terminal;  // everything the terminal received
  std::string report;    // what RunOptions::body returned
  int exitStatus = -1;   // the exit status, 128 + signal, or -1 when the time bound ended it
};

// A started child. Reading happens only in readUntil() and finish(), so that a test can hold a run
// stalled on a full pipe. Destroying a child still running kills it.
class Child {
 public:
  Child(const std::string& input, const RunOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads until standard output (with a terminal and standard output not a pipe: the terminal)
  // holds `text`; false when the stream or the child ended first, or time ran out.
  bool readUntil(const std::string& text);
  // Reads until the terminal has received anything; false when time ran out first.
  bool readUntilTerminalShows() { return readUntil(""); }
  // Types `keys` at the terminal in one write.
  bool type(const std::string& keys);
  // Closes the terminal's master side, which hangs the terminal up.
  void hangUp();
  // Reads every stream to its end and waits for the child, within the time bound.
  RunResult finish();
  // The child's process id; with RunOptions::noControllingTerminal also its process group's.
  pid_t pid() const { return pid_; }

 private:
  bool pump(int timeoutMs);
  bool ended();
  std::string& watched();

  RunOptions options_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  int input_ = -1;
  std::string pending_;
  int output_ = -1;
  int error_ = -1;
  int report_ = -1;
  int master_ = -1;
  int heldSlave_ = -1;
  std::chrono::steady_clock::time_point deadline_;
  RunResult result_;
};

// Runs the binary with `input` on standard input and the streams as `options` say.
RunResult runDestain(const std::string& input, const RunOptions& options = {});

// `options` for a run in `folder`, which is also drive C (DESTAIN_DRIVES before the options' own
// environment entries).
RunOptions inFolder(const std::filesystem::path& folder, RunOptions options = {});

// runDestain in `folder`, which is also drive C, with files limited to `fileSizeLimit` bytes (-1
// none).
RunResult runDestainIn(const std::filesystem::path& folder, const std::string& input,
                       long fileSizeLimit = -1);

}  // namespace destain::testing
