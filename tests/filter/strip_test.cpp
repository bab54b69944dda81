// tests/filter/strip_test.cpp - the copy loop on listings made to show each of its rules, against
// the plain model of the loop: the copy's bytes, every count shown and how the run ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control/program.h"
#include "filter/main_flow.h"
#include "support/fault_platform.h"
#include "support/strip_model.h"
#include "support/temp_dir.h"

namespace destain::testing {
namespace {

const std::string kEsc = "\x1b";
const std::string kEnd = "\x1a";

// One row of the table: the source's bytes with the copy and exit status they must give, both
// written by hand and not computed.
struct Listing {
  const char* name;
  std::string bytes;
  std::string copied;  // what the copy must hold, written out so the model is checked too
  // 0 for a complete copy; 3 when an ESC begins no colour code or a sequence is still open at the
  // end; 1 when the source is empty or bytes follow an end marker. 1 outranks 3, as the row with
  // an end marker inside a sequence shows.
  int status;
};

// Runs the whole program on `source` as C:\SRC with standard output redirected.
struct Outcome {
  std::string output;
  std::string copy;
  int status;
};
// The checks in here are the non-fatal kind, so a changed source or a close problem is reported
// and the outcome still goes back to the caller for its own comparisons.
Outcome runOn(const TempDir& dir, const std::string& source) {
  dir.write("SRC", source);
  // The directory is shared by all listings, so a copy left by the previous one must go, or it
  // could pass for this run's result.
  std::filesystem::remove(dir.path() / "src.$$$");
  auto platform = std::make_unique<FaultPlatform>(dir.path());
  // The source's name as typed at the prompt, with the carriage return that enters it.
  platform->input = "src\r";
  Outcome run;
  run.status = control::startProgram(*platform, filter::runFilter);
  run.output = platform->stdoutText();
  run.copy = readFile(dir.path() / "src.$$$");
  EXPECT_EQ(readFile(dir.path() / "SRC"), source) << "the source is only ever read";
  EXPECT_EQ(platform->closeProblems(), "");
  return run;
}

TEST(StripLoop, ListingsCopyAndCountAsTheModelSays) {
  const std::string block(511, 'x');  // puts the next byte last in the first 512-byte block
  const auto pairs = [](int count) {
    std::string made;
    for (int i = 0; i < count; ++i) made += kEsc + "m";
    return made;
  };
  // Rows built on `block` place a sequence against the 512-byte blocks: 511 plain bytes and the
  // ESC fill the first, so "[1;33m" opens the second. With "[" and 511 digits after the ESC the
  // second block is full too, and the "m" is the first byte of the third.
  const Listing listings[] = {
      {"empty: its first read is past the end", "", "", 1},
      {"one plain byte", "a", "a", 0},
      {"one escape, open at the end", kEsc, "", 3},
      {"one end marker", kEnd, "", 0},
      {"plain text", "AB\r\nCD", "AB\r\nCD", 0},
      {"a colour sequence", "A" + kEsc + "[1;33mB", "AB", 0},
      {"sequences back to back", kEsc + "[0m" + kEsc + "[1m!", "!", 0},
      {"only m ends a sequence", kEsc + "[2JM" + kEsc + "nm-", "-", 3},
      {"an escape inside a sequence", kEsc + "[1" + kEsc + "m+", "+", 3},
      {"m outside a sequence is copied", "m" + kEsc + "[mm", "mm", 0},
      {"a sequence closing on the last byte", "A" + kEsc + "[0m", "A", 0},
      {"a sequence open at the end", "AB" + kEsc + "[1;3", "AB", 3},
      {"a final end marker", "AB" + kEnd, "AB", 0},
      {"an end marker closing an open sequence", "A" + kEsc + "[1" + kEnd, "A", 3},
      {"an end marker before the end", "AB" + kEnd + "CD", "AB", 1},
      {"an end marker inside a sequence", "A" + kEsc + "[" + kEnd + "1mC", "A", 1},
      {"a sequence across a block boundary", block + kEsc + "[1;33mZ", block + "Z", 0},
      {"a sequence ending a block", block + kEsc + "[" + std::string(511, '1') + "mZ", block + "Z",
       0},
      {"no colour code ending a block", block + kEsc + std::string(512, '1') + "mZ", block + "Z",
       3},
      {"colour codes with sub-parameters and none", kEsc + "[38:5:196m" + kEsc + "[mA", "A", 0},
      {"a private mode up to the next m", kEsc + "[?25hNEW FILES" + kEsc + "m", "", 3},
      {"ESC m pairs after a sequence, to the end", "A" + kEsc + "[0m" + pairs(3), "A", 3},
      {"ESC m pairs across a block boundary",
       "AB" + kEsc + "m" + pairs(300) + "C" + pairs(2) + kEsc, "ABC", 3},
      {"ESC m pairs and a lone ESC ending a block",
       std::string(508, 'x') + kEsc + "m" + pairs(1) + kEsc + "[1mD", std::string(508, 'x') + "D",
       3},
  };
  TempDir dir;
  for (const Listing& listing : listings) {
    SCOPED_TRACE(listing.name);
    const StripExpectation expected = stripModel(listing.bytes);
    // Checking the model against the handwritten values first shows whether a mismatch further
    // down comes from the model or from the program.
    EXPECT_EQ(expected.copied, listing.copied) << "the model";
    EXPECT_EQ(expected.status(), listing.status) << "the model";

    const Outcome run = runOn(dir, listing.bytes);
    // The length passed is that of the whole source, end markers and sequences included, not that
    // of the copy.
    EXPECT_EQ(run.output,
              stripModelOutput("src", static_cast<std::int64_t>(listing.bytes.size()), expected));
    EXPECT_EQ(run.copy, listing.copied);
    EXPECT_EQ(run.status, listing.status);
  }
}

}  // namespace
}  // namespace destain::testing
