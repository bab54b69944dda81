// tests/system/host_safety_test.cpp - the real binary against everything the host can put at the
// listing's name, the copy's name and the standard streams: links, FIFOs, a second run, closed
// and failing streams, a deleted working folder, unsound drive tables. The listing is never
// harmed, nothing is written but the copy, and every failure is told.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/strip_model.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace destain::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A run that blocks anywhere fails its row after this long instead of hanging the test. A run
// takes a fraction of a second, a sanitized one on a machine loaded by other builds and tests
// some seconds.
constexpr auto kTimeBound = 30s;

// Where the run's standard output or error goes; the shell's words are those for standard output.
enum class Target {
  kPipe,             // a pipe the test reads
  kClosed,           // >&-
  kDevFull,          // > /dev/full
  kBrokenPipe,       // a pipe whose reading end is closed before the run
  kCopyFile,         // > 'DIR.$$$'
  kAppendCopy,       // >> 'DIR.$$$'
  kAppendListing,    // >> DIR
  kLog,              // > log
  kErrors,           // > ERRORS
  kOpenListing,      // 1<> DIR
  kOpenListingLink,  // 1<> LINK, LINK a hard link to DIR made just before
  kAsOutput,         // standard error only: 2>&1
};

struct Streams {
  std::optional<std::string> input;  // standard input's bytes; nullopt: <&-
  Target output = Target::kPipe;
  Target error = Target::kPipe;
  long fileSizeLimit = -1;  // ulimit -f, in bytes; -1 none
};

// The binary started in `folder` (in `workIn` instead when it is given, which the child removes
// before it starts the binary when `deleteWorkIn`), with `environment` over the test's own less
// its DESTAIN_DRIVES, the streams as `streams` says and the rows' time bound. Standard output is
// read only when finish() or readUntil() ask for it.
std::unique_ptr<Child> spawn(const fs::path& folder, const Streams& streams,
                             const std::vector<std::string>& environment,
                             const fs::path& workIn = {}, bool deleteWorkIn = false) {
  const fs::path listing = folder / "DIR";
  const fs::path copy = folder / "DIR.$$$";
  const fs::path link = folder / "LINK";
  RunOptions options;
  options.workingDirectory = workIn.empty() ? folder : workIn;
  options.removeWorkingDirectory = deleteWorkIn;
  options.environment = {"DESTAIN_DRIVES"};
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  options.fileSizeLimit = streams.fileSizeLimit;
  options.timeBound = kTimeBound;
  if (!streams.input) options.input = Stream::closed();
  const auto where = [&](Target target) {
    switch (target) {
      case Target::kPipe:
        return Stream::pipe();
      case Target::kBrokenPipe:
        return Stream::unreadPipe();
      case Target::kClosed:
        return Stream::closed();
      case Target::kDevFull:
        return Stream::file("/dev/full", O_WRONLY);
      case Target::kCopyFile:
        return Stream::file(copy, O_WRONLY | O_CREAT | O_TRUNC);
      case Target::kAppendCopy:
        return Stream::file(copy, O_WRONLY | O_CREAT | O_APPEND);
      case Target::kAppendListing:
        return Stream::file(listing, O_WRONLY | O_APPEND);
      case Target::kLog:
        return Stream::file(folder / "log", O_WRONLY | O_CREAT | O_TRUNC);
      case Target::kErrors:
        return Stream::file(folder / "ERRORS", O_WRONLY | O_CREAT | O_TRUNC);
      case Target::kOpenListing:
        return Stream::file(listing, O_RDWR);
      case Target::kOpenListingLink:
        if (::link(listing.c_str(), link.c_str()) != 0) throw std::runtime_error("link");
        return Stream::file(link, O_RDWR);
      case Target::kAsOutput:
        return Stream::standardOutput();
    }
    return Stream::pipe();
  };
  options.output = where(streams.output);
  options.error = where(streams.error);
  return std::make_unique<Child>(streams.input.value_or(""), options);
}

// The listing of every row: 64 KiB of coloured text, enough that a run which nobody reads stalls
// in its count with both files open.
std::string theListing() {
  std::string text;
  for (int i = 0; text.size() < 64 * 1024; ++i) {
    text += "\x1b[1;3" + std::to_string(i % 8) + "mFILE" + std::to_string(i) + "\x1b[0m  1024\r\n";
  }
  return text;
}

const std::string kListing = theListing();
const StripExpectation kStrip = stripModel(kListing);
const std::string kCopied = kStrip.copied;

std::string failed(const std::string& typed, const std::string& text, const std::string& at) {
  return kHead + typed + "\r\n" + report(text, at);
}
std::string copiedRun(const std::string& typed) {
  return stripModelOutput(typed, static_cast<std::int64_t>(kListing.size()), kStrip);
}

// A file-size limit that cuts the copy, a whole number of its blocks, and the log long before.
constexpr long kSizeLimit = 32 * 512;

// What a row puts into the folder beside the listing DIR before its run.
enum class Setup {
  kNone,
  kSymlinkToListing,  // DIR.$$$ -> DIR
  kSymlinkToOther,    // DIR.$$$ -> OTHER
  kDanglingSymlink,   // DIR.$$$ -> NOWHERE
  kHardLinkToListing,
  kHardLinkToOther,
  kFifoListing,   // FIFO as LIST (typed "list")
  kFifoCopy,      // FIFO as DIR.$$$
  kRunHoldsCopy,  // another run copies DIR and is held with DIR.$$$ open
  kWorkInDeletedFolder,
  kListingIsHeldCopy,   // M -> dir.$$$, which another run holds, copying DIR
  kCopyIsHeldListing,   // K, and K.$$$ a hard link to DIR, which another run holds, copying it
  kLengthReadsZero,     // HOST -> /proc/sys/kernel/hostname
  kNoLengthStatus,      // STATUS -> /proc/self/status, whose end cannot be sought
  kNoLengthCpuinfo,     // CPU -> /proc/cpuinfo, the same
  kLinkLoop,            // LOOP -> LOOP
  kLeaseOnListing,      // the test holds a write lease on DIR
  kLeaseOnCopy,         // DIR.$$$ "old", and the test holds a write lease on it
  kCopyInPreparedForm,  // ABCDEFGH, and abcdefgh$$$ beside it
  kPlantedCopy,         // DIR.$$$ another user's, in a world-writable sticky folder (as root)
};

