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
#include "support/fault_platform.h"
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
};

class WriteBehind : public ::testing::Test {
 protected:
  Outcome run(const std::string& source, bool redirected, const Behind& behind,
              const std::optional<std::string>& oldOutput, const Fault& fault) {
    std::filesystem::remove(dir_.path() / "SRC.$$$");
    dir_.write("SRC", source);
    if (oldOutput) dir_.write("SRC.$$$", *oldOutput);
    auto platform = std::make_unique<FaultPlatform>(dir_.path());
    platform->input = "src\r";
    platform->outputRedirected = redirected;
    platform->writeBehindBytes = behind.bytes;
    platform->framesDue = behind.framesDue;
    platform->fault = fault;
    Outcome outcome;
    outcome.status = control::startProgram(*platform, filter::runFilter);
    outcome.output = platform->stdoutText();
    for (int row = 1; row <= platform->screen().rows(); ++row) {
      outcome.screen += platform->screenRow(row) + "\n";
    }
    if (std::filesystem::exists(dir_.path() / "SRC.$$$")) {
      outcome.file = readFile(dir_.path() / "SRC.$$$");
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
  };
  int cases = 0;
  for (const bool redirected : {true, false}) {
    for (const std::optional<std::string>& old :
         {std::optional<std::string>(), std::optional<std::string>(std::string(9000, 'o'))}) {
      SCOPED_TRACE(std::string(redirected ? "batch" : "screen") +
                   (old ? ", an older longer output file" : ", a new output file"));
      const Outcome clean = run(source, redirected, {"none wait", 0, false}, old, Fault{});
      ASSERT_EQ(clean.status, 0);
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
              "Example: C:\\KEB\\GEN\\DIR14G\n"
              "Enter drive, path and name of directory to destain -->src\n\n"
              "Total number of characters in file   = 1204\n"
              "Total number of characters processed = 513\n\n"
              "Disk full in module DESTAIN  at address 1F2C:018D");
    EXPECT_EQ(outcome.file, std::string(100, 'A'));
  }
}

}  // namespace
}  // namespace destain::testing
