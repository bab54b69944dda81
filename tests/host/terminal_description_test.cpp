// tests/host/terminal_description_test.cpp - compiled terminfo descriptions: the installed ones
// against what infocmp reads from them, small compiled fixtures, damaged files, parameterized
// strings and where a description is looked for.
#include "host/terminal/terminal_description.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace destain::host {
namespace {

using destain::testing::readFile;
using destain::testing::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The file of an installed description, "" where none is installed.
std::string installedDescription(const std::string& type) {
  for (const std::string& path : terminfoCandidates(type, nullptr, nullptr, nullptr)) {
    std::string bytes = readFile(path);
    if (!bytes.empty()) return bytes;
  }
  return {};
}

// The bytes an infocmp string value stands for.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '^' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == '?' ? '\x7f' : static_cast<char>(next & 0x1f);
    } else if (c == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      const std::map<char, char> named = {{'E', '\x1b'}, {'e', '\x1b'}, {'n', '\n'},
                                          {'l', '\n'},   {'r', '\r'},   {'t', '\t'},
                                          {'b', '\b'},   {'f', '\f'},   {'s', ' '}};
      if (const auto found = named.find(next); found != named.end()) {
        out += found->second;
      } else if (next >= '0' && next <= '7') {
        int value = next - '0';
        for (int digits = 1;
             digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
             ++digits) {
          value = value * 8 + (text[++i] - '0');
        }
        out += static_cast<char>(value == 0 ? 0200 : value);
      } else {
        out += next;  // \\ \, \: \^
      }
    } else {
      out += c;
    }
  }
  return out;
}

// The capabilities infocmp -1 prints for `type` (with -x: the extended ones too), by name: a
// flag as "", a number in decimal, a string as its bytes. None without infocmp or the type.
std::optional<std::map<std::string, std::string>> infocmp(const std::string& type, bool extended) {
  destain::testing::RunOptions options;
  options.command = {"/usr/bin/env", "infocmp", "-1"};
  if (extended) options.command.push_back("-x");
  options.command.push_back(type);
  const destain::testing::RunResult run = destain::testing::runDestain("", options);
  if (run.exitStatus != 0) return std::nullopt;
  const std::string& output = run.output;
  std::map<std::string, std::string> capabilities;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = output.substr(start, end - start);
    // A capability line is a tab, the capability and a comma; the rest are names and comments.
    if (line.size() < 2 || line[0] != '\t' || line.back() != ',') continue;
    line = line.substr(1, line.size() - 2);
    if (const std::size_t equals = line.find('='); equals != std::string::npos) {
      capabilities[line.substr(0, equals)] = unescape(line.substr(equals + 1));
    } else if (const std::size_t hash = line.find('#'); hash != std::string::npos) {
      capabilities[line.substr(0, hash)] =
          std::to_string(std::strtol(line.substr(hash + 1).c_str(), nullptr, 0));
    } else {
      capabilities[line] = "";
    }
  }
  return capabilities;
}

// What parseTerminfo gives, in infocmp's terms.
std::map<std::string, std::string> flattened(const TerminfoDescription& description) {
  std::map<std::string, std::string> capabilities;
  for (const auto& [name, value] : description.strings) capabilities[name] = value;
  for (const auto& [name, value] : description.numbers) capabilities[name] = std::to_string(value);
  for (const std::string& name : description.flags) capabilities[name] = "";
  return capabilities;
}

// Every installed type reads as infocmp reads it: the standard capabilities DESTAIN uses and
// every extended one.
TEST(TerminfoParse, InstalledTypesReadAsInfocmpReadsThem) {
  if (!infocmp("vt100", false)) GTEST_SKIP() << "infocmp is not installed";
  const char* types[] = {"xterm-256color",  "tmux-256color", "screen",       "linux",
                         "vt100",           "dumb",          "rxvt-unicode", "xterm-direct",
                         "screen-256color", "xterm-mono",    "ansi",         "vt52"};
  int checked = 0;
  for (const char* type : types) {
    SCOPED_TRACE(type);
    const std::string file = installedDescription(type);
    if (file.empty()) continue;
    const auto standard = infocmp(type, false);
    const auto all = infocmp(type, true);
    ASSERT_TRUE(standard && all);
    std::map<std::string, std::string> expected;
    for (const auto& [name, value] : *all) {
      // infocmp -x names the standard termcap-only flags (bs, pt, ...) OTbs, OTpt, ...: they are
      // not extended ones, and DESTAIN does not read them.
      if (name.starts_with("OT")) continue;
      const bool used = name == "cup" || name == "civis" || name == "cnorm" || name == "colors";
      if (used || standard->count(name) == 0) expected[name] = value;
    }
    const std::optional<TerminfoDescription> parsed = parseTerminfo(file);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(flattened(*parsed), expected);
    ++checked;
  }
  EXPECT_GE(checked, 5) << "too few terminal types installed";
}