struct Row {
  const char* name;
  Setup setup = Setup::kNone;
  bool partner = false;  // FIFO rows: the test holds the FIFO's other end open
  Streams streams;
  std::vector<std::string> environment{};  // {}: DESTAIN_DRIVES=C=<folder>
  int status = 0;
  std::string output;  // standard output (for kPipe), or what landed in the redirected file
  std::string error;   // standard error
  // Files afterwards, relative to the folder: content, or nullopt when there must be none (a
  // symlink, FIFO or folder standing there counts as none).
  std::map<std::string, std::optional<std::string>> files;
};

// Equal texts, or where the first difference is, with a little of each around it: the texts here
// run to hundreds of kilobytes.
::testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
         << at << ": \"" << actual.substr(from, 80) << "\" instead of \""
         << expected.substr(from, 80) << "\"";
}

std::string drivesProblem(const std::string& entry, const std::string& what) {
  return "destain: DESTAIN_DRIVES entry '" + entry + "'" + what + "\n";
}

TEST(HostSafety, TheListingIsNeverHarmedAndEveryFailureIsTold) {
  TempDir dir;
  const std::string root = dir.path().string();
  const std::string drives = "DESTAIN_DRIVES=C=" + root;
  const Streams typedDir{.input = "dir\r\n"};
  const std::optional<std::string> none;
  dir.write("FILE", "not a folder");

  const std::vector<Row> rows = {
      {.name = "a symlink at the copy's name to the listing",
       .setup = Setup::kSymlinkToListing,
       .streams = typedDir,
       .status = 1,
       .output = failed("dir", kPermissionDenied, kAtCopy),
       .error = reportOnStandardError("dir", kPermissionDenied, kAtCopy),
       .files = {{"DIR.$$$", none}}},
      {.name = "a symlink at the copy's name to another file",
       .setup = Setup::kSymlinkToOther,
       .streams = typedDir,
       .status = 1,
       .output = failed("dir", kPathFileAccessError, kAtCopy),
       .error = reportOnStandardError("dir", kPathFileAccessError, kAtCopy),
       .files = {{"DIR.$$$", none}, {"OTHER", "other"}}},
      {.name = "a dangling symlink at the copy's name",
       .setup = Setup::kDanglingSymlink,
       .streams = typedDir,
       .status = 1,
       .output = failed("dir", kPathFileAccessError, kAtCopy),
       .error = reportOnStandardError("dir", kPathFileAccessError, kAtCopy),
       .files = {{"DIR.$$$", none}, {"NOWHERE", none}}},
      {.name = "a hard link at the copy's name to the listing",
       .setup = Setup::kHardLinkToListing,
       .streams = typedDir,
       .status = 1,
       .output = failed("dir", kPermissionDenied, kAtCopy),
       .error = reportOnStandardError("dir", kPermissionDenied, kAtCopy),
       .files = {{"DIR.$$$", kListing}}},
      // Another name of a file nothing else uses is that file: it gets the copy.
      {.name = "a hard link at the copy's name to another file",
       .setup = Setup::kHardLinkToOther,
       .streams = typedDir,
       .status = 0,
       .output = copiedRun("dir"),
       .error = "",
       .files = {{"dir.$$$", kCopied}, {"OTHER", kCopied}}},
      {.name = "a FIFO as the listing",
       .setup = Setup::kFifoListing,
       .streams = Streams{.input = "list\r\n"},
       .status = 1,
       .output = failed("list", kPathFileAccessError, kAtListing),
       .error = reportOnStandardError("list", kPathFileAccessError, kAtListing),
       .files = {{"LIST.$$$", none}}},
      {.name = "a FIFO as the listing, its writer there",
       .setup = Setup::kFifoListing,
       .partner = true,
       .streams = Streams{.input = "list\r\n"},
       .status = 1,
       .output = failed("list", kPathFileAccessError, kAtListing),
       .error = reportOnStandardError("list", kPathFileAccessError, kAtListing),
       .files = {{"LIST.$$$", none}}},
      {.name = "a FIFO at the copy's name",
       .setup = Setup::kFifoCopy,
       .streams = typedDir,
       .status = 1,
       .output = failed("dir", kPathFileAccessError, kAtCopy),
       .error = reportOnStandardError("dir", kPathFileAccessError, kAtCopy),
       .files = {{"DIR.$$$", none}}},
      {.name = "a FIFO at the copy's name, its reader there",
       .setup = Setup::kFifoCopy,
       .partner = true,
       .streams = typedDir,
       .status = 1,
       .output = failed("dir", kPathFileAccessError, kAtCopy),
       .error = reportOnStandardError("dir", kPathFileAccessError, kAtCopy),
       .files = {{"DIR.$$$", none}}},
      {.name = "a copy another run holds",
       .setup = Setup::kRunHoldsCopy,
       .streams = typedDir,
       .status = 1,
       .output = failed("dir", kPermissionDenied, kAtCopy),
       .error = reportOnStandardError("dir", kPermissionDenied, kAtCopy),
       .files = {{"dir.$$$", kCopied}}},
      {.name = "standard output closed",
       .streams = Streams{.input = "dir\r\n", .output = Target::kClosed},
       .status = 0,
       .output = "",
       .error = "",
       .files = {{"dir.$$$", kCopied}}},
      {.name = "standard output and standard error closed",
       .streams = Streams{.input = "dir\r\n", .output = Target::kClosed, .error = Target::kClosed},
       .status = 0,
       .output = "",
       .error = "",
       .files = {{"dir.$$$", kCopied}}},
      // No path at all: standard input ends before a line does. Standard output is /dev/null,
      // so the report is told on standard error.
      {.name = "standard input and standard output closed",
       .streams = Streams{.input = none, .output = Target::kClosed},
       .status = 1,
       .output = "",
       .error = reportOnStandardError(kInputPastEnd, kAtReadLine),
       .files = {{"DIR.$$$", none}}},
      {.name = "standard output on a full device",
       .streams = Streams{.input = "dir\r\n", .output = Target::kDevFull},
       .status = 1,
       .output = "",
       .error = writeErrorLine("dir", "No space left on device"),
       .files = {{"dir.$$$", kCopied}}},
      {.name = "standard output a pipe without reader",
       .streams = Streams{.input = "dir\r\n", .output = Target::kBrokenPipe},
       .status = 1,
       .output = "",
       .error = writeErrorLine("dir", "Broken pipe"),
       .files = {{"dir.$$$", kCopied}}},
      // A log in a file holds the report; standard error tells it as well, and a full disk that
      // cuts both the log and the copy is told there.
      {.name = "standard output a log",
       .streams = Streams{.input = "dir\r\n", .output = Target::kLog},
       .status = 0,
       .output = "",
       .error = "",
       .files = {{"log", copiedRun("dir")}, {"dir.$$$", kCopied}}},
      {.name = "standard output a log, a failure",
       .streams = Streams{.input = "nothere\r\n", .output = Target::kLog},
       .status = 1,
       .output = "",
       .error = reportOnStandardError("nothere", kFileNotFound, kAtListing),
       .files = {{"log", failed("nothere", kFileNotFound, kAtListing)}}},
      {.name = "standard output a log and standard error the same file",
       .streams =
           Streams{.input = "nothere\r\n", .output = Target::kLog, .error = Target::kAsOutput},
       .status = 1,
       .output = "",
       .error = "",
       .files = {{"log", failed("nothere", kFileNotFound, kAtListing)}}},
      {.name = "standard error a file of its own",
       .streams = Streams{.input = "nothere\r\n", .output = Target::kLog, .error = Target::kErrors},
       .status = 1,
       .output = "",
       .error = "",
       .files = {{"log", failed("nothere", kFileNotFound, kAtListing)},
                 {"ERRORS", reportOnStandardError("nothere", kFileNotFound, kAtListing)}}},
      {.name = "a log and the copy cut short by a file-size limit",
       .streams = Streams{.input = "dir\r\n",
                          .output = Target::kLog,
                          .error = Target::kPipe,
                          .fileSizeLimit = kSizeLimit},
       .status = 1,
       .output = "",
       .error = reportOnStandardError("dir", kDiskFull, kAtLoopWrite) +
                writeErrorLine("dir", "File too large"),
       .files = {{"log", copiedRun("dir").substr(0, kSizeLimit)},
                 {"dir.$$$", kCopied.substr(0, kSizeLimit)}}},
      // Standard output that is the listing or the copy gets nothing, not even the report.
      {.name = "standard output is the copy's file",
       .streams = Streams{.input = "dir\r\n", .output = Target::kCopyFile},
       .status = 1,
       .output = "",
       .error = reportOnStandardError("dir", kPermissionDenied, kAtCopy),
       .files = {{"DIR.$$$", ""}}},
      {.name = "standard output appends to the listing",
       .streams = Streams{.input = "dir\r\n", .output = Target::kAppendListing},
       .status = 1,
       .output = "",
       .error = reportOnStandardError("dir", kPermissionDenied, kAtCopy),
       .files = {{"DIR.$$$", none}}},
      {.name = "standard output opened on the listing",
       .streams = Streams{.input = "dir\r\n", .output = Target::kOpenListing},
       .status = 1,
       .output = "",
       .error = reportOnStandardError("dir", kPermissionDenied, kAtCopy),
       .files = {{"DIR.$$$", none}}},
      {.name = "standard output opened on a hard link to the listing",
       .streams = Streams{.input = "dir\r\n", .output = Target::kOpenListingLink},
       .status = 1,
       .output = "",
       .error = reportOnStandardError("dir", kPermissionDenied, kAtCopy),
       .files = {{"DIR.$$$", none}, {"LINK", kListing}}},
      {.name = "standard output and standard error opened on the listing",
       .streams =
           Streams{.input = "dir\r\n", .output = Target::kOpenListing, .error = Target::kAsOutput},
       .status = 1,
       .output = "",
       .error = "",
       .files = {{"DIR.$$$", none}}},
      {.name = "standard output the copy's file, standard error the listing",
       .streams =
           Streams{
               .input = "dir\r\n", .output = Target::kCopyFile, .error = Target::kAppendListing},
       .status = 1,
       .output = "",
       .error = "",
       .files = {{"DIR.$$$", ""}}},
      // Standard error that is the listing or the copy gets nothing; the run goes on.
      {.name = "standard error opened on the listing",
       .streams =
           Streams{.input = "dir\r\n", .output = Target::kDevFull, .error = Target::kOpenListing},
       .status = 1,
       .output = "",
       .error = "",
       .files = {{"dir.$$$", kCopied}}},
      {.name = "standard error appends to the listing",
       .streams =
           Streams{.input = "dir\r\n", .output = Target::kDevFull, .error = Target::kAppendListing},
       .status = 1,
       .output = "",
       .error = "",
       .files = {{"dir.$$$", kCopied}}},
      {.name = "standard error is the copy's file",
       .streams =
           Streams{.input = "dir\r\n", .output = Target::kDevFull, .error = Target::kCopyFile},
       .status = 1,
       .output = "",
       .error = "",
       .files = {{"dir.$$$", kCopied}}},
      {.name = "standard error appends to the copy's file",
       .streams =
           Streams{.input = "dir\r\n", .output = Target::kDevFull, .error = Target::kAppendCopy},
       .status = 1,
       .output = "",
       .error = "",
       .files = {{"dir.$$$", kCopied}}},
      {.name = "a deleted working folder, a relative name",
       .setup = Setup::kWorkInDeletedFolder,
       .streams = typedDir,
       .status = 1,
       .output = failed("dir", kPathNotFound, kAtListing),
       .error = reportOnStandardError("dir", kPathNotFound, kAtListing),
       .files = {{"DIR.$$$", none}}},
      {.name = "a deleted working folder, an absolute name",
       .setup = Setup::kWorkInDeletedFolder,
       .streams = Streams{.input = "\\dir\r\n"},
       .status = 0,
       .output = copiedRun("\\dir"),
       .error = "",
       .files = {{"dir.$$$", kCopied}}},
      {.name = "an unmapped drive, an absolute name",
       .streams = Streams{.input = "Q:\\DIR\r\n"},
       .status = 1,
       .output = failed("Q:\\DIR", kFileNotFound, kAtListing),
       .error = reportOnStandardError("Q:\\DIR", kFileNotFound, kAtListing),
       .files = {{"DIR.$$$", none}}},
      {.name = "an unmapped drive, a relative name",
       .streams = Streams{.input = "Q:DIR\r\n"},
       .status = 1,
       .output = failed("Q:DIR", kDeviceUnavailable, kAtListing),
       .error = reportOnStandardError("Q:DIR", kDeviceUnavailable, kAtListing),
       .files = {{"DIR.$$$", none}}},
      {.name = "an empty drive table",
       .streams = typedDir,
       .environment = {"DESTAIN_DRIVES="},
       .status = 2,
       .output = "",
       .error = "destain: DESTAIN_DRIVES is empty\n",
       .files = {{"DIR.$$$", none}}},
      {.name = "a drive table entry without a letter",
       .streams = typedDir,
       .environment = {"DESTAIN_DRIVES=" + root},
       .status = 2,
       .output = "",
       .error = drivesProblem(root, " is not LETTER=FOLDER"),
       .files = {{"DIR.$$$", none}}},
      {.name = "an empty drive table entry",
       .streams = typedDir,
       .environment = {"DESTAIN_DRIVES=C=" + root + ":"},
       .status = 2,
       .output = "",
       .error = drivesProblem("", " is not LETTER=FOLDER"),
       .files = {{"DIR.$$$", none}}},
      {.name = "a drive letter that is no letter",
       .streams = typedDir,
       .environment = {"DESTAIN_DRIVES=1=" + root},
       .status = 2,
       .output = "",
       .error = drivesProblem("1=" + root, ": the drive letter is not A to Z"),
       .files = {{"DIR.$$$", none}}},
      {.name = "a drive without a folder",
       .streams = typedDir,
       .environment = {"DESTAIN_DRIVES=C="},
       .status = 2,
       .output = "",
       .error = drivesProblem("C=", ": no folder given"),
       .files = {{"DIR.$$$", none}}},
      {.name = "a drive on a missing folder",
       .streams = typedDir,
       .environment = {"DESTAIN_DRIVES=C=" + root + "/MISSING"},
       .status = 2,
       .output = "",
       .error = drivesProblem("C=" + root + "/MISSING", ": No such file or directory"),
       .files = {{"DIR.$$$", none}, {"MISSING", none}}},
      {.name = "a drive on a file",
       .streams = typedDir,
       .environment = {"DESTAIN_DRIVES=C=" + root + "/FILE"},
       .status = 2,
       .output = "",
       .error = drivesProblem("C=" + root + "/FILE", ": Not a directory"),
       .files = {{"DIR.$$$", none}}},
      // A run's files are held: the listing shared, the copy exclusively, whichever run came first.
      {.name = "the listing another run's copy",
       .setup = Setup::kListingIsHeldCopy,
       .streams = Streams{.input = "m\r\n"},
       .status = 1,
       .output = failed("m", kPermissionDenied, kAtListing),
       .error = reportOnStandardError("m", kPermissionDenied, kAtListing),
       .files = {{"M.$$$", none}}},
      {.name = "the copy another run's listing",
       .setup = Setup::kCopyIsHeldListing,
       .streams = Streams{.input = "k\r\n"},
       .status = 1,
       .output = failed("k", kPermissionDenied, kAtCopy),
       .error = reportOnStandardError("k", kPermissionDenied, kAtCopy),
       .files = {{"K.$$$", kListing}}},
      // Its length reads 0: nothing is read, as from an empty file.
      {.name = "a listing whose length reads 0 but which has content",
       .setup = Setup::kLengthReadsZero,
       .streams = Streams{.input = "host\r\n"},
       .status = 1,
       .output = stripModelOutput("host", 0, stripModel("")),
       .error = reportOnStandardError("host", kInputPastEnd, kAtReadChar),
       .files = {{"host.$$$", ""}}},
      // A pseudo-file whose end cannot be sought has the length it shows, 0: the same.
      {.name = "a listing whose length cannot be taken",
       .setup = Setup::kNoLengthStatus,
       .streams = Streams{.input = "status\r\n"},
       .status = 1,
       .output = stripModelOutput("status", 0, stripModel("")),
       .error = reportOnStandardError("status", kInputPastEnd, kAtReadChar),
       .files = {{"status.$$$", ""}}},
      {.name = "another listing whose length cannot be taken",
       .setup = Setup::kNoLengthCpuinfo,
       .streams = Streams{.input = "cpu\r\n"},
       .status = 1,
       .output = stripModelOutput("cpu", 0, stripModel("")),
       .error = reportOnStandardError("cpu", kInputPastEnd, kAtReadChar),
       .files = {{"cpu.$$$", ""}}},
      {.name = "a file at the copy's name in its prepared form only",
       .setup = Setup::kCopyInPreparedForm,
       .streams = Streams{.input = "abcdefgh\r\n"},
       .status = 0,
       .output = copiedRun("abcdefgh"),
       .error = "",
       .files = {{"abcdefgh$$$", "other"}, {"abcdefgh.$$$", kCopied}}},
      {.name = "a copy another user planted in a sticky folder",
       .setup = Setup::kPlantedCopy,
       .streams = typedDir,
       .status = 1,
       .output = failed("dir", kPermissionDenied, kAtCopy),
       .error = reportOnStandardError("dir", kPermissionDenied, kAtCopy),
       .files = {{"DIR.$$$", "planted"}}},
      // A link that leads to itself is no folder on the way.
      {.name = "a path through a link to itself",
       .setup = Setup::kLinkLoop,
       .streams = Streams{.input = "loop\\dir\r\n"},
       .status = 1,
       .output = failed("loop\\dir", kPathNotFound, kAtListing),
       .error = reportOnStandardError("loop\\dir", kPathNotFound, kAtListing),
       .files = {{"DIR.$$$", none}}},
      // A file another process holds a write lease on is refused at once, not opened once the
      // lease's holder lets go of it (up to the lease-break time, 45 s).
      {.name = "a write lease on the listing",
       .setup = Setup::kLeaseOnListing,
       .streams = typedDir,
       .status = 1,
       .output = failed("dir", kPermissionDenied, kAtListing),
       .error = reportOnStandardError("dir", kPermissionDenied, kAtListing),
       .files = {{"DIR.$$$", none}}},
      {.name = "a write lease on an existing copy",
       .setup = Setup::kLeaseOnCopy,
       .streams = typedDir,
       .status = 1,
       .output = failed("dir", kPermissionDenied, kAtCopy),
       .error = reportOnStandardError("dir", kPermissionDenied, kAtCopy),
       .files = {{"DIR.$$$", "old"}}},
      {.name = "a drive given twice",
       .streams = typedDir,
       .environment = {"DESTAIN_DRIVES=C=" + root + ":c=/"},
       .status = 2,
       .output = "",
       .error = drivesProblem("c=/", ": drive C is given twice"),
       .files = {{"DIR.$$$", none}}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* name :
         {"DIR.$$$",     "OTHER", "LIST",     "LIST.$$$",   "GONE",     "M",
          "M.$$$",       "K",     "K.$$$",    "HOST",       "HOST.$$$", "STATUS",
          "STATUS.$$$",  "CPU",   "CPU.$$$",  "LOOP",       "ABCDEFGH", "ABCDEFGH.$$$",
          "abcdefgh$$$", "LINK",  "log",      "ERRORS",     "dir.$$$",  "list.$$$",
          "m.$$$",       "k.$$$", "host.$$$", "status.$$$", "cpu.$$$",  "loop.$$$",
          "abcdefgh.$$$"}) {
      fs::remove_all(dir.path() / name);
    }
    fs::permissions(dir.path(), fs::perms::owner_all);
    if (row.setup == Setup::kPlantedCopy && geteuid() != 0) {
      continue;  // giving a file to another user takes root
    }
    dir.write("DIR", kListing);
    const fs::path copy = dir.path() / "DIR.$$$";
    int partner = -1;
    int lease = -1;
    fs::path fifo;
    switch (row.setup) {
      case Setup::kNone:
      case Setup::kRunHoldsCopy:
        break;
      case Setup::kSymlinkToListing:
        fs::create_symlink(dir.path() / "DIR", copy);
        break;
      case Setup::kSymlinkToOther:
        dir.write("OTHER", "other");
        fs::create_symlink(dir.path() / "OTHER", copy);
        break;
      case Setup::kDanglingSymlink:
        fs::create_symlink(dir.path() / "NOWHERE", copy);
        break;
      case Setup::kHardLinkToListing:
        fs::create_hard_link(dir.path() / "DIR", copy);
        break;
      case Setup::kHardLinkToOther:
        dir.write("OTHER", "other");
        fs::create_hard_link(dir.path() / "OTHER", copy);
        break;
      case Setup::kFifoListing:
      case Setup::kFifoCopy:
        fifo = row.setup == Setup::kFifoListing ? dir.path() / "LIST" : copy;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
        // Both ends at once: whichever end the run would take, its partner is there.
        if (row.partner) partner = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        break;
      case Setup::kWorkInDeletedFolder:
        fs::create_directory(dir.path() / "GONE");
        break;
      case Setup::kListingIsHeldCopy:
        fs::create_symlink("dir.$$$", dir.path() / "M");
        break;
      case Setup::kCopyIsHeldListing:
        dir.write("K", kListing);
        fs::create_hard_link(dir.path() / "DIR", dir.path() / "K.$$$");
        break;
      case Setup::kLengthReadsZero:
        fs::create_symlink("/proc/sys/kernel/hostname", dir.path() / "HOST");
        break;
      case Setup::kNoLengthStatus:
        fs::create_symlink("/proc/self/status", dir.path() / "STATUS");
        break;
      case Setup::kNoLengthCpuinfo:
        fs::create_symlink("/proc/cpuinfo", dir.path() / "CPU");
        break;
      case Setup::kLinkLoop:
        fs::create_symlink("LOOP", dir.path() / "LOOP");
        break;
      case Setup::kLeaseOnListing:
      case Setup::kLeaseOnCopy: {
        if (row.setup == Setup::kLeaseOnCopy) dir.write("DIR.$$$", "old");
        const fs::path leased = row.setup == Setup::kLeaseOnCopy ? copy : dir.path() / "DIR";
        // The lease's break is told by SIGIO, which would end the test.
        signal(SIGIO, SIG_IGN);
        lease = open(leased.c_str(), O_RDONLY | O_CLOEXEC);
        if (lease < 0 || fcntl(lease, F_SETLEASE, F_WRLCK) != 0) {
          std::cout << "skipped \"" << row.name << "\": no write lease here ("
                    << std::strerror(errno) << ")\n";
          if (lease >= 0) close(lease);
          lease = -1;
          continue;
        }
        break;
      }
      case Setup::kCopyInPreparedForm:
        dir.write("ABCDEFGH", kListing);
        dir.write("abcdefgh$$$", "other");
        break;
      case Setup::kPlantedCopy:
        dir.write("DIR.$$$", "planted");
        ASSERT_EQ(chown(copy.c_str(), 12345, 12345), 0);
        fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
        break;
    }
    const std::vector<std::string> environment =
        row.environment.empty() ? std::vector<std::string>{drives} : row.environment;
    const bool gone = row.setup == Setup::kWorkInDeletedFolder;

    std::unique_ptr<Child> holder;
    if (row.setup == Setup::kRunHoldsCopy || row.setup == Setup::kListingIsHeldCopy ||
        row.setup == Setup::kCopyIsHeldListing) {
      // The first run's counts are not read: it stalls in its loop with the copy open.
      holder = spawn(dir.path(), typedDir, environment);
      ASSERT_TRUE(holder->readUntil(kProcessedLabel));
    }
    const std::unique_ptr<Child> run =
        spawn(dir.path(), row.streams, environment, gone ? dir.path() / "GONE" : fs::path(), gone);
    const RunResult outcome = run->finish();
    if (lease >= 0) {
      fcntl(lease, F_SETLEASE, F_UNLCK);
      close(lease);
    }
    EXPECT_EQ(outcome.exitStatus, row.status) << "-1: still running after the time bound";
    EXPECT_EQ(outcome.error, row.error);
    const bool toPipe = row.streams.output == Target::kPipe;
    if (toPipe) {
      EXPECT_TRUE(sameText(outcome.output, row.output));
    }
    if (holder) {
      // The first run is whole.
      const RunResult first = holder->finish();
      EXPECT_EQ(first.exitStatus, 0);
      EXPECT_TRUE(sameText(first.output, copiedRun("dir")));
    }

    // The listing is untouched, whatever the row's redirections hand the run.
    EXPECT_TRUE(sameText(readFile(dir.path() / "DIR"), kListing)) << "the listing";
    for (const auto& [name, content] : row.files) {
      const fs::path file = dir.path() / name;
      if (content) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << name;
        EXPECT_TRUE(sameText(readFile(file), *content)) << name;
      } else {
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file))) << name;
      }
    }
    if (!fifo.empty()) {
      EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
      if (partner >= 0) {
        char byte;
        EXPECT_EQ(read(partner, &byte, 1), -1) << "nothing goes into the FIFO";
        close(partner);
      }
    }
    if (row.setup == Setup::kSymlinkToListing || row.setup == Setup::kSymlinkToOther ||
        row.setup == Setup::kDanglingSymlink) {
      EXPECT_TRUE(fs::is_symlink(copy));
    }
  }
}

