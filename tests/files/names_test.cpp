// tests/files/names_test.cpp - prepareName: typed paths against the absolute names they become.
#include "files/names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "host/files/name_lookup.h"
#include "platform/dos_names.h"
#include "platform/error_codes.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace destain::files {
namespace {

// Drive C: is current with the directory WORK\SUB; D: exists at its root; no other drive exists.
class DrivesPlatform : public testing::TestPlatform {
 public:
  std::uint8_t currentDrive() override { return 2; }
  bool currentDirectory(std::uint8_t drive, std::string& directory) override {
    ++directoryQuestions;
    if (drive == 0 || drive == 3) {
      directory = "WORK\\SUB";
      return true;
    }
    if (drive == 4) {
      directory.clear();
      return true;
    }
    return false;
  }
  int directoryQuestions = 0;
};

// The prepared name, or "#" and the raised code.
std::string prepared(std::string_view typed) {
  DrivesPlatform platform;
  try {
    return prepareName(platform, typed);
  } catch (const Ending& ending) {
    return "#" + std::to_string(ending.code);
  }
}

struct NameCase {
  std::string typed;
  std::string expected;
};

TEST(PrepareName, MakesTypedPathsAbsoluteAndUpperCase) {
  const NameCase cases[] = {
      {"dir14g", "C:\\WORK\\SUB\\DIR14G"},
      {"C:\\KEB\\GEN\\DIR14G", "C:\\KEB\\GEN\\DIR14G"},
      {"c:/keb/gen\\dir14g", "C:/KEB/GEN\\DIR14G"},
      {"d:list", "D:\\LIST"},
      {"D:", "D:\\"},
      {"c:", "C:\\WORK\\SUB\\"},
      {"\\top", "C:\\TOP"},
      {"gen\\dir14g.$$$", "C:\\WORK\\SUB\\GEN\\DIR14G.$$$"},
      {"a b", "C:\\WORK\\SUB\\A B"},
      {".a", "C:\\WORK\\SUB\\.A"},
      {"x.", "C:\\WORK\\SUB\\X."},
      // Every letter, and the bytes on either side of each letter range, which stay as typed ("["
      // is refused inside a path, so it appears only as a drive).
      {"abcdefgh\\ijklmnop\\qrstuvwx\\yz", "C:\\WORK\\SUB\\ABCDEFGH\\IJKLMNOP\\QRSTUVWX\\YZ"},
      {"ABCDEFGH\\IJKLMNOP\\QRSTUVWX\\YZ", "C:\\WORK\\SUB\\ABCDEFGH\\IJKLMNOP\\QRSTUVWX\\YZ"},
      {"@`{^_}~", "C:\\WORK\\SUB\\@`{^_}~"},
      {"a:\\x", "A:\\X"},
      {"z:\\x", "Z:\\X"},
      {"`:\\x", "`:\\X"},
      {"{:\\x", "{:\\X"},
      {"@:\\x", "@:\\X"},
      {"[:\\x", "[:\\X"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(prepared(c.typed), c.expected) << c.typed;
}

TEST(PrepareName, ResolvesDotComponents) {
  const NameCase cases[] = {
      {".\\a", "C:\\WORK\\SUB\\A"},
      {"..\\a", "C:\\WORK\\A"},
      {"..\\..\\a", "C:\\A"},
      {"..\\..\\..\\a", "#64"},
      {"C:\\..", "#64"},
      {"C:\\..\\a", "#64"},
      {"C:\\a\\..\\b", "C:\\B"},
      {"C:\\a\\b\\..\\..\\c", "C:\\C"},
      {"C:/a/./b", "C:/A/B"},
      {"C:\\a\\.", "C:\\A"},
      {"C:\\a\\..", "C:\\"},
      {"C:\\.", "C:\\"},
      {"..", "C:\\WORK"},
      {"C:\\...", "#64"},
      {"C:\\..a", "#64"},
      {"C:\\a.b.c", "#64"},
      {"C:\\.a.", "#64"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(prepared(c.typed), c.expected) << c.typed;
}

TEST(PrepareName, PutsADotBeforeTheNinthCharacterOfANameWithout) {
  const NameCase cases[] = {
      {"C:\\DIRECTORY", "C:\\DIRECTOR.Y"},
      {"C:\\directory\\file", "C:\\DIRECTOR.Y\\FILE"},
      {"C:\\abcdefghijkl", "C:\\ABCDEFGH.IJKL"},
      {"C:\\ABCDEFGH", "C:\\ABCDEFGH"},
      {"C:\\ABC.DEFGHIJKL", "C:\\ABC.DEFGHIJKL"},
      {"C:\\DIRECTORY.$$$", "#64"},
      {"C:\\LIST.TXT.$$$", "#64"},
      {"DIR14G.$$$", "C:\\WORK\\SUB\\DIR14G.$$$"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(prepared(c.typed), c.expected) << c.typed;
}

// The two that must agree on a name's form: the preparation of a typed name, and the host's
// look-up of the file a prepared name stands for. Both take it from platform::dosComponent().
TEST(DosNames, ATypedNameAndTheHostFileOfThatNameHaveOneForm) {
  const NameCase cases[] = {
      {"directory", "DIRECTOR.Y"},
      {"dir14g", "DIR14G"},
      {"abcdefgh", "ABCDEFGH"},
      {"abcdefghi", "ABCDEFGH.I"},
      {"readme.txt", "README.TXT"},
      {"Mixed-Case_1", "MIXED-CA.SE_1"},
      {".profile", ".PROFILE"},
      {"x.", "X."},
      {"@`{~}", "@`{~}"},
      // Two dots: the host's file still has its form, which no typed name reaches.
      {"verylongname.txt", "VERYLONG.NAME.TXT"},
      {"a.b.c", "A.B.C"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(platform::dosComponent(c.typed), c.expected);
    const bool oneDot = std::count(c.expected.begin(), c.expected.end(), '.') <= 1;
    EXPECT_EQ(prepared("C:\\" + c.typed), oneDot ? "C:\\" + c.expected : "#64");
    // The host finds the file by that form; by letter case alone only when no dot went in.
    testing::TempDir dir;
    dir.write(c.typed, "");
    const int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const auto& [match, found] :
         {std::pair{host::Match::kPreparedForm, true},
          std::pair{host::Match::kCase, platform::sameIgnoringCase(c.typed, c.expected)}}) {
      std::string entry;
      int hostError = 0;
      EXPECT_EQ(host::findEntry(folder, c.expected, match, entry, hostError),
                found ? host::Lookup::kFound : host::Lookup::kMissing);
      if (found) {
        EXPECT_EQ(entry, c.typed);
      }
    }
    ::close(folder);
  }
}

TEST(PrepareName, RefusesForbiddenCharactersAndLastComponentWildcards) {
  for (char c : std::string("\"+,:;<=>[]|\x01\x1f\x7f\x80\xff", 16)) {
    std::string typed = std::string("C:\\A") + c + "B";
    EXPECT_EQ(prepared(typed), "#64") << static_cast<int>(static_cast<unsigned char>(c));
  }
  EXPECT_EQ(prepared(std::string("C:\\A\0B", 6)), "#64");
  const NameCase cases[] = {
      {"C:\\*\\X", "C:\\*\\X"},
      {"C:\\A?\\X", "C:\\A?\\X"},
      {"C:\\X\\*.TXT", "#64"},
      {"C:\\X\\A?", "#64"},
      {"*", "#64"},
      {"C:\\X*\\.", "#64"},      // a trailing "." leaves the wildcard last
      {"C:\\X*\\Y\\..", "#64"},  // and so does a trailing ".."
      {"C::X", "#64"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(prepared(c.typed), c.expected) << c.typed;
}

TEST(PrepareName, HoldsTheNameTo129Characters) {
  // "C:\A." and filler: no dot is put in, so the name grows by one character per typed one.
  auto ofLength = [](std::size_t length) { return "C:\\A." + std::string(length - 5, 'B'); };
  EXPECT_EQ(prepared(ofLength(128)), ofLength(128));
  EXPECT_EQ(prepared(ofLength(129)), ofLength(129));
  EXPECT_EQ(prepared(ofLength(130)), "#64");
  // The current directory counts: "C:\WORK\SUB\" is 12 characters.
  EXPECT_EQ(prepared("A." + std::string(115, 'B')), "C:\\WORK\\SUB\\A." + std::string(115, 'B'));
  EXPECT_EQ(prepared("A." + std::string(116, 'B')), "#64");
}

TEST(PrepareName, ADriveThatDoesNotExistIsUnavailableForARelativePath) {
  const NameCase cases[] = {
      {"q:x", "#68"},
      {"Q:", "#68"},
      {"1:x", "#68"},
      {"@:x", "#68"},  // just below A: not the current drive, which the platform numbers 0
      {"[:x", "#68"},
      {"`:x", "#68"},
      {"{:x", "#68"},
      // An absolute path needs no current directory: the open finds out about the drive.
      {"Q:\\X", "Q:\\X"},
      {"q:/x", "Q:/X"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(prepared(c.typed), c.expected) << c.typed;
}

TEST(PrepareName, AsksTheCurrentDirectoryOfTheNamedDrive) {
  DrivesPlatform platform;
  EXPECT_EQ(prepareName(platform, "c:x"), "C:\\WORK\\SUB\\X");
  EXPECT_EQ(prepareName(platform, "D:x"), "D:\\X");
  EXPECT_EQ(platform.directoryQuestions, 2);
  EXPECT_EQ(prepareName(platform, "D:\\X"), "D:\\X");
  EXPECT_EQ(platform.directoryQuestions, 2);
}

}  // namespace
}  // namespace destain::files
