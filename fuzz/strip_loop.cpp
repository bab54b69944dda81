// fuzz/strip_loop.cpp - whole runs on any listing, over real channels on a temporary file,
// against a plain model of the copy loop taken one byte at a time.
//
// Input: the listing. The run reads the path from standard input, writes the copy through the
// channels to a real file and shows everything on a redirected standard output; the copied bytes,
// every count shown, the closing messages, the report and the exit status must be the model's,
// whatever an output file left from before held, and whether blocks of the copy wait or not.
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
#include "support/strip_model.h"

namespace {

namespace fs = std::filesystem;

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
  // An output file left from before, of a length the input decides (none for some), in other
  // letters than the typed name: the run must write that file, leave exactly the copy in it,
  // however long it was, and leave it under the typed name.
  const std::size_t oldLength = size * 37 % 2000;
  fs::remove(folder.path() / "LIST.$$$");
  fs::remove(folder.path() / "list.$$$");
  if (oldLength != 0) {
    std::ofstream old(folder.path() / "LIST.$$$", std::ios::binary | std::ios::trunc);
    old << std::string(oldLength, 'o');
  }

  auto platform = std::make_unique<destain::testing::FaultPlatform>(folder.path());
  platform->input = "list\r";
  // Full blocks of the copy going out one by one, or waiting (a few, or many) and going out
  // together, with no frame due, a frame due at every refill or at every third: the run is the
  // same.
  static constexpr std::size_t kBehind[] = {0, 3 * 512, 126 * 512};
  platform->writeBehindBytes = kBehind[size % 3];
  platform->framesDue = size / 3 % 3 != 0;
  platform->framesDueEvery = size / 3 % 3 == 2 ? 3 : 1;
  const int status = destain::control::startProgram(*platform, destain::filter::runFilter);

  const destain::testing::StripExpectation e = destain::testing::stripModel(source);
  const std::string output = platform->stdoutText();
  const std::string expected =
      destain::testing::stripModelOutput("list", static_cast<std::int64_t>(source.size()), e);
  if (output != expected) fail("standard output differs from the model", expected, output);
  if (fs::exists(folder.path() / "LIST.$$$")) fail("a second copy is left", "", "LIST.$$$");
  const std::string copied = readFile(folder.path() / "list.$$$");
  if (copied != e.copied) fail("the output file differs from the model", e.copied, copied);
  if (status != e.status())
    fail("wrong exit status", std::to_string(e.status()), std::to_string(status));
  const std::string problems = platform->closeProblems();
  if (!problems.empty()) fail("channels not closed exactly once", "", problems);
  if (readFile(folder.path() / "LIST") != source) fail("the source changed", source, "");
  return 0;
}
