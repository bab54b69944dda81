// tests/host/name_lookup_test.cpp - host file names in the prepared form typed names take.
#include "host/files/name_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace destain::host {
namespace {

TEST(PreparedHostName, IsTheTypedNameRule) {
  const std::pair<std::string, std::string> cases[] = {
      {"directory", "DIRECTOR.Y"},
      {"dir14g", "DIR14G"},
      {"abcdefgh", "ABCDEFGH"},
      {"readme.txt", "README.TXT"},
      {"verylongname.txt", "VERYLONG.NAME.TXT"},
      {"a.b.c", "A.B.C"},
      {"Mixed-Case_1", "MIXED-CA.SE_1"},
  };
  for (const auto& [host, prepared] : cases) EXPECT_EQ(preparedHostName(host), prepared) << host;
}

}  // namespace
}  // namespace destain::host
