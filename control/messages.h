// control/messages.h - every text the program writes: the numbered catalogue of the reports and
// the end, the texts of the program's own steps, the command line's answers and the diagnostic
// lines of standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error_codes.h"

namespace destain::control {

// Message numbers of the texts the end sequence and the report use.
enum Message : std::uint16_t {
  kUnprintableError = 0x10FF,
  kHitAnyKey = 0x8007,
  kIn = 0x8008,
  kModule = 0x800B,
  kAtAddress = 0x800C,
  kBreak = 0x800D,
  kRunTimeError = 0x9AFF,
};

// ErrorCode ranges, by the form of their report and ending.
constexpr ErrorCode kFirstModuleCondition = 0x9400;  // reported without " in "
constexpr ErrorCode kFirstStartupFailure = 0x9800;   // the text alone, no end lines
constexpr ErrorCode kFirstLowLevelFault = 0x9A00;    // the fault form, exit status 255

// The text of the first catalogue entry numbered `messageNumber`, or "Unprintable error" when
// there is none.
std::string_view messageText(std::uint16_t messageNumber);

// The ordinary ErrorCodes, kFirstOrdinaryError to kLastOrdinaryError, have their texts at
// kOrdinaryMessages + code; every other code is its own message number.
constexpr ErrorCode kFirstOrdinaryError = 1;
constexpr ErrorCode kLastOrdinaryError = 255;
constexpr std::uint16_t kOrdinaryMessages = 0x1000;

// The message number of an ErrorCode's text.
constexpr std::uint16_t messageNumberOf(ErrorCode code) {
  return code >= kFirstOrdinaryError && code <= kLastOrdinaryError
             ? static_cast<std::uint16_t>(kOrdinaryMessages + code)
             : code;
}

// The texts of the program's own steps, in the order they are printed.
constexpr std::string_view kExampleText = "Example: C:\\KEB\\GEN\\DIR14G";
constexpr std::string_view kPromptText = "Enter drive, path and name of directory to destain -->";
constexpr std::string_view kOutputSuffix = ".$$$";
constexpr std::string_view kLengthText = "Total number of characters in file   =";
constexpr std::string_view kProcessedText = "Total number of characters processed =";
constexpr std::string_view kRewrittenText = "Rewritten directory is called ";
constexpr std::string_view kRenameText = "Please rename as you see fit. Original ";
constexpr std::string_view kUnharmedText = " is unharmed.";

// The command line's answers on standard output.
// The first line of --help, and what a command line that cannot run is answered with.
constexpr std::string_view kUsageLine = "Usage: destain [--help | --version] [[--] PATH]\n";

constexpr std::string_view kHelpText =
    "\n"
    "Copies a bulletin-board file listing without its ANSI colour escape sequences\n"
    "(ESC, parameters, a final \"m\") to the listing's path followed by \".$$$\", as\n"
    "typed: dir14g becomes dir14g.$$$. The listing itself is only read. The\n"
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
    "nor a file another run is reading or writing. Nothing is ever written into the\n"
    "listing or the copy through standard output or standard error.\n"
    "\n"
    "Exit status: 0 the listing was copied; 1 a failure was reported (also on\n"
    "standard error when standard output is not the terminal), the run was broken\n"
    "off with Ctrl-C, or standard output could not be written (told on standard\n"
    "error); 2 DESTAIN_DRIVES or the command line is unsound, or the terminal cannot\n"
    "place the cursor: nothing was run; 255 a low-level fault.\n"
    "\n"
    "Options:\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "  --         end the options: what follows is the path, even if it starts with -\n";

// The line --version prints for `version`.
std::string versionLine(std::string_view version);

// A line of the process's own diagnostics for standard error: "destain: `what`" and a line feed,
// as the standard tools write theirs.
std::string diagnosticLine(std::string_view what);
// The diagnostic for a write to standard output that failed for `why` (the host's words).
std::string writeErrorLine(std::string_view why);
// The diagnostic that repeats a report (or "*Break*") written to standard output: the same bytes
// on one line, its line breaks dropped at the ends and each run of them inside made one blank.
std::string reportLine(std::string_view report);
// The diagnostic for a run that would draw its screen on a terminal of type `type`, which cannot
// place its cursor: what works instead.
std::string cursorlessTerminalLine(std::string_view type);
// Why a command line is refused: an option it does not know, or more than one path.
std::string unknownOptionProblem(std::string_view option);
std::string tooManyPathsProblem(int paths);

}  // namespace destain::control
