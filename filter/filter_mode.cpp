// filter/filter_mode.cpp - the filter mode's loop over files, around the copy's one scan.
#include "filter/filter_mode.h"

#include <cstring>
#include <memory>

#include "control/messages.h"
#include "control/program.h"
#include "files/channels.h"

namespace destain::filter {

namespace {

// Reads and writes of 64 KiB: the size the page cache and pipes take best.
constexpr std::size_t kBlock = 64 * 1024;

// Standard output, taken in blocks: a failed write ends every later one.
class Output {
 public:
  explicit Output(platform::Streams& streams)
      : streams_(streams), bytes_(new std::uint8_t[kBlock]) {}

  bool failed() const { return !why_.empty(); }
  const std::string& why() const { return why_; }

  void append(const std::uint8_t* bytes, std::size_t size) {
    if (used_ + size > kBlock) flush();
    if (size >= kBlock) {
      send(bytes, size);
      return;
    }
    std::memcpy(bytes_.get() + used_, bytes, size);
    used_ += size;
  }
  void flush() {
    if (used_ != 0) send(bytes_.get(), used_);
    used_ = 0;
  }

 private:
  void send(const std::uint8_t* bytes, std::size_t size) {
    if (failed()) return;
    if (!streams_.write(bytes, size, why_) && why_.empty()) why_ = "short write";
  }

  platform::Streams& streams_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t used_ = 0;
  std::string why_;
};

// Copies the open input `name`: returns its exit status, the failure told.
int copyInput(platform::Streams& streams, Output& output, std::uint8_t* buffer,
              const std::string& name, Endings endings) {
  SequenceRule rule(endings);
  const std::int64_t length = streams.inputLength();
  std::int64_t consumed = 0;
  // A Ctrl-Z ended the last read: it is the end marker if nothing follows it.
  bool markerPending = false;
  std::string why;
  const auto text = [&](const std::uint8_t* run, const std::uint8_t* stop, bool) {
    output.append(run, static_cast<std::size_t>(stop - run));
  };
  for (;;) {
    const std::ptrdiff_t got = streams.read(buffer, kBlock, why);
    if (got < 0) {
      output.flush();
      streams.diagnostic(control::diagnosticLine(name, why));
      return control::kExitFailure;
    }
    if (got == 0) break;
    std::memset(buffer + got, 0, SequenceScan::kWidth);
    const std::uint8_t* marker = nullptr;
    if (markerPending) {
      marker = buffer;
    } else if (const void* found =
                   std::memchr(buffer, files::kControlZ, static_cast<std::size_t>(got))) {
      marker = static_cast<const std::uint8_t*>(found);
    }
    const std::size_t data = static_cast<std::size_t>((marker ? marker : buffer + got) - buffer);
    scanListing(rule, buffer, data, consumed + 1, text);
    if (marker != nullptr && (markerPending || marker + 1 != buffer + got)) {
      // Bytes after the Ctrl-Z: it ends the file's data before its end.
      output.flush();
      const std::int64_t place =
          consumed + static_cast<std::int64_t>(data) + (markerPending ? 0 : 1);
      streams.diagnostic(control::diagnosticLine(name, control::endMarkerProblem(place)));
      return control::kExitFailure;
    }
    markerPending = marker != nullptr;
    consumed += got;
    if (output.failed()) return control::kExitFailure;
    if (streams.progressDue()) streams.showProgress(control::progressText(name, consumed, length));
  }
  rule.finish();
  output.flush();
  if (output.failed()) return control::kExitFailure;
  if (rule.lost().sequences == 0) return control::kExitNormal;
  streams.diagnostic(control::lostTextLine(name, rule.lost().sequences, rule.lost().firstPlace));
  return control::kExitLostText;
}

}  // namespace

int runFilterMode(platform::Streams& streams, const std::vector<std::string>& names,
                  Endings endings) {
  static const std::vector<std::string> kStandardInput = {"-"};
  const std::vector<std::string>& inputs = names.empty() ? kStandardInput : names;
  Output output(streams);
  // The scan reads past the bytes it is given (each read clears what it reads there); a short
  // input touches no more of the buffer than it fills.
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBlock + SequenceScan::kWidth]);
  int status = control::kExitNormal;
  for (const std::string& name : inputs) {
    std::string why;
    if (!streams.openInput(name, why)) {
      streams.diagnostic(control::diagnosticLine(name, why));
      status = control::worseStatus(status, control::kExitFailure);
      continue;
    }
    status = control::worseStatus(status, copyInput(streams, output, buffer.get(), name, endings));
    streams.closeInput();
    streams.endProgress();
    if (output.failed()) {
      streams.diagnostic(control::writeErrorLine(name, output.why()));
      return control::kExitFailure;
    }
  }
  return status;
}

}  // namespace destain::filter
