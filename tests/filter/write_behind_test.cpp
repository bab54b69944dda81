// tests/filter/write_behind_test.cpp - blocks of the copy that wait and go out together fail
// exactly as each would have alone when it came due: the same report, location, count, log and
// output file, at every write of a run, in batch and on the screen.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/program.h"
#include "filter/main_flow.h"
#include "support/expected_output.h"
#include "support/fault_platform.h"
#include "support/strip_model.h"
#include "support/temp_dir.h"

namespace destain::testing {
namespace {

const std::string kEscape(1, '\x1b');

// About nine blocks of copy with colour sequences throughout, one of them across a block
// boundary of the source, and one long sequence across two.
std::string listing() {
  std::string text;
  for (int i = 0; text.size() < 6500; ++i) {
    text += "FILE" + std::to_string(i) + ".ZIP  " + kEscape + "[1;33m" + std::to_string(i * 7) +
            kEscape + "[0m bytes\r\n";
  }
  text.replace(1020, 8, kEscape + "[0;1;37");
  text.replace(3000, 1, kEscape);
  text.replace(4100, 1, "m");
  text += '\x1a';
  return text;
}

// One way the platform makes a write of the output file fail.
struct WriteFault {
  const char* name;
  Fault::Kind kind;
  std::uint16_t error = 0;
  std::uint16_t extended = 0;
  platform::CriticalError critical{};
  int kept = 0;  // short writes: bytes kept, -1 one fewer than asked
};

const WriteFault kFaults[] = {
    {"short, nothing kept", Fault::Kind::kShortWrite, 0, 0, {}, 0},
    {"short, one byte kept", Fault::Kind::kShortWrite, 0, 0, {}, 1},
    {"short by one byte", Fault::Kind::kShortWrite, 0, 0, {}, -1},
    {"refused", Fault::Kind::kRefuse, 5, 5},
    {"refused, sharing violation", Fault::Kind::kRefuse, 5, 32},
    {"critical: write-protected", Fault::Kind::kCritical, 0, 0, {0x00, true, true}},
    {"critical: disk general failure", Fault::Kind::kCritical, 0, 0, {0x0C, true, true}},
};

struct Outcome {
  std::string output;
  std::string screen;  // every row of the screen, one line each
  int status = -1;
  std::optional<std::string> file;
  std::string closeProblems;
  int writes = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// How the platform lets the blocks wait.
struct Behind {
  const char* name;
  std::size_t bytes;
  bool framesDue;
  int framesDueEvery = 1;
};

class WriteBehind : public ::testing::Test {
 protected:
  Outcome run(const std::string& source, bool redirected, const Behind& behind,
              const std::optional<std::string>& oldOutput, const Fault& fault,
              const Fault& laterFault = Fault{}) {
    std::filesystem::remove(dir_.path() / "src.$$$");
    dir_.write("SRC", source);
    if (oldOutput) dir_.write("src.$$$", *oldOutput);
    auto platform = std::make_unique<FaultPlatform>(dir_.path());
    platform->input = "src\r";
    platform->outputRedirected = redirected;
    platform->writeBehindBytes = behind.bytes;
    platform->framesDue = behind.framesDue;
    platform->framesDueEvery = behind.framesDueEvery;
    platform->fault = fault;
    platform->laterFault = laterFault;
    Outcome outcome;
    outcome.status = control::startProgram(*platform, filter::runFilter);
    outcome.output = platform->stdoutText();
    for (int row = 1; row <= platform->screen().rows(); ++row) {
      outcome.screen += platform->screenRow(row) + "\n";
    }
    if (std::filesystem::exists(dir_.path() / "src.$$$")) {
      outcome.file = readFile(dir_.path() / "src.$$$");
    }
    outcome.closeProblems = platform->closeProblems();
    for (const ServiceCall& call : platform->calls)
      outcome.writes += call.service == Service::kWrite;
    return outcome;
  }