// Writes a compiled description: the standard capabilities at their indexes, the extended ones
// by name, numbers of `numberWidth` bytes (2: the legacy format, 4: 32-bit numbers).
struct Compiled {
  std::string names = "test|a test terminal";
  std::vector<std::int8_t> flags;
  std::vector<int> numbers;                         // -1 absent, -2 cancelled
  std::vector<std::optional<std::string>> strings;  // none: absent
  std::vector<std::pair<std::string, bool>> extendedFlags;
  std::vector<std::pair<std::string, int>> extendedNumbers;
  std::vector<std::pair<std::string, std::optional<std::string>>> extendedStrings;
  int numberWidth = 2;

  static void put(std::string& out, long value, int width) {
    for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  }
  static void align(std::string& out) {
    if (out.size() % 2 != 0) out += '\0';
  }

  std::string bytes() const {
    std::string out;
    std::string table;
    put(out, numberWidth == 2 ? 0432 : 01036, 2);
    put(out, static_cast<long>(names.size() + 1), 2);
    put(out, static_cast<long>(flags.size()), 2);
    put(out, static_cast<long>(numbers.size()), 2);
    put(out, static_cast<long>(strings.size()), 2);
    std::string offsets;
    for (const auto& value : strings) {
      put(offsets, value ? static_cast<long>(table.size()) : -1, 2);
      if (value) table += *value + '\0';
    }
    put(out, static_cast<long>(table.size()), 2);
    out += names + '\0';
    for (std::int8_t flag : flags) out += static_cast<char>(flag);
    align(out);
    for (int number : numbers) put(out, number, numberWidth);
    out += offsets + table;
    const std::size_t extendedCount =
        extendedFlags.size() + extendedNumbers.size() + extendedStrings.size();
    if (extendedCount == 0) return out;
    align(out);
    std::string values;
    std::string valueOffsets;
    int items = 0;
    for (const auto& [name, value] : extendedStrings) {
      put(valueOffsets, value ? static_cast<long>(values.size()) : -2, 2);
      if (value) {
        values += *value + '\0';
        ++items;
      }
    }
    std::string nameTable;
    std::string nameOffsets;
    const auto addName = [&](const std::string& name) {
      put(nameOffsets, static_cast<long>(nameTable.size()), 2);
      nameTable += name + '\0';
      ++items;
    };
    for (const auto& entry : extendedFlags) addName(entry.first);
    for (const auto& entry : extendedNumbers) addName(entry.first);
    for (const auto& entry : extendedStrings) addName(entry.first);
    put(out, static_cast<long>(extendedFlags.size()), 2);
    put(out, static_cast<long>(extendedNumbers.size()), 2);
    put(out, static_cast<long>(extendedStrings.size()), 2);
    put(out, items, 2);
    put(out, static_cast<long>(values.size() + nameTable.size()), 2);
    for (const auto& entry : extendedFlags) out += entry.second ? '\1' : '\0';
    align(out);
    for (const auto& entry : extendedNumbers) put(out, entry.second, numberWidth);
    return out + valueOffsets + nameOffsets + values + nameTable;
  }
};

// A description with cup, civis, cnorm and colors at their standard places, and Ss.
Compiled fullFixture() {
  Compiled compiled;
  compiled.names = "fx|fixture";  // odd: the numbers need an alignment byte
  compiled.flags = {1, 0, 1};
  compiled.numbers = std::vector<int>(14, -1);
  compiled.numbers[0] = 80;
  compiled.numbers[13] = 8;
  compiled.strings.resize(17);
  compiled.strings[10] = "\x1b[%i%p1%d;%p2%dH";
  compiled.strings[13] = "\x1b[?25l";
  compiled.strings[16] = "\x1b[?25h";
  compiled.extendedFlags = {{"AX", true}, {"XT", false}};
  compiled.extendedNumbers = {{"U8", 1}};
  compiled.extendedStrings = {{"Ss", "\x1b[%p1%d q"}, {"Se", "\x1b[2 q"}, {"Xy", std::nullopt}};
  return compiled;
}

