// tests/host/host_files_test.cpp - the DOS file services on real host folders and files.
#include "host/files/host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error_codes.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace destain::host {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a child process started as `options` say and answers what it returned (-1 when
// the child did not end with a report).
int inChild(const std::function<int()>& body, testing::RunOptions options = {}) {
  options.body = [&] { return std::to_string(body()); };
  const testing::RunResult run = testing::runDestain("", options);
  return run.exitStatus == 0 && !run.report.empty() ? std::stoi(run.report) : -1;
}

// The host file system with drive C: on a temporary folder, which is also the working directory.
class HostFilesTest : public ::testing::Test {
 protected:
  HostFilesTest() : files_(vectors_, ("C=" + dir_.path().string()).c_str(), dir_.path().string()) {}

  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  // The host file the prepared `name` opens for reading, relative to the folder, or "#" and the
  // DOS error.
  std::string reached(const std::string& name) {
    DosAnswer answer = files_.openFile(name, 0);
    if (answer.failed()) return std::string("#").append(std::to_string(answer.error));
    struct stat opened;
    ::fstat(static_cast<int>(answer.value), &opened);
    files_.closeHandle(static_cast<std::uint16_t>(answer.value));
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      struct stat candidate;
      if (::stat(entry.path().c_str(), &candidate) == 0 && candidate.st_ino == opened.st_ino &&
          candidate.st_dev == opened.st_dev) {
        return fs::relative(entry.path(), dir_.path()).string();
      }
    }
    return "?";
  }

  testing::TempDir dir_;
  Vectors vectors_;
  HostFileSystem files_;
};

TEST_F(HostFilesTest, PreparedNamesReachHostFiles) {
  for (const char* name :
       {"directory/dir14g", "Mixed/File.txt", "Alpha", "alpha", "BETA", "beta", "abcdefgh.i",
        "ABCDEFGHI", "longnamex", "LONGNAMEX", "plain", "deep/er/file"}) {
    dir_.write(name, name);
  }
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"C:\\DIRECTOR.Y\\DIR14G", "directory/dir14g"},  // the prepared form of "directory"
      {"C:/MIXED/FILE.TXT", "Mixed/File.txt"},
      {"C:\\ALPHA", "Alpha"},            // two that differ in case only: the first in byte order
      {"C:\\BETA", "BETA"},              // the same name beats one in another case
      {"C:\\ABCDEFGH.I", "abcdefgh.i"},  // a case difference beats a prepared form
      {"C:\\LONGNAME.X", "LONGNAMEX"},   // two prepared forms: the first in byte order
      {"C:\\DEEP\\ER\\FILE", "deep/er/file"},
      {"C:\\.\\DEEP\\..\\PLAIN", "plain"},
      {"C:\\..\\..\\PLAIN", "plain"},  // never above the drive's folder
      {"C:\\NOSUCH", "#2"},
      {"C:\\NOSUCH\\PLAIN", "#3"},
      {"C:\\PLAIN\\X", "#3"},  // a file on the way is no folder
      {"C:\\DEEP", "#5"},      // a folder does not open as a file
      {"C:\\", "#5"},
      {"Q:\\PLAIN", "#15"},  // no drive Q: an invalid drive
  };
  for (const Case& c : cases) EXPECT_EQ(reached(c.name), c.expected) << c.name;
}

// A folder whose listing takes many reads: a name in another letter case is found wherever in
// the listing it comes.
TEST_F(HostFilesTest, ANameInAnotherCaseIsFoundInALongListing) {
  const std::string padding(60, 'x');
  for (int i = 0; i < 2000; ++i) dir_.write("File" + std::to_string(i) + padding, "");
  for (int i = 0; i < 2000; i += 97) {
    const std::string name = "File" + std::to_string(i) + padding;
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(reached("C:\\" + upper), name);
  }
}

TEST_F(HostFilesTest, CreateUsesTheNameAsItStandsOrTheFileThatIsThere) {
  dir_.write("directory/existing", "old content");
  DosAnswer created = files_.createFile("C:\\DIRECTOR.Y\\NEW.$$$");
  ASSERT_FALSE(created.failed());
  files_.closeHandle(static_cast<std::uint16_t>(created.value));
  EXPECT_TRUE(fs::exists(path("directory/NEW.$$$")));

  created = files_.createFile("C:\\DIRECTOR.Y\\EXISTING");
  ASSERT_FALSE(created.failed());
  files_.closeHandle(static_cast<std::uint16_t>(created.value));
  EXPECT_EQ(fs::file_size(path("directory/existing")), 0u);
  EXPECT_FALSE(fs::exists(path("directory/EXISTING")));

  EXPECT_EQ(files_.createFile("C:\\NODIR\\NEW").error, kDosPathNotFound);
  fs::create_directory(path("sub"));
  EXPECT_EQ(files_.createFile("C:\\SUB").error, kDosAccessDenied);  // a folder in another case
  // A file to write is found by its name or its letter case, never by its prepared form: the
  // file made is the one the name shows, beside the folder "directory".
  created = files_.createFile("C:\\DIRECTOR.Y");
  ASSERT_FALSE(created.failed());
  files_.closeHandle(static_cast<std::uint16_t>(created.value));
  EXPECT_TRUE(fs::is_regular_file(path("DIRECTOR.Y")));
  EXPECT_TRUE(fs::is_directory(path("directory")));
  // The same for an open to write; an open to read still finds the prepared form.
  dir_.write("abcdefgh$$$", "other");
  EXPECT_EQ(files_.openFile("C:\\ABCDEFGH.$$$", 1).error, kDosFileNotFound);
  EXPECT_EQ(reached("C:\\ABCDEFGH.$$$"), "abcdefgh$$$");
  EXPECT_EQ(testing::readFile(path("abcdefgh$$$")), "other");
}