  TempDir dir_;
};

TEST_F(WriteBehind, EveryWriteFailsAsItWouldHaveWhenItsBlockCameDue) {
  const std::string source = listing();
  const Behind behinds[] = {
      {"all blocks wait", 1 << 20, false},
      {"three blocks wait at most", 3 * 512, false},
      {"blocks go out at every refill that may show a frame", 1 << 20, true},
      // Full buffers then go out as far as the next multiple of the buffer, the rest waiting.
      {"three blocks wait, and go out at every fifth refill that may show a frame", 3 * 512, true,
       5},
  };
  int cases = 0;
  for (const bool redirected : {true, false}) {
    for (const std::optional<std::string>& old :
         {std::optional<std::string>(), std::optional<std::string>(std::string(9000, 'o'))}) {
      SCOPED_TRACE(std::string(redirected ? "batch" : "screen") +
                   (old ? ", an older longer output file" : ", a new output file"));
      const Outcome clean = run(source, redirected, {"none wait", 0, false}, old, Fault{});
      // The ESC put at 3000 begins no colour code: text may be lost, which a fault outranks.
      ASSERT_EQ(clean.status, 3);
      ASSERT_GE(clean.writes, 8);
      for (int occurrence = 1; occurrence <= clean.writes; ++occurrence) {
        for (const WriteFault& f : kFaults) {
          Fault fault;
          fault.service = Service::kWrite;
          fault.occurrence = occurrence;
          fault.kind = f.kind;
          fault.error = f.error;
          fault.extended = f.extended;
          fault.critical = f.critical;
          fault.kept = static_cast<std::uint16_t>(f.kept < 0 ? 511 : f.kept);
          const Outcome alone = run(source, redirected, {"none wait", 0, false}, old, fault);
          for (const Behind& behind : behinds) {
            SCOPED_TRACE(std::string("write #") + std::to_string(occurrence) + ", " + f.name +
                         ", " + behind.name);
            ++cases;
            const Outcome together = run(source, redirected, behind, old, fault);
            EXPECT_EQ(together.output, alone.output);
            EXPECT_EQ(together.screen, alone.screen);
            EXPECT_EQ(together.status, alone.status);
            EXPECT_EQ(together.file, alone.file);
            EXPECT_EQ(together.closeProblems, "");
            if (::testing::Test::HasFailure()) return;
          }
        }
      }
      // Without a fault the blocks that wait make the same copy, log and screen.
      for (const Behind& behind : behinds) {
        SCOPED_TRACE(behind.name);
        Outcome together = run(source, redirected, behind, old, Fault{});
        Outcome expected = clean;
        together.writes = expected.writes = 0;
        EXPECT_EQ(together, expected);
      }
    }
  }
  RecordProperty("cases", cases);
}

TEST_F(WriteBehind, AReadThatFailsWhileBlocksWaitReportsAFailureOfTheirWriteAsTheBlocksOwn) {
  // Plain bytes only: block k comes due at count 512k + 1, and read k fetches the bytes from
  // count 512(k - 1) + 1 on. Write 1 is the cut of the file, write k + 1 block k's.
  const std::string source = std::string(3000, 'A') + '\x1a';
  const Fault readRefused{Service::kRead, 4, Fault::Kind::kRefuse, 5, 5};
  const Fault readCritical{Service::kRead, 4, Fault::Kind::kCritical, 0, 0, {0x0B, true, true}};
  struct Case {
    const char* name;
    Fault read;   // fails while blocks wait
    Fault write;  // then fails the write of the waiting blocks
  };
  const Case cases[] = {
      {"read 4 refused, the second waiting block short",
       readRefused,
       {Service::kWrite, 3, Fault::Kind::kShortWrite, 0, 0, {}, 100}},
      {"read 4 refused, the first waiting block short",
       readRefused,
       {Service::kWrite, 2, Fault::Kind::kShortWrite, 0, 0, {}, 0}},
      {"read 4 refused, the second waiting block refused",
       readRefused,
       {Service::kWrite, 3, Fault::Kind::kRefuse, 5, 32}},
      {"read 4 refused, the cut refused",
       readRefused,
       {Service::kWrite, 1, Fault::Kind::kRefuse, 5, 5}},
      {"read 4 failing critically, the second waiting block short",
       readCritical,
       {Service::kWrite, 3, Fault::Kind::kShortWrite, 0, 0, {}, 1}},
      {"read 3 refused with one block waiting, its write refused",
       {Service::kRead, 3, Fault::Kind::kRefuse, 5, 5},
       {Service::kWrite, 2, Fault::Kind::kCritical, 0, 0, {0x0C, true, true}}},
  };
  for (const bool redirected : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(redirected ? "batch, " : "screen, ") + c.name);
      // The write's failure is the one reported, as when its block came due with nothing waiting.
      const Outcome alone = run(source, redirected, {"none wait", 0, false}, std::nullopt, c.write);
      const Outcome together =
          run(source, redirected, {"all wait", 1 << 20, false}, std::nullopt, c.read, c.write);
      EXPECT_EQ(together.output, alone.output);
      EXPECT_EQ(together.screen, alone.screen);
      EXPECT_EQ(together.status, alone.status);
      EXPECT_EQ(together.file, alone.file);
      EXPECT_EQ(together.closeProblems, "");
    }
  }
  // The first case in full: the log ends at the count at which the failed block came due.
  const Outcome outcome =
      run(source, true, {"all wait", 1 << 20, false}, std::nullopt, cases[0].read, cases[0].write);
  EXPECT_EQ(outcome.output,
            runUpToCounts("src", 3001, countsTo(1025)) + report(kDiskFull, kAtLoopWrite));
  EXPECT_EQ(outcome.file, std::string(512 + 100, 'A'));
}

TEST_F(WriteBehind, AFullDiskOnTheScreenShowsTheCountAtWhichItsBlockCameDue) {
  // The first block comes due with the 513th copied byte, at the count of that pass.
  const std::string source = std::string(600, 'A') + kEscape + "[0m" + std::string(600, 'B');
  Fault fault;
  fault.service = Service::kWrite;
  fault.occurrence = 2;  // the first block, after the cut
  fault.kind = Fault::Kind::kShortWrite;
  fault.kept = 100;
  for (const Behind& behind : {Behind{"none wait", 0, false}, Behind{"all wait", 1 << 20, false}}) {
    SCOPED_TRACE(behind.name);
    const Outcome outcome = run(source, false, behind, std::nullopt, fault);
    EXPECT_EQ(outcome.screen.substr(0, outcome.screen.find("\n\n\n\n")),
              kExample + "\n" + kPrompt + "src\n\n" + kLengthLabel + " 1204\n" + kProcessedLabel +
                  " 513\n\n" + kDiskFull + kReportPosition + kAtLoopWrite);
    EXPECT_EQ(outcome.file, std::string(100, 'A'));
  }
}

// A listing of `size` bytes with a colour sequence every 20 bytes or so.
std::string colouredListing(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "FILE" + std::to_string(i % 1000) + ".ZIP " + kEscape + "[1;3" + std::to_string(i % 8) +
            "m" + std::to_string(i) + kEscape + "[0m\r\n";
  }
  text.resize(size);
  return text;
}

