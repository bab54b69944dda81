// host/files/drive_table.cpp - the drive table: DESTAIN_DRIVES checked, the working folder found.
#include "host/files/drive_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "host/posix/descriptors.h"
#include "platform/dos_names.h"

namespace destain::host {

namespace {

// Whether `text` is an absolute path in normal form already, but for a trailing slash: no empty
// component ("//"), none "." or "..". Such a path, the common one, is taken as it stands.
bool plainlyNormal(std::string_view text) {
  if (!text.starts_with('/') || text.find("//") != std::string_view::npos) return false;
  for (std::size_t at = 1; at < text.size();) {
    const std::size_t end = std::min(text.find('/', at), text.size());
    const std::string_view part = text.substr(at, end - at);
    if (part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

// `path` in normal form without a trailing slash ("/" stays "/").
std::string normalForm(std::string_view path) {
  std::string text = plainlyNormal(path) ? std::string(path)
                                         : std::filesystem::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? std::string("/") : text;
}

// The folder a drive stands for: its host path in absolute, normal form, its links followed,
// without a trailing slash, and the result of stat() on that path.
struct Folder {
  std::string path;
  int statError = 0;  // errno of stat(), 0 when `status` holds what it found
  struct stat status {};
};

// Whether the folder held by `held` is the working folder, reached on the same mount: a folder
// has one entry on a mount, so its name there without links is the working folder's.
bool heldWorkingFolder(int held) {
  constexpr unsigned kWanted = STATX_TYPE | STATX_INO | STATX_MNT_ID;
  struct statx folder;
  struct statx working;
  if (::statx(held, "", AT_EMPTY_PATH, kWanted, &folder) != 0 ||
      ::statx(AT_FDCWD, ".", 0, kWanted, &working) != 0) {
    return false;
  }
  // A kernel that cannot tell the mount leaves the name to /proc.
  if ((folder.stx_mask & working.stx_mask & STATX_MNT_ID) == 0) return false;
  return S_ISDIR(folder.stx_mode) && folder.stx_mnt_id == working.stx_mnt_id &&
         folder.stx_ino == working.stx_ino && folder.stx_dev_major == working.stx_dev_major &&
         folder.stx_dev_minor == working.stx_dev_minor;
}

// The path is held once (O_PATH opens no device or FIFO) and the system names what it holds: four
// calls, where following the links component by component costs one or two per component. The
// working folder, the usual drive, is named by getcwd() instead, which asks no /proc: the name of
// a descriptor read from /proc/self/fd cost 3 % of a 10 KiB listing's run.
bool heldFolder(const std::filesystem::path& path, Folder& found) {
  Descriptor held(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!held) return false;
  if (::fstat(held.get(), &found.status) != 0) return false;
  // A folder removed meanwhile shows a name that no longer stands for it.
  if (S_ISDIR(found.status.st_mode) && found.status.st_nlink == 0) return false;
  if (char working[PATH_MAX]; heldWorkingFolder(held.get()) &&
                              ::getcwd(working, sizeof working) == working && working[0] == '/') {
    found.path = normalForm(working);
    return true;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(held.get());
  char name[PATH_MAX];
  const ssize_t length = ::readlink(self.c_str(), name, sizeof name);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof name || name[0] != '/')
    return false;
  found.path = normalForm(std::string(name, static_cast<std::size_t>(length)));
  return true;
}

Folder normalFolder(const std::string& folder, const std::string& base) {
  std::filesystem::path path(folder);
  if (path.is_relative()) path = std::filesystem::path(base) / path;
  Folder found;
  if (heldFolder(path, found)) return found;
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  found.path = normalForm(error ? path.native() : canonical.native());
  found.statError = ::stat(found.path.c_str(), &found.status) == 0 ? 0 : errno;
  return found;
}

// The part of `path` below `folder` with backslashes for slashes, or false when `folder` does not
// hold `path`.
bool directoryBelow(const std::string& folder, const std::string& path, std::string& directory) {
  std::string rest;
  if (folder == "/") {
    rest = path.substr(1);
  } else if (path == folder) {
    rest.clear();
  } else if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
             path[folder.size()] == '/') {
    rest = path.substr(folder.size() + 1);
  } else {
    return false;
  }
  std::replace(rest.begin(), rest.end(), '/', '\\');
  directory = rest;
  return true;
}

}  // namespace

std::optional<std::string> parseDriveTable(const char* drives, const std::string& workingDirectory,
                                           std::vector<DriveEntry>& entries) {
  entries.clear();
  const std::string list(drives);
  if (list.empty()) return "DESTAIN_DRIVES is empty";
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(start, end - start);
    start = end + 1;
    const std::string named = "DESTAIN_DRIVES entry '" + item + "'";
    if (item.size() < 2 || item[1] != '=') return named + " is not LETTER=FOLDER";
    const char letter = platform::upperCase(item[0]);
    if (letter < 'A' || letter > 'Z') return named + ": the drive letter is not A to Z";
    if (item.size() == 2) return named + ": no folder given";
    for (const DriveEntry& entry : entries) {
      if (entry.letter == letter) return named + ": drive " + letter + " is given twice";
    }
    Folder folder = normalFolder(item.substr(2), workingDirectory);
    if (folder.statError != 0) return named + ": " + hostErrorText(folder.statError);
    if (!S_ISDIR(folder.status.st_mode)) return named + ": " + hostErrorText(ENOTDIR);
    entries.push_back(DriveEntry{letter, std::move(folder.path)});
  }
  return {};
}

std::string hostWorkingDirectory() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::current_path(error);
  if (!error) return path.string();
  std::filesystem::path gone = std::filesystem::read_symlink("/proc/self/cwd", error);
  if (error) return "/";
  std::string text = gone.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return text.starts_with('/') ? text : std::string("/");
}

DriveTable::DriveTable(const char* drives, const std::string& workingDirectory,
                       std::optional<std::string>* problem) {
  // Named without links already: its form alone is made normal.
  std::string working = normalForm(workingDirectory.empty() ? "/" : workingDirectory);
  if (drives != nullptr) {
    std::vector<DriveEntry> entries;
    std::optional<std::string> found = parseDriveTable(drives, working, entries);
    if (!found) {
      for (const DriveEntry& entry : entries)
        drives_.push_back(Drive{entry.letter, entry.folder, ""});
    }
    if (problem != nullptr) *problem = std::move(found);
  }
  if (drives_.empty()) drives_.push_back(Drive{'C', "/", ""});

  std::optional<std::size_t> held;
  std::string heldDirectory;
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    std::string directory;
    if (!directoryBelow(drives_[i].folder, working, directory)) continue;
    if (!held || drives_[i].folder.size() > drives_[*held].folder.size()) {
      held = i;
      heldDirectory = std::move(directory);
    }
  }
  if (held) {
    drives_[*held].directory = std::move(heldDirectory);
    current_ = *held;
  }
}

const DriveTable::Drive* DriveTable::find(char letter) const {
  letter = platform::upperCase(letter);
  for (const Drive& drive : drives_) {
    if (drive.letter == letter) return &drive;
  }
  return nullptr;
}

std::string DriveTable::folder(char letter) const {
  const Drive* drive = find(letter);
  return drive ? drive->folder : std::string();
}

std::uint8_t DriveTable::currentDrive() const {
  return static_cast<std::uint8_t>(drives_[current_].letter - 'A');
}

bool DriveTable::currentDirectory(std::uint8_t drive, std::string& directory) const {
  const Drive* found = drive == 0    ? &drives_[current_]
                       : drive <= 26 ? find(static_cast<char>('A' + drive - 1))
                                     : nullptr;
  if (found == nullptr) return false;
  directory = found->directory;
  return true;
}

}  // namespace destain::host
