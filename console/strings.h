// console/strings.h - the string operations of the program, which the console subsystem owns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace destain::console {

// Strings are byte strings of 0 to 32,767 bytes with values of their own.
constexpr std::size_t kMaxStringLength = 32767;

// a followed by b; raises kIllegalFunctionCall past kMaxStringLength bytes.
std::string concatStrings(std::string_view a, std::string_view b);

}  // namespace destain::console
