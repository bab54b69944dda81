// host/host_platform.cpp - the platform services on POSIX: files, standard output, screen.
#include "host/host_platform.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "host/files/drive_table.h"
#include "host/host_locale.h"
#include "host/posix/descriptors.h"
#include "platform/error_codes.h"

namespace destain::host {

void keepAllocationsInTheHeap() {
  // Well above the largest block: a threshold set also stays where it is set.
  constexpr int kLargest = 64 << 20;
  ::mallopt(M_MMAP_THRESHOLD, kLargest);
  ::mallopt(M_TRIM_THRESHOLD, 2 * kLargest);
}

void openStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

void writeStandardError(std::string_view text) {
  // Nothing is left to tell a failure of the diagnostics' own stream to.
  (void)writeAll(STDERR_FILENO, text);
}

DriveTable hostDriveTable(std::optional<std::string>& problem) {
  return DriveTable(std::getenv("DESTAIN_DRIVES"), hostWorkingDirectory(), &problem);
}

HostError writeStandardOutput(std::string_view text) {
  return writeAll(STDOUT_FILENO, text);
}

HostPlatform::HostPlatform(DriveTable drives, const std::optional<std::string>& typedLine)
    : Platform(this), files_(vectors_, std::move(drives)), typedAhead_(typedLine) {
  const std::optional<struct stat>& output = files_.standardOutput();
  holdingOutput_ = output && S_ISREG(output->st_mode);
  keyboard_.setTypedAhead(&typedAhead_);
}

HostPlatform::~HostPlatform() = default;

std::optional<std::string> HostPlatform::start() {
  const HostTerminal::Found found = terminal_.open();
  if (found == HostTerminal::Found::kCannotPlaceCursor) {
    const char* type = std::getenv("TERM");
    if (type != nullptr) return std::string(type);
    return std::nullopt;
  }
  terminalUsed_ = found == HostTerminal::Found::kTerminal || terminal_.inputIsTerminal();
  if (!terminalUsed_) {
    // A batch run: no terminal to give back, so no handler has anything to do.
    terminal_.start(screen_);
    return std::nullopt;
  }
  // No handler may find the terminal half taken.
  SignalBlock block;
  signals_.start();
  // The locale is read only when a glyph or a typed byte first depends on it.
  terminal_.start(screen_,
                  [this]() -> const GlyphEncoding& { return locale_.characters().glyphs; });
  keyboard_.start(
      [this]() -> const std::optional<HighByteKeys>& { return locale_.characters().highBytes; });
  // A resume or a resize while a key is awaited, or while a slow file holds the copy, shows at
  // once.
  keyboard_.setWakeHandler([this] { terminal_.draw(screen_); });
  files_.setWakeHandler([this] { terminal_.draw(screen_); });
  return std::nullopt;
}

void HostPlatform::finish() {
  standardOutput_.flush();
  endHold();
  // On the terminal the diagnostics start a row of their own below what the run left there.
  const bool midRow = terminal_.active() && screen_.cursorColumn() != 0;
  if (terminalUsed_) {
    // A signal that comes now acts once the terminal is given back, with the action found at
    // start.
    SignalBlock block;
    terminal_.finish(screen_);
    keyboard_.finish();
    signals_.finish();
  } else {
    terminal_.finish(screen_);
  }
  if (!diagnostics_.empty() && !openedByRun(STDERR_FILENO)) {
    if (midRow && isatty(STDERR_FILENO) == 1) writeStandardError("\n");
    writeStandardError(diagnostics_);
  }
  diagnostics_.clear();
}

bool HostPlatform::standardErrorApart() {
  struct stat output;
  struct stat error;
  if (::fstat(STDOUT_FILENO, &output) != 0 || ::fstat(STDERR_FILENO, &error) != 0) return false;
  return !sameFile(output, error);
}

void HostPlatform::noteOpened() {
  if (const auto file = files_.lastOpened()) runFiles_.push_back(*file);
}

bool HostPlatform::openedByRun(int fd) const {
  struct stat status;
  if (::fstat(fd, &status) != 0) return false;
  return std::any_of(runFiles_.begin(), runFiles_.end(),
                     [&status](const struct stat& file) { return sameFile(status, file); });
}

void HostPlatform::endHold() {
  if (!holdingOutput_) return;
  holdingOutput_ = false;
  // The copy's open refuses a standard output that is the listing or the copy: only a hold that
  // lasts to the end of the run can find it one of them, and nothing is written after that.
  if (!heldOutput_.empty() && !openedByRun(STDOUT_FILENO)) {
    deliver(reinterpret_cast<const std::uint8_t*>(heldOutput_.data()), heldOutput_.size());
  }
  heldOutput_.clear();
  heldOutput_.shrink_to_fit();
}

DosAnswer HostPlatform::createFile(const std::string& name) {
  DosAnswer answer = files_.createFile(name);
  noteOpened();
  terminal_.drawIfDue(screen_);
  return answer;
}

DosAnswer HostPlatform::openFile(const std::string& name, std::uint8_t access) {
  DosAnswer answer = files_.openFile(name, access);
  noteOpened();
  // The copy is open: both files have passed every check, and the program opens no other.
  if (!answer.failed() && access != 0) endHold();
  terminal_.drawIfDue(screen_);
  return answer;
}

DosAnswer HostPlatform::closeHandle(std::uint16_t handle) {
  return files_.closeHandle(handle);
}

void HostPlatform::boundTheHold() {
  if (!holdingOutput_ || heldOutput_.size() <= kHeldOutputBound || holdRefused_) return;
  // Typing that never ends in a path (standard input from /dev/zero) would have the hold grow
  // without end; what is held cannot go out before the copy is open, so the run ends here.
  holdRefused_ = true;
  raiseError(kOutOfMemory);
}

DosAnswer HostPlatform::readHandle(std::uint16_t handle, std::uint8_t* buffer,
                                   std::uint16_t count) {
  if (handle == STDIN_FILENO) {
    standardOutput_.flush();
    boundTheHold();
    // The line typed ahead is read first; standard input only once it is all taken.
    if (const std::size_t taken = typedAhead_.take(buffer, count); taken > 0) {
      return {0, static_cast<std::uint32_t>(taken)};
    }
  }
  const std::uint64_t reads = files_.hostReads();
  DosAnswer answer = files_.readHandle(handle, buffer, count);
  // A frame found due is drawn one read later: the program asks frameDue() before it reads and
  // brings the screen up to date first.
  if (frameWanted_) {
    frameWanted_ = false;
    terminal_.drawIfDue(screen_);
  } else if (files_.hostReads() != reads) {
    frameWanted_ = terminal_.due();
  }
  return answer;
}

DosAnswer HostPlatform::writeHandle(std::uint16_t handle, const std::uint8_t* bytes,
                                    std::uint16_t count) {
  if (handle == STDOUT_FILENO) {
    standardOutput_.put(bytes, count);
    return {0, count};
  }
  DosAnswer answer = files_.writeHandle(handle, bytes, count);
  // A frame found due waits for the next read, by when the count it is to show is drawn.
  if (!frameWanted_) terminal_.drawIfDue(screen_);
  return answer;
}

DosAnswer HostPlatform::writeBlocks(std::uint16_t handle, const std::uint8_t* bytes,
                                    std::size_t count, std::uint16_t blockSize,
                                    std::size_t& written) {
  if (handle == STDOUT_FILENO)
    return Platform::writeBlocks(handle, bytes, count, blockSize, written);
  DosAnswer answer = files_.writeBlocks(handle, bytes, count, blockSize, written);
  if (!answer.failed() && written == count && !frameWanted_) terminal_.drawIfDue(screen_);
  return answer;
}

DosAnswer HostPlatform::seekHandle(std::uint16_t handle, std::uint8_t method,
                                   std::int32_t distance) {
  return files_.seekHandle(handle, method, distance);
}

DosAnswer HostPlatform::deviceInformation(std::uint16_t handle) {
  return files_.deviceInformation(handle);
}

void HostPlatform::directConsoleOutput(std::uint8_t character) {
  // Standard output that is the terminal is the screen: the character is drawn there.
  if (terminal_.onStandardOutput()) {
    screen_.teletype(character);
  } else {
    standardOutput_.put(character);
  }
}

void HostPlatform::discardTypeAhead() {
  typedAhead_.discard();
  keyboard_.discardTypeAhead();
}

void HostPlatform::diskReset() {
  standardOutput_.flush();
  files_.flushWrittenFiles();
}

PcKey HostPlatform::readKey(bool enhanced) {
  // Keys typed together are taken without a frame each: the frame after the last of them shows
  // them all. A key refused with a beep is shown with its beep.
  if (terminal_.due() || screen_.bells() > 0 || !keyboard_.keyWaiting()) {
    present();
  } else {
    standardOutput_.flush();
  }
  boundTheHold();
  return keyboard_.readKey(enhanced);
}

void HostPlatform::present() {
  standardOutput_.flush();
  terminal_.draw(screen_);
}

void HostPlatform::pause(unsigned milliseconds) {
  present();
  timespec wait{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  // Each try sleeps what the interrupted one left.
  (void)retryInterrupted([&wait] { return nanosleep(&wait, &wait); });
}

std::string HostPlatform::standardOutputFailure() {
  standardOutput_.flush();
  endHold();
  return standardOutputError_ == 0 ? std::string() : hostErrorText(standardOutputError_);
}

void HostPlatform::deliver(const std::uint8_t* bytes, std::size_t count) {
  if (holdingOutput_) {
    heldOutput_.append(reinterpret_cast<const char*>(bytes), count);
    return;
  }
  // Standard output is a stream the program never reads back: a failing write (a closed pipe, a
  // full disk) does not stop the run; the first failure is kept for the end to tell.
  noteOutputError(
      writeStandardOutput(std::string_view(reinterpret_cast<const char*>(bytes), count)));
}

void HostPlatform::deliverSlices(const OutputBuffer::Slice* slices, std::size_t count) {
  if (holdingOutput_) {
    for (std::size_t i = 0; i < count; ++i) deliver(slices[i].bytes, slices[i].size);
    return;
  }
  noteOutputError(writeSlices(STDOUT_FILENO, slices, count));
}

}  // namespace destain::host
