// tests/files/channels_test.cpp - channels on real files in a temporary folder, failures scripted.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/channels.h"
#include "platform/host_files.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace destain::files {
namespace {

using platform::DosAnswer;
namespace fs = std::filesystem;

// The host file system under drive C: (the temporary folder, also the working directory) and D:
// (/dev), with answers the host cannot give on demand put in front of it: a scripted answer
// replaces the host call (an answer with error 0 lets the host call run).
class FilePlatform : public testing::TestPlatform {
 public:
  explicit FilePlatform(const fs::path& root)
      : files_(vectors_, ("C=" + root.string() + ":D=/dev").c_str(), root.string()) {}

  std::uint8_t currentDrive() override { return files_.currentDrive(); }
  bool currentDirectory(std::uint8_t drive, std::string& directory) override {
    return files_.currentDirectory(drive, directory);
  }
  DosAnswer openFile(const std::string& name, std::uint8_t access) override {
    log.push_back("open" + std::to_string(access));
    if (auto answer = scripted(openAnswers)) return *answer;
    return files_.openFile(name, access);
  }
  DosAnswer createFile(const std::string& name) override {
    log.push_back("create");
    if (auto answer = scripted(createAnswers)) return *answer;
    return files_.createFile(name);
  }
  DosAnswer closeHandle(std::uint16_t handle) override {
    log.push_back("close");
    if (criticalOnClose) raiseCritical();
    DosAnswer real = files_.closeHandle(handle);
    if (auto answer = scripted(closeAnswers)) return *answer;
    return real;
  }
  DosAnswer readHandle(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) override {
    log.push_back("read" + std::to_string(count));
    if (auto answer = scripted(readAnswers)) return *answer;
    return files_.readHandle(handle, buffer, count);
  }
  DosAnswer writeHandle(std::uint16_t handle, const std::uint8_t* bytes,
                        std::uint16_t count) override {
    log.push_back("write" + std::to_string(count));
    if (criticalOnWrite) raiseCritical();
    if (auto answer = scripted(writeAnswers)) return *answer;
    if (shortWrite > 0 && count > 0) {
      std::uint16_t kept = count > shortWrite ? static_cast<std::uint16_t>(count - shortWrite) : 0;
      files_.writeHandle(handle, bytes, kept);
      return {0, kept};
    }
    return files_.writeHandle(handle, bytes, count);
  }
  DosAnswer seekHandle(std::uint16_t handle, std::uint8_t method, std::int32_t distance) override {
    log.push_back("seek" + std::to_string(method));
    return files_.seekHandle(handle, method, distance);
  }
  DosAnswer deviceInformation(std::uint16_t handle) override {
    if (criticalOnInformation) raiseCritical();
    DosAnswer answer = files_.deviceInformation(handle);
    answer.value |= extraDeviceBits;
    return answer;
  }
  DosAnswer setRawMode(std::uint16_t handle) override {
    log.push_back("raw");
    if (auto answer = scripted(rawAnswers)) return *answer;
    return files_.setRawMode(handle);
  }
  std::uint16_t extendedError() override { return extended ? *extended : files_.extendedError(); }

  std::vector<std::string> log;
  std::deque<DosAnswer> openAnswers, createAnswers, closeAnswers, readAnswers, writeAnswers,
      rawAnswers;
  std::optional<std::uint16_t> extended;
  std::uint16_t shortWrite = 0;  // a write of bytes keeps this many fewer than asked
  std::uint16_t extraDeviceBits = 0;
  bool criticalOnWrite = false;
  bool criticalOnClose = false;
  bool criticalOnInformation = false;

 private:
  static std::optional<DosAnswer> scripted(std::deque<DosAnswer>& answers) {
    if (answers.empty()) return std::nullopt;
    DosAnswer answer = answers.front();
    answers.pop_front();
    if (!answer.failed()) return std::nullopt;
    return answer;
  }
  // A critical-error handler that raises the error number as code 1000 + number.
  void raiseCritical() {
    platform::CriticalError error{0x0C, true, true};
    vectors_.criticalError(vectors_.context, error);
  }

