// app/main.cpp - the process entry: the command line read (--help, --version, a path), then the
// host platform taken over, the program run, the host given back.
#include <optional>
#include <string>
#include <string_view>

#include "control/program.h"
#include "filter/main_flow.h"
#include "host/host_platform.h"

#ifndef DESTAIN_VERSION
// The build passes the project's version; a compiler run outside it gets this.
#define DESTAIN_VERSION "unknown"
#endif

namespace {

// The first line of --help, and what a command line that cannot run is answered with.
constexpr std::string_view kUsageLine = "Usage: destain [--help | --version] [[--] PATH]\n";

constexpr std::string_view kHelp =
    "\n"
    "Copies a bulletin-board file listing without its ANSI colour escape sequences\n"
    "(ESC, parameters, a final \"m\") to the listing's path followed by \".$$$\", in\n"
    "upper case: dir14g becomes DIR14G.$$$. The listing itself is only read. The\n"
    "last part of the path must have no extension and at most 8 characters, so\n"
    "FILES.BBS and DIRECTORY end with \"Bad file name\": copy such a listing to a\n"
    "short name first.\n"
    "\n"
    "With PATH, DESTAIN runs as if PATH and Enter had been typed at its prompt, and\n"
    "reads nothing from standard input. Without it, DESTAIN asks for the path on a\n"
    "PC text screen: the path is typed at the prompt, or read from standard input\n"
    "when that is not a terminal, up to a carriage return or a line feed. Blanks\n"
    "typed after the name are part of it.\n"
    "\n"
    "With standard output redirected, the printed text goes there, a line per count:\n"
    "7 to 11 bytes per byte of listing. Send it to /dev/null, or keep its last lines\n"
    "(| tail -n 4), which hold the final count and the copy's name.\n"
    "\n"
    "Paths are DOS paths: an optional drive letter and colon, folders separated by\n"
    "\\ or /, upper or lower case alike. Drive C: is the host's root folder and its\n"
    "current folder the working directory, unless DESTAIN_DRIVES maps drive letters\n"
    "to host folders, as LETTER=FOLDER entries separated by colons:\n"
    "  DESTAIN_DRIVES='C=/srv/bbs:D=/mnt/cdrom' destain\n"
    "Each letter A to Z once, each folder an existing folder; any other entry, or an\n"
    "empty list, is named on standard error and nothing is run (exit status 2).\n"
    "\n"
    "The listing and an existing copy must be regular files; the copy's name must\n"
    "not be a symbolic link, nor another name of the listing or of standard output,\n"
    "nor a copy another run is writing.\n"
    "\n"
    "Exit status: 0 the listing was copied; 1 a failure was reported, the run was\n"
    "broken off with Ctrl-C, or standard output could not be written (told on\n"
    "standard error); 2 DESTAIN_DRIVES or the command line is unsound, nothing was\n"
    "run; 255 a low-level fault.\n"
    "\n"
    "Options:\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "  --         end the options: what follows is the path, even if it starts with -\n";

constexpr std::string_view kVersion = "destain " DESTAIN_VERSION "\n";

// The exit status of printing `text` for the process interface: 0, or 1 when it could not be
// written, which standard error tells.
int printText(std::string_view text) {
  const std::string failure = destain::host::writeStandardOutput(text);
  if (failure.empty()) return destain::control::kExitNormal;
  destain::host::writeStandardError(destain::control::writeErrorLine(failure));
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
      return {CommandLine::Action::kRefuse, {}, "unknown option '" + std::string(argument) + "'"};
    } else if (++paths == 1) {
      line.path = std::string(argument);
    }
  }
  if (paths > 1) {
    line = {
        CommandLine::Action::kRefuse, {}, "one path at most, " + std::to_string(paths) + " given"};
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: no file of the run may land on a standard descriptor.
  destain::host::openStandardStreams();
  const CommandLine line = readCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      return printText(std::string(kUsageLine) + std::string(kHelp));
    case CommandLine::Action::kVersion:
      return printText(kVersion);
    case CommandLine::Action::kRefuse:
      destain::host::writeStandardError(destain::control::diagnosticLine(line.problem) +
                                        std::string(kUsageLine));
      return destain::control::kExitUsage;
    case CommandLine::Action::kRun:
      break;
  }
  // An unsound drive table is told before the screen or any file is touched.
  if (const std::string problem = destain::host::driveTableProblem(); !problem.empty()) {
    destain::host::writeStandardError(destain::control::diagnosticLine(problem));
    return destain::control::kExitDriveTable;
  }
  destain::host::HostPlatform platform(line.path);
  if (const std::string type = platform.start(); !type.empty()) {
    destain::host::writeStandardError(destain::control::cursorlessTerminalLine(type));
    return destain::control::kExitNoScreen;
  }
  int exitCode = destain::control::startProgram(platform, destain::filter::runFilter);
  platform.finish();
  return exitCode;
}
