// tests/files/channels_test.cpp - channels on real files in a temporary folder, failures scripted.
#include "files/channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/files/host_files.h"
#include "support/run_binary.h"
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
  // The call is logged before the scripted answer is looked at, so refused opens appear in the log
  // too. Access 0 is an input open and shows as "open0", access 1 an output open as "open1".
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
    // The host lets the descriptor go whatever the close answers.
    DosAnswer real = files_.closeHandle(handle);
    // Raised after the host's close, so a critical error leaves no open descriptor behind. The
    // fixture's handler throws, so a scripted answer would stay in its queue.
    if (criticalOnClose) raiseCritical();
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
    // Success with a smaller count is how DOS reports a full disk. With shortWrite 412 a block of
    // 512 keeps 100 bytes, with 512 it keeps none. A write of zero bytes is excluded because it
    // cuts the file at the current position and has nothing to shorten.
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
    // The bits are added to the host's answer, so an ordinary file can pass for a character device
    // or the console.
    answer.value |= extraDeviceBits;
    return answer;
  }
  DosAnswer setRawMode(std::uint16_t handle) override {
    log.push_back("raw");
    if (auto answer = scripted(rawAnswers)) return *answer;
    // A file standing for a character device takes raw mode as a device does.
    if (extraDeviceBits & platform::kCharacterDeviceBit) return {};
    return files_.setRawMode(handle);
  }
  // A scripted number hides the host's own until the test resets it; unlike the queued answers it
  // is not used up by a call.
  std::uint16_t extendedError() override { return extended ? *extended : files_.extendedError(); }
  std::size_t writeBehind() const override { return behind; }

  std::vector<std::string> log;
  // One queue for each kind of call. {0}, {5} means that the first such call really runs and the
  // second is refused with error 5.
  std::deque<DosAnswer> openAnswers, createAnswers, closeAnswers, readAnswers, writeAnswers,
      rawAnswers;
  std::optional<std::uint16_t> extended;
  std::uint16_t shortWrite = 0;  // a write of bytes keeps this many fewer than asked
  std::uint16_t extraDeviceBits = 0;
  std::size_t behind = 0;  // Platform::writeBehind
  bool criticalOnWrite = false;
  bool criticalOnClose = false;
  bool criticalOnInformation = false;

 private:
  // An answer with error 0 is taken off the queue as well, which keeps later answers lined up with
  // later calls. An empty queue leaves the call to the host.
  static std::optional<DosAnswer> scripted(std::deque<DosAnswer>& answers) {
    if (answers.empty()) return std::nullopt;
    DosAnswer answer = answers.front();
    answers.pop_front();
    if (!answer.failed()) return std::nullopt;
    return answer;
  }
  // A critical-error handler that raises the error number as code 1000 + number.
  void raiseCritical() {
    // 0x0C comes back to the tests as code 1012. The vectors must hold a handler at this point:
    // the fixture installs one, while a FilePlatform that a test builds by itself has to leave the
    // critical flags off.
    platform::CriticalError error{0x0C, true, true};
    vectors_.criticalError(vectors_.context, error);
  }

  host::HostFileSystem files_;
};

// The raised code, or 0 when `action` finished.
template <typename Action>
ErrorCode raised(Action&& action) {
  // Catches nothing but Ending; another exception passes through and fails the test.
  try {
    action();
  } catch (const Ending& ending) {
    return ending.code;
  }
  return 0;
}

constexpr std::uint16_t kNone = kNoRecordLength;
constexpr ChannelMode kIn = ChannelMode::kInput;
constexpr ChannelMode kOut = ChannelMode::kOutput;
constexpr ChannelMode kNoMode = static_cast<ChannelMode>(3);  // neither input nor output

class ChannelsTest : public ::testing::Test {
 protected:
  ChannelsTest() : platform_(dir_.path()), channels_(platform_) {
    // The handler throws out of the middle of a platform call, so the channel code gets no answer
    // from that call and has to release what it holds while the exception passes.
    platform_.vectors().criticalError = [](void*, const platform::CriticalError& error) {
      raiseError(static_cast<ErrorCode>(1000 + error.errorNumber));
    };
  }
  ~ChannelsTest() override {
    // What a test left open is closed as the end sequence would; failures no longer matter.
    for (int i = 0; i < 8; ++i) {
      // A failing close releases its channel and stops, leaving the later ones open, so another
      // try gets further. The limit keeps a lasting failure from holding up the destructor
      // forever.
      if (raised([&] { channels_.closeAllChannels(); }) == 0) break;
    }
  }

  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  std::string content(const std::string& name) const { return testing::readFile(path(name)); }
  // Goes through the three steps of a print: the channel check, the bytes, then endPrint. For a
  // file the bytes may still be in the buffer afterwards.
  void print(std::uint16_t channel, std::string_view bytes) {
    FileChannel& target = channels_.selectOutputChannel(channel);
    for (char c : bytes) channels_.printByte(target, static_cast<std::uint8_t>(c));
    channels_.endPrint(target);
  }
  // Reads exactly the count asked for and does not stop at the end of the data: asking for too
  // much raises 62 and loses the bytes gathered so far.
  std::string readAll(std::uint16_t channel, std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i)
      bytes.push_back(static_cast<char>(channels_.readChar(channel)));
    return bytes;
  }

  // The order of these members matters. The platform is rooted in the folder and the channels work
  // on the platform, so they are built in this order and destroyed in reverse.
  testing::TempDir dir_;
  FilePlatform platform_;
  Channels channels_;
};