  platform::HostFileSystem files_;
};

// The raised code, or 0 when `action` finished.
template <typename Action>
ErrorCode raised(Action&& action) {
  try {
    action();
  } catch (const Ending& ending) {
    return ending.code;
  }
  return 0;
}

constexpr std::uint16_t kNone = 65535;

class ChannelsTest : public ::testing::Test {
 protected:
  ChannelsTest() : platform_(dir_.path()), channels_(platform_) {
    platform_.vectors().criticalError = [](void*, const platform::CriticalError& error) {
      raiseError(static_cast<ErrorCode>(1000 + error.errorNumber));
    };
  }
  ~ChannelsTest() override {
    // What a test left open is closed as the end sequence would; failures no longer matter.
    for (int i = 0; i < 8; ++i) {
      if (raised([&] { channels_.closeAllChannels(); }) == 0) break;
    }
  }

  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  std::string content(const std::string& name) const { return testing::readFile(path(name)); }
  void print(std::uint16_t channel, std::string_view bytes) {
    FileChannel& target = channels_.selectOutputChannel(channel);
    for (char c : bytes) channels_.printByte(target, static_cast<std::uint8_t>(c));
    channels_.endPrint(target);
  }
  std::string readAll(std::uint16_t channel, std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(channels_.readChar(channel)));
    return bytes;
  }

  testing::TempDir dir_;
  FilePlatform platform_;
  Channels channels_;
};

TEST_F(ChannelsTest, RefusesBadArgumentsBeforeTheFileSystem) {
  dir_.write("SRC", "x");
  channels_.openChannel("SRC", 1, kNone, 1);
  struct Case {
    std::string name;
    std::uint16_t channel;
    std::uint16_t recordLength;
    std::uint16_t mode;
    ErrorCode expected;
  };
  const Case cases[] = {
      {"", 2, kNone, 1, 52},        {"SRC", 0, kNone, 1, 52},     {"SRC", 256, kNone, 1, 52},
      {"SRC", 65534, kNone, 1, 52}, {"SRC", 1, kNone, 1, 55},     {"SRC", 2, 0, 1, 5},
      {"SRC", 2, 32768, 1, 5},      {"SRC", 2, 65534, 1, 5},      {"LIST.TXT.$$$", 2, kNone, 2, 64},
      {"SRC", 2, kNone, 3, 54},     {"SRC\"", 2, kNone, 1, 64},   {"Q:SRC", 2, kNone, 1, 68},
  };
  for (const Case& c : cases) {
    platform_.log.clear();
    EXPECT_EQ(raised([&] { channels_.openChannel(c.name, c.channel, c.recordLength, c.mode); }),
              c.expected)
        << c.name << " " << c.channel;
    EXPECT_TRUE(platform_.log.empty()) << c.name;
  }
  EXPECT_FALSE(fs::exists(path("LIST.TXT.$$$")));
  EXPECT_FALSE(channels_.isOpen(2));
}

TEST_F(ChannelsTest, NamedDevicesAcceptTheirModesOnly) {
  struct Case {
    std::string name;
    std::uint16_t mode;
    ErrorCode expected;
  };
  const Case cases[] = {
      {"KYBD:", 1, 0},     {"kybd:.$$$", 2, 54}, {"SCRN:", 1, 54},  {"scrn:", 2, 0},
      {"CONS:x", 1, 54},   {"Cons:", 2, 0},      {"LPT1:", 1, 54},  {"LPT2:", 1, 54},
      {"lpt3:", 1, 54},    {"LPT1:", 2, 68},     {"COM1:", 1, 68},  {"COM1:.$$$", 2, 68},
      {"com2:", 1, 68},    {"COM2:", 2, 68},     {"PIPE:", 1, 68},  {"PIPE:", 2, 68},
  };
  for (const Case& c : cases) {
    platform_.log.clear();
    EXPECT_EQ(raised([&] { channels_.openChannel(c.name, 3, kNone, c.mode); }), c.expected)
        << c.name << " mode " << c.mode;
    EXPECT_TRUE(platform_.log.empty()) << c.name;
    if (c.expected == 0) {
      const FileChannel* open = channels_.find(3);
      ASSERT_NE(open, nullptr);
      EXPECT_EQ(open->fullName, c.name);
      EXPECT_EQ(open->bufferSize, 1);
      EXPECT_TRUE(open->flags & kCharacterDevice);
      channels_.closeAllChannels();
    }
    EXPECT_FALSE(channels_.isOpen(3));
  }
  EXPECT_TRUE(platform_.log.empty());  // the standard handles are not closed
}

