// host/files/name_lookup.h - prepared DOS names to host files, by components, in folders held open.
#pragma once

#include <cstdint>
#include <string>

#include "host/files/drive_table.h"
#include "host/posix/descriptors.h"

namespace destain::host {

// Which host entries a component of a prepared name finds.
enum class Match : std::uint8_t {
  kPreparedForm,  // the same name, else one in another letter case, else one of the same prepared
                  // form: how folders and the files to read are found
  kCase,          // the same name, else one in another letter case: how a file to write is found,
                  // so that no other file is written than the one the name shows
  kSameName,      // the same name only: how a name is looked up again right after a look through
                  // its folder found nothing else for it
};

enum class Lookup : std::uint8_t { kFound, kMissing, kFailed };

// Finds `component` in the host folder open as `folder` (a descriptor, O_PATH will do): the entry
// of that name, else one whose name differs only in the case of the letters a to z, else (with
// Match::kPreparedForm) one whose platform::dosComponent() (the prepared form of a typed name)
// equals it; among several candidates of the same kind the first in byte order. kFound leaves the
// entry's host name in `entry`, kFailed the host error of the lookup in `hostError`.
Lookup findEntry(int folder, const std::string& component, Match match, std::string& entry,
                 int& hostError);

// The part of a prepared name ("C:\SOME\PATH\DIR14G", backslash or slash separators) that names
// its folder ("C:\SOME\PATH\", the separator kept), and its last component ("DIR14G").
std::string folderPart(const std::string& name);
std::string lastComponent(const std::string& name);

// Where the folder part of a prepared name leads: a DOS error or host error, or the folder held
// open (O_PATH).
struct ResolvedFolder {
  std::uint16_t error = 0;
  int hostError = 0;  // a lookup on the way failed with this host error
  Descriptor folder;
};

// Follows the folder part of a prepared name component by component from its drive's folder,
// each component found by findEntry() with Match::kPreparedForm (so "DIRECTOR.Y" reaches
// "directory"). Empty components and "." are skipped, ".." takes the component before it away
// (it is not looked up) but never goes above the drive's folder; one folder is held at a time. A
// drive that is not mapped answers 15 (invalid drive); a missing folder on the way, or one that is
// no folder, 3; no descriptor or memory left for a folder is the host error that says so (EMFILE,
// ENFILE, ENOMEM). Folders on the way may be links, and are followed where they stand when they are
// looked up: the folder held open stays the one reached, whatever is renamed later.
ResolvedFolder resolveFolder(const DriveTable& drives, const std::string& name);

}  // namespace destain::host
