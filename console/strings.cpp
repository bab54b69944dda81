// console/strings.cpp - the string operations.
#include "console/strings.h"

#include <algorithm>
#include <cstring>

#include "files/error_codes.h"

namespace destain::console {

std::string concatStrings(std::string_view a, std::string_view b) {
  if (a.size() + b.size() > kMaxStringLength) raiseError(kIllegalFunctionCall);
  std::string result;
  result.reserve(a.size() + b.size());
  result.append(a);
  result.append(b);
  return result;
}

int compareStrings(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (order != 0) return order;
  return (a.size() > b.size()) - (a.size() < b.size());
}

std::string charString(int code) {
  if (code < 0 || code > 255) raiseError(kIllegalFunctionCall);
  return std::string(1, static_cast<char>(code));
}

}  // namespace destain::console
