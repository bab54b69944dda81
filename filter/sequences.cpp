// filter/sequences.cpp - the ends of escape sequences as ECMA-48 gives them.
#include "filter/sequences.h"

namespace destain::filter {

namespace ecma48 = platform::ecma48;

// A byte with no place in the form under way breaks the sequence off: what was dropped may have
// been text, so it counts as lost, and the byte itself is left for the text (a second ESC begins
// a sequence of its own). An ESC in a control string that does not begin ST breaks the string off
// the same way, and begins the next sequence.
const std::uint8_t* SequenceRule::skipSequence(const std::uint8_t* at, const std::uint8_t* end,
                                               std::int64_t place) {
  const std::uint8_t* const from = at;
  while (at != end) {
    const std::uint8_t byte = *at;
    switch (state_) {
      case State::kText:
      case State::kColourParameters:  // the states of colour codes only
      case State::kToTerminator:
        return at;
      case State::kAfterEscape:
        if (byte == ecma48::kCsiSecond) {
          state_ = State::kControlParameters;
        } else if (ecma48::opensControlString(byte)) {
          state_ = State::kControlString;
        } else if (ecma48::isIntermediateByte(byte)) {
          state_ = State::kEscapeIntermediates;
        } else if (ecma48::isEscapeFinalByte(byte)) {
          state_ = State::kText;
        } else {
          return breakOff(at);
        }
        break;
      case State::kControlParameters:
      case State::kControlIntermediates:
        if (ecma48::isFinalByte(byte)) {
          state_ = State::kText;
        } else if (ecma48::isIntermediateByte(byte)) {
          state_ = State::kControlIntermediates;
        } else if (!ecma48::isParameterByte(byte) || state_ != State::kControlParameters) {
          return breakOff(at);
        }
        break;
      case State::kEscapeIntermediates:
        if (ecma48::isEscapeFinalByte(byte)) {
          state_ = State::kText;
        } else if (!ecma48::isIntermediateByte(byte)) {
          return breakOff(at);
        }
        break;
      case State::kControlString:
        if (byte == ecma48::kBell) {
          state_ = State::kText;
        } else if (byte == kEscape) {
          state_ = State::kStringEscape;
        }
        break;
      case State::kStringEscape:
        if (byte != ecma48::kStSecond) {
          // The string's ESC, one byte back, is where the next sequence begins; when it came in
          // an earlier piece, it is the byte before this piece.
          lose();
          begin(place + (at - from) - 1);
          continue;
        }
        state_ = State::kText;
        break;
    }
    ++at;
  }
  return at;
}

}  // namespace destain::filter
