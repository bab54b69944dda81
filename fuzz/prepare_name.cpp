// fuzz/prepare_name.cpp - prepareName on any typed line with any current drive and directory.
//
// Input: byte 0 the current drive (0 A: to 25 Z:), bytes 1 to 4 a mask of the drives that exist
// (bit n: drive n), byte 5 the length of the current directory, then the directory's bytes, then
// the typed line (at most 255 bytes). The result must be a prepared name of at most 129
// characters, on an existing drive when the typed path is relative, or ErrorCode 64 or 68, and
// when the current directory is itself in prepared form the result must prepare to itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/names.h"
#include "platform/error_codes.h"
#include "support/test_platform.h"

namespace {

using destain::Ending;

constexpr std::size_t kLongestTyped = 255;
constexpr std::size_t kLongestName = 129;

// The current drive and the drives that exist come from the input; every drive's current
// directory is `directory`.
class NamePlatform : public destain::testing::TestPlatform {
 public:
  std::uint8_t currentDrive() override { return drive; }
  bool currentDirectory(std::uint8_t number, std::string& result) override {
    const int index = number == 0 ? drive : number - 1;
    if (index < 0 || index > 25 || !(drives & (1u << index))) return false;
    result = directory;
    return true;
  }

  std::uint8_t drive = 2;
  std::uint32_t drives = 1u << 2;
  std::string directory;
};

[[noreturn]] void fail(const char* what, std::string_view typed, const std::string& detail) {
  std::fprintf(stderr, "prepareName: %s\n  typed: %.*s\n  %s\n", what,
               static_cast<int>(typed.size()), typed.data(), detail.c_str());
  std::abort();
}

// The prepared name of `typed`, or the code it raised (which must be 64 or 68).
bool prepare(NamePlatform& platform, std::string_view typed, std::string& name,
             destain::ErrorCode& code) {
  try {
    name = destain::files::prepareName(platform, typed);
    return true;
  } catch (const Ending& ending) {
    code = ending.code;
    if (code != 64 && code != 68) fail("raised a code other than 64 and 68", typed, "");
    return false;
  }
}

bool forbidden(unsigned char c) {
  return c < 32 || c > 126 ||
         std::string_view("\"+,:;<=>[]|").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NamePlatform platform;
  std::size_t at = 0;
  if (at < size) platform.drive = data[at++] % 26;
  if (at + 4 <= size) {
    platform.drives = data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                      static_cast<std::uint32_t>(data[at + 3]) << 24;
    at += 4;
  }
  std::size_t directoryLength = at < size ? data[at++] : 0;
  if (directoryLength > size - at) directoryLength = size - at;
  platform.directory.assign(reinterpret_cast<const char*>(data + at), directoryLength);
  at += directoryLength;
  const std::string_view typed(reinterpret_cast<const char*>(data + at),
                               std::min(size - at, kLongestTyped));

  std::string name;
  destain::ErrorCode code = 0;
  if (!prepare(platform, typed, name, code)) return 0;

  if (name.size() > kLongestName) fail("longer than 129 characters", typed, name);
  if (name.size() < 2 || name[1] != ':') fail("does not begin with a drive", typed, name);
  // Only a relative path asks for its drive's current directory, so only its drive must exist;
  // an absolute path leaves its drive to the open.
  const std::string_view rest = typed.size() >= 2 && typed[1] == ':' ? typed.substr(2) : typed;
  const bool absolute = !rest.empty() && (rest.front() == '\\' || rest.front() == '/');
  if (!absolute &&
      (name[0] < 'A' || name[0] > 'Z' || !(platform.drives & (1u << (name[0] - 'A'))))) {
    fail("names a missing drive", typed, name);
  }

  // With a current directory in prepared form, the whole name is in prepared form: no letters in
  // lower case, no forbidden characters, and preparing it again changes nothing.
  NamePlatform every;
  every.drives = 0x3FFFFFF;
  every.drive = platform.drive;
  const std::string rooted = "A:\\" + platform.directory;
  std::string preparedDirectory;
  destain::ErrorCode ignored = 0;
  if (!prepare(every, rooted, preparedDirectory, ignored) || preparedDirectory != rooted) return 0;
  for (std::size_t i = 2; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if ((c >= 'a' && c <= 'z') || (c != '\\' && c != '/' && forbidden(c))) {
      fail("holds a character a prepared name cannot", typed, name);
    }
  }
  std::string again;
  if (!prepare(platform, name, again, code)) fail("does not prepare again", typed, name);
  if (again != name) fail("prepares to another name", typed, name + " -> " + again);
  return 0;
}
