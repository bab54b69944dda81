// tests/support/expected_output.h - the text a run writes to a redirected standard output, piece by
// piece. Header-only and free of GoogleTest, so that the fuzz targets can use it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace destain::testing {

// The program's own texts, each once: a test that shows or expects one takes it from here, and the
// docs test checks that the manual and the README quote them as they are.
inline const std::string kExample = "Example: C:\\KEB\\GEN\\DIR14G";
inline const std::string kPrompt = "Enter drive, path and name of directory to destain -->";
inline const std::string kLengthLabel = "Total number of characters in file   =";
inline const std::string kProcessedLabel = "Total number of characters processed =";
inline const std::string kRewrittenLabel = "Rewritten directory is called ";
inline const std::string kRenameLabel = "Please rename as you see fit. Original ";
inline const std::string kUnharmed = " is unharmed.";
inline const std::string kHitAnyKey = "Hit any key to return to system";
inline const std::string kBreak = "*Break*";
// What follows a failure's text in its report, up to the four hex digits of its position.
inline const std::string kReportPosition = " in module DESTAIN  at address 1F2C:";

// The texts of the failures the tests meet, as a report shows them.
inline const std::string kSyntaxError = "Syntax error";
inline const std::string kIllegalFunctionCall = "Illegal function call";
inline const std::string kDeviceTimeout = "Device timeout";
inline const std::string kDeviceFault = "Device fault";
inline const std::string kOutOfPaper = "Out of paper";
inline const std::string kOutOfMemory = "Out of memory";
inline const std::string kBadFileNameOrNumber = "Bad file name or number";
inline const std::string kFileNotFound = "File not found";
inline const std::string kBadFileMode = "Bad file mode";
inline const std::string kDeviceIoError = "Device I/O error";
inline const std::string kDiskFull = "Disk full";
inline const std::string kInputPastEnd = "Input past end of file";
inline const std::string kBadRecordNumber = "Bad record number";
inline const std::string kBadFileName = "Bad file name";
inline const std::string kTooManyFiles = "Too many files";
inline const std::string kDeviceUnavailable = "Device unavailable";
inline const std::string kPermissionDenied = "Permission denied";
inline const std::string kDiskNotReady = "Disk not ready";
inline const std::string kDiskMediaError = "Disk-media error";
inline const std::string kPathFileAccessError = "Path/File access error";
inline const std::string kPathNotFound = "Path not found";
inline const std::string kUnprintableError = "Unprintable error";
inline const std::string kOutOfStackSpace = "Out of stack space";
inline const std::string kNoLineNumber = "No line number";

// The positions a run's report gives, by the step that failed: reading the typed path, opening
// the listing, opening the copy, reading a character outside a sequence and inside one, the end of
// a listing inside a sequence, a write of the copy in the loop, and the closing.
inline const std::string kAtReadLine = "005A";
inline const std::string kAtListing = "006F";
inline const std::string kAtCopy = "0091";
inline const std::string kAtReadChar = "013B";
inline const std::string kAtEndInSequence = "015D";
inline const std::string kAtReadInSequence = "0165";
inline const std::string kAtLoopWrite = "018D";
inline const std::string kAtEnd = "026E";

// `text` without the blanks it ends in, as a screen row that breaks after it shows it.
inline std::string withoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// What every run writes first: the example and the prompt, up to where the typed line goes.
inline const std::string kHead = kExample + "\r\n" + kPrompt;

// A printed integer: a blank (or the minus sign) before its digits and a blank after them.
inline std::string integerText(std::int64_t value) {
  std::string text(value < 0 ? 0 : 1, ' ');
  text += std::to_string(value);
  text += ' ';
  return text;
}

// The counts 1 to `last`, as a run that reads `last` bytes shows them.
inline std::vector<int> countsTo(int last) {
  std::vector<int> counts;
  for (int count = 1; count <= last; ++count) counts.push_back(count);
  return counts;
}

// The source's `length` and then every count shown, each on a line of its own.
inline std::string lengthAndCounts(std::int64_t length, const std::vector<int>& counts) {
  std::string text = "\r\n" + kLengthLabel;
  text += integerText(length);
  text += "\r\n" + kProcessedLabel;
  for (int count : counts) text += integerText(count) + "\r\n";
  return text;
}

