// host/terminal/terminal_description.cpp - reads a compiled terminfo description: finding its file,
// parsing it, expanding its parameterized strings, and the terminal functions it gives.
#include "host/terminal/terminal_description.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/posix/descriptors.h"

namespace destain::host {

namespace {

// The magic numbers of the two formats: 16-bit numbers, and 32-bit numbers.
constexpr int kLegacyMagic = 0432;
constexpr int kWideNumbersMagic = 01036;

// The standard capabilities read, by their place in the description's sections.
struct StandardName {
  int index;
  const char* name;
};
constexpr StandardName kStandardStrings[] = {{10, "cup"}, {13, "civis"}, {16, "cnorm"}};
constexpr StandardName kStandardNumbers[] = {{13, "colors"}};

// The largest description read; a compiled one is at most 32768 bytes.
constexpr std::size_t kMaxFileSize = 65536;

// Reads the little-endian integers and the sections of a description, never past its end: a
// read that does not fit marks the reader failed and gives 0.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool failed() const { return failed_; }
  std::size_t position() const { return position_; }
  bool atEnd() const { return position_ >= bytes_.size(); }

  int integer(std::size_t width) {
    if (!fits(width)) return 0;
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
      value = value << 8 | static_cast<unsigned char>(bytes_[position_ + i]);
    }
    position_ += width;
    // Sign-extended from its own width.
    if (width == 2) return static_cast<std::int16_t>(value);
    return static_cast<std::int32_t>(value);
  }

  // The next `count` counts or sizes, none of them negative.
  bool counts(int* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = integer(2);
      if (out[i] < 0) failed_ = true;
    }
    return !failed_;
  }

  // The next `size` bytes.
  std::string_view section(std::size_t size) {
    if (!fits(size)) return {};
    const std::string_view part = bytes_.substr(position_, size);
    position_ += size;
    return part;
  }

  // Skips to an even position, where every integer section starts.
  void align() {
    if (position_ % 2 != 0) section(1);
  }

 private:
  bool fits(std::size_t size) {
    if (failed_ || size > bytes_.size() - position_) {
      failed_ = true;
      return false;
    }
    return true;
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

// The integer at `index` of a section of `width`-byte integers.
int integerAt(std::string_view section, std::size_t index, std::size_t width) {
  Reader reader(section.substr(index * width, width));
  return reader.integer(width);
}

// The NUL-terminated string at `offset` of `table`; none where it does not lie wholly inside.
std::optional<std::string_view> stringAt(std::string_view table, int offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) return std::nullopt;
  const std::size_t end = table.find('\0', static_cast<std::size_t>(offset));
  if (end == std::string_view::npos) return std::nullopt;
  return table.substr(static_cast<std::size_t>(offset), end - static_cast<std::size_t>(offset));
}

// The extended section, from the reader's position: flags, numbers and strings that carry their
// own names. False where it does not fit or is inconsistent.
bool readExtended(Reader& reader, std::size_t numberWidth, TerminfoDescription& description) {
  enum { kFlags, kNumbers, kStrings, kItems, kTableSize, kHeaderCounts };
  int header[kHeaderCounts];
  if (!reader.counts(header, kHeaderCounts)) return false;
  const std::string_view flags = reader.section(static_cast<std::size_t>(header[kFlags]));
  reader.align();
  const std::string_view numbers =
      reader.section(static_cast<std::size_t>(header[kNumbers]) * numberWidth);
  const std::string_view values = reader.section(static_cast<std::size_t>(header[kStrings]) * 2);
  const std::size_t nameCount = static_cast<std::size_t>(header[kFlags]) +
                                static_cast<std::size_t>(header[kNumbers]) +
                                static_cast<std::size_t>(header[kStrings]);
  const std::string_view names = reader.section(nameCount * 2);
  const std::string_view table = reader.section(static_cast<std::size_t>(header[kTableSize]));
  if (reader.failed() || static_cast<std::size_t>(header[kItems]) < nameCount) return false;

  // The table holds the strings' values, then the names: the names start after the values.
  std::size_t namesStart = 0;
  for (std::size_t i = nameCount; i < static_cast<std::size_t>(header[kItems]); ++i) {
    const std::optional<std::string_view> value = stringAt(table, static_cast<int>(namesStart));
    if (!value) return false;
    namesStart += value->size() + 1;
  }
  const std::string_view nameTable = table.substr(namesStart);
  std::vector<std::string_view> nameList;
  for (std::size_t i = 0; i < nameCount; ++i) {
    const std::optional<std::string_view> name = stringAt(nameTable, integerAt(names, i, 2));
    if (!name) return false;
    nameList.push_back(*name);
  }

  std::size_t next = 0;
  for (std::size_t i = 0; i < flags.size(); ++i, ++next) {
    if (flags[i] == 1) description.flags.emplace_back(nameList[next]);
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(header[kNumbers]); ++i, ++next) {
    const int value = integerAt(numbers, i, numberWidth);
    if (value >= 0) description.numbers.emplace(nameList[next], value);
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(header[kStrings]); ++i, ++next) {
    const int offset = integerAt(values, i, 2);
    if (offset < 0) continue;  // absent or cancelled
    const std::optional<std::string_view> value = stringAt(table, offset);
    if (!value) return false;
    description.strings.emplace(nameList[next], *value);
  }
  return true;
}

