// console/count_text.h - the text of an integer as the console prints it (a blank or "-", the
// digits, a blank, then CR LF), kept from one value to the next so that a count is stepped, not
// divided.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace destain::console {

// The text of the last value it was made for. A count grows by one from pass to pass: its text is
// stepped from the one before (one add, most of the time), a count that grew by a little has the
// growth added to its digits, and any other value is formatted afresh. A CR LF always follows the
// text, and the array has room for copying 16 bytes at once.
class CountText {
 public:
  // Makes the text that of `value`.
  void become(std::int32_t value) {
    const std::int64_t growth = static_cast<std::int64_t>(value) - value_;
    if (growth == 1 && value_ >= 0) {
      step();
    } else if (growth <= 0 || growth > kMaxGrowth || value_ < 0 || !add(static_cast<int>(growth))) {
      format(value);
    }
    value_ = value;
  }
  // Makes the text that of `value`, whose line of `lineLength` bytes (the text and its CR LF)
  // lies at `line`, readable for 16 bytes.
  void takeLine(const std::uint8_t* line, std::size_t lineLength, std::int32_t value) {
    std::memcpy(text_, line, sizeof text_);
    length_ = static_cast<std::uint8_t>(lineLength - 2);
    value_ = value;
  }
  // Adds one to the value.
  void step() {
    // Without a carry the last digit grows through a whole-word add, so that the 8-byte copies
    // which follow read back what a single earlier store wrote (a narrow store followed by a wide
    // load that spans it stalls the processor for about a dozen cycles, at every count line).
    const int last = length_ - 2;
    if (text_[last] != '9') {
      std::uint64_t word;
      std::memcpy(&word, text_ + (last & 8), 8);
      word += std::uint64_t{1} << (8 * (last & 7));
      std::memcpy(text_ + (last & 8), &word, 8);
    } else {
      carry(last);
    }
    ++value_;
  }

  // Writes the lines of the values after this one up to `last`, each the text and its CR LF, from
  // `to` on, 16 bytes stored for each (the room must allow for that); the text becomes last's.
  // Returns where the lines end.
  std::uint8_t* stepLines(std::int32_t last, std::uint8_t* to) {
    // The text lives in two words while it is stepped: stored through `to`, whose bytes the
    // compiler must take as maybe the text's own, it would be read back at every line. Between
    // two carries only the last digit grows: one add to one word a line.
    std::uint64_t low;
    std::uint64_t high;
    std::memcpy(&low, text_, 8);
    std::memcpy(&high, text_ + 8, 8);
    std::int32_t value = value_;
    while (value < last) {
      const std::size_t digit = static_cast<std::size_t>(length_) - 2;
      const unsigned shift = 8 * (digit & 7);
      const bool inHigh = digit >= 8;
      const std::uint64_t one = std::uint64_t{1} << shift;
      const auto units = static_cast<std::int32_t>(((inHigh ? high : low) >> shift) & 0xFF);
      const std::size_t step = static_cast<std::size_t>(length_) + 2;
      const std::int32_t plain = std::min<std::int32_t>('9' - units, last - value);
      for (std::int32_t i = 0; i < plain; ++i) {
        if (inHigh) {
          high += one;
        } else {
          low += one;
        }
        std::memcpy(to, &low, 8);
        std::memcpy(to + 8, &high, 8);
        to += step;
      }
      value += plain;
      if (value == last) break;
      // The last digit is 9: the carry goes through the text itself.
      std::memcpy(text_, &low, 8);
      std::memcpy(text_ + 8, &high, 8);
      carry(static_cast<int>(digit));
      std::memcpy(&low, text_, 8);
      std::memcpy(&high, text_ + 8, 8);
      std::memcpy(to, &low, 8);
      std::memcpy(to + 8, &high, 8);
      to += static_cast<std::size_t>(length_) + 2;
      ++value;
    }
    std::memcpy(text_, &low, 8);
    std::memcpy(text_ + 8, &high, 8);
    value_ = last;
    return to;
  }

  std::int32_t value() const { return value_; }
  // The text, readable for 16 bytes; the CR LF follows its length() bytes.
  const std::uint8_t* bytes() const { return text_; }
  int length() const { return length_; }
  // The length of the text of `value`, a value not below value().
  int lengthOf(std::int32_t value) const;

 private:
  static constexpr int kMaxGrowth = 1000;
  // Makes the digits those of `value`, formatted afresh (become() sets the value).
  void format(std::int32_t value);
  // The digits from `at` leftwards are 9: they become 0 and the digit before them grows, or one
  // more digit comes in front.
  void carry(int at);
  // Adds `growth` to the digits; false (the text unusable) when the sum needs another digit.
  bool add(int growth) {
    int carried = growth;
    for (int at = length_ - 2; at >= 1; --at) {
      const int sum = text_[at] - '0' + carried;
      text_[at] = static_cast<std::uint8_t>('0' + sum % 10);
      carried = sum / 10;
      if (carried == 0) return true;
    }
    return false;
  }

  std::int32_t value_ = 0;
  alignas(8) std::uint8_t text_[16] = {' ', '0', ' ', '\r', '\n'};
  std::uint8_t length_ = 3;
};

}  // namespace destain::console
