// host/host_streams.h - the filter mode's files and standard streams on POSIX.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <string_view>

#include "host/posix/descriptors.h"
#include "platform/streams.h"

namespace destain::host {

// Files are opened by the name given, relative to the working folder, read only. A FIFO is
// waited for as any reader waits. Standard output is refused as an input when it is a regular
// file and the input is that file (the same device and inode: a link, another path). A write to
// standard output that waits for room (a non-blocking pipe shared with others) waits; SIGPIPE and
// SIGXFSZ are ignored, so that a pipe without reader or a file-size limit is a failed write that
// is told.
class HostStreams : public platform::Streams {
 public:
  HostStreams();
  ~HostStreams() override;
  HostStreams(const HostStreams&) = delete;
  HostStreams& operator=(const HostStreams&) = delete;

  bool openInput(std::string_view name, std::string& why) override;
  std::int64_t inputLength() override { return length_; }
  std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size, std::string& why) override;
  void closeInput() override;
  bool write(const std::uint8_t* bytes, std::size_t size, std::string& why) override;
  bool progressDue() override;
  void showProgress(std::string_view text) override;
  void endProgress() override;
  void diagnostic(std::string_view line) override;

 private:
  using Clock = std::chrono::steady_clock;

  int input_ = -1;
  bool ownsInput_ = false;  // input_ was opened here (not standard input)
  std::int64_t length_ = -1;
  bool outputIsFile_ = false;  // standard output is a regular file: outputFile_ tells which
  struct stat outputFile_ {};
  bool errorIsTerminal_ = false;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
  bool drawn_ = false;  // a progress line stands on standard error
};

}  // namespace destain::host