// The bytes of the file at `path`, none where it is not a readable regular file of a
// description's size.
std::optional<std::string> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> contents;
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uintmax_t>(status.st_size) <= kMaxFileSize) {
    std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
      const ssize_t count = retryInterrupted(
          [&] { return ::read(fd, bytes.data() + filled, bytes.size() - filled); });
      if (count < 0) break;
      filled += static_cast<std::size_t>(count);
      if (count == 0 || filled == bytes.size()) {
        // A file that grew past its size while read is not taken.
        if (count == 0) contents = bytes.substr(0, filled);
        break;
      }
    }
  }
  ::close(fd);
  return contents;
}

// Drops the padding ($<5>, $<2*/>) that terminfo strings carry for slow terminals: the renderer
// writes whole frames and never waits between bytes.
std::string withoutPadding(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = text.substr(i, 2) == "$<" ? text.find('>', i) : std::string::npos;
    if (end != std::string::npos) {
      i = end + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Where, after the %t or %e at `at`, the branch taken next starts: past the %e or %; that ends
// this one (`toElse`: a %e also ends it) at the same depth of nesting. npos where none does.
std::size_t skipBranch(std::string_view format, std::size_t at, bool toElse) {
  int depth = 0;
  for (std::size_t i = at; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    const char op = format[++i];
    if (op == '?') {
      ++depth;
    } else if (op == ';') {
      if (depth-- == 0) return i + 1;
    } else if (op == 'e' && toElse && depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<TerminfoDescription> parseTerminfo(std::string_view file) {
  Reader reader(file);
  const int magic = reader.integer(2);
  if (magic != kLegacyMagic && magic != kWideNumbersMagic) return std::nullopt;
  const std::size_t numberWidth = magic == kLegacyMagic ? 2 : 4;
  enum { kNamesSize, kFlags, kNumbers, kStrings, kTableSize, kHeaderCounts };
  int header[kHeaderCounts];
  if (!reader.counts(header, kHeaderCounts)) return std::nullopt;
  reader.section(static_cast<std::size_t>(header[kNamesSize]));
  reader.section(static_cast<std::size_t>(header[kFlags]));
  reader.align();
  const std::string_view numbers =
      reader.section(static_cast<std::size_t>(header[kNumbers]) * numberWidth);
  const std::string_view strings = reader.section(static_cast<std::size_t>(header[kStrings]) * 2);
  const std::string_view table = reader.section(static_cast<std::size_t>(header[kTableSize]));
  if (reader.failed()) return std::nullopt;

  TerminfoDescription description;
  for (const StandardName& standard : kStandardNumbers) {
    if (standard.index >= header[kNumbers]) continue;
    const int value = integerAt(numbers, static_cast<std::size_t>(standard.index), numberWidth);
    if (value >= 0) description.numbers.emplace(standard.name, value);
  }
  for (const StandardName& standard : kStandardStrings) {
    if (standard.index >= header[kStrings]) continue;
    const int offset = integerAt(strings, static_cast<std::size_t>(standard.index), 2);
    if (offset < 0) continue;  // absent or cancelled
    const std::optional<std::string_view> value = stringAt(table, offset);
    if (!value) return std::nullopt;
    description.strings.emplace(standard.name, *value);
  }
  reader.align();
  if (!reader.atEnd() && !readExtended(reader, numberWidth, description)) return std::nullopt;
  return description;
}

std::string expandParameter(std::string_view format, int value) {
  constexpr std::size_t kMaxStack = 64;
  int parameters[9] = {value};
  int dynamicVariables[26] = {};
  int staticVariables[26] = {};
  std::vector<int> stack;
  std::string out;
  const auto pop = [&stack] {
    if (stack.empty()) return 0;
    const int top = stack.back();
    stack.pop_back();
    return top;
  };
  // The arithmetic wraps as the unsigned numbers do, never overflowing.
  const auto wrap = [](std::uint64_t result) { return static_cast<int>(result & 0xFFFFFFFFu); };
  for (std::size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      out += format[i++];
      continue;
    }
    if (++i >= format.size()) return {};
    if (stack.size() > kMaxStack) return {};
    const char op = format[i++];
    const auto next = [&]() -> int { return i < format.size() ? format[i++] : -1; };
    switch (op) {
      case '%':
        out += '%';
        break;
      case 'c':
        out += static_cast<char>(pop());
        break;
      case 'p': {
        const int digit = next() - '1';
        if (digit < 0 || digit > 8) return {};
        stack.push_back(parameters[digit]);
        break;
      }
      case 'P':
      case 'g': {
        const int name = next();
        int* variable = name >= 'a' && name <= 'z'   ? &dynamicVariables[name - 'a']
                        : name >= 'A' && name <= 'Z' ? &staticVariables[name - 'A']
                                                     : nullptr;
        if (variable == nullptr) return {};
        if (op == 'P') {
          *variable = pop();
        } else {
          stack.push_back(*variable);
        }
        break;
      }
      case '\'': {
        const int character = next();
        if (character < 0 || next() != '\'') return {};
        stack.push_back(static_cast<unsigned char>(character));
        break;
      }
      case '{': {
        std::uint64_t number = 0;
        int digits = 0;
        for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i, ++digits) {
          number = (number * 10 + static_cast<unsigned>(format[i] - '0')) & 0xFFFFFFFFu;
        }
        if (digits == 0 || next() != '}') return {};
        stack.push_back(wrap(number));
        break;
      }
      case 'l':
        pop();
        stack.push_back(0);  // the parameters are numbers: no string has a length
        break;
      case 'i':
        parameters[0] = wrap(static_cast<std::uint64_t>(parameters[0]) + 1);
        parameters[1] = wrap(static_cast<std::uint64_t>(parameters[1]) + 1);
        break;
      case '+':
      case '-':
      case '*':
      case '/':
      case 'm':
      case '&':
      case '|':
      case '^':
      case '=':
      case '>':
      case '<':
      case 'A':
      case 'O': {
        const int right = pop();
        const int left = pop();
        const auto l = static_cast<std::uint64_t>(static_cast<std::uint32_t>(left));
        const auto r = static_cast<std::uint64_t>(static_cast<std::uint32_t>(right));
        int result = 0;
        switch (op) {
          case '+':
            result = wrap(l + r);
            break;
          case '-':
            result = wrap(l - r);
            break;
          case '*':
            result = wrap(l * r);
            break;
          // No division by zero, nor the one quotient that overflows.
          case '/':
            result = right == 0 || (right == -1 && left == INT32_MIN) ? 0 : left / right;
            break;
          case 'm':
            result = right == 0 || (right == -1 && left == INT32_MIN) ? 0 : left % right;
            break;
          case '&':
            result = left & right;
            break;
          case '|':
            result = left | right;
            break;
          case '^':
            result = left ^ right;
            break;
          case '=':
            result = left == right;
            break;
          case '>':
            result = left > right;
            break;
          case '<':
            result = left < right;
            break;
          case 'A':
            result = left != 0 && right != 0;
            break;
          case 'O':
            result = left != 0 || right != 0;
            break;
        }
        stack.push_back(result);
        break;
      }
      case '!':
        stack.push_back(pop() == 0);
        break;
      case '~':
        stack.push_back(~pop());
        break;
      case '?':
      case ';':
        break;
      case 't':
        if (pop() == 0) {
          i = skipBranch(format, i, true);
          if (i == std::string_view::npos) return {};
        }
        break;
      case 'e':
        // Reached at the end of a branch taken: the rest of the conditional is skipped.
        i = skipBranch(format, i, false);
        if (i == std::string_view::npos) return {};
        break;
      default: {
        // %[[:]flags][width[.precision]][doxX], as printf has it.
        std::string conversion = "%";
        std::size_t at = i - 1;
        if (format[at] == ':') ++at;
        while (at < format.size() && std::strchr("-+# ", format[at]) != nullptr) {
          conversion += format[at++];
        }
        const std::size_t digitsStart = at;
        while (at < format.size() &&
               ((format[at] >= '0' && format[at] <= '9') || format[at] == '.')) {
          conversion += format[at++];
        }
        if (at - digitsStart > 7 || at >= format.size() ||
            std::strchr("doxX", format[at]) == nullptr) {
          return {};  // a string parameter, an unknown operator, or a width too large
        }
        conversion += format[at];
        i = at + 1;
        char text[128];
        const int length = std::snprintf(text, sizeof text, conversion.c_str(), pop());
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) return {};
        out.append(text, static_cast<std::size_t>(length));
        break;
      }
    }
    if (stack.size() > kMaxStack) return {};
  }
  return withoutPadding(out);
}

std::vector<std::string> terminfoCandidates(std::string_view type, const char* terminfo,
                                            const char* home, const char* terminfoDirs) {
  if (type.empty() || type == "." || type == ".." || type.find('/') != std::string_view::npos) {
    return {};
  }
  std::vector<std::string> folders;
  if (terminfo != nullptr && *terminfo != '\0') folders.emplace_back(terminfo);
  if (home != nullptr && *home != '\0') folders.push_back(std::string(home) + "/.terminfo");
  if (terminfoDirs != nullptr && *terminfoDirs != '\0') {
    std::string_view list = terminfoDirs;
    for (;;) {
      const std::size_t colon = list.find(':');
      const std::string_view folder = list.substr(0, colon);
      folders.emplace_back(folder.empty() ? std::string_view("/etc/terminfo") : folder);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    folders.emplace_back(system);
  }
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(type[0]));
  std::vector<std::string> candidates;
  for (const std::string& folder : folders) {
    candidates.push_back(folder + '/' + type[0] + '/' + std::string(type));
    candidates.push_back(folder + '/' + hex + '/' + std::string(type));
  }
  return candidates;
}

std::optional<TerminalCapabilities> capabilitiesOf(
    const std::optional<TerminfoDescription>& description) {
  TerminalCapabilities capabilities = ansiCapabilities();
  if (!description) return capabilities;
  const auto string = [&description](std::string_view name) {
    const auto found = description->strings.find(name);
    return found == description->strings.end() ? std::string() : found->second;
  };
  const std::string cup = string("cup");
  const std::optional<CursorAddressing> addressing = parseCursorAddressing(cup);
  if (addressing) {
    capabilities.cursorAddressing = *addressing;
    capabilities.hideCursor = withoutPadding(string("civis"));
    capabilities.showCursor = withoutPadding(string("cnorm"));
    capabilities.endShowCursor = capabilities.showCursor;
    const std::string setStyle = string("Ss");
    capabilities.blockCursor.clear();
    capabilities.underlineCursor.clear();
    capabilities.defaultCursor.clear();
    if (!setStyle.empty()) {
      using namespace ecma48;
      capabilities.blockCursor = expandParameter(setStyle, kCursorSteadyBlock);
      capabilities.underlineCursor = expandParameter(setStyle, kCursorSteadyUnderline);
      // Not Se, which sets a style of its own (often a steady block), and no blink reset: the
      // user's default shape and blink come back.
      capabilities.defaultCursor = expandParameter(setStyle, kCursorStyleDefault);
      const std::string blinkReset = std::string{kEscape, kCsiSecond, kPrivateMarker} +
                                     std::to_string(kCursorBlinkMode) + kResetMode;
      if (const std::size_t at = capabilities.endShowCursor.find(blinkReset);
          at != std::string::npos) {
        capabilities.endShowCursor.erase(at, blinkReset.size());
      }
    }
    const auto colours = description->numbers.find("colors");
    capabilities.colours = colours == description->numbers.end() ? -1 : colours->second;
  }
  if (cup.empty()) return std::nullopt;
  return capabilities;
}

std::optional<TerminalCapabilities> describeTerminal(const char* type) {
  if (type == nullptr || *type == '\0') return capabilitiesOf(std::nullopt);
  for (const std::string& path : terminfoCandidates(
           type, std::getenv("TERMINFO"), std::getenv("HOME"), std::getenv("TERMINFO_DIRS"))) {
    const std::optional<std::string> file = readFile(path);
    if (!file) continue;
    if (std::optional<TerminfoDescription> description = parseTerminfo(*file)) {
      return capabilitiesOf(description);
    }
  }
  return capabilitiesOf(std::nullopt);
}

}  // namespace destain::host
