// host/host_files.h - the DOS file services on the host file system: handles on host descriptors.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/drive_table.h"
#include "host/platform_names.h"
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

// Maps DOS drives and prepared names onto host folders and files, and DOS handles onto host file
// descriptors.
//
// Drives: as DriveTable maps them; a letter that is not mapped names no drive: currentDirectory()
// fails for it and a name on it is answered with 15 (invalid drive).
//
// Names: as resolveName() follows them; a missing folder on the way answers 3, a missing last
// component 2. A file that must be created gets the last component as it stands (upper case) in
// the folder reached.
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
// Only regular files are opened: a folder, FIFO, socket or device node at the name is refused
// with 5 (access denied) before it is opened, and every open is made without blocking and checked
// again on what it opened. A name opened for writing (access 1 or 2, or created) never follows a
// symbolic link at its last component: a link there is refused with 5 (access denied), or with 5
// and extended error 32 (sharing violation) when it leads to a file the program has open or to
// standard output. Folders on the way may be links. A file opened for writing is refused with 5 and
// extended error 32 when it is a file the program already has open (by any name: a hard link, a
// bind mount, another spelling on a case-folding file system) or standard output, when standard
// output is a file the program has open for reading, and when another process holds it: every
// file opened for writing is locked (flock, exclusive) until it is closed. Creation refuses as
// the open does while standard output is a file the program reads, and empties an existing file
// only when nothing else above holds; otherwise it leaves the file whole and the open that
// follows refuses it. On a file system without locks the file is opened unlocked.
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
  HostFileSystem(Vectors& vectors, const char* drives, std::string workingDirectory);

  // AH=19h: the current drive, 0 for A:.
  std::uint8_t currentDrive();
  // AH=47h: `drive` 0 the current one, 1 A:, ...; false when the drive is not mapped.
  bool currentDirectory(std::uint8_t drive, std::string& directory);
  // AH=3Ch, AH=3Dh, AH=3Eh, AH=3Fh, AH=40h, AH=42h, AX=4400h, AX=4401h: as Platform tells them.
  DosAnswer createFile(const std::string& name);
  DosAnswer openFile(const std::string& name, std::uint8_t access);
  DosAnswer closeHandle(std::uint16_t handle);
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

  // `wake` is called each time a signal handler interrupted a call that waits on a slow file (a
  // FIFO, a pipe, a terminal), before the call waits again, so that the screen can be drawn again
  // (after a resize) while the file does not move.
  void setWakeHandler(std::function<void()> wake) { wake_ = std::move(wake); }

 private:
  // A file the program has open through a handle handed out here.
  struct OpenFile {
    std::uint16_t handle;
    dev_t device;
    ino_t inode;
    bool writing;
  };
  enum class Lock { kTaken, kHeld, kUnsupported };

  // Whether writing `target` would write a file the program uses otherwise: one it has open, or
  // standard output.
  bool conflicts(const struct stat& target) const;
  // Whether standard output is a file the program has open for reading. Every open for writing
  // checks it first, so no file is written, created or cut while it holds.
  bool outputIsRead() const;
  // The answer for a symbolic link at a name that is to be written.
  DosAnswer refuseLink(const std::string& path);
  // Opens the regular file at `path` with `flags` (the name's last component not followed when
  // `writing`); `fd` and `status` tell what was opened.
  DosAnswer openHost(const std::string& path, int flags, bool writing, HostCall call, int& fd,
                     struct stat& status);
  // Takes the exclusive lock on `fd` without waiting: kHeld when another holder has it,
  // kUnsupported when the file system has no locks.
  static Lock lock(int fd);
  // Records `fd` as a file the program has open, for the same-file checks.
  void track(int fd, const struct stat& status, bool writing);
  // Fails with DOS error `error`, leaving `extended` as the extended error.
  DosAnswer refuse(std::uint16_t error, std::uint16_t extended);
  // Fails as translateHostError() answers `hostError` of `call`; `disk` tells a critical error
  // whether a disk or a character device failed.
  DosAnswer hostFailure(HostCall call, int hostError, bool disk);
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
  std::uint16_t extendedError_ = 0;
  std::vector<std::uint16_t> rawHandles_;
  std::vector<OpenFile> openFiles_;
  std::function<void()> wake_;
  // Regular files opened for reading are read from the host in large pieces: the channels above
  // read 512 bytes at a time, and one host read per piece saves a system call per block.
  struct ReadAhead {
    std::uint16_t handle = 0;
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t position = 0;
    std::size_t fill = 0;
  };
  static constexpr std::size_t kReadAheadSize = 64 * 1024;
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
