// filter/sequences.h - where an escape sequence of a listing ends, whether it was a colour code,
// and the one scan that tells a listing's text from its sequences, for the copy and the filter.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "control/lost_text.h"
#include "filter/scan.h"
#include "platform/ecma48.h"

namespace destain::filter {

// Where a sequence ends.
enum class Endings : std::uint8_t {
  // At the next "m", whatever comes before it: the listings' colour codes.
  kColourCodes,
  // Where ECMA-48 ends it: a control sequence at its final byte, an escape sequence after its
  // final byte, a control string at ST or BEL.
  kAllSequences,
};

// The endings a run asks for: where ECMA-48 ends each sequence with -a, else at the next "m".
constexpr Endings endingsFor(bool allSequences) {
  return allSequences ? Endings::kAllSequences : Endings::kColourCodes;
}

// Sequences whose dropping may have cost text: with kColourCodes, one that is not ESC "[", digits,
// ";" and ":" and the "m"; with kAllSequences, one broken off by a byte its form has no place for;
// with either, one still open at the end of the listing.
using control::LostText;

// The state of the sequence under way, across the pieces of the listing the scan is handed.
class SequenceRule {
 public:
  explicit SequenceRule(Endings endings) : endings_(endings) {}

  bool open() const { return state_ != State::kText; }
  Endings endings() const { return endings_; }
  // The ESC at `place` begins a sequence.
  void begin(std::int64_t place) {
    state_ = State::kAfterEscape;
    escapePlace_ = place;
  }
  // Consumes the bytes of the open sequence from `at` (at place `place`) on, in the piece that
  // `scan` searches and that ends at `end` (readable past it as SequenceScan says): returns where
  // the text goes on, with the sequence ended, or `end` when it is still open there. A byte that
  // breaks a sequence off is not consumed: it is text, or begins the next sequence.
  [[gnu::always_inline]] const std::uint8_t* skip(const std::uint8_t* at, const std::uint8_t* end,
                                                  std::int64_t place, SequenceScan& scan) {
    if (endings_ == Endings::kColourCodes) return skipColourCode(at, end, scan);
    return skipSequence(at, end, place);
  }
  // The ESC at `escapePlace` begins a sequence, whose bytes go on from `at`: as begin() and then
  // skip(), with the colour code that is whole in the next bytes checked at once.
  // `colourCodes` is whether the rule's endings are kColourCodes, which the caller holds.
  [[gnu::always_inline]] const std::uint8_t* afterEscape(const std::uint8_t* at,
                                                         const std::uint8_t* end,
                                                         std::int64_t escapePlace,
                                                         SequenceScan& scan, bool colourCodes) {
    if (colourCodes && at != end && *at == platform::ecma48::kCsiSecond) {
      // Most colour codes are whole within the next 8 bytes: their parameters are checked
      // together. The piece is readable past its end, and what lies there counts for nothing.
      std::uint64_t word;
      std::memcpy(&word, at + 1, sizeof word);
      if (const std::uint64_t others = notColourParameters(word)) {
        const std::uint8_t* const stop = at + 1 + firstMarked(others);
        if (stop < end) {
          if (*stop == kTerminator) return stop + 1;
          lose(escapePlace);
          state_ = State::kToTerminator;
          return toTerminator(stop, end, scan);
        }
      }
    }
    // ESC m, which some listings hold by the thousand, is no colour code and ends at once.
    if (colourCodes && at != end && *at == kTerminator) {
      lose(escapePlace);
      return at + 1;
    }
    begin(escapePlace);
    return skip(at, end, escapePlace + 1, scan);
  }
  // `count` ESC m pairs, one after another from the ESC at `place`: each a sequence that is no
  // colour code, ended at its "m".
  void losePairs(std::int64_t place, std::int64_t count) {
    if (lost_.sequences == 0) lost_.firstPlace = place;
    lost_.sequences += count;
  }
  // The listing ended: a sequence still open is lost text.
  void finish() {
    if (open() && state_ != State::kToTerminator) lose();
    state_ = State::kText;
  }
  const LostText& lost() const { return lost_; }

 private:
  enum class State : std::uint8_t {
    kText,
    kAfterEscape,
    kColourParameters,  // ESC "[" and colour parameters so far
    kToTerminator,      // no colour code: everything up to the next "m" goes
    kControlParameters,
    kControlIntermediates,
    kEscapeIntermediates,
    kControlString,
    kStringEscape,  // an ESC inside a control string: ST, or the string is broken off
  };

  static constexpr std::uint8_t kEscape = SequenceScan::kEscape;
  static constexpr std::uint8_t kTerminator = SequenceScan::kTerminator;

  // Marks, with a bit set in the byte, the bytes of `word` (8 bytes in memory order) that are no
  // colour parameter: outside 0x30 (the digit 0) to 0x3B (";"), which holds the digits, ":" and
  // ";" and nothing else. The first byte marked is exact, which is all firstMarked() reads.
  static std::uint64_t notColourParameters(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    const std::uint64_t offset = word ^ (0x30 * kOnes);  // 0x00 to 0x0B for a parameter byte
    if constexpr (std::endian::native == std::endian::little) {
      // A byte's top bit is set when its offset is 0x0C or more. Only a byte marked itself (0x8C
      // or more) carries into the next one, which lies later in memory.
      return (offset | (offset + 0x74 * kOnes)) & (0x80 * kOnes);
    } else {
      // Each byte on its own, with no carry: an offset above 0x0F, or a low nibble of 0x0C or more.
      const std::uint64_t above = ((offset & (0x0F * kOnes)) + 0x04 * kOnes) & (0x10 * kOnes);
      return (offset & (0xF0 * kOnes)) | above;
    }
  }
  // The place in memory order of the first byte marked in `marks` (not 0).
  static std::size_t firstMarked(std::uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little) {
      return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    } else {
      return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
    }
  }

