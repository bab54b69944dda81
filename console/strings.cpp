// console/strings.cpp - the string operations of the program.
#include "console/strings.h"

#include "platform/error_codes.h"

namespace destain::console {

std::string concatStrings(std::string_view a, std::string_view b) {
  if (a.size() + b.size() > kMaxStringLength) raiseError(kIllegalFunctionCall);
  std::string result;
  result.reserve(a.size() + b.size());
  result.append(a);
  result.append(b);
  return result;
}

}  // namespace destain::console
