// tests/system/frames_test.cpp - the real binary on a pseudo-terminal during a long copy: how
// often it draws.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace destain::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// When each frame reached the terminal: the time of the read that brought its beginning.
std::vector<Clock::time_point> frameTimes(const RunResult& run) {
  std::vector<Clock::time_point> frames;
  auto read = run.terminalReads.begin();
  for (std::size_t at = run.terminal.find(kFrameBegin); at != std::string::npos;
       at = run.terminal.find(kFrameBegin, at + 1)) {
    while (read != run.terminalReads.end() && read->second <= at) ++read;
    if (read != run.terminalReads.end()) frames.push_back(read->first);
  }
  return frames;
}

// A copy long enough for a score of frames: every one of them at least 1/30 s after the one
// before, so at most 30 a second, but for the last, which the end draws at once. The frames are
// timed as they are read; the reader runs at real-time priority where it may, so that it reads
// each frame as it comes rather than two together.
TEST(Frames, ALongCopyOnATerminalIsDrawnAtMost30TimesASecond) {
  TempDir dir;
  std::string piece;
  while (piece.size() < (1u << 20)) piece += "\x1b[1mA\x1b[0mB";
  std::string listing;
  for (int i = 0; i < 256; ++i) listing += piece;  // 256 MiB
  dir.write("BIG", listing);
  listing.clear();

  RunOptions options = inFolder(dir.path(), onTerminal());
  options.arguments = {"big"};
  options.timeBound = 60s;
  Child child("", options);
  int policy = 0;
  sched_param saved{};
  pthread_getschedparam(pthread_self(), &policy, &saved);
  const sched_param realTime{1};
  const bool promptReader = pthread_setschedparam(pthread_self(), SCHED_FIFO, &realTime) == 0;
  const RunResult run = child.finish();
  pthread_setschedparam(pthread_self(), policy, &saved);
  ASSERT_EQ(run.exitStatus, 0);

  const std::vector<Clock::time_point> frames = frameTimes(run);
  ASSERT_GE(frames.size(), 10u) << "too short a copy to tell";
  // A frame read late makes its gap to the next one look short: even a reader at real-time
  // priority waits for the kernel's worker that hands a pseudo-terminal's bytes on, which a busy
  // machine can hold back a few milliseconds. Frames drawn in pairs come well within 5 ms.
  const auto slack = promptReader ? 10ms : 15ms;
  const auto interval = std::chrono::duration_cast<Clock::duration>(1s) / 30;
  Clock::duration least = Clock::duration::max();
  int close = 0;
  for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
    least = std::min(least, frames[i] - frames[i - 1]);
    if (frames[i] - frames[i - 1] < interval - slack) ++close;
  }
  EXPECT_EQ(close, 0) << "frames closer than 1/30 s, of " << frames.size() << "; the closest "
                      << std::chrono::duration<double, std::milli>(least).count() << " ms apart";
  const double seconds =
      std::chrono::duration<double>(frames[frames.size() - 2] - frames.front()).count();
  EXPECT_LE((frames.size() - 2) / seconds, 30.0 * 1.01) << "frames a second";
  RecordProperty("frames", static_cast<int>(frames.size()));
  RecordProperty(
      "closest gap (us)",
      static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(least).count()));
}

}  // namespace
}  // namespace destain::testing
