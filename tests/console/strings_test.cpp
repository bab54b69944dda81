// tests/console/strings_test.cpp - the string operations the program applies to its values.
#include "console/strings.h"

#include <gtest/gtest.h>

#include <functional>

#include "files/error_codes.h"

namespace destain::console {
namespace {

ErrorCode raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const destain::Ending& ending) {
    return ending.code;
  }
  return 0;
}

TEST(Strings, CompareOrdersByUnsignedBytesThenLength) {
  const struct {
    std::string a, b;
    int sign;
  } cases[] = {
      {"m", "M", 1},     {"", "m", -1},    {"m", "m", 0},
      {"ab", "abc", -1}, {"\xff", "a", 1}, {std::string("a\0", 2), "a", 1},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    const int order = compareStrings(c.a, c.b);
    EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a << " / " << c.b;
  }
}

TEST(Strings, ConcatAndCharStringRefuseWhatDoesNotFit) {
  EXPECT_EQ(concatStrings("DIR14G", ".$$$"), "DIR14G.$$$");
  EXPECT_EQ(concatStrings(std::string(kMaxStringLength, 'a'), "").size(), kMaxStringLength);
  EXPECT_EQ(raised([] { concatStrings(std::string(kMaxStringLength, 'a'), "b"); }),
            kIllegalFunctionCall);
  EXPECT_EQ(charString(27), "\x1b");
  EXPECT_EQ(raised([] { charString(256); }), kIllegalFunctionCall);
  EXPECT_EQ(raised([] { charString(-1); }), kIllegalFunctionCall);
  EXPECT_EQ(compareLong(-1, 1), -1);
  EXPECT_EQ(compareLong(2147483647, -2147483647 - 1), 1);
}

}  // namespace
}  // namespace destain::console
