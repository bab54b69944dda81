// console/strings.h - the string operations the program applies to typed and read values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace destain::console {

// Strings are byte strings of 0 to 32,767 bytes with values of their own.
constexpr std::size_t kMaxStringLength = 32767;

// The destination takes the source's bytes; a temporary source is moved, not copied.
inline void assignString(std::string&& source, std::string& destination) {
  destination = std::move(source);
}
inline void assignString(std::string_view source, std::string& destination) {
  destination.assign(source);
}
// a followed by b; raises 5 "Illegal function call" past 32,767 bytes.
std::string concatStrings(std::string_view a, std::string_view b);
// Orders a against b by the first differing byte (unsigned), a prefix before the longer string:
// negative, 0 or positive.
int compareStrings(std::string_view a, std::string_view b);
// The one-byte string of `code`; raises 5 for a code outside 0..255.
std::string charString(int code);
// Orders two signed 32-bit integers: negative, 0 or positive.
inline int compareLong(std::int32_t a, std::int32_t b) {
  return (a > b) - (a < b);
}

}  // namespace destain::console
