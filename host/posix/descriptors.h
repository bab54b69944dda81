// host/posix/descriptors.h - the retry and write-all rules every host call on a descriptor follows,
// and a descriptor owned until it is closed.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/output_buffer.h"

namespace destain::host {

// How host/'s own interfaces report a failed system call: its errno, 0 when nothing failed. (The
// services of the platform interface answer in DOS's form, DosAnswer, instead.)
using HostError = int;

// The host's words for `error` ("No space left on device"), for a diagnostic line.
std::string hostErrorText(HostError error);

// Calls `call` until it does not fail with EINTR (a signal handler ran meanwhile) and returns its
// last result; `call` returns -1 on failure, as the system calls do.
template <typename Call>
auto retryInterrupted(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

// The same, with `between` run before each new try: what must not wait for the call to end (the
// screen drawn again after a resume or a resize).
template <typename Call, typename Between>
auto retryInterrupted(Call call, Between between) {
  auto result = call();
  while (result == -1 && errno == EINTR) {
    between();
    result = call();
  }
  return result;
}

// Writes every byte of the `count` slices to `fd`, in order, in as few gathering writes as it
// takes, through interruptions and short writes, waiting for room where the descriptor is
// non-blocking (a terminal or pipe shared with another process may be). Returns 0, or the errno of
// the write that failed (EIO for one that wrote nothing); the bytes after a failure are not
// written.
HostError writeSlices(int fd, const platform::OutputBuffer::Slice* slices, std::size_t count);

// writeSlices() for the one slice `bytes`.
HostError writeAll(int fd, std::string_view bytes);

// A host file descriptor owned by one object: closed when the object goes, -1 when it holds none.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor over to the caller, who closes it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held, if any.
  void reset();

 private:
  int fd_ = -1;
};

}  // namespace destain::host
