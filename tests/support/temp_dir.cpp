// tests/support/temp_dir.cpp - temporary folders for tests.
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace destain::testing {

// Gives a test a folder of its own on disk and moves whole files in and out of it. The constructor
// makes a uniquely named folder or throws, write() fills it, readFile() and filesIn() read back
// what a program left there, and the destructor deletes the tree.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "destain-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has replaced the X's in place, so the pattern now holds the folder's real name.
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors are collected here and dropped, since an exception leaving a destructor would end the
  // process.
  std::error_code error;
  // Make everything removable again (tests take write permissions away).
  for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
  }
  std::filesystem::remove_all(path_, error);
}

std::filesystem::path TempDir::write(const std::string& name, std::string_view bytes) const {
  std::filesystem::path file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> filesIn(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      // Folders get no entry of their own; a file in one appears as "SUB/NAME".
      files[std::filesystem::relative(entry.path(), folder).string()] = readFile(entry.path());
    }
  }
  return files;
}

}  // namespace destain::testing
