// tests/control/program_test.cpp - start-up, the end sequence and the report, on a test platform.
#include "control/program.h"

#include <gtest/gtest.h>

#include "control/messages.h"
#include "support/expected_output.h"
#include "support/test_platform.h"

namespace destain::control {
namespace {

using testing::TestPlatform;

// The program steps a test runs: set by each test before startProgram.
struct Script {
  // Script::run receives nothing but the Program, so the steps reach it through this static
  // pointer, which has to be set before the program starts.
  static inline void (*steps)(Program&) = nullptr;
  static void run(Program& program) { steps(program); }
};

// Gives back the exit status of the run. The steps are a plain function pointer, so the lambdas
// passed here cannot capture; tests move values in and out through static locals instead.
int runWith(TestPlatform& platform, void (*steps)(Program&)) {
  Script::steps = steps;
  return startProgram(platform, Script::run);
}

TEST(MessageText, EveryOrdinaryCodeHasItsTextOrUnprintableError) {
  const std::pair<ErrorCode, std::string_view> cases[] = {
      {2, testing::kSyntaxError},
      {5, testing::kIllegalFunctionCall},
      {52, testing::kBadFileNameOrNumber},
      {53, testing::kFileNotFound},
      {61, testing::kDiskFull},
      {62, testing::kInputPastEnd},
      {75, testing::kPathFileAccessError},
      {76, testing::kPathNotFound},
      {255, testing::kUnprintableError},
      {1, testing::kUnprintableError},
      {60, testing::kUnprintableError},
      {254, testing::kUnprintableError},
  };
  // Ordinary codes go through messageNumberOf first. Codes without a text of their own, such as 1,
  // 60 and 254, end at the same text as 255.
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(messageText(messageNumberOf(code)), text) << code;
  }
  // These are message numbers already and skip messageNumberOf. 0x1234 has no entry and falls back
  // to the unprintable-error text.
  EXPECT_EQ(messageText(0x800D), testing::kBreak);
  EXPECT_EQ(messageText(0x9A03), testing::kDivideFaultText);
  EXPECT_EQ(messageText(0x1234), testing::kUnprintableError);
}

TEST(Report, AnOrdinaryErrorGivesItsRowTheEndLinesAndStatusOne) {
  TestPlatform platform;
  int status = runWith(platform, [](Program& program) {
    program.console.clearScreen();
    program.console.printText("abc", console::LineEnd::kNone);
    // Sets the position that the report prints as four hexadecimal digits, here "0ABC".
    program.at(0x0ABC);
    raiseError(53);
  });
  EXPECT_EQ(status, kExitFailure);
  EXPECT_EQ(platform.screenRow(1), "abc");
  // The text "abc" was left without a line end, so the report first moves to a new row. An empty
  // row then separates it from the end line on row 4.
  EXPECT_EQ(platform.screenRow(2), testing::kFileNotFound + testing::kReportPosition + "0ABC");
  EXPECT_EQ(platform.screenRow(3), "");
  EXPECT_EQ(platform.screenRow(4), testing::kHitAnyKey);
  // The cursor is shown on the next row, in its start-up shape.
  EXPECT_EQ(platform.screen().cursorRow(), 4);
  // The cursor position counts from 0 while screenRow counts from 1, so cursor row 4 is the fifth
  // row, just below the end line.
  EXPECT_EQ(platform.screen().cursorColumn(), 0);
  EXPECT_FALSE(platform.screen().cursorShape().hidden());
  EXPECT_EQ(platform.breakSetting, 1);
}

TEST(Report, RedirectedOutputGetsTheReportWithoutTheEndLines) {
  TestPlatform platform;
  platform.outputRedirected = true;
  int status = runWith(platform, [](Program& program) {
    program.at(0x0012);
    raiseError(1);
  });
  EXPECT_EQ(status, kExitFailure);
  // Code 1 has no text of its own, yet the position still follows. The exact comparison also
  // proves that no end lines were added.
  EXPECT_EQ(platform.stdoutText(), testing::report(testing::kUnprintableError, "0012"));
}

// A log that lost text fails the run, whichever way it ended, with one line on standard error;
// a run whose every write went through says nothing there.
TEST(Report, AFailedWriteToStandardOutputIsToldAtTheEnd) {
  struct Case {
    const char* name;
    void (*steps)(Program&);
    std::string failure;
    int status;
  };
  // A failed write turns even a normal end into a failure status, while runs that already failed
  // keep theirs. The last row is the control: the same steps with working output end normally.
  const Case cases[] = {
      {"a normal end", [](Program&) {}, "No space left on device", kExitFailure},
      {"a report", [](Program&) { raiseError(53); }, "Broken pipe", kExitFailure},
      {"a start-up failure", [](Program&) { raiseError(0x9802); }, "Input/output error",
       kExitFailure},
      {"a normal end, every write through", [](Program&) {}, "", kExitNormal},
  };
  for (const Case& c : cases) {
    TestPlatform platform;
    platform.outputRedirected = true;
    platform.outputFailure = c.failure;
    EXPECT_EQ(runWith(platform, c.steps), c.status) << c.name;
    // errorApart keeps its default here, and the report of code 53 is then not repeated: the
    // write-error line is the whole of the expected text.
    EXPECT_EQ(platform.diagnostics, c.failure.empty() ? "" : testing::writeErrorLine(c.failure))
        << c.name;
  }
}

// A report that standard output may keep out of sight (a log, or a log lost on a full disk) is
// told again on standard error, on one line, unless standard error is where standard output goes;
// on the screen it is seen where it is.
TEST(Report, AReportOffTheScreenIsRepeatedOnStandardErrorAsOneLine) {
  struct Case {
    const char* name;
    ErrorCode code;  // 0: a normal end
    bool outputRedirected;
    bool errorApart;
    std::string outputFailure;
    std::string diagnostics;
  };
  // When both lines are due, the repeated report comes first and the write error second. The last
  // three rows must leave standard error empty, each for a different reason: shared streams, a
  // report visible on the screen, and no report at all.
  const Case cases[] = {
      {"a report in a log", 53, true, true, "",
       testing::reportOnStandardError(testing::kFileNotFound, "0007")},
      {"a report in a log that failed, told first", 61, true, true, "File too large",
       testing::reportOnStandardError(testing::kDiskFull, "0007") +
           testing::writeErrorLine("File too large")},
      {"a condition without \" in \"", 0x9400, true, true, "",
       testing::reportOnStandardError(testing::kNoLineNumber, "0007")},
      {"the break", kBreak, true, true, "", testing::kBreakOnStandardError},
      {"a start-up failure", 0x9802, true, true, "", "destain: " + testing::kOutOfMemory + "\n"},
      {"a low-level fault, its lines joined", 0x9A03, true, true, "",
       testing::kDivideFaultOnStandardError},
      {"standard error is where standard output goes", 53, true, false, "", ""},
      {"the report on the screen", 53, false, true, "", ""},
      {"a normal end", 0, true, true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform platform;
    platform.outputRedirected = c.outputRedirected;
    platform.errorApart = c.errorApart;
    platform.outputFailure = c.outputFailure;
    static ErrorCode raisedCode;
    // Assigned on every pass, because a static local would be initialised once and keep the code
    // of the first case.
    raisedCode = c.code;
    runWith(platform, [](Program& program) {
      program.at(7);
      // With code 0 the steps simply return, which counts as a normal end just as endProgram does.
      if (raisedCode != 0) raiseError(raisedCode);
    });
    EXPECT_EQ(platform.diagnostics, c.diagnostics);
  }
}

TEST(Report, ConditionsFromX9400OmitInAndStartupFailuresShowTheTextAlone) {
  // Position 7 was set in every case, but the last two texts carry none: 0x9802 shows its text
  // after a line break, and 0x9A03 has a fixed text.
  const std::pair<ErrorCode, std::string> cases[] = {
      {0x9007, testing::report(testing::kOutOfStackSpace, "0007")},
      {0x9400, testing::report(testing::kNoLineNumber, "0007")},
      {0x9802, "\r\n" + testing::kOutOfMemory},
      {0x9A03, testing::kDivideFault},
  };
  for (const auto& [code, text] : cases) {
    TestPlatform platform;
    platform.outputRedirected = true;
    static ErrorCode raisedCode;
    raisedCode = code;
    int status = runWith(platform, [](Program& program) {
      program.at(7);
      raiseError(raisedCode);
    });
    EXPECT_EQ(platform.stdoutText(), text) << code;
    // Of these codes 0x9A03 alone reaches 0x9A00 and gets the low-level status; 0x9802 is still an
    // ordinary failure.
    EXPECT_EQ(status, code >= 0x9A00 ? kExitLowLevelFault : kExitFailure);
  }
}

TEST(Startup, OldSystemVersionsEndBeforeAnythingIsTaken) {
  TestPlatform old;
  old.outputRedirected = true;
  // Version 2.0 lies below the required 2.10, but is new enough to be told so and to end with the
  // failure status.
  old.dosVersion = {2, 0};
  EXPECT_EQ(runWith(old, [](Program&) { FAIL() << "runFilter must not run"; }), kExitFailure);
  EXPECT_EQ(old.stdoutText(), "\r\nRequires DOS 2.10 or later");
  EXPECT_EQ(old.breakSetting, 1);
  // A fresh TestPlatform has no critical-error handler, so null here means that none was left
  // behind.
  EXPECT_EQ(old.vectors().criticalError, nullptr);

  TestPlatform ancient;
  ancient.outputRedirected = true;
  // Version 1.10 ends silently and with the normal status, unlike 2.0 above.
  ancient.dosVersion = {1, 10};
  EXPECT_EQ(runWith(ancient, [](Program&) { FAIL() << "runFilter must not run"; }), kExitNormal);
  EXPECT_EQ(ancient.stdoutText(), "");
}

TEST(Startup, BreakCheckingIsOffWhileRunningAndGivenBackAtTheEnd) {
  TestPlatform platform;
  platform.breakSetting = 1;
  static std::uint8_t seen;
  EXPECT_EQ(runWith(platform,
                    [](Program& program) {
                      // Read from inside the steps, since after the run the old setting is back
                      // and would hide that checking was off.
                      seen = program.platform.breakChecking();
                      endProgram();
                    }),
            kExitNormal);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(platform.breakSetting, 1);
  EXPECT_EQ(platform.vectors().criticalError, nullptr);
}

TEST(Startup, RedirectionIsFoundFromTheDeviceWords) {
  // Tries the four combinations, so that a mix-up of input and output shows in the two mixed ones.
  for (bool in : {false, true}) {
    for (bool out : {false, true}) {
      TestPlatform platform;
      platform.inputRedirected = in;
      platform.outputRedirected = out;
      static bool seenIn, seenOut;
      runWith(platform, [](Program& program) {
        seenIn = program.state.inputRedirected;
        seenOut = program.state.outputRedirected;
        endProgram();
      });
      EXPECT_EQ(seenIn, in);
      EXPECT_EQ(seenOut, out);
    }
  }
}

TEST(BreakEnding, BreakFollowsTheTextAndEndsWithStatusOne) {
  TestPlatform platform;
  int status = runWith(platform, [](Program& program) {
    program.console.clearScreen();
    program.console.printText("C:\\X", console::LineEnd::kNone);
    raiseError(kBreak);
  });
  EXPECT_EQ(status, kExitFailure);
  // The break empties the type-ahead once. Its text then continues the row the cursor is on, and
  // the end line follows on the very next row, without the empty row that a report leaves.
  EXPECT_EQ(platform.typeAheadDiscarded, 1);
  EXPECT_EQ(platform.screenRow(1), "C:\\X" + testing::kBreak);
  EXPECT_EQ(platform.screenRow(2), testing::kHitAnyKey);
}

TEST(DeviceFailures, TranslateByTheConditionTable) {
  using platform::CriticalError;
  // One error number can give several codes. Number 0x02 with the first flag set gives 71, but 70
  // when the extended error is 0x20 or 0x21; with both flags clear it gives 24, and with the
  // second flag set 71 again.
  struct {
    CriticalError error;
    std::uint16_t extended;
    ErrorCode code;
  } cases[] = {
      {{0x02, true, false}, 0x20, 70}, {{0x02, true, false}, 0x21, 70},
      {{0x00, true, false}, 0, 70},    {{0x01, true, false}, 0, 68},
      {{0x09, false, false}, 0, 27},   {{0x0A, false, false}, 0, 25},
      {{0x02, true, false}, 0, 71},    {{0x07, true, false}, 0, 72},
      {{0x0C, true, false}, 0, 57},    {{0x02, false, false}, 0, 24},
      {{0x02, false, true}, 0, 71},    {{0x0B, false, false}, 0, 57},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(translateDeviceFailure(c.error, c.extended), c.code)
        << int(c.error.errorNumber) << " " << c.extended;
  }
}

TEST(DeviceFailures, AWriteProtectedDiskIsResetBeforeTheCodeIsRaised) {
  TestPlatform platform;
  platform.outputRedirected = true;
  runWith(platform, [](Program& program) {
    program.at(0x44);
    platform::Vectors& vectors = program.platform.vectors();
    // Plays the part of the platform meeting a device failure: it calls the installed handler with
    // the context registered beside it. The handler raises, so control does not come back to the
    // steps.
    vectors.criticalError(vectors.context, {0x00, true, false});
  });
  // The reset is counted once, and the report shows code 70 at the position set before the
  // failure.
  EXPECT_EQ(platform.diskResets, 1);
  EXPECT_EQ(platform.stdoutText(), testing::report(testing::kPermissionDenied, "0044"));
}

}  // namespace
}  // namespace destain::control