TEST_F(ChannelsTest, RefusesBadArgumentsBeforeTheFileSystem) {
  dir_.write("SRC", "x");
  // Holds channel 1 open, so that a second open with that number meets code 55.
  channels_.openChannel("SRC", 1, kNone, kIn);
  struct Case {
    std::string name;
    std::uint16_t channel;
    std::uint16_t recordLength;
    ChannelMode mode;
    ErrorCode expected;
  };
  // Channel numbers outside 1 to 255 give 52, and the record lengths 0, 32768 and 65534 give 5. A
  // bad name gives 64, a mode that is neither input nor output 54, and an unknown drive 68.
  const Case cases[] = {
      {"", 2, kNone, kIn, 52},
      {"SRC", 0, kNone, kIn, 52},
      {"SRC", 256, kNone, kIn, 52},
      {"SRC", 65534, kNone, kIn, 52},
      {"SRC", 1, kNone, kIn, 55},
      {"SRC", 2, 0, kIn, 5},
      {"SRC", 2, 32768, kIn, 5},
      {"SRC", 2, 65534, kIn, 5},
      {"LIST.TXT.$$$", 2, kNone, kOut, 64},
      {"SRC", 2, kNone, kNoMode, 54},
      {"SRC\"", 2, kNone, kIn, 64},
      {"Q:SRC", 2, kNone, kIn, 68},
  };
  for (const Case& c : cases) {
    platform_.log.clear();
    EXPECT_EQ(raised([&] { channels_.openChannel(c.name, c.channel, c.recordLength, c.mode); }),
              c.expected)
        << c.name << " " << c.channel;
    // The empty log is the point of the test: a refused output open must not have created or
    // opened anything.
    EXPECT_TRUE(platform_.log.empty()) << c.name;
  }
  EXPECT_FALSE(fs::exists(path("LIST.TXT.$$$")));
  // A refused open leaves its channel number free.
  EXPECT_EQ(channels_.find(2), nullptr);
}

TEST_F(ChannelsTest, NamedDevicesAcceptTheirModesOnly) {
  struct Case {
    std::string name;
    ChannelMode mode;
    ErrorCode expected;
  };
  // Device names match in either case, and text after the colon does not matter. KYBD: opens for
  // input, SCRN: and CONS: for output, the opposite modes giving 54. LPT1: is refused with 54 for
  // input but 68 for output, and the COM and PIPE names give 68 in both modes.
  const Case cases[] = {
      {"KYBD:", kIn, 0},   {"kybd:.$$$", kOut, 54}, {"SCRN:", kIn, 54}, {"scrn:", kOut, 0},
      {"CONS:x", kIn, 54}, {"Cons:", kOut, 0},      {"LPT1:", kIn, 54}, {"LPT2:", kIn, 54},
      {"lpt3:", kIn, 54},  {"LPT1:", kOut, 68},     {"COM1:", kIn, 68}, {"COM1:.$$$", kOut, 68},
      {"com2:", kIn, 68},  {"COM2:", kOut, 68},     {"PIPE:", kIn, 68}, {"PIPE:", kOut, 68},
  };
  for (const Case& c : cases) {
    platform_.log.clear();
    EXPECT_EQ(raised([&] { channels_.openChannel(c.name, 3, kNone, c.mode); }), c.expected)
        << c.name << " mode " << static_cast<int>(c.mode);
    EXPECT_TRUE(platform_.log.empty()) << c.name;
    if (c.expected == 0) {
      const FileChannel* open = channels_.find(3);
      ASSERT_NE(open, nullptr);
      // A device keeps the name exactly as given, whereas a file gets its drive and upper-case
      // path.
      EXPECT_EQ(open->fullName, c.name);
      EXPECT_EQ(open->blockSize, 1);
      EXPECT_TRUE(open->flags & kCharacterDevice);
      // Frees channel 3 for the next case; the log check after the loop shows that this made no
      // close call.
      channels_.closeAllChannels();
    }
    EXPECT_EQ(channels_.find(3), nullptr);
  }
  EXPECT_TRUE(platform_.log.empty());  // the standard handles are not closed
}

TEST_F(ChannelsTest, ScreenDeviceShowsPrintedBytesAtOnce) {
  channels_.openChannel("SCRN:", 3, kNone, kOut);
  platform_.outputRedirected = true;
  // The literal is split because a hexadecimal escape would take the following "c" as another
  // digit. The Ctrl-Z byte itself is dropped on the way out.
  print(3,
        "ab\x1a"
        "c");
  EXPECT_EQ(platform_.stdoutText(), "abc");
}

struct OpenCase {
  // Answers are used up in order. An empty create list lets the host really make the file, so that
  // the second open can be the one to fail.
  std::vector<DosAnswer> open;    // the answers of the first and the second open
  std::vector<DosAnswer> create;  // the answer of the creation (none: the host creates)
  std::optional<std::uint16_t> extended;
  std::uint8_t major;  // DOS version: extended errors come with 3 and later
  ErrorCode expected;
};