// What a log holds before the copy is open has a bound: typing that never ends in a path (beeps
// for a full line, standard input from /dev/zero) ends the run with a report once it passes the
// bound, and memory stays flat; typing that does end in a path within it copies as ever.
TEST(HostSafety, WhatALogHoldsBeforeTheCopyIsOpenHasABound) {
  std::string corrected;
  for (int i = 0; i < 1000; ++i) corrected += "x\b";
  struct Case {
    const char* name;
    std::optional<std::string> typed;  // none: standard input is /dev/zero
    bool copies;
  };
  const Case cases[] = {
      {"standard input from /dev/zero", std::nullopt, false},
      {"keys refused again and again", std::string(1000000, 'a'), false},
      {"a path typed after many corrections", corrected + "dir\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("DIR", kListing);
    RunOptions options = inFolder(dir.path());
    if (!c.typed) options.input = Stream::file("/dev/zero", O_RDONLY);
    options.output = Stream::file(dir.path() / "log", O_WRONLY | O_CREAT | O_TRUNC);
    options.timeBound = kTimeBound;
    const RunResult result = runDestain(c.typed.value_or(""), options);
    const std::string log = readFile(dir.path() / "log");
    EXPECT_TRUE(sameText(readFile(dir.path() / "DIR"), kListing));
    if (c.copies) {
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_TRUE(sameText(readFile(dir.path() / "dir.$$$"), kCopied));
      continue;
    }
    EXPECT_EQ(result.exitStatus, 1) << "-1: still running after the time bound";
    EXPECT_EQ(result.error, reportOnStandardError(kOutOfMemory, kAtReadLine));
    EXPECT_TRUE(log.starts_with(kHead));
    EXPECT_TRUE(log.ends_with(report(kOutOfMemory, kAtReadLine))) << log.substr(log.size() - 80);
    // The bound, and what one key's echo adds before it is looked at.
    EXPECT_LE(log.size(), kHeldOutputBound + 512);
    EXPECT_FALSE(fs::exists(dir.path() / "dir.$$$"));
  }
}

// A caller that waits for the prompt before it writes the path (through pipes) sees it: standard
// output is written out before standard input is read.
TEST(HostSafety, ThePromptComesThroughAPipeBeforeThePathIsWritten) {
  TempDir dir;
  dir.write("DIR", kListing);
  const fs::path fifo = dir.path() / "INPUT";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for both ends, so that the run's open of it waits for nothing and its reads wait
  // for what the test writes.
  const int input = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(input, 0);
  RunOptions options = inFolder(dir.path());
  options.input = Stream::file(fifo, O_RDONLY);
  options.timeBound = kTimeBound;
  Child run("", options);
  EXPECT_TRUE(run.readUntil(kPrompt)) << "no prompt before the path is written";
  const std::string typed = "dir\r\n";
  EXPECT_EQ(write(input, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  close(input);
  const RunResult result = run.finish();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(sameText(result.output, copiedRun("dir")));
  EXPECT_TRUE(sameText(readFile(dir.path() / "dir.$$$"), kCopied));
}

// `destain > log` at a terminal: the log keeps the report (or "*Break*"), and standard error, the
// terminal, tells it too once the run has given the terminal back, on the row below what the run
// left there.
TEST(HostSafety, ALogTakenAtATerminalHasItsFailureShownOnTheTerminal) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* name;
    std::string typed;
    std::vector<std::string> keys;  // after the typed text
    std::string log;
    std::string shown;  // the terminal's second row afterwards
  };
  const Case cases[] = {
      {"a failure",
       "nothere",
       {"Enter"},
       failed("nothere", kFileNotFound, kAtListing),
       reportOnStandardError("nothere", kFileNotFound, kAtListing)},
      {"the break", "C:\\X", {"C-c"}, kHead + kBreak, kBreakOnStandardError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("DIR", kListing);
    // Text on the terminal until a line is typed, then the run: once its cleared screen has
    // replaced the text, it waits for keys.
    PaneProgram program = destainInPane(dir.path(), "> log");
    program.command = "echo before-the-run; read line; " + program.command;
    TmuxSession session(program);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitForRow(1, "before-the-run")) << session.dump();
    session.type("go");
    session.send({"Enter"});
    ASSERT_TRUE(session.waitFor([](const std::vector<std::string>& rows) {
      return std::all_of(rows.begin(), rows.end(), [](const std::string& r) { return r.empty(); });
    })) << session.dump();
    session.type(c.typed);
    ASSERT_TRUE(session.waitForRow(1, c.typed)) << session.dump();
    session.send(c.keys);
    EXPECT_EQ(session.waitForExit(), 1) << session.dump();
    const std::string line = c.shown.substr(0, c.shown.size() - 1);
    EXPECT_TRUE(session.waitForRow(2, line)) << session.dump();
    const std::vector<std::string> rows = session.rows();
    EXPECT_EQ(rows[0], c.typed);
    for (std::size_t row = 2; row < rows.size(); ++row) EXPECT_EQ(rows[row], "") << row + 1;
    EXPECT_EQ(readFile(dir.path() / "log"), c.log);
    EXPECT_TRUE(sameText(readFile(dir.path() / "DIR"), kListing));
  }
}

// Runs started together on one new copy race to create it: each either makes the whole copy or
// finds it held and ends with "Permission denied" before it cuts or writes, and the copy left is
// whole whichever run made it.
TEST(HostSafety, RunsRacingToCreateOneCopyLeaveItWhole) {
  TempDir dir;
  dir.write("DIR", kListing);
  const std::vector<std::string> environment = {"DESTAIN_DRIVES=C=" + dir.path().string()};
  constexpr int kRounds = 10;
  constexpr int kRuns = 6;
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(dir.path() / "dir.$$$");
    std::vector<std::unique_ptr<Child>> runs;
    for (int i = 0; i < kRuns; ++i) {
      runs.push_back(spawn(dir.path(), Streams{"dir\r\n"}, environment));
    }
    for (auto& run : runs) {
      const RunResult outcome = run->finish();
      if (outcome.exitStatus == 1) {
        ++refused;
        EXPECT_EQ(outcome.output, failed("dir", kPermissionDenied, kAtCopy));
      } else {
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_TRUE(sameText(outcome.output, copiedRun("dir")));
      }
    }
    EXPECT_TRUE(sameText(readFile(dir.path() / "dir.$$$"), kCopied));
    EXPECT_TRUE(sameText(readFile(dir.path() / "DIR"), kListing));
  }
  RecordProperty("refused", refused);
}

