// tests/system/strip_model_test.cpp - whole runs on random listings against a plain model of the
// copy loop: the copied bytes, every count shown and how the run ends.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace destain::testing {
namespace {

// What one run does, by the loop's rules taken one byte at a time.
struct Expected {
  std::string copied;
  std::vector<int> counts;
  bool closes = false;             // the closing messages are shown
  bool pastEnd = false;            // the run ends with "Input past end of file"
  bool pastEndInSequence = false;  // ... met while a sequence was dropped
};

Expected model(const std::string& source) {
  Expected e;
  const int length = static_cast<int>(source.size());
  int count = 0;
  // Reads the byte at place `count`; false when the read ends the run.
  auto read = [&](int& byte, bool inSequence) {
    if (count > length) {
      e.pastEnd = true;
      return false;
    }
    byte = static_cast<unsigned char>(source[count - 1]);
    if (byte == 26) {
      if (count == length) {
        e.closes = !inSequence;  // the end marker: a normal end, quiet inside a sequence
      } else {
        e.pastEnd = true;
        e.pastEndInSequence = inSequence;
      }
      return false;
    }
    return true;
  };
  for (;;) {
    ++count;
    e.counts.push_back(count);
    int byte = 0;
    if (!read(byte, false)) return e;
    if (byte == 27) {
      for (;;) {
        if (count >= length) return e;  // still open at the end: no closing messages
        ++count;
        if (!read(byte, true)) return e;
        if (byte == 'm') break;
      }
    } else {
      e.copied.push_back(static_cast<char>(byte));
    }
    if (count >= length) {
      e.closes = true;
      return e;
    }
  }
}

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
      RunOptions options;
      options.workingDirectory = dir.path();
      options.environment = {"DESTAIN_DRIVES=C=" + dir.path().string()};
      const RunResult result = runDestain("random\r", options);
      const Expected expected = model(source);
      SCOPED_TRACE("size " + std::to_string(size) + " repeat " + std::to_string(repeat));

      std::string out =
          "Example: C:\\KEB\\GEN\\DIR14G\r\n"
          "Enter drive, path and name of directory to destain -->random\r\n"
          "\r\nTotal number of characters in file   = " +
          std::to_string(size) + " \r\nTotal number of characters processed =";
      for (int count : expected.counts) out += " " + std::to_string(count) + " \r\n";
      if (expected.closes) {
        out +=
            "\r\nRewritten directory is called random.$$$\r\n"
            "Please rename as you see fit. Original random is unharmed.\r\n";
      }
      if (expected.pastEnd) {
        out += "\r\nInput past end of file in module DESTAIN  at address 1F2C:";
        out += expected.pastEndInSequence ? "0165\r\n" : "013B\r\n";
      }
      ASSERT_EQ(result.output.size(), out.size());
      ASSERT_EQ(result.output, out);
      ASSERT_EQ(readFile(dir.path() / "RANDOM.$$$"), expected.copied);
      ASSERT_EQ(result.exitStatus, expected.pastEnd ? 1 : 0);
    }
  }
  EXPECT_EQ(runs, 96);
}

}  // namespace
}  // namespace destain::testing