// A file made empty and closed opens again for any access, its content the writes after that
// open, and only the open that writes it alone takes the descriptor it was made with.
TEST_F(HostFilesTest, AFileMadeAndClosedOpensAgainForAnyAccess) {
  struct Case {
    std::uint8_t access;
    bool writtenBeforeClose;  // a byte written through the handle of the making
    std::string content;      // after "new" is written through the open
  };
  const Case cases[] = {
      {0, false, ""}, {1, false, "new"}, {2, false, "new"}, {1, true, "new"}, {2, true, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("access " + std::to_string(c.access) + (c.writtenBeforeClose ? ", written" : ""));
    fs::remove(path("MADE"));
    DosAnswer made = files_.createFile("C:\\MADE");
    ASSERT_FALSE(made.failed());
    const auto handle = static_cast<std::uint16_t>(made.value);
    if (c.writtenBeforeClose) {
      const std::uint8_t byte = 'x';
      ASSERT_EQ(files_.writeHandle(handle, &byte, 1).value, 1u);
    }
    ASSERT_FALSE(files_.closeHandle(handle).failed());
    DosAnswer opened = files_.openFile("C:\\MADE", c.access);
    ASSERT_FALSE(opened.failed()) << opened.error;
    const auto again = static_cast<std::uint16_t>(opened.value);
    if (c.access != 0) {
      const std::uint8_t text[] = {'n', 'e', 'w'};
      ASSERT_EQ(files_.writeHandle(again, text, 3).value, 3u);
    }
    std::uint8_t byte = 0;
    if (c.access != 1) {
      EXPECT_FALSE(files_.readHandle(again, &byte, 1).failed()) << "not readable";
    }
    ASSERT_FALSE(files_.closeHandle(again).failed());
    EXPECT_EQ(testing::readFile(path("MADE")), c.content);
  }
}

// A name to write is found, and a file made, in the letters its last component was typed with:
// an older copy in other letters is the one written, renamed to them where it stands, never over
// another file, so that there is only ever one copy and it has the name typed.
TEST_F(HostFilesTest, AFileToWriteHasTheLettersTyped) {
  enum class Call { kCreate, kOpenToWrite, kOpenToRead };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> before;  // content; "->X": a link to X
    Call call;
    bool folderReadOnly;  // the folder cannot be written (checked as nobody)
    std::uint16_t error;  // 0: the call succeeds
    // Host files afterwards and their content; nullopt: no regular file of that name.
    std::vector<std::pair<std::string, std::optional<std::string>>> after;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"nothing there: made in the letters typed",
       {},
       Call::kCreate,
       false,
       0,
       {{"conv.$$$", ""}, {"CONV.$$$", none}}},
      {"an old copy in other letters is the one written",
       {{"CONV.$$$", "old"}},
       Call::kOpenToWrite,
       false,
       0,
       {{"conv.$$$", "old"}, {"CONV.$$$", none}}},
      {"an old copy in other letters, created over",
       {{"CONV.$$$", "old"}},
       Call::kCreate,
       false,
       0,
       {{"conv.$$$", ""}, {"CONV.$$$", none}}},
      {"the name typed beats other letters",
       {{"conv.$$$", "mine"}, {"CONV.$$$", "other"}},
       Call::kOpenToWrite,
       false,
       0,
       {{"conv.$$$", "mine"}, {"CONV.$$$", "other"}}},
      {"of two in other letters the first in byte order",
       {{"Conv.$$$", "b"}, {"CONV.$$$", "a"}},
       Call::kOpenToWrite,
       false,
       0,
       {{"conv.$$$", "a"}, {"Conv.$$$", "b"}, {"CONV.$$$", none}}},
      {"a link in other letters is refused and left",
       {{"CONV.$$$", "->OTHER"}, {"OTHER", "x"}},
       Call::kOpenToWrite,
       false,
       kDosAccessDenied,
       {{"conv.$$$", none}, {"CONV.$$$", none}, {"OTHER", "x"}}},
      {"a file read keeps its name",
       {{"CONV.$$$", "old"}},
       Call::kOpenToRead,
       false,
       0,
       {{"CONV.$$$", "old"}, {"conv.$$$", none}}},
      {"a folder that cannot be written: refused, nothing renamed",
       {{"CONV.$$$", "old"}},
       Call::kOpenToWrite,
       true,
       kDosAccessDenied,
       {{"CONV.$$$", "old"}, {"conv.$$$", none}}},
  };
  ::chmod(dir_.path().c_str(), 0755);
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "ROW" + std::to_string(row++);
    fs::create_directory(path(folder));
    for (const auto& [name, content] : c.before) {
      if (content.starts_with("->")) {
        fs::create_symlink(content.substr(2), path(folder + "/" + name));
      } else {
        dir_.write(folder + "/" + name, content);
        ::chmod(path(folder + "/" + name).c_str(), 0666);
      }
    }
    if (c.folderReadOnly) ::chmod(path(folder).c_str(), 0555);
    const std::string prepared = "C:\\" + folder + "\\CONV.$$$";
    const auto attempt = [&] {
      Vectors vectors;
      HostFileSystem files(vectors, ("C=" + dir_.path().string()).c_str(), "/");
      files.nameTyped(prepared, "conv.$$$");
      const DosAnswer answer = c.call == Call::kCreate
                                   ? files.createFile(prepared)
                                   : files.openFile(prepared, c.call == Call::kOpenToRead ? 0 : 1);
      if (!answer.failed()) files.closeHandle(static_cast<std::uint16_t>(answer.value));
      return static_cast<int>(answer.error);
    };
    if (c.folderReadOnly) {
      // Permissions do not stop root: the row runs as nobody.
      testing::RunOptions options;
      options.unprivileged = true;
      options.body = [&] { return std::to_string(attempt()); };
      const testing::RunResult run = testing::runDestain("", options);
      EXPECT_EQ(run.report, std::to_string(c.error));
    } else {
      EXPECT_EQ(attempt(), c.error);
    }
    for (const auto& [name, content] : c.after) {
      const fs::path file = path(folder + "/" + name);
      EXPECT_EQ(fs::is_regular_file(fs::symlink_status(file)), content.has_value()) << name;
      if (content) {
        EXPECT_EQ(testing::readFile(file), *content) << name;
      }
    }
    // Exactly the files named: nothing else was made beside them.
    EXPECT_EQ(static_cast<std::size_t>(
                  std::distance(fs::directory_iterator(path(folder)), fs::directory_iterator())),
              c.before.size() + (c.call == Call::kCreate && c.before.empty() ? 1 : 0));
  }
}

