// control/messages.cpp - the catalogue entries, in order.
#include "control/messages.h"

#include <array>
#include <string>
#include <utility>

#include "console/line_editor.h"

namespace destain::control {

namespace {

// Looks up the numbered report texts in a constant table and builds the one-line texts for
// standard error, the version answer and the progress count. The diagnostic builders end in the
// one-argument diagnosticLine, which adds the program name in front and the line feed behind, so a
// caller passes its text without either. The functions that state a problem return the bare
// reason, for the caller to place. Table texts are handed out as views of string literals, valid
// for the whole run; built texts are new strings. Nothing here keeps state between calls.
struct Entry {
  std::uint16_t number;
  std::string_view text;
};

// A macro, because the compiler joins only adjacent literals into one table text; a named constant
// could not be used that way.
#define CRLF "\r\n"

// An ordinary error code is found here at 0x1000 plus the code: code 11 is looked up as 0x100B,
// "Division by zero". Keep the 0x10FF entry, since messageText falls back on it for a number that
// has none.
constexpr Entry kCatalogue[] = {
    {0x1002, "Syntax error"},
    {0x1003, "RETURN without GOSUB"},
    {0x1004, "Out of DATA"},
    {0x1005, "Illegal function call"},
    {0x1006, "Overflow"},
    {0x1007, "Out of memory"},
    {0x1009, "Subscript out of range"},
    {0x100A, "Duplicate definition"},
    {0x100B, "Division by zero"},
    {0x100D, "Type mismatch"},
    {0x100E, "Out of string space"},
    {0x1010, "String formula too complex"},
    {0x1013, "No RESUME"},
    {0x1014, "RESUME without error"},
    {0x1018, "Device timeout"},
    {0x1019, "Device fault"},
    {0x101B, "Out of paper"},
    {0x1027, "CASE ELSE expected"},
    {0x1028, "Variable required"},
    {0x1032, "FIELD overflow"},
    {0x1033, "Internal error"},
    {0x1034, "Bad file name or number"},
    {0x1035, "File not found"},
    {0x1036, "Bad file mode"},
    {0x1037, "File already open"},
    {0x1038, "FIELD statement active"},
    {0x1039, "Device I/O error"},
    {0x103A, "File already exists"},
    {0x103B, "Bad record length"},
    {0x103D, "Disk full"},
    {0x103E, "Input past end of file"},
    {0x103F, "Bad record number"},
    {0x1040, "Bad file name"},
    {0x1043, "Too many files"},
    {0x1044, "Device unavailable"},
    {0x1045, "Communication-buffer overflow"},
    {0x1046, "Permission denied"},
    {0x1047, "Disk not ready"},
    {0x1048, "Disk-media error"},
    {0x1049, "Advanced feature unavailable"},
    {0x104A, "Rename across disks"},
    {0x104B, "Path/File access error"},
    {0x104C, "Path not found"},
    {0x10FF, "Unprintable error"},
    {0x8000, "Redo from start"},
    {0x8001, "Bytes free\r"},
    {0x8006, "Random-number seed (-32768 to 32767)"},
    {0x8007, "Hit any key to return to system"},
    {0x8008, " in "},
    {0x8009, " of "},
    {0x800A, "line "},
    {0x800B, "module "},
    {0x800C, " at address "},
    {0x800D, "*Break*"},
    {0x9000, "String space corrupt"},
    {0x9005, "Error in EXE file"},
    {0x9006, "STOP"},
    {0x9007, "Out of stack space"},
    {0x9400, "No line number in "},
    {0x9800, "Requires DOS 2.10 or later"},
    {0x9801, "Error during runtime initialization"},
    {0x9802, "Out of memory"},
    {0x9803, "DOS memory-arena error"},
    {0x9804, "Far heap corrupt"},
    {0x9A00, "R6000" CRLF "- stack overflow" CRLF},
    {0x9A02, "R6002" CRLF "- floating point not loaded" CRLF},
    {0x9A03, "R6003" CRLF "- integer divide by 0" CRLF},
    {0x9A05, CRLF "run-time error "
                  "R6005" CRLF "- not enough memory on exec" CRLF "$"},
    {0x9A06, CRLF "run-time error "
                  "R6006" CRLF "- bad format on exec" CRLF "$"},
    {0x9A07, CRLF "run-time error "
                  "R6007" CRLF "- bad environment on exec" CRLF "$"},
    {0x9A08, "R6008" CRLF "- not enough space for arguments" CRLF},
    {0x9A09, "R6009" CRLF "- not enough space for environment" CRLF},
    {0x9A0C, "R6012" CRLF "- illegal near pointer use" CRLF},
    {0x9A0D, "R6013" CRLF "- illegal far pointer use" CRLF},
    {0x9A0E, "R6014" CRLF "- control-BREAK encountered" CRLF},
    {0x9A0F, "R6015" CRLF "- unexpected interrupt" CRLF},
    {0x9AFF, CRLF "run-time error "},
};

#undef CRLF

// The name the process's own lines begin with.
constexpr std::string_view kProgramName = "destain";

}  // namespace

std::string versionLine(std::string_view version) {
  return std::string(kProgramName) + " " + std::string(version) + "\n";
}

std::string diagnosticLine(std::string_view what) {
  std::string line(kProgramName);
  line += ": ";
  line += what;
  line += '\n';
  return line;
}

// The name is put in front first and the result goes through the shorter overload, so the program
// name and the line feed are added once.
std::string diagnosticLine(std::string_view named, std::string_view what) {
  if (named.empty()) return diagnosticLine(what);
  std::string line(named);
  line += ": ";
  line += what;
  return diagnosticLine(line);
}

// Looks `code` up directly, without messageNumberOf, which holds for codes above 255 because they
// are their own message numbers.
std::string faultText(ErrorCode code) {
  return std::string(messageText(kRunTimeError)) + std::string(messageText(code));
}

std::string reportLine(std::string_view named, std::string_view report) {
  const auto lineBreak = [](char c) { return c == '\r' || c == '\n'; };
  std::string line;
  bool pendingBlank = false;
  for (char c : report) {
    if (lineBreak(c)) {
      // A break only marks that a blank is due, and not while the line is still empty, so leading
      // breaks vanish.
      pendingBlank = !line.empty();
      continue;
    }
    // The blank is written only once another character follows, so breaks at the end leave
    // nothing. CR LF, "A", CR LF, CR LF, "B", CR LF becomes "A B".
    if (pendingBlank) line += ' ';
    pendingBlank = false;
    line += c;
  }
  return diagnosticLine(named, line);
}

std::string cursorlessTerminalLine(std::string_view type) {
  return diagnosticLine("the terminal (TERM=" + std::string(type) +
                        ") cannot place the cursor; use one that can, or give the path on "
                        "standard input with the output redirected: echo PATH | destain > log");
}

std::string writeErrorLine(std::string_view named, std::string_view why) {
  return diagnosticLine(named, "write error: " + std::string(why));
}

std::string lostTextLine(std::string_view named, std::int64_t sequences, std::int64_t firstPlace) {
  return diagnosticLine(named, "text may be lost in " + std::to_string(sequences) +
                                   (sequences == 1 ? " escape sequence" : " escape sequences") +
                                   ", the first at byte " + std::to_string(firstPlace));
}

std::string endMarkerProblem(std::int64_t place) {
  return "Input past end of file: a Ctrl-Z at byte " + std::to_string(place) +
         " ends the text before the end of the file";
}

std::string progressText(std::string_view name, std::int64_t consumed, std::int64_t length) {
  // A name is shown as it can be: a control character in it would move the cursor.
  std::string text(kProgramName);
  text += ": ";
  // The cast matters where char is signed: a byte of 128 or more would otherwise be negative,
  // count as below 32 and turn into "?".
  for (char c : name) text += static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
  text += ": " + std::to_string(consumed);
  // A negative length means it is not known; 0 is a known length and prints " of 0".
  if (length >= 0) text += " of " + std::to_string(length);
  text += " bytes";
  return text;
}

std::string unknownOptionProblem(std::string_view option) {
  return "unknown option '" + std::string(option) + "'";
}

std::optional<std::string> untypeablePathProblem(std::string_view path) {
  // The path as the terminal can show it: each control byte in caret form (^J for a line feed).
  std::string shown;
  bool control = false;
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 32) {
      control = true;
      shown += '^';
      // Adding 64 gives the letter of the caret form: byte 3 becomes "^C", byte 0 "^@".
      shown += static_cast<char>(c + 64);
    } else {
      shown += c;
    }
  }
  // Tested before the length, so a path that is both too long and holds a control byte gets this
  // reason.
  if (control) return shown + ": a path cannot hold a control character, which is not typed";
  // Measures the path itself; a path of exactly kLongestLine bytes passes.
  if (path.size() > console::kLongestLine) {
    return shown + ": a path of " + std::to_string(path.size()) + " bytes cannot be typed (" +
           std::to_string(console::kLongestLine) + " at most)";
  }
  return std::nullopt;
}

std::string_view messageText(std::uint16_t messageNumber) {
  std::string_view unprintable;
  for (const Entry& entry : kCatalogue) {
    if (entry.number == messageNumber) return entry.text;
    // Only remembers the fallback and goes on, because entries after it, such as 0x8007, must
    // still be found. An ordinary code without a text, say 200 (0x10C8), gets it after the full
    // scan.
    if (entry.number == kUnprintableError) unprintable = entry.text;
  }
  return unprintable;
}

}  // namespace destain::control
