// tests/filter/sequences_test.cpp - the one scan that tells a listing's text from its sequences:
// the same text and the same lost sequences however the listing is cut into pieces.
#include "filter/sequences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace destain::filter {
namespace {

const std::string kEsc = "\x1b";

struct Scanned {
  std::string text;
  LostText lost;
};

// Scans `listing` in pieces that end at each of `cuts`, each piece in a buffer of its own that is
// readable past its end (holding bytes that would end a sequence there, which must count for
// nothing).
Scanned scanInPieces(const std::string& listing, Endings endings, std::vector<std::size_t> cuts) {
  SequenceRule rule(endings);
  Scanned scanned;
  cuts.push_back(listing.size());
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    std::string piece = listing.substr(from, cut - from);
    const std::size_t size = piece.size();
    piece += "m\x1b" + std::string(SequenceScan::kWidth, 'm');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
    scanListing(rule, bytes, size, static_cast<std::int64_t>(from) + 1,
                [&](const std::uint8_t* at, const std::uint8_t* stop, bool) {
                  scanned.text.append(reinterpret_cast<const char*>(at),
                                      static_cast<std::size_t>(stop - at));
                });
    from = cut;
  }
  rule.finish();
  scanned.lost = rule.lost();
  return scanned;
}

struct Row {
  const char* name;
  std::string listing;
  Endings endings;
  std::string text;
  std::int64_t lost;
  std::int64_t firstLost;
};

// Each listing whole, then cut in two at every place and in three at every pair of places: the
// text and the lost sequences are the same.
TEST(SequenceRule, EveryCutOfAListingGivesTheSameTextAndLostSequences) {
  const Endings colour = Endings::kColourCodes;
  const Endings all = Endings::kAllSequences;
  const std::string long12 = kEsc + "[1;33;40;1;5m";
  const std::vector<Row> rows = {
      {"colour codes, short and long", "A" + kEsc + "[0mB" + long12 + "C", colour, "ABC", 0, 0},
      {"sub-parameters and none", kEsc + "[38:5:196mA" + kEsc + "[mB", colour, "AB", 0, 0},
      {"a screen clear takes the text to the next m",
       kEsc + "[2J" + kEsc + "[1;1HNEW\r\nDOOM a game\r\n", colour, "e\r\n", 1, 1},
      {"ESC m", "A" + kEsc + "mB" + kEsc + "mC", colour, "ABC", 2, 2},
      {"open at the end", "AB" + kEsc + "[1;3", colour, "AB", 1, 3},
      {"open at the end after no colour code", "AB" + kEsc + "[?25", colour, "AB", 1, 3},
      {"a colour code at 8 parameter bytes and more", kEsc + "[12345678mA" + kEsc + "[123456789mB",
       colour, "AB", 0, 0},
      {"a byte above 0x8B among the parameters, a parameter after it",
       kEsc +
           "[1\xc4"
           "2mA" +
           kEsc + "[0mB",
       colour, "AB", 1, 1},
      {"ECMA-48 endings",
       kEsc + "[2J" + kEsc + "7A" + kEsc + "(B" + kEsc + "]0;t\aB" + kEsc + "P1" + kEsc + "\\C",
       all, "ABC", 0, 0},
      {"broken off, the byte kept", kEsc + "[1\rA" + kEsc + "\x1b[0mB", all, "\rAB", 2, 1},
      {"an ESC in a string begins the next sequence", "A" + kEsc + "]0;t" + kEsc + "[1mB", all,
       "AB", 1, 2},
      {"a string open at the end", "A" + kEsc + "_xyz", all, "A", 1, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Scanned whole = scanInPieces(row.listing, row.endings, {});
    EXPECT_EQ(whole.text, row.text);
    EXPECT_EQ(whole.lost.sequences, row.lost);
    EXPECT_EQ(whole.lost.firstPlace, row.firstLost);
    for (std::size_t a = 0; a <= row.listing.size(); ++a) {
      for (std::size_t b = a; b <= row.listing.size(); ++b) {
        SCOPED_TRACE("cut at " + std::to_string(a) + " and " + std::to_string(b));
        const Scanned cut = scanInPieces(row.listing, row.endings, {a, b});
        ASSERT_EQ(cut.text, whole.text);
        ASSERT_EQ(cut.lost.sequences, whole.lost.sequences);
        ASSERT_EQ(cut.lost.firstPlace, whole.lost.firstPlace);
      }
    }
  }
}

}  // namespace
}  // namespace destain::filter
