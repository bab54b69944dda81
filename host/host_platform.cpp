// host/host_platform.cpp - the platform services on POSIX: files, standard output, screen.
#include "host/host_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/descriptors.h"
#include "host/drive_table.h"
#include "host/host_locale.h"

namespace destain::host {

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

std::string driveTableProblem() {
  const char* drives = std::getenv("DESTAIN_DRIVES");
  if (drives == nullptr) return {};
  std::vector<DriveEntry> entries;
  return parseDriveTable(drives, hostWorkingDirectory(), entries);
}

std::string writeStandardOutput(std::string_view text) {
  const int error = writeAll(STDOUT_FILENO, text);
  return error == 0 ? std::string() : std::strerror(error);
}

HostPlatform::HostPlatform()
    : Platform(this), files_(vectors_, std::getenv("DESTAIN_DRIVES"), hostWorkingDirectory()) {
  standardOutputIsConsole_ = isatty(STDOUT_FILENO) == 1;
}

HostPlatform::~HostPlatform() = default;

void HostPlatform::start() {
  // No handler may find the terminal half taken.
  SignalBlock block;
  signals_.start();
  const LocaleCharacters characters = localeCharacters();
  terminal_.start(screen_, characters.glyphs);
  keyboard_.start(characters.highBytes);
  // A resume or a resize while a key is awaited, or while a slow file holds the copy, shows at
  // once.
  keyboard_.setWakeHandler([this] { terminal_.draw(screen_); });
  files_.setWakeHandler([this] { terminal_.draw(screen_); });
}

void HostPlatform::finish() {
  standardOutput_.flush();
  // A signal that comes now acts once the terminal is given back, with the action found at start.
  SignalBlock block;
  terminal_.finish(screen_);
  keyboard_.finish();
  signals_.finish();
}

DosAnswer HostPlatform::createFile(const std::string& name) {
  DosAnswer answer = files_.createFile(name);
  terminal_.drawIfDue(screen_);
  return answer;
}

DosAnswer HostPlatform::openFile(const std::string& name, std::uint8_t access) {
  DosAnswer answer = files_.openFile(name, access);
  terminal_.drawIfDue(screen_);
  return answer;
}

DosAnswer HostPlatform::closeHandle(std::uint16_t handle) {
  return files_.closeHandle(handle);
}

DosAnswer HostPlatform::readHandle(std::uint16_t handle, std::uint8_t* buffer,
                                   std::uint16_t count) {
  if (handle == STDIN_FILENO) standardOutput_.flush();
  const std::uint64_t reads = files_.hostReads();
  DosAnswer answer = files_.readHandle(handle, buffer, count);
  // A frame found due is drawn one read later: the program asks frameDue() before it reads and
  // brings the screen up to date first.
  if (frameWanted_) {
    frameWanted_ = false;
    terminal_.draw(screen_);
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
  terminal_.drawIfDue(screen_);
  return answer;
}

DosAnswer HostPlatform::writeBlocks(std::uint16_t handle, const std::uint8_t* bytes,
                                    std::size_t count, std::uint16_t blockSize,
                                    std::size_t& written) {
  if (handle == STDOUT_FILENO)
    return Platform::writeBlocks(handle, bytes, count, blockSize, written);
  DosAnswer answer = files_.writeBlocks(handle, bytes, count, blockSize, written);
  if (!answer.failed() && written == count) terminal_.drawIfDue(screen_);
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
  if (standardOutputIsConsole_) {
    screen_.teletype(character);
  } else {
    standardOutput_.put(character);
  }
}

void HostPlatform::diskReset() {
  standardOutput_.flush();
  sync();
}

PcKey HostPlatform::readKey(bool enhanced) {
  present();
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
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

std::string HostPlatform::standardOutputFailure() {
  standardOutput_.flush();
  return standardOutputError_ == 0 ? std::string() : std::strerror(standardOutputError_);
}

void HostPlatform::deliver(const std::uint8_t* bytes, std::size_t count) {
  // Standard output is a stream the program never reads back: a failing write (a closed pipe, a
  // full disk) does not stop the run; the first failure is kept for the end to tell.
  const int error =
      writeAll(STDOUT_FILENO, std::string_view(reinterpret_cast<const char*>(bytes), count));
  if (error != 0 && standardOutputError_ == 0) standardOutputError_ = error;
}

}  // namespace destain::host
