// platform/streams.h - files by the host's own names and the process's standard streams, as the
// filter mode reads and writes them: no drive, no DOS name, no screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace destain::platform {

// One input open at a time, standard output, standard error, and a progress line that the host
// shows on standard error where someone can see it. Failures come back with the host's words.
class Streams {
 public:
  virtual ~Streams() = default;

  // Opens the file `name` for reading, "-" standard input, in place of the input before. False,
  // with `why`, when it cannot be opened or is standard output itself (by whatever name).
  virtual bool openInput(std::string_view name, std::string& why) = 0;
  // The length of the open input in bytes, -1 when it has none (a pipe, a terminal).
  virtual std::int64_t inputLength() = 0;
  // Reads up to `size` bytes of the open input: how many, 0 at its end, -1 with `why`.
  virtual std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size, std::string& why) = 0;
  virtual void closeInput() = 0;

  // Writes all of `bytes` to standard output, in order: false, with `why`, when it took less
  // (what it took is written).
  virtual bool write(const std::uint8_t* bytes, std::size_t size, std::string& why) = 0;

  // Whether a progress line would be shown now: standard error is a terminal, the run has gone on
  // for about a second, and the line was last drawn at least a tenth of a second ago.
  virtual bool progressDue() = 0;
  // Draws `text` as the progress line, over the one before.
  virtual void showProgress(std::string_view text) = 0;
  // Erases the progress line, if one is shown.
  virtual void endProgress() = 0;

  // Writes `line` to standard error (the progress line is erased first).
  virtual void diagnostic(std::string_view line) = 0;
};

}  // namespace destain::platform
