// host/descriptors.cpp - writing all of a text, or of a run of slices, to a descriptor; an owned
// descriptor's close.
#include "host/descriptors.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

namespace destain::host {

std::string hostErrorText(HostError error) {
  return std::strerror(error);
}

HostError writeSlices(int fd, const platform::OutputBuffer::Slice* slices, std::size_t count) {
  constexpr std::size_t kGather = 1024;  // no more slices than every Linux writev takes
  iovec pieces[kGather];
  std::size_t next = 0;  // the first slice not yet among the pieces
  std::size_t used = 0;
  std::size_t first = 0;  // the first piece not yet written
  std::size_t total = 0;  // the bytes of the pieces from there on
  for (;;) {
    if (first == used) {
      if (next == count) return 0;
      first = 0;
      used = 0;
      total = 0;
      for (; next < count && used < kGather; ++next) {
        if (slices[next].size == 0) continue;  // a write of nothing would read as a failure
        pieces[used++] = {const_cast<std::uint8_t*>(slices[next].bytes), slices[next].size};
        total += slices[next].size;
      }
      continue;
    }
    const ssize_t written = ::writev(fd, pieces + first, static_cast<int>(used - first));
    if (written > 0 && static_cast<std::size_t>(written) == total) {
      first = used;
    } else if (written > 0) {
      auto left = static_cast<std::size_t>(written);
      total -= left;
      while (first < used && left >= pieces[first].iov_len) left -= pieces[first++].iov_len;
      if (left > 0) {
        pieces[first].iov_base = static_cast<std::uint8_t*>(pieces[first].iov_base) + left;
        pieces[first].iov_len -= left;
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
