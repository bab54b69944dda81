// tests/console/strings_test.cpp - the string operations of the program.
#include "console/strings.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/error_codes.h"

namespace destain::console {
namespace {

// Gives back the code carried by the Ending that the call throws, or 0 when it returns, so success
// and failure can be compared alike.
ErrorCode raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const destain::Ending& ending) {
    return ending.code;
  }
  return 0;
}

TEST(Strings, ConcatRefusesWhatDoesNotFit) {
  EXPECT_EQ(concatStrings("DIR14G", ".$$$"), "DIR14G.$$$");
  EXPECT_EQ(concatStrings(std::string(kMaxStringLength, 'a'), "").size(), kMaxStringLength);
  // One byte over the limit raises; nothing is cut to fit.
  EXPECT_EQ(raised([] { concatStrings(std::string(kMaxStringLength, 'a'), "b"); }),
            kIllegalFunctionCall);
}

}  // namespace
}  // namespace destain::console
