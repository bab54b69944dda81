// tests/system/strip_model_test.cpp - whole runs on random listings against a plain model of the
// copy loop: the copied bytes, every count shown and how the run ends.
#include "support/strip_model.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace destain::testing {
namespace {

std::string randomListing(std::mt19937& random, std::size_t size) {
  // Mostly text, with sequences, terminators, stray Ms, line ends and now and then a Ctrl-Z.
  static const std::string kPieces[] = {"a", "b", "Z", "\r\n", "\x1b", "[", "1;33",
                                        "m", "M", " ", "\xb3", "\xc4", "0", "J"};
  std::string text;
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> rare(0, 999);
  while (text.size() < size) {
    text += rare(random) == 0 ? std::string("\x1a") : kPieces[piece(random)];
  }
  text.resize(size);
  if (rare(random) < 200 && !text.empty()) text.back() = '\x1a';
  return text;
}

TEST(StripModel, RandomListingsCopyAndCountAsTheLoopSays) {
  TempDir dir;
  std::mt19937 random(20261223);
  const std::size_t sizes[] = {0,    1,    2,    3,    17,   511,  512,  513,
                               1023, 1024, 1025, 1500, 2049, 4000, 5000, 70000};
  int runs = 0;
  for (std::size_t size : sizes) {
    for (int repeat = 0; repeat < 6; ++repeat, ++runs) {
      const std::string source = randomListing(random, size);
      dir.write("RANDOM", source);
      const RunResult result = runDestainIn(dir.path(), "random\r");
      const StripExpectation expected = stripModel(source);
      SCOPED_TRACE("size " + std::to_string(size) + " repeat " + std::to_string(repeat));

      const std::string out = stripModelOutput("random", static_cast<std::int64_t>(size), expected);
      ASSERT_EQ(result.output.size(), out.size());
      ASSERT_EQ(result.output, out);
      ASSERT_EQ(readFile(dir.path() / "random.$$$"), expected.copied);
      ASSERT_EQ(result.exitStatus, expected.status());
      if (expected.status() == 3) {
        ASSERT_EQ(result.error, lostTextLine("random", expected.lostSequences, expected.firstLost));
      }
    }
  }
  EXPECT_EQ(runs, 96);
}

}  // namespace
}  // namespace destain::testing
