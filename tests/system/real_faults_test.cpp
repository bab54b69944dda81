// tests/system/real_faults_test.cpp - the real binary against faults the host really produces: a
// full disk, refused permissions, sources that shrink or end early, non-files, long names.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/strip_model.h"
#include "support/temp_dir.h"

namespace destain::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bound of a run under a descriptor or memory limit. A run takes a fraction of a second, but a
// sanitized one on a machine loaded by other builds and test runs can take some seconds; a run
// killed at the bound fails its row with status -1, which would then say nothing of the limit.
constexpr auto kLimitedRunBound = 30s;

// The binary in `folder` (drive C), as nobody when the tests run as root (who may write
// anywhere).
RunOptions unprivilegedIn(const fs::path& folder) {
  RunOptions options = inFolder(folder);
  options.unprivileged = true;
  return options;
}

class RealFaults : public ::testing::Test {
 protected:
  RunResult run(const std::string& typed, long sizeLimit = -1) {
    return runDestainIn(dir.path(), typed + "\r\n", sizeLimit);
  }
  TempDir dir;
};

TEST_F(RealFaults, AFullDiskAtEveryPlaceAroundTheBlocksKeepsWhatTheHostAccepted) {
  constexpr int kLength = 3000;
  std::string source;
  for (int i = 0; i < kLength; ++i) source.push_back(static_cast<char>('a' + i % 26));
  dir.write("BIG", source);
  for (long limit : {0L, 1L, 511L, 512L, 513L, 1023L, 1024L, 1025L, 1536L, 2047L, 2559L, 2560L,
                     2561L, 2999L, 3000L, 3001L}) {
    SCOPED_TRACE("file-size limit " + std::to_string(limit));
    fs::remove(dir.path() / "big.$$$");
    const RunResult result = run("big", limit);
    // The blocks go out when the byte after them arrives; the first block the limit cuts short is
    // the full disk, in the loop or, for the last partial block, at the close.
    const long block = limit / 512 + 1;
    const long written = std::min<long>(limit, kLength);
    std::string expected = kHead + "big\r\n";
    std::string error;
    if (block * 512 < kLength) {
      expected += lengthAndCounts(kLength, countsTo(static_cast<int>(block * 512 + 1))) +
                  report(kDiskFull, kAtLoopWrite);
      error = reportOnStandardError("big", kDiskFull, kAtLoopWrite);
    } else {
      expected += lengthAndCounts(kLength, countsTo(kLength)) + closing("big");
      if (limit < kLength) {
        expected += report(kDiskFull, kAtEnd);
        error = reportOnStandardError("big", kDiskFull, kAtEnd);
      }
    }
    EXPECT_EQ(result.output, expected);
    // Standard output is no terminal: the report is told on standard error as well.
    EXPECT_EQ(result.error, error);
    EXPECT_EQ(result.exitStatus, limit < kLength ? 1 : 0);
    EXPECT_EQ(readFile(dir.path() / "big.$$$"),
              source.substr(0, static_cast<std::size_t>(written)));
  }
}

