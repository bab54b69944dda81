// host/files/name_lookup.cpp - prepared DOS names to host files: exact, letter case, prepared form.
#include "host/files/name_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "host/posix/platform_names.h"
#include "platform/dos_names.h"
#include "platform/platform.h"

namespace destain::host {

namespace {

// Whether `c` separates the components of a DOS name.
bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// Where the last component of `name` starts: after its last separator, or after the drive.
std::size_t lastStart(const std::string& name) {
  std::size_t start = name.size();
  while (start > 2 && !isSeparator(name[start - 1])) --start;
  return std::min(start, name.size());
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// The folder `entry` in `folder`, held open: links followed, nothing but a folder taken.
Descriptor openFolder(int folder, const char* entry) {
  return Descriptor(
      retryInterrupted([&] { return ::openat(folder, entry, O_PATH | O_DIRECTORY | O_CLOEXEC); }));
}

}  // namespace

Lookup findEntry(int folder, const std::string& component, Match match, std::string& entry,
                 int& hostError) {
  struct stat status;
  if (::fstatat(folder, component.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    entry = component;
    return Lookup::kFound;
  }
  if (errno != ENOENT) {
    hostError = errno;
    return Lookup::kFailed;
  }
  if (match == Match::kSameName) return Lookup::kMissing;
  const int listing =
      retryInterrupted([&] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (listing < 0) return Lookup::kMissing;
  std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(listing));
  if (!directory) {
    ::close(listing);
    return Lookup::kMissing;
  }
  constexpr int kNone = 3;
  int bestKind = kNone;
  std::string best;
  while (const dirent* item = ::readdir(directory.get())) {
    std::string name(item->d_name);
    if (name == "." || name == "..") continue;
    const int kind = platform::sameIgnoringCase(name, component) ? 1
                     : match == Match::kPreparedForm && platform::dosComponent(name) == component
                         ? 2
                         : kNone;
    if (kind < bestKind || (kind == bestKind && kind < kNone && name < best)) {
      bestKind = kind;
      best = name;
    }
  }
  if (bestKind == kNone) return Lookup::kMissing;
  entry = best;
  return Lookup::kFound;
}

std::string folderPart(const std::string& name) {
  return name.substr(0, lastStart(name));
}

std::string lastComponent(const std::string& name) {
  return name.substr(lastStart(name));
}

ResolvedFolder resolveFolder(const DriveTable& drives, const std::string& name) {
  ResolvedFolder result;
  const DriveTable::Drive* drive =
      name.size() >= 2 && name[1] == ':' ? drives.find(name[0]) : nullptr;
  if (drive == nullptr) {
    result.error = kDosInvalidDrive;
    return result;
  }
  std::vector<Descriptor> folders;
  folders.push_back(openFolder(AT_FDCWD, drive->folder.c_str()));
  if (!folders.back()) {
    result.error = kDosPathNotFound;
    return result;
  }
  const std::size_t end = lastStart(name);
  std::size_t start = 2;
  while (start < end) {
    std::size_t stop = start;
    while (stop < end && !isSeparator(name[stop])) ++stop;
    const std::string component = name.substr(start, stop - start);
    start = stop + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (folders.size() > 1) folders.pop_back();
      continue;
    }
    std::string entry;
    int hostError = 0;
    const Lookup lookup =
        findEntry(folders.back().get(), component, Match::kPreparedForm, entry, hostError);
    if (lookup == Lookup::kFailed) {
      result.hostError = hostError;
      return result;
    }
    Descriptor next;
    if (lookup == Lookup::kFound) next = openFolder(folders.back().get(), entry.c_str());
    if (!next) {
      if (lookup == Lookup::kFound && errno != ENOENT && errno != ENOTDIR) {
        result.hostError = errno;
      } else {
        result.error = kDosPathNotFound;
      }
      return result;
    }
    folders.push_back(std::move(next));
  }
  result.folder = std::move(folders.back());
  return result;
}

}  // namespace destain::host