// The same without the extended section.
Compiled legacyFixture() {
  Compiled compiled = fullFixture();
  compiled.extendedFlags.clear();
  compiled.extendedNumbers.clear();
  compiled.extendedStrings.clear();
  return compiled;
}

TEST(TerminfoParse, CompiledFixtures) {
  struct Case {
    const char* what;
    Compiled compiled;
    std::map<std::string, std::string> expected;
  };
  Compiled wide = fullFixture();
  wide.numberWidth = 4;
  wide.numbers[13] = 0x1000000;
  wide.extendedNumbers = {{"U8", 70000}};
  Compiled legacyOnly = legacyFixture();
  legacyOnly.names = "even|names";
  Compiled cancelled = fullFixture();
  cancelled.numbers[13] = -2;
  cancelled.strings[13].reset();
  Compiled short_ = fullFixture();
  short_.numbers.resize(3);  // colors lies past the numbers written
  short_.strings.resize(11);
  const std::map<std::string, std::string> full = {{"cup", "\x1b[%i%p1%d;%p2%dH"},
                                                   {"civis", "\x1b[?25l"},
                                                   {"cnorm", "\x1b[?25h"},
                                                   {"colors", "8"},
                                                   {"AX", ""},
                                                   {"U8", "1"},
                                                   {"Ss", "\x1b[%p1%d q"},
                                                   {"Se", "\x1b[2 q"}};
  std::map<std::string, std::string> wideExpected = full;
  wideExpected["colors"] = "16777216";
  wideExpected["U8"] = "70000";
  std::map<std::string, std::string> cancelledExpected = full;
  cancelledExpected.erase("colors");
  cancelledExpected.erase("civis");
  std::map<std::string, std::string> shortExpected = full;
  shortExpected.erase("colors");
  shortExpected.erase("civis");
  shortExpected.erase("cnorm");
  const Case cases[] = {
      {"legacy with extended names", fullFixture(), full},
      {"32-bit numbers", wide, wideExpected},
      {"legacy without an extended section",
       legacyOnly,
       {{"cup", full.at("cup")},
        {"civis", full.at("civis")},
        {"cnorm", full.at("cnorm")},
        {"colors", "8"}}},
      {"absent and cancelled", cancelled, cancelledExpected},
      {"fewer sections than the standard ones", short_, shortExpected},
  };
  for (const Case& c : cases) {
    const std::optional<TerminfoDescription> parsed = parseTerminfo(c.compiled.bytes());
    ASSERT_TRUE(parsed.has_value()) << c.what;
    EXPECT_EQ(flattened(*parsed), c.expected) << c.what;
  }
}

// A damaged file is refused whole, and nothing outside it is read (the sanitizer build sees any
// such read): every prefix, and every byte set to each of a few values.
TEST(TerminfoParse, DamagedFilesAreRefusedWithoutReadingOutside) {
  const std::string good = fullFixture().bytes();
  const std::string legacyEnd = legacyFixture().bytes();
  ASSERT_EQ(good.compare(0, legacyEnd.size(), legacyEnd), 0);
  for (std::size_t size = 0; size < good.size(); ++size) {
    // Held in a buffer of its own size, so that a read past its end is one past the allocation.
    const std::string prefix = good.substr(0, size);
    const std::optional<TerminfoDescription> parsed = parseTerminfo(prefix);
    // Cut where the extended section starts, the rest is a whole legacy description.
    const bool whole = size == legacyEnd.size() || size == legacyEnd.size() + 1;
    EXPECT_EQ(parsed.has_value(), whole) << "cut at " << size;
    if (parsed) {
      EXPECT_EQ(parsed->strings.count("Ss"), 0u);
    }
  }
  int refused = 0;
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (const char value : {'\x00', '\x7f', '\x80', '\xfe', '\xff'}) {
      std::string damaged = good;
      damaged[at] = value;
      refused += parseTerminfo(damaged).has_value() ? 0 : 1;
    }
  }
  EXPECT_GT(refused, 0);

  struct Case {
    const char* what;
    std::size_t at;  // where the value is written, little-endian
    int value;
  };
  // The header: magic, names size, flags, numbers, strings, table size.
  const Case cases[] = {
      {"wrong magic", 0, 0433},
      {"negative names size", 2, -1},
      {"names past the end", 2, 30000},
      {"negative string count", 8, -5},
      {"table larger than the file", 10, 4000},
  };
  for (const Case& c : cases) {
    std::string damaged = good;
    damaged[c.at] = static_cast<char>(c.value & 0xff);
    damaged[c.at + 1] = static_cast<char>((c.value >> 8) & 0xff);
    EXPECT_FALSE(parseTerminfo(damaged).has_value()) << c.what;
  }

  // A string offset outside the table, and a last string without its NUL.
  const Compiled fixture = fullFixture();
  std::size_t numbers = 12 + fixture.names.size() + 1 + fixture.flags.size();
  numbers += numbers % 2;
  const std::size_t cnormOffset = numbers + fixture.numbers.size() * 2 + 2 * 16;
  std::string pastTable = good;
  pastTable[cnormOffset + 1] = '\x7f';
  EXPECT_FALSE(parseTerminfo(pastTable).has_value()) << "cnorm past the table";
  std::string noNul = legacyEnd;
  noNul.back() = 'h';
  EXPECT_FALSE(parseTerminfo(noNul).has_value()) << "cnorm without its NUL";
}

