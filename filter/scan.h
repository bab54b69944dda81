// filter/scan.h - the copy loop's search: the next ESC and the next "m" found from one look at 16
// bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/ecma48.h"

namespace destain::filter {

// Finds, in one piece of the source, the next byte that starts a sequence (ESC) and the next byte
// that ends one ("m"). Each 16 bytes are loaded once and compared with both bytes at once; the
// two masks that gives answer every search that ends inside those 16 bytes. In the densest
// listings a search ends within a few bytes: ESC m pairs and one plain byte between sequences
// make a search every 1 to 3 bytes, where a call of memchr per search cost more than twice
// ansi2txt's whole copy (2.07 times its time on 100 MiB of ESC m pairs); from the masks a search
// is a shift and a count of zeros. A long run without the byte looked for goes 16 bytes a round.
// Against memchr the search costs 1 % more on a typical listing of 100 MiB (a sequence every 18
// bytes), and makes one byte between sequences 15 % faster.
//
// The piece must be readable for 16 bytes past its end (Channels::kReadPast): the last load may
// reach past it, and what it finds there is taken for the end.
//
// The compiler's vector extensions (GCC and Clang alike) make the compares: each becomes one
// instruction of whatever vector unit the target has, with no code for any one processor here.
class SequenceScan {
 public:
  static constexpr std::size_t kWidth = 16;

  // The piece from `from` up to `end`.
  SequenceScan(const std::uint8_t* from, const std::uint8_t* end) : end_(end) { look(from); }

  // The first ESC at or after `at` (not before the last search's result), or the end.
  const std::uint8_t* escape(const std::uint8_t* at) { return find(at, escapes_); }
  // The first "m" at or after `at`, or the end.
  const std::uint8_t* terminator(const std::uint8_t* at) { return find(at, terminators_); }

  static constexpr auto kEscape = static_cast<std::uint8_t>(platform::ecma48::kEscape);
  // The final byte of SGR, select graphic rendition, which ends every colour code.
  static constexpr auto kTerminator = static_cast<std::uint8_t>(platform::ecma48::kSelectGraphic);

 private:
  using Bytes = std::uint8_t __attribute__((vector_size(kWidth)));
  using Pairs = std::uint16_t __attribute__((vector_size(kWidth)));
  using Nibbles = std::uint8_t __attribute__((vector_size(kWidth / 2)));

  static Bytes load(const std::uint8_t* at) {
    Bytes bytes;
    std::memcpy(&bytes, at, kWidth);
    return bytes;
  }
  // The bytes of a compare (0xFF equal, 0 not) as four bits each, byte i at bits 4i to 4i+3: each
  // pair of bytes shifted into one and narrowed, the portable form of a byte mask.
  static std::uint64_t mask(Bytes equal) {
    const Nibbles nibbles = __builtin_convertvector(reinterpret_cast<Pairs>(equal) >> 4, Nibbles);
    std::uint64_t bits;
    std::memcpy(&bits, &nibbles, sizeof bits);
    return bits;
  }
  // The masks of the 16 bytes from `at`.
  void look(const std::uint8_t* at) {
    const Bytes bytes = load(at);
    base_ = at;
    escapes_ = mask(reinterpret_cast<Bytes>(bytes == kEscape));
    terminators_ = mask(reinterpret_cast<Bytes>(bytes == kTerminator));
  }
  const std::uint8_t* find(const std::uint8_t* at, const std::uint64_t& marks) {
    for (;;) {
      const auto offset = static_cast<std::size_t>(at - base_);
      if (offset < kWidth) {
        const std::uint64_t found = marks >> (4 * offset);
        if (found != 0) {
          const std::uint8_t* const place = at + __builtin_ctzll(found) / 4;
          return place < end_ ? place : end_;
        }
        at = base_ + kWidth;
      }
      if (at >= end_) return end_;
      look(at);
    }
  }

  const std::uint8_t* const end_;
  const std::uint8_t* base_ = nullptr;  // the first of the 16 bytes the masks tell of
  std::uint64_t escapes_ = 0;
  std::uint64_t terminators_ = 0;
};

}  // namespace destain::filter
