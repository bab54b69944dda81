// host/files/host_files.h - the DOS file services on the host: handles on host descriptors.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/files/drive_table.h"
#include "host/files/name_lookup.h"
#include "host/posix/descriptors.h"
#include "host/posix/platform_names.h"
#include "platform/platform.h"

namespace destain::host {

// The host calls whose failures translateHostError() maps.
enum class HostCall : std::uint8_t { kOpen, kCreate, kRead, kWrite, kClose, kSeek, kInformation };

// What one host error number (errno) of a file call becomes for the program: a DOS error number
// with its extended error, or a condition DOS reports as a critical error (INT 24h).
struct HostErrorAnswer {
  std::uint16_t error = 0;     // DOS error number; 0 when `critical`
  std::uint16_t extended = 0;  // the extended error (AH=59h) that goes with it
  bool critical = false;
  std::uint8_t criticalNumber = 0;  // with `critical`: 0 write-protected, 2 not ready, 0Ch general
};

// The translation table of host errors:
//   ENOENT 2 (3 when creating: the folder is gone); ENOTDIR, ENAMETOOLONG, ELOOP 3;
//   EACCES, EPERM, EISDIR and anything not listed here 5 (extended 5);
//   ETXTBSY, EBUSY 5 with extended 32 (sharing violation); EAGAIN, EDEADLK, ENOLCK 5 with extended
//   33 (lock violation); EMFILE, ENFILE 4; EBADF 6; ENOMEM 8; ENOSPC, EDQUOT when creating 5 with
//   extended 82 (no room for another directory entry); EINVAL, EOVERFLOW, ESPIPE when seeking 25
//   (seek error); EROFS critical 0 (write-protected); ENOMEDIUM, ENXIO, ENODEV critical 2 (not
//   ready); EIO critical 0Ch (general failure).
// A write ended early by ENOSPC, EDQUOT or EFBIG is not an error at all: it is a short write.
HostErrorAnswer translateHostError(HostCall call, int hostError);

// Whether `a` and `b` describe one file: the same inode on the same device (inode numbers repeat
// across file systems).
bool sameFile(const struct stat& a, const struct stat& b);

// Whether `file`, in `folder`, is a file another user may have planted to be written by `user`: a
// regular file in a world-writable sticky folder (such as /tmp), owned neither by `user` nor by
// the folder's owner. Such a file is never written (the kernel's protected_regular rule, which
// the kernel applies only to opens that may create).
bool plantedFile(const struct stat& folder, const struct stat& file, uid_t user);

// Maps DOS drives and prepared names onto host folders and files, and DOS handles onto host file
// descriptors.
//
// Drives: as DriveTable maps them; a letter that is not mapped names no drive: currentDirectory()
// fails for it and a name on it is answered with 15 (invalid drive).
//
// Names: the folder part of a name is followed by resolveFolder() once in a run and the folder
// held open; every later name with the same folder part is looked up and opened in that same
// folder (openat on one descriptor), so that the copy is always beside the listing whatever is
// renamed meanwhile. A missing folder on the way answers 3, a missing last component 2. The last
// component is found by findEntry(): a file to read also by its prepared form, a file to write
// (access 1 or 2, or created) only by its name or letter case. A name to write is looked for, and
// a file to create is made, under the letters its last component was typed with (nameTyped()), or
// as it stands (upper case) when none were told; a file written that was found in another letter
// case is renamed to them where it stands, never over another file, so that the one file written
// has the name typed (a rename the folder refuses refuses the open, with nothing written).
//
// Handles: a DOS handle is the host file descriptor (0, 1 and 2 are the standard streams), opened
// close-on-exec and never as a controlling terminal. Access 0 opens read-only, access 1 write-only
// without truncation, access 2 read-write; creation opens write-only and empties an existing file.
// A write of 0 bytes cuts a regular file at its position (a no-op elsewhere). A write that the
// host ends early for lack of space (ENOSPC, EDQUOT) or at the file-size limit (EFBIG) answers the
// count it accepted, 0 if none. A seek whose new position does not fit a signed 32-bit number fails
// with 25 and leaves the position where it was; a seek on a pipe or terminal answers 0.
// Interrupted calls are retried.
//
// Only regular files are opened, whatever takes the name at any moment: the entry is first held
// with O_PATH (which opens nothing), checked with fstat, and only a regular file is opened, through
// /proc/self/fd of the hold and without waiting; a folder, FIFO, socket or device node is refused
// with 5 (access denied) and never opened. (Where /proc is missing, the name is opened again
// without waiting and kept only if it is still the file checked.) A new file is created only
// where the name is free (O_EXCL); whatever took it meanwhile is treated as an existing file. A
// name opened for writing (access 1 or 2, or created) never follows a symbolic link at its last
// component: a link there is refused with 5 (access denied), or with 5 and extended error 32
// (sharing violation) when it leads to a file the program has open or to standard output. Folders
// on the way may be links. A file opened for writing is refused with 5 and extended error 32 when
// it is a file the program already has open (by any name: a hard link, a bind mount, another
// spelling on a case-folding file system) or standard output, when standard output is a file the
// program has open for reading, when it is a plantedFile() in its folder, and when another process
// holds it. Every file is locked (flock, without waiting) until it is closed: shared when read,
// exclusive when written, so a file another process writes is refused to read, and one it reads
// is refused to write, each with 5 and extended error 32. Creation refuses as the open does while
// standard output is a file the program reads, and empties an existing file only when nothing
// else above holds; otherwise it leaves the file whole and the open that follows refuses it. On a
// file system without locks the file is opened unlocked.
//
// Reading: a file opened for reading is never read past the end that the last seek from its end
// (method 2) found, the length the program was shown: a file whose length reads 0 though it has
// content (as in /proc) reads as empty, and what a file gains after its length was shown is not
// read.
//
// Device information: a regular file answers 0; anything else (a standard stream that is a
// character device, FIFO or socket) has bit 7; a terminal also has the console bits 0x01 and
// 0x02. Raw mode is only recorded (the terminal's modes belong to the terminal layer).
//
// Errors: host errors become DOS error numbers by translateHostError(), and extendedError() tells
// the last one's extended error. A condition that DOS reports as a critical error goes to
// vectors.criticalError (a disk error unless the handle or file is a character device or FIFO),
// which does not return; with no handler installed the call answers 31 (general failure).
//
// Signals: the constructor makes the process ignore SIGXFSZ (a write past RLIMIT_FSIZE must be a
// short write, not the end of the process) and SIGPIPE (a write to a pipe without reader must be a
// refused write).
class HostFileSystem {
 public:
  // `drives` is the value of DESTAIN_DRIVES (nullptr: not set); `workingDirectory` the host's,
  // absolute.
  HostFileSystem(Vectors& vectors, const char* drives, const std::string& workingDirectory);
  // The same on a drive table already read.
  HostFileSystem(Vectors& vectors, DriveTable drives);

