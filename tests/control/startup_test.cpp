// tests/control/startup_test.cpp - the order of start-up and end against a platform that records
// every call: what is taken over, when, and that exactly that is given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/messages.h"
#include "control/program.h"
#include "support/expected_output.h"
#include "support/test_platform.h"

namespace destain::control {
namespace {

using testing::TestPlatform;

// The handlers found installed before the program starts; the end must put these back.
int foundContext = 0;
void foundCriticalError(void*, const platform::CriticalError&) {}
void foundDivideError(void*) {}
void foundOverflow(void*) {}

constexpr platform::CriticalError kDriveNotReady{0x02, true, false};

// A TestPlatform that logs, in order, every service start-up and end call: "text:..." for a run
// of characters written through direct console output. It can fail a device information call
// with a critical error, as a failing disk would.
class RecordingPlatform : public TestPlatform {
 public:
  RecordingPlatform() {
    vectors_.criticalError = foundCriticalError;
    vectors_.divideError = foundDivideError;
    vectors_.overflow = foundOverflow;
    vectors_.context = &foundContext;
  }

  // Whether the vectors are the ones found at start.
  bool vectorsAsFound() const {
    return vectors_.criticalError == foundCriticalError &&
           vectors_.divideError == foundDivideError && vectors_.overflow == foundOverflow &&
           vectors_.context == &foundContext;
  }
  // Whether the divide-error vector is the one found at start.
  bool divideVectorAsFound() const { return vectors_.divideError == foundDivideError; }

  platform::DosVersion version() override {
    log.push_back("version");
    return TestPlatform::version();
  }
  std::uint8_t machineId() override {
    log.push_back("machineId");
    return 0xFC;
  }
  std::uint8_t keyboardStatus() override {
    log.push_back("keyboardStatus");
    return 0x10;
  }
  platform::DosAnswer deviceInformation(std::uint16_t handle) override {
    const std::string call = "deviceInformation(" + std::to_string(handle) + ")";
    log.push_back(call);
    if (call == failingCall) vectors_.criticalError(vectors_.context, kDriveNotReady);
    return TestPlatform::deviceInformation(handle);
  }
  std::uint8_t breakChecking() override {
    log.push_back("breakChecking");
    return TestPlatform::breakChecking();
  }
  void setBreakChecking(std::uint8_t on) override {
    log.push_back("setBreakChecking(" + std::to_string(on) + ")");
    TestPlatform::setBreakChecking(on);
  }
  void directConsoleOutput(std::uint8_t character) override {
    if (log.empty() || log.back().rfind("text:", 0) != 0) {
      log.push_back("text:");
      divideTakenAtText = !divideVectorAsFound();
    }
    log.back().push_back(static_cast<char>(character));
    TestPlatform::directConsoleOutput(character);
  }
  void pause(unsigned) override {
    log.push_back("pause");
    breakSettingAtPause = breakSetting;
    vectorsTakenAtPause = !vectorsAsFound();
  }
  void discardTypeAhead() override {
    log.push_back("discardTypeAhead");
    TestPlatform::discardTypeAhead();
    // A key typed after the type-ahead was emptied: nothing of the end may take it.
    keys.push_back({0x1E, 'a'});
  }
  bool keyWaiting() override {
    log.push_back("keyWaiting");
    return TestPlatform::keyWaiting();
  }
  platform::PcKey readKey(bool enhanced) override {
    log.push_back("readKey");
    return TestPlatform::readKey(enhanced);
  }

