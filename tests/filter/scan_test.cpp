// tests/filter/scan_test.cpp - the copy loop's search: every ESC and "m" found where it lies, in
// pieces of every length, past the 16 bytes of one compare and the 64 of one mask, and never past
// the piece's end.
#include "filter/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace destain::filter {
namespace {

// Where a sequence starts and where it ends, as the copy loop searches: outside a sequence the
// next ESC, inside one the next "m". Offsets from the piece's start; the piece's length for the
// end.
std::vector<std::size_t> searches(const std::string& piece, const std::string& pastEnd) {
  // The piece in a buffer readable past its end, with `pastEnd` there.
  const std::string bytes = piece + pastEnd + std::string(SequenceScan::kWidth, 'x');
  const std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
  const std::uint8_t* const from = buffer.data();
  const std::uint8_t* const end = from + piece.size();
  SequenceScan scan(from, end);
  std::vector<std::size_t> found;
  bool inSequence = false;
  for (const std::uint8_t* at = from; at != end;) {
    const std::uint8_t* const place = inSequence ? scan.terminator(at) : scan.escape(at);
    found.push_back(static_cast<std::size_t>(place - from));
    if (place == end) break;
    at = place + 1;
    inSequence = !inSequence;
  }
  return found;
}

// The same, one byte at a time.
std::vector<std::size_t> expected(const std::string& piece) {
  std::vector<std::size_t> found;
  bool inSequence = false;
  std::size_t at = 0;
  while (at < piece.size()) {
    const std::size_t place = piece.find(inSequence ? 'm' : '\x1b', at);
    if (place == std::string::npos) {
      found.push_back(piece.size());
      break;
    }
    found.push_back(place);
    at = place + 1;
    inSequence = !inSequence;
  }
  return found;
}

TEST(SequenceScan, FindsEveryStartAndEndOfASequenceWhereItLies) {
  const std::string e(1, '\x1b');
  const std::string pastEnd = e + "m" + e + "m";
  struct Case {
    const char* name;
    std::string piece;
  };
  const Case cases[] = {
      {"one byte", "A"},
      {"a lone ESC", e},
      {"ESC m pairs only",
       [&] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += e + "m";
         return s;
       }()},
      {"one byte between sequences",
       [&] {
         std::string s;
         for (int i = 0; i < 30; ++i) s += "A" + e + "[0m";
         return s;
       }()},
      {"an m outside a sequence and an ESC inside one", "mm" + e + "[1;" + e + "3m" + "mum"},
      {"the ESC at the 16th byte, its m at the 17th", std::string(15, 'A') + e + "m" + "BB"},
      {"the ESC at the 17th byte", std::string(16, 'A') + e + "[0m"},
      {"a plain run of 100 bytes, then a sequence", std::string(100, 'A') + e + "[0m" + "C"},
      {"a sequence open for 200 bytes", e + std::string(200, '[') + "m" + "D"},
      {"a sequence still open at the end", "AB" + e + std::string(40, '1')},
      {"the piece ends right after the ESC", std::string(31, 'A') + e},
      {"the piece ends one byte before a 16-byte round", std::string(47, 'A')},
      {"the ESC at the 64th byte, its m at the 65th", std::string(63, 'A') + e + "m" + "BB"},
      {"the ESC at the 65th byte, its m 70 bytes on",
       std::string(64, 'A') + e + std::string(69, '1') + "m" + "C"},
      {"a sequence between two masks' ends",
       std::string(60, 'A') + e + "[" + std::string(66, '2') + "m" + e + "m"},
  };
  for (const Case& c : cases) {
    // Every length of every piece: each its own end, with ESC and m waiting past it.
    for (std::size_t length = 1; length <= c.piece.size(); ++length) {
      const std::string piece = c.piece.substr(0, length);
      EXPECT_EQ(searches(piece, pastEnd), expected(piece)) << c.name << ", " << length << " bytes";
    }
  }
}

}  // namespace
}  // namespace destain::filter
