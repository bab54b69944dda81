// filter/scan.h - the copy loop's search: the next ESC and the next "m", each found from a mask of
// 64 bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/ecma48.h"

namespace destain::filter {

// Finds, in one piece of the source, the next byte that starts a sequence (ESC) and the next byte
// that ends one ("m"). Each search keeps a mask of 64 bytes, a bit for each, made from four
// 16-byte compares; a search that ends inside those 64 bytes is a shift and a count of zeros.
// In the densest listings a search ends within a few bytes: ESC m pairs and one plain byte
// between sequences make a search every 1 to 3 bytes, where a call of memchr per search cost more
// than twice ansi2txt's whole copy (2.07 times its time on 100 MiB of ESC m pairs). In a board
// listing (a sequence every 18 bytes) whether the next ESC lies inside the mask is a branch the
// processor cannot foresee: with a mask of 16 bytes it guessed wrong about once a sequence (0.56
// million times on 10 MiB of 0.58 million sequences, by callgrind's branch model), with 64 bytes
// 0.17 million times, and the copy of 100 MiB at a terminal takes 0.88 times as long. The "m"
// mask is made only when a sequence that is no colour code asks for it: a colour code's end is
// found from its own bytes (SequenceRule::afterEscape).
//
// The piece must be readable for kWidth bytes past its end (Channels::kReadPast): the last loads
// may reach past it, and what they find there is taken for the end.
//
// The compiler's vector extensions (GCC and Clang alike) make the compares: each becomes one
// instruction of whatever vector unit the target has, with no code for any one processor here.
class SequenceScan {
 public:
  // How far past its end a piece is read.
  static constexpr std::size_t kWidth = 64;

  // The piece from `from` up to `end`.
  SequenceScan(const std::uint8_t* from, const std::uint8_t* end) : end_(end), terminators_{end} {
    escapes_.look(from, kEscape);
  }

  // The first ESC at or after `at` (not before the last search's result), or the end.
  const std::uint8_t* escape(const std::uint8_t* at) { return find(at, escapes_, kEscape); }
  // The first "m" at or after `at` (not before the last search's result), or the end.
  const std::uint8_t* terminator(const std::uint8_t* at) {
    return find(at, terminators_, kTerminator);
  }

  static constexpr auto kEscape = static_cast<std::uint8_t>(platform::ecma48::kEscape);
  // The final byte of SGR, select graphic rendition, which ends every colour code.
  static constexpr auto kTerminator = static_cast<std::uint8_t>(platform::ecma48::kSelectGraphic);

 private:
  static constexpr std::size_t kVector = 16;
  using Bytes = std::uint8_t __attribute__((vector_size(kVector)));
  using Words = std::uint64_t __attribute__((vector_size(kVector)));

  // The bytes of 16 at `at` equal to `byte`, as bits: byte i at bit i. Each compare's bytes (0xFF
  // or 0) keep one weight, a power of two that differs in each of eight places; the weights of an
  // eight-byte word add up, by a multiplication, to its eight bits in its top byte. The portable
  // form of a byte mask.
  static std::uint64_t bits(const std::uint8_t* at, std::uint8_t byte) {
    Bytes bytes;
    std::memcpy(&bytes, at, kVector);
    constexpr Bytes kWeights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    constexpr std::uint64_t kSum = 0x0101010101010101;
    const Words weighed =
        reinterpret_cast<Words>(reinterpret_cast<Bytes>(bytes == byte) & kWeights);
    return ((weighed[0] * kSum) >> 56) | ((weighed[1] * kSum) >> 56 << 8);
  }

  // One search's mask: the bytes equal to its byte among the 64 from base.
  struct Window {
    // The first of the 64 bytes. A window not made yet stands at the piece's end with no marks:
    // every search before the end makes it.
    const std::uint8_t* base;
    std::uint64_t marks = 0;

    void look(const std::uint8_t* at, std::uint8_t byte) {
      base = at;
      marks = bits(at, byte) | bits(at + kVector, byte) << 16 | bits(at + 2 * kVector, byte) << 32 |
              bits(at + 3 * kVector, byte) << 48;
    }
  };

  const std::uint8_t* find(const std::uint8_t* at, Window& window, std::uint8_t byte) {
    for (;;) {
      const auto offset = static_cast<std::size_t>(at - window.base);
      if (offset < kWidth) {
        const std::uint64_t found = window.marks >> offset;
        if (found != 0) {
          const std::uint8_t* const place = at + __builtin_ctzll(found);
          return place < end_ ? place : end_;
        }
        at = window.base + kWidth;
      }
      if (at >= end_) return end_;
      window.look(at, byte);
    }
  }

  const std::uint8_t* const end_;
  Window escapes_{};
  Window terminators_;
};

}  // namespace destain::filter