TEST_F(HostFilesTest, ZeroByteWriteCutsAtThePosition) {
  dir_.write("FILE", "abcdefgh");
  DosAnswer opened = files_.openFile("C:\\FILE", 1);
  ASSERT_FALSE(opened.failed());
  auto handle = static_cast<std::uint16_t>(opened.value);
  EXPECT_EQ(files_.seekHandle(handle, 0, 3).value, 3u);
  EXPECT_FALSE(files_.writeHandle(handle, nullptr, 0).failed());
  EXPECT_EQ(testing::readFile(path("FILE")), "abc");
  const std::uint8_t more[] = {'X', 'Y'};
  EXPECT_EQ(files_.writeHandle(handle, more, 2).value, 2u);
  EXPECT_EQ(files_.seekHandle(handle, 1, 0).value, 5u);
  EXPECT_EQ(files_.seekHandle(handle, 2, -1).value, 4u);
  EXPECT_EQ(files_.seekHandle(handle, 3, 0).error, 1);
  files_.closeHandle(handle);
  EXPECT_EQ(testing::readFile(path("FILE")), "abcXY");
}

TEST_F(HostFilesTest, OpensNeitherTruncateNorWriteTheSource) {
  dir_.write("FILE", "content");
  DosAnswer reading = files_.openFile("C:\\FILE", 0);
  ASSERT_FALSE(reading.failed());
  auto handle = static_cast<std::uint16_t>(reading.value);
  const std::uint8_t byte = 'x';
  EXPECT_TRUE(files_.writeHandle(handle, &byte, 1).failed());
  EXPECT_EQ(::fcntl(handle, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  files_.closeHandle(handle);
  DosAnswer writing = files_.openFile("C:\\FILE", 1);
  ASSERT_FALSE(writing.failed());
  files_.closeHandle(static_cast<std::uint16_t>(writing.value));
  EXPECT_EQ(testing::readFile(path("FILE")), "content");
  EXPECT_EQ(files_.closeHandle(static_cast<std::uint16_t>(writing.value)).error, kDosInvalidHandle);
}

TEST_F(HostFilesTest, AWriteBeyondTheSizeLimitComesBackShort) {
  dir_.write("FILE", "");
  testing::RunOptions limited;
  limited.fileSizeLimit = 40;
  const int failed = inChild(
      [&] {
        Vectors vectors;
        HostFileSystem files(vectors, ("C=" + dir_.path().string()).c_str(), "/");
        DosAnswer opened = files.openFile("C:\\FILE", 1);
        if (opened.failed()) return 11;
        std::uint8_t bytes[100] = {};
        DosAnswer first = files.writeHandle(static_cast<std::uint16_t>(opened.value), bytes, 100);
        DosAnswer second = files.writeHandle(static_cast<std::uint16_t>(opened.value), bytes, 100);
        if (first.failed() || first.value != 40) return 12;
        if (second.failed() || second.value != 0) return 13;
        return 0;
      },
      limited);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(fs::file_size(path("FILE")), 40u);
}

TEST_F(HostFilesTest, AnErrorInsideABlockMakesItsWriteShortAndOneAtItsStartRefusesIt) {
  // A non-blocking pipe of two pages with `room` bytes free in its last page: a write of a page
  // more than that fills the page and then fails (EAGAIN here, as a device's EIO would), in the
  // middle of a block or at its start.
  struct Case {
    const char* name;
    std::size_t room;
    std::size_t count;
    bool refused;
    std::uint32_t written;
  };
  const Case cases[] = {
      {"room for part of the first block: short", 100, 4096 + 100, false, 100},
      {"room for a block and part of the next: short", 700, 4096 + 700, false, 700},
      {"room for one whole block: the next block refused", 512, 4096 + 512, true, 512},
      {"room for everything", 8192, 1024, false, 1024},
  };
  for (const Case& c : cases) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETPIPE_SZ, 8192), 8192);
    const std::string filler(8192 - c.room, 'f');
    ASSERT_EQ(::write(ends[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    const std::string bytes(c.count, 'b');
    std::size_t written = 0;
    const DosAnswer answer = files_.writeBlocks(static_cast<std::uint16_t>(ends[1]),
                                                reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size(), 512, written);
    EXPECT_EQ(answer.failed(), c.refused) << c.name;
    if (!c.refused) {
      EXPECT_EQ(answer.value, c.written) << c.name;
    }
    EXPECT_EQ(written, c.written) << c.name;
    ::close(ends[0]);
    ::close(ends[1]);
  }
}

TEST_F(HostFilesTest, APositionBeyond31BitsMakesTheSeekFail) {
  int fd = ::open(path("BIG").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  bool sparse = ::ftruncate(fd, 3LL << 30) == 0;
  ::close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse files here";
  DosAnswer opened = files_.openFile("C:\\BIG", 0);
  ASSERT_FALSE(opened.failed());
  auto handle = static_cast<std::uint16_t>(opened.value);
  EXPECT_EQ(files_.seekHandle(handle, 0, 100).value, 100u);
  EXPECT_EQ(files_.seekHandle(handle, 2, 0).error, 25);
  EXPECT_EQ(files_.seekHandle(handle, 1, 0).value, 100u);
  EXPECT_EQ(files_.seekHandle(handle, 0, 0x7FFFFFFF).value, 0x7FFFFFFFu);
  EXPECT_EQ(files_.seekHandle(handle, 1, 1).error, 25);
  files_.closeHandle(handle);
}

TEST_F(HostFilesTest, DeviceInformationTellsFilesDevicesAndTerminals) {
  dir_.write("FILE", "x");
  ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0600), 0);
  int fifo = ::open(path("FIFO").c_str(), O_RDWR | O_NONBLOCK);
  int file = ::open(path("FILE").c_str(), O_RDONLY);
  int null = ::open("/dev/null", O_RDWR);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  struct Case {
    int fd;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {file, 0},           {fifo, 0x80},        {null, 0x80},
      {pipeEnds[0], 0x80}, {pipeEnds[1], 0x80}, {terminal, 0x83},
  };
  for (const Case& c : cases) {
    DosAnswer answer = files_.deviceInformation(static_cast<std::uint16_t>(c.fd));
    EXPECT_FALSE(answer.failed());
    EXPECT_EQ(answer.value, c.expected) << c.fd;
  }
  EXPECT_EQ(files_.setRawMode(static_cast<std::uint16_t>(file)).error, 1);
  EXPECT_FALSE(files_.setRawMode(static_cast<std::uint16_t>(null)).failed());
  EXPECT_EQ(files_.deviceInformation(static_cast<std::uint16_t>(null)).value, 0xA0u);
  EXPECT_EQ(files_.seekHandle(static_cast<std::uint16_t>(pipeEnds[0]), 1, 0).value, 0u);
  for (int fd : {fifo, file, pipeEnds[0], pipeEnds[1], terminal, master}) ::close(fd);
  files_.closeHandle(static_cast<std::uint16_t>(null));
  int reused = ::open("/dev/null", O_RDONLY);  // a closed handle forgets its raw mode
  EXPECT_EQ(files_.deviceInformation(static_cast<std::uint16_t>(reused)).value, 0x80u);
  ::close(reused);
  EXPECT_EQ(files_.deviceInformation(60000).error, kDosInvalidHandle);
}

TEST_F(HostFilesTest, HostErrorsBecomeDosErrors) {
  dir_.write("ro/FILE", "x");
  ::chmod(path("ro/FILE").c_str(), 0444);
  ::chmod(path("ro").c_str(), 0555);
  ::chmod(dir_.path().c_str(), 0755);
  // Permissions do not stop root: check them as nobody.
  testing::RunOptions unprivileged;
  unprivileged.unprivileged = true;
  const int failed = inChild(
      [&] {
        if (::access(dir_.path().c_str(), X_OK) != 0) return 77;  // a temporary folder out of reach
        Vectors vectors;
        HostFileSystem files(vectors, ("C=" + dir_.path().string()).c_str(), "/");
        DosAnswer written = files.openFile("C:\\RO\\FILE", 1);
        if (written.error != kDosAccessDenied || files.extendedError() != kDosAccessDenied) {
          return 11;
        }
        if (files.openFile("C:\\RO\\FILE", 0).failed()) return 12;
        if (files.createFile("C:\\RO\\NEW").error != kDosAccessDenied) return 13;
        return 0;
      },
      unprivileged);
  if (failed == 77) GTEST_SKIP() << "the temporary folder is out of an unprivileged user's reach";
  EXPECT_EQ(failed, 0);
}

TEST(TranslateHostError, Table) {
  struct Case {
    HostCall call;
    int hostError;
    HostErrorAnswer expected;
  };
  const Case cases[] = {
      {HostCall::kOpen, ENOENT, {2, 2, false, 0}},
      {HostCall::kCreate, ENOENT, {3, 3, false, 0}},
      {HostCall::kOpen, ENOTDIR, {3, 3, false, 0}},
      {HostCall::kOpen, ELOOP, {3, 3, false, 0}},
      {HostCall::kOpen, EACCES, {5, 5, false, 0}},
      {HostCall::kOpen, EPERM, {5, 5, false, 0}},
      {HostCall::kOpen, EISDIR, {5, 5, false, 0}},
      {HostCall::kOpen, ETXTBSY, {5, 32, false, 0}},
      {HostCall::kWrite, EAGAIN, {5, 33, false, 0}},
      {HostCall::kOpen, EMFILE, {4, 4, false, 0}},
      {HostCall::kOpen, ENFILE, {4, 4, false, 0}},
      {HostCall::kRead, EBADF, {6, 6, false, 0}},
      {HostCall::kCreate, ENOSPC, {5, 82, false, 0}},
      {HostCall::kCreate, EDQUOT, {5, 82, false, 0}},
      // A failure that a network file system tells only at the close: a refused close.
      {HostCall::kClose, ENOSPC, {5, 5, false, 0}},
      {HostCall::kClose, EDQUOT, {5, 5, false, 0}},
      {HostCall::kClose, EIO, {0, 0, true, 0x0C}},
      {HostCall::kSeek, EINVAL, {25, 25, false, 0}},
      {HostCall::kOpen, EROFS, {0, 0, true, 0}},
      {HostCall::kOpen, ENOMEDIUM, {0, 0, true, 2}},
      {HostCall::kOpen, ENXIO, {0, 0, true, 2}},
      {HostCall::kRead, EIO, {0, 0, true, 0x0C}},
      {HostCall::kWrite, EPIPE, {5, 5, false, 0}},
  };
  for (const Case& c : cases) {
    HostErrorAnswer answer = translateHostError(c.call, c.hostError);
    EXPECT_EQ(answer.error, c.expected.error) << c.hostError;
    EXPECT_EQ(answer.extended, c.expected.extended) << c.hostError;
    EXPECT_EQ(answer.critical, c.expected.critical) << c.hostError;
    EXPECT_EQ(answer.criticalNumber, c.expected.criticalNumber) << c.hostError;
  }
}

// One file is one inode on one device: inode numbers repeat on every other file system, so a file
// there with the listing's inode is another file.
TEST(SameFile, IsTheSameInodeOnTheSameDevice) {
  auto status = [](dev_t device, ino_t inode) {
    struct stat s {};
    s.st_dev = device;
    s.st_ino = inode;
    return s;
  };
  struct Case {
    struct stat a;
    struct stat b;
    bool same;
  };
  const Case cases[] = {
      {status(8, 1234), status(8, 1234), true},
      {status(8, 1234), status(9, 1234), false},  // the same inode on another device
      {status(8, 1234), status(8, 1235), false},
      {status(8, 1234), status(9, 1235), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameFile(c.a, c.b), c.same)
        << c.a.st_dev << ":" << c.a.st_ino << " and " << c.b.st_dev << ":" << c.b.st_ino;
  }
}

// Reading the process's own memory at address 0 fails with EIO, which DOS reports as a general
// failure of the disk.
TEST(HostCriticalErrors, GoToTheHandler) {
  Vectors vectors;
  HostFileSystem files(vectors, "C=/proc/self", "/");
  DosAnswer opened = files.openFile("C:\\MEM", 0);
  ASSERT_FALSE(opened.failed()) << opened.error;
  const auto handle = static_cast<std::uint16_t>(opened.value);
  std::uint8_t buffer[512];
  EXPECT_EQ(files.readHandle(handle, buffer, sizeof buffer).error, kDosGeneralFailure);
  EXPECT_EQ(files.extendedError(), 19 + 0x0C);

  struct Seen {
    CriticalError error;
    int calls = 0;
  } seen;
  vectors.context = &seen;
  vectors.criticalError = [](void* context, const CriticalError& error) {
    auto* record = static_cast<Seen*>(context);
    record->error = error;
    ++record->calls;
    raiseError(57);
  };
  ErrorCode code = 0;
  try {
    files.readHandle(handle, buffer, sizeof buffer);
  } catch (const Ending& ending) {
    code = ending.code;
  }
  EXPECT_EQ(code, 57);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.error.errorNumber, 0x0C);
  EXPECT_TRUE(seen.error.diskError);
  files.closeHandle(handle);
}

