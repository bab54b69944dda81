// platform/output_buffer.h - standard output through one ordered buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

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

  explicit OutputBuffer(Sink* sink) : sink_(sink), buffer_(new std::uint8_t[kSize]) {}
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
    std::memcpy(buffer_.get() + used_, bytes, count);
    used_ += count;
  }
  void put(std::uint8_t byte) {
    if (used_ == kSize) flush();
    buffer_[used_++] = byte;
  }
  // Appends `count` (at most 16) bytes from `bytes`, which must be readable for 16 bytes: a short
  // text copied in one fixed-size move.
  void putSmall(const std::uint8_t* bytes, std::size_t count) {
    if (kSize - used_ < kSmall) flush();
    // Two word moves rather than one wide one: the source is often fresh from word stores, and a
    // wide load of bytes that narrower stores wrote just before stalls the processor. The empty
    // asm keeps the compiler from fusing the two loads.
    std::uint64_t low;
    std::uint64_t high;
    std::memcpy(&low, bytes, 8);
    std::memcpy(&high, bytes + 8, 8);
    asm("" : "+r"(low), "+r"(high));
    std::memcpy(buffer_.get() + used_, &low, 8);
    std::memcpy(buffer_.get() + used_ + 8, &high, 8);
    used_ += count;
  }
  // The bytes waiting, and the room left before the buffer has to be written out.
  std::size_t size() const { return used_; }
  std::size_t room() const { return kSize - used_; }
  // Hands the waiting bytes to the sink.
  void flush() {
    if (used_ == 0) return;
    std::size_t count = used_;
    used_ = 0;
    sink_->deliver(buffer_.get(), count);
  }

 private:
  // Large: the count lines of a copy come in long runs, and each handing-on is a host write.
  static constexpr std::size_t kSize = 256 * 1024;
  static constexpr std::size_t kSmall = 16;
  Sink* sink_;
  std::size_t used_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

}  // namespace destain::platform