// Exchanges two names again and again (renameat2 RENAME_EXCHANGE: both names always stand) until
// it goes, as another process racing the run would.
class NameSwapper {
 public:
  NameSwapper(fs::path a, fs::path b)
      : thread_([this, a = std::move(a), b = std::move(b)] {
          while (!stop_) {
            if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
          }
        }) {}
  ~NameSwapper() {
    stop_ = true;
    thread_.join();
  }
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;
  int swaps() const { return swaps_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> swaps_{0};
  std::thread thread_;
};

// Counts the opens of a FIFO from outside, whatever name it has: it waits, again and again, to
// open the FIFO's other end, which an open by anyone else lets through.
class FifoOpens {
 public:
  // `reading`: the other end the run would take is the reading one (this one writes).
  FifoOpens(const fs::path& fifo, bool reading)
      : held_(open(fifo.c_str(), O_PATH | O_CLOEXEC)),
        self_("/proc/self/fd/" + std::to_string(held_)),
        thread_([this, reading] {
          while (!stop_) {
            const int fd = open(self_.c_str(), (reading ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
            if (fd < 0) continue;
            if (!stop_) ++opens_;
            close(fd);
          }
        }) {}
  ~FifoOpens() {
    stop_ = true;
    // Both ends at once let the waiting open through; held until the thread has gone.
    const int both = open(self_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    thread_.join();
    close(both);
    close(held_);
  }
  FifoOpens(const FifoOpens&) = delete;
  FifoOpens& operator=(const FifoOpens&) = delete;
  int opens() const { return opens_; }

 private:
  int held_;
  std::string self_;
  std::atomic<bool> stop_{false};
  std::atomic<int> opens_{0};
  std::thread thread_;
};

// Which of two names is now the regular file (the other is the FIFO or the link exchanged with it).
fs::path regularOf(const fs::path& a, const fs::path& b) {
  return fs::is_regular_file(fs::symlink_status(a)) ? a : b;
}

// One kind of race, run for `rounds` rounds: what the folder holds, what races the run, and what
// would show harm. Every round's run ends within the time bound with status 0 or 1.
struct RaceRow {
  const char* name;
  int rounds;
  std::string typed;
  // Before each round: the folder's files.
  std::function<void(const TempDir&)> setup;
  // The names exchanged while the run goes; none: a second run races it instead.
  std::string swapA{};
  std::string swapB{};
  std::string secondTyped{};  // the second run's path
  // The FIFO whose opens are counted, and whether the run would take its reading end.
  std::string fifo{};
  bool fifoRead = false;
  // Whether a round harmed anything, given the run (and the second run) and the folder.
  std::function<bool(const TempDir&, const RunResult&, const RunResult&)> harmed;
};

// Races against the real binary: names exchanged at every moment (links, FIFOs, the listing's
// folder) and two runs sharing files. No round opens a FIFO, writes through a link, splits the
// listing from its copy, or ends with a half copy told as whole.
TEST(HostSafety, RacesHarmNothing) {
  auto wholeIfCopied = [](const RunResult& run, const fs::path& copy) {
    return run.exitStatus == 0 && readFile(copy) != kCopied;
  };
  const std::vector<RaceRow> rows = {
      {.name = "the listing exchanged with a FIFO",
       .rounds = 40,
       .typed = "dir",
       .setup =
           [](const TempDir& dir) {
             dir.write("DIR", kListing);
             mkfifo((dir.path() / "F").c_str(), 0600);
           },
       .swapA = "DIR",
       .swapB = "F",
       .fifo = "F",
       .fifoRead = true,
       .harmed =
           [&](const TempDir& dir, const RunResult& run, const RunResult&) {
             return wholeIfCopied(run, dir.path() / "dir.$$$") ||
                    readFile(regularOf(dir.path() / "DIR", dir.path() / "F")) != kListing;
           }},
      {.name = "the copy exchanged with a FIFO",
       .rounds = 40,
       .typed = "dir",
       .setup =
           [](const TempDir& dir) {
             dir.write("dir.$$$", "old");
             mkfifo((dir.path() / "F").c_str(), 0600);
           },
       .swapA = "dir.$$$",
       .swapB = "F",
       .fifo = "F",
       .harmed =
           [&](const TempDir& dir, const RunResult& run, const RunResult&) {
             return wholeIfCopied(run, regularOf(dir.path() / "dir.$$$", dir.path() / "F"));
           }},
      {.name = "the copy exchanged with a link to another file",
       .rounds = 40,
       .typed = "dir",
       .setup =
           [](const TempDir& dir) {
             dir.write("dir.$$$", "old");
             dir.write("OTHER", "other");
             fs::create_symlink("OTHER", dir.path() / "L");
           },
       .swapA = "dir.$$$",
       .swapB = "L",
       .harmed =
           [&](const TempDir& dir, const RunResult& run, const RunResult&) {
             return readFile(dir.path() / "OTHER") != "other" ||
                    wholeIfCopied(run, regularOf(dir.path() / "dir.$$$", dir.path() / "L"));
           }},
      // The copy goes into the folder the listing was read from, whatever name it has by then;
      // ELSEWHERE has no listing, so a run that reaches it copies nothing.
      {.name = "the listing's folder exchanged with a link to another folder",
       .rounds = 60,
       .typed = "sub\\dir",
       .setup =
           [](const TempDir& dir) {
             dir.write("SUB/DIR", kListing);
             dir.write("ELSEWHERE/DIR.$$$", "private");
             fs::create_directory_symlink("ELSEWHERE", dir.path() / "SWAP");
           },
       .swapA = "SUB",
       .swapB = "SWAP",
       .harmed =
           [&](const TempDir& dir, const RunResult& run, const RunResult&) {
             const fs::path folder =
                 fs::is_symlink(dir.path() / "SUB") ? dir.path() / "SWAP" : dir.path() / "SUB";
             return readFile(dir.path() / "ELSEWHERE/DIR.$$$") != "private" ||
                    wholeIfCopied(run, folder / "dir.$$$");
           }},
      // M -> DIR.$$$: the second run reads the first's copy.
      {.name = "a second run whose listing is the first's copy",
       .rounds = 40,
       .typed = "dir",
       .setup = [](const TempDir& dir) { fs::create_symlink("dir.$$$", dir.path() / "M"); },
       .secondTyped = "m",
       .harmed =
           [&](const TempDir& dir, const RunResult& first, const RunResult& second) {
             return wholeIfCopied(first, dir.path() / "dir.$$$") ||
                    wholeIfCopied(second, dir.path() / "m.$$$");
           }},
      // K.$$$ is a hard link to DIR: the second run's copy is the first's listing. K is the same
      // text, so whichever run wins, the other copies the same bytes or is refused.
      {.name = "a second run whose copy is the first's listing",
       .rounds = 40,
       .typed = "dir",
       .setup =
           [](const TempDir& dir) {
             dir.write("K", kListing);
             fs::create_hard_link(dir.path() / "DIR", dir.path() / "K.$$$");
           },
       .secondTyped = "k",
       .harmed =
           [&](const TempDir& dir, const RunResult& first, const RunResult& second) {
             return wholeIfCopied(first, dir.path() / "dir.$$$") ||
                    wholeIfCopied(second, dir.path() / "k.$$$");
           }},
  };

  for (const RaceRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::vector<std::string> environment = {"DESTAIN_DRIVES=C=" + dir.path().string()};
    int harmed = 0;
    int copied = 0;
    int refused = 0;  // runs refused with "Permission denied": the two runs met
    int swaps = 0;
    int fifoOpens = 0;  // rounds in which the FIFO was opened
    for (int round = 0; round < row.rounds; ++round) {
      for (const char* name : {"DIR", "dir.$$$", "F", "L", "OTHER", "SUB", "SWAP", "ELSEWHERE", "M",
                               "M.$$$", "K", "K.$$$", "m.$$$", "k.$$$"}) {
        fs::remove_all(dir.path() / name);
      }
      dir.write("DIR", kListing);
      row.setup(dir);
      std::optional<FifoOpens> watch;
      if (!row.fifo.empty()) watch.emplace(dir.path() / row.fifo, row.fifoRead);
      std::optional<NameSwapper> swapper;
      if (!row.swapA.empty()) swapper.emplace(dir.path() / row.swapA, dir.path() / row.swapB);
      const std::unique_ptr<Child> run =
          spawn(dir.path(), Streams{row.typed + "\r\n"}, environment);
      std::unique_ptr<Child> second;
      if (!row.secondTyped.empty()) {
        // Started a little later each round, so that the two meet at every step.
        std::this_thread::sleep_for(std::chrono::microseconds(250 * (round % 20)));
        second = spawn(dir.path(), Streams{row.secondTyped + "\r\n"}, environment);
      }
      const RunResult outcome = run->finish();
      const RunResult other = [&] {
        RunResult none;
        none.exitStatus = 0;
        return second ? second->finish() : none;
      }();
      if (swapper) swaps += swapper->swaps();
      swapper.reset();
      if (watch && watch->opens() > 0) ++fifoOpens;
      watch.reset();
      const bool ended = (outcome.exitStatus == 0 || outcome.exitStatus == 1) &&
                         (other.exitStatus == 0 || other.exitStatus == 1);
      EXPECT_TRUE(ended) << "round " << round << ": status " << outcome.exitStatus << " and "
                         << other.exitStatus;
      if (!ended || row.harmed(dir, outcome, other)) ++harmed;
      if (outcome.exitStatus == 0) ++copied;
      for (const RunResult* each : {&outcome, &other}) {
        if (each->output.find(kPermissionDenied) != std::string::npos) ++refused;
      }
    }
    EXPECT_EQ(harmed, 0) << "of " << row.rounds << " rounds";
    EXPECT_EQ(fifoOpens, 0) << "rounds of " << row.rounds << " that opened the FIFO";
    if (!row.swapA.empty()) {
      EXPECT_GT(swaps, 0);
    }
    RecordProperty(std::string(row.name) + ": copied", copied);
    std::cout << row.name << ": " << row.rounds << " rounds, " << copied << " copied, " << refused
              << " refused, " << harmed << " harmed, " << fifoOpens << " opened the FIFO, " << swaps
              << " swaps\n";
  }
}

}  // namespace
}  // namespace destain::testing
