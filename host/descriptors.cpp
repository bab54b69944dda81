// host/descriptors.cpp - writing all of a text to a descriptor; an owned descriptor's close.
#include "host/descriptors.h"

#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace destain::host {

std::string hostErrorText(HostError error) {
  return std::strerror(error);
}

HostError writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
    } else {
      return written < 0 ? errno : EIO;
    }
  }
  return 0;
}

void Descriptor::reset() {
  // Linux releases the descriptor even when close() is interrupted: it is never closed twice.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace destain::host
