// console/count_text.cpp - formatting an integer's text afresh, and the carries of a step.
#include "console/count_text.h"

#include <iterator>

namespace destain::console {

void CountText::format(std::int32_t value) {
  std::uint8_t digits[10];
  int count = 0;
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    digits[count++] = static_cast<std::uint8_t>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  text_[0] = value < 0 ? '-' : ' ';
  for (int i = 0; i < count; ++i) text_[1 + i] = digits[count - 1 - i];
  length_ = static_cast<std::uint8_t>(count + 2);
  text_[length_ - 1] = ' ';
  text_[length_] = '\r';
  text_[length_ + 1] = '\n';
}

void CountText::carry(int at) {
  while (at >= 1 && text_[at] == '9') text_[at--] = '0';
  if (at >= 1) {
    ++text_[at];
    return;
  }
  // Every digit was 9: one more digit, a 1 followed by zeros.
  text_[1] = '1';
  text_[length_ - 1] = '0';
  text_[length_] = ' ';
  ++length_;
  text_[length_] = '\r';
  text_[length_ + 1] = '\n';
}

int CountText::lengthOf(std::int32_t value) const {
  // The text of `value`, which is not below the value of this text, is at least as long as this
  // one: only the powers of ten above it need a look.
  static constexpr std::int64_t kPowers[] = {10,      100,      1000,      10000,      100000,
                                             1000000, 10000000, 100000000, 1000000000, 10000000000};
  int length = length_;
  while (length - 3 < static_cast<int>(std::size(kPowers)) && value >= kPowers[length - 3]) {
    ++length;
  }
  return length;
}

}  // namespace destain::console
