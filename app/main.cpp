// app/main.cpp - the process entry: the command line read (--help, --version, a path), then the
// host platform taken over, the program run, the host given back.
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "control/program.h"
#include "filter/main_flow.h"
#include "host/host_platform.h"

#ifndef DESTAIN_VERSION
// The build passes the project's version; a compiler run outside it gets this.
#define DESTAIN_VERSION "unknown"
#endif

namespace {

// The exit status of printing `text` for the process interface: 0, or 1 when it could not be
// written, which standard error tells.
int printText(std::string_view text) {
  const destain::host::HostError error = destain::host::writeStandardOutput(text);
  if (error == 0) return destain::control::kExitNormal;
  destain::host::writeStandardError(
      destain::control::writeErrorLine(destain::host::hostErrorText(error)));
  return destain::control::kExitFailure;
}

// What the command line asks for.
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kRefuse };
  Action action = Action::kRun;
  std::optional<std::string> path;  // the path to run as typed; none: it is asked for
  std::string problem;              // why the command line is refused
};

// Reads the arguments from left to right: --help and --version act when they come, an argument
// that starts with "-" is an option until "--" ends the options, and any other is the path, of
// which there is one at most.
CommandLine readCommandLine(int argc, char** argv) {
  CommandLine line;
  bool optionsEnded = false;
  int paths = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.starts_with('-')) {
      if (argument == "--help") return {CommandLine::Action::kHelp, {}, {}};
      if (argument == "--version") return {CommandLine::Action::kVersion, {}, {}};
      return {CommandLine::Action::kRefuse, {}, destain::control::unknownOptionProblem(argument)};
    } else if (++paths == 1) {
      line.path = std::string(argument);
    }
  }
  if (paths > 1) {
    line = {CommandLine::Action::kRefuse, {}, destain::control::tooManyPathsProblem(paths)};
  }
  return line;
}

// Memory that fails outside the program's run (before it starts, while the host is taken or
// given back) ends as it does inside: the low-level fault, told on standard error once the
// terminal is given back.
int memoryFailedOutsideTheRun() {
  try {
    destain::host::writeStandardError(
        destain::control::reportLine(destain::control::faultText(destain::kMemoryExhaustedFault)));
  } catch (const std::bad_alloc&) {
  }
  return destain::control::kExitLowLevelFault;
}

int run(int argc, char** argv) {
  const CommandLine line = readCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      return printText(std::string(destain::control::kUsageLine) +
                       std::string(destain::control::kHelpText));
    case CommandLine::Action::kVersion:
      return printText(destain::control::versionLine(DESTAIN_VERSION));
    case CommandLine::Action::kRefuse:
      destain::host::writeStandardError(destain::control::diagnosticLine(line.problem) +
                                        std::string(destain::control::kUsageLine));
      return destain::control::kExitUsage;
    case CommandLine::Action::kRun:
      break;
  }
  // An unsound drive table is told before the screen or any file is touched.
  std::optional<std::string> problem;
  destain::host::DriveTable drives = destain::host::hostDriveTable(problem);
  if (problem) {
    destain::host::writeStandardError(destain::control::diagnosticLine(*problem));
    return destain::control::kExitDriveTable;
  }
  destain::host::HostPlatform platform(std::move(drives), line.path);
  // Whether the program's own end sequence ran: a fault it ended with was told there.
  bool programEnded = false;
  int exitCode = destain::control::kExitLowLevelFault;
  try {
    if (const std::optional<std::string> type = platform.start()) {
      destain::host::writeStandardError(destain::control::cursorlessTerminalLine(*type));
      return destain::control::kExitNoScreen;
    }
    exitCode = destain::control::startProgram(platform, destain::filter::runFilter);
    programEnded = true;
    platform.finish();
    return exitCode;
  } catch (const std::bad_alloc&) {
  }
  // The terminal is given back however far the run came, and the fault told after it.
  try {
    platform.finish();
  } catch (const std::bad_alloc&) {
  }
  if (programEnded && exitCode == destain::control::kExitLowLevelFault) return exitCode;
  return memoryFailedOutsideTheRun();
}

}  // namespace

int main(int argc, char** argv) {
  destain::host::keepAllocationsInTheHeap();
  // Before anything is opened: no file of the run may land on a standard descriptor.
  destain::host::openStandardStreams();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return memoryFailedOutsideTheRun();
  }
}
