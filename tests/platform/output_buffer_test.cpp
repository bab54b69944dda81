// tests/platform/output_buffer_test.cpp - standard output's buffer: copied and referred bytes
// handed on in order, and referred bytes needed only until the next hand-on.
#include "platform/output_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace destain::platform {
namespace {

// Keeps what each hand-on delivered, and in how many slices.
class Recorder : public OutputBuffer::Sink {
 public:
  void deliver(const std::uint8_t* bytes, std::size_t count) override {
    handOns.emplace_back(reinterpret_cast<const char*>(bytes), count);
    slices.push_back(1);
  }
  void deliverSlices(const OutputBuffer::Slice* pieces, std::size_t count) override {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      text.append(reinterpret_cast<const char*>(pieces[i].bytes), pieces[i].size);
    }
    handOns.push_back(text);
    slices.push_back(count);
  }
  std::string all() const {
    std::string text;
    for (const std::string& piece : handOns) text += piece;
    return text;
  }
  std::vector<std::string> handOns;
  std::vector<std::size_t> slices;
};

const std::uint8_t* bytesOf(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

TEST(OutputBuffer, CopiedAndReferredBytesGoOutInTheOrderWritten) {
  Recorder sink;
  OutputBuffer out(&sink);
  const std::string referred = "REFERRED";
  // Readable for 16 bytes, as putSmall needs.
  const std::string small = std::string("small") + std::string(11, '?');
  out.put(bytesOf(std::string("ab")), 2);
  out.refer(bytesOf(referred), 3);
  out.put('c');
  out.putSmall(bytesOf(small), 5);
  out.refer(bytesOf(referred) + 3, 5);
  out.refer(bytesOf(referred), 2);
  EXPECT_TRUE(sink.handOns.empty()) << "nothing goes out before a flush";
  const std::uint64_t before = out.handOnCount();
  out.flush();
  EXPECT_NE(out.handOnCount(), before);
  ASSERT_EQ(sink.handOns.size(), 1u);
  EXPECT_EQ(sink.handOns[0], "abREFcsmallERREDRE");
  EXPECT_EQ(sink.slices[0], 5u) << "copied bytes between referred ones are one slice";
  out.flush();
  EXPECT_EQ(sink.handOns.size(), 1u) << "an empty buffer hands on nothing";
}

TEST(OutputBuffer, ManyReferredPiecesGoOutInSeveralHandOnsWithNothingLost) {
  // More slices than one hand-on takes, each referred piece followed by a copied byte, and a
  // copied text longer than the buffer.
  Recorder sink;
  OutputBuffer out(&sink);
  std::string piece;
  for (int i = 0; i < 256; ++i) piece += static_cast<char>(i);
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const std::size_t size = 1 + static_cast<std::size_t>(i * 7) % 200;
    const std::size_t from = static_cast<std::size_t>(i) % 50;
    out.refer(bytesOf(piece) + from, size);
    out.put(static_cast<std::uint8_t>('A' + i % 26));
    expected += piece.substr(from, size);
    expected += static_cast<char>('A' + i % 26);
  }
  const std::string large(600 * 1024, 'L');
  out.put(bytesOf(large), large.size());
  expected += large;
  out.put('z');
  expected += 'z';
  out.flush();
  EXPECT_GT(sink.handOns.size(), 5u);
  for (std::size_t count : sink.slices) EXPECT_LE(count, 1024u);
  const std::string all = sink.all();
  ASSERT_EQ(all.size(), expected.size());
  EXPECT_TRUE(all == expected);
}

TEST(OutputBuffer, EveryMixOfReferredAndCopiedPiecesFitsTheSlicesOfOneHandOn) {
  // Runs of referred pieces, each run followed by copied bytes or not, going past 1024 slices
  // several times: wherever the slices run out, a referred piece and the copied bytes after it
  // still have a slice each.
  struct Case {
    const char* name;
    int leading;  // referred pieces before the rounds, which set where the rounds' slices fall
    int referredInARow;
    bool copiedAfter;  // copied bytes after each run, as single count lines come between runs
  };
  const Case cases[] = {
      {"one referred piece, then copied bytes", 0, 1, true},
      {"one referred piece, then copied bytes, after one referred piece", 1, 1, true},
      {"one referred piece, then copied bytes, after two referred pieces", 2, 1, true},
      {"two referred pieces, then copied bytes", 0, 2, true},
      {"two referred pieces, then copied bytes, after one referred piece", 1, 2, true},
      {"three referred pieces, then copied bytes", 0, 3, true},
      {"referred pieces only", 0, 1, false},
  };
  const std::string piece = "0123456789";
  for (const Case& c : cases) {
    Recorder sink;
    OutputBuffer out(&sink);
    std::string expected;
    for (int i = 0; i < c.leading; ++i) {
      out.refer(bytesOf(piece), 4);
      expected += piece.substr(0, 4);
    }
    for (int round = 0; round < 3000; ++round) {
      for (int i = 0; i < c.referredInARow; ++i) {
        const std::size_t size = 1 + static_cast<std::size_t>(round + i) % 9;
        out.refer(bytesOf(piece), size);
        expected += piece.substr(0, size);
      }
      if (c.copiedAfter) {
        out.putSmall(bytesOf(piece + std::string(16, '?')), 3);
        expected += piece.substr(0, 3);
      }
    }
    out.flush();
    EXPECT_GT(sink.handOns.size(), 2u) << c.name;
    for (std::size_t count : sink.slices) EXPECT_LE(count, 1024u) << c.name;
    EXPECT_TRUE(sink.all() == expected) << c.name;
  }
}

TEST(OutputBuffer, HandOnsStartSmallAndGrowWithEveryPieceWhole) {
  // The first hand-ons come early, so that a short run touches few pages of the buffer; a room
  // or a copy larger than the hand-on size still gets the whole of it, before and after growth.
  Recorder sink;
  OutputBuffer out(&sink);
  std::string expected;
  const std::string line = " 1234 \r\n" + std::string(16, '?');
  for (int i = 0; i < 7000; ++i) {
    out.putSmall(bytesOf(line), 8);
    expected += line.substr(0, 8);
  }
  const std::size_t early = sink.handOns.size();
  EXPECT_GE(early, 3u) << "56 KB of lines go out in pieces";
  for (std::size_t i = 0; i < early; ++i) EXPECT_LE(sink.handOns[i].size(), 16u * 1024);
  for (const std::size_t size : {100u * 1024, 40u * 1024, 128u * 1024, 5u, 128u * 1024}) {
    std::uint8_t* room = out.room(size);
    for (std::size_t i = 0; i < size; ++i) room[i] = static_cast<std::uint8_t>('a' + i % 26);
    out.commit(room + size);
    for (std::size_t i = 0; i < size; ++i) expected += static_cast<char>('a' + i % 26);
  }
  const std::string copied(90 * 1024, 'C');
  out.put(bytesOf(copied), copied.size());
  out.put(bytesOf(copied), copied.size());
  expected += copied + copied;
  for (int i = 0; i < 100000; ++i) {
    out.putSmall(bytesOf(line), 8);
    expected += line.substr(0, 8);
  }
  out.flush();
  EXPECT_GT(sink.handOns[sink.handOns.size() - 2].size(), 120u * 1024) << "grown to the buffer";
  EXPECT_TRUE(sink.all() == expected);
}

}  // namespace
}  // namespace destain::platform