TEST_F(RealFaults, RefusedPermissionsAreReportedAndChangeNothing) {
  // The program runs as nobody when the tests run as root, so the folder must be open to all.
  fs::permissions(dir.path(), fs::perms::all);
  dir.write("LOCKED/LIST", "text");
  fs::permissions(dir.path() / "LOCKED", fs::perms(0555));
  dir.write("HIDDEN/LIST", "text");
  fs::permissions(dir.path() / "HIDDEN", fs::perms(0666));
  dir.write("RO", "data");
  fs::permissions(dir.write("RO.$$$", "keep"), fs::perms(0444));
  fs::permissions(dir.write("SECRET", "data"), fs::perms::none);
  fs::permissions(dir.write("RDONLY", "data"), fs::perms(0444));

  struct Case {
    const char* name;
    std::string typed;
    std::string ending;  // after the typed line
    int status;
    const char* output;   // the output file afterwards, relative to the folder
    const char* content;  // its content; nullptr: there is none
  } cases[] = {
      {"an output folder without write permission", "locked\\list",
       report(kPathFileAccessError, kAtCopy), 1, "LOCKED/list.$$$", nullptr},
      {"an existing read-only output file", "ro", report(kPathFileAccessError, kAtCopy), 1,
       "RO.$$$", "keep"},
      {"a source without read permission", "secret", report(kPathFileAccessError, kAtListing), 1,
       "secret.$$$", nullptr},
      {"a folder on the way without search permission", "hidden\\list",
       report(kPathFileAccessError, kAtListing), 1, "HIDDEN/list.$$$", nullptr},
      {"a read-only source opens normally", "rdonly",
       lengthAndCounts(4, countsTo(4)) + closing("rdonly"), 0, "rdonly.$$$", "data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Child child(c.typed + "\r\n", unprivilegedIn(dir.path()));
    const RunResult result = child.finish();
    EXPECT_EQ(result.output, kHead + c.typed + "\r\n" + c.ending);
    EXPECT_EQ(result.exitStatus, c.status);
    fs::permissions(dir.path() / "HIDDEN", fs::perms::owner_all, fs::perm_options::add);
    if (c.content == nullptr) {
      EXPECT_FALSE(fs::exists(dir.path() / c.output));
    } else {
      EXPECT_EQ(readFile(dir.path() / c.output), c.content);
    }
    fs::permissions(dir.path() / "HIDDEN", fs::perms(0666));
  }
  EXPECT_EQ(readFile(dir.path() / "RO"), "data");
}

TEST_F(RealFaults, ASourceCutShortWhileItIsReadEndsAtTheNewEnd) {
  constexpr int kLength = 400000;
  constexpr int kCut = 300000;
  std::string source;
  for (int i = 0; i < kLength; ++i) source.push_back(static_cast<char>('A' + i % 26));
  const fs::path file = dir.write("SHRINK", source);
  Child child("shrink\r\n", inFolder(dir.path()));
  // The length is printed before the loop starts and reaches standard output only with the
  // loop's first full buffer of counts; the run then stalls on the unread output long before it
  // has read anywhere near the cut.
  ASSERT_TRUE(child.readUntil(kProcessedLabel));
  ASSERT_EQ(truncate(file.c_str(), kCut), 0);
  const RunResult result = child.finish();
  EXPECT_EQ(result.output, kHead + "shrink\r\n" + lengthAndCounts(kLength, countsTo(kCut + 1)) +
                               report(kInputPastEnd, kAtReadChar));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(readFile(dir.path() / "shrink.$$$"), source.substr(0, kCut));
}

TEST_F(RealFaults, ListingsAndCopiesThatAreNoRegularFilesAreRefused) {
  fs::create_directory(dir.path() / "SUB");
  fs::create_symlink("/dev/null", dir.path() / "NULL");
  fs::create_symlink("/dev/zero", dir.path() / "ZERO");
  dir.write("FULL", "ABC");
  fs::create_symlink("/dev/full", dir.path() / "FULL.$$$");
  dir.write("DISCARD", "ABC");
  fs::create_symlink("/dev/null", dir.path() / "DISCARD.$$$");
  dir.write("INTO", "ABC");
  fs::create_directory(dir.path() / "INTO.$$$");

  struct Case {
    const char* name;
    std::string typed;
    std::string position;  // of the report: the open of the listing or of the copy
  } cases[] = {
      {"a directory", "sub", kAtListing},
      {"/dev/null", "null", kAtListing},
      {"/dev/zero, which never ends", "zero", kAtListing},
      {"a copy's name that leads to /dev/full", "full", kAtCopy},
      {"a copy's name that leads to /dev/null", "discard", kAtCopy},
      {"a directory at the copy's name", "into", kAtCopy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run(c.typed);
    EXPECT_EQ(result.output, kHead + c.typed + "\r\n" + report(kPathFileAccessError, c.position));
    EXPECT_EQ(result.error, reportOnStandardError(c.typed, kPathFileAccessError, c.position));
    EXPECT_EQ(result.exitStatus, 1);
  }
  EXPECT_TRUE(fs::is_symlink(dir.path() / "FULL.$$$"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "DISCARD.$$$"));
  EXPECT_FALSE(fs::exists(dir.path() / "sub.$$$"));
  EXPECT_EQ(readFile(dir.path() / "FULL"), "ABC");
}

// A typed path whose prepared name ("C:\" and folders of eight letters) is `length` characters
// long, ending in a four-letter file name; the folders are made.
std::string pathOfLength(const TempDir& dir, std::size_t length) {
  std::string prepared = "C:\\";
  std::string host;
  std::size_t rest = length - prepared.size() - 4;  // folders with their backslashes
  std::vector<std::size_t> folders;
  while (rest > 0) {
    std::size_t take = std::min<std::size_t>(rest, 9);
    if (rest - take == 1) take = 5;  // never a folder of no letters
    folders.push_back(take - 1);
    rest -= take;
  }
  char letter = 'a';
  for (std::size_t size : folders) {
    const std::string name(size, letter++);
    prepared += name + "\\";
    host += name + "/";
  }
  prepared += "list";
  fs::create_directories(dir.path() / host);
  dir.write(host + "list", "ok");
  return prepared;
}

TEST_F(RealFaults, NamesAtTheLengthLimitOpenOrAreRefused) {
  struct Case {
    std::size_t length;    // of the source's prepared name; the output's has 4 more
    std::string position;  // where the run fails ("": it copies)
  } cases[] = {
      {124, ""}, {125, ""}, {126, kAtCopy}, {128, kAtCopy}, {129, kAtCopy}, {130, kAtListing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("a name of " + std::to_string(c.length) + " characters");
    const std::string typed = pathOfLength(dir, c.length);
    ASSERT_EQ(typed.size(), c.length);
    const RunResult result = run(typed);
    if (c.position.empty()) {
      // The closing messages are wrapped at 80 columns, which is the console's own business.
      const std::string upTo = kHead + typed + "\r\n" + lengthAndCounts(2, countsTo(2));
      EXPECT_EQ(result.output.substr(0, upTo.size()), upTo);
      EXPECT_NE(result.output.find(kUnharmed + "\r\n"), std::string::npos);
      EXPECT_EQ(result.exitStatus, 0);
      // Made in the folders that exist, under the last component as typed.
      std::string host = typed.substr(3, typed.size() - 7) + "list.$$$";
      std::replace(host.begin(), host.end(), '\\', '/');
      EXPECT_EQ(readFile(dir.path() / host), "ok");
    } else {
      EXPECT_EQ(result.output, kHead + typed + "\r\n" + report(kBadFileName, c.position));
      EXPECT_EQ(result.exitStatus, 1);
    }
  }
}

TEST_F(RealFaults, AWildcardLeftLastByATrailingDotIsABadName) {
  // A host file that such a name would otherwise reach.
  dir.write("X*", "wild");
  for (const std::string typed : {"x*\\.", "x*\\y\\.."}) {
    SCOPED_TRACE(typed);
    const RunResult result = run(typed);
    EXPECT_EQ(result.output, kHead + typed + "\r\n" + report(kBadFileName, kAtListing));
    EXPECT_EQ(result.exitStatus, 1);
  }
}

// What a terminal was sent, its control sequences and blanks left out: the screen is drawn word
// by word, each placed on its own.
std::string glyphsOnly(const std::string& sent) {
  std::string text;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] == '\x1b') {
      while (++i < sent.size() && !std::isalpha(static_cast<unsigned char>(sent[i]))) {
      }
    } else if (!std::isspace(static_cast<unsigned char>(sent[i]))) {
      text += sent[i];
    }
  }
  return text;
}

