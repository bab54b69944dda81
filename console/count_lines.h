// console/count_lines.h - the running count's lines on standard output: prepared blocks of a
// thousand lines that standard output refers to where they lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "console/count_text.h"
#include "platform/output_buffer.h"

namespace destain::console {

// The counts `first()` to `last` of one run, every one of them or, where `from` is negative,
// every other one (first, first + 2, ... last). Eight bytes a run: with one byte between
// sequences the run vector holds 13,000 runs and the run's peak memory is at its bound.
struct CountRun {
  std::int32_t from;  // the first count, negated for every other count
  std::int32_t last;
  std::int32_t first() const { return from < 0 ? -from : from; }
  std::int32_t step() const { return from < 0 ? 2 : 1; }
};

// Writes the lines of counts, " digits \r\n" each, to standard output. A copy of 100 MiB shows
// about 100 million counts, 800 MB of lines in batch; made one by one they were 5.5 of 14.2
// instructions per byte of the copy. Every line of a thousand (1000 to 1999, ...) has the same
// length, so a run of counts within one thousand is one piece of that thousand's block of lines:
// standard output refers to it where it lies (a slice of a gathering write) instead of copying
// it. A block is made from the block before (a copy and one digit stored again at every line)
// or from its line 0 stepped to every line, and only when a thousand comes up that it does not
// hold yet.
class CountLines {
 public:
  // No count written will be above `largest`.
  CountLines(platform::OutputBuffer& out, std::int32_t largest)
      : out_(out), stepsEveryLine_(largest < kBlocksFrom) {}
  CountLines(const CountLines&) = delete;
  CountLines& operator=(const CountLines&) = delete;
  // Standard output may still refer to lines in the blocks: they go out first.
  ~CountLines();

  // Writes the lines of the `count` counts from `first` on, each greater than text.value();
  // `text` becomes the text of the last of them.
  void put(std::int32_t first, std::int32_t count, CountText& text) {
    if (count <= 0) return;
    putLines(first, count, text);
    remember(first + (count - 1), text);
  }
  // The same for `count` runs, ascending and apart.
  void putRuns(const CountRun* runs, std::size_t count, CountText& text);

 private:
  static constexpr std::int32_t kLinesPerBlock = 1000;
  // Runs shorter than this are copied line by line: a slice costs more than copying one line, but
  // copying runs of two lines too, line by line through the buffer's members, made one plain byte
  // between sequences (two lines a run) 15 % slower than referring to them.
  static constexpr std::int32_t kShortRun = 2;
  // putRuns copies runs of up to this many lines in one move of kCopiedRunRoom bytes, into room
  // it takes kRoomTaken bytes at a time: one byte between sequences went from 0.83 to 0.66 times
  // ansi2txt's time, a slice (an iovec the kernel imports) for every 20 bytes gone.
  static constexpr std::int32_t kCopiedRun = 2;
  static constexpr std::size_t kCopiedRunRoom = 32;
  static constexpr std::size_t kRoomTaken = 4096;
  // The most counts a run and the gap after it take on average where putRuns copies runs of
  // kCopiedRun lines (one byte between sequences: 5).
  static constexpr std::int64_t kDenseSpan = 8;
  // A copy of fewer counts than this (a listing below 128 KiB) writes every line by stepping it
  // from the one before and makes no block: at 10 KiB its ten blocks cost their preparation and
  // 20 page faults, 6 % of the whole run, where stepping 7,000 lines costs about 20 us. Above it
  // the blocks win: stepping every line made 1 MiB 1.8 times and 100 MiB 2.4 times slower.
  static constexpr std::int32_t kBlocksFrom = 128 * 1024;
  // The most room a line takes: a blank, ten digits, a blank, CR LF.
  static constexpr std::size_t kLineRoom = 16;
  // The lines of one thousand, each of lineLength bytes, and the digits of that thousand.
  // Standard output refers to the lines where they lie: they are not changed until standard
  // output's hand-on count has passed referredAt.
  struct Block {
    std::int32_t thousand = 0;
    std::size_t lineLength = 0;
    std::uint64_t referredAt = ~std::uint64_t{0};
    std::uint8_t digits[8] = {};
    std::uint8_t* lines = nullptr;  // the bytes of one BlockLines
  };
  // The room of one block's lines: whole pages, so that the lines of each block begin a page and
  // a thousand of short lines (8 KB) touch two pages, not three. Every page touched is one the
  // kernel must find and clear: about a quarter of the page faults of a 10 KiB listing's run.
  static constexpr std::size_t kPage = 4096;
  struct alignas(kPage) BlockLines {
    std::uint8_t bytes[(kLinesPerBlock * kLineRoom + kPage - 1) / kPage * kPage];
  };
  // The blocks of the last thousands, each at its thousand modulo kBlocks: a multiple of ten, so
  // that a block taken up again keeps its last digit, and enough that standard output gathers
  // many thousands into one host write (a block still referred to is flushed before it is made
  // again). Ten are as fast as twenty on 100 MiB and keep 120 KiB fewer pages.
  static constexpr std::int32_t kBlocks = 10;

  void putLines(std::int32_t first, std::int32_t count, CountText& text);
  // The lines of the counts `first`, first + 2, ... `last`.
  void putEveryOther(std::int32_t first, std::int32_t last, CountText& text);
  // Makes `value`, whose line was the last one written, the value of `text`.
  void remember(std::int32_t value, CountText& text) const;
  // The block of `thousand` (1 or more), made ready.
  Block& prepare(std::int32_t thousand);
  // Makes the blocks' room, at the first line of a thousand.
  void makeRoom();
  // Every line of `block` from the text of its line 0, the last three digits stepped from line to
  // line.
  static void writeLines(Block& block, const std::uint8_t* digits, int count, std::size_t length);
  // Stores `digit` at `at` of every line of `block`.
  static void storeDigit(Block& block, int at, std::uint8_t digit);
  // Hands `lines` lines of `block` from line `line` on to standard output: a short run is copied
  // (that is cheaper than a slice), a longer one referred to where it lies.
  void putBlockLines(Block& block, std::int32_t line, std::int32_t lines) {
    const std::uint8_t* const from =
        block.lines + static_cast<std::size_t>(line) * block.lineLength;
    if (lines < kShortRun) {
      for (std::int32_t at = 0; at < lines; ++at) {
        out_.putSmall(from + static_cast<std::size_t>(at) * block.lineLength, block.lineLength);
      }
    } else {
      out_.refer(from, static_cast<std::size_t>(lines) * block.lineLength);
      block.referredAt = out_.handOnCount();
    }
  }

  platform::OutputBuffer& out_;
  // Every line is stepped from the one before: the copy is too short for blocks.
  const bool stepsEveryLine_;
  Block blocks_[kBlocks];
  // Made at the first count line of a thousand: a run of fewer counts makes none.
  std::unique_ptr<BlockLines[]> blockLines_;
};

}  // namespace destain::console