TEST_F(ChannelsTest, InputOpenFailureTable) {
  // The extended error refines the plain answer from DOS 3 on. Answer 5 with extended 32 gives 70
  // at version 5 or 3, but 75 at version 2, where the extended number is not used. Answer 15 gives
  // 53 for input.
  const OpenCase cases[] = {
      {{{3}}, {}, 3, 5, 76}, {{{5}}, {}, 32, 5, 70},  {{{5}}, {}, 33, 3, 70},
      {{{5}}, {}, 5, 5, 75}, {{{5}}, {}, 32, 2, 75},  {{{2}}, {}, 2, 5, 53},
      {{{4}}, {}, 4, 5, 67}, {{{15}}, {}, 15, 5, 53}, {{{6}}, {}, 6, 5, 53},
  };
  dir_.write("SRC", "x");
  for (const OpenCase& c : cases) {
    platform_.openAnswers.assign(c.open.begin(), c.open.end());
    platform_.extended = c.extended;
    platform_.dosVersion = {c.major, 0};
    EXPECT_EQ(raised([&] { channels_.openChannel("SRC", 1, kNone, kIn); }), c.expected)
        << "answer " << c.open[0].error << " extended " << *c.extended;
    EXPECT_EQ(channels_.find(1), nullptr);
  }
  platform_.extended.reset();
  // The scripted answers are used up by now, so this open reaches the real file, on the very
  // channel number that failed nine times.
  channels_.openChannel("SRC", 1, kNone, kIn);  // the number stayed free
  EXPECT_NE(channels_.find(1), nullptr);
}

TEST_F(ChannelsTest, OutputOpenFailureTable) {
  // Answer 2 to the first open means that the file does not exist and leads on to the creation;
  // other answers end the open at once. A refused creation differs from a refused open: answer 3
  // gives 67 instead of 76, and 5 gives 67 with extended 82 or before DOS 3. Answer 15 gives 67
  // here, not 53 as for input.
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
      {{{2}, {2}}, {}, 2, 5, 53},
      {{{2}, {5}}, {}, 33, 5, 70},
      {{{2}, {5}}, {}, 5, 5, 75},
      {{{2}, {4}}, {}, 4, 5, 67},
  };
  for (const OpenCase& c : cases) {
    // Cases with an empty create list leave a real file behind; removing it lets every case start
    // without one.
    fs::remove(path("OUT.$$$"));
    platform_.openAnswers.assign(c.open.begin(), c.open.end());
    platform_.createAnswers.assign(c.create.begin(), c.create.end());
    platform_.extended = c.extended;
    platform_.dosVersion = {c.major, 0};
    EXPECT_EQ(raised([&] { channels_.openChannel("out.$$$", 2, kNone, kOut); }), c.expected)
        << "open " << c.open[0].error << " create " << (c.create.empty() ? 0 : c.create[0].error)
        << " extended " << c.extended.value_or(0);
    EXPECT_EQ(channels_.find(2), nullptr);
  }
}

TEST_F(ChannelsTest, OutputOpenCreatesClosesAndOpensAgain) {
  channels_.openChannel("out.$$$", 2, kNone, kOut);
  // The first open finds no file, so one is created, its handle is closed, and the file is opened
  // again for writing.
  EXPECT_EQ(platform_.log, (std::vector<std::string>{"open1", "create", "close", "open1"}));
  EXPECT_TRUE(fs::exists(path("OUT.$$$")));  // created under the prepared, upper-case name
  EXPECT_FALSE(fs::exists(path("out.$$$")));
  const FileChannel* open = channels_.find(2);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->fullName, "C:\\OUT.$$$");
  // The cut is merely pending: old content stays in the file until the first write-out or the
  // close.
  EXPECT_EQ(open->flags, kMoreData | kTruncatePending);
  EXPECT_EQ(open->blockSize, 512);
}

TEST_F(ChannelsTest, HostAnswersReachTheTables) {
  dir_.write("SUB/FILE", "x");
  struct Case {
    std::string name;
    ChannelMode mode;
    ErrorCode expected;
  };
  // The codes come from real host failures here. A directory opened as a file gives 75, while an
  // unknown directory, or a file used as a directory as in C:\SUB\FILE\X, gives 76. The output
  // open of an unknown path must not leave a file either.
  const Case cases[] = {
      {"NOSUCH", kIn, 53},        {"NODIR\\X", kIn, 76},
      {"sub", kIn, 75},           {"NODIR\\X.$$$", kOut, 76},
      {"SUB", kOut, 75},          {"sub\\file", kIn, 0},
      {"C:\\SUB\\FILE", kOut, 0}, {"C:\\SUB\\FILE\\X", kIn, 76},
      {"D:\\NULL", kIn, 75},      {"sub/..", kIn, 75},  // a device node is no file
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raised([&] { channels_.openChannel(c.name, 4, kNone, c.mode); }), c.expected)
        << c.name;
    EXPECT_EQ((channels_.find(4) != nullptr), c.expected == 0) << c.name;
    channels_.closeAllChannels();
  }
  EXPECT_FALSE(fs::exists(path("NOSUCH")));
}

TEST_F(ChannelsTest, LowerCaseNamesReachTheSameFile) {
  dir_.write("Listing", "abc");
  // The name on disk is in mixed case and matches neither spelling exactly. The two channels also
  // keep separate positions, since both read from the start.
  channels_.openChannel("listing", 1, kNone, kIn);
  channels_.openChannel("C:\\LISTING", 2, kNone, kIn);
  EXPECT_EQ(readAll(1, 3), "abc");
  EXPECT_EQ(readAll(2, 3), "abc");
}

