// tests/host/signals_test.cpp - the signal handlers: what start() installs over the actions it
// finds, and what finish() puts back.
#include "host/posix/signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/run_binary.h"

namespace destain::host {
namespace {

extern "C" void ownHandler(int) {}

enum class Found { kDefault, kIgnored, kOwn };

// What `number` does now, in one letter: d default, i ignored, o the test's own handler, h any
// other handler (the program's).
char actionOf(int number) {
  struct sigaction now {};
  sigaction(number, nullptr, &now);
  if (now.sa_flags & SA_SIGINFO) return 'h';
  if (now.sa_handler == SIG_DFL) return 'd';
  if (now.sa_handler == SIG_IGN) return 'i';
  return now.sa_handler == ownHandler ? 'o' : 'h';
}

TEST(HostSignals, TakeEverySignalNotIgnoredAndPutBackWhatTheyFound) {
  struct Case {
    int number;
    Found found;
    const char* actions;  // found, after start(), after finish()
  };
  const Case cases[] = {
      {SIGTERM, Found::kDefault, "dhd"},
      {SIGHUP, Found::kIgnored, "iii"},  // started by nohup: stays ignored
      {SIGINT, Found::kIgnored, "iii"},  // a background job of a shell without job control
      {SIGUSR1, Found::kOwn, "oho"},
      {SIGSEGV, Found::kDefault, "dhd"},
      {SIGTSTP, Found::kIgnored, "iii"},
      {SIGTTOU, Found::kDefault, "dhd"},
      {SIGCONT, Found::kOwn, "oho"},
  };
  testing::RunOptions options;
  options.body = [&] {
    // Each action set as the row says: the sanitizers' run-time has handlers of its own.
    for (const Case& c : cases) {
      if (c.found == Found::kDefault) signal(c.number, SIG_DFL);
      if (c.found == Found::kIgnored) signal(c.number, SIG_IGN);
      if (c.found == Found::kOwn) signal(c.number, ownHandler);
    }
    std::string seen[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i) seen[i] += actionOf(cases[i].number);
    HostSignals signals;
    {
      SignalBlock block;
      signals.start();
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) seen[i] += actionOf(cases[i].number);
    signals.finish();
    std::string report;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      seen[i] += actionOf(cases[i].number);
      report += seen[i] + " ";
    }
    return report;
  };
  const testing::RunResult run = testing::Child("", options).finish();
  std::string expected;
  for (const Case& c : cases) expected += std::string(c.actions) + " ";
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.report, expected) << "per signal: found, after start(), after finish()";
}

}  // namespace
}  // namespace destain::host
