// tests/support/test_platform.h - a platform with no host behind it, for console-level tests.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace destain::testing {

// Standard output is kept in `output`; keys come from `keys`, standard input from `input`; every
// file service answers "file not found". Calls to the DOS console services are counted.
class TestPlatform : public platform::Platform, private platform::OutputBuffer::Sink {
 public:
  TestPlatform() : Platform(this) {}

  platform::DosVersion version() override { return dosVersion; }
  std::uint8_t currentDrive() override { return 2; }
  bool currentDirectory(std::uint8_t, std::string& directory) override {
    directory.clear();
    return true;
  }
  platform::DosAnswer createFile(const std::string&) override {
    return {platform::kDosFileNotFound};
  }
  platform::DosAnswer openFile(const std::string&, std::uint8_t) override {
    return {platform::kDosFileNotFound};
  }
  platform::DosAnswer closeHandle(std::uint16_t) override { return {}; }
  platform::DosAnswer readHandle(std::uint16_t handle, std::uint8_t* buffer,
                                 std::uint16_t count) override {
    standardOutput_.flush();
    if (handle != 0 || count == 0 || input.empty()) return {0, 0};
    buffer[0] = static_cast<std::uint8_t>(input.front());
    input.erase(0, 1);
    return {0, 1};
  }
  platform::DosAnswer writeHandle(std::uint16_t handle, const std::uint8_t* bytes,
                                  std::uint16_t count) override {
    if (handle == 1) standardOutput_.put(bytes, count);
    return {0, count};
  }
  platform::DosAnswer seekHandle(std::uint16_t, std::uint8_t, std::int32_t) override {
    return {platform::kDosInvalidHandle};
  }
  platform::DosAnswer deviceInformation(std::uint16_t handle) override {
    const bool console = handle == 0 ? !inputRedirected : !outputRedirected;
    return {0, console ? 0x80u | (handle == 0 ? 0x01u : 0x02u) : 0u};
  }
  platform::DosAnswer setRawMode(std::uint16_t) override { return {}; }
  std::uint16_t extendedError() override { return 0; }
  void directConsoleOutput(std::uint8_t character) override {
    if (outputRedirected) {
      standardOutput_.put(character);
    } else {
      screen_.teletype(character);
    }
  }
  void discardTypeAhead() override {
    ++typeAheadDiscarded;
    keys.clear();
  }
  void diskReset() override { ++diskResets; }
  std::uint8_t breakChecking() override { return breakSetting; }
  void setBreakChecking(std::uint8_t on) override { breakSetting = on; }
  bool keyWaiting() override { return !keys.empty(); }
  platform::PcKey readKey(bool) override {
    if (keys.empty()) return {0, 0};
    platform::PcKey key = keys.front();
    keys.pop_front();
    return key;
  }

  // Everything written to standard output so far.
  const std::string& stdoutText() {
    standardOutput_.flush();
    return output;
  }
  // The characters of screen row `row` (1-based), trailing blanks removed.
  std::string screenRow(int row) const {
    std::string text;
    for (int c = 0; c < screen_.columns(); ++c) {
      text.push_back(static_cast<char>(screen_.cell(row - 1, c).character));
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  std::string standardOutputFailure() override {
    standardOutput_.flush();
    return outputFailure;
  }
  void writeDiagnostic(std::string_view line) override { diagnostics += line; }
  bool standardErrorApart() override { return errorApart; }

  platform::DosVersion dosVersion{5, 0};
  bool inputRedirected = false;
  bool outputRedirected = false;
  std::uint8_t breakSetting = 1;
  std::string input;
  std::deque<platform::PcKey> keys;
  std::string output;
  int typeAheadDiscarded = 0;
  int diskResets = 0;
  std::string outputFailure;  // what standardOutputFailure() tells at the end
  std::string diagnostics;    // every line written to standard error
  bool errorApart = false;    // standard error is another file than standard output

 private:
  void deliver(const std::uint8_t* bytes, std::size_t count) override {
    output.append(reinterpret_cast<const char*>(bytes), count);
  }
};

}  // namespace destain::testing
