// platform/output_buffer.h - standard output through one ordered buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace destain::platform {

// Collects every byte written to standard output, in order, and hands them to a sink in large
// pieces: when the buffer fills, before standard input is read and before the process ends. Bytes
// are either copied into its own buffer or, where the writer keeps them unchanged until they have
// been handed on, referred to where they lie: the pieces go to the sink as a list of slices.
class OutputBuffer {
 public:
  struct Slice {
    const std::uint8_t* bytes;
    std::size_t size;
  };
  // Where the bytes finally go. Every byte is delivered once, in order.
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void deliver(const std::uint8_t* bytes, std::size_t count) = 0;
    // The bytes of `count` slices, in order.
    virtual void deliverSlices(const Slice* slices, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) deliver(slices[i].bytes, slices[i].size);
    }
  };

  explicit OutputBuffer(Sink* sink) : sink_(sink), buffer_(new std::uint8_t[kSize]) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void put(const std::uint8_t* bytes, std::size_t count) {
    if (used_ + count > limit_) {
      handOnFull();
      if (count > kSize) {
        sink_->deliver(bytes, count);
        return;
      }
    }
    std::memcpy(buffer_.get() + used_, bytes, count);
    used_ += count;
  }
  void put(std::uint8_t byte) {
    if (used_ >= limit_) handOnFull();
    buffer_[used_++] = byte;
  }
  // Room for `count` bytes (at most kSize) after the bytes copied so far, for a writer that stores
  // many small pieces itself: it writes them there and hands their end to commit().
  std::uint8_t* room(std::size_t count) {
    if (used_ + count > limit_) handOnFull();
    return buffer_.get() + used_;
  }
  // The bytes written into room() end at `end`.
  void commit(const std::uint8_t* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
  // Appends `count` (at most 16) bytes from `bytes`, which must be readable for 16 bytes: a short
  // text copied in one fixed-size move.
  void putSmall(const std::uint8_t* bytes, std::size_t count) {
    if (used_ + kSmall > limit_) handOnFull();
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
  // Appends the `count` bytes at `bytes` without copying them: they must stay as they are until
  // handOnCount() has changed.
  void refer(const std::uint8_t* bytes, std::size_t count) {
    if (kSlices - slicesUsed_ < 3) flush();
    closeOwnSlice();
    slices_[slicesUsed_++] = {bytes, count};
  }
  // How many times the waiting bytes have been handed on: bytes referred to before a change of it
  // are no longer needed.
  std::uint64_t handOnCount() const { return handOnCount_; }
  // Hands the waiting bytes to the sink.
  void flush() {
    closeOwnSlice();
    if (slicesUsed_ == 0) return;
    const std::size_t count = slicesUsed_;
    slicesUsed_ = 0;
    used_ = 0;
    ownFrom_ = 0;
    ++handOnCount_;
    if (count == 1) {
      sink_->deliver(slices_[0].bytes, slices_[0].size);
    } else {
      sink_->deliverSlices(slices_, count);
    }
  }

 private:
  // The count lines of a copy come in long runs, and each handing-on is a host write; but every
  // page of the buffer a run fills stays in its memory. 128 KiB is as fast as 256 KiB on 100 MiB
  // of ESC m pairs (470 MB of copied count lines) and keeps that run's peak under 1.5 MiB.
  static constexpr std::size_t kSize = 128 * 1024;
  // Where the first hand-on comes: every fourth that a full buffer makes doubles it, up to kSize.
  // The 56 KB of count lines of a 10 KiB listing went out in one piece that touched 14 fresh
  // pages, 2.4 us each here; handed on 16 KiB at a time they touch 4, for three more writes, and a
  // long run's hand-ons reach kSize after twelve (under 1 MB).
  static constexpr std::size_t kFirstHandOn = 16 * 1024;
  static constexpr unsigned kHandOnsPerSize = 4;
  static constexpr std::size_t kSmall = 16;
  // As many slices as one gathering host write takes. A referred slice always leaves room for
  // the slice of the copied bytes after it.
  static constexpr std::size_t kSlices = 1024;
  // Hands the waiting bytes on because the buffer is full up to the hand-on size, which grows.
  void handOnFull() {
    flush();
    if (limit_ < kSize && ++fullHandOns_ % kHandOnsPerSize == 0) limit_ *= 2;
  }
  // The bytes copied since the last slice become a slice of their own.
  void closeOwnSlice() {
    if (used_ == ownFrom_) return;
    slices_[slicesUsed_++] = {buffer_.get() + ownFrom_, used_ - ownFrom_};
    ownFrom_ = used_;
  }
  Sink* sink_;
  std::size_t used_ = 0;
  // Where the copied bytes are handed on: kFirstHandOn, growing to kSize. The buffer holds kSize
  // from the start, so that a put or a room of up to kSize always fits after a hand-on (and may
  // leave more than limit_ copied: the checks add, never subtract).
  std::size_t limit_ = kFirstHandOn;
  unsigned fullHandOns_ = 0;
  // Where the copied bytes not yet in a slice begin.
  std::size_t ownFrom_ = 0;
  std::size_t slicesUsed_ = 0;
  std::uint64_t handOnCount_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  Slice slices_[kSlices];
};

}  // namespace destain::platform
