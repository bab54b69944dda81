// host/name_lookup.cpp - prepared DOS names to host files: exact, letter case, prepared form.
#include "host/name_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "host/platform_names.h"
#include "platform/platform.h"

namespace destain::host {

namespace {

// Whether `a` and `b` differ at most in the case of the letters a to z.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

// Whether `c` separates the components of a DOS name.
bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

enum class Lookup { kFound, kMissing, kFailed };

// Finds `component` in the host folder `folder`: the entry of that name, else one that differs
// only in letter case, else one whose prepared form equals it; the first in byte order among
// candidates of one kind. kFailed leaves the host error in `hostError`.
Lookup findEntry(const std::string& folder, const std::string& component, std::string& entry,
                 int& hostError) {
  struct stat status;
  if (::lstat(joinPath(folder, component).c_str(), &status) == 0) {
    entry = component;
    return Lookup::kFound;
  }
  if (errno != ENOENT) {
    hostError = errno;
    return Lookup::kFailed;
  }
  std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(folder.c_str()));
  if (!directory) return Lookup::kMissing;
  int bestKind = 3;
  std::string best;
  while (const dirent* item = ::readdir(directory.get())) {
    std::string name(item->d_name);
    if (name == "." || name == "..") continue;
    int kind = equalIgnoringCase(name, component) ? 1 : preparedHostName(name) == component ? 2 : 3;
    if (kind < bestKind || (kind == bestKind && kind < 3 && name < best)) {
      bestKind = kind;
      best = name;
    }
  }
  if (bestKind == 3) return Lookup::kMissing;
  entry = best;
  return Lookup::kFound;
}

// Whether `path` leads to a folder, links followed.
bool isDirectory(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string preparedHostName(const std::string& hostName) {
  std::string prepared;
  prepared.reserve(hostName.size() + 1);
  // Once a dot was seen or put in, no other is added, so "longfilename" becomes "LONGFILE.NAME"
  // while "a.longextension" only changes case. The eight are bytes, so a character of several
  // UTF-8 bytes counts more than once.
  bool dot = false;
  std::size_t length = 0;
  for (char c : hostName) {
    if (c == '.') {
      dot = true;
    } else if (!dot && length == 8) {
      prepared.push_back('.');
      dot = true;
    }
    prepared.push_back(upperAscii(c));
    ++length;
  }
  return prepared;
}

ResolvedName resolveName(const DriveTable& drives, const std::string& name) {
  ResolvedName result;
  const DriveTable::Drive* drive =
      name.size() >= 2 && name[1] == ':' ? drives.find(name[0]) : nullptr;
  if (drive == nullptr) {
    result.error = kInvalidDrive;
    return result;
  }
  std::vector<std::string> components;
  std::size_t start = 2;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    components.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> folders{drive->folder};
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    bool last = i + 1 == components.size();
    if (component.empty() || component == ".") {
      if (!last) continue;
    } else if (component == "..") {
      if (folders.size() > 1) folders.pop_back();
      if (!last) continue;
    } else {
      std::string entry;
      int hostError = 0;
      Lookup lookup = findEntry(folders.back(), component, entry, hostError);
      if (lookup == Lookup::kFailed) {
        result.hostError = hostError;
        return result;
      }
      if (last) {
        result.folder = folders.back();
        result.last = component;
        if (lookup == Lookup::kMissing) return result;
        result.exists = true;
        result.path = joinPath(folders.back(), entry);
        return result;
      }
      if (lookup == Lookup::kMissing || !isDirectory(joinPath(folders.back(), entry))) {
        result.error = kPathNotFound;
        return result;
      }
      folders.push_back(joinPath(folders.back(), entry));
      continue;
    }
    // The name ends on a folder itself ("C:\", "C:\SUB\.").
    result.exists = true;
    result.path = folders.back();
    result.folder = folders.back();
    return result;
  }
  result.exists = true;
  result.path = folders.back();
  return result;
}

}  // namespace destain::host