// The binary in `folder` under an address-space limit of `kilobytes` (ulimit -v), with `typed`
// as its command-line path and the run's time bound.
RunResult runWithMemoryLimit(const fs::path& folder, long kilobytes,
                             const std::vector<std::string>& arguments) {
  RunOptions options = inFolder(folder);
  options.command = {"/bin/sh", "-c",
                     "ulimit -v " + std::to_string(kilobytes) + " && exec \"$DESTAIN\" \"$@\"",
                     "sh"};
  options.command.insert(options.command.end(), arguments.begin(), arguments.end());
  options.timeBound = kLimitedRunBound;
  return runDestain("", options);
}

// Memory that runs out anywhere ends the run as a low-level fault: the fault's text where the
// report goes and on standard error, exit status 255, and a copy that holds a prefix of the
// whole copy. A limit too small for the process to start at all is where the sweep begins; from
// there, limits that leave less and less short of what the run needs.
TEST_F(RealFaults, MemoryThatRunsOutEndsAsALowLevelFault) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than any limit leaves";
  std::string listing;
  for (int i = 0; listing.size() < 300 * 1024; ++i) {
    listing +=
        "\x1b[1;3" + std::to_string(i % 8) + "mFILE" + std::to_string(i) + "\x1b[0m  1024\r\n";
  }
  dir.write("BIG", listing);
  const StripExpectation whole = stripModel(listing);
  const std::string wholeOutput =
      stripModelOutput("big", static_cast<std::int64_t>(listing.size()), whole);
  // The smallest limit, in steps of 100 KB, under which the process runs at all.
  long start = 0;
  for (long limit = 500; limit <= 20000 && start == 0; limit += 100) {
    const int status = runWithMemoryLimit(dir.path(), limit, {"--version"}).exitStatus;
    if (status == 0 || status == 255) start = limit;
  }
  ASSERT_NE(start, 0) << "no limit up to 20 MB lets the process start";
  int faults = 0;
  int copies = 0;
  for (long limit = start; limit <= start + 2400; limit += 150) {
    SCOPED_TRACE("ulimit -v " + std::to_string(limit));
    fs::remove(dir.path() / "big.$$$");
    const RunResult result = runWithMemoryLimit(dir.path(), limit, {"big"});
    std::cout << "ulimit -v " << limit << ": status " << result.exitStatus << "\n";
    const std::string copy =
        fs::exists(dir.path() / "big.$$$") ? readFile(dir.path() / "big.$$$") : "";
    EXPECT_EQ(whole.copied.compare(0, copy.size(), copy), 0) << "the copy is no prefix";
    if (result.exitStatus == 0) {
      ++copies;
      EXPECT_EQ(result.output, wholeOutput);
      EXPECT_EQ(copy, whole.copied);
      EXPECT_EQ(result.error, "");
      continue;
    }
    // A channel that finds no memory for its buffer is an ordinary failure of its open; memory
    // that fails again while that is reported is the fault.
    std::string error = result.error;
    std::string output = result.output;
    if (result.exitStatus == 255) {
      ++faults;
      // The line names the path once the run has it, as every report line does.
      const std::string named =
          "destain: big: " + kMemoryFaultOnStandardError.substr(std::string("destain: ").size());
      const std::string& fault = error.ends_with(named) ? named : kMemoryFaultOnStandardError;
      ASSERT_TRUE(error.ends_with(fault)) << error;
      error.resize(error.size() - fault.size());
      if (!output.empty()) {
        ASSERT_TRUE(output.ends_with(kMemoryFault)) << output;
        output.resize(output.size() - kMemoryFault.size());
      }
    } else {
      ASSERT_EQ(result.exitStatus, 1) << error;
    }
    if (result.exitStatus == 1 || !error.empty()) {
      const std::string at = error.find(kAtCopy) != std::string::npos ? kAtCopy : kAtListing;
      EXPECT_EQ(error, reportOnStandardError("big", kOutOfMemory, at));
      const std::string told = report(kOutOfMemory, at);
      ASSERT_TRUE(output.ends_with(told)) << output;
      output.resize(output.size() - told.size());
    }
    // What came before the failure is what a whole run writes first; a run that failed before it
    // wrote anything writes nothing.
    EXPECT_EQ(wholeOutput.compare(0, output.size(), output), 0) << output;
  }
  EXPECT_GT(faults, 0) << "no limit of the sweep was short of what the run needs";
  fs::remove(dir.path() / "big.$$$");
  const RunResult ample = runWithMemoryLimit(dir.path(), start + 100000, {"big"});
  EXPECT_EQ(ample.exitStatus, 0);
  EXPECT_EQ(readFile(dir.path() / "big.$$$"), whole.copied);
  RecordProperty("copies", copies);

  // On a terminal: however far the run came, the fault is shown and the terminal given back, the
  // cursor shown again after the last time it was hidden.
  const std::string hide = "\x1b[?25l";
  const std::string show = "\x1b[?25h";
  for (long limit = start; limit <= start + 2400; limit += 300) {
    SCOPED_TRACE("on a terminal, ulimit -v " + std::to_string(limit));
    fs::remove(dir.path() / "big.$$$");
    RunOptions options = inFolder(dir.path(), onTerminal());
    options.environment.push_back("TERM=xterm-256color");
    options.command = {"/bin/sh", "-c",
                       "ulimit -v " + std::to_string(limit) + " && exec \"$DESTAIN\" big"};
    options.timeBound = kLimitedRunBound;
    const RunResult result = runDestain("", options);
    std::cout << "on a terminal, ulimit -v " << limit << ": status " << result.exitStatus << "\n";
    ASSERT_TRUE(result.exitStatus == 0 || result.exitStatus == 1 || result.exitStatus == 255)
        << result.exitStatus;
    const std::string text = glyphsOnly(result.terminal);
    if (result.exitStatus == 255) {
      EXPECT_NE(text.find(glyphsOnly(kMemoryFault)), std::string::npos) << text;
    } else if (result.exitStatus == 1) {
      EXPECT_NE(text.find(glyphsOnly(kOutOfMemory + kReportPosition)), std::string::npos) << text;
    }
    const std::size_t hidden = result.terminal.rfind(hide);
    const std::size_t shown = result.terminal.rfind(show);
    EXPECT_TRUE(hidden == std::string::npos || (shown != std::string::npos && shown > hidden))
        << result.terminal;
  }
}