// The count at whose pass each block of the copy comes due: with the byte after it.
std::vector<int> dueCounts(const std::string& source) {
  std::vector<int> due;
  std::size_t copied = 0;
  bool inSequence = false;
  for (std::size_t at = 0; at < source.size(); ++at) {
    const char byte = source[at];
    if (inSequence) {
      inSequence = byte != 'm';
    } else if (byte == '\x1b') {
      inSequence = true;
    } else if (copied++ % 512 == 0 && copied > 1) {
      due.push_back(static_cast<int>(at + 1));
    }
  }
  return due;
}

// A platform that looks, wherever something can be seen (every piece of standard output handed
// on, and the screen at every file call, where a frame may be drawn), at the count shown there
// and at the bytes of the copy written by then.
class WatchingPlatform : public FaultPlatform {
 public:
  using FaultPlatform::FaultPlatform;

  platform::DosAnswer readHandle(std::uint16_t handle, std::uint8_t* buffer,
                                 std::uint16_t count) override {
    const platform::DosAnswer answer = FaultPlatform::readHandle(handle, buffer, count);
    if (handle > 1) look(screenCount());
    return answer;
  }
  platform::DosAnswer writeHandle(std::uint16_t handle, const std::uint8_t* bytes,
                                  std::uint16_t count) override {
    const platform::DosAnswer answer = FaultPlatform::writeHandle(handle, bytes, count);
    if (handle > 1 && !answer.failed()) written += answer.value;
    if (handle > 1) look(screenCount());
    return answer;
  }