TEST_F(ChannelsTest, OutputFileEndsHoldingExactlyTheBytesWritten) {
  struct Case {
    std::string old;
    std::string printed;
  };
  // Covers a new text shorter than the old, no new text at all, a text longer than one block, and
  // one that fills the block exactly. In the second case nothing is ever printed, yet the close
  // must still empty the file.
  const Case cases[] = {
      {std::string(1000, 'o'), "new"},
      {std::string(1000, 'o'), ""},
      {"", std::string(700, 'n')},
      {"old", std::string(512, 'n')},
  };
  for (const Case& c : cases) {
    dir_.write("OUT.$$$", c.old);
    channels_.openChannel("OUT.$$$", 2, kNone, kOut);
    print(2, c.printed);
    // Up to 512 bytes fit in the buffer, so the file is untouched until the close. The 700-byte
    // case has already written its first block by now.
    if (c.printed.size() <= 512) {
      EXPECT_EQ(content("OUT.$$$"), c.old);  // nothing cut yet
    }
    channels_.closeAllChannels();
    EXPECT_EQ(content("OUT.$$$"), c.printed) << c.old.size() << " " << c.printed.size();
  }
}

TEST_F(ChannelsTest, AFullBufferIsWrittenWhenTheNextByteArrives) {
  channels_.openChannel("OUT.$$$", 2, kNone, kOut);
  std::string bytes;
  for (int i = 0; i < 600; ++i) bytes.push_back(static_cast<char>('0' + i % 10));
  FileChannel& target = channels_.selectOutputChannel(2);
  platform_.log.clear();
  // Exactly 512 bytes fill the buffer without a write; being full is not enough to send it out.
  for (int i = 0; i < 512; ++i) channels_.printByte(target, static_cast<std::uint8_t>(bytes[i]));
  EXPECT_TRUE(platform_.log.empty());
  EXPECT_EQ(fs::file_size(path("OUT.$$$")), 0u);
  // The 513th byte finds no room, so the full block goes out first and the byte starts the next
  // one.
  channels_.printByte(target, static_cast<std::uint8_t>(bytes[512]));
  EXPECT_EQ(content("OUT.$$$"), bytes.substr(0, 512));
  for (int i = 513; i < 600; ++i) channels_.printByte(target, static_cast<std::uint8_t>(bytes[i]));
  channels_.endPrint(target);
  // endPrint does not write out a file's buffer: the last 88 bytes are still waiting.
  EXPECT_EQ(fs::file_size(path("OUT.$$$")), 512u);
  channels_.closeAllChannels();
  EXPECT_EQ(content("OUT.$$$"), bytes);
  // "write0" is the pending cut, made once just before the first block; 600 - 512 leaves 88 bytes
  // for the close.
  EXPECT_EQ(platform_.log, (std::vector<std::string>{"write0", "write512", "write88", "close"}));
}

TEST_F(ChannelsTest, AFailedWriteOfWaitingBlocksTellsTheBlockItStruckAndItsCode) {
  // Three blocks wait; the cut of the file and each block's write are the platform's writes, in
  // that order.
  struct Case {
    const char* name;
    std::vector<DosAnswer> answers;  // of the writes, in turn (error 0: the real write)
    std::uint16_t shortBy;           // every real write keeps this many bytes fewer
    int block;
    ErrorCode code;
    bool closed;  // a short write closes the channel
  };
  // The cut uses up the first answer, so {0}, {0}, {5} lets the cut and block 0 through and
  // refuses block 1. A refused cut counts against block 0, since no block was written yet; -1
  // means no failure. Short writes leave the cut alone: 412 short means that the first block keeps
  // 100 bytes.
  const Case cases[] = {
      {"every block written", {}, 0, -1, 0, false},
      {"the cut refused", {{5}}, 0, 0, 75, false},
      {"the second block refused", {{0}, {0}, {5}}, 0, 1, 75, false},
      {"the third block refused", {{0}, {0}, {0}, {5}}, 0, 2, 75, false},
      {"the first block short", {}, 412, 0, 61, true},
      {"the first block writing nothing", {}, 512, 0, 61, true},
  };
  platform_.behind = 3 * 512;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path("OUT.$$$"));
    channels_.openChannel("OUT.$$$", 2, kNone, kOut);
    FileChannel& target = channels_.selectOutputChannel(2);
    // 1600 bytes are three full blocks of 512 and 64 bytes in the block being filled, which does
    // not count as waiting.
    for (int i = 0; i < 1600; ++i) channels_.printByte(target, 'x');
    ASSERT_EQ(Channels::waitingBlocks(target), 3u);
    platform_.writeAnswers.assign(c.answers.begin(), c.answers.end());
    platform_.shortWrite = c.shortBy;
    const BlockFailure failure = channels_.writeWaitingBlocks(target, WaitingBlocks::kAll);
    // Short writes stop before the channel is closed, so that the cleanup does not fail as well.
    platform_.shortWrite = 0;
    EXPECT_EQ(failure.block, c.block);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(channels_.find(2) == nullptr, c.closed);
    platform_.writeAnswers.clear();
    if (channels_.find(2) != nullptr) channels_.closeAllChannels();
  }
}