  std::vector<std::string> log;
  std::string failingCall;  // a deviceInformation call that meets a critical error
  bool divideTakenAtText = false;
  std::uint8_t breakSettingAtPause = 0xFF;
  bool vectorsTakenAtPause = false;
};

// The program steps a test runs: set by each test before startProgram.
struct Script {
  static inline void (*steps)(Program&) = nullptr;
  static void run(Program& program) {
    static_cast<RecordingPlatform&>(program.platform).log.push_back("steps");
    steps(program);
  }
};

int runWith(RecordingPlatform& platform, void (*steps)(Program&)) {
  Script::steps = steps;
  return startProgram(platform, Script::run);
}

int count(const std::vector<std::string>& log, const std::string& entry) {
  return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

const std::vector<std::string> kFullStartup = {
    "version",
    "machineId",
    "keyboardStatus",
    "deviceInformation(1)",
    "deviceInformation(0)",
    "breakChecking",
    "setBreakChecking(0)",
    "steps",
};

TEST(StartupOrder, ChecksAndTakeOversRunInOrderAndTheEndGivesBackOnce) {
  RecordingPlatform platform;
  static bool takenWhileRunning;
  takenWhileRunning = false;
  const int status = runWith(platform, [](Program& program) {
    takenWhileRunning = !static_cast<RecordingPlatform&>(program.platform).vectorsAsFound();
    endProgram();
  });
  EXPECT_EQ(status, kExitNormal);
  std::vector<std::string> expected = kFullStartup;
  expected.push_back("setBreakChecking(1)");
  EXPECT_EQ(platform.log, expected);
  EXPECT_TRUE(takenWhileRunning);
  EXPECT_TRUE(platform.vectorsAsFound());
  EXPECT_EQ(platform.breakSetting, 1);
}

// A start-up that ends before it is complete gives back what it took by then, and only that.
TEST(StartupOrder, AnEndDuringStartupGivesBackOnlyWhatWasTaken) {
  const std::string requires210 = "text:\r\nRequires DOS 2.10 or later";
  const std::string driveNotReady =
      "text:" + testing::report(testing::kDiskNotReady, "0000") + "\r\n" + testing::kHitAnyKey;
  struct Case {
    const char* name;
    platform::DosVersion version;
    std::string failingCall;
    int status;
    std::vector<std::string> log;
  } cases[] = {
      {"version 1.x: nothing shown, nothing taken", {1, 10}, "", kExitNormal, {"version"}},
      {"version 2.00", {2, 0}, "", kExitFailure, {"version", requires210}},
      {"version 2.09", {2, 9}, "", kExitFailure, {"version", requires210}},
      {"a failing output device query",
       {5, 0},
       "deviceInformation(1)",
       kExitFailure,
       {"version", "machineId", "keyboardStatus", "deviceInformation(1)", "version", driveNotReady,
        "pause", "text:\r\n"}},
      {"a failing input device query",
       {5, 0},
       "deviceInformation(0)",
       kExitFailure,
       {"version", "machineId", "keyboardStatus", "deviceInformation(1)", "deviceInformation(0)",
        "version", driveNotReady, "pause", "text:\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPlatform platform;
    platform.dosVersion = c.version;
    platform.failingCall = c.failingCall;
    const int status = runWith(platform, [](Program&) { FAIL() << "the steps must not run"; });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(platform.log, c.log);
    // The break setting was never read nor set; the vectors are as found.
    EXPECT_EQ(platform.breakSetting, 1);
    EXPECT_TRUE(platform.vectorsAsFound());
    // The divide-error handler of the first start-up step is in force at the version check.
    if (c.version.major == 2) {
      EXPECT_TRUE(platform.divideTakenAtText);
    }
  }
}

TEST(StartupOrder, AtVersion210AndLaterTheStepsRun) {
  for (platform::DosVersion version :
       {platform::DosVersion{2, 10}, platform::DosVersion{3, 30}, platform::DosVersion{7, 0}}) {
    RecordingPlatform platform;
    platform.dosVersion = version;
    EXPECT_EQ(runWith(platform, [](Program&) { endProgram(); }), kExitNormal);
    EXPECT_EQ(count(platform.log, "steps"), 1) << int(version.major) << "." << int(version.minor);
  }
}

// Every ending: the "Hit any key to return to system" lines after a report and after the break,
// only when neither standard stream is redirected; the pause between them reads no key; the
// platform state is given back after them, exactly once.
TEST(EndOrder, TheEndLinesComeOnlyAfterAFailureOnTheConsole) {
  struct EndCase {
    const char* name;
    ErrorCode code;
    int status;
  } endings[] = {
      {"normal end", 0, kExitNormal},
      {"report", 53, kExitFailure},
      {"break", kBreak, kExitFailure},
      {"low-level fault", 0x9A03, kExitLowLevelFault},
  };
  struct Redirection {
    bool input;
    bool output;
  } redirections[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const EndCase& ending : endings) {
    for (const Redirection& redirected : redirections) {
      SCOPED_TRACE(std::string(ending.name) + (redirected.input ? ", input redirected" : "") +
                   (redirected.output ? ", output redirected" : ""));
      RecordingPlatform platform;
      platform.inputRedirected = redirected.input;
      platform.outputRedirected = redirected.output;
      platform.keys.push_back({0x1C, 0x0D});  // a key typed ahead
      static ErrorCode code;
      code = ending.code;
      const int status = runWith(platform, [](Program&) {
        if (code == 0) endProgram();
        raiseError(code);
      });
      EXPECT_EQ(status, ending.status);

      const bool endLines = ending.code != 0 && ending.code < kFirstLowLevelFault &&
                            !redirected.input && !redirected.output;
      std::vector<std::string> end(platform.log.begin() + kFullStartup.size(), platform.log.end());
      EXPECT_EQ(count(end, "pause"), endLines ? 1 : 0);
      const std::string& hitAnyKey = testing::kHitAnyKey;
      bool shown = platform.stdoutText().find(hitAnyKey) != std::string::npos;
      for (int row = 1; row <= 25; ++row) shown = shown || platform.screenRow(row) == hitAnyKey;
      EXPECT_EQ(shown, endLines);
      if (endLines) {
        // The pause comes between the line and its newline, while all is still taken.
        const auto pause = std::find(end.begin(), end.end(), "pause");
        ASSERT_NE(pause, end.begin());
        EXPECT_NE(pause[-1].find("\r\n" + hitAnyKey), std::string::npos);
        EXPECT_EQ(pause[1], "text:\r\n");
        EXPECT_EQ(platform.breakSettingAtPause, 0);
        EXPECT_TRUE(platform.vectorsTakenAtPause);
      }
      // Given back once, last; no key read or looked at on the way.
      EXPECT_EQ(count(end, "setBreakChecking(1)"), 1);
      EXPECT_EQ(end.back(), "setBreakChecking(1)");
      EXPECT_EQ(count(end, "readKey") + count(end, "keyWaiting"), 0);
      EXPECT_EQ(platform.keys.size(), 1u);
      EXPECT_EQ(platform.breakSetting, 1);
      EXPECT_TRUE(platform.vectorsAsFound());
    }
  }
}

// A Ctrl-Break setting found off stays off: the end sets back what start-up read.
TEST(EndOrder, TheBreakSettingFoundIsTheOneGivenBack) {
  for (std::uint8_t found : {0, 1}) {
    RecordingPlatform platform;
    platform.breakSetting = found;
    runWith(platform, [](Program&) { raiseError(53); });
    EXPECT_EQ(platform.breakSetting, found);
    EXPECT_EQ(platform.log.back(), "setBreakChecking(" + std::to_string(found) + ")");
  }
}

}  // namespace
}  // namespace destain::control
