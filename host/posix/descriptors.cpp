// host/posix/descriptors.cpp - a whole text, or a run of slices, written to a descriptor; closing.
#include "host/posix/descriptors.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace destain::host {

std::string hostErrorText(HostError error) {
  return std::strerror(error);
}

// A slice is laid out as an iovec, so the slices go to writev where they lie; they are copied only
// to start a piece after the bytes a short write took of it.
static_assert(sizeof(platform::OutputBuffer::Slice) == sizeof(iovec) &&
              offsetof(platform::OutputBuffer::Slice, bytes) == offsetof(iovec, iov_base) &&
              offsetof(platform::OutputBuffer::Slice, size) == offsetof(iovec, iov_len));

HostError writeSlices(int fd, const platform::OutputBuffer::Slice* slices, std::size_t count) {
  constexpr std::size_t kGather = 1024;  // no more slices than every Linux writev takes
  iovec rest[kGather];                   // the pieces left after a short write
  bool copied = false;                   // the pieces are in `rest`, not the slices
  std::size_t next = 0;                  // the first slice not yet among the pieces
  std::size_t used = 0;
  std::size_t first = 0;  // the first piece not yet written
  std::size_t total = 0;  // the bytes of the pieces from there on
  for (;;) {
    if (first == used) {
      if (next == count) return 0;
      first = next;
      used = next + std::min(kGather, count - next);
      next = used;
      copied = false;
      total = 0;
      for (std::size_t at = first; at < used; ++at) total += slices[at].size;
      // A write of nothing would read as a failure.
      if (total == 0) first = used;
      continue;
    }
    const iovec* const pieces = copied ? rest : reinterpret_cast<const iovec*>(slices);
    const ssize_t written = ::writev(fd, pieces + first, static_cast<int>(used - first));
    if (written > 0 && static_cast<std::size_t>(written) == total) {
      first = used;
    } else if (written > 0) {
      auto left = static_cast<std::size_t>(written);
      total -= left;
      if (!copied) {
        for (; first < used && left >= slices[first].size; ++first) left -= slices[first].size;
        used -= first;
        for (std::size_t at = 0; at < used; ++at) {
          rest[at] = {const_cast<std::uint8_t*>(slices[first + at].bytes), slices[first + at].size};
        }
        first = 0;
        copied = true;
      } else {
        while (first < used && left >= rest[first].iov_len) left -= rest[first++].iov_len;
      }
      if (left > 0) {
        rest[first].iov_base = static_cast<std::uint8_t*>(rest[first].iov_base) + left;
        rest[first].iov_len -= left;
      }
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
    } else {
      return written < 0 ? errno : EIO;
    }
  }
}

HostError writeAll(int fd, std::string_view bytes) {
  const platform::OutputBuffer::Slice whole{reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            bytes.size()};
  return writeSlices(fd, &whole, 1);
}

void Descriptor::reset() {
  // Linux releases the descriptor even when close() is interrupted: it is never closed twice.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace destain::host
