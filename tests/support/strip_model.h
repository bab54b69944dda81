// tests/support/strip_model.h - a plain model of the copy loop, taken one byte at a time, and the
// redirected output it predicts. Header-only and free of GoogleTest, so that the fuzz targets can
// use it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/expected_output.h"

namespace destain::testing {

// What one run does, by the loop's rules taken one byte at a time.
struct StripExpectation {
  std::string copied;
  std::vector<int> counts;
  bool closes = false;             // the closing messages are shown
  bool pastEnd = false;            // the run ends with "Input past end of file"
  bool pastEndInSequence = false;  // ... met while a sequence was dropped
  // The sequences dropped that are no colour code (ESC "[", digits, ";" and ":", "m") or are open
  // at the end, and the place of the first one's ESC.
  int lostSequences = 0;
  int firstLost = 0;
  // The exit status of the run: a failure over lost text over success.
  int status() const { return pastEnd ? 1 : lostSequences != 0 ? 3 : 0; }
};

// What the copy loop does with the whole file `source`.
inline StripExpectation stripModel(const std::string& source) {
  constexpr int kEscape = 27;       // ESC, ECMA-48 8.3.48: starts a sequence the loop drops
  constexpr int kEndOfData = 26;    // Ctrl-Z: the end of a file's data
  constexpr int kTerminator = 'm';  // the final byte of SGR, ECMA-48 8.3.117, ends the sequence

  StripExpectation e;
  const int length = static_cast<int>(source.size());
  int count = 0;
  // Reads the byte at place `count`; false when the read ends the run.
  auto read = [&](int& byte, bool inSequence) {
    if (count > length) {
      e.pastEnd = true;
      return false;
    }
    byte = static_cast<unsigned char>(source[count - 1]);
    if (byte == kEndOfData) {
      if (count == length) {
        e.closes = !inSequence;  // the end marker: a normal end, quiet inside a sequence
      } else {
        e.pastEnd = true;
        e.pastEndInSequence = inSequence;
      }
      return false;
    }
    return true;
  };
  for (;;) {
    ++count;
    e.counts.push_back(count);
    int byte = 0;
    if (!read(byte, false)) return e;
    if (byte == kEscape) {
      const int escape = count;
      bool colourCode = true;
      const auto lose = [&] {
        if (e.lostSequences++ == 0) e.firstLost = escape;
      };
      for (;;) {
        if (count >= length) {  // still open at the end: no closing messages
          lose();
          return e;
        }
        ++count;
        if (!read(byte, true)) {
          if (!e.pastEnd) lose();  // open at the end marker
          return e;
        }
        if (byte == kTerminator) break;
        const bool parameter = (byte >= '0' && byte <= '9') || byte == ';' || byte == ':';
        colourCode = colourCode && (count == escape + 1 ? byte == '[' : parameter);
      }
      if (!colourCode || count == escape + 1) lose();
    } else {
      e.copied.push_back(static_cast<char>(byte));
    }
    if (count >= length) {
      e.closes = true;
      return e;
    }
  }
}

// The whole redirected output of a run that copies a source of `length` bytes as `e` says, with
// `typed` accepted at the prompt.
inline std::string stripModelOutput(const std::string& typed, std::int64_t length,
                                    const StripExpectation& e) {
  std::string out = runUpToCounts(typed, length, e.counts);
  if (e.closes) out += closing(typed);
  if (e.pastEnd)
    out += report(kInputPastEnd, e.pastEndInSequence ? kAtReadInSequence : kAtReadChar);
  return out;
}

}  // namespace destain::testing
