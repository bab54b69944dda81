// filter/write_behind.cpp - waiting blocks of the copy, written before a count can be seen.
#include "filter/write_behind.h"

#include "filter/main_flow.h"

namespace destain::filter {

void WriteBehind::blockDue(std::uint8_t byte, std::int32_t place) {
  due_.push_back(place);
  writing_ = Writing::kBlocks;
  program_.channels.printByte(output_, byte);
  writing_ = Writing::kNone;
  // The blocks that went out are the oldest.
  due_.erase(due_.begin(),
             due_.end() - static_cast<std::ptrdiff_t>(files::Channels::waitingBlocks(output_)));
}

void WriteBehind::copyToDevice(const std::uint8_t* bytes, std::size_t size, std::int32_t place) {
  for (std::size_t i = 0; i < size; ++i) {
    count_.showUpTo(place + static_cast<std::int32_t>(i));
    writing_ = Writing::kDevice;
    program_.channels.printByte(output_, bytes[i]);
    program_.channels.endPrint(output_);
    writing_ = Writing::kNone;
  }
}

void WriteBehind::writeWaiting() {
  if (due_.empty()) return;
  writing_ = Writing::kBlocks;
  program_.channels.writeWaitingBlocks(output_);
  writing_ = Writing::kNone;
  due_.clear();
}

void WriteBehind::blockFailed() {
  const Writing writing = writing_;
  writing_ = Writing::kNone;
  if (writing == Writing::kDevice) {
    program_.at(kStepEndCopy);
    return;
  }
  count_.showUpTo(due_[static_cast<std::size_t>(program_.channels.failedBlock())]);
  due_.clear();
  program_.at(kStepCopyChar);
}

void WriteBehind::failed(std::int32_t count, std::uint16_t step) {
  if (writing_ != Writing::kNone) {
    blockFailed();
    return;
  }
  try {
    writeWaiting();
  } catch (const Ending&) {
    blockFailed();
    throw;
  }
  count_.showUpTo(count);
  program_.at(step);
}

}  // namespace destain::filter
