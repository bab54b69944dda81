// host/host_streams.cpp - the filter mode's files and standard streams on POSIX.
#include "host/host_streams.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "host/files/host_files.h"
#include "host/posix/signals.h"
#include "platform/ecma48.h"

namespace destain::host {

namespace {

namespace ecma48 = platform::ecma48;

// A run that ends within a second shows no progress; after that, redraws come at least 100 ms
// apart, so at most about ten a second.
constexpr auto kProgressAfter = std::chrono::seconds(1);
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Back to the line's start and everything after it erased: the progress line drawn over, or gone.
std::string eraseLine() {
  return {'\r', ecma48::kEscape, ecma48::kCsiSecond, ecma48::kEraseLine};
}

}  // namespace

HostStreams::HostStreams() : start_(Clock::now()) {
  ignoreWriteSignals();
  struct stat output {};
  // When fstat() fails, as on a closed standard output, outputIsFile_ stays false and openInput()
  // compares nothing.
  if (::fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode)) {
    outputIsFile_ = true;
    outputFile_ = output;
  }
  errorIsTerminal_ = ::isatty(STDERR_FILENO) == 1;
}

HostStreams::~HostStreams() {
  closeInput();
  endProgress();
}

bool HostStreams::openInput(std::string_view name, std::string& why) {
  // The previous input goes first, so a failed open leaves none: input_ and length_ are both -1.
  closeInput();
  int fd = STDIN_FILENO;
  if (name != "-") {
    const std::string path(name);
    fd = retryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) {
      why = hostErrorText(errno);
      return false;
    }
  }
  struct stat input {};
  if (::fstat(fd, &input) != 0) {
    why = hostErrorText(errno);
    // The error text is taken before close(), which may change errno.
    if (fd != STDIN_FILENO) ::close(fd);
    return false;
  }
  // Output landing in the file being read could come back as input, and the run might never end.
  if (outputIsFile_ && sameFile(input, outputFile_)) {
    why = "input file is output file";
    if (fd != STDIN_FILENO) ::close(fd);
    return false;
  }
  input_ = fd;
  ownsInput_ = fd != STDIN_FILENO;
  // A pipe or a terminal has no length to tell, hence -1; an empty regular file gives 0.
  length_ = S_ISREG(input.st_mode) ? static_cast<std::int64_t>(input.st_size) : -1;
  return true;
}

std::ptrdiff_t HostStreams::read(std::uint8_t* buffer, std::size_t size, std::string& why) {
  const ssize_t got = retryInterrupted([&] { return ::read(input_, buffer, size); });
  if (got < 0) why = hostErrorText(errno);
  return got;
}

void HostStreams::closeInput() {
  // Standard input is left open, so "-" can be opened again.
  if (ownsInput_) ::close(input_);
  input_ = -1;
  ownsInput_ = false;
  length_ = -1;
}

bool HostStreams::write(const std::uint8_t* bytes, std::size_t size, std::string& why) {
  const HostError error =
      writeAll(STDOUT_FILENO, std::string_view(reinterpret_cast<const char*>(bytes), size));
  if (error != 0) why = hostErrorText(error);
  return error == 0;
}

bool HostStreams::progressDue() {
  if (!errorIsTerminal_) return false;
  const Clock::time_point now = Clock::now();
  if (now - start_ < kProgressAfter) return false;
  // With no line standing, as after diagnostic(), the interval is not waited for.
  if (drawn_ && now - lastDrawn_ < kProgressInterval) return false;
  // A true answer uses up the interval, whether or not showProgress() follows.
  lastDrawn_ = now;
  return true;
}

void HostStreams::showProgress(std::string_view text) {
  // A line longer than the terminal would wrap, and the next one would not draw over it.
  std::string line = eraseLine();
  struct winsize size {};
  std::size_t room = text.size();
  // 80 columns leave room for 79 bytes; a width of 0 or 1 is ignored and the text goes out whole.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
    room = std::min<std::size_t>(room, size.ws_col - 1u);
  }
  line.append(text.substr(0, room));
  drawn_ = writeAll(STDERR_FILENO, line) == 0;
}

void HostStreams::endProgress() {
  if (!drawn_) return;
  writeAll(STDERR_FILENO, eraseLine());
  drawn_ = false;
}

void HostStreams::diagnostic(std::string_view line) {
  // The progress line is erased first, or the message would be written on from its end.
  endProgress();
  writeAll(STDERR_FILENO, line);
}

}  // namespace destain::host