  // Platform::nameTyped: the letters a file created or written under `prepared` gets.
  void nameTyped(const std::string& prepared, std::string_view typedLast);
  // AH=19h: the current drive, 0 for A:.
  std::uint8_t currentDrive();
  // AH=47h: `drive` 0 the current one, 1 A:, ...; false when the drive is not mapped.
  bool currentDirectory(std::uint8_t drive, std::string& directory);
  // AH=3Ch, AH=3Dh, AH=3Eh, AH=3Fh, AH=40h, AH=42h, AX=4400h, AX=4401h: as Platform tells them.
  DosAnswer createFile(const std::string& name);
  DosAnswer openFile(const std::string& name, std::uint8_t access);
  DosAnswer closeHandle(std::uint16_t handle);
  // What standard output is, as asked when the file system was made; none where fstat() failed.
  const std::optional<struct stat>& standardOutput() const { return output_; }
  // The disk reset: the data of every file open for writing (the copy) is put on its disk
  // (fdatasync); nothing else of the system is flushed. A failure here is not told: the writes
  // and the close that follow tell their own.
  void flushWrittenFiles();
  DosAnswer readHandle(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count);
  // How many reads the host has been asked for: a read served from a piece read earlier adds
  // none.
  std::uint64_t hostReads() const { return hostReads_; }
  DosAnswer writeHandle(std::uint16_t handle, const std::uint8_t* bytes, std::uint16_t count);
  // Platform::writeBlocks in one host write: a write the host ends early for lack of room, or
  // ends with an error inside a block, is short; an error at a block's start is that block's.
  DosAnswer writeBlocks(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count,
                        std::uint16_t blockSize, std::size_t& written);
  DosAnswer seekHandle(std::uint16_t handle, std::uint8_t method, std::int32_t distance);
  DosAnswer deviceInformation(std::uint16_t handle);
  DosAnswer setRawMode(std::uint16_t handle);
  // AH=59h: the extended error of the last failed call.
  std::uint16_t extendedError() const { return extendedError_; }
  // The regular file that the last openFile() or createFile() opened, whether it then handed it
  // out or refused it (another name of a file in use, a lock held): its status, for sameFile(), or
  // nullopt when it opened none.
  const std::optional<struct stat>& lastOpened() const { return lastOpened_; }

