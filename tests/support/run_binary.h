// tests/support/run_binary.h - runs the real destain binary with pipes for its streams.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace destain::testing {

struct RunResult {
  std::string output;   // everything written to standard output
  std::string error;    // everything written to standard error
  int exitStatus = -1;  // the exit status, or 128 + signal
};

struct RunOptions {
  std::filesystem::path workingDirectory = ".";
  std::vector<std::string> environment;  // extra NAME=VALUE entries
  long fileSizeLimit = -1;               // RLIMIT_FSIZE in bytes, -1 none
  bool noControllingTerminal = true;     // a new session, so no terminal is drawn on
  std::vector<std::string> arguments;    // the command line after the program's name
  bool slowOutputReader = false;  // standard output a non-blocking one-page pipe, read slowly
};

// Runs the binary with `input` on standard input and standard output and error captured.
RunResult runDestain(const std::string& input, const RunOptions& options = {});

// runDestain in `folder`, which is also drive C, with files limited to `fileSizeLimit` bytes (-1
// none).
RunResult runDestainIn(const std::filesystem::path& folder, const std::string& input,
                       long fileSizeLimit = -1);

// In a child process after fork: becomes the binary with `arguments`, the environment `envp`
// (null-terminated) and SIGPIPE at its default, as a shell would start it; exits with 127 if it
// cannot.
[[noreturn]] void execDestain(char* const* envp, const std::vector<std::string>& arguments = {});

}  // namespace destain::testing
