// tests/host/drive_table_test.cpp - DOS drives on real host folders: the table, current drive and
// directory.
#include "host/files/drive_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/files/host_files.h"
#include "support/temp_dir.h"

namespace destain::host {
namespace {

namespace fs = std::filesystem;

TEST(HostDrives, MapLettersToFolders) {
  testing::TempDir dir;
  std::string root = dir.path().string();
  fs::create_directories(dir.path() / "c");
  fs::create_directories(dir.path() / "d/sub/deeper");
  fs::create_directories(dir.path() / "bbs");
  fs::create_directories(dir.path() / "bbs2/sub");
  fs::create_directory_symlink(dir.path() / "d", dir.path() / "link");
  fs::create_directory_symlink(dir.path() / "d/sub", dir.path() / "sublink");
  Vectors vectors;
  auto dos = [](std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : c;
    return path;
  };
  const std::string below = dos(root.substr(1));  // the folder as seen from the host root
  struct Case {
    std::string drives;  // "-": not set
    std::string working;
    std::uint8_t current;
    std::string directory;
  };
  const Case cases[] = {
      {"-", root + "/d/sub", 2, below + "\\d\\sub"},
      {"-", "/", 2, ""},
      {"C=" + root + "/c:D=" + root + "/d", root + "/d/sub/deeper", 3, "sub\\deeper"},
      {"C=" + root + "/c:D=" + root + "/d/", root + "/d", 3, ""},
      {"c=" + root + ":D=" + root + "/d", root + "/d/sub", 3, "sub"},  // the deepest folder
      {"E=" + root + "/c:D=" + root + "/d", "/", 4, ""},  // none holds it: the first, at its root
      // A folder whose name starts with the drive's is not inside it.
      {"C=" + root + "/bbs", root + "/bbs2/sub", 2, ""},
      {"", root + "/c", 2, below + "\\c"},  // nothing valid: as if not set
      {"junk:Z", root + "/c", 2, below + "\\c"},
      // A drive's folder is named with its links followed, ".." after a link included.
      {"C=" + root + "/link", root + "/d/sub", 2, "sub"},
      {"C=" + root + "/sublink/..", root + "/d/sub/deeper", 2, "sub\\deeper"},
      {"C=" + root + "/sublink/../sub/", root + "/d/sub/deeper", 2, "deeper"},
      // Names are taken in normal form, whatever their spelling.
      {"C=" + root + "/c:D=" + root + "//d/.", root + "//d/./sub//deeper/", 3, "sub\\deeper"},
  };
  for (const Case& c : cases) {
    HostFileSystem files(vectors, c.drives == "-" ? nullptr : c.drives.c_str(), c.working);
    EXPECT_EQ(files.currentDrive(), c.current) << c.drives << " in " << c.working;
    std::string directory = "unset";
    EXPECT_TRUE(files.currentDirectory(0, directory));
    EXPECT_EQ(directory, c.directory) << c.drives << " in " << c.working;
    EXPECT_TRUE(files.currentDirectory(c.current + 1, directory));
    EXPECT_EQ(directory, c.directory);
  }
  HostFileSystem mapped(vectors, ("C=" + root + "/c:D=" + root + "/d").c_str(), root + "/d/sub");
  std::string directory;
  EXPECT_TRUE(mapped.currentDirectory(3, directory));
  EXPECT_EQ(directory, "");  // C: is not current: its root
  EXPECT_FALSE(mapped.currentDirectory(1, directory));
  EXPECT_FALSE(mapped.currentDirectory(26, directory));
  EXPECT_FALSE(mapped.currentDirectory(27, directory));
  EXPECT_EQ(mapped.openFile("A:\\X", 0).error, kDosInvalidDrive);
}

TEST(HostDrives, TheWorkingFolderIsNamedWithoutLinksAsAnyOther) {
  // The working folder's name comes from the working folder itself, any other's from /proc: each
  // with its links followed, and the same name either way.
  testing::TempDir dir;
  const std::string root = dir.path().string();
  fs::create_directories(dir.path() / "d/sub");
  fs::create_directory_symlink(dir.path() / "d", dir.path() / "link");
  struct Case {
    std::string working;  // the process's
    std::string drive;    // C:'s folder as given
    std::string folder;   // as the table names it
    std::string directory;
  };
  const Case cases[] = {
      {root + "/d", root + "/link", root + "/d", ""},
      {root + "/d", "../link/.", root + "/d", ""},
      {root + "/d/sub", root + "/link", root + "/d", "sub"},
      {root + "/d", root + "/link/sub", root + "/d/sub", ""},
  };
  const fs::path before = fs::current_path();
  for (const Case& c : cases) {
    fs::current_path(c.working);
    std::optional<std::string> problem;
    const DriveTable drives(("C=" + c.drive).c_str(), hostWorkingDirectory(), &problem);
    fs::current_path(before);
    EXPECT_FALSE(problem) << *problem;
    EXPECT_EQ(drives.folder('C'), c.folder) << c.drive << " in " << c.working;
    std::string directory = "unset";
    EXPECT_TRUE(drives.currentDirectory(0, directory));
    EXPECT_EQ(directory, c.directory) << c.drive << " in " << c.working;
  }
}

TEST(ParseDriveTable, NamesTheFirstUnsoundEntry) {
  testing::TempDir dir;
  const std::string root = dir.path().string();
  fs::create_directory(dir.path() / "d");
  dir.write("file", "x");
  struct Case {
    std::string drives;
    std::string problem;  // "" sound
  };
  // Each unsound row expects the offending entry quoted as typed, so the repeated drive shows a
  // lower-case c in the entry but a capital C in the reason.
  const Case cases[] = {
      {"C=" + root + ":d=d", ""},  // a relative folder, a lower-case letter
      {"", "DESTAIN_DRIVES is empty"},
      {"junk", "DESTAIN_DRIVES entry 'junk' is not LETTER=FOLDER"},
      {"C=" + root + ":", "DESTAIN_DRIVES entry '' is not LETTER=FOLDER"},
      {"CD=" + root, "DESTAIN_DRIVES entry 'CD=" + root + "' is not LETTER=FOLDER"},
      {"1=" + root, "DESTAIN_DRIVES entry '1=" + root + "': the drive letter is not A to Z"},
      {"C=", "DESTAIN_DRIVES entry 'C=': no folder given"},
      {"C=" + root + "/none",
       "DESTAIN_DRIVES entry 'C=" + root + "/none': No such file or directory"},
      {"C=" + root + "/file", "DESTAIN_DRIVES entry 'C=" + root + "/file': Not a directory"},
      {"C=" + root + ":c=" + root + "/d",
       "DESTAIN_DRIVES entry 'c=" + root + "/d': drive C is given twice"},
  };
  for (const Case& c : cases) {
    std::vector<DriveEntry> entries;
    // No value means a sound table, compared here as the empty string.
    EXPECT_EQ(parseDriveTable(c.drives.c_str(), root, entries).value_or(""), c.problem) << c.drives;
  }
  std::vector<DriveEntry> entries;
  parseDriveTable(("C=" + root + ":d=d").c_str(), root, entries);
  // The first row's table again, now for what it yields: the letter is raised to D and the
  // relative folder d is resolved against the root passed in.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].letter, 'D');
  EXPECT_EQ(entries[1].folder, root + "/d");
}

}  // namespace
}  // namespace destain::host