  platform::DosAnswer writeBlocks(std::uint16_t handle, const std::uint8_t* bytes,
                                  std::size_t count, std::uint16_t blockSize,
                                  std::size_t& written) override {
    ++groups;
    return FaultPlatform::writeBlocks(handle, bytes, count, blockSize, written);
  }

  int groups = 0;  // writes of blocks that waited together
  // The count and the bytes written, at every look.
  std::vector<std::pair<int, std::size_t>> seen;
  std::size_t written = 0;

 private:
  void look(int count) {
    if (count > 0) seen.push_back({count, written});
  }
  // The count on the screen's count row, 0 when none is drawn.
  int screenCount() const {
    for (int row = 1; row <= screen_.rows(); ++row) {
      const std::string text = screenRow(row);
      const std::size_t equals = text.find("processed =");
      if (equals != std::string::npos) return std::atoi(text.c_str() + equals + 11);
    }
    return 0;
  }
  // The last count line standard output has handed on.
  void deliver(const std::uint8_t* bytes, std::size_t count) override {
    output.append(reinterpret_cast<const char*>(bytes), count);
    const std::size_t end = output.rfind("\r\n");
    if (end == std::string::npos) return;
    const std::size_t start = output.rfind("\r\n", end == 0 ? 0 : end - 1);
    const std::string line = output.substr(start == std::string::npos ? 0 : start + 2,
                                           end - (start == std::string::npos ? 0 : start + 2));
    const std::size_t equals = line.find('=');
    look(std::atoi(line.c_str() + (equals == std::string::npos ? 0 : equals + 1)));
  }
};

// One plain byte between sequences: a run of counts for every byte copied, more than are kept
// while a full buffer of blocks waits, so that the blocks go out early.
std::string denseListing(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "A" + kEscape + "[0m";
  return text;
}

TEST(WriteBehindSeen, NoCountIsSeenBeforeTheBlocksDueByItAreWritten) {
  // Large enough that standard output's buffer fills many times while blocks wait.
  struct Listing {
    const char* name;
    std::string source;
    bool together;  // without frames the blocks go out together, a few times in all
  };
  const Listing listings[] = {{"coloured", colouredListing(400000), true},
                              {"one byte between sequences", denseListing(600000), false}};
  TempDir dir;
  for (const Listing& listing : listings) {
    const std::string& source = listing.source;
    const std::vector<int> due = dueCounts(source);
    for (const bool redirected : {true, false}) {
      for (const int framesDueEvery : {0, 1, 250}) {
        const bool framesDue = framesDueEvery != 0;
        SCOPED_TRACE(std::string(listing.name) + ", " + (redirected ? "batch" : "screen") +
                     ", a frame due at every " + std::to_string(framesDueEvery) +
                     ". call (0: none)");
        dir.write("SRC", source);
        std::filesystem::remove(dir.path() / "src.$$$");
        auto platform = std::make_unique<WatchingPlatform>(dir.path());
        platform->input = "src\r";
        platform->outputRedirected = redirected;
        platform->writeBehindBytes = 126 * 512;
        platform->framesDue = framesDue;
        platform->framesDueEvery = std::max(framesDueEvery, 1);
        ASSERT_EQ(control::startProgram(*platform, filter::runFilter), 0);
        const StripExpectation model = stripModel(source);
        ASSERT_EQ(readFile(dir.path() / "src.$$$"), model.copied);
        if (!framesDue && listing.together) {
          EXPECT_LT(platform->groups, static_cast<int>(due.size()) / 50)
              << "blocks wait and go out together";
        }
        ASSERT_GT(platform->seen.size(), 5u);
        int violations = 0;
        for (const auto& [count, written] : platform->seen) {
          // Blocks due before the count shown are written.
          const auto blocks = static_cast<std::size_t>(
              std::lower_bound(due.begin(), due.end(), count) - due.begin());
          if (written < blocks * 512 && violations++ < 3) {
            ADD_FAILURE() << "count " << count << " seen with " << written << " bytes written, "
                          << blocks * 512 << " due";
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace destain::testing
