// platform/output_buffer.h - standard output through one ordered buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace destain::platform {

// Collects every byte written to standard output, in order, and hands them to a sink in large
// pieces: when the buffer fills, before standard input is read and before the process ends.
class OutputBuffer {
 public:
  // Where the bytes finally go. deliver() is told every byte once, in order.
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void deliver(const std::uint8_t* bytes, std::size_t count) = 0;
  };

  explicit OutputBuffer(Sink* sink) : sink_(sink) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void put(const std::uint8_t* bytes, std::size_t count) {
    if (count > kSize - used_) {
      flush();
      if (count > kSize) {
        sink_->deliver(bytes, count);
        return;
      }
    }
    std::memcpy(buffer_ + used_, bytes, count);
    used_ += count;
  }
  void put(std::uint8_t byte) {
    if (used_ == kSize) flush();
    buffer_[used_++] = byte;
  }
  // Hands the waiting bytes to the sink.
  void flush() {
    if (used_ == 0) return;
    std::size_t count = used_;
    used_ = 0;
    sink_->deliver(buffer_, count);
  }

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  Sink* sink_;
  std::size_t used_ = 0;
  std::uint8_t buffer_[kSize];
};

}  // namespace destain::platform
