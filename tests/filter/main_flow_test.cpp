// tests/filter/main_flow_test.cpp - the program's steps in order, against real files behind the
// test platform: the first screen, the path, the opens, the length, the copy and the closing lines,
// and the location each failing step reports.
#include "filter/main_flow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "control/program.h"
#include "support/expected_output.h"
#include "support/fault_platform.h"
#include "support/temp_dir.h"

namespace destain::testing {
namespace {

const std::string kEndOfData = "\x1a";

// The calls of a run as "service(count)" words: the access of an open, the method of a seek, the
// bytes asked for by a read or a write.
std::string describe(const std::vector<ServiceCall>& calls) {
  std::string text;
  for (const ServiceCall& call : calls) {
    if (!text.empty()) text += ' ';
    text += std::string(serviceName(call.service)) + "(" + std::to_string(call.count) + ")";
  }
  return text;
}

// A run on the screen, with `typed` and Enter at the prompt.
void typeOnScreen(FaultPlatform& platform, const std::string& typed) {
  platform.inputRedirected = false;
  platform.outputRedirected = false;
  for (char c : typed + "\r") platform.keys.push_back({0, static_cast<std::uint8_t>(c)});
}

TEST(MainFlow, TheScreenFromTheExampleToTheClosingLines) {
  TempDir dir;
  dir.write("LISTS/DIR14G", "A\x1b[1;33mB");  // 9 bytes, two of them copied
  FaultPlatform platform(dir.path());
  typeOnScreen(platform, "lists\\Dir14g");

  EXPECT_EQ(control::startProgram(platform, filter::runFilter), 0);

  struct Row {
    int row;
    std::string text;
    std::uint8_t attribute;  // of the row's first cell: 0x0F white, 0x0E yellow, 0x0C light red
  };
  const std::string typed = "lists\\Dir14g";
  const Row rows[] = {
      {1, kExample, 0x0F},
      {2, kPrompt + typed, 0x0F},
      {3, "", 0x07},
      {4, kLengthLabel + " 9", 0x0E},
      {5, kProcessedLabel + " 9", 0x0C},
      {6, "", 0x07},
      {7, kRewrittenLabel + typed + ".$$$", 0x0F},
      {8, kRenameLabel + typed + kUnharmed, 0x0F},
      {9, "", 0x07},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("row " + std::to_string(row.row));
    EXPECT_EQ(platform.screenRow(row.row), row.text);
    EXPECT_EQ(platform.screen().cell(row.row - 1, 0).attribute, row.attribute);
  }
  EXPECT_EQ(platform.screen().cursorRow(), 8);
  EXPECT_EQ(platform.screen().cursorColumn(), 0);
  EXPECT_EQ(readFile(dir.path() / "LISTS/Dir14g.$$$"), "AB");
}

TEST(MainFlow, TheSourceIsOpenedForReadingTheCopyMadeEmptyAndTheLengthTakenBeforeTheCopy) {
  struct Case {
    const char* name;
    bool oldCopy;         // a copy of an earlier run is there
    const char* opening;  // the calls up to the first read
  };
  const Case cases[] = {
      {"a new copy", false,
       "open(0) information(0) open(1) create(0) close(0) open(1) information(0) "
       "seek(1) seek(2) seek(0) read(512)"},
      {"an old copy", true,
       "open(0) information(0) open(1) information(0) seek(1) seek(2) seek(0) read(512)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("SRC", "AB\x1b[mC");
    if (c.oldCopy) dir.write("SRC.$$$", std::string(2000, 'o'));
    FaultPlatform platform(dir.path());
    platform.input = "src\r";

    EXPECT_EQ(control::startProgram(platform, filter::runFilter), 0);
    const std::string calls = describe(platform.calls);
    EXPECT_EQ(calls.substr(0, calls.find(" read(512)") + 10), c.opening);
    // The sequence's bytes are consumed in one pass, which shows one count.
    EXPECT_EQ(platform.stdoutText(), runUpToCounts("src", 6, {1, 2, 3, 6}) + closing("src"));
    ASSERT_GE(platform.openings.size(), 2u);
    EXPECT_EQ(platform.openings.front().name, "C:\\SRC");
    EXPECT_EQ(platform.openings.back().name, "C:\\SRC.$$$");
    EXPECT_EQ(platform.closeProblems(), "");
    // The copy has the letters typed; an old copy in other letters is the one written, renamed.
    EXPECT_EQ(readFile(dir.path() / "src.$$$"), "ABC") << "an old copy is cut to the new one";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "SRC.$$$"));
  }
}

// The failures a run meets from what is typed and what the listing holds; every failure of a file
// service, at every call of a run, is in fault_injection_test.cpp.
TEST(MainFlow, EachFailingStepReportsItsLocation) {
  struct Case {
    const char* name;
    std::function<void(TempDir&, FaultPlatform&)> arrange;
    std::string text;
    std::uint16_t step;
  };
  auto listing = [](std::string bytes) {
    return [bytes](TempDir& dir, FaultPlatform&) { dir.write("SRC", bytes); };
  };
  const Case cases[] = {
      {"no line before the input ends", [](TempDir&, FaultPlatform& p) { p.input.clear(); },
       kInputPastEnd, filter::kStepReadLine},
      {"no such source", [](TempDir&, FaultPlatform&) {}, kFileNotFound, filter::kStepOpenSource},
      {"the copy's name is a folder",
       [](TempDir& dir, FaultPlatform&) {
         dir.write("SRC", "x");
         dir.write("SRC.$$$/KEEP", "");
       },
       kPathFileAccessError, filter::kStepOpenOutput},
      {"an end marker before the end", listing("AB" + kEndOfData + "CD"), kInputPastEnd,
       filter::kStepReadChar},
      {"an end marker inside a sequence", listing("A\x1b[" + kEndOfData + "1mC"), kInputPastEnd,
       filter::kStepReadSkipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FaultPlatform platform(dir.path());
    platform.input = "src\r";
    c.arrange(dir, platform);

    EXPECT_EQ(control::startProgram(platform, filter::runFilter), 1);
    char location[5];
    std::snprintf(location, sizeof location, "%04X", c.step);
    const std::string output = platform.stdoutText();
    // The report is the run's last line.
    const std::string last = report(c.text, location).substr(2);
    ASSERT_GE(output.size(), last.size()) << output;
    EXPECT_EQ(output.substr(output.size() - last.size()), last) << output;
    EXPECT_EQ(platform.closeProblems(), "");
  }
}

}  // namespace
}  // namespace destain::testing