// A legacy description followed by an extended section of strings only, written as given: the
// offsets of the values and of the names, the item count and the table.
std::string withExtendedStrings(const std::vector<int>& values, const std::vector<int>& names,
                                int items, const std::string& table) {
  std::string out = legacyFixture().bytes();
  Compiled::align(out);
  for (const long count : {0L, 0L, static_cast<long>(values.size()), static_cast<long>(items),
                           static_cast<long>(table.size())}) {
    Compiled::put(out, count, 2);
  }
  for (const int offset : values) Compiled::put(out, offset, 2);
  for (const int offset : names) Compiled::put(out, offset, 2);
  return out + table;
}

// Extended strings each have bytes of their own in the table: values and names that share them
// (a description held many times over its size) are refused whole.
TEST(TerminfoParse, SharedBytesInTheExtendedTableAreRefused) {
  // N values, each a suffix of one long string, named by suffixes of another.
  constexpr int kShared = 200;
  std::string longValue(1000, 'v');
  std::string longName(300, 'n');
  std::vector<int> suffixes;
  std::vector<int> nameSuffixes;
  for (int i = 0; i < kShared; ++i) {
    suffixes.push_back(i);
    nameSuffixes.push_back(i);
  }
  struct Case {
    const char* what;
    std::vector<int> values;
    std::vector<int> names;
    int items;
    std::string table;
    bool parses;
  };
  const Case cases[] = {
      {"two values, two names", {0, 3}, {0, 3}, 4, std::string("ab\0cd\0Xa\0Xb\0", 12), true},
      {"one value for two names", {0, 0}, {0, 3}, 3, std::string("ab\0Xa\0Xb\0", 9), false},
      {"a value inside another", {0, 1}, {0, 3}, 4, std::string("ab\0cd\0Xa\0Xb\0", 12), false},
      {"one name for two values", {0, 3}, {0, 0}, 4, std::string("ab\0cd\0Xa\0Xb\0", 12), false},
      {"a value among the names", {0, 6}, {0, 3}, 4, std::string("ab\0cd\0Xa\0Xb\0", 12), false},
      {"values and names all suffixes of one string", suffixes, nameSuffixes, kShared + 1,
       longValue + '\0' + longName + '\0', false},
  };
  for (const Case& c : cases) {
    const std::optional<TerminfoDescription> parsed =
        parseTerminfo(withExtendedStrings(c.values, c.names, c.items, c.table));
    EXPECT_EQ(parsed.has_value(), c.parses) << c.what;
    if (parsed) {
      EXPECT_EQ(parsed->strings.at("Xa"), "ab") << c.what;
      EXPECT_EQ(parsed->strings.at("Xb"), "cd") << c.what;
    }
  }
}