// A whole run's output up to and including the counts, with `typed` accepted at the prompt.
inline std::string runUpToCounts(const std::string& typed, std::int64_t length,
                                 const std::vector<int>& counts) {
  return kHead + typed + "\r\n" + lengthAndCounts(length, counts);
}

// The closing messages, which name the output file made from `typed`.
inline std::string closing(const std::string& typed) {
  return "\r\n" + kRewrittenLabel + typed + ".$$$\r\n" + kRenameLabel + typed + kUnharmed + "\r\n";
}

// The report of the failure `text` at `position` (four hex digits), as the run's last line.
inline std::string report(const std::string& text, const std::string& position) {
  return "\r\n" + text + kReportPosition + position + "\r\n";
}

// The line on standard error that repeats the report of `text` at `position`.
inline std::string reportOnStandardError(const std::string& text, const std::string& position) {
  return "destain: " + text + kReportPosition + position + "\n";
}

// What a run that finds no memory left writes where a report goes (the low-level fault), and the
// line on standard error that tells it.
inline const std::string kMemoryFault = "\r\nrun-time error R6000\r\n- stack overflow\r\n";
inline const std::string kMemoryFaultOnStandardError =
    "destain: run-time error R6000 - stack overflow\n";

// The same for an integer division by zero, and the catalogue's text of that fault.
inline const std::string kDivideFaultText = "R6003\r\n- integer divide by 0\r\n";
inline const std::string kDivideFault = "\r\nrun-time error " + kDivideFaultText;
inline const std::string kDivideFaultOnStandardError =
    "destain: run-time error R6003 - integer divide by 0\n";

// What a standard output that is a file may hold before the copy is open: past it, a run that is
// still reading its path ends with "Out of memory" at the path's step.
inline constexpr std::size_t kHeldOutputBound = 16 * 1024;

// The line on standard error that repeats "*Break*".
inline const std::string kBreakOnStandardError = "destain: " + kBreak + "\n";

// The line on standard error that tells a failed write to standard output, the host's `reason`.
inline std::string writeErrorLine(const std::string& reason) {
  return "destain: write error: " + reason + "\n";
}
// The same in the run of the path `named`.
inline std::string writeErrorLine(const std::string& named, const std::string& reason) {
  return "destain: " + named + ": write error: " + reason + "\n";
}

// A line on standard error about the path `named`: the process's name, the path, `what`.
inline std::string aboutPath(const std::string& named, const std::string& what) {
  return "destain: " + named + ": " + what + "\n";
}

// The report line of standard error in the run of the path `named`.
inline std::string reportOnStandardError(const std::string& named, const std::string& text,
                                         const std::string& position) {
  return aboutPath(named, text + kReportPosition + position);
}

// The line on standard error of a copy of `named` that dropped `sequences` sequences which may
// have held text, the first one's ESC at byte `first`.
inline std::string lostTextLine(const std::string& named, long long sequences, long long first) {
  return aboutPath(named, "text may be lost in " + std::to_string(sequences) +
                              (sequences == 1 ? " escape sequence" : " escape sequences") +
                              ", the first at byte " + std::to_string(first));
}

// The usage line that a command line the program cannot run is answered with.
inline const std::string kUsageLine =
    "Usage: destain [-a] [--] [PATH]...\n"
    "  or:  destain -c [-a] [--] [FILE]...\n";

// What standard error holds after a command line refused for `problem`.
inline std::string refusedCommandLine(const std::string& problem) {
  return "destain: " + problem + "\n" + kUsageLine;
}

// The marks a terminal smaller than the screen shows at the edge where a row's text goes on, as a
// UTF-8 terminal shows them: the text goes on to the left, to the right.
inline const std::string kCutLeft = "\u00AB";
// What every frame drawn on a terminal begins with: a synchronized update opened.
inline const std::string kFrameBegin = "\x1b[?2026h";
inline const std::string kCutRight = "\u00BB";

// The one line on standard error of a run that would draw on a terminal of type `type`, which
// cannot place its cursor.
inline std::string cursorlessTerminalLine(const std::string& type) {
  return "destain: the terminal (TERM=" + type +
         ") cannot place the cursor; use one that can, or give the path on standard input with "
         "the output redirected: echo PATH | destain > log\n";
}

}  // namespace destain::testing
