// tests/system/frames_test.cpp - the real binary on a pseudo-terminal during a long copy: how
// often it draws.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace destain::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A copy long enough for a score of frames: every one of them at least 1/30 s after the one
// before, so at most 30 a second, but for the last, which the end draws at once. The frames are
// counted against the time the run took as the test measured it, from before the start to after
// the end: the run itself took no longer, so it had room for no more frames than that time
// allows, however late a busy machine handed them to the test. Timing each frame as it is read
// would tell the reader's delays, not the program's.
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
  const Clock::time_point started = Clock::now();
  Child child("", options);
  const RunResult run = child.finish();
  const Clock::duration lasted = Clock::now() - started;
  ASSERT_EQ(run.exitStatus, 0);

  std::size_t frames = 0;
  for (std::size_t at = run.terminal.find(kFrameBegin); at != std::string::npos;
       at = run.terminal.find(kFrameBegin, at + 1)) {
    ++frames;
  }
  ASSERT_GE(frames, 10u) << "too short a copy to tell";
  // The first frame, one for each whole 1/30 s after it, and the last.
  const auto interval = std::chrono::duration_cast<Clock::duration>(1s) / 30;
  const auto room = static_cast<std::size_t>(lasted / interval) + 2;
  EXPECT_LE(frames, room) << "frames in " << std::chrono::duration<double>(lasted).count() << " s";
  RecordProperty("frames", static_cast<int>(frames));
  RecordProperty("room", static_cast<int>(room));
}

}  // namespace
}  // namespace destain::testing
