// filter/write_behind.cpp - waiting blocks of the copy, written before a count can be seen.
#include "filter/write_behind.h"

#include "filter/main_flow.h"

namespace destain::filter {

void WriteBehind::blockDue(std::uint8_t byte, std::int32_t place) {
  due_.push_back(place);
  if (!files::Channels::blockCanWait(output_)) {
    check(program_.channels.writeWaitingBlocks(output_,
                                               files::WaitingBlocks::kAsFarAsTheBufferMultiple));
    // The blocks that went out are the oldest.
    due_.erase(due_.begin(),
               due_.end() - static_cast<std::ptrdiff_t>(files::Channels::waitingBlocks(output_)));
  }
  // The block waits: the byte only goes into the buffer.
  program_.channels.printByte(output_, byte);
}

void WriteBehind::copyToDevice(const std::uint8_t* bytes, std::size_t size, std::int32_t place) {
  for (std::size_t i = 0; i < size; ++i) {
    count_.showUpTo(place + static_cast<std::int32_t>(i));
    writingToDevice_ = true;
    program_.channels.printByte(output_, bytes[i]);
    program_.channels.endPrint(output_);
    writingToDevice_ = false;
  }
}

void WriteBehind::writeWaiting() {
  if (due_.empty()) return;
  check(program_.channels.writeWaitingBlocks(output_, files::WaitingBlocks::kAll));
  due_.clear();
}

void WriteBehind::check(const files::BlockFailure& failure) {
  if (!failure) return;
  count_.showUpTo(due_[static_cast<std::size_t>(failure.block)]);
  due_.clear();
  program_.at(kStepCopyChar);
  blockReported_ = true;
  raiseError(failure.code);
}

void WriteBehind::failed(std::int32_t count, std::uint16_t step) {
  if (blockReported_) return;
  if (writingToDevice_) {
    writingToDevice_ = false;
    program_.at(kStepEndCopy);
    return;
  }
  // The blocks due before the failure go out first: a failure of theirs is the one reported.
  writeWaiting();
  count_.showUpTo(count);
  program_.at(step);
}

}  // namespace destain::filter
