// fuzz/strip_loop.cpp - whole runs on any listing, over real channels on a temporary file,
// against a plain model of the copy loop taken one byte at a time.
//
// Input: the listing. The run reads the path from standard input, writes the copy through the
// channels to a real file and shows everything on a redirected standard output; the copied bytes,
// every count shown, the closing messages, the report and the exit status must be the model's,
// whatever an output file left from before held.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "control/program.h"
#include "filter/main_flow.h"
#include "support/fault_platform.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEscape = 27;       // ESC, ECMA-48 8.3.48: starts a sequence the loop drops
constexpr int kEndOfData = 26;    // Ctrl-Z: the end of a file's data
constexpr int kTerminator = 'm';  // the final byte of SGR, ECMA-48 8.3.117, ends the sequence

// What one run does, by the loop's rules taken one byte at a time.
struct Expected {
  std::string copied;
  std::vector<int> counts;
  bool closes = false;             // the closing messages are shown
  bool pastEnd = false;            // the run ends with "Input past end of file"
  bool pastEndInSequence = false;  // ... met while a sequence was dropped
};

Expected model(const std::string& source) {
  Expected e;
  const int length = static_cast<int>(source.size());
  int count = 0;
  // Reads the byte at place `count`; false when the read ends the run.
  auto read = [&](int& byte, bool inSequence) {
    if (count > length) {
      e.pastEnd = true;
      return false;
    }
    byte = static_cast<unsigned char>(source[count - 1]);
    if (byte == kEndOfData) {
      if (count == length) {
        e.closes = !inSequence;  // the end marker: a normal end, quiet inside a sequence
      } else {
        e.pastEnd = true;
        e.pastEndInSequence = inSequence;
      }
      return false;
    }
    return true;
  };
  for (;;) {
    ++count;
    e.counts.push_back(count);
    int byte = 0;
    if (!read(byte, false)) return e;
    if (byte == kEscape) {
      for (;;) {
        if (count >= length) return e;  // still open at the end: no closing messages
        ++count;
        if (!read(byte, true)) return e;
        if (byte == kTerminator) break;
      }
    } else {
      e.copied.push_back(static_cast<char>(byte));
    }
    if (count >= length) {
      e.closes = true;
      return e;
    }
  }
}

std::string expectedOutput(const std::string& source, const Expected& e) {
  std::string out =
      "Example: C:\\KEB\\GEN\\DIR14G\r\n"
      "Enter drive, path and name of directory to destain -->list\r\n"
      "\r\nTotal number of characters in file   = " +
      std::to_string(source.size()) + " \r\nTotal number of characters processed =";
  for (int count : e.counts) out += " " + std::to_string(count) + " \r\n";
  if (e.closes) {
    out +=
        "\r\nRewritten directory is called list.$$$\r\n"
        "Please rename as you see fit. Original list is unharmed.\r\n";
  }
  if (e.pastEnd) {
    out += "\r\nInput past end of file in module DESTAIN  at address 1F2C:";
    out += e.pastEndInSequence ? "0165\r\n" : "013B\r\n";
  }
  return out;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The folder the runs use, made once and removed when the fuzzer ends.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "destain-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Folder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

[[noreturn]] void fail(const char* what, const std::string& expected, const std::string& got) {
  std::fprintf(stderr, "strip loop: %s\n--- expected (%zu bytes)\n%s\n--- got (%zu bytes)\n%s\n",
               what, expected.size(), expected.c_str(), got.size(), got.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folder folder;
  const std::string source(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(folder.path() / "LIST", std::ios::binary | std::ios::trunc);
    out.write(source.data(), static_cast<std::streamsize>(source.size()));
    if (!out) std::abort();
  }
  // An output file left from before, of a length the input decides (none for some): the run must
  // leave exactly the copy in it, however long it was.
  const std::size_t oldLength = size * 37 % 2000;
  fs::remove(folder.path() / "LIST.$$$");
  if (oldLength != 0) {
    std::ofstream old(folder.path() / "LIST.$$$", std::ios::binary | std::ios::trunc);
    old << std::string(oldLength, 'o');
  }

  auto platform = std::make_unique<destain::testing::FaultPlatform>(folder.path());
  platform->input = "list\r";
  const int status = destain::control::startProgram(*platform, destain::filter::runFilter);

  const Expected e = model(source);
  const std::string output = platform->stdoutText();
  const std::string expected = expectedOutput(source, e);
  if (output != expected) fail("standard output differs from the model", expected, output);
  const std::string copied = readFile(folder.path() / "LIST.$$$");
  if (copied != e.copied) fail("the output file differs from the model", e.copied, copied);
  if (status != (e.pastEnd ? 1 : 0)) fail("wrong exit status", "", std::to_string(status));
  const std::string problems = platform->closeProblems();
  if (!problems.empty()) fail("channels not closed exactly once", "", problems);
  if (readFile(folder.path() / "LIST") != source) fail("the source changed", source, "");
  return 0;
}