// What stands at a name decides whether it opens at all: only regular files do, a name to be
// written never through a link, and never onto a file the program uses already or another
// process holds.
TEST_F(HostFilesTest, OnlyRegularFilesOpenAndAFileToWriteIsNoOtherOpenFile) {
  dir_.write("LIST", "listing");
  dir_.write("OTHER", "other");
  fs::create_directory(path("DIR"));
  ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0600), 0);
  fs::create_symlink(path("LIST"), path("TOLIST"));
  fs::create_symlink(path("OTHER"), path("TOOTHER"));
  fs::create_symlink(path("NOWHERE"), path("DANGLING"));
  fs::create_symlink("/dev/null", path("NULL"));
  fs::create_hard_link(path("LIST"), path("HARDLIST"));
  fs::create_hard_link(path("OTHER"), path("HARDOTHE"));
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = path("SOCK");
  if (socketPath.size() >= sizeof address.sun_path) GTEST_SKIP() << "folder name too long";
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  DosAnswer listing = files_.openFile("C:\\LIST", 0);
  ASSERT_FALSE(listing.failed());
  struct Case {
    const char* name;
    std::uint8_t access;
    std::uint16_t error;  // 0: opens
    std::uint16_t extended;
    std::uint16_t createError;  // for access 1: what creation answers
  };
  const Case cases[] = {
      {"C:\\FIFO", 0, kDosAccessDenied, kDosAccessDenied, 0},
      {"C:\\FIFO", 1, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
      {"C:\\SOCK", 0, kDosAccessDenied, kDosAccessDenied, 0},
      {"C:\\SOCK", 1, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
      {"C:\\NULL", 0, kDosAccessDenied, kDosAccessDenied, 0},
      {"C:\\DIR", 0, kDosAccessDenied, kDosAccessDenied, 0},
      {"C:\\TOOTHER", 0, 0, 0, 0},  // the listing may be reached through a link
      {"C:\\TOOTHER", 1, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
      {"C:\\DANGLING", 1, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
      {"C:\\NULL", 1, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
      {"C:\\TOLIST", 1, kDosAccessDenied, kDosSharingViolation, kDosAccessDenied},
      // Creation leaves another name of the listing whole, for the open after it to refuse.
      {"C:\\HARDLIST", 1, kDosAccessDenied, kDosSharingViolation, 0},
      {"C:\\LIST", 1, kDosAccessDenied, kDosSharingViolation, 0},
      {"C:\\HARDOTHE", 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " access " + std::to_string(c.access));
    DosAnswer answer = files_.openFile(c.name, c.access);
    EXPECT_EQ(answer.error, c.error);
    if (answer.failed()) {
      EXPECT_EQ(files_.extendedError(), c.extended);
    } else {
      files_.closeHandle(static_cast<std::uint16_t>(answer.value));
    }
    if (c.access == 1) {
      DosAnswer created = files_.createFile(c.name);
      EXPECT_EQ(created.error, c.createError);
      if (!created.failed()) files_.closeHandle(static_cast<std::uint16_t>(created.value));
    }
  }
  EXPECT_FALSE(fs::exists(path("NOWHERE")));
  EXPECT_EQ(testing::readFile(path("LIST")), "listing");
  // A hard link to a file nothing else uses is simply that file: creation emptied it.
  EXPECT_EQ(testing::readFile(path("OTHER")), "");
  files_.closeHandle(static_cast<std::uint16_t>(listing.value));
  ::close(listener);
}

// A file read and a file written hold each other off across processes, whichever came first:
// reads share, a write shares with nothing; a creation that finds the file held leaves it whole;
// the close lets it go.
TEST_F(HostFilesTest, ReadsAndWritesOfOneFileHoldEachOtherOffAcrossRuns) {
  dir_.write("FILE", "whole");
  struct Case {
    std::uint8_t first;
    std::uint8_t second;
    bool refused;
  };
  const Case cases[] = {{0, 0, false}, {0, 1, true}, {1, 0, true}, {1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("access " + std::to_string(c.first) + " then " + std::to_string(c.second));
    DosAnswer first = files_.openFile("C:\\FILE", c.first);
    ASSERT_FALSE(first.failed());
    EXPECT_EQ(
        inChild([&] {
          Vectors vectors;
          HostFileSystem other(vectors, ("C=" + dir_.path().string()).c_str(), "/");
          DosAnswer second = other.openFile("C:\\FILE", c.second);
          if (!second.failed()) return 0;
          if (second.error != kDosAccessDenied || other.extendedError() != kDosSharingViolation) {
            return 2;
          }
          if (c.second == 0) return 1;
          DosAnswer created = other.createFile("C:\\FILE");
          if (created.failed()) return 3;
          other.closeHandle(static_cast<std::uint16_t>(created.value));
          return 1;
        }),
        c.refused ? 1 : 0);
    EXPECT_EQ(testing::readFile(path("FILE")), "whole");
    files_.closeHandle(static_cast<std::uint16_t>(first.value));
  }
  DosAnswer again = files_.openFile("C:\\FILE", 1);
  EXPECT_FALSE(again.failed());
  files_.closeHandle(static_cast<std::uint16_t>(again.value));
}

// The folder of a name is resolved once: a later name in it is opened in the folder the first
// reached, even when another folder has taken its name since.
TEST_F(HostFilesTest, TheCopyGoesWhereTheListingIs) {
  dir_.write("SUB/DIR", "listing");
  dir_.write("ELSEWHERE/DIR.$$$", "private");
  DosAnswer listing = files_.openFile("C:\\SUB\\DIR", 0);
  ASSERT_FALSE(listing.failed());
  fs::rename(path("SUB"), path("MOVED"));
  fs::create_directory_symlink(path("ELSEWHERE"), path("SUB"));
  DosAnswer copy = files_.openFile("C:\\SUB\\DIR.$$$", 1);
  EXPECT_EQ(copy.error, kDosFileNotFound);
  DosAnswer created = files_.createFile("C:\\SUB\\DIR.$$$");
  ASSERT_FALSE(created.failed());
  files_.closeHandle(static_cast<std::uint16_t>(created.value));
  files_.closeHandle(static_cast<std::uint16_t>(listing.value));
  EXPECT_TRUE(fs::is_regular_file(path("MOVED/DIR.$$$")));
  EXPECT_EQ(testing::readFile(path("ELSEWHERE/DIR.$$$")), "private");
}

// What a name stands for may change between its lookup and its open: whatever is put there at
// that moment, only a regular file is opened, and a name to write is never followed.
TEST_F(HostFilesTest, WhatIsSwappedInBetweenTheLookupAndTheOpenIsRefused) {
  dir_.write("OTHER", "other");
  enum class Swap { kLinkToOther, kFifo, kLinkToFifo, kLinkToNull };
  // kMadeToWrite: made empty and closed, then opened to write (the copy's way), the swap before
  // that open.
  enum class Call { kRead, kWrite, kCreate, kMadeToWrite };
  struct Case {
    Swap swap;
    Call call;
  };
  const Case cases[] = {
      {Swap::kFifo, Call::kRead},
      {Swap::kLinkToFifo, Call::kRead},
      {Swap::kLinkToNull, Call::kRead},
      {Swap::kLinkToOther, Call::kWrite},
      {Swap::kFifo, Call::kWrite},
      {Swap::kLinkToNull, Call::kWrite},
      {Swap::kLinkToOther, Call::kCreate},
      {Swap::kFifo, Call::kCreate},
      {Swap::kLinkToOther, Call::kMadeToWrite},
      {Swap::kFifo, Call::kMadeToWrite},
      {Swap::kLinkToNull, Call::kMadeToWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("swap " + std::to_string(static_cast<int>(c.swap)) + " call " +
                 std::to_string(static_cast<int>(c.call)));
    fs::remove(path("SWAP"));
    fs::remove(path("FIFO"));
    fs::remove(path("NAME"));
    // The lookup finds a regular file (none for a creation), and the other thing takes the name.
    if (c.call == Call::kRead || c.call == Call::kWrite) dir_.write("NAME", "regular");
    if (c.call == Call::kMadeToWrite) {
      DosAnswer made = files_.createFile("C:\\NAME");
      ASSERT_FALSE(made.failed());
      ASSERT_FALSE(files_.closeHandle(static_cast<std::uint16_t>(made.value)).failed());
    }
    ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0600), 0);
    // Both ends held: an open of the FIFO, for reading or writing, would not wait and succeed.
    int ends = ::open(path("FIFO").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(ends, 0);
    switch (c.swap) {
      case Swap::kLinkToOther:
        fs::create_symlink(path("OTHER"), path("SWAP"));
        break;
      case Swap::kFifo:
        ASSERT_EQ(::mkfifo(path("SWAP").c_str(), 0600), 0);
        ::close(ends);
        ends = ::open(path("SWAP").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(ends, 0);
        break;
      case Swap::kLinkToFifo:
        fs::create_symlink(path("FIFO"), path("SWAP"));
        break;
      case Swap::kLinkToNull:
        fs::create_symlink("/dev/null", path("SWAP"));
        break;
    }
    int swaps = 0;
    files_.setBeforeOpen([&](int folder, const std::string& entry) {
      ++swaps;
      ::renameat(folder, "SWAP", folder, entry.c_str());
    });
    DosAnswer answer = c.call == Call::kCreate
                           ? files_.createFile("C:\\NAME")
                           : files_.openFile("C:\\NAME", c.call == Call::kRead ? 0 : 1);
    files_.setBeforeOpen(nullptr);
    EXPECT_GE(swaps, 1);
    EXPECT_EQ(answer.error, kDosAccessDenied);
    EXPECT_EQ(files_.extendedError(), kDosAccessDenied);
    if (!answer.failed()) files_.closeHandle(static_cast<std::uint16_t>(answer.value));
    char byte;
    EXPECT_EQ(::read(ends, &byte, 1), -1) << "nothing went into the FIFO";
    ::close(ends);
    EXPECT_EQ(testing::readFile(path("OTHER")), "other");
  }
}

// A length that reads 0 is the length: a file whose content is made as it is read, or one that
// grew after its length was shown, gives no byte beyond it.
TEST(HostFilesLength, ReadsStopAtTheLengthShown) {
  testing::TempDir dir;
  dir.write("GROWS", "abc");
  fs::create_symlink("/proc/sys/kernel/hostname", dir.path() / "HOST");
  Vectors vectors;
  HostFileSystem files(vectors, ("C=" + dir.path().string()).c_str(), "/");
  struct Case {
    const char* name;
    std::uint32_t length;
    const char* more;  // appended once the length is shown
    std::string read;
  };
  const Case cases[] = {{"C:\\HOST", 0, "", ""}, {"C:\\GROWS", 3, "def", "abc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosAnswer opened = files.openFile(c.name, 0);
    ASSERT_FALSE(opened.failed());
    const auto handle = static_cast<std::uint16_t>(opened.value);
    EXPECT_EQ(files.seekHandle(handle, 1, 0).value, 0u);
    EXPECT_EQ(files.seekHandle(handle, 2, 0).value, c.length);
    EXPECT_EQ(files.seekHandle(handle, 0, 0).value, 0u);
    if (*c.more != '\0') {
      std::ofstream(dir.path() / "GROWS", std::ios::app) << c.more;
    }
    std::string read;
    std::uint8_t buffer[512];
    for (DosAnswer got;
         !(got = files.readHandle(handle, buffer, sizeof buffer)).failed() && got.value > 0;) {
      read.append(reinterpret_cast<const char*>(buffer), got.value);
    }
    EXPECT_EQ(read, c.read);
    files.closeHandle(handle);
  }
}

// Another user's file in a world-writable sticky folder is not written, whoever runs.
TEST(PlantedFile, IsAnotherUsersFileInASharedFolder) {
  auto folder = [](mode_t mode, uid_t owner) {
    struct stat s {};
    s.st_mode = S_IFDIR | mode;
    s.st_uid = owner;
    return s;
  };
  auto file = [](uid_t owner) {
    struct stat s {};
    s.st_mode = S_IFREG | 0644;
    s.st_uid = owner;
    return s;
  };
  struct Case {
    struct stat folder;
    struct stat file;
    uid_t user;
    bool planted;
  };
  const Case cases[] = {
      {folder(01777, 0), file(1001), 1000, true},
      {folder(01777, 0), file(1000), 1000, false},     // the user's own
      {folder(01777, 1001), file(1001), 1000, false},  // the folder owner's
      {folder(00777, 0), file(1001), 1000, false},     // not sticky
      {folder(01775, 0), file(1001), 1000, false},     // not world-writable
      {folder(01777, 0), file(1001), 0, true},         // root too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plantedFile(c.folder, c.file, c.user), c.planted)
        << std::oct << c.folder.st_mode << " " << std::dec << c.folder.st_uid << " "
        << c.file.st_uid << " " << c.user;
  }
}

TEST_F(HostFilesTest, APlantedCopyIsLeftWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
  dir_.write("PLANTED", "planted");
  dir_.write("OWN", "own");
  ASSERT_EQ(::chown(path("PLANTED").c_str(), 12345, 12345), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 01777), 0);
  for (std::uint8_t access : {1, 2}) {
    EXPECT_EQ(files_.openFile("C:\\PLANTED", access).error, kDosAccessDenied);
    EXPECT_EQ(files_.extendedError(), kDosSharingViolation);
  }
  EXPECT_EQ(files_.createFile("C:\\PLANTED").error, kDosAccessDenied);
  DosAnswer read = files_.openFile("C:\\PLANTED", 0);
  EXPECT_FALSE(read.failed());
  files_.closeHandle(static_cast<std::uint16_t>(read.value));
  DosAnswer own = files_.createFile("C:\\OWN");
  EXPECT_FALSE(own.failed());
  files_.closeHandle(static_cast<std::uint16_t>(own.value));
  ::chmod(dir_.path().c_str(), 0700);
  EXPECT_EQ(testing::readFile(path("PLANTED")), "planted");
  EXPECT_EQ(testing::readFile(path("OWN")), "");
}

// Without /proc a held entry cannot be opened through its hold: the name is opened again instead,
// and a link swapped in before the hold is still refused.
TEST_F(HostFilesTest, WithoutProcFilesStillOpenAndLinksAreStillRefused) {
  dir_.write("NAME", "regular");
  dir_.write("OTHER", "other");
  fs::create_symlink(path("OTHER"), path("SWAP"));
  const int status = inChild([&] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      return 77;
    }
    Vectors vectors;
    HostFileSystem files(vectors, ("C=" + dir_.path().string()).c_str(), "/");
    DosAnswer read = files.openFile("C:\\NAME", 0);
    if (read.failed()) return 10;
    files.closeHandle(static_cast<std::uint16_t>(read.value));
    files.setBeforeOpen([](int folder, const std::string& entry) {
      ::renameat(folder, "SWAP", folder, entry.c_str());
    });
    return files.openFile("C:\\NAME", 1).error == kDosAccessDenied ? 0 : 11;
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace of our own here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testing::readFile(path("OTHER")), "other");
}

}  // namespace
}  // namespace destain::host
