// filter/write_behind.h - the copy's output: blocks that wait to go out together, and the rule
// that keeps them ahead of every count shown.
#pragma once

#include <cstdint>
#include <vector>

#include "console/running_count.h"
#include "control/program.h"
#include "files/channels.h"

namespace destain::filter {

// Full blocks of the copy may wait and go out together in one write. Nothing that shows a count
// leaves the program before every block due by that count is written: a block that came due at
// the pass of count c may wait while counts up to c are shown, and goes out before any later
// count is. A block that fails is reported as when it came due: with its count and at the copy's
// location. This is the one place that keeps that rule.
class WriteBehind {
 public:
  WriteBehind(control::Program& program, files::FileChannel& output, console::RunningCount& count)
      : program_(program),
        output_(output),
        count_(count),
        device_(files::Channels::takesBytesAtOnce(output)) {}

  // The plain bytes of `size` consecutive passes, the first one of count `place`, go into the
  // copy; `bytes` are readable as printBytes needs. A block comes due with the byte after it; a
  // device takes each byte at once, after its count is shown.
  void copy(const std::uint8_t* bytes, std::size_t size, std::int32_t place) {
    if (device_) {
      copyToDevice(bytes, size, place);
      return;
    }
    std::size_t room = files::Channels::blockRoom(output_);
    while (size > room) {
      files::Channels::printBytes(output_, bytes, room);
      bytes += room;
      size -= room;
      place += static_cast<std::int32_t>(room);
      blockDue(*bytes, place);
      ++bytes;
      --size;
      ++place;
      room = files::Channels::blockRoom(output_);
    }
    files::Channels::printBytes(output_, bytes, size);
  }
  // Before the source is read from the platform, which may show the screen, at the pass of
  // `count`: where a frame is due, or too many counts wait to be shown, the waiting blocks go out
  // and `count` is shown; otherwise only the counts that the waiting blocks let through are.
  void beforeRefill(std::int32_t count) {
    if (!due_.empty()) {
      if (!program_.platform.frameDue() && count_.waitingRuns() < kMostWaitingRuns) {
        count_.showUpTo(due_.front());
        return;
      }
      writeWaiting();
    }
    count_.showUpTo(count);
  }
  // Before `count` becomes visible for good (the end of the copy): the waiting blocks go out
  // first.
  void show(std::int32_t count) {
    writeWaiting();
    count_.showUpTo(count);
  }
  // A step of the copy failed at the pass of `count`, at `step`: sets the report's location and
  // shows the count it reports with. A failure of a block is that block's, as when it came due;
  // any other failure comes after the blocks due before it, which go out first (a failure of
  // theirs is then the one reported).
  void failed(std::int32_t count, std::uint16_t step);

 private:
  // The full block comes due with `byte`, at the pass of `place`: it waits while the buffer has
  // room for the next, or the waiting blocks go out with it.
  void blockDue(std::uint8_t byte, std::int32_t place);
  void copyToDevice(const std::uint8_t* bytes, std::size_t size, std::int32_t place);
  void writeWaiting();
  // Reports a failure of the waiting blocks' write as the failed block's own, as when it came
  // due: its count shown, the copy's location; then raises it.
  void check(const files::BlockFailure& failure);

  // The counts noted while blocks wait are kept until they can be shown, a run of them for every
  // sequence: with one byte between sequences a full buffer's 127 blocks held 65,000 runs, and
  // the run's peak memory was 2.4 MiB. Past this many the blocks go out early.
  static constexpr std::size_t kMostWaitingRuns = 8192;

  control::Program& program_;
  files::FileChannel& output_;
  console::RunningCount& count_;
  const bool device_;
  // The count at which each waiting block came due, oldest first.
  std::vector<std::int32_t> due_;
  // A byte is being written to a device: a failure now is that write's.
  bool writingToDevice_ = false;
  // A failure of the blocks has been reported with its block's count and location.
  bool blockReported_ = false;
};

}  // namespace destain::filter
