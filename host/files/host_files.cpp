// host/files/host_files.cpp - DOS file services on descriptors: open, read, write, seek, close.
#include "host/files/host_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "host/files/name_lookup.h"
#include "host/posix/descriptors.h"
#include "host/posix/signals.h"

namespace destain::host {

namespace {

// Whether the file is neither a regular file nor a folder: a device, FIFO or socket.
bool isCharacterLike(const struct stat& status) {
  return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// Whether a failure on this handle concerns a disk (not a character device or FIFO).
bool diskHandle(int fd) {
  struct stat status;
  return ::fstat(fd, &status) != 0 || !isCharacterLike(status);
}

}  // namespace

HostErrorAnswer translateHostError(HostCall call, int hostError) {
  auto refusal = [](std::uint16_t error, std::uint16_t extended) {
    return HostErrorAnswer{error, extended, false, 0};
  };
  auto critical = [](std::uint8_t number) { return HostErrorAnswer{0, 0, true, number}; };
  switch (hostError) {
    case ENOENT:
      return call == HostCall::kCreate ? refusal(kDosPathNotFound, kDosPathNotFound)
                                       : refusal(kDosFileNotFound, kDosFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return refusal(kDosPathNotFound, kDosPathNotFound);
    case ETXTBSY:
    case EBUSY:
      return refusal(kDosAccessDenied, kDosSharingViolation);
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EDEADLK:
    case ENOLCK:
      return refusal(kDosAccessDenied, kDosLockViolation);
    case EMFILE:
    case ENFILE:
      return refusal(kDosTooManyOpenFiles, kDosTooManyOpenFiles);
    case EBADF:
      return refusal(kDosInvalidHandle, kDosInvalidHandle);
    case ENOMEM:
      return refusal(kDosInsufficientMemory, kDosInsufficientMemory);
    case ENOSPC:
    case EDQUOT:
      return call == HostCall::kCreate ? refusal(kDosAccessDenied, kDosCannotMake)
                                       : refusal(kDosAccessDenied, kDosAccessDenied);
    case EINVAL:
    case EOVERFLOW:
    case ESPIPE:
      return call == HostCall::kSeek ? refusal(kDosSeekError, kDosSeekError)
                                     : refusal(kDosAccessDenied, kDosAccessDenied);
    case EROFS:
      return critical(kCriticalWriteProtected);
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      return critical(kCriticalNotReady);
    case EIO:
      return critical(kCriticalGeneralFailure);
    default:
      return refusal(kDosAccessDenied, kDosAccessDenied);
  }
}

HostFileSystem::HostFileSystem(Vectors& vectors, const char* drives,
                               const std::string& workingDirectory)
    : HostFileSystem(vectors, DriveTable(drives, workingDirectory)) {}

HostFileSystem::HostFileSystem(Vectors& vectors, DriveTable drives)
    : vectors_(vectors), drives_(std::move(drives)) {
  // Set here because only file writes need it: a write past the file-size limit comes back short,
  // and the program then reports a full disk.
  ignoreWriteSignals();
  struct stat output;
  if (::fstat(STDOUT_FILENO, &output) == 0) output_ = output;
}

HostFileSystem::TypedName* HostFileSystem::typedName(const std::string& prepared) {
  auto known = std::find_if(typedNames_.begin(), typedNames_.end(),
                            [&](const TypedName& typed) { return typed.prepared == prepared; });
  return known == typedNames_.end() ? nullptr : &*known;
}

void HostFileSystem::nameTyped(const std::string& prepared, std::string_view typedLast) {
  if (TypedName* known = typedName(prepared)) {
    known->last = typedLast;
  } else {
    typedNames_.push_back(TypedName{prepared, std::string(typedLast)});
  }
}

std::uint8_t HostFileSystem::currentDrive() {
  return drives_.currentDrive();
}

bool HostFileSystem::currentDirectory(std::uint8_t drive, std::string& directory) {
  return drives_.currentDirectory(drive, directory);
}

DosAnswer HostFileSystem::refuse(std::uint16_t error, std::uint16_t extended) {
  extendedError_ = extended;
  return DosAnswer{error, 0};
}

DosAnswer HostFileSystem::criticalFailure(std::uint8_t number, bool disk) {
  extendedError_ = static_cast<std::uint16_t>(kFirstCriticalExtended + number);
  if (vectors_.criticalError != nullptr) {
    vectors_.criticalError(vectors_.context, CriticalError{number, disk, disk});
  }
  // No handler, or one that came back: the call fails as DOS's "Fail" answer has it.
  return DosAnswer{kDosGeneralFailure, 0};
}

DosAnswer HostFileSystem::hostFailure(HostCall call, int hostError, bool disk) {
  HostErrorAnswer answer = translateHostError(call, hostError);
  if (answer.critical) return criticalFailure(answer.criticalNumber, disk);
  return refuse(answer.error, answer.extended);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool HostFileSystem::isOpenFile(const struct stat& status) const {
  return std::any_of(openFiles_.begin(), openFiles_.end(),
                     [&](const OpenFile& open) { return sameFile(status, open.status); });
}

bool HostFileSystem::outputIsRead() const {
  if (!output_) return false;
  return std::any_of(openFiles_.begin(), openFiles_.end(), [&](const OpenFile& open) {
    return !open.writing && sameFile(*output_, open.status);
  });
}

bool HostFileSystem::conflicts(const struct stat& target) const {
  if (output_ && sameFile(target, *output_)) return true;
  return isOpenFile(target);
}

bool plantedFile(const struct stat& folder, const struct stat& file, uid_t user) {
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return shared && S_ISREG(file.st_mode) && file.st_uid != user && file.st_uid != folder.st_uid;
}

DosAnswer HostFileSystem::renameToTyped(const Located& target, const struct stat& status,
                                        HostCall call) {
  const int folder = target.folder;
  const std::string& entry = target.entry;
  const std::string& wanted = target.last;
  if (!target.typed || entry == wanted) return DosAnswer{0, 0};
  int moved = ::renameat2(folder, entry.c_str(), folder, wanted.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && errno == EINVAL) {
    // A file system without the rename that never replaces: a second name, which is made only
    // where the name is free, and the first one goes.
    moved = ::linkat(folder, entry.c_str(), folder, wanted.c_str(), 0);
    if (moved == 0) moved = ::unlinkat(folder, entry.c_str(), 0);
  }
  const int hostError = errno;
  struct stat there;
  const bool fileThere = ::fstatat(folder, wanted.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                         sameFile(there, status);
  // On a file system that folds letter case the typed name is the file's already.
  if (fileThere) return DosAnswer{0, 0};
  if (moved != 0) return hostFailure(call, hostError, true);
  // Another file took the entry between the open and the rename: it gets its name back.
  (void)::renameat2(folder, wanted.c_str(), folder, entry.c_str(), RENAME_NOREPLACE);
  return refuse(kDosAccessDenied, kDosSharingViolation);
}

DosAnswer HostFileSystem::refuseLink(int folder, const std::string& entry) {
  // A link is never followed to write, but one that leads to a file the program already uses is
  // that file's name, refused as such.
  struct stat target;
  if (::fstatat(folder, entry.c_str(), &target, 0) == 0 && conflicts(target)) {
    return refuse(kDosAccessDenied, kDosSharingViolation);
  }
  return refuse(kDosAccessDenied, kDosAccessDenied);
}

HostFileSystem::Located HostFileSystem::locate(const std::string& name, Match match,
                                               const Parked* parked, bool toCreate) {
  const std::optional<Unmatched> unmatched = std::exchange(unmatched_, std::nullopt);
  Located result;
  const std::string key = folderPart(name);
  auto known = std::find_if(folders_.begin(), folders_.end(),
                            [&](const KnownFolder& folder) { return folder.name == key; });
  if (known == folders_.end()) {
    ResolvedFolder resolved = resolveFolder(drives_, name);
    result.error = resolved.error;
    result.hostError = resolved.hostError;
    if (!resolved.folder) return result;
    folders_.push_back(KnownFolder{key, std::move(resolved.folder)});
    known = folders_.end() - 1;
  }
  result.folder = known->folder.get();
  result.last = lastComponent(name);
  // A file to write is the one of the name typed, in its letters.
  if (const TypedName* typed = match != Match::kPreparedForm ? typedName(name) : nullptr) {
    result.last = typed->last;
    result.typed = true;
  }
  if (result.last.empty() || result.last == "." || result.last == "..") {
    // The name ends on a folder ("C:\", "C:\SUB\."): no file to open.
    result.isFolder = true;
    return result;
  }
  // The file this program made and parked under this name: takeParked() looks at the name
  // itself, after the moment another process may put something there, so a look before would
  // tell nothing (one call of the copy's open).
  if (parked != nullptr && parked->file.folder == result.folder &&
      parked->file.entry == result.last) {
    result.exists = true;
    result.entry = result.last;
    return result;
  }
  // A folder looked through a moment ago for this name, by a match that finds at least what this
  // one does, is not looked through again.
  const bool lookedThrough = unmatched && unmatched->folder == result.folder &&
                             unmatched->name == result.last &&
                             (unmatched->match == Match::kPreparedForm || match == Match::kCase);
  // Nor looked at: a creation makes the file only where the name is free, and a file that took
  // the name meanwhile is then opened as an existing one, so the look would tell it nothing.
  if (lookedThrough && toCreate) return result;
  int hostError = 0;
  switch (findEntry(result.folder, result.last, lookedThrough ? Match::kSameName : match,
                    result.entry, hostError)) {
    case Lookup::kFound:
      result.exists = true;
      break;
    case Lookup::kMissing:
      if (!lookedThrough) unmatched_ = Unmatched{result.folder, result.last, match};
      break;
    case Lookup::kFailed:
      result.hostError = hostError;
      break;
  }
  return result;
}

DosAnswer HostFileSystem::handOut(int fd) {
  if (fd > std::numeric_limits<std::uint16_t>::max()) {
    ::close(fd);
    return refuse(kDosTooManyOpenFiles, kDosTooManyOpenFiles);
  }
  return DosAnswer{0, static_cast<std::uint32_t>(fd)};
}

int HostFileSystem::reopen(int folder, const std::string& entry, int held,
                           const struct stat& status, int flags, bool writing) {
  // Without waiting: a regular file's open can wait too, for a lease another process holds.
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const std::string self = "/proc/self/fd/" + std::to_string(held);
  int fd = retryInterrupted([&] { return ::open(self.c_str(), flags); });
  if (fd < 0 && errno == ENOENT) {
    // No /proc: the name is opened again, without following a link to write, and kept only when
    // it is still the file that was checked.
    fd = retryInterrupted(
        [&] { return ::openat(folder, entry.c_str(), flags | (writing ? O_NOFOLLOW : 0)); });
    struct stat opened;
    if (fd >= 0 &&
        (::fstat(fd, &opened) != 0 || !sameFile(opened, status) || !S_ISREG(opened.st_mode))) {
      ::close(fd);
      errno = EACCES;
      return -1;
    }
  }
  // O_NONBLOCK stays: what opens here is a regular file, whose reads and writes it does not
  // change, and clearing it would cost two calls per open.
  return fd;
}

DosAnswer HostFileSystem::openEntry(int folder, const std::string& entry, int flags, bool writing,
                                    HostCall call, int& fd, struct stat& status) {
  if (beforeOpen_) beforeOpen_(folder, entry);
  // The entry is first held without being opened: O_PATH opens no device or FIFO, and to write
  // no link is followed. Only when what is held is a regular file is it opened, through the hold,
  // so that whatever the name meanwhile comes to stand for, it is that file that opens.
  Descriptor held(retryInterrupted([&] {
    return ::openat(folder, entry.c_str(), O_PATH | O_CLOEXEC | (writing ? O_NOFOLLOW : 0));
  }));
  if (!held) return hostFailure(call, errno, true);
  if (::fstat(held.get(), &status) != 0) return hostFailure(call, errno, true);
  if (S_ISLNK(status.st_mode)) return refuseLink(folder, entry);
  if (!S_ISREG(status.st_mode)) return refuse(kDosAccessDenied, kDosAccessDenied);
  lastOpened_ = status;
  struct stat folderStatus;
  if (writing && ::fstat(folder, &folderStatus) == 0 &&
      plantedFile(folderStatus, status, ::geteuid())) {
    return refuse(kDosAccessDenied, kDosSharingViolation);
  }
  fd = reopen(folder, entry, held.get(), status, flags, writing);
  if (fd < 0) return hostFailure(call, errno, true);
  return handOut(fd);
}

HostFileSystem::Lock HostFileSystem::lock(int fd, bool shared) {
  const int operation = (shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  if (retryInterrupted([&] { return ::flock(fd, operation); }) == 0) return Lock::kTaken;
  // A file system without locks (some network ones) still takes the copy, unguarded.
  return errno == EWOULDBLOCK ? Lock::kHeld : Lock::kUnsupported;
}

const HostFileSystem::OpenFile* HostFileSystem::trackedFile(std::uint16_t handle) const {
  const auto found = std::find_if(openFiles_.begin(), openFiles_.end(),
                                  [handle](const OpenFile& open) { return open.handle == handle; });
  return found == openFiles_.end() ? nullptr : &*found;
}

void HostFileSystem::track(int fd, const struct stat& status, bool writing) {
  openFiles_.push_back(OpenFile{static_cast<std::uint16_t>(fd), status, writing});
}

DosAnswer HostFileSystem::openFile(const std::string& name, std::uint8_t access) {
  lastOpened_.reset();
  std::optional<Parked> parkedBefore = std::exchange(parked_, std::nullopt);
  const bool writing = access != kReadAccess;
  Located target = locate(name, writing ? Match::kCase : Match::kPreparedForm,
                          parkedBefore && access == kWriteAccess ? &*parkedBefore : nullptr);
  if (target.hostError != 0) return hostFailure(HostCall::kOpen, target.hostError, true);
  if (target.error != 0) return refuse(target.error, target.error);
  // Nothing is written, or created, while standard output writes into a file the program reads.
  if (writing && outputIsRead()) return refuse(kDosAccessDenied, kDosSharingViolation);
  if (target.isFolder) return refuse(kDosAccessDenied, kDosAccessDenied);
  if (!target.exists) return refuse(kDosFileNotFound, kDosFileNotFound);
  int fd = -1;
  struct stat status;
  DosAnswer opened{};
  const int parked = takeParked(std::move(parkedBefore), target, access, status);
  if (parked >= 0) {
    fd = parked;
    untouched_ = fd;
    lastOpened_ = status;
    opened = DosAnswer{0, static_cast<std::uint32_t>(fd)};
  } else {
    opened = openEntry(target.folder, target.entry,
                       access == kReadAccess    ? O_RDONLY
                       : access == kWriteAccess ? O_WRONLY
                                                : O_RDWR,
                       writing, HostCall::kOpen, fd, status);
    if (opened.failed()) return opened;
  }
  // A file read is held shared and a file written exclusively, so that a run never reads a file
  // another writes nor writes one another reads, whichever opened it first. The program's own
  // files are told by the same-file checks instead (its own exclusive lock would refuse it). A
  // parked file holds its lock still.
  const bool refused = writing ? conflicts(status) || (parked < 0 && lock(fd, false) == Lock::kHeld)
                               : !isOpenFile(status) && lock(fd, true) == Lock::kHeld;
  if (refused) {
    ::close(fd);
    return refuse(kDosAccessDenied, kDosSharingViolation);
  }
  if (writing) {
    DosAnswer renamed = renameToTyped(target, status, HostCall::kOpen);
    if (renamed.failed()) {
      ::close(fd);
      return renamed;
    }
  }
  track(fd, status, writing);
  if (access == kReadAccess) {
    // No larger than the file, in whole pages: a listing of 10 KiB takes 12 KiB of the heap, not
    // 64, and the heap's next block lies on a page the run touches already (one page fault of the
    // 38 its heap made). A file that grows is read in more pieces, as one that is longer.
    const auto pages =
        (static_cast<std::size_t>(std::max<off_t>(status.st_size, 1)) + kPage - 1) / kPage * kPage;
    const std::size_t size = std::min(kReadAheadSize, pages);
    readAhead_.push_back(ReadAhead{static_cast<std::uint16_t>(fd),
                                   std::make_unique_for_overwrite<std::uint8_t[]>(size), size});
  }
  return opened;
}

HostFileSystem::ReadAhead* HostFileSystem::findReadAhead(std::uint16_t handle) {
  for (ReadAhead& entry : readAhead_) {
    if (entry.handle == handle) return &entry;
  }
  return nullptr;
}

void HostFileSystem::dropReadAhead(std::uint16_t handle) {
  ReadAhead* entry = findReadAhead(handle);
  if (entry == nullptr || entry->position == entry->fill) return;
  const auto unread = static_cast<off_t>(entry->fill - entry->position);
  if (::lseek(handle, -unread, SEEK_CUR) >= 0) entry->hostPosition -= unread;
  entry->position = entry->fill = 0;
}

int HostFileSystem::takeParked(std::optional<Parked> held, const Located& target,
                               std::uint8_t access, struct stat& status) {
  if (!held || access != kWriteAccess || held->file.folder != target.folder ||
      held->file.entry != target.entry) {
    return -1;
  }
  if (beforeOpen_) beforeOpen_(target.folder, target.entry);
  // The name stands for the parked file itself, not a link, FIFO or other file put there since.
  struct stat there;
  if (::fstatat(target.folder, target.entry.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(there.st_mode) || !sameFile(there, held->file.status)) {
    return -1;
  }
  status = held->file.status;
  return held->fd.release();
}

DosAnswer HostFileSystem::createFile(const std::string& name) {
  lastOpened_.reset();
  parked_.reset();
  Located target = locate(name, Match::kCase, nullptr, true);
  if (target.hostError != 0) return hostFailure(HostCall::kCreate, target.hostError, true);
  if (target.error != 0) return refuse(target.error, target.error);
  if (outputIsRead()) return refuse(kDosAccessDenied, kDosSharingViolation);
  if (target.isFolder) return refuse(kDosAccessDenied, kDosAccessDenied);
  int fd = -1;
  struct stat status;
  DosAnswer created{};
  bool made = false;
  if (!target.exists) {
    // A new file is made only where the name is free: whatever took it meanwhile (a link, a
    // FIFO) is not opened by the creation but looked at as an existing file.
    if (beforeOpen_) beforeOpen_(target.folder, target.last);
    fd = retryInterrupted([&] {
      return ::openat(target.folder, target.last.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    });
    if (fd < 0 && errno != EEXIST) return hostFailure(HostCall::kCreate, errno, true);
    if (fd >= 0) {
      made = true;
      if (::fstat(fd, &status) != 0) {
        const int hostError = errno;
        ::close(fd);
        return hostFailure(HostCall::kCreate, hostError, true);
      }
      lastOpened_ = status;
      created = handOut(fd);
      if (created.failed()) return created;
    }
    target.entry = target.last;
  }
  if (!made) {
    created = openEntry(target.folder, target.entry, O_WRONLY, true, HostCall::kCreate, fd, status);
    if (created.failed()) return created;
  }
  // A file that stood under the name is emptied only when nothing else uses it: one that another
  // run holds or that this program reads stays whole, and the open that follows refuses it. A file
  // made here is empty already and is not truncated: on ext4 a truncation to nothing makes the
  // close start writing the file out.
  if (!conflicts(status) && lock(fd, false) != Lock::kHeld && !made) {
    DosAnswer renamed = renameToTyped(target, status, HostCall::kCreate);
    if (renamed.failed()) {
      ::close(fd);
      return renamed;
    }
    if (retryInterrupted([fd] { return ::ftruncate(fd, 0); }) != 0) {
      int hostError = errno;
      ::close(fd);
      return hostFailure(HostCall::kCreate, hostError, true);
    }
  }
  track(fd, status, true);
  if (made) made_ = Made{fd, MadeFile{status, target.folder, target.last}};
  return created;
}

DosAnswer HostFileSystem::closeHandle(std::uint16_t handle) {
  // A file handed out here is a regular file, on a disk: only another handle is asked.
  const bool disk = trackedFile(handle) != nullptr || diskHandle(handle);
  if (handle == STDOUT_FILENO) outputClosed_ = true;
  if (handle == untouched_) untouched_ = -1;
  std::erase(rawHandles_, handle);
  std::erase_if(openFiles_, [handle](const OpenFile& open) { return open.handle == handle; });
  std::erase_if(readAhead_, [handle](const ReadAhead& entry) { return entry.handle == handle; });
  if (handle == made_.handle) {
    made_.handle = -1;
    parked_.emplace(Parked{Descriptor(handle), std::move(made_.file)});
    return DosAnswer{0, 0};
  }
  // Linux releases the descriptor even when close() is interrupted: never close it twice.
  if (::close(handle) != 0 && errno != EINTR) {
    int hostError = errno;
    return hostFailure(HostCall::kClose, hostError, disk);
  }
  return DosAnswer{0, 0};
}

void HostFileSystem::flushWrittenFiles() {
  for (const OpenFile& open : openFiles_) {
    if (open.writing) (void)retryInterrupted([&open] { return ::fdatasync(open.handle); });
  }
}

DosAnswer HostFileSystem::readHandle(std::uint16_t handle, std::uint8_t* buffer,
                                     std::uint16_t count) {
  if (ReadAhead* entry = findReadAhead(handle)) {
    if (entry->position == entry->fill && count > 0) {
      // Nothing past the end the length showed is read: what a file holds beyond it (one whose
      // length reads 0 and whose content is made as it is read, or one that grows) is not part
      // of the listing.
      std::size_t want = entry->size;
      if (entry->shownEnd >= 0) {
        want = static_cast<std::size_t>(std::clamp<off_t>(entry->shownEnd - entry->hostPosition, 0,
                                                          static_cast<off_t>(entry->size)));
      }
      DosAnswer piece = want == 0 ? DosAnswer{0, 0} : readHost(handle, entry->data.get(), want);
      if (piece.failed()) return piece;
      entry->position = 0;
      entry->fill = piece.value;
      entry->hostPosition += piece.value;
    }
    const std::size_t taken = std::min<std::size_t>(count, entry->fill - entry->position);
    std::memcpy(buffer, entry->data.get() + entry->position, taken);
    entry->position += taken;
    return DosAnswer{0, static_cast<std::uint32_t>(taken)};
  }
  return readHost(handle, buffer, count);
}

DosAnswer HostFileSystem::readHost(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) {
  ++hostReads_;
  const ssize_t got =
      retryInterrupted([&] { return ::read(handle, buffer, count); }, [this] { interrupted(); });
  if (got < 0) {
    int hostError = errno;
    return hostFailure(HostCall::kRead, hostError, diskHandle(handle));
  }
  return DosAnswer{0, static_cast<std::uint32_t>(got)};
}

DosAnswer HostFileSystem::writeHandle(std::uint16_t handle, const std::uint8_t* bytes,
                                      std::uint16_t count) {
  if (count == 0) {
    if (handle == made_.handle) made_.handle = -1;
    // The file this program made, not written or moved in since: empty, and at its start (two
    // calls of the copy's first write).
    if (handle == untouched_) return DosAnswer{0, 0};
    struct stat status;
    if (::fstat(handle, &status) != 0) return hostFailure(HostCall::kWrite, errno, true);
    if (!S_ISREG(status.st_mode)) return DosAnswer{0, 0};
    off_t position = ::lseek(handle, 0, SEEK_CUR);
    if (position < 0) return hostFailure(HostCall::kWrite, errno, true);
    // The file ends where it stands already: the size is left alone (see createFile).
    if (position == status.st_size) return DosAnswer{0, 0};
    if (retryInterrupted([handle, position] { return ::ftruncate(handle, position); }) != 0) {
      return hostFailure(HostCall::kWrite, errno, true);
    }
    return DosAnswer{0, 0};
  }
  std::size_t written = 0;
  return writeBlocks(handle, bytes, count, count, written);
}

DosAnswer HostFileSystem::writeBlocks(std::uint16_t handle, const std::uint8_t* bytes,
                                      std::size_t count, std::uint16_t blockSize,
                                      std::size_t& written) {
  if (handle == made_.handle) made_.handle = -1;
  if (handle == untouched_) untouched_ = -1;
  written = 0;
  while (written < count) {
    const ssize_t wrote =
        retryInterrupted([&] { return ::write(handle, bytes + written, count - written); },
                         [this] { interrupted(); });
    if (wrote > 0) {
      written += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote == 0) break;
    int hostError = errno;
    // Out of room: the host kept what it could; the short count tells the caller.
    if (hostError == ENOSPC || hostError == EDQUOT || hostError == EFBIG) break;
    // Part of a block went out: that block's write is short.
    if (written % blockSize != 0) break;
    return hostFailure(HostCall::kWrite, hostError, diskHandle(handle));
  }
  return DosAnswer{0, static_cast<std::uint32_t>(written)};
}

DosAnswer HostFileSystem::seekFailure(std::uint16_t handle, int hostError) {
  // A pipe or terminal has no position: DOS answers 0 for a device.
  if (hostError == ESPIPE) return DosAnswer{0, 0};
  return hostFailure(HostCall::kSeek, hostError, diskHandle(handle));
}

DosAnswer HostFileSystem::seekHandle(std::uint16_t handle, std::uint8_t method,
                                     std::int32_t distance) {
  if (method > kSeekFromEnd) return refuse(kDosInvalidFunction, kDosInvalidFunction);
  if (handle == made_.handle) made_.handle = -1;
  if (handle == untouched_) untouched_ = -1;
  dropReadAhead(handle);
  int whence = method == kSeekFromStart      ? SEEK_SET
               : method == kSeekFromPosition ? SEEK_CUR
                                             : SEEK_END;
  // The position before the move is asked for only where the move can pass the reach of a DOS
  // position and must be undone: a move from the start cannot, nor a move by 0 from the position,
  // which changes nothing.
  const bool undoable = whence == SEEK_END || (whence == SEEK_CUR && distance != 0);
  // A file read ahead knows its host position already (every read and move of it passes here):
  // the length's three moves take two calls, not four.
  ReadAhead* const entry = findReadAhead(handle);
  if (entry != nullptr && whence == SEEK_CUR && distance == 0 &&
      entry->hostPosition <= std::numeric_limits<std::int32_t>::max()) {
    return DosAnswer{0, static_cast<std::uint32_t>(entry->hostPosition)};
  }
  off_t saved = 0;
  if (undoable && entry != nullptr) {
    saved = entry->hostPosition;
  } else if (undoable) {
    saved = ::lseek(handle, 0, SEEK_CUR);
    if (saved < 0) return seekFailure(handle, errno);
  }
  off_t position = ::lseek(handle, distance, whence);
  if (position < 0 && !undoable) return seekFailure(handle, errno);
  struct stat status;
  if (position < 0 && errno == EINVAL && whence == SEEK_END && ::fstat(handle, &status) == 0 &&
      S_ISREG(status.st_mode)) {
    // A pseudo-file (/proc/cpuinfo) has no end to move from: its length is the one it shows, as
    // any file's is.
    position = ::lseek(handle, status.st_size + distance, SEEK_SET);
  }
  if (position < 0) {
    int hostError = errno;
    return hostFailure(HostCall::kSeek, hostError, diskHandle(handle));
  }
  if (position > std::numeric_limits<std::int32_t>::max()) {
    if (undoable) ::lseek(handle, saved, SEEK_SET);
    if (entry != nullptr) entry->hostPosition = saved;
    return refuse(kDosSeekError, kDosSeekError);
  }
  if (entry != nullptr) {
    entry->hostPosition = position;
    // A move from the end shows the file's length: reads stop there.
    if (method == kSeekFromEnd) entry->shownEnd = position - distance;
  }
  return DosAnswer{0, static_cast<std::uint32_t>(position)};
}

bool HostFileSystem::rawMode(std::uint16_t handle) const {
  return std::find(rawHandles_.begin(), rawHandles_.end(), handle) != rawHandles_.end();
}

DosAnswer HostFileSystem::deviceInformation(std::uint16_t handle) {
  // A file handed out here is a regular file, and what standard output is was asked at the start:
  // the kind of file a descriptor stands for never changes (two calls of the run's fourteen).
  if (trackedFile(handle) != nullptr) return DosAnswer{0, 0};
  struct stat status;
  if (handle == STDOUT_FILENO && output_ && !outputClosed_) {
    status = *output_;
  } else if (::fstat(handle, &status) != 0) {
    return hostFailure(HostCall::kInformation, errno, true);
  }
  if (!isCharacterLike(status)) return DosAnswer{0, 0};
  std::uint32_t word = kCharacterDeviceBit;
  if (::isatty(handle) == 1) word |= kConsoleInputBit | kConsoleOutputBit;
  if (rawMode(handle)) word |= kRawModeBit;
  return DosAnswer{0, word};
}

DosAnswer HostFileSystem::setRawMode(std::uint16_t handle) {
  struct stat status;
  if (::fstat(handle, &status) != 0) return hostFailure(HostCall::kInformation, errno, true);
  if (!isCharacterLike(status)) return refuse(kDosInvalidFunction, kDosInvalidFunction);
  if (!rawMode(handle)) rawHandles_.push_back(handle);
  return DosAnswer{0, 0};
}

}  // namespace destain::host