TEST(ExpandParameter, TerminfoParameterizedStrings) {
  struct Case {
    std::string format;
    int value;
    std::string expected;
  };
  const Case cases[] = {
      {"\x1b[%p1%d q", 2, "\x1b[2 q"},
      {"\x1b[%p1%d q$<5>", 4, "\x1b[4 q"},
      {"%%%p1%c", 'A', "%A"},
      {"%p1%{10}%*%{3}%+%d", 4, "43"},
      {"%p1%{7}%-%d;%p1%{3}%/%d;%p1%{3}%m%d", 10, "3;3;1"},
      {"%p1%{6}%&%d %p1%{1}%|%d %p1%{15}%^%d %p1%~%d", 12, "4 13 3 -13"},
      {"%p1%'0'%+%c", 5, "5"},
      {"%p1%PA%gA%ga%d%d", 9, "09"},
      {"%i%p1%d,%p2%d", 0, "1,1"},
      {"%p1%03d|%p1%:-4d|%p1%x|%p1%X|%p1%o|%p1%#x", 26, "026|26  |1a|1A|32|0x1a"},
      {"%p1%5.3d|%p1%:+d|%p1% d|%p1%.4x", 26, "  026|+26| 26|001a"},
      // Conditionals, an else-if chain and one nested in a branch not taken.
      {"%?%p1%{3}%>%tbig%esmall%;", 4, "big"},
      {"%?%p1%{3}%>%tbig%esmall%;", 3, "small"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;.", 2, "two."},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;.", 7, "other."},
      {"%?%p1%t%?%p1%{1}%=%tA%eB%;%eC%;", 0, "C"},
      {"%?%p1%{0}%>%p1%{9}%<%A%tin%eout%;", 5, "in"},
      {"%?%p1%{0}%>%p1%{9}%<%A%tin%eout%;", 9, "out"},
      {"%?%p1%!%p1%{7}%=%O%tx%ey%;", 0, "x"},
      {"%?%p1%!%p1%{7}%=%O%tx%ey%;", 5, "y"},
      {"%p1%{0}%/%d %p1%{0}%m%d", 5, "0 0"},
      // Formats that do not expand.
      {"%p1%s", 1, ""},
      {"%p0%d", 1, ""},
      {"%{12", 1, ""},
      {"%?%p1%tA", 0, ""},
      {"%p1%99999999d", 1, ""},
      {"%", 1, ""},
      {"%z", 1, ""},
      // Conversions outside %[[:]flags][width[.precision]][doxXs] make the whole string unusable,
      // in a branch not taken too.
      {"\x1b[%p1%5.3.d q", 2, ""},
      {"\x1b[%p1%..3d q", 2, ""},
      {"\x1b[%p1%5:d q", 2, ""},
      {"\x1b[%p1%:5-d q", 2, ""},
      {"\x1b[%p1%1234d q", 2, ""},
      {"\x1b[%p1%u q", 2, ""},
      {std::string("\x1b[%p1%5\0 q", 10), 2, ""},
      {std::string("\x1b[%p1%\0 q", 9), 2, ""},
      {"%?%p1%tok%e%p1%5.3.d%;", 1, ""},
      {"%?%p1%tok%e%p0%;", 1, ""},
      {std::string("%?%p1%tok%e%\0%;", 15), 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expandParameter(c.format, c.value), c.expected) << c.format;
  }
  // A stack that only grows is cut off, never grown without end.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "%p1";
  EXPECT_EQ(expandParameter(deep + "%d", 1), "");
}

TEST(TerminfoCandidates, TheFoldersInOrderEachInBothForms) {
  EXPECT_EQ(terminfoCandidates("xterm", "/t", "/home/u", ":/d1"),
            (std::vector<std::string>{
                "/t/x/xterm",
                "/t/78/xterm",
                "/home/u/.terminfo/x/xterm",
                "/home/u/.terminfo/78/xterm",
                "/etc/terminfo/x/xterm",
                "/etc/terminfo/78/xterm",
                "/d1/x/xterm",
                "/d1/78/xterm",
                "/etc/terminfo/x/xterm",
                "/etc/terminfo/78/xterm",
                "/lib/terminfo/x/xterm",
                "/lib/terminfo/78/xterm",
                "/usr/share/terminfo/x/xterm",
                "/usr/share/terminfo/78/xterm",
            }));
  EXPECT_EQ(terminfoCandidates("Eterm", nullptr, nullptr, nullptr).at(1), "/etc/terminfo/45/Eterm");
  for (const char* type : {"", ".", "..", "../../etc/passwd", "a/b"}) {
    EXPECT_TRUE(terminfoCandidates(type, "/t", "/h", "/d").empty()) << type;
  }
}

// Sets an environment variable for the test's lifetime.
class Environment {
 public:
  Environment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) previous_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~Environment() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// The capabilities found for a type are those of its whole description: what the search keeps of
