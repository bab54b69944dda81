// tests/support/temp_dir.h - a temporary folder per test, and whole files in and out of it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace destain::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to the file `name` below the folder (folders on the way are made).
  std::filesystem::path write(const std::string& name, std::string_view bytes) const;

  // One folder, one owner: not copied.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

 private:
  std::filesystem::path path_;
};

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Every regular file below `folder`, by its path relative to it, with its content.
std::map<std::string, std::string> filesIn(const std::filesystem::path& folder);

}  // namespace destain::testing
