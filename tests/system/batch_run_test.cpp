// tests/system/batch_run_test.cpp - whole runs of the real binary through pipes, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/strip_model.h"
#include "support/temp_dir.h"

namespace destain::testing {
namespace {

// Runs the destain binary with a typed path as its input and compares the log, the exit status and
// the files left on disk with what is expected. The fixture gives each test a fresh folder, and
// run() starts the binary there, optionally with a limit in bytes on what it can write, which
// plays the full disk. Expected logs are joined in the order of printing: the head and counts,
// then the closing messages, then a failure report. Tests that loop over cases reuse one folder,
// so files of an earlier case stay until they are overwritten or removed.
class BatchRun : public ::testing::Test {
 protected:
  RunResult run(const std::string& input, long sizeLimit = -1) {
    return runDestainIn(dir.path(), input, sizeLimit);
  }
  TempDir dir;
};

// Counts are 1-based positions in the source, not in the copy. An ESC shows its count, the rest of
// its sequence does not: in X ESC[1;33m YZ the X is 1, the ESC 2 and the m 8, so the counts are 1,
// 2, 9 and 10.
struct ListingCase {
  const char* name;
  std::string source;
  std::string copied;       // the output file afterwards
  std::vector<int> counts;  // every count shown
  bool closes;              // the closing messages appear
  std::string failure;      // the report after the counts, if any
  int lostAt = 0;           // the ESC of the one sequence that may have cost text, if any
};

TEST_F(BatchRun, EveryListingIsCopiedWithoutItsSequences) {
  const std::string esc = "\x1b";
  // A sequence runs on until a lower-case m. In the case with M and J, the one opened at 2
  // swallows the J, the line end, the b, the second ESC and the M, and ends at the m of "cmd" at
  // 13; only the d at 14 is copied after it.
  const ListingCase cases[] = {
      {"three bytes, the last one kept", "ABC", "ABC", {1, 2, 3}, true, ""},
      {"a colour sequence dropped", "X" + esc + "[1;33mYZ", "XYZ", {1, 2, 9, 10}, true, ""},
      {"a final Ctrl-Z is the end marker", "AB\r\n\x1a", "AB\r\n", {1, 2, 3, 4, 5}, true, ""},
      {"one byte", "Q", "Q", {1}, true, ""},
      {"a sequence ending on the last byte", "A" + esc + "[0m", "A", {1, 2}, true, ""},
      {"only M and J do not end a sequence",
       "a" + esc + "[2J\r\nb" + esc + "[Mcmd",
       "ad",
       {1, 2, 14},
       true,
       "",
       2},
      {"a sequence still open at the end", "AB" + esc + "[1;3", "AB", {1, 2, 3}, false, "", 3},
      {"a sequence open at a final Ctrl-Z", "AB" + esc + "[1\x1a", "AB", {1, 2, 3}, false, "", 3},
      {"a lone ESC", esc, "", {1}, false, "", 1},
      {"colour codes only, with sub-parameters and none",
       esc + "[38:5:9;1m" + esc + "[mQ",
       "Q",
       {1, 12, 15},
       true,
       ""},
      {"a private mode is no colour code",
       "A" + esc + "[?25h" + esc + "[0mB",
       "AB",
       {1, 2, 12},
       true,
       "",
       2},
      {"an empty source", "", "", {1}, false, report(kInputPastEnd, kAtReadChar)},
      {"Ctrl-Z before the end",
       "ABCD\x1a"
       "FGHIJ",
       "ABCD",
       {1, 2, 3, 4, 5},
       false,
       report(kInputPastEnd, kAtReadChar)},
      {"carriage returns and line feeds are copied unchanged",
       "a\rb\nc\r\n",
       "a\rb\nc\r\n",
       {1, 2, 3, 4, 5, 6, 7},
       true,
       ""},
      {"every other byte value is copied",
       std::string("\x00\x01\x7f\xff\x9b", 5),
       std::string("\x00\x01\x7f\xff\x9b", 5),
       {1, 2, 3, 4, 5},
       true,
       ""},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("LISTING", c.source);
    // Typed in lower case while the file is in upper case: the source is found all the same, and
    // the output file takes the letters as typed.
    RunResult result = run("listing\r\n");
    std::string expected =
        runUpToCounts("listing", static_cast<std::int64_t>(c.source.size()), c.counts);
    if (c.closes) expected += closing("listing");
    expected += c.failure;
    EXPECT_EQ(result.output, expected);
    // A reported failure gives 1, a sequence that may have cost text gives 3, and a plain copy
    // gives 0.
    EXPECT_EQ(result.exitStatus, !c.failure.empty() ? 1 : c.lostAt != 0 ? 3 : 0);
    if (c.failure.empty()) {
      EXPECT_EQ(result.error, c.lostAt == 0 ? "" : lostTextLine("listing", 1, c.lostAt));
    }
    // The output file of the previous case is still there, so this also shows that a longer old
    // copy leaves nothing behind.
    EXPECT_EQ(readFile(dir.path() / "listing.$$$"), c.copied);
    EXPECT_EQ(readFile(dir.path() / "LISTING"), c.source);
  }
}

TEST_F(BatchRun, TheEndInsideASequenceAndAReadInsideOneHaveLocationsOfTheirOwn) {
  struct {
    const char* name;
    const char* file;
    std::string source;
    long sizeLimit;
    std::string failure;
  } cases[] = {
      {"a close that fails after a sequence left open at the end", "OPN", "ABC\x1b[1", 0,
       report(kDiskFull, kAtEndInSequence)},
      {"an end of the data met inside a sequence", "ZIN", "ABC\x1b[\x1aZZ", -1,
       report(kInputPastEnd, kAtReadInSequence)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(c.file, c.source);
    const RunResult result = run(std::string(c.file) + "\r", c.sizeLimit);
    // In both sources the ESC is byte 4, so the counts stop there; the bytes after it belong to
    // the sequence and show none.
    EXPECT_EQ(result.output,
              runUpToCounts(c.file, static_cast<std::int64_t>(c.source.size()), {1, 2, 3, 4}) +
                  c.failure);
    EXPECT_EQ(result.exitStatus, 1);
    // With a limit of 0 not one byte gets through; without it, the three characters before the ESC
    // are kept although the run fails.
    EXPECT_EQ(readFile(dir.path() / (std::string(c.file) + ".$$$")), c.sizeLimit == 0 ? "" : "ABC");
  }
}

TEST_F(BatchRun, AFullDiskWhileBlocksWaitEndsTheLogAtTheCountOfTheBlockThatFailed) {
  // Long enough that standard output's buffer fills many times while blocks of the copy wait;
  // the limit lets exactly 200 blocks in.
  std::string source;
  for (int i = 0; source.size() < 400000; ++i) {
    source += "FILE" + std::to_string(i % 1000) + ".ZIP \x1b[1;3" + std::to_string(i % 8) + "m" +
              std::to_string(i) + "\x1b[0m\r\n";
  }
  source.resize(400000);
  // 102400 bytes, which is 200 blocks of 512.
  constexpr long kLimit = 100 * 1024;
  const StripExpectation model = stripModel(source);
  // The pass whose byte makes the first block beyond the limit due.
  std::size_t copied = 0;
  int dueCount = 0;
  bool inSequence = false;
  for (std::size_t at = 0; at < source.size() && dueCount == 0; ++at) {
    if (inSequence) {
      inSequence = source[at] != 'm';
    } else if (source[at] == '\x1b') {
      // Follows the source as the copy does: bytes from an ESC through the next m are not counted
      // as copied.
      inSequence = true;
    } else if (copied++ == kLimit + 512) {
      // Block 201, the first beyond the limit, ends with copied byte 102912. It falls due when the
      // next copied byte arrives, at index 102912 counted from 0, and `at + 1` turns that byte's
      // source index into its 1-based count.
      dueCount = static_cast<int>(at + 1);
    }
  }
  // Still 0 if the source were too short to fill the block, and the test would then prove nothing.
  ASSERT_GT(dueCount, 0);
  std::vector<int> counts;
  for (int count : model.counts) {
    // The count of the failing pass is itself still printed, hence <= rather than <.
    if (count <= dueCount) counts.push_back(count);
  }
  dir.write("BIG", source);
  const RunResult result = run("big\r", kLimit);
  // Compared as a truth value, which keeps gtest from printing two very long logs on a mismatch.
  EXPECT_TRUE(result.output ==
              runUpToCounts("big", static_cast<std::int64_t>(source.size()), counts) +
                  report(kDiskFull, kAtLoopWrite))
      << "the log before the report: "
      << result.output.substr(std::max<std::size_t>(result.output.find(kDiskFull), 40) - 40, 40)
      << "; the count expected last: " << dueCount;
  EXPECT_EQ(result.exitStatus, 1);
  // What was written before the failure stays: exactly the first 200 blocks of the copy.
  EXPECT_EQ(readFile(dir.path() / "big.$$$"), model.copied.substr(0, kLimit));
}

TEST_F(BatchRun, TypedPathsReachTheirFilesAndBadOnesEndWithTheirReport) {
  dir.write("KEB/GEN/DIR14G", "text");
  dir.write("LIST.TXT", "text");
  dir.write("SUB/DIRECTOR.Y", "text");
  struct {
    const char* name;
    std::string typed;
    std::string failure;  // empty: the run copies the file
    const char* output;   // the output file made, relative to the folder
  } cases[] = {
      {"absolute with drive", "C:\\KEB\\GEN\\DIR14G", "", "KEB/GEN/DIR14G.$$$"},
      {"relative, lower case, slashes", "keb/gen/dir14g", "", "KEB/GEN/dir14g.$$$"},
      {"dot and dot-dot", ".\\KEB\\X\\..\\GEN\\DIR14G", "", "KEB/GEN/DIR14G.$$$"},
      {"empty path", "", report(kBadFileNameOrNumber, kAtListing), nullptr},
      {"missing file", "nothere", report(kFileNotFound, kAtListing), nullptr},
      {"missing folder", "nodir\\file", report(kPathNotFound, kAtListing), nullptr},
      {"unmapped drive, absolute path", "Q:\\FILE", report(kFileNotFound, kAtListing), nullptr},
      {"unmapped drive, relative path", "Q:FILE", report(kDeviceUnavailable, kAtListing), nullptr},
      {"forbidden character", "a+b", report(kBadFileName, kAtListing), nullptr},
      {"dot-dot above the root", "..\\..\\X", report(kBadFileName, kAtListing), nullptr},
      {"an extension makes the output name bad", "list.txt", report(kBadFileName, kAtCopy),
       nullptr},
      {"nine characters become a name and an extension", "sub\\directory",
       report(kBadFileName, kAtCopy), nullptr},
      {"a device name", "SCRN:", report(kBadFileMode, kAtListing), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result = run(c.typed + "\r\n");
    if (c.failure.empty()) {
      // Each source that is copied holds "text", hence 4 bytes and the counts 1 to 4.
      EXPECT_EQ(result.output, runUpToCounts(c.typed, 4, {1, 2, 3, 4}) + closing(c.typed));
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(readFile(dir.path() / c.output), "text");
      // Two cases expect the same DIR14G.$$$; a copy left by the first would let the later one
      // pass without writing anything.
      std::filesystem::remove(dir.path() / c.output);
    } else {
      // The typed path is shown even when it is bad, and the report follows it with no count
      // between them.
      EXPECT_EQ(result.output, kHead + c.typed + "\r\n" + c.failure);
      EXPECT_EQ(result.exitStatus, 1);
    }
  }
  // No failing run made an output file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "LIST.TXT.$$$"));
  EXPECT_EQ(readFile(dir.path() / "LIST.TXT"), "text");
}

TEST_F(BatchRun, ALineFeedEndsTheTypedPathAsCarriageReturnDoes) {
  dir.write("DIR14G", "ok");
  // A bare line feed, with no carriage return before it.
  RunResult result = run("dir14g\n");
  EXPECT_EQ(result.output, runUpToCounts("dir14g", 2, {1, 2}) + closing("dir14g"));
  EXPECT_EQ(readFile(dir.path() / "dir14g.$$$"), "ok");
}

TEST_F(BatchRun, InputThatEndsBeforeTheLineEndIsReported) {
  RunResult result = run("abc");
  // Redirected input is not echoed; the line reaches standard output only once accepted.
  EXPECT_EQ(result.output, kHead + report(kInputPastEnd, kAtReadLine));
  EXPECT_EQ(result.exitStatus, 1);
}

TEST_F(BatchRun, AnExistingLongerOutputFileEndsHoldingExactlyTheCopy) {
  dir.write("NEW", "short");
  // Far longer than the new copy of 5 bytes, so a run that wrote over it without cutting it would
  // leave letters o behind.
  dir.write("NEW.$$$", std::string(5000, 'o'));
  RunResult result = run("new\r\n");
  EXPECT_EQ(result.exitStatus, 0);
  // The old copy, in other letters, is the one written: it has the letters typed now.
  EXPECT_EQ(readFile(dir.path() / "new.$$$"), "short");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "NEW.$$$"));
}

TEST_F(BatchRun, ARunThatCopiesNothingLeavesAnEmptyOutputFile) {
  dir.write("EMPTY", "");
  // The old content has to go even though the run fails at its first read and copies nothing.
  dir.write("EMPTY.$$$", "old content");
  RunResult result = run("empty\r\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(readFile(dir.path() / "empty.$$$"), "");
}

TEST_F(BatchRun, AFullDiskKeepsWhatTheHostAcceptedAndReportsDiskFull) {
  std::string source;
  // 26 does not divide 512, so neighbouring blocks differ and a lost or repeated block would
  // change the text.
  for (int i = 0; i < 3000; ++i) source.push_back(static_cast<char>('a' + i % 26));
  dir.write("BIG", source);
  // The limits lie on and around block edges. With 511, 513 or 1500 a block fits only in part, and
  // the part that was accepted has to stay: 513 leaves one whole block and one byte.
  for (long limit : {0L, 511L, 512L, 513L, 1024L, 1500L}) {
    SCOPED_TRACE(limit);
    // Each limit starts without an output file, so the bytes found afterwards come from this run
    // alone.
    std::filesystem::remove(dir.path() / "big.$$$");
    RunResult result = run("big\r\n", limit);
    EXPECT_EQ(result.exitStatus, 1);
    const std::string written = readFile(dir.path() / "big.$$$");
    EXPECT_EQ(written, source.substr(0, static_cast<std::size_t>(limit)));
    // Looks only for the report, because the count at which the log stops depends on the limit.
    EXPECT_NE(result.output.find("\r\nDisk full" + kReportPosition), std::string::npos);
  }
}

TEST_F(BatchRun, AFullDiskAtTheLastBlockIsReportedAfterTheClosingMessages) {
  dir.write("TAIL", std::string(700, 't'));
  RunResult result = run("tail\r\n", 600);
  // 700 bytes are one full block and 188 more, which are written only at the end. The limit of 600
  // takes the block and 88 of those, so all counts and the closing messages come before the
  // report.
  EXPECT_EQ(result.output, runUpToCounts("tail", 700, countsTo(700)) + closing("tail") +
                               report(kDiskFull, kAtEnd));
  EXPECT_EQ(readFile(dir.path() / "tail.$$$"), std::string(600, 't'));
}

TEST_F(BatchRun, ANonBlockingStandardOutputWithASlowReaderGetsTheWholeRun) {
  const std::string source(20000, 's');
  dir.write("SLOW", source);
  RunOptions options = inFolder(dir.path());
  options.slowOutputReader = true;
  RunResult result = runDestain("slow\r\n", options);
  const std::string expected = runUpToCounts("slow", 20000, countsTo(20000)) + closing("slow");
  EXPECT_EQ(result.exitStatus, 0);
  // The size is asserted first, so lost output shows as two numbers; the long texts are then
  // compared without being printed.
  ASSERT_EQ(result.output.size(), expected.size());
  EXPECT_TRUE(result.output == expected);
  EXPECT_EQ(readFile(dir.path() / "slow.$$$"), source);
}

TEST_F(BatchRun, AReadOnlyOutputFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files; covered with dropped rights";
  dir.write("RO", "data");
  auto out = dir.write("RO.$$$", "keep");
  // Takes write permission from everyone, the owner included; the destructor of TempDir gives it
  // back before deleting.
  chmod(out.c_str(), 0444);
  RunResult result = run("ro\r\n");
  // The source opens without trouble, so the report names the place where the output is opened,
  // and no count has been shown yet.
  EXPECT_EQ(result.output, kHead + "ro\r\n" + report(kPathFileAccessError, kAtCopy));
  EXPECT_EQ(readFile(out), "keep");
}

}  // namespace
}  // namespace destain::testing
