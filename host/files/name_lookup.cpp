// host/files/name_lookup.cpp - prepared DOS names to host files: exact, letter case, prepared form.
#include "host/files/name_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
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
  return start;
}

// Whether a failed open or listing says that the process has no descriptor or memory left for
// it, rather than anything about the name.
bool outOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM;
}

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
  // A folder that cannot be read has no other entry to offer; one that cannot be read for want
  // of a descriptor or memory is a failure, not a missing name.
  const auto unreadable = [&hostError] {
    if (!outOfResources(errno)) return Lookup::kMissing;
    hostError = errno;
    return Lookup::kFailed;
  };
  // The folder is listed with getdents64() into a buffer on the stack: readdir() would first ask
  // the descriptor's status and flags and allocate its own buffer (three calls and 32 KiB more).
  Descriptor listing(
      retryInterrupted([&] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!listing) return unreadable();
  constexpr int kNone = 3;
  int bestKind = kNone;
  std::string best;
  alignas(dirent64) char buffer[32 * 1024];
  for (;;) {
    const ssize_t filled =
        retryInterrupted([&] { return ::getdents64(listing.get(), buffer, sizeof buffer); });
    if (filled <= 0) break;
    for (ssize_t at = 0; at < filled;) {
      const auto* item = reinterpret_cast<const dirent64*>(buffer + at);
      at += item->d_reclen;
      const std::string_view name(item->d_name);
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
  // The components to follow: "." goes, and ".." takes the one before it away, never going above
  // the drive's folder. The walk then holds one folder at a time, so that a deep name needs no
  // more descriptors than a short one.
  std::vector<std::string> components;
  const std::size_t end = lastStart(name);
  for (std::size_t start = 2; start < end;) {
    std::size_t stop = start;
    while (stop < end && !isSeparator(name[stop])) ++stop;
    std::string component = name.substr(start, stop - start);
    start = stop + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(std::move(component));
  }
  Descriptor folder = openFolder(AT_FDCWD, drive->folder.c_str());
  if (!folder) {
    if (outOfResources(errno)) {
      result.hostError = errno;
    } else {
      result.error = kDosPathNotFound;
    }
    return result;
  }
  for (const std::string& component : components) {
    std::string entry;
    int hostError = 0;
    const Lookup lookup =
        findEntry(folder.get(), component, Match::kPreparedForm, entry, hostError);
    if (lookup == Lookup::kFailed) {
      result.hostError = hostError;
      return result;
    }
    Descriptor next;
    if (lookup == Lookup::kFound) next = openFolder(folder.get(), entry.c_str());
    if (!next) {
      if (lookup == Lookup::kFound && errno != ENOENT && errno != ENOTDIR) {
        result.hostError = errno;
      } else {
        result.error = kDosPathNotFound;
      }
      return result;
    }
    folder = std::move(next);
  }
  result.folder = std::move(folder);
  return result;
}

}  // namespace destain::host
