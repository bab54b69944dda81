// tests/filter/fault_injection_test.cpp - every file service of a whole run made to fail in every
// way the failure tables tell apart, at every call of the run: report, location, exit status,
// closes and the output file's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/program.h"
#include "filter/main_flow.h"
#include "support/expected_output.h"
#include "support/fault_platform.h"
#include "support/temp_dir.h"

namespace destain::testing {
namespace {

using platform::CriticalError;
using platform::DosVersion;

constexpr std::uint16_t kBlock = 512;
constexpr std::uint8_t kEscape = 27;  // ESC, ECMA-48 8.3.48
constexpr char kTerminator = 'm';     // the final byte of SGR, ECMA-48 8.3.117
// Colour sequences of the listings: SGR (ECMA-48 8.3.117) and ED (8.3.39), each a CSI (8.3.16).
std::string csi(const std::string& rest) {
  return std::string(1, static_cast<char>(kEscape)) + "[" + rest;
}

// What the run is given.
struct Scenario {
  const char* name;
  std::string listing;
  std::optional<std::string> oldOutput;  // an output file that exists before the run
  bool sourceDevice = false;             // the source handle reports a character device
  std::uint16_t outputBits = 0;          // device bits of the output handle (0x80, 0x82)
  bool outputDevice() const { return (outputBits & 0x80) != 0; }
  bool consoleOutput() const { return (outputBits & 0x02) != 0; }
};

// Where in the run a call is made.
enum class Phase { kOpenSource, kOpenOutput, kLength, kLoop, kEnd };
// Which failure table decides the code of a refusal.
enum class Context {
  kOpenInput,
  kOpenOutputFirst,
  kCreate,
  kCloseCreated,
  kOpenOutputSecond,
  kInformation,
  kRawMode,
  kSeek,
  kTransfer,  // read or write
  kClose,
};

// One write the output channel hands the platform.
struct PlannedWrite {
  std::size_t offset = 0;  // where in the copy its bytes start
  std::size_t size = 0;    // 0: the cut at the start of the file
  bool loop = true;        // made by the loop (else by the close at the end)
};

// One platform call of a whole run, as the channel rules make it.
struct Event {
  Service service;
  std::uint32_t count;  // as ServiceCall::count
  Context context;
  Phase phase;
  std::uint16_t step;
  bool device = false;  // the handle is a character device
  std::size_t countsShown = 0;
  std::size_t copied = 0;      // bytes given to the output channel before the call
  int write = -1;              // its index in the write plan
  bool createdBefore = false;  // the output file was created earlier in the run
};

// The clean run, worked out from the listing by the loop's and the channels' rules.
struct Model {
  std::vector<Event> events;
  std::vector<int> counts;
  std::string copied;
  std::vector<PlannedWrite> writes;
  bool closes = false;  // the loop ends normally and the closing messages are shown
};

// The writes of the output channel when it is given `copied` bytes in all: a file takes them in
// blocks of 512 when the 513th, 1025th, ... byte arrives (the first time after the cut of the
// file), the rest at the close; a character device takes each byte at once.
std::vector<PlannedWrite> writePlan(const Scenario& s, std::size_t copied) {
  std::vector<PlannedWrite> plan;
  if (s.outputDevice()) {
    for (std::size_t i = 0; i < copied; ++i) plan.push_back({i, 1, true});
    return plan;
  }
  std::size_t written = 0;
  for (std::size_t trigger = kBlock; trigger < copied; trigger += kBlock) {
    if (written == 0) plan.push_back({0, 0, true});
    plan.push_back({written, kBlock, true});
    written += kBlock;
  }
  if (written == 0) plan.push_back({0, 0, false});
  if (copied > written) plan.push_back({written, copied - written, false});
  return plan;
}

Model model(const Scenario& s) {
  Model m;
  bool created = false;
  auto add = [&](Service service, std::uint32_t count, Context context, Phase phase,
                 std::uint16_t step, bool device = false, int write = -1) {
    m.events.push_back({service, count, context, phase, step, device, m.counts.size(),
                        m.copied.size(), write, created});
  };
  add(Service::kOpen, 0, Context::kOpenInput, Phase::kOpenSource, filter::kStepOpenSource);
  add(Service::kInformation, 0, Context::kInformation, Phase::kOpenSource, filter::kStepOpenSource,
      s.sourceDevice);
  if (s.sourceDevice) {
    add(Service::kRawMode, 0, Context::kRawMode, Phase::kOpenSource, filter::kStepOpenSource, true);
  }
  add(Service::kOpen, 1, Context::kOpenOutputFirst, Phase::kOpenOutput, filter::kStepOpenOutput);
  if (!s.oldOutput) {
    add(Service::kCreate, 0, Context::kCreate, Phase::kOpenOutput, filter::kStepOpenOutput);
    created = true;
    add(Service::kClose, 0, Context::kCloseCreated, Phase::kOpenOutput, filter::kStepOpenOutput);
    add(Service::kOpen, 1, Context::kOpenOutputSecond, Phase::kOpenOutput, filter::kStepOpenOutput);
  }
  add(Service::kInformation, 0, Context::kInformation, Phase::kOpenOutput, filter::kStepOpenOutput,
      s.outputDevice());
  if (s.outputDevice()) {
    add(Service::kRawMode, 0, Context::kRawMode, Phase::kOpenOutput, filter::kStepOpenOutput, true);
  }
  const std::size_t length = s.sourceDevice ? 1 : s.listing.size();
  if (!s.sourceDevice) {
    for (std::uint32_t method : {1u, 2u, 0u}) {
      add(Service::kSeek, method, Context::kSeek, Phase::kLength, filter::kStepSourceLength);
    }
  }

  // The loop, one byte at a time; a read is made for each new block of the source.
  std::size_t count = 0;
  std::size_t planned = 0;  // writes of the plan made so far
  const std::vector<PlannedWrite> plan = writePlan(s, [&] {
    // The number of bytes copied by the whole loop, found by a dry run.
    std::size_t n = 0, at = 0;
    while (at < length) {
      const auto byte = static_cast<std::uint8_t>(s.listing[at++]);
      if (byte == kEscape) {
        while (at < length && s.listing[at++] != kTerminator) {
        }
      } else {
        ++n;
      }
    }
    return n;
  }());
  m.writes = plan;
  auto read = [&](bool inSequence) {
    const std::size_t index = count - 1;
    if (s.sourceDevice || index % kBlock == 0) {
      add(Service::kRead, s.sourceDevice ? 1 : kBlock, Context::kTransfer, Phase::kLoop,
          inSequence ? filter::kStepReadSkipped : filter::kStepReadChar, s.sourceDevice);
    }
    return static_cast<std::uint8_t>(s.listing[index]);
  };
  auto emitLoopWrites = [&](std::uint16_t step) {
    while (planned < plan.size() && plan[planned].loop &&
           (s.outputDevice() ? plan[planned].offset + 1 == m.copied.size()
                             : plan[planned].offset + kBlock == m.copied.size())) {
      add(Service::kWrite, static_cast<std::uint32_t>(plan[planned].size), Context::kTransfer,
          Phase::kLoop, step, s.outputDevice(), static_cast<int>(planned));
      ++planned;
    }
  };
  for (;;) {
    ++count;
    m.counts.push_back(static_cast<int>(count));
    const std::uint8_t byte = read(false);
    bool quiet = false;
    if (byte == kEscape) {
      for (;;) {
        if (count >= length) {
          quiet = true;
          break;
        }
        ++count;
        if (read(true) == kTerminator) break;
      }
    } else if (s.outputDevice()) {
      m.copied.push_back(static_cast<char>(byte));
      emitLoopWrites(filter::kStepEndCopy);
    } else {
      // A full buffer goes out when the next byte arrives.
      emitLoopWrites(filter::kStepCopyChar);
      m.copied.push_back(static_cast<char>(byte));
    }
    if (quiet) break;
    if (count >= length) {
      m.closes = true;
      break;
    }
  }

  // The end: channel 1 closed, then channel 2 written out and closed.
  add(Service::kClose, 0, Context::kClose, Phase::kEnd, filter::kStepEnd, s.sourceDevice);
  for (; planned < plan.size(); ++planned) {
    add(Service::kWrite, static_cast<std::uint32_t>(plan[planned].size), Context::kTransfer,
        Phase::kEnd, filter::kStepEnd, false, static_cast<int>(planned));
  }
  add(Service::kClose, 0, Context::kClose, Phase::kEnd, filter::kStepEnd, s.outputDevice());
  return m;
}

// One way a call can fail.
struct Failure {
  std::string name;
  Fault::Kind kind;
  std::uint16_t error = 0;
  std::uint16_t extended = 0;
  bool beforeExtendedErrors = false;  // DOS 2.10: no extended error to ask
  // Refusals: the code in each context.
  ErrorCode openInput = 0, openOutputFirst = 0, create = 0, openOutputSecond = 0, fileIo = 0;
  // Critical conditions: the condition and its code.
  CriticalError critical{};
  ErrorCode criticalCode = 0;
  bool criticalInDiskReset = false;
  // Short writes: bytes kept (`keptAllButOne`: one fewer than asked).
  std::uint16_t kept = 0;
  bool keptAllButOne = false;
};

std::vector<Failure> failures() {
  std::vector<Failure> list;
  struct Refusal {
    const char* name;
    std::uint16_t error, extended;
    bool v2;
    ErrorCode openInput, openOutputFirst, create, openOutputSecond, fileIo;
  };
  // openOutputFirst 0: "file not found" there means create the file, and the run goes on.
  const Refusal refusals[] = {
      {"file not found", 2, 2, false, 53, 0, 53, 53, 75},
      {"path not found", 3, 3, false, 76, 76, 67, 67, 75},
      {"no free handle", 4, 4, false, 67, 67, 67, 67, 75},
      // The host answers this for no permission, for a folder, FIFO, socket or device node at
      // either name, for a symbolic link at the copy's name, and for a close that reports no
      // space or quota (as network file systems do).
      {"access denied", 5, 5, false, 75, 75, 75, 75, 75},
      // The host answers this for a copy's name that is the listing or standard output (by a
      // link, another name or another spelling), while standard output is the listing, and for
      // a copy another process holds.
      {"access denied, sharing violation", 5, 32, false, 70, 70, 75, 70, 70},
      {"access denied, lock violation", 5, 33, false, 70, 70, 75, 70, 70},
      {"access denied, directory full", 5, 82, false, 75, 75, 67, 75, 75},
      {"access denied before extended errors", 5, 32, true, 75, 75, 67, 75, 75},
      {"invalid handle", 6, 6, false, 53, 67, 67, 67, 75},
      {"no memory", 8, 8, false, 53, 67, 67, 67, 75},
      // The host answers this for an absolute name on a drive that is not mapped.
      {"invalid drive", 15, 15, false, 53, 67, 67, 67, 75},
      {"general failure", 31, 31, false, 53, 67, 67, 67, 75},
      {"sharing violation as the error", 32, 32, false, 53, 67, 67, 67, 70},
      {"general failure, lock violation", 31, 33, false, 53, 67, 67, 67, 70},
  };
  for (const Refusal& r : refusals) {
    Failure f{std::string("refused: ") + r.name, Fault::Kind::kRefuse, r.error, r.extended, r.v2};
    f.openInput = r.openInput;
    f.openOutputFirst = r.openOutputFirst;
    f.create = r.create;
    f.openOutputSecond = r.openOutputSecond;
    f.fileIo = r.fileIo;
    list.push_back(f);
  }
  struct Critical {
    const char* name;
    CriticalError error;
    std::uint16_t extended;
    bool v2;
    ErrorCode code;
    bool inReset;
  };
  const Critical criticals[] = {
      {"sharing violation", {0x02, true, true}, 32, false, 70, false},
      {"lock violation", {0x0C, true, true}, 33, false, 70, false},
      {"sharing violation before extended errors", {0x02, true, true}, 32, true, 71, false},
      {"write-protected", {0x00, true, true}, 0, false, 70, false},
      {"write-protected, failing again in the disk reset", {0x00, true, true}, 0, false, 70, true},
      {"unit not recognised", {0x01, true, true}, 0, false, 68, false},
      {"out of paper", {0x09, false, false}, 0, false, 27, false},
      {"write fault", {0x0A, false, false}, 0, false, 25, false},
      {"write fault on a disk", {0x0A, true, true}, 0, false, 25, false},
      {"drive not ready", {0x02, true, false}, 0, false, 71, false},
      {"not ready on a block device's header", {0x02, false, true}, 0, false, 71, false},
      {"media not recognised", {0x07, true, true}, 0, false, 72, false},
      {"disk read fault", {0x0B, true, true}, 0, false, 57, false},
      {"disk general failure", {0x0C, true, true}, 0, false, 57, false},
      {"device not ready", {0x02, false, false}, 0, false, 24, false},
      {"device read fault", {0x0B, false, false}, 0, false, 57, false},
      {"device with unknown media", {0x07, false, false}, 0, false, 57, false},
  };
  for (const Critical& c : criticals) {
    Failure f{std::string("critical: ") + c.name, Fault::Kind::kCritical, 0, c.extended, c.v2};
    f.critical = c.error;
    f.criticalCode = c.code;
    f.criticalInDiskReset = c.inReset;
    list.push_back(f);
  }
  for (std::uint16_t kept : {0, 1}) {
    Failure f{"short write keeping " + std::to_string(kept), Fault::Kind::kShortWrite};
    f.kept = kept;
    list.push_back(f);
  }
  Failure allButOne{"short write one byte short", Fault::Kind::kShortWrite};
  allButOne.keptAllButOne = true;
  list.push_back(allButOne);
  return list;
}

// The code a failure of `event` must raise: 0 when the run goes on as if nothing failed, -1 when
// the failure does not apply to the call.
int expectedCode(const Scenario& s, const Event& event, const Failure& f) {
  switch (f.kind) {
    case Fault::Kind::kCritical:
      return f.criticalCode;
    case Fault::Kind::kShortWrite: {
      if (event.service != Service::kWrite || event.count == 0) return -1;
      const std::uint32_t kept = f.keptAllButOne ? event.count - 1 : f.kept;
      if (kept >= event.count) return -1;
      if (!event.device) return 61;
      // The console output device may stop one byte short of a complete write.
      return s.consoleOutput() && kept + 1 == event.count ? 0 : 57;
    }
    case Fault::Kind::kRefuse:
      break;
  }
  switch (event.context) {
    case Context::kOpenInput:
      return f.openInput;
    case Context::kOpenOutputFirst:
      return f.openOutputFirst;
    case Context::kCreate:
      return f.create;
    case Context::kCloseCreated:
      return f.fileIo;
    case Context::kOpenOutputSecond:
      return f.openOutputSecond;
    case Context::kInformation:
      // A handle the system cannot tell about is taken for a file; a device would then be
      // taken for one too, which is another run altogether.
      return event.device ? -1 : 0;
    case Context::kRawMode:
      return 57;
    case Context::kSeek:
      return 63;
    case Context::kTransfer:
    case Context::kClose:
      return event.device ? 57 : f.fileIo;
  }
  return -1;
}

std::string reportText(ErrorCode code) {
  static const std::map<ErrorCode, std::string> texts = {
      {24, kDeviceTimeout},       {25, kDeviceFault},   {27, kOutOfPaper},
      {53, kFileNotFound},        {57, kDeviceIoError}, {61, kDiskFull},
      {63, kBadRecordNumber},     {67, kTooManyFiles},  {68, kDeviceUnavailable},
      {70, kPermissionDenied},    {71, kDiskNotReady},  {72, kDiskMediaError},
      {75, kPathFileAccessError}, {76, kPathNotFound},
  };
  return texts.at(code);
}

std::string hex4(std::uint16_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (int shift = 12; shift >= 0; shift -= 4) text.push_back(digits[(value >> shift) & 15]);
  return text;
}

const std::string kTyped = "src";

// Standard output of a run that got as far as `event` (everything, for none) and then ended with
// `code` (0: the normal end).
std::string expectedOutput(const Scenario& s, const Model& m, const Event* event, int code) {
  std::string text = kHead + kTyped + "\r\n";
  const Phase phase = event ? event->phase : Phase::kEnd;
  const std::size_t counts = event ? event->countsShown : m.counts.size();
  if (phase == Phase::kLoop || phase == Phase::kEnd) {
    const std::vector<int> shown(m.counts.begin(),
                                 m.counts.begin() + static_cast<std::ptrdiff_t>(counts));
    text +=
        lengthAndCounts(static_cast<std::int64_t>(s.sourceDevice ? 1 : s.listing.size()), shown);
  }
  if (phase == Phase::kEnd && m.closes) text += closing(kTyped);
  if (code != 0) text += report(reportText(static_cast<ErrorCode>(code)), hex4(event->step));
  return text;
}

// The output file after the run: the old content (if any) with the plan's writes made in order,
// each at the file's position, up to the one that fails at `event` (none: the clean run).
std::optional<std::string> expectedFile(const Scenario& s, const Model& m, const Event* event,
                                        const Failure* f, int code) {
  if (event != nullptr && code == 0) {
    if (f->kind != Fault::Kind::kShortWrite) return expectedFile(s, m, nullptr, nullptr, 0);
  } else if (event != nullptr && event->phase == Phase::kOpenSource) {
    return s.oldOutput;
  } else if (event != nullptr && event->phase == Phase::kOpenOutput) {
    return event->createdBefore ? std::optional<std::string>("") : s.oldOutput;
  }
  const bool atWrite = event != nullptr && event->write >= 0;
  const std::size_t copied = event == nullptr || atWrite ? m.copied.size() : event->copied;
  const std::vector<PlannedWrite> plan = atWrite ? m.writes : writePlan(s, copied);
  std::string file = s.oldOutput.value_or("");
  std::size_t position = 0;
  auto write = [&](std::size_t offset, std::size_t size) {
    if (file.size() < position + size) file.resize(position + size);
    file.replace(position, size, m.copied, offset, size);
    position += size;
  };
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const PlannedWrite& w = plan[i];
    if (atWrite && static_cast<int>(i) == event->write) {
      if (f->kind == Fault::Kind::kShortWrite) {
        write(w.offset, f->keptAllButOne ? w.size - 1 : f->kept);
        if (code == 0) continue;
        break;
      }
      // A refused cut leaves the block in the buffer, and the close writes it over the old
      // content; a refused write of bytes drops them.
      if (w.size == 0 && w.loop) write(0, kBlock);
      break;
    }
    if (w.size == 0) {
      file.resize(position);
    } else {
      write(w.offset, w.size);
    }
  }
  return file;
}

std::string describe(const std::vector<ServiceCall>& calls) {
  std::string text;
  for (const ServiceCall& call : calls) {
    text += std::string(serviceName(call.service)) + "(" + std::to_string(call.count) + ") ";
  }
  return text;
}

struct Outcome {
  std::string output;
  int status = -1;
  std::optional<std::string> file;
  std::string closeProblems;
  int diskResets = 0;
  bool injected = false;
  std::vector<ServiceCall> calls;
};

class FaultInjection : public ::testing::Test {
 protected:
  Outcome run(const Scenario& s, const Fault& fault, const Failure* f) {
    const auto source = dir_.path() / "SRC";
    const auto output = dir_.path() / "src.$$$";
    std::filesystem::remove(output);
    dir_.write("SRC", s.listing);
    if (s.oldOutput) dir_.write("src.$$$", *s.oldOutput);

    auto platform = std::make_unique<FaultPlatform>(dir_.path());
    platform->input = kTyped + "\r";
    platform->fault = fault;
    if (f != nullptr && f->beforeExtendedErrors) platform->dosVersion = DosVersion{2, 10};
    platform->criticalInDiskReset = f != nullptr && f->criticalInDiskReset;
    if (s.sourceDevice) platform->deviceBits.push_back({"C:\\SRC", 0x80});
    if (s.outputBits != 0) platform->deviceBits.push_back({"C:\\SRC.$$$", s.outputBits});

    Outcome outcome;
    outcome.status = control::startProgram(*platform, filter::runFilter);
    outcome.output = platform->stdoutText();
    if (std::filesystem::exists(output)) outcome.file = readFile(output);
    outcome.closeProblems = platform->closeProblems();
    outcome.diskResets = platform->diskResets;
    outcome.injected = platform->injected;
    outcome.calls = platform->calls;
    EXPECT_EQ(readFile(source), s.listing) << "the source is only ever read";
    return outcome;
  }

