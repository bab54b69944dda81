// tests/host/descriptors_test.cpp - writeAll and standard output's gathering writes (writeSlices)
// on a real non-blocking pipe whose reader keeps it full.
#include "host/posix/descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/posix/platform_names.h"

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

// Reads `fd` in pieces of `pieceSize`, pausing `pause` after each, until the end of the data,
// `limit` bytes or `deadline`; then closes it, so a writer still waiting for room is woken with
// EPIPE.
std::string drain(int fd, Clock::time_point deadline, std::size_t limit, std::size_t pieceSize,
                  std::chrono::microseconds pause) {
  std::string received;
  std::vector<char> piece(pieceSize);
  while (received.size() < limit && Clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t count = ::read(fd, piece.data(), piece.size());
    if (count <= 0) break;
    received.append(piece.data(), static_cast<std::size_t>(count));
    std::this_thread::sleep_for(pause);
  }
  ::close(fd);
  return received;
}

// Slices of every size from empty to larger than the pipe, out of one text, far more of them
// than one gathering write takes; and the bytes they make together.
struct Slices {
  std::string text;
  std::vector<OutputBuffer::Slice> slices;
  std::string joined;
};
Slices someSlices() {
  Slices made;
  made.text = pattern(20000);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(made.text.data());
  for (std::size_t i = 0; i < 3000; ++i) {
    const std::size_t from = i * 13 % 9000;
    const std::size_t size = i % 97 == 0 ? 9000 : i * 31 % 120;
    made.slices.push_back({bytes + from, size});
    made.joined.append(made.text, from, size);
  }
  return made;
}

// The smallest pipe, its writing end not waiting: almost every write takes only part of what it
// is given or finds no room.
class SlowPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    // A write after the reader gave up must fail with EPIPE, not end the test program.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_), 0);
    ASSERT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(fds_[1], F_SETFL, O_NONBLOCK), 0);
    ::fcntl(fds_[1], F_SETPIPE_SZ, 4096);
  }
  void TearDown() override {
    closeWriter();
    ::sigaction(SIGPIPE, &old_, nullptr);
  }
  void closeWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
  struct sigaction old_ {};
};
class WriteAll : public SlowPipe {};
class WriteSlices : public SlowPipe {};

TEST_F(WriteAll, ANonBlockingPipeWithASlowReaderGetsEveryByteInOrder) {
  const std::string text = pattern(256 * 1024);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  std::string received;
  std::thread reader([&] {
    received = drain(fds_[0], deadline, ~std::size_t{0}, 1024, std::chrono::microseconds(200));
  });
  const int error = writeAll(fds_[1], text);
  closeWriter();
  reader.join();

  EXPECT_EQ(error, 0);
  ASSERT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text) << "first difference at byte "
                                << std::mismatch(text.begin(), text.end(), received.begin()).first -
                                       text.begin();
}

TEST_F(WriteSlices, EveryByteOfEverySliceArrivesInOrderThroughShortWrites) {
  const Slices made = someSlices();
  std::string received;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  std::thread reader([&] {
    received = drain(fds_[0], deadline, ~std::size_t{0}, 700, std::chrono::microseconds(0));
  });
  const int error = writeSlices(fds_[1], made.slices.data(), made.slices.size());
  closeWriter();
  reader.join();
  EXPECT_EQ(error, 0);
  ASSERT_EQ(received.size(), made.joined.size());
  EXPECT_TRUE(received == made.joined);
}

TEST_F(WriteSlices, AReaderThatGoesAwayIsTheWritesFailure) {
  const Slices made = someSlices();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  std::string received;
  std::thread reader(
      [&] { received = drain(fds_[0], deadline, 30000, 700, std::chrono::microseconds(0)); });
  const int error = writeSlices(fds_[1], made.slices.data(), made.slices.size());
  reader.join();
  EXPECT_EQ(error, EPIPE);
  EXPECT_EQ(received, made.joined.substr(0, received.size()));
}

}  // namespace
}  // namespace destain::host