  // The sequence under way may have cost text. It is counted once: where it is found no colour
  // code (kToTerminator follows, and is not counted again at the end), or where it ends.
  void lose() { lose(escapePlace_); }
  void lose(std::int64_t escapePlace) {
    if (lost_.sequences++ == 0) lost_.firstPlace = escapePlace;
  }

  [[gnu::always_inline]] const std::uint8_t* skipColourCode(const std::uint8_t* at,
                                                            const std::uint8_t* end,
                                                            SequenceScan& scan) {
    if (state_ == State::kAfterEscape && at != end) {
      state_ =
          *at == platform::ecma48::kCsiSecond ? State::kColourParameters : State::kToTerminator;
      if (state_ == State::kToTerminator) lose();
      if (*at++ == kTerminator) {
        state_ = State::kText;
        return at;
      }
    }
    if (state_ == State::kColourParameters) {
      while (at != end) {
        const std::uint8_t byte = *at++;
        if (byte == kTerminator) {
          state_ = State::kText;
          return at;
        }
        if (!platform::ecma48::isColourParameterByte(byte)) {
          lose();
          state_ = State::kToTerminator;
          break;
        }
      }
    }
    if (at == end) return end;
    return toTerminator(at, end, scan);
  }
  // In kToTerminator: everything up to and including the next "m" goes.
  [[gnu::always_inline]] const std::uint8_t* toTerminator(const std::uint8_t* at,
                                                          const std::uint8_t* end,
                                                          SequenceScan& scan) {
    at = scan.terminator(at);
    if (at == end) return end;
    state_ = State::kText;
    return at + 1;
  }

  const std::uint8_t* skipSequence(const std::uint8_t* at, const std::uint8_t* end,
                                   std::int64_t place);
  // The byte at `at` has no place in the sequence under way, which it breaks off: the sequence
  // counts as lost, and the text goes on at that byte.
  const std::uint8_t* breakOff(const std::uint8_t* at) {
    lose();
    state_ = State::kText;
    return at;
  }

  Endings endings_;
  State state_ = State::kText;
  std::int64_t escapePlace_ = 0;
  LostText lost_;
};

// Where the ESC m pairs that follow one another from `at` stop (`at` itself if none does), reading
// nothing at or past `end`.
inline const std::uint8_t* pairsFrom(const std::uint8_t* at, const std::uint8_t* end) {
  constexpr std::uint8_t kFour[8] = {SequenceScan::kEscape, SequenceScan::kTerminator,
                                     SequenceScan::kEscape, SequenceScan::kTerminator,
                                     SequenceScan::kEscape, SequenceScan::kTerminator,
                                     SequenceScan::kEscape, SequenceScan::kTerminator};
  while (end - at >= 8 && std::memcmp(at, kFour, 8) == 0) at += 8;
  while (end - at >= 2 && at[0] == SequenceScan::kEscape && at[1] == SequenceScan::kTerminator) {
    at += 2;
  }
  return at;
}

// Goes through `size` bytes of the listing from `from`, the first at place `place`, with `rule`:
// hands every run of text to `text(at, stop, escape)`, [at, stop) being the run (perhaps empty)
// and `escape` whether an ESC at `stop` begins a sequence after it, and the bytes of sequences to
// the rule. With colour codes, ESC m pairs that follow a sequence one after another go to
// `pairs(at, stop)` instead, [at, stop) being the pairs: as an empty run of text before each
// ESC would, with no search. 100 MiB of nothing but ESC m pairs was a search, a run of text and
// a sequence for every two bytes. The bytes must be readable for SequenceScan::kWidth past their
// end.
template <class Text, class Pairs>
inline void scanListing(SequenceRule& rule, const std::uint8_t* from, std::size_t size,
                        std::int64_t place, Text&& text, Pairs&& pairs) {
  const std::uint8_t* at = from;
  const std::uint8_t* const end = from + size;
  SequenceScan scan(from, end);
  const bool colourCodes = rule.endings() == Endings::kColourCodes;
  // A sequence open from the piece before goes on here; the rule hands back the text after it
  // closed, or the end with it still open.
  if (rule.open()) at = rule.skip(at, end, place, scan);
  while (at != end) {
    const std::uint8_t* const escape = scan.escape(at);
    text(at, escape, escape != end);
    if (escape == end) return;
    at = rule.afterEscape(escape + 1, end, place + (escape - from), scan, colourCodes);
    // The piece is readable past its end: the look at two bytes there decides nothing.
    if (colourCodes && at != end && at[0] == SequenceScan::kEscape &&
        at[1] == SequenceScan::kTerminator) [[unlikely]] {
      const std::uint8_t* const stop = pairsFrom(at, end);
      if (stop != at) {
        rule.losePairs(place + (at - from), (stop - at) / 2);
        pairs(at, stop);
        at = stop;
      }
    }
  }
}

// The same, the ESC m pairs handed to `text` as every other sequence.
template <class Text>
inline void scanListing(SequenceRule& rule, const std::uint8_t* from, std::size_t size,
                        std::int64_t place, Text&& text) {
  scanListing(rule, from, size, place, text,
              [&text](const std::uint8_t* at, const std::uint8_t* stop) {
                for (; at != stop; at += 2) text(at, at, true);
              });
}

}  // namespace destain::filter