// it is all that they are made from.
TEST(TerminalDescription, InstalledTypesGiveTheCapabilitiesOfTheirWholeDescription) {
  const char* types[] = {"xterm-256color", "tmux-256color", "screen", "linux", "vt100",
                         "rxvt-unicode",   "xterm-direct",  "ansi",   "dumb"};
  // The user's own folders hold nothing: the search finds what installedDescription() finds.
  TempDir empty;
  Environment terminfo("TERMINFO", empty.path().string());
  Environment home("HOME", empty.path().string());
  Environment folders("TERMINFO_DIRS", empty.path().string());
  int checked = 0;
  for (const char* type : types) {
    SCOPED_TRACE(type);
    const std::string file = installedDescription(type);
    if (file.empty()) continue;
    const std::optional<TerminalCapabilities> whole = capabilitiesOf(parseTerminfo(file));
    const std::optional<TerminalCapabilities> found = describeTerminal(type);
    ASSERT_EQ(found.has_value(), whole.has_value());
    ++checked;
    if (!whole) continue;
    EXPECT_EQ(found->cursorAddressing, whole->cursorAddressing);
    EXPECT_EQ(found->hideCursor, whole->hideCursor);
    EXPECT_EQ(found->showCursor, whole->showCursor);
    EXPECT_EQ(found->blockCursor, whole->blockCursor);
    EXPECT_EQ(found->underlineCursor, whole->underlineCursor);
    EXPECT_EQ(found->defaultCursor, whole->defaultCursor);
    EXPECT_EQ(found->endShowCursor, whole->endShowCursor);
    EXPECT_EQ(found->colours, whole->colours);
  }
  if (checked == 0) GTEST_SKIP() << "no terminfo description is installed";
}

// $TERMINFO is looked in first, in its hexadecimal form too; a damaged file there is passed over
// for the next one found.
TEST(TerminalDescription, TheTerminfoFolderComesFirst) {
  TempDir folder;
  Compiled own = fullFixture();
  own.strings[13] = "\x1b[own-civis";
  folder.write("78/xterm-256color", own.bytes());
  Environment terminfo("TERMINFO", folder.path().string());
  std::optional<TerminalCapabilities> got = describeTerminal("xterm-256color");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->hideCursor, "\x1b[own-civis");
  EXPECT_EQ(got->blockCursor, "\x1b[2 q");
  EXPECT_EQ(got->colours, 8);

  folder.write("x/xterm-256color", "not a description");
  got = describeTerminal("xterm-256color");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->hideCursor, "\x1b[own-civis");
}

// A FIFO or a device where a description would be is a description not found: nothing waits for
// a writer, and the search goes on to the next folder, wherever the FIFO lies.
TEST(TerminalDescription, AFifoOrADeviceAtADescriptionsPathIsPassedOver) {
  struct Case {
    const char* what;
    const char* variable;  // where the FIFO's folder is given
    bool device;           // a link to /dev/zero instead of a FIFO
  };
  const Case cases[] = {
      {"a FIFO under TERMINFO", "TERMINFO", false},
      {"a FIFO under TERMINFO_DIRS", "TERMINFO_DIRS", false},
      {"a FIFO under ~/.terminfo", "HOME", false},
      {"a device under TERMINFO", "TERMINFO", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir hostile;
    TempDir good;
    Compiled own = fullFixture();
    own.strings[13] = "\x1b[own-civis";
    good.write("f/fifoterm", own.bytes());
    const std::string variable = std::string(c.variable);
    const fs::path folder = variable == "HOME" ? hostile.path() / ".terminfo" : hostile.path();
    fs::create_directories(folder / "f");
    const fs::path trap = folder / "f/fifoterm";
    if (c.device) {
      fs::create_symlink("/dev/zero", trap);
    } else {
      ASSERT_EQ(mkfifo(trap.c_str(), 0600), 0);
    }
    Environment terminfo("TERMINFO", variable == "TERMINFO" ? hostile.path().string() : "");
    Environment home("HOME", variable == "HOME" ? hostile.path().string() : good.path().string());
    Environment dirs("TERMINFO_DIRS",
                     (variable == "TERMINFO_DIRS" ? hostile.path().string() + ":" : std::string()) +
                         good.path().string());
    // Run apart, so that an open that waits fails the row instead of hanging the test; the
    // FIFO's writer then lets it go.
    auto found = std::make_shared<std::promise<std::optional<TerminalCapabilities>>>();
    std::future<std::optional<TerminalCapabilities>> result = found->get_future();
    std::thread([found] { found->set_value(describeTerminal("fifoterm")); }).detach();
    if (result.wait_for(5s) != std::future_status::ready) {
      ADD_FAILURE() << "still waiting after 5 s";
      const int writer = open(trap.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      result.wait();
      if (writer >= 0) close(writer);
      continue;
    }
    const std::optional<TerminalCapabilities> got = result.get();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->hideCursor, "\x1b[own-civis");
  }
}

}  // namespace
}  // namespace destain::host