TEST_F(ChannelsTest, AFullBufferGoesOutAsFarAsTheNextMultipleOfItsSize) {
  using WriteOuts = std::vector<std::pair<std::uintmax_t, std::size_t>>;  // size, blocks left
  struct Case {
    const char* name;
    std::function<void(Channels&, FileChannel&)> after600;
    std::uintmax_t size;  // the file's size then
    WriteOuts writeOuts;  // at every later write-out of a full buffer
  };
  // The buffer holds 2048 bytes. In the first case the file is at 512 when the buffer next fills,
  // at byte 2560; writing stops at the multiple 2048 and leaves one block waiting, and later
  // write-outs reach 4096 and 6144. Taking the length writes out the partial block too, so the
  // file stands at 600, and each later write-out adds 2048: 2648, 4696, 6744.
  const Case cases[] = {
      // The first write-out leaves the block that came due with it waiting, the others take the
      // whole buffer.
      {"the waiting block written, as before a count is shown",
       [](Channels& channels, FileChannel& target) {
         EXPECT_FALSE(channels.writeWaitingBlocks(target, WaitingBlocks::kAll));
       },
       512,
       {{2048, 1}, {4096, 0}, {6144, 0}}},
      // The file's end lies inside a block: full buffers go out whole.
      {"the length taken",
       [](Channels& channels, FileChannel&) { channels.channelLength(2); },
       600,
       {{2648, 0}, {4696, 0}, {6744, 0}}},
  };
  platform_.behind = 3 * 512;  // with the block being filled, 2048 bytes
  std::string bytes;
  for (int i = 0; i < 7000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    channels_.openChannel("OUT.$$$", 2, kNone, kOut);
    FileChannel& target = channels_.selectOutputChannel(2);
    for (int i = 0; i < 600; ++i) channels_.printByte(target, static_cast<std::uint8_t>(bytes[i]));
    EXPECT_EQ(Channels::waitingBlocks(target), 1u);
    // Empties the waiting blocks in the way under test, at a moment when 88 further bytes sit in
    // the unfinished block.
    c.after600(channels_, target);
    EXPECT_EQ(Channels::waitingBlocks(target), 0u);
    EXPECT_EQ(fs::file_size(path("OUT.$$$")), c.size);
    WriteOuts writeOuts;
    for (std::size_t i = 600; i < bytes.size(); ++i) {
      channels_.printByte(target, static_cast<std::uint8_t>(bytes[i]));
      const std::uintmax_t size = fs::file_size(path("OUT.$$$"));
      // Notes a write-out whenever the file has grown since the last note, together with the
      // blocks still waiting right after it.
      if (size != (writeOuts.empty() ? c.size : writeOuts.back().first)) {
        writeOuts.push_back({size, Channels::waitingBlocks(target)});
      }
    }
    EXPECT_EQ(writeOuts, c.writeOuts);
    channels_.closeAllChannels();
    // The alternating sizes must not lose, repeat or reorder a byte.
    EXPECT_EQ(content("OUT.$$$"), bytes);
  }
}

TEST_F(ChannelsTest, ControlZEndsTheDataOfAFileAndStaysUnread) {
  struct Case {
    std::string source;
    std::size_t before;  // bytes read before the end is met
  };
  // The end is tried in the middle of a block, at the first byte of the second block, as the very
  // first byte, in an empty file, and where the file simply stops without a Ctrl-Z.
  const Case cases[] = {
      {"AB\r\n\x1a"
       "CD",
       4},
      {std::string(512, 'a') + "\x1a"
                               "b",
       512},
      {"\x1a", 0},
      {"", 0},
      {"xyz", 3},
  };
  for (const Case& c : cases) {
    dir_.write("SRC", c.source);
    channels_.openChannel("SRC", 1, kNone, kIn);
    EXPECT_EQ(readAll(1, c.before), c.source.substr(0, c.before));
    EXPECT_EQ(raised([&] { channels_.readChar(1); }), 62) << c.before;
    const FileChannel* open = channels_.find(1);
    EXPECT_FALSE(open->flags & kMoreData);
    if (c.before < c.source.size()) {
      // The position still points at the Ctrl-Z: it is recognised but not consumed, which is why a
      // repeated read meets the same end.
      EXPECT_EQ(open->buffer[open->bufferPos], 26);
    }
    platform_.log.clear();
    EXPECT_EQ(raised([&] { readAll(1, 1); }), 62);
    EXPECT_TRUE(platform_.log.empty());  // nothing more is read from the file
    channels_.closeAllChannels();
  }
}

TEST_F(ChannelsTest, ReadingCostsOnePlatformReadPerBlock) {
  std::string source;
  // Byte 26 would end the data early and is replaced by 1. The pattern repeats every 251 bytes,
  // out of step with the 512-byte blocks, so a repeated or skipped block would show.
  for (int i = 0; i < 1300; ++i) source.push_back(static_cast<char>(i % 251 == 26 ? 1 : i % 251));
  dir_.write("SRC", source);
  channels_.openChannel("SRC", 1, kNone, kIn);
  platform_.log.clear();
  EXPECT_EQ(readAll(1, 1300), source);
  // 1300 bytes are 512 + 512 + 276. The third read also asks for a full block, and no further read
  // looks for the end.
  EXPECT_EQ(platform_.log, (std::vector<std::string>{"read512", "read512", "read512"}));
}

TEST_F(ChannelsTest, ReadCharChecksItsChannel) {
  dir_.write("SRC", "abcd");
  channels_.openChannel("SRC", 1, kNone, kIn);
  channels_.openChannel("OUT", 2, kNone, kOut);
  EXPECT_EQ(raised([&] { readAll(3, 1); }), 52);
  EXPECT_EQ(raised([&] { readAll(0, 1); }), 52);
  EXPECT_EQ(raised([&] { readAll(256, 1); }), 52);
  // Reading from an output channel is treated as being at the end of the data, code 62, not as a
  // wrong mode.
  EXPECT_EQ(raised([&] { readAll(2, 1); }), 62);
  EXPECT_EQ(raised([&] { channels_.readChar(2); }), 62);
  // 257 must be refused as it is; cut down to eight bits it would name the open channel 1.
  EXPECT_EQ(raised([&] { channels_.readChar(256 + 1); }), 52);
  EXPECT_EQ(readAll(1, 0), "");
  EXPECT_EQ(readAll(1, 3), "abc");
  // One byte, "d", is left, so the second of the two reads raises.
  EXPECT_EQ(raised([&] { readAll(1, 2); }), 62);
}

