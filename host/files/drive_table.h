// host/files/drive_table.h - DOS drive letters on host folders: the table, current drive, folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace destain::host {

// One entry of the drive table: a drive letter and the absolute host folder it stands for.
struct DriveEntry {
  char letter;
  std::string folder;
};

// Reads a drive table (the value of DESTAIN_DRIVES) into `entries`: LETTER=FOLDER entries
// separated by colons, the letter A to Z in either case, a relative folder taken from
// `workingDirectory`. Returns what is wrong with the first bad entry, naming it ("DESTAIN_DRIVES
// entry 'X=/srv' is not LETTER=FOLDER", "...: no folder given", "...: No such file or directory",
// "...: Not a directory", "...: drive C is given twice", "DESTAIN_DRIVES is empty"); none when
// every entry is sound.
std::optional<std::string> parseDriveTable(const char* drives, const std::string& workingDirectory,
                                           std::vector<DriveEntry>& entries);

// The working directory of the process, absolute and without links, as the kernel names it. One
// that was deleted is still named by the path it had, so that names relative to it find no folder
// instead of another one; "/" when even that is unknown.
std::string hostWorkingDirectory();

// The DOS drives of one run and their current directories.
//
// By default drive C: is the host root "/" and is the current drive; its current directory is the
// process's working directory. DESTAIN_DRIVES maps letters to host folders instead, as
// LETTER=FOLDER entries separated by colons ("C=/srv/bbs:D=/mnt/cdrom"; a relative folder is taken
// from the working directory). The current drive is then the mapped drive whose folder holds the
// working directory (the deepest such folder when several do), and its current directory is the
// working directory relative to that folder; when no mapped folder holds it, the current drive is
// the first drive of the list, at its root. Every other drive's current directory is its root. A
// letter that is not mapped names no drive. A DESTAIN_DRIVES that parseDriveTable() finds fault
// with counts as not set (the process checks it before it starts the program).
// The current directory is given as the host names of its folders, in their own letter case,
// joined by backslashes.
class DriveTable {
 public:
  struct Drive {
    char letter;
    std::string folder;     // absolute host folder, no trailing slash but for "/"
    std::string directory;  // current directory: host names joined by backslashes, "" at the root
  };

  // `drives` is the value of DESTAIN_DRIVES (nullptr: not set); `workingDirectory` the host's,
  // absolute and without links (as hostWorkingDirectory() names it). `problem`, when given, gets
  // what parseDriveTable() finds wrong with `drives`, none when it is sound or not set.
  DriveTable(const char* drives, const std::string& workingDirectory,
             std::optional<std::string>* problem = nullptr);

  // The drive of `letter` in either case, or nullptr when it is not mapped.
  const Drive* find(char letter) const;
  // The current drive, 0 for A:.
  std::uint8_t currentDrive() const;
  // The current directory of `drive` (0 the current one, 1 A:, ...); false when the drive is not
  // mapped.
  bool currentDirectory(std::uint8_t drive, std::string& directory) const;
  // The host folder of `letter`, empty when it is not mapped.
  std::string folder(char letter) const;

 private:
  std::vector<Drive> drives_;
  std::size_t current_ = 0;
};

}  // namespace destain::host