  // Whether `status` (from fstat or stat) is a file the program has open through a handle handed
  // out here, by whatever name it was reached: the listing or the copy.
  bool isOpenFile(const struct stat& status) const;

  // `wake` is called each time a signal handler interrupted a call that waits on a slow file (a
  // FIFO, a pipe, a terminal), before the call waits again, so that the screen can be drawn again
  // (after a resize) while the file does not move.
  void setWakeHandler(std::function<void()> wake) { wake_ = std::move(wake); }

  // Calls `beforeOpen` with the folder and the entry each time a file has been looked up and is
  // about to be opened: the moment at which another process may put something else at the name.
  // For tests, which put a link or a FIFO there at that moment.
  void setBeforeOpen(std::function<void(int folder, const std::string& entry)> beforeOpen) {
    beforeOpen_ = std::move(beforeOpen);
  }

 private:
  // A file the program has open through a handle handed out here.
  struct OpenFile {
    std::uint16_t handle;
    struct stat status;  // as it was opened: its device and inode name it
    bool writing;
  };
  enum class Lock { kTaken, kHeld, kUnsupported };

  // Whether writing `target` would write a file the program uses otherwise: one it has open, or
  // standard output.
  bool conflicts(const struct stat& target) const;
  // Whether standard output is a file the program has open for reading. Every open for writing
  // checks it first, so no file is written, created or cut while it holds.
  bool outputIsRead() const;
  // Where a prepared name leads: its folder, held open, and the entry there.
  struct Located {
    std::uint16_t error = 0;
    int hostError = 0;
    int folder = -1;        // a descriptor of folders_
    bool isFolder = false;  // the name ends on the folder itself
    bool exists = false;
    std::string entry;   // with `exists`: the host name found for the last component
    std::string last;    // the last component as it stands, or as typed for a name to write
    bool typed = false;  // `last` has the letters typed (nameTyped())
  };
  struct Parked;
  // Looks `name` up: its folder part resolved once in a run and held (every later name in that
  // folder is looked up in the same folder, whatever is renamed meanwhile), its last component
  // found there by `match`. The name of `parked` is taken as found; `toCreate` tells a lookup
  // for a creation.
  Located locate(const std::string& name, Match match, const Parked* parked = nullptr,
                 bool toCreate = false);
  // Renames the entry of `target`, the file `status` opened to write, to the letters typed for
  // it, when it has other letters: never over another file, and undone should the entry have
  // been another file by the time it moved.
  DosAnswer renameToTyped(const Located& target, const struct stat& status, HostCall call);
  // The answer for a symbolic link at a name that is to be written.
  DosAnswer refuseLink(int folder, const std::string& entry);
  // Opens `entry` of `folder` with `flags` when it is a regular file (a link there not followed
  // when `writing`; a file another user planted in a shared folder not written); `fd` and
  // `status` tell what was opened.
  DosAnswer openEntry(int folder, const std::string& entry, int flags, bool writing, HostCall call,
                      int& fd, struct stat& status);
  // Opens the file held by the O_PATH descriptor `held` with `flags`; where /proc is missing, the
  // name `entry` of `folder` again, kept only if it is still the file `status` tells.
  static int reopen(int folder, const std::string& entry, int held, const struct stat& status,
                    int flags, bool writing);
  // Answers `fd` as a DOS handle, or closes it when it does not fit one.
  DosAnswer handOut(int fd);
  // Takes the lock on `fd`, shared or exclusive, without waiting: kHeld when another holder
  // keeps it from being taken, kUnsupported when the file system has no locks.
  static Lock lock(int fd, bool shared);
  // The file of `handle` when it is one handed out here, or nullptr.
  const OpenFile* trackedFile(std::uint16_t handle) const;
  // Records `fd` as a file the program has open, for the same-file checks.
  void track(int fd, const struct stat& status, bool writing);
  // Fails with DOS error `error`, leaving `extended` as the extended error.
  DosAnswer refuse(std::uint16_t error, std::uint16_t extended);
  // Fails as translateHostError() answers `hostError` of `call`; `disk` tells a critical error
  // whether a disk or a character device failed.
  DosAnswer hostFailure(HostCall call, int hostError, bool disk);
  // A failed move of the position: 0 for a device, which has none, else the failure.
  DosAnswer seekFailure(std::uint16_t handle, int hostError);
  // Hands critical error `number` to the installed handler and, should it come back or be
  // missing, fails with 31 (general failure).
  DosAnswer criticalFailure(std::uint8_t number, bool disk);
  // Whether `handle` was set to raw mode.
  bool rawMode(std::uint16_t handle) const;
  // A host call was interrupted by a signal handler and is made again.
  void interrupted() {
    if (wake_) wake_();
  }

