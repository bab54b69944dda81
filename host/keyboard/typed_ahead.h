// host/keyboard/typed_ahead.h - a line handed to the program before the keyboard's or standard
// input's own bytes, as if it had been typed: the path given on the command line, and the carriage
// return that accepts it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace destain::host {

// The bytes of one line and its carriage return, taken once, in order. Nothing when no line was
// given; an empty line is a carriage return alone.
class TypedAhead {
 public:
  explicit TypedAhead(const std::optional<std::string>& line) {
    if (line) bytes_ = *line + '\r';
  }

  // Copies up to `count` of the bytes not yet taken into `buffer` and returns how many.
  std::size_t take(std::uint8_t* buffer, std::size_t count) {
    const std::size_t n = std::min(count, bytes_.size() - taken_);
    if (n > 0) std::memcpy(buffer, bytes_.data() + taken_, n);
    taken_ += n;
    return n;
  }
  // Drops the bytes not yet taken, as type-ahead is discarded.
  void discard() { taken_ = bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t taken_ = 0;
};

}  // namespace destain::host
