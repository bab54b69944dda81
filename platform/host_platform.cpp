// platform/host_platform.cpp - the platform services on POSIX: files, standard output, screen.
#include "platform/host_platform.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace destain::platform {

namespace {

std::string workingDirectory() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::string("/") : path.string();
}

}  // namespace

bool writeStandardOutput(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

HostPlatform::HostPlatform()
    : Platform(this), files_(vectors_, std::getenv("DESTAIN_DRIVES"), workingDirectory()) {
  standardOutputIsConsole_ = isatty(STDOUT_FILENO) == 1;
}

HostPlatform::~HostPlatform() = default;

void HostPlatform::start() {
  // No handler may find the terminal half taken.
  SignalBlock block;
  signals_.start();
  terminal_.start(screen_);
  keyboard_.start();
  // A resume or a resize while a key is awaited shows at once.
  keyboard_.setWakeHandler([this] { terminal_.draw(screen_); });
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
  DosAnswer answer = files_.readHandle(handle, buffer, count);
  terminal_.drawIfDue(screen_);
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
  standardOutput_.flush();
  terminal_.draw(screen_);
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

void HostPlatform::deliver(const std::uint8_t* bytes, std::size_t count) {
  // Standard output is a stream the program never reads back: a failing write (a closed pipe, a
  // full disk) is dropped and the output goes on, as DOS output to a redirected handle does.
  while (count > 0) {
    ssize_t written = ::write(STDOUT_FILENO, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

}  // namespace destain::platform