TEST_F(ChannelsTest, ScreenDeviceShowsPrintedBytesAtOnce) {
  channels_.openChannel("SCRN:", 3, kNone, 2);
  platform_.outputRedirected = true;
  print(3, "ab\x1a" "c");
  EXPECT_EQ(platform_.stdoutText(), "abc");
}

struct OpenCase {
  std::vector<DosAnswer> open;    // the answers of the opens, in order
  std::vector<DosAnswer> create;  // the answer of the creation
  std::optional<std::uint16_t> extended;
  std::uint8_t major;  // DOS version: extended errors come with 3 and later
  ErrorCode expected;
};

TEST_F(ChannelsTest, InputOpenFailureTable) {
  const OpenCase cases[] = {
      {{{3}}, {}, 3, 5, 76},  {{{5}}, {}, 32, 5, 70}, {{{5}}, {}, 33, 3, 70},
      {{{5}}, {}, 5, 5, 75},  {{{5}}, {}, 32, 2, 75}, {{{2}}, {}, 2, 5, 53},
      {{{4}}, {}, 4, 5, 53},  {{{15}}, {}, 15, 5, 53}, {{{6}}, {}, 6, 5, 53},
  };
  dir_.write("SRC", "x");
  for (const OpenCase& c : cases) {
    platform_.openAnswers.assign(c.open.begin(), c.open.end());
    platform_.extended = c.extended;
    platform_.dosVersion = {c.major, 0};
    EXPECT_EQ(raised([&] { channels_.openChannel("SRC", 1, kNone, 1); }), c.expected)
        << "answer " << c.open[0].error << " extended " << *c.extended;
    EXPECT_FALSE(channels_.isOpen(1));
  }
  platform_.extended.reset();
  channels_.openChannel("SRC", 1, kNone, 1);  // the number stayed free
  EXPECT_TRUE(channels_.isOpen(1));
}

TEST_F(ChannelsTest, OutputOpenFailureTable) {
  const DosAnswer host{0};  // let the host answer
  const OpenCase cases[] = {
      {{{3}}, {}, 3, 5, 76},
      {{{5}}, {}, 32, 5, 70},
      {{{5}}, {}, 33, 5, 70},
      {{{5}}, {}, 5, 5, 75},
      {{{5}}, {}, 32, 2, 75},
      {{{4}}, {}, 4, 5, 67},
      {{{15}}, {}, 15, 5, 67},
      {{{2}}, {{5}}, std::nullopt, 2, 67},  // no extended error: a full directory
      {{{2}}, {{5}}, 82, 5, 67},
      {{{2}}, {{5}}, 5, 5, 75},
      {{{2}}, {{5}}, 32, 5, 75},
      {{{2}}, {{2}}, 2, 5, 53},
      {{{2}}, {{3}}, 3, 5, 67},
      {{{2}}, {{4}}, 4, 5, 67},
      {{{2}, host, {2}}, {}, 2, 5, 53},
      {{{2}, host, {5}}, {}, 33, 5, 70},
      {{{2}, host, {5}}, {}, 5, 5, 75},
      {{{2}, host, {4}}, {}, 4, 5, 67},
  };
  for (const OpenCase& c : cases) {
    fs::remove(path("OUT.$$$"));
    platform_.openAnswers.assign(c.open.begin(), c.open.end());
    platform_.createAnswers.assign(c.create.begin(), c.create.end());
    platform_.extended = c.extended;
    platform_.dosVersion = {c.major, 0};
    EXPECT_EQ(raised([&] { channels_.openChannel("out.$$$", 2, kNone, 2); }), c.expected)
        << "open " << c.open[0].error << " create "
        << (c.create.empty() ? 0 : c.create[0].error) << " extended " << c.extended.value_or(0);
    EXPECT_FALSE(channels_.isOpen(2));
  }
}

TEST_F(ChannelsTest, OutputOpenCreatesClosesAndOpensAgain) {
  channels_.openChannel("out.$$$", 2, kNone, 2);
  EXPECT_EQ(platform_.log, (std::vector<std::string>{"open1", "create", "close", "open1"}));
  EXPECT_TRUE(fs::exists(path("OUT.$$$")));  // the prepared (upper-case) name
  EXPECT_FALSE(fs::exists(path("out.$$$")));
  const FileChannel* open = channels_.find(2);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->fullName, path("OUT.$$$").replace(0, 0, "C:").replace(2, dir_.path().string().size(), ""), );
}

}  // namespace
}  // namespace destain::files
