// app/main.cpp - the process entry: --help and --version, or the host platform taken over, the
// program run, the host given back.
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

constexpr std::string_view kUsage =
    "Usage: destain [--help | --version]\n"
    "\n"
    "Copies a bulletin-board file listing without its ANSI colour escape sequences\n"
    "(ESC, parameters, a final \"m\"). DESTAIN asks for the path of the listing on an\n"
    "80x25 text screen; the path is typed at the prompt, or read from standard input\n"
    "when that is not a terminal, and ends with a carriage return or a line feed.\n"
    "The copy goes to the typed path followed by \".$$$\" (DIR14G becomes DIR14G.$$$);\n"
    "the listing itself is only read.\n"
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
    "standard error); 2 DESTAIN_DRIVES is unsound; 255 a low-level fault.\n"
    "\n"
    "Options (the program takes no other arguments, and ignores them):\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

constexpr std::string_view kVersion = "destain " DESTAIN_VERSION "\n";

// The exit status of printing `text` for the process interface: 0, or 1 when it could not be
// written, which standard error tells.
int printText(std::string_view text) {
  const std::string failure = destain::host::writeStandardOutput(text);
  if (failure.empty()) return destain::control::kExitNormal;
  destain::host::writeStandardError(destain::control::writeErrorLine(failure));
  return destain::control::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: no file of the run may land on a standard descriptor.
  destain::host::openStandardStreams();
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") return printText(kUsage);
    if (argument == "--version") return printText(kVersion);
  }
  // An unsound drive table is told before the screen or any file is touched.
  if (const std::string problem = destain::host::driveTableProblem(); !problem.empty()) {
    destain::host::writeStandardError(destain::control::diagnosticLine(problem));
    return destain::control::kExitDriveTable;
  }
  destain::host::HostPlatform platform;
  if (const std::string type = platform.start(); !type.empty()) {
    destain::host::writeStandardError(destain::control::cursorlessTerminalLine(type));
    return destain::control::kExitNoScreen;
  }
  int exitCode = destain::control::startProgram(platform, destain::filter::runFilter);
  platform.finish();
  return exitCode;
}