TEST_F(ChannelsTest, SelectOutputChannelChecksItsChannel) {
  dir_.write("SRC", "abcd");
  channels_.openChannel("SRC", 1, kNone, kIn);
  EXPECT_EQ(raised([&] { channels_.selectOutputChannel(0); }), 52);
  EXPECT_EQ(raised([&] { channels_.selectOutputChannel(256); }), 52);
  EXPECT_EQ(raised([&] { channels_.selectOutputChannel(2); }), 52);
  // An open channel in the wrong mode gives 54, while a number that is out of range or not open
  // gives 52.
  EXPECT_EQ(raised([&] { channels_.selectOutputChannel(1); }), 54);
}

TEST_F(ChannelsTest, OneFileTakesOneOutputChannel) {
  dir_.write("SRC", "abcd");
  channels_.openChannel("SRC", 1, kNone, kIn);
  // The file is already open for input, and an output open would cut it under the reader. "src"
  // and "SRC" count as the same file because the prepared names are compared.
  EXPECT_EQ(raised([&] { channels_.openChannel("src", 2, kNone, kOut); }), 55);
  channels_.openChannel("OUT", 2, kNone, kOut);
  EXPECT_EQ(raised([&] { channels_.openChannel("C:\\OUT", 3, kNone, kOut); }), 55);
  channels_.openChannel("out", 3, kNone, kIn);  // input may share
  // The two refused opens add nothing to the log, so the conflict is found before the platform is
  // asked.
  EXPECT_EQ(platform_.log.size(), 6u);          // open0, open1, create, close, open1, open0
}

TEST_F(ChannelsTest, ChannelLengthKeepsThePosition) {
  std::string source(1000, 'a');
  source.replace(0, 4, "wxyz");
  dir_.write("SRC", source);
  channels_.openChannel("SRC", 1, kNone, kIn);
  platform_.log.clear();
  EXPECT_EQ(channels_.channelLength(1), 1000);
  // The three seeks fetch the present position, go to the end for the length, and go back to where
  // the file was.
  EXPECT_EQ(platform_.log, (std::vector<std::string>{"seek1", "seek2", "seek0"}));
  EXPECT_EQ(readAll(1, 3), "wxy");
  // Asked again with three bytes of the buffered block used; the next read must still give the
  // fourth.
  EXPECT_EQ(channels_.channelLength(1), 1000);
  EXPECT_EQ(readAll(1, 1), "z");

  channels_.openChannel("OUT", 2, kNone, kOut);
  print(2, "0123456789");
  // The ten bytes were still in the buffer, so they are written out before the length is taken.
  EXPECT_EQ(channels_.channelLength(2), 10);
  // Lands after the first ten bytes, which shows that the position was put back at the end of the
  // written data.
  print(2, "ab");
  channels_.closeAllChannels();
  EXPECT_EQ(content("OUT"), "0123456789ab");

  EXPECT_EQ(raised([&] { channels_.channelLength(1); }), 52);
  EXPECT_EQ(raised([&] { channels_.channelLength(0); }), 52);

  dir_.write("EMPTY", "");
  channels_.openChannel("EMPTY", 1, kNone, kIn);
  // Taking the length of an empty file gives 0 and leaves the end condition as it was.
  EXPECT_EQ(channels_.channelLength(1), 0);
  EXPECT_EQ(raised([&] { channels_.readChar(1); }), 62);
}