// Descriptors that run out are told as such, wherever they run out, and the folder walk holds one
// folder at a time: a deep name needs no more of them than a short one. The listing needs two at
// once (its hold and the file opened through it); the copy is written through the descriptor it
// was made with, so one that the listing leaves is enough for it.
TEST_F(RealFaults, DescriptorsThatRunOutAreToldAsTooManyFiles) {
  const std::string listing = "\x1b[1;33mFILE\x1b[0m  1024\r\n";
  const std::string deep = "1/2/3/4/5/6/7/8/9/0/";
  for (const std::string& folder : {std::string(), std::string("A/B/"), deep}) {
    dir.write(folder + "BIG", listing);
  }
  std::string deepTyped = deep;
  std::replace(deepTyped.begin(), deepTyped.end(), '/', '\\');
  struct Case {
    int limit;  // ulimit -n: the descriptors 0 to limit - 1
    std::string typed;
    std::string at;  // where "Too many files" is told; empty: the run copies
  };
  const Case cases[] = {
      {4, "big", kAtListing},     {5, "A\\B\\big", kAtListing}, {6, "big", ""},
      {6, deepTyped + "big", ""}, {7, "A\\B\\big", ""},         {7, deepTyped + "big", ""},
  };
  const StripExpectation whole = stripModel(listing);
  for (const Case& c : cases) {
    // The sanitizers' own run-time needs a descriptor that the smallest limit leaves none of.
    if (kSanitized && c.limit < 5) continue;
    SCOPED_TRACE("ulimit -n " + std::to_string(c.limit) + ", " + c.typed);
    std::string folder = c.typed.substr(0, c.typed.size() - 3);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    const fs::path copy = dir.path() / fs::path(folder).lexically_normal() / "big.$$$";
    fs::remove(copy);
    RunOptions options = inFolder(dir.path());
    options.command = {"/bin/sh", "-c",
                       // Whatever the test runner left open above the standard
                       // streams is closed first: the run has the limit to itself.
                       "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n " +
                           std::to_string(c.limit) + " && exec \"$DESTAIN\""};
    options.timeBound = kLimitedRunBound;
    const RunResult result = runDestain(c.typed + "\r\n", options);
    if (c.at.empty()) {
      EXPECT_EQ(result.exitStatus, 0) << result.error;
      EXPECT_EQ(result.output,
                stripModelOutput(c.typed, static_cast<std::int64_t>(listing.size()), whole));
      EXPECT_EQ(readFile(copy), whole.copied);
      continue;
    }
    EXPECT_EQ(result.exitStatus, 1) << result.error;
    EXPECT_EQ(result.output, kHead + c.typed + "\r\n" + report(kTooManyFiles, c.at));
    EXPECT_EQ(result.error, reportOnStandardError(c.typed, kTooManyFiles, c.at));
  }
}

}  // namespace
}  // namespace destain::testing
