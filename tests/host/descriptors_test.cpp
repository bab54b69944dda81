// tests/host/descriptors_test.cpp - writeAll on a real pipe whose reader keeps it full.
#include "host/descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace destain::host {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes that differ from their neighbours at every offset, so a piece lost, repeated or moved
// shows as a mismatch.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i % 251);
  return text;
}

// Reads `fd` in small pieces with a pause after each, until the end of the data or `deadline`;
// then closes it, so a writer still waiting for room is woken with EPIPE.
std::string drainSlowly(int fd, Clock::time_point deadline) {
  std::string received;
  char piece[1024];
  while (Clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t count = ::read(fd, piece, sizeof piece);
    if (count <= 0) break;
    received.append(piece, static_cast<std::size_t>(count));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::close(fd);
  return received;
}

TEST(WriteAll, ANonBlockingPipeWithASlowReaderGetsEveryByteInOrder) {
  // A write to the pipe after the reader gave up must fail with EPIPE, not end the test program.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);

  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  // The smallest pipe: almost every write() takes only part of the text or finds no room.
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);

  const std::string text = pattern(256 * 1024);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  std::string received;
  std::thread reader([&] { received = drainSlowly(fds[0], deadline); });
  const int error = writeAll(fds[1], text);
  ::close(fds[1]);
  reader.join();
  ::sigaction(SIGPIPE, &old, nullptr);

  EXPECT_EQ(error, 0);
  ASSERT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text) << "first difference at byte "
                                << std::mismatch(text.begin(), text.end(), received.begin()).first -
                                       text.begin();
}

}  // namespace
}  // namespace destain::host
