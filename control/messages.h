// control/messages.h - every text the program writes: the numbered catalogue of the reports and
// the end, the texts of the program's own steps, the command line's answers and the diagnostic
// lines of standard error.
#pragma once

#include <cstdint>
#include <optional>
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
// The first lines of --help, and what a command line that cannot run is answered with.
constexpr std::string_view kUsageLine =
    "Usage: destain [-a] [--] [PATH]...\n"
    "  or:  destain -c [-a] [--] [FILE]...\n";

constexpr std::string_view kHelpText =
    "Copy each bulletin-board listing PATH without its ANSI colour codes (ESC to the\n"
    "next \"m\") to PATH.$$$, showing the count on a PC text screen, as if PATH and\n"
    "Enter were typed at the prompt; with no PATH, ask for one. PATH is a DOS path:\n"
    "a drive, folders and a last part of 8 characters at most, with no extension.\n"
    "With -c, write each FILE (standard input when none, or -) to standard output.\n"
    "\n"
    "  -c, --stdout         filter mode: any file name, no screen, prompt or count\n"
    "  -a, --all-sequences  end each escape sequence where ECMA-48 ends it (CSI at\n"
    "                       its final byte, OSC and the other strings at ST or BEL)\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "  --                   end the options: a PATH or FILE may start with -\n"
    "\n"
    "A redirected standard output takes the screen's text, a line per count: send it\n"
    "to /dev/null. DESTAIN_DRIVES='C=/srv/bbs:D=/mnt/cd' maps drives to folders.\n"
    "\n"
    "Exit status: 0 copied; 1 a failure, told on standard error (also Ctrl-C at the\n"
    "prompt, or standard output not written); 2 the command line, DESTAIN_DRIVES or\n"
    "the terminal cannot run; 3 text may be lost (a sequence that is no colour code,\n"
    "or left open at the end); 255 a low-level fault. The worst status of all runs.\n"
    "\n"
    "Full documentation: man destain\n";

// The line --version prints for `version`.
std::string versionLine(std::string_view version);

// A line of the process's own diagnostics for standard error: "destain: `what`" and a line feed,
// as the standard tools write theirs.
std::string diagnosticLine(std::string_view what);
// A diagnostic about the file `named`: "destain: `named`: `what`", or diagnosticLine(what) when
// `named` is empty (no path is known yet).
std::string diagnosticLine(std::string_view named, std::string_view what);
// The diagnostic for a write to standard output that failed for `why` (the host's words), in the
// run of the path `named`.
std::string writeErrorLine(std::string_view named, std::string_view why);
// The diagnostic that repeats a report (or "*Break*") written to standard output, in the run of
// the path `named`: the same bytes on one line, its line breaks dropped at the ends and each run
// of them inside made one blank.
std::string reportLine(std::string_view named, std::string_view report);
// The diagnostic for a copy of `named` that dropped `sequences` sequences which may have held
// text, the first at byte `firstPlace` (from 1).
std::string lostTextLine(std::string_view named, std::int64_t sequences, std::int64_t firstPlace);
// What a low-level fault `code` writes: "run-time error " and the fault's own text.
std::string faultText(ErrorCode code);
// The diagnostic for a run that would draw its screen on a terminal of type `type`, which cannot
// place its cursor: what works instead.
std::string cursorlessTerminalLine(std::string_view type);
// Why the filter mode stops copying a file at a Ctrl-Z at byte `place` (from 1), which is not
// its last byte.
std::string endMarkerProblem(std::int64_t place);
// The filter mode's progress line for `name`: `consumed` bytes, of `length` when it is known (0
// or more).
std::string progressText(std::string_view name, std::int64_t consumed, std::int64_t length);
// Why a command line is refused: an option it does not know.
std::string unknownOptionProblem(std::string_view option);
// Why the path `path` could never be typed at the prompt, which a path given runs as: more than
// 255 bytes, or a byte below 32 (a line end, a backspace, a Ctrl-C); none when it could.
std::optional<std::string> untypeablePathProblem(std::string_view path);

}  // namespace destain::control
