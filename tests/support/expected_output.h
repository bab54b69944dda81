// tests/support/expected_output.h - the text a run writes to a redirected standard output, piece by
// piece. Header-only and free of GoogleTest, so that the fuzz targets can use it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace destain::testing {

// What every run writes first: the example and the prompt, up to where the typed line goes.
inline const std::string kHead =
    "Example: C:\\KEB\\GEN\\DIR14G\r\n"
    "Enter drive, path and name of directory to destain -->";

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
  std::string text = "\r\nTotal number of characters in file   =";
  text += integerText(length);
  text += "\r\nTotal number of characters processed =";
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
  return "\r\nRewritten directory is called " + typed + ".$$$\r\n" +
         "Please rename as you see fit. Original " + typed + " is unharmed.\r\n";
}

// The report of the failure `text` at `position` (four hex digits), as the run's last line.
inline std::string report(const std::string& text, const std::string& position) {
  return "\r\n" + text + " in module DESTAIN  at address 1F2C:" + position + "\r\n";
}

// The line on standard error that repeats the report of `text` at `position`.
inline std::string reportOnStandardError(const std::string& text, const std::string& position) {
  return "destain: " + text + " in module DESTAIN  at address 1F2C:" + position + "\n";
}

// The line on standard error that repeats "*Break*".
inline const std::string kBreakOnStandardError = "destain: *Break*\n";

// The usage line that a command line the program cannot run is answered with.
inline const std::string kUsageLine = "Usage: destain [--help | --version] [[--] PATH]\n";

// What standard error holds after a command line refused for `problem`.
inline std::string refusedCommandLine(const std::string& problem) {
  return "destain: " + problem + "\n" + kUsageLine;
}

// The marks a terminal smaller than the screen shows at the edge where a row's text goes on, as a
// UTF-8 terminal shows them: the text goes on to the left, to the right.
inline const std::string kCutLeft = "\u00AB";
inline const std::string kCutRight = "\u00BB";

// The one line on standard error of a run that would draw on a terminal of type `type`, which
// cannot place its cursor.
inline std::string cursorlessTerminalLine(const std::string& type) {
  return "destain: the terminal (TERM=" + type +
         ") cannot place the cursor; use one that can, or give the path on standard input with "
         "the output redirected: echo PATH | destain > log\n";
}

}  // namespace destain::testing
