// app/main.cpp - the process entry: the command line read (the options, the paths or files), then
// for each path the host platform taken over, the program run, the host given back; or the filter
// mode on the files.
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/program.h"
#include "filter/filter_mode.h"
#include "filter/main_flow.h"
#include "host/host_platform.h"
#include "host/host_streams.h"

#ifndef DESTAIN_VERSION
// The build passes the project's version; a compiler run outside it gets this.
#define DESTAIN_VERSION "unknown"
#endif

namespace {

namespace control = destain::control;
namespace host = destain::host;

// The exit status of printing `text` for the process interface: 0, or 1 when it could not be
// written, which standard error tells.
int printText(std::string_view text) {
  const host::HostError error = host::writeStandardOutput(text);
  if (error == 0) return control::kExitNormal;
  host::writeStandardError(control::writeErrorLine({}, host::hostErrorText(error)));
  return control::kExitFailure;
}

// What the command line asks for.
struct CommandLine {
  enum class Action { kRun, kFilter, kHelp, kVersion, kRefuse, kUntypeable };
  Action action = Action::kRun;
  bool allSequences = false;
  std::vector<std::string> operands;  // the paths to run, or the files to filter
  std::string problem;                // why the command line is refused
};

// The long option each short one stands for.
constexpr std::pair<char, std::string_view> kShortOptions[] = {
    {'h', "--help"}, {'V', "--version"}, {'c', "--stdout"}, {'a', "--all-sequences"}};

// Reads the arguments from left to right: --help and --version (-h, -V) act when they come, an
// argument that starts with "-" is an option (short ones may be joined: -ca) until "--" ends the
// options, "-" alone is an operand, and any other argument is one.
CommandLine readCommandLine(int argc, char** argv) {
  CommandLine line;
  bool optionsEnded = false;
  bool dashGiven = false;  // "-" among the options: standard input, for the filter mode alone
  const auto refuse = [](std::string_view option) {
    return CommandLine{
        CommandLine::Action::kRefuse, false, {}, control::unknownOptionProblem(option)};
  };
  // Takes the long option `option`, given as `spelling`: the command line it ends, if any.
  const auto take = [&line, &refuse](std::string_view option,
                                     std::string_view spelling) -> std::optional<CommandLine> {
    if (option == "--help") return CommandLine{CommandLine::Action::kHelp, false, {}, {}};
    if (option == "--version") return CommandLine{CommandLine::Action::kVersion, false, {}, {}};
    if (option == "--stdout") {
      line.action = CommandLine::Action::kFilter;
    } else if (option == "--all-sequences") {
      line.allSequences = true;
    } else {
      return refuse(spelling);
    }
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
      dashGiven = dashGiven || (!optionsEnded && argument == "-");
      line.operands.emplace_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument.starts_with("--")) {
      if (std::optional<CommandLine> ended = take(argument, argument)) return std::move(*ended);
    } else {
      for (const char letter : argument.substr(1)) {
        std::string_view option;  // an unknown letter stands for no option
        for (const auto& [shortName, longName] : kShortOptions) {
          if (shortName == letter) option = longName;
        }
        if (std::optional<CommandLine> ended = take(option, std::string("-") + letter)) {
          return std::move(*ended);
        }
      }
    }
  }
  if (line.action == CommandLine::Action::kFilter) return line;
  if (dashGiven) return refuse("-");
  // A path runs as if it were typed at the prompt: one that could never be typed so is refused.
  for (const std::string& path : line.operands) {
    if (std::optional<std::string> problem = control::untypeablePathProblem(path)) {
      return {CommandLine::Action::kUntypeable, false, {}, std::move(*problem)};
    }
  }
  return line;
}

// Memory that fails outside the program's run (before it starts, while the host is taken or
// given back) ends as it does inside: the low-level fault, told on standard error once the
// terminal is given back.
int memoryFailedOutsideTheRun() {
  try {
    host::writeStandardError(
        control::reportLine({}, control::faultText(destain::kMemoryExhaustedFault)));
  } catch (const std::bad_alloc&) {
  }
  return control::kExitLowLevelFault;
}

// Runs the program on `path` (none: it is asked for) with a platform of its own. Memory that
// fails outside the program's own end sequence is the low-level fault, told here.
control::RunEnd runOne(const host::DriveTable& drives, const std::optional<std::string>& path,
                       bool allSequences) {
  host::HostPlatform platform(drives, path);
  bool programEnded = false;
  control::RunEnd end{control::kExitLowLevelFault, false};
  try {
    if (const std::optional<std::string> type = platform.start()) {
      host::writeStandardError(control::cursorlessTerminalLine(*type));
      return {control::kExitNoScreen, false};
    }
    end = control::runProgram(platform, destain::filter::runFilter, {allSequences});
    programEnded = true;
    platform.finish();
    return end;
  } catch (const std::bad_alloc&) {
  }
  // The terminal is given back however far the run came, and the fault told after it.
  try {
    platform.finish();
  } catch (const std::bad_alloc&) {
  }
  if (programEnded && end.exitStatus == control::kExitLowLevelFault) return end;
  return {memoryFailedOutsideTheRun(), false};
}

// Runs the program on each of `paths` in turn (none: the path is asked for), each exactly as if
// it alone were given. The status is the worst of the runs'; a break, a low-level fault or a run
// that cannot start stops the paths still to come.
int runPaths(const std::vector<std::string>& paths, bool allSequences) {
  // An unsound drive table is told before the screen or any file is touched.
  std::optional<std::string> problem;
  const host::DriveTable drives = host::hostDriveTable(problem);
  if (problem) {
    host::writeStandardError(control::diagnosticLine(*problem));
    return control::kExitDriveTable;
  }
  std::vector<std::optional<std::string>> runs(paths.begin(), paths.end());
  if (runs.empty()) runs.emplace_back();
  int status = control::kExitNormal;
  for (const std::optional<std::string>& path : runs) {
    const control::RunEnd end = runOne(drives, path, allSequences);
    status = control::worseStatus(status, end.exitStatus);
    if (end.broken || end.exitStatus == control::kExitLowLevelFault ||
        end.exitStatus == control::kExitNoScreen) {
      break;
    }
  }
  return status;
}

int run(int argc, char** argv) {
  const CommandLine line = readCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      return printText(std::string(control::kUsageLine) + std::string(control::kHelpText));
    case CommandLine::Action::kVersion:
      return printText(control::versionLine(DESTAIN_VERSION));
    case CommandLine::Action::kRefuse:
      host::writeStandardError(control::diagnosticLine(line.problem) +
                               std::string(control::kUsageLine));
      return control::kExitUsage;
    case CommandLine::Action::kUntypeable:
      host::writeStandardError(control::diagnosticLine(line.problem));
      return control::kExitUsage;
    case CommandLine::Action::kFilter: {
      host::HostStreams streams;
      return destain::filter::runFilterMode(streams, line.operands,
                                            destain::filter::endingsFor(line.allSequences));
    }
    case CommandLine::Action::kRun:
      break;
  }
  return runPaths(line.operands, line.allSequences);
}

}  // namespace

int main(int argc, char** argv) {
  host::keepAllocationsInTheHeap();
  // Before anything is opened: no file of the run may land on a standard descriptor.
  host::openStandardStreams();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return memoryFailedOutsideTheRun();
  }
}
