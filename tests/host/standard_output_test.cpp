// tests/host/standard_output_test.cpp - standard output's gathering writes on a real pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/descriptors.h"
#include "host/platform_names.h"

namespace destain::host {
namespace {

using Clock = std::chrono::steady_clock;

// Reads `fd` until the end of the data, `limit` bytes or `deadline`, then closes it.
std::string readUntil(int fd, std::size_t limit, Clock::time_point deadline) {
  std::string received;
  char piece[700];
  while (received.size() < limit && Clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t count = ::read(fd, piece, sizeof piece);
    if (count <= 0) break;
    received.append(piece, static_cast<std::size_t>(count));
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
  for (std::size_t i = 0; i < 20000; ++i) made.text += static_cast<char>(i % 251);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(made.text.data());
  for (std::size_t i = 0; i < 3000; ++i) {
    const std::size_t from = i * 13 % 9000;
    const std::size_t size = i % 97 == 0 ? 9000 : i * 31 % 120;
    made.slices.push_back({bytes + from, size});
    made.joined.append(made.text, from, size);
  }
  return made;
}

class WriteSlices : public ::testing::Test {
 protected:
  void SetUp() override {
    // A write after the reader gave up must fail with EPIPE, not end the test program.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_), 0);
    ASSERT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
    // A small pipe that does not wait: most writes take part of what they are given or none.
    ASSERT_EQ(::fcntl(fds_[1], F_SETFL, O_NONBLOCK), 0);
    ::fcntl(fds_[1], F_SETPIPE_SZ, 4096);
  }
  void TearDown() override {
    if (fds_[1] >= 0) ::close(fds_[1]);
    ::sigaction(SIGPIPE, &old_, nullptr);
  }
  int fds_[2] = {-1, -1};
  struct sigaction old_ {};
};

TEST_F(WriteSlices, EveryByteOfEverySliceArrivesInOrderThroughShortWrites) {
  const Slices made = someSlices();
  std::string received;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  std::thread reader([&] { received = readUntil(fds_[0], ~std::size_t{0}, deadline); });
  const int error = writeSlices(fds_[1], made.slices.data(), made.slices.size());
  ::close(fds_[1]);
  fds_[1] = -1;
  reader.join();
  EXPECT_EQ(error, 0);
  ASSERT_EQ(received.size(), made.joined.size());
  EXPECT_TRUE(received == made.joined);
}

TEST_F(WriteSlices, AReaderThatGoesAwayIsTheWritesFailure) {
  const Slices made = someSlices();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  std::string received;
  std::thread reader([&] { received = readUntil(fds_[0], 30000, deadline); });
  const int error = writeSlices(fds_[1], made.slices.data(), made.slices.size());
  reader.join();
  EXPECT_EQ(error, EPIPE);
  EXPECT_EQ(received, made.joined.substr(0, received.size()));
}

}  // namespace
}  // namespace destain::host
