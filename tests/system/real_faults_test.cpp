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
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace destain::testing {
namespace {

namespace fs = std::filesystem;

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
                  report("Disk full", "018D");
      error = reportOnStandardError("Disk full", "018D");
    } else {
      expected += lengthAndCounts(kLength, countsTo(kLength)) + closing("big");
      if (limit < kLength) {
        expected += report("Disk full", "026E");
        error = reportOnStandardError("Disk full", "026E");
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
       report("Path/File access error", "0091"), 1, "LOCKED/list.$$$", nullptr},
      {"an existing read-only output file", "ro", report("Path/File access error", "0091"), 1,
       "RO.$$$", "keep"},
      {"a source without read permission", "secret", report("Path/File access error", "006F"), 1,
       "secret.$$$", nullptr},
      {"a folder on the way without search permission", "hidden\\list",
       report("Path/File access error", "006F"), 1, "HIDDEN/list.$$$", nullptr},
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
                               report("Input past end of file", "013B"));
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
      {"a directory", "sub", "006F"},
      {"/dev/null", "null", "006F"},
      {"/dev/zero, which never ends", "zero", "006F"},
      {"a copy's name that leads to /dev/full", "full", "0091"},
      {"a copy's name that leads to /dev/null", "discard", "0091"},
      {"a directory at the copy's name", "into", "0091"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run(c.typed);
    EXPECT_EQ(result.output,
              kHead + c.typed + "\r\n" + report("Path/File access error", c.position));
    EXPECT_EQ(result.error, reportOnStandardError("Path/File access error", c.position));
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
    const char* position;  // where the run fails ("": it copies)
  } cases[] = {
      {124, ""}, {125, ""}, {126, "0091"}, {128, "0091"}, {129, "0091"}, {130, "006F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("a name of " + std::to_string(c.length) + " characters");
    const std::string typed = pathOfLength(dir, c.length);
    ASSERT_EQ(typed.size(), c.length);
    const RunResult result = run(typed);
    if (*c.position == '\0') {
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
      EXPECT_EQ(result.output, kHead + typed + "\r\n" + report("Bad file name", c.position));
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
    EXPECT_EQ(result.output, kHead + typed + "\r\n" + report("Bad file name", "006F"));
    EXPECT_EQ(result.exitStatus, 1);
  }
}

}  // namespace
}  // namespace destain::testing