  TempDir dir_;
};

std::string testListing() {
  // Text lines without a lower-case m, colour sequences here and there: one before the first
  // block ends, one that runs across the second block boundary (offset 1024), and a plain byte at
  // 512 so that the second block is read by a plain pass.
  std::string text;
  for (int i = 0; text.size() < 1300; ++i) {
    text += static_cast<char>('A' + i % 26);
    if (i % 40 == 39) text += "\r\n";
  }
  text.resize(1300);
  auto put = [&](std::size_t at, const std::string& sequence) {
    text.replace(at, sequence.size(), sequence);
  };
  put(100, csi("1;33m"));
  put(700, csi("0m"));
  put(1020, csi("0;1;37;40m"));
  put(1200, csi("2J") + "\r\nM" + csi("5m"));
  return text;
}

TEST_F(FaultInjection, EveryServiceFailsInEveryWayAtEveryCallOfARun) {
  const std::string listing = testListing();
  const std::string shortListing = "AB" + csi("1m") + "CD!";
  const Scenario scenarios[] = {
      {"a new output file", listing, std::nullopt},
      {"an existing longer output file", listing, std::string(3000, 'o')},
      {"a source that is a character device", listing, std::nullopt, true},
      {"an output that is a character device", shortListing, std::nullopt, false, 0x80},
      {"an output that is the console device", shortListing, std::nullopt, false, 0x82},
  };
  const std::vector<Failure> kinds = failures();
  int cases = 0;
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    const Model m = model(s);

    // The clean run makes exactly the calls the rules say, in order.
    const Outcome clean = run(s, Fault{}, nullptr);
    std::vector<ServiceCall> expectedCalls;
    for (const Event& e : m.events) expectedCalls.push_back({e.service, 0, e.count});
    ASSERT_EQ(describe(clean.calls), describe(expectedCalls));
    ASSERT_EQ(clean.output, expectedOutput(s, m, nullptr, 0));
    // The long listing's screen clear is no colour code: it is dropped up to the next "m", and
    // the run tells that text may be lost. A device's length is 0: nothing is read past the
    // first byte.
    const bool lost = !s.sourceDevice && s.listing.find(csi("2J")) != std::string::npos;
    ASSERT_EQ(clean.status, lost ? 3 : 0);
    ASSERT_EQ(clean.file, expectedFile(s, m, nullptr, nullptr, 0));
    ASSERT_EQ(clean.closeProblems, "");

    int occurrences[kServiceCount] = {};
    for (const Event& event : m.events) {
      const int occurrence = ++occurrences[static_cast<int>(event.service)];
      for (const Failure& f : kinds) {
        const int code = expectedCode(s, event, f);
        if (code < 0) continue;
        ++cases;
        Fault fault;
        fault.service = event.service;
        fault.occurrence = occurrence;
        fault.kind = f.kind;
        fault.error = f.error;
        fault.extended = f.extended;
        fault.critical = f.critical;
        fault.kept = f.keptAllButOne ? static_cast<std::uint16_t>(event.count - 1) : f.kept;
        const Outcome outcome = run(s, fault, &f);
        const std::string where = std::string(serviceName(event.service)) + " #" +
                                  std::to_string(occurrence) + ", " + f.name;
        const Event* at = code == 0 ? nullptr : &event;
        EXPECT_TRUE(outcome.injected) << where;
        EXPECT_EQ(outcome.output, expectedOutput(s, m, at, code)) << where;
        EXPECT_EQ(outcome.status, code == 0 ? clean.status : 1) << where;
        EXPECT_EQ(outcome.closeProblems, "") << where;
        EXPECT_EQ(outcome.file, expectedFile(s, m, &event, &f, code)) << where;
        const bool writeProtected = f.kind == Fault::Kind::kCritical && f.critical.errorNumber == 0;
        EXPECT_EQ(outcome.diskResets, writeProtected ? 1 : 0) << where;
        if (::testing::Test::HasFailure()) {
          ADD_FAILURE() << "calls: " << describe(outcome.calls);
          return;
        }
      }
    }
  }
  // Every call of the five runs, each in every way that applies to it.
  EXPECT_GT(cases, 2000);
  RecordProperty("cases", cases);
}

TEST_F(FaultInjection, TheTestListingReadsItsThirdBlockInsideASequence) {
  const Scenario s{"a new output file", testListing(), std::nullopt};
  const Model m = model(s);
  std::vector<std::uint16_t> readSteps;
  for (const Event& e : m.events) {
    if (e.service == Service::kRead) readSteps.push_back(e.step);
  }
  EXPECT_EQ(readSteps, (std::vector<std::uint16_t>{filter::kStepReadChar, filter::kStepReadChar,
                                                   filter::kStepReadSkipped}));
  EXPECT_GT(m.copied.size(), 1024u);
}

}  // namespace
}  // namespace destain::testing
