// host/name_lookup.h - prepared DOS names to host files, one path component at a time.
#pragma once

#include <cstdint>
#include <string>

#include "host/drive_table.h"

namespace destain::host {

// The prepared form of one host file name, as a typed name would be prepared: letters a to z upper
// case, and a dot put before the ninth character of a name that has no dot before it.
std::string preparedHostName(const std::string& hostName);

// `name` in the host folder `folder` ("/" joins without a second slash).
std::string joinPath(const std::string& folder, const std::string& name);

// Where a prepared name leads: a DOS error or host error, or the host path of an existing entry,
// or (`exists` false) the folder and name of a missing last component.
struct ResolvedName {
  std::uint16_t error = 0;
  int hostError = 0;  // a lookup on the way failed with this host error
  bool exists = false;
  std::string path;
  std::string folder;
  std::string last;
};

// Follows a prepared name ("C:\SOME\PATH\DIR14G", backslash or slash separators) component by
// component from its drive's folder: in each folder, the entry of the same name, else one whose
// name differs only in the case of the letters a to z, else one whose preparedHostName() equals the
// component (so "DIRECTOR.Y" reaches "directory"); among several candidates of the same kind the
// first in byte order. Empty components and "." are skipped, ".." goes up but never above the
// drive's folder. A drive that is not mapped answers 15 (invalid drive), a missing folder on the
// way 3, a missing last component `exists` false with the folder reached and the component as it
// stands; a name that ends on a folder leads to that folder. Folders on the way may be links.
ResolvedName resolveName(const DriveTable& drives, const std::string& name);

}  // namespace destain::host
