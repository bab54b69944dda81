// host/host_files.cpp - the DOS file services on POSIX: drive table, name lookup, descriptors.
#include "host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

namespace destain::host {

namespace {

// DOS error for a request that does not apply: seekHandle() gives it for a method above 2,
// setRawMode() for a handle on a regular file or folder.
constexpr std::uint16_t kInvalidFunction = 1;
constexpr std::uint16_t kSeekError = 25;
// Extended errors 19 to 31 stand for the critical error numbers 0 to 0Ch.
constexpr std::uint16_t kFirstCriticalExtended = 19;

// Critical error numbers. criticalFailure() adds kFirstCriticalExtended to them, so these three
// become the extended errors 19, 21 and 31.
constexpr std::uint8_t kWriteProtected = 0x00;
constexpr std::uint8_t kNotReady = 0x02;
constexpr std::uint8_t kGeneralFailureNumber = 0x0C;

// Changes the letters a to z only, whatever the locale; the bytes of UTF-8 names above 7Fh pass
// through untouched.
char upperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The sizes are compared first, so the loop can index both strings with one counter.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// The root already ends in its slash: "/" and "etc" give "/etc", where plain joining would give
// "//etc".
std::string joinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// A host path in absolute, normal form without a trailing slash ("/" stays "/").
std::string normalFolder(const std::string& folder, const std::string& base) {
  // A relative folder is taken from `base`, so `base` has to be absolute for the result to be so.
  std::filesystem::path path(folder);
  if (path.is_relative()) path = std::filesystem::path(base) / path;
  std::error_code error;
  // Links in the part of the path that exists are resolved, so that directoryBelow() can compare
  // two folders as text. When the host cannot resolve the path, only "." and ".." are worked out,
  // by text alone.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  std::string text = (error ? path.lexically_normal() : canonical.lexically_normal()).string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? std::string("/") : text;
}

// The part of `path` below `folder` with backslashes for slashes, or false when `folder` does not
// hold `path`.
bool directoryBelow(const std::string& folder, const std::string& path, std::string& directory) {
  // With folder "/home/u", the path "/home/u/src/a" gives "src\a" and "/home/u" itself gives an
  // empty directory. "/home/user" is not below it: the character after the common prefix is "s"
  // and not a slash. The root is handled apart because it already ends in the slash the last test
  // looks for.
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

// FIFOs, sockets and terminals count here; only regular files and folders do not.
bool isCharacterLike(const struct stat& status) {
  return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// Whether a failure on this path or handle concerns a disk (not a character device or FIFO).
bool diskPath(const std::string& path) {
  // A path that cannot be examined counts as a disk, so a critical error about a name that is gone
  // is reported as a disk error.
  struct stat status;
  return ::stat(path.c_str(), &status) != 0 || !isCharacterLike(status);
}

// As diskPath(), for a descriptor. It makes a host call that may change errno, so callers save
// errno before asking.
bool diskHandle(int fd) {
  struct stat status;
  return ::fstat(fd, &status) != 0 || !isCharacterLike(status);
}

// Lets a unique_ptr close the listing on whichever way findEntry() returns.
struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// kMissing means that the folder offers no such name, which a creation can go on from; kFailed
// means that the host could not tell, and the caller reports its error.
enum class Lookup { kFound, kMissing, kFailed };

// Finds `component` in the host folder `folder`: the entry of that name, else one that differs
// only in letter case, else one whose prepared form equals it; the first in byte order among
// candidates of one kind. kFailed leaves the host error in `hostError`.
Lookup findEntry(const std::string& folder, const std::string& component, std::string& entry,
                 int& hostError) {
  // lstat() does not follow a link, so a link that leads nowhere still counts as an entry found.
  struct stat status;
  if (::lstat(joinPath(folder, component).c_str(), &status) == 0) {
    entry = component;
    return Lookup::kFound;
  }
  // Only a name that does not exist is worth a search through the listing; after another error,
  // such as a refused folder, the search is not tried.
  if (errno != ENOENT) {
    hostError = errno;
    return Lookup::kFailed;
  }
  std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(folder.c_str()));
  if (!directory) return Lookup::kMissing;
  // A lower kind is a better match, and 3 means none. The order in which the host lists the folder
  // does not matter: for "README.TXT", both "readme.txt" and "Readme.txt" are kind 1, and
  // "Readme.txt" wins because "R" sorts before "r".
  int bestKind = 3;
  std::string best;
  while (const dirent* item = ::readdir(directory.get())) {
    std::string name(item->d_name);
    if (name == "." || name == "..") continue;
    // The prepared form is compared exactly and has no small letters, so kind 2 can only match a
    // component that is itself in upper case.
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

// stat() follows links, so a link to a folder can be walked through like the folder.
bool isDirectory(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

HostErrorAnswer translateHostError(HostCall call, int hostError) {
  // The two helpers keep the kinds of answer apart: a refusal has an error number and no critical
  // number, a critical answer leaves both error fields 0 and is finished by criticalFailure().
  auto refusal = [](std::uint16_t error, std::uint16_t extended) {
    return HostErrorAnswer{error, extended, false, 0};
  };
  auto critical = [](std::uint8_t number) { return HostErrorAnswer{0, 0, true, number}; };
  switch (hostError) {
    case ENOENT:
      // A creation would make a missing last component itself, so ENOENT there can only mean that
      // a folder before it is gone.
      return call == HostCall::kCreate ? refusal(kPathNotFound, kPathNotFound)
                                       : refusal(kFileNotFound, kFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return refusal(kPathNotFound, kPathNotFound);
    case ETXTBSY:
    case EBUSY:
      return refusal(kAccessDenied, kSharingViolation);
    // The two names are one number on some hosts, where a second case label of the same value
    // would not compile.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EDEADLK:
    case ENOLCK:
      return refusal(kAccessDenied, kLockViolation);
    case EMFILE:
    case ENFILE:
      return refusal(kTooManyOpenFiles, kTooManyOpenFiles);
    case EBADF:
      return refusal(kInvalidHandle, kInvalidHandle);
    case ENOMEM:
      return refusal(kInsufficientMemory, kInsufficientMemory);
    // Writes that run out of room do not get here: writeBlocks() turns them into short counts
    // first.
    case ENOSPC:
    case EDQUOT:
      return call == HostCall::kCreate ? refusal(kAccessDenied, kCannotMake)
                                       : refusal(kAccessDenied, kAccessDenied);
    case EINVAL:
    // These speak of a position only when a seek failed; from other calls they are a plain
    // refusal.
    case EOVERFLOW:
    case ESPIPE:
      return call == HostCall::kSeek ? refusal(kSeekError, kSeekError)
                                     : refusal(kAccessDenied, kAccessDenied);
    case EROFS:
      return critical(kWriteProtected);
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      return critical(kNotReady);
    case EIO:
      return critical(kGeneralFailureNumber);
    default:
      return refusal(kAccessDenied, kAccessDenied);
  }
}

// Reads a list of LETTER=FOLDER items parted by colons. With the working directory "/home/u",
// "c=/srv:D=work" gives C on "/srv" and D on "/home/u/work", if both are folders. Returns an empty
// string on success, else a message about the first bad item, with `entries` holding those read
// before it. `drives` must not be nullptr.
std::string parseDriveTable(const char* drives, const std::string& workingDirectory,
                            std::vector<DriveEntry>& entries) {
  entries.clear();
  const std::string list(drives);
  if (list.empty()) return "DESTAIN_DRIVES is empty";
  std::size_t start = 0;
  // The bound includes the size, so a colon at the end leaves one more, empty item, which is
  // refused: in "C=/a:" the second item starts at 5, the size of the list. After a last item
  // without a colon, `start` is one past the size and the loop ends.
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(start, end - start);
    start = end + 1;
    const std::string named = "DESTAIN_DRIVES entry '" + item + "'";
    if (item.size() < 2 || item[1] != '=') return named + " is not LETTER=FOLDER";
    const char letter = upperAscii(item[0]);
    if (letter < 'A' || letter > 'Z') return named + ": the drive letter is not A to Z";
    if (item.size() == 2) return named + ": no folder given";
    // The letter is already in upper case here, so "c=/a:C=/b" is caught as a repeat too.
    for (const DriveEntry& entry : entries) {
      if (entry.letter == letter) return named + ": drive " + letter + " is given twice";
    }
    // The folder is stored resolved, as the constructor compares it with the working directory,
    // which went through the same function.
    const std::string folder = normalFolder(item.substr(2), workingDirectory);
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0) return named + ": " + std::strerror(errno);
    if (!S_ISDIR(status.st_mode)) return named + ": " + std::strerror(ENOTDIR);
    entries.push_back(DriveEntry{letter, folder});
  }
  return {};
}

// Gives the form a host name takes when DOS rules split it: upper case, with a dot put in after
// eight characters when none came before. "directory" becomes "DIRECTOR.Y", while "abcdefgh.txt"
// has its own dot in time and becomes "ABCDEFGH.TXT". At most one dot is added and nothing is cut
// off, so a long extension stays whole.
std::string preparedHostName(const std::string& hostName) {
  std::string prepared;
  prepared.reserve(hostName.size() + 1);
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

HostFileSystem::HostFileSystem(Vectors& vectors, const char* drives, std::string workingDirectory)
    : vectors_(vectors) {
  // Process-wide, and set here because only file writes need it: a write past the file-size limit
  // must come back short (the program then reports a full disk) instead of killing the process,
  // and a write to a pipe that lost its reader must come back refused.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);

  // An empty working directory is taken as the root, so the search for the current drive below has
  // an absolute path to work with.
  std::string working = normalFolder(workingDirectory.empty() ? "/" : workingDirectory, "/");
  if (drives != nullptr) {
    std::vector<DriveEntry> entries;
    // One bad item discards the whole list, including the drives read before it; the single drive
    // C: on the root then takes its place.
    if (parseDriveTable(drives, working, entries).empty()) {
      for (const DriveEntry& entry : entries)
        drives_.push_back(Drive{entry.letter, entry.folder, ""});
    }
  }
  // From here on there is at least one drive, which currentDrive() and currentDirectory() rely on
  // when they index the table.
  if (drives_.empty()) drives_.push_back(Drive{'C', "/", ""});

  // The drive with the deepest folder around the working directory becomes the current one; the
  // table's size stands for "none yet". With C on "/" and D on "/home/u", the working directory
  // "/home/u/src" makes D current with the directory "src". Of two drives on the same folder the
  // first stays, because the second is not longer.
  std::size_t held = drives_.size();
  std::string directory;
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    if (!directoryBelow(drives_[i].folder, working, directory)) continue;
    if (held == drives_.size() || drives_[i].folder.size() > drives_[held].folder.size()) held = i;
  }
  if (held < drives_.size()) {
    // Worked out again for the chosen drive, as `directory` may by now hold the result of a later
    // drive in the loop.
    directoryBelow(drives_[held].folder, working, drives_[held].directory);
    current_ = held;
  }
}

// Takes the letter in either case. The pointer leads into the drive table and holds only as long
// as the table is not changed.
const HostFileSystem::Drive* HostFileSystem::findDrive(char letter) const {
  letter = upperAscii(letter);
  for (const Drive& drive : drives_) {
    if (drive.letter == letter) return &drive;
  }
  return nullptr;
}

// An empty string stands for a letter that is not mapped.
std::string HostFileSystem::driveFolder(char letter) const {
  const Drive* drive = findDrive(letter);
  return drive ? drive->folder : std::string();
}

std::uint8_t HostFileSystem::currentDrive() {
  return static_cast<std::uint8_t>(drives_[current_].letter - 'A');
}

bool HostFileSystem::currentDirectory(std::uint8_t drive, std::string& directory) {
  // Numbers above 26 are turned away before the letter is computed, so the sum stays within A to
  // Z: 3 gives C, 26 gives Z.
  const Drive* found = drive == 0    ? &drives_[current_]
                       : drive <= 26 ? findDrive(static_cast<char>('A' + drive - 1))
                                     : nullptr;
  if (found == nullptr) return false;
  directory = found->directory;
  return true;
}

// Walks a prepared name from its drive's folder down, finding each component with findEntry().
// Callers look at `hostError` first, then `error`, then `exists`: a missing last component is no
// error here, and leaves `folder` and `last` set so that createFile() can make it.
HostFileSystem::Resolved HostFileSystem::resolve(const std::string& name) const {
  Resolved result;
  const Drive* drive = name.size() >= 2 && name[1] == ':' ? findDrive(name[0]) : nullptr;
  if (drive == nullptr) {
    result.error = kInvalidDrive;
    return result;
  }
  std::vector<std::string> components;
  std::size_t start = 2;
  // The bound includes the size so that a separator at the end yields an empty last component:
  // "C:\SUB\" splits into "", "SUB" and "", and so names the folder itself. "C:" alone gives one
  // empty component, the drive's folder.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    components.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  // The folders entered so far, the current one at the back. The drive's folder stays at the
  // bottom, so ".." cannot climb out of it: "C:\..\X" looks for X in the drive's folder.
  std::vector<std::string> folders{drive->folder};
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    bool last = i + 1 == components.size();
    if (component.empty() || component == ".") {
      // In the last place an empty component or "." does not continue, and reaches the code below
      // for a name that ends on a folder.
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
      // The last component is not checked to be a file; openHost() decides that for a name that
      // exists.
      if (last) {
        result.folder = folders.back();
        result.last = component;
        if (lookup == Lookup::kMissing) return result;
        result.exists = true;
        result.path = joinPath(folders.back(), entry);
        return result;
      }
      // A regular file in the middle of a name is treated like a missing folder.
      if (lookup == Lookup::kMissing || !isDirectory(joinPath(folders.back(), entry))) {
        result.error = kPathNotFound;
        return result;
      }
      folders.push_back(joinPath(folders.back(), entry));
      continue;
    }
    // The name ends on a folder itself ("C:\", "C:\SUB\.").
    result.exists = true;
    // The path is a folder, so openHost() will refuse it with access denied rather than "file not
    // found".
    result.path = folders.back();
    result.folder = folders.back();
    return result;
  }
  result.exists = true;
  result.path = folders.back();
  return result;
}

// The extended error stays recorded until another failure replaces it; calls that succeed leave it
// alone.
DosAnswer HostFileSystem::refuse(std::uint16_t error, std::uint16_t extended) {
  extendedError_ = extended;
  return DosAnswer{error, 0};
}

DosAnswer HostFileSystem::criticalFailure(std::uint8_t number, bool disk) {
  // Set before the handler is called, since a handler that does not return would leave no later
  // chance. Number 2 is recorded as 21.
  extendedError_ = static_cast<std::uint16_t>(kFirstCriticalExtended + number);
  if (vectors_.criticalError != nullptr) {
    vectors_.criticalError(vectors_.context, CriticalError{number, disk, disk});
  }
  // No handler, or one that came back: the call fails as DOS's "Fail" answer has it.
  return DosAnswer{kGeneralFailure, 0};
}

DosAnswer HostFileSystem::hostFailure(HostCall call, int hostError, bool disk) {
  HostErrorAnswer answer = translateHostError(call, hostError);
  if (answer.critical) return criticalFailure(answer.criticalNumber, disk);
  return refuse(answer.error, answer.extended);
}

namespace {

// Both numbers are needed: an inode number is unique only within its own device.
bool sameFile(const struct stat& a, dev_t device, ino_t inode) {
  return a.st_dev == device && a.st_ino == inode;
}

}  // namespace

// Asks the host about standard output at each call. When that fails, as with standard output
// closed, there is nothing to clash with.
bool HostFileSystem::outputIsRead() const {
  struct stat output;
  if (::fstat(STDOUT_FILENO, &output) != 0) return false;
  for (const OpenFile& open : openFiles_) {
    if (!open.writing && sameFile(output, open.device, open.inode)) return true;
  }
  return false;
}

// True in three cases: `target` is standard output, it is a file already open here for reading or
// writing, or standard output is a file being read, whatever `target` is. The comparison is by
// device and inode, so a hard link is recognised. It must run before the new file is passed to
// track(), or the file would clash with itself.
bool HostFileSystem::conflicts(const struct stat& target) const {
  struct stat output;
  if (::fstat(STDOUT_FILENO, &output) == 0 && sameFile(target, output.st_dev, output.st_ino)) {
    return true;
  }
  for (const OpenFile& open : openFiles_) {
    if (sameFile(target, open.device, open.inode)) return true;
  }
  return outputIsRead();
}

DosAnswer HostFileSystem::refuseLink(const std::string& path) {
  // A link is never followed to write, but one that leads to a file the program already uses is
  // that file's name, refused as such.
  struct stat target;
  // stat() follows the link to what it leads to; a link that leads nowhere fails here and gets the
  // plain refusal.
  if (::stat(path.c_str(), &target) == 0 && conflicts(target)) {
    return refuse(kAccessDenied, kSharingViolation);
  }
  return refuse(kAccessDenied, kAccessDenied);
}

DosAnswer HostFileSystem::openHost(const std::string& path, int flags, bool writing, HostCall call,
                                   int& fd, struct stat& status) {
  // What stands at the name is looked at before it is opened, so that no device or FIFO is ever
  // opened; O_NONBLOCK covers the moment between the look and the open.
  struct stat named;
  // A name to write is examined without following a link, so the link itself is seen; a name to
  // read is followed to its file. If the look fails, the open below goes on to make the file or to
  // report the error.
  if ((writing ? ::lstat(path.c_str(), &named) : ::stat(path.c_str(), &named)) == 0) {
    if (S_ISLNK(named.st_mode)) return refuseLink(path);
    if (!S_ISREG(named.st_mode)) return refuse(kAccessDenied, kAccessDenied);
  }
  // O_NOFOLLOW makes the open fail on a link that took the name after the look, and O_NOCTTY keeps
  // a terminal from becoming the controlling one.
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (writing ? O_NOFOLLOW : 0);
  do {
    // The mode matters only with O_CREAT; the process's umask then takes bits away from it.
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Kept before lstat() below can overwrite errno.
    int hostError = errno;
    // Something else may have taken the name since it was looked at: a link, or a FIFO without
    // reader (ENXIO), is answered as if it had been there all along.
    if (hostError != ENOENT && ::lstat(path.c_str(), &named) == 0) {
      if (writing && S_ISLNK(named.st_mode)) return refuseLink(path);
      if (!S_ISLNK(named.st_mode) && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
        return refuse(kAccessDenied, kAccessDenied);
      }
    }
    return hostFailure(call, hostError, diskPath(path));
  }
  // Checked on the descriptor, which cannot change to another file as a name can. No content is
  // lost on a refusal, because no caller passes O_TRUNC.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return refuse(kAccessDenied, kAccessDenied);
  }
  // DOS handles have 16 bits: descriptor 65536 would be cut to 0 and pass for standard input.
  if (fd > std::numeric_limits<std::uint16_t>::max()) {
    ::close(fd);
    return refuse(kTooManyOpenFiles, kTooManyOpenFiles);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return DosAnswer{0, static_cast<std::uint32_t>(fd)};
}

// Does not wait for another holder. The lock belongs to the open file and goes when it is closed,
// so there is no unlocking anywhere.
HostFileSystem::Lock HostFileSystem::lock(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return Lock::kTaken;
  // A file system without locks (some network ones) still takes the copy, unguarded.
  return errno == EWOULDBLOCK ? Lock::kHeld : Lock::kUnsupported;
}

// The cast loses nothing, as openHost() has refused descriptors above 65535.
void HostFileSystem::track(int fd, const struct stat& status, bool writing) {
  openFiles_.push_back(
      OpenFile{static_cast<std::uint16_t>(fd), status.st_dev, status.st_ino, writing});
}

// Opens in a fixed order: resolve the name, check standard output, open, check the opened file for
// clashes, lock, and only then record it. A refusal on the way leaves no descriptor and no record
// behind.
DosAnswer HostFileSystem::openFile(const std::string& name, std::uint8_t access) {
  Resolved target = resolve(name);
  if (target.hostError != 0) return hostFailure(HostCall::kOpen, target.hostError, true);
  if (target.error != 0) return refuse(target.error, target.error);
  const bool writing = access != 0;
  // Nothing is written, or created, while standard output writes into a file the program reads.
  if (writing && outputIsRead()) return refuse(kAccessDenied, kSharingViolation);
  if (!target.exists) return refuse(kFileNotFound, kFileNotFound);
  int fd = -1;
  struct stat status;
  DosAnswer opened = openHost(target.path,
                              access == 0   ? O_RDONLY
                              : access == 1 ? O_WRONLY
                                            : O_RDWR,
                              writing, HostCall::kOpen, fd, status);
  if (opened.failed()) return opened;
  // Done after the open because the device and inode come from the descriptor. The file was not
  // emptied by opening it, so closing it again leaves it as it was.
  if (writing && (conflicts(status) || lock(fd) == Lock::kHeld)) {
    ::close(fd);
    return refuse(kAccessDenied, kSharingViolation);
  }
  track(fd, status, writing);
  // Only read-only handles get a buffer. With access 2, reads and writes share the host's
  // position, which reading ahead would move past what the program has seen.
  if (access == 0) {
    readAhead_.push_back(ReadAhead{static_cast<std::uint16_t>(fd),
                                   std::make_unique<std::uint8_t[]>(kReadAheadSize), 0, 0});
  }
  return opened;
}

// The pointer leads into a vector: opening or closing a file may make it invalid, so it is used
// only within one call.
HostFileSystem::ReadAhead* HostFileSystem::findReadAhead(std::uint16_t handle) {
  for (ReadAhead& entry : readAhead_) {
    if (entry.handle == handle) return &entry;
  }
  return nullptr;
}

void HostFileSystem::dropReadAhead(std::uint16_t handle) {
  ReadAhead* entry = findReadAhead(handle);
  // With nothing left unread, the host's position already is the program's.
  if (entry == nullptr || entry->position == entry->fill) return;
  ::lseek(handle, -static_cast<off_t>(entry->fill - entry->position), SEEK_CUR);
  // Empties the buffer, so the next read fetches from wherever the position is then. If 65536
  // bytes were read ahead and the program took 512, the host has just been moved back by 65024.
  entry->position = entry->fill = 0;
}

// Makes the file, or empties an existing one, and answers a handle open for writing.
DosAnswer HostFileSystem::createFile(const std::string& name) {
  Resolved target = resolve(name);
  if (target.hostError != 0) return hostFailure(HostCall::kOpen, target.hostError, true);
  if (target.error != 0) return refuse(target.error, target.error);
  // Checked before the open, as O_CREAT would already leave a new empty file behind.
  if (outputIsRead()) return refuse(kAccessDenied, kSharingViolation);
  // A file found in another letter case is used under its own host name; a new one gets the
  // letters of the prepared name.
  std::string path = target.exists ? target.path : joinPath(target.folder, target.last);
  int fd = -1;
  struct stat status;
  // O_TRUNC is left out on purpose: the file is emptied below, once it is known that nothing else
  // uses it.
  DosAnswer created = openHost(path, O_WRONLY | O_CREAT, true, HostCall::kCreate, fd, status);
  if (created.failed()) return created;
  // A file that appeared under the name meanwhile is emptied only when nothing else uses it: one
  // that another run holds or that this program reads stays whole, and the open that follows
  // refuses it.
  if (!conflicts(status) && lock(fd) != Lock::kHeld) {
    int result;
    do {
      result = ::ftruncate(fd, 0);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      // Kept before close() can overwrite errno.
      int hostError = errno;
      ::close(fd);
      return hostFailure(HostCall::kCreate, hostError, true);
    }
  }
  // Until closeHandle() removes the record, another open of this file for writing is refused as a
  // sharing violation.
  track(fd, status, true);
  return created;
}

DosAnswer HostFileSystem::closeHandle(std::uint16_t handle) {
  // The records go first, even if close() then fails: the host hands the same number out again,
  // and a new file must not inherit raw mode or old buffered bytes.
  std::erase(rawHandles_, handle);
  std::erase_if(openFiles_, [handle](const OpenFile& open) { return open.handle == handle; });
  std::erase_if(readAhead_, [handle](const ReadAhead& entry) { return entry.handle == handle; });
  // Asked before the close, after which the descriptor can no longer be examined.
  bool disk = diskHandle(handle);
  // Linux releases the descriptor even when close() is interrupted: never close it twice.
  if (::close(handle) != 0 && errno != EINTR) {
    int hostError = errno;
    return hostFailure(HostCall::kClose, hostError, disk);
  }
  return DosAnswer{0, 0};
}

// A handle opened read-only is served from its buffer; others, such as standard input, are read
// directly. A full piece of 65536 bytes serves 128 reads of 512.
DosAnswer HostFileSystem::readHandle(std::uint16_t handle, std::uint8_t* buffer,
                                     std::uint16_t count) {
  if (ReadAhead* entry = findReadAhead(handle)) {
    // A read of 0 bytes must not reach the host, where it could wait or fetch a piece for nothing.
    if (entry->position == entry->fill && count > 0) {
      DosAnswer piece = readHost(handle, entry->data.get(), kReadAheadSize);
      if (piece.failed()) return piece;
      entry->position = 0;
      // At the end of the file this is 0, so the copy below takes nothing and the answer is 0
      // bytes. The buffer still counts as used up, and the next read asks the host again.
      entry->fill = piece.value;
    }
    const std::size_t taken = std::min<std::size_t>(count, entry->fill - entry->position);
    std::memcpy(buffer, entry->data.get() + entry->position, taken);
    entry->position += taken;
    return DosAnswer{0, static_cast<std::uint32_t>(taken)};
  }
  return readHost(handle, buffer, count);
}

DosAnswer HostFileSystem::readHost(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) {
  ssize_t got;
  while ((got = ::read(handle, buffer, count)) < 0 && errno == EINTR) interrupted();
  if (got < 0) {
    // Kept because diskHandle() may change errno before hostFailure() gets it.
    int hostError = errno;
    return hostFailure(HostCall::kRead, hostError, diskHandle(handle));
  }
  return DosAnswer{0, static_cast<std::uint32_t>(got)};
}

DosAnswer HostFileSystem::writeHandle(std::uint16_t handle, const std::uint8_t* bytes,
                                      std::uint16_t count) {
  // A DOS write of 0 bytes sets the file's length to the current position: at 200 in a file of
  // 1000 bytes, 200 remain. At a position past the end the file grows to it instead.
  if (count == 0) {
    struct stat status;
    if (::fstat(handle, &status) != 0) return hostFailure(HostCall::kWrite, errno, true);
    if (!S_ISREG(status.st_mode)) return DosAnswer{0, 0};
    // A move by 0 only asks for the position.
    off_t position = ::lseek(handle, 0, SEEK_CUR);
    if (position < 0) return hostFailure(HostCall::kWrite, errno, true);
    int result;
    do {
      result = ::ftruncate(handle, position);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return hostFailure(HostCall::kWrite, errno, true);
    return DosAnswer{0, 0};
  }
  // The whole write is one block, so an error after some bytes went out gives a short count.
  // `count` is not 0 here, which the remainder in writeBlocks() depends on.
  std::size_t written = 0;
  return writeBlocks(handle, bytes, count, count, written);
}

DosAnswer HostFileSystem::writeBlocks(std::uint16_t handle, const std::uint8_t* bytes,
                                      std::size_t count, std::uint16_t blockSize,
                                      std::size_t& written) {
  // `written` is kept up to date on failure too, so the caller learns how many bytes went out
  // before the error. With blocks of 512, an I/O error after 700 bytes answers 700, as 188 bytes
  // of the second block are out; after 1024 bytes it is reported as a failure with `written` at
  // 1024. `blockSize` must not be 0.
  written = 0;
  while (written < count) {
    const ssize_t wrote = ::write(handle, bytes + written, count - written);
    if (wrote > 0) {
      written += static_cast<std::size_t>(wrote);
      continue;
    }
    // Without this, a host that accepts nothing and reports no error would keep the loop going for
    // ever.
    if (wrote == 0) break;
    int hostError = errno;
    if (hostError == EINTR) {
      interrupted();
      continue;
    }
    // Out of room: the host kept what it could; the short count tells the caller.
    if (hostError == ENOSPC || hostError == EDQUOT || hostError == EFBIG) break;
    // Part of a block went out: that block's write is short.
    if (written % blockSize != 0) break;
    return hostFailure(HostCall::kWrite, hostError, diskHandle(handle));
  }
  return DosAnswer{0, static_cast<std::uint32_t>(written)};
}

DosAnswer HostFileSystem::seekHandle(std::uint16_t handle, std::uint8_t method,
                                     std::int32_t distance) {
  if (method > 2) return refuse(kInvalidFunction, kInvalidFunction);
  // Must come before any move: the host's position is past the bytes read ahead, and a move from
  // the current position would count from there.
  dropReadAhead(handle);
  int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
  // Kept so that a move that goes too far can be taken back.
  off_t saved = ::lseek(handle, 0, SEEK_CUR);
  if (saved < 0) {
    // A pipe or terminal has no position: DOS answers 0 for a device.
    int hostError = errno;
    if (hostError == ESPIPE) return DosAnswer{0, 0};
    return hostFailure(HostCall::kSeek, hostError, diskHandle(handle));
  }
  off_t position = ::lseek(handle, distance, whence);
  // A move to before the start of the file ends here with the position unchanged, and EINVAL
  // becomes the seek error 25.
  if (position < 0) {
    int hostError = errno;
    return hostFailure(HostCall::kSeek, hostError, diskHandle(handle));
  }
  // The largest position answered is 2147483647. From 2147483600, a move by 100 would reach
  // 2147483700; it is undone and refused.
  if (position > std::numeric_limits<std::int32_t>::max()) {
    ::lseek(handle, saved, SEEK_SET);
    return refuse(kSeekError, kSeekError);
  }
  return DosAnswer{0, static_cast<std::uint32_t>(position)};
}

bool HostFileSystem::rawMode(std::uint16_t handle) const {
  return std::find(rawHandles_.begin(), rawHandles_.end(), handle) != rawHandles_.end();
}

DosAnswer HostFileSystem::deviceInformation(std::uint16_t handle) {
  struct stat status;
  if (::fstat(handle, &status) != 0) return hostFailure(HostCall::kInformation, errno, true);
  // Raw mode is not looked at for files and folders, as setRawMode() refuses them.
  if (!isCharacterLike(status)) return DosAnswer{0, 0};
  // The bits add up: a pipe has the device bit alone, a terminal the two console bits as well, and
  // either gains the raw bit once setRawMode() recorded it.
  std::uint32_t word = kCharacterDeviceBit;
  if (::isatty(handle) == 1) word |= kConsoleInputBit | kConsoleOutputBit;
  if (rawMode(handle)) word |= kRawModeBit;
  return DosAnswer{0, word};
}

DosAnswer HostFileSystem::setRawMode(std::uint16_t handle) {
  struct stat status;
  if (::fstat(handle, &status) != 0) return hostFailure(HostCall::kInformation, errno, true);
  if (!isCharacterLike(status)) return refuse(kInvalidFunction, kInvalidFunction);
  // Recorded once however often it is set; closeHandle() removes it.
  if (!rawMode(handle)) rawHandles_.push_back(handle);
  return DosAnswer{0, 0};
}

}  // namespace destain::host
