// host/descriptors.h - the retry and write-all rules every host call on a descriptor follows.
#pragma once

#include <cerrno>
#include <string_view>

namespace destain::host {

// Calls `call` until it does not fail with EINTR (a signal handler ran meanwhile) and returns its
// last result; `call` returns -1 on failure, as the system calls do.
template <typename Call>
auto retryInterrupted(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

// Writes all of `bytes` to `fd`, in as few write() calls as it takes, waiting for room where the
// descriptor is non-blocking (a terminal or pipe shared with another process may be). Returns 0,
// or the errno of the write that failed (EIO for one that wrote nothing).
int writeAll(int fd, std::string_view bytes);

}  // namespace destain::host