  Vectors& vectors_;
  DriveTable drives_;
  // The folders of the names looked up, by the folder part of the name: resolved once.
  struct KnownFolder {
    std::string name;
    Descriptor folder;
  };
  std::vector<KnownFolder> folders_;
  // The last component that the lookup just made found nothing for, even looking through its
  // folder with `match`: the next lookup of it there (a creation after a failed open) takes the
  // name alone.
  struct Unmatched {
    int folder;
    std::string name;
    Match match;
  };
  std::optional<Unmatched> unmatched_;
  // The letters the last components of prepared names were typed with (nameTyped()).
  struct TypedName {
    std::string prepared;
    std::string last;
  };
  std::vector<TypedName> typedNames_;
  // The letters recorded for `prepared`, or nullptr: each prepared name is recorded once.
  TypedName* typedName(const std::string& prepared);
  std::function<void(int, const std::string&)> beforeOpen_;
  std::uint16_t extendedError_ = 0;
  std::optional<struct stat> lastOpened_;
  // What standard output is, asked once: the file a descriptor stands for never changes, and the
  // process does not put another on standard output while it runs.
  std::optional<struct stat> output_;
  bool outputClosed_ = false;  // the program closed handle 1: deviceInformation() asks again
  std::vector<std::uint16_t> rawHandles_;
  std::vector<OpenFile> openFiles_;
  // A file this program made and closed again before anything was written to it or its position
  // moved: a file is made empty and then opened to be written, and the descriptor of its making,
  // kept open with its lock, serves that open when the name still stands for that file, which
  // saves the hold, the reopen and the lock (ten calls). It is closed at any other open or
  // creation, so that it never holds a file the program no longer names.
  struct MadeFile {
    struct stat status {};
    int folder = -1;
    std::string entry;
  };
  struct Parked {
    Descriptor fd;
    MadeFile file;
  };
  struct Made {
    int handle = -1;  // -1 once written to or moved in
    MadeFile file;
  };
  Made made_;
  std::optional<Parked> parked_;
  // The descriptor of a made file that takeParked() handed out, until it is written to, moved in
  // or closed: the file is empty and at its start; -1 for none.
  int untouched_ = -1;
  // The descriptor of `parked` when `target`, to be opened write-only, names it still; else -1
  // (and `parked` closes as it goes).
  int takeParked(std::optional<Parked> parked, const Located& target, std::uint8_t access,
                 struct stat& status);
  std::function<void()> wake_;
  // Regular files opened for reading are read from the host in large pieces: the channels above
  // read 512 bytes at a time, and one host read per piece saves a system call per block.
  struct ReadAhead {
    std::uint16_t handle = 0;
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;  // of `data`: at most kReadAheadSize
    std::size_t position = 0;
    std::size_t fill = 0;
    off_t hostPosition = 0;  // the host file's position: after the bytes read ahead
    off_t shownEnd = -1;     // the end the last move from the end found; -1 until one is made
  };
  static constexpr std::size_t kReadAheadSize = 64 * 1024;
  static constexpr std::size_t kPage = 4096;
  std::vector<ReadAhead> readAhead_;
  // The read-ahead of `handle`, or nullptr when it is no file opened for reading.
  ReadAhead* findReadAhead(std::uint16_t handle);
  // One host read of up to `count` bytes, retried when a signal interrupts it.
  DosAnswer readHost(std::uint16_t handle, std::uint8_t* buffer, std::size_t count);
  std::uint64_t hostReads_ = 0;
  // Gives the host back the position the program sees: the bytes read ahead are unread again.
  void dropReadAhead(std::uint16_t handle);
};

}  // namespace destain::host