TEST_F(ChannelsTest, AFileBeyondTwoGigabytesHasNoLength) {
  int fd = ::open(path("BIG").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Extends the file to 3 GiB without writing data, so it needs hardly any disk space where sparse
  // files are supported.
  bool sparse = ::ftruncate(fd, 3LL << 30) == 0;
  ::close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse files here";
  channels_.openChannel("BIG", 1, kNone, kIn);
  // 3 GiB is 3221225472, more than the 2147483647 that a signed 32-bit length can hold, so code 63
  // is raised.
  EXPECT_EQ(raised([&] { channels_.channelLength(1); }), 63);
  // The failed length query put the position back, and the unwritten part of the file reads as
  // zero bytes.
  EXPECT_EQ(readAll(1, 2), std::string(2, '\0'));
}

TEST_F(ChannelsTest, CharacterDevicesGoOneByteAtATime) {
  // Files that the platform reports as character devices.
  dir_.write("DEVICE",
             "A\x1a"
             "B");
  platform_.extraDeviceBits = platform::kCharacterDeviceBit;
  channels_.openChannel("device", 1, kNone, kIn);
  const FileChannel* open = channels_.find(1);
  // A block of one byte means that nothing is read ahead of what the program asked for.
  EXPECT_EQ(open->blockSize, 1);
  EXPECT_EQ(open->flags & (kCharacterDevice | kMoreData), kCharacterDevice | kMoreData);
  platform_.log.clear();
  // A character device has no length to measure and answers 1; the log below shows that no seek
  // was made.
  EXPECT_EQ(channels_.channelLength(1), 1);
  // Ctrl-Z is ordinary data when it comes from a character device, unlike in a file.
  EXPECT_EQ(readAll(1, 3),
            "A\x1a"
            "B");
  EXPECT_EQ(platform_.log, (std::vector<std::string>{"read1", "read1", "read1"}));
  channels_.closeAllChannels();

  channels_.openChannel("output", 2, kNone, kOut);
  // A device has no old content to cut, so no zero-byte write precedes its output.
  EXPECT_EQ(channels_.find(2)->flags & kTruncatePending, 0);
  platform_.log.clear();
  print(2,
        "a\x1a"
        "b");
  channels_.closeAllChannels();
  // Three bytes were printed but two were written, one by one: the Ctrl-Z is dropped on output.
  EXPECT_EQ(platform_.log, (std::vector<std::string>{"write1", "write1", "close"}));
}

TEST_F(ChannelsTest, ARawModeRefusalIsADeviceError) {
  dir_.write("DEVICE", "x");
  platform_.extraDeviceBits = platform::kCharacterDeviceBit;
  // The answer's own number does not matter for the expected result: error 1 from raw mode becomes
  // 57.
  platform_.rawAnswers = {DosAnswer{1}};
  EXPECT_EQ(raised([&] { channels_.openChannel("DEVICE", 1, kNone, kIn); }), 57);
  EXPECT_EQ(channels_.find(1), nullptr);
  // The file had been opened by then, so its handle must be given back before the error goes out.
  EXPECT_EQ(platform_.log.back(), "close");
}

// Runs `child` in a child process (as an unprivileged user when `unprivileged` and running as
// root) and gives back what it returned.
std::string inChild(bool unprivileged, const std::function<std::string()>& child) {
  testing::RunOptions options;
  options.unprivileged = unprivileged;
  options.body = child;
  const testing::RunResult run = testing::runDestain("", options);
  // A child that ends badly yields a text that no expected report equals, so the comparison in the
  // test fails with the status in view.
  if (run.exitStatus != 0) return "child ended " + std::to_string(run.exitStatus);
  return run.report;
}

TEST_F(ChannelsTest, AFullDiskEndsWithWhatTheHostTook) {
  // The host limit on file size stands in for the full disk: the write across it comes back
  // short, and the one after it writes nothing.
  std::string bytes;
  for (int i = 0; i < 1500; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  std::string report = inChild(false, [&] {
    // The limit holds for the whole process and lowers the hard limit too, which is why this runs
    // in a child.
    rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
    FilePlatform platform(dir_.path());
    Channels channels(platform);
    std::size_t printed = 0;
    ErrorCode code = raised([&] {
      channels.openChannel("OUT.$$$", 2, kNone, kOut);
      FileChannel& target = channels.selectOutputChannel(2);
      // The counter lives outside the action, so it still tells which byte was refused after the
      // raise.
      for (; printed < bytes.size(); ++printed) {
        channels.printByte(target, static_cast<std::uint8_t>(bytes[printed]));
      }
      channels.endPrint(target);
      channels.closeAllChannels();
    });
    return std::to_string(code) + " at " + std::to_string(printed) +
           ((channels.find(2) != nullptr) ? " open" : " closed") + " " + platform.log.back();
  });
  // The first block fits. The second goes out when the byte with index 1024 arrives, and 488 of
  // its 512 bytes reach the limit of 1000. That short write raises 61 and closes the channel.
  EXPECT_EQ(report, "61 at 1024 closed close");
  EXPECT_EQ(content("OUT.$$$"), bytes.substr(0, 1000));
}

TEST_F(ChannelsTest, AShortWriteClosesTheChannelFirst) {
  struct Case {
    std::string name;
    std::uint16_t extraBits;
    std::size_t printed;
    ErrorCode expected;  // at the write-out of the 513th byte, or at the close
  };
  const Case cases[] = {
      {"OUT", 0, 513, 61},
      {"OUT", 0, 10, 61},
      {"DEVICE", platform::kCharacterDeviceBit, 1, 57},
      // One byte short of the console counts as complete.
      {"DEVICE", platform::kCharacterDeviceBit | platform::kConsoleOutputBit, 1, 0},
  };
  for (const Case& c : cases) {
    platform_.extraDeviceBits = c.extraBits;
    channels_.openChannel(c.name, 2, kNone, kOut);
    // Set after the open, so that it applies to the writes of the case alone.
    platform_.shortWrite = 1;
    // Kept as a pointer past the close on purpose: the checks below use the record once its
    // channel is gone.
    FileChannel* target = &channels_.selectOutputChannel(2);
    ErrorCode code = raised([&] {
      // 513 bytes fail while printing, at the write-out of the first block, which keeps 511 bytes.
      // Ten bytes stay in the buffer and fail at the close. A device writes its one byte at once
      // and the platform keeps none of it.
      print(2, std::string(c.printed, 'x'));
      channels_.closeAllChannels();
    });
    EXPECT_EQ(code, c.expected) << c.name << " " << c.printed;
    EXPECT_EQ(channels_.find(2), nullptr);
    EXPECT_EQ(platform_.log.back(), "close");
    // The record of a channel closed under way stays valid and refuses further bytes.
    EXPECT_EQ(raised([&] { channels_.printByte(*target, 'y'); }), 52);
    // endPrint on the closed record does nothing and does not raise, so a print under way can
    // finish.
    EXPECT_EQ(raised([&] { channels_.endPrint(*target); }), 0);
    platform_.shortWrite = 0;
  }
}

TEST_F(ChannelsTest, ARefusedWriteDropsItsBytesAndKeepsTheChannel) {
  struct Case {
    std::vector<DosAnswer> writes;  // the answers of the cut and of the block
    std::uint16_t extended;
    ErrorCode expected;
    std::uint16_t waiting;  // bytes still in the buffer afterwards
    std::string final;      // the file after the close
  };
  const std::string block(512, 'x');
  // In the first three cases the cut succeeds and the block is refused: its bytes are dropped, so
  // the file ends empty. Extended 32 and 33 give 70, and 5 gives 75.
  const Case cases[] = {
      {{{0}, {5}}, 32, 70, 0, ""},
      {{{0}, {5}}, 33, 70, 0, ""},
      {{{0}, {5}}, 5, 75, 0, ""},
      // A refused cut drops no bytes: the block waits and goes out at the close, uncut.
      {{{5}}, 5, 75, 512, block},
  };
  for (const Case& c : cases) {
    dir_.write("OUT", "old");
    channels_.openChannel("OUT", 2, kNone, kOut);
    platform_.writeAnswers.assign(c.writes.begin(), c.writes.end());
    platform_.extended = c.extended;
    // The 513th byte starts the cut and the write of the full block. When one of them raises, that
    // byte is not stored, so the buffer holds 0 or 512 bytes afterwards, never 513.
    EXPECT_EQ(raised([&] { print(2, std::string(513, 'x')); }), c.expected);
    EXPECT_NE(channels_.find(2), nullptr);
    EXPECT_EQ(channels_.find(2)->bufferPos, c.waiting);
    platform_.extended.reset();
    // No scripted answers are left, so the close can write whatever still waits.
    channels_.closeAllChannels();
    EXPECT_EQ(content("OUT"), c.final);
  }
}

TEST_F(ChannelsTest, AFailingCloseReleasesThatChannelAndStops) {
  channels_.openChannel("A", 1, kNone, kOut);
  channels_.openChannel("B", 2, kNone, kOut);
  // The first close fails, and it belongs to channel 1. Extended 32 turns answer 5 into code 70.
  platform_.closeAnswers = {DosAnswer{5}};
  platform_.extended = 32;
  EXPECT_EQ(raised([&] { channels_.closeAllChannels(); }), 70);
  EXPECT_EQ(channels_.find(1), nullptr);
  // Closing stopped at the failure, so channel 2 is still open and needs another call.
  EXPECT_NE(channels_.find(2), nullptr);
  platform_.extended = 5;
  // Lets the cut through and refuses the block, so this time the failure comes from the last
  // write-out and not from the close call.
  platform_.writeAnswers = {DosAnswer{0}, DosAnswer{5}};
  print(2, "bytes");
  EXPECT_EQ(raised([&] { channels_.closeAllChannels(); }), 75);
  EXPECT_EQ(channels_.find(2), nullptr);
  // The handle is closed even though the write before it failed; otherwise it would stay open with
  // no channel to reach it.
  EXPECT_EQ(platform_.log.back(), "close");
  channels_.openChannel("A", 1, kNone, kIn);  // the numbers are free again
}

TEST_F(ChannelsTest, ACriticalErrorLetsGoOfTheChannelUnderWay) {
  struct Case {
    bool onWrite, onClose, onInformation, closing;
    bool staysOpen;
  };
  const Case cases[] = {
      {true, false, false, true, false},   // the last write-out of the close
      {false, true, false, true, false},   // the close itself
      {true, false, false, false, true},   // a write-out while printing
      {false, false, true, false, false},  // the open: the channel is not opened
  };
  for (const Case& c : cases) {
    // This flag has to be set before the open, which asks for the device information. The other
    // two are set after it, because the open itself creates and closes a file.
    platform_.criticalOnInformation = c.onInformation;
    ErrorCode code = raised([&] { channels_.openChannel("OUT", 2, kNone, kOut); });
    platform_.criticalOnWrite = c.onWrite;
    platform_.criticalOnClose = c.onClose;
    if (code == 0) {
      code = raised([&] {
        // Five bytes stay in the buffer, so the critical error meets the close; 513 bytes force a
        // write-out and meet it while printing, where the channel stays open.
        print(2, std::string(c.closing ? 5 : 513, 'x'));
        channels_.closeAllChannels();
      });
    }
    // 1012 is 1000 plus error number 0x0C, which proves that the code came through the
    // critical-error handler.
    EXPECT_EQ(code, 1012);
    EXPECT_EQ((channels_.find(2) != nullptr), c.staysOpen);
    if (!c.staysOpen) {
      EXPECT_EQ(platform_.log.back(), "close");
    }
    // Cleared first, so that the cleanup does not raise again in the case that leaves its channel
    // open.
    platform_.criticalOnWrite = platform_.criticalOnClose = platform_.criticalOnInformation = false;
    channels_.closeAllChannels();
  }
}

TEST_F(ChannelsTest, AReadOnlyOutputFileIsRefusedAndAReadOnlySourceOpens) {
  dir_.write("SRC", "abc");
  dir_.write("SRC.$$$", "old");
  ::chmod(path("SRC").c_str(), 0444);
  ::chmod(path("SRC.$$$").c_str(), 0444);
  ::chmod(dir_.path().c_str(), 0755);
  // Root may write to a file whatever its permission bits say, so the refusal shows up just for an
  // unprivileged user.
  std::string report = inChild(true, [&] {
    // That user may be unable to enter a directory above the temporary folder, which would say
    // nothing about the channels.
    if (::access(dir_.path().c_str(), X_OK) != 0) return std::string("unreachable");
    FilePlatform platform(dir_.path());
    Channels channels(platform);
    ErrorCode input = raised([&] { channels.openChannel("src", 1, kNone, kIn); });
    ErrorCode output = raised([&] { channels.openChannel("src.$$$", 2, kNone, kOut); });
    return std::to_string(input) + " " + std::to_string(output);
  });
  if (report == "unreachable")
    GTEST_SKIP() << "the temporary folder is out of an unprivileged user's reach";
  EXPECT_EQ(report, "0 75");
  // The refused open neither cut nor replaced the old file.
  EXPECT_EQ(content("SRC.$$$"), "old");
}

}  // namespace
}  // namespace destain::files
