// host/terminal/terminal_description.cpp - reads a compiled terminfo description: finding its file,
// parsing it, expanding its parameterized strings, and the terminal functions it gives.
#include "host/terminal/terminal_description.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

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

// The capabilities capabilitiesOf() reads. describeTerminal() keeps these alone of a description
// it checks whole: a map of all of xterm-256color's took 20 us of a 1 ms run at a terminal.
constexpr std::string_view kCursorAddress = "cup";
constexpr std::string_view kHideCursor = "civis";
constexpr std::string_view kShowCursor = "cnorm";
constexpr std::string_view kSetCursorStyle = "Ss";
constexpr std::string_view kColours = "colors";
constexpr std::string_view kCapabilitiesRead[] = {kCursorAddress, kHideCursor, kShowCursor,
                                                  kSetCursorStyle, kColours};

// Which of a description's capabilities a parse keeps.
enum class Keep { kAll, kCapabilitiesRead };

bool kept(Keep keep, std::string_view name) {
  return keep == Keep::kAll || std::find(std::begin(kCapabilitiesRead), std::end(kCapabilitiesRead),
                                         name) != std::end(kCapabilitiesRead);
}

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

// Whether no two of `strings`, views into one table, share a byte (their NULs included).
bool apart(std::vector<std::string_view> strings) {
  std::sort(strings.begin(), strings.end(),
            [](std::string_view a, std::string_view b) { return a.data() < b.data(); });
  for (std::size_t i = 1; i < strings.size(); ++i) {
    const std::string_view& before = strings[i - 1];
    if (strings[i].data() <= before.data() + before.size()) return false;
  }
  return true;
}

// The extended section, from the reader's position: flags, numbers and strings that carry their
// own names. False where it does not fit or is inconsistent.
bool readExtended(Reader& reader, std::size_t numberWidth, Keep keep,
                  TerminfoDescription& description) {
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
  const std::string_view valueTable = table.substr(0, namesStart);
  const std::string_view nameTable = table.substr(namesStart);
  // Each name and each value has bytes of its own in its part of the table: offsets that share
  // bytes would have the description held many times over, far beyond the file's own size.
  // Each list is made at its whole size at once, and the values' list is checked without a
  // copy: growing and copying them took 8 us of a process's first search (69 against 61 us for
  // xterm-256color), most of it in fresh heap.
  std::vector<std::string_view> nameList;
  nameList.reserve(nameCount);
  for (std::size_t i = 0; i < nameCount; ++i) {
    const std::optional<std::string_view> name = stringAt(nameTable, integerAt(names, i, 2));
    if (!name) return false;
    nameList.push_back(*name);
  }
  std::vector<std::optional<std::string_view>> valueList;
  std::vector<std::string_view> heldValues;
  valueList.reserve(static_cast<std::size_t>(header[kStrings]));
  heldValues.reserve(static_cast<std::size_t>(header[kStrings]));
  for (std::size_t i = 0; i < static_cast<std::size_t>(header[kStrings]); ++i) {
    const int offset = integerAt(values, i, 2);
    if (offset < 0) {  // absent or cancelled
      valueList.emplace_back();
      continue;
    }
    const std::optional<std::string_view> value = stringAt(valueTable, offset);
    if (!value) return false;
    valueList.push_back(value);
    heldValues.push_back(*value);
  }
  if (!apart(nameList) || !apart(std::move(heldValues))) return false;

  std::size_t next = 0;
  for (std::size_t i = 0; i < flags.size(); ++i, ++next) {
    if (flags[i] == 1 && kept(keep, nameList[next])) description.flags.emplace_back(nameList[next]);
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(header[kNumbers]); ++i, ++next) {
    const int value = integerAt(numbers, i, numberWidth);
    if (value >= 0 && kept(keep, nameList[next]))
      description.numbers.emplace(nameList[next], value);
  }
  for (const std::optional<std::string_view>& value : valueList) {
    if (value && kept(keep, nameList[next])) description.strings.emplace(nameList[next], *value);
    ++next;
  }
  return true;
}

// The bytes of the file at `path`, none where it is not a readable regular file of a
// description's size. Nothing waits: a FIFO or a device there is not opened, and one that takes
// the name between the look and the open is opened without waiting for a writer and then passed
// over.
std::optional<std::string> readFile(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::nullopt;
  std::optional<std::string> contents;
  if (::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uintmax_t>(status.st_size) <= kMaxFileSize) {
    std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
      const ssize_t count = retryInterrupted(
          [&] { return ::read(fd.get(), bytes.data() + filled, bytes.size() - filled); });
      if (count < 0) break;
      filled += static_cast<std::size_t>(count);
      if (count == 0 || filled == bytes.size()) {
        // A file that grew past its size while read is not taken.
        if (count == 0) {
          // Kept, not copied: a second buffer of the file's size cost 5 us of the first search.
          bytes.resize(filled);
          contents = std::move(bytes);
        }
        break;
      }
    }
  }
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

// The operators of the parameter language by what they do.
constexpr std::string_view kBinaryOperators = "+-*/m&|^=><AO";
constexpr std::string_view kUnaryOperators = "!~";
constexpr std::string_view kConditionalOperators = "?te;";
constexpr std::string_view kConversionFlags = "-+# ";
constexpr std::string_view kConversions = "doxXs";
// The widest width or precision a conversion may ask for, in digits.
constexpr std::size_t kMaxConversionDigits = 3;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the conversion %[[:]flags][width[.precision]]conversion whose text starts at
// `at` (just past its '%'), or 0 where the text is no such conversion.
std::size_t conversionLength(std::string_view format, std::size_t at) {
  std::size_t end = at;
  const auto digits = [&] {
    const std::size_t start = end;
    while (end < format.size() && isDigit(format[end])) ++end;
    return end - start <= kMaxConversionDigits;
  };
  if (end < format.size() && format[end] == ':') ++end;
  while (end < format.size() && kConversionFlags.find(format[end]) != std::string_view::npos) {
    ++end;
  }
  if (!digits()) return 0;
  if (end < format.size() && format[end] == '.') {
    ++end;
    if (!digits()) return 0;
  }
  if (end >= format.size() || kConversions.find(format[end]) == std::string_view::npos) return 0;
  return end + 1 - at;
}

// The length of the operator whose text starts at `at` (just past its '%'), or 0 where the text
// is none of the language's operators.
std::size_t operatorLength(std::string_view format, std::size_t at) {
  if (at >= format.size()) return 0;
  const char op = format[at];
  const auto followedBy = [&](std::size_t offset, auto test) {
    return at + offset < format.size() && test(format[at + offset]);
  };
  switch (op) {
    case 'p':
      return followedBy(1, [](char c) { return c >= '1' && c <= '9'; }) ? 2 : 0;
    case 'P':
    case 'g':
      return followedBy(1, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); })
                 ? 2
                 : 0;
    case '\'':
      return followedBy(2, [](char c) { return c == '\''; }) ? 3 : 0;
    case '{': {
      std::size_t end = at + 1;
      while (end < format.size() && isDigit(format[end])) ++end;
      return end > at + 1 && end < format.size() && format[end] == '}' ? end + 1 - at : 0;
    }
    case '%':
    case 'c':
    case 'l':
    case 'i':
      return 1;
    default:
      break;
  }
  if (kBinaryOperators.find(op) != std::string_view::npos ||
      kUnaryOperators.find(op) != std::string_view::npos ||
      kConditionalOperators.find(op) != std::string_view::npos) {
    return 1;
  }
  return conversionLength(format, at);
}

// Whether every '%' of `format` starts one of the language's operators: one that does not makes
// the whole string unusable, in a branch not taken too.
bool wellFormed(std::string_view format) {
  for (std::size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      ++i;
      continue;
    }
    const std::size_t length = operatorLength(format, i + 1);
    if (length == 0) return false;
    i += 1 + length;
  }
  return true;
}

// Runs a well-formed parameterized string: a stack machine over 32-bit numbers, with nine
// parameters and the dynamic (a-z) and static (A-Z) variables.
class Expansion {
 public:
  Expansion(std::string_view format, int value) : format_(format) { parameters_[0] = value; }

  // The text, or none where the string does not expand (a string conversion, an unbalanced %?,
  // a stack that grows without end).
  std::optional<std::string> run() {
    while (at_ < format_.size()) {
      if (format_[at_] != '%') {
        out_ += format_[at_++];
        continue;
      }
      const std::size_t start = at_ + 1;
      const std::size_t length = operatorLength(format_, start);
      at_ = start + length;
      if (!apply(format_.substr(start, length))) return std::nullopt;
      if (stack_.size() > kMaxStack) return std::nullopt;
    }
    return out_;
  }

 private:
  static constexpr std::size_t kMaxStack = 64;

  bool apply(std::string_view op) {
    const char code = op[0];
    if (kBinaryOperators.find(code) != std::string_view::npos) return binary(code);
    if (kUnaryOperators.find(code) != std::string_view::npos) return unary(code);
    if (kConditionalOperators.find(code) != std::string_view::npos) return conditional(code);
    switch (code) {
      case 'p':
      case 'P':
      case 'g':
      case '\'':
      case '{':
      case 'l':
      case 'i':
        return operand(op);
      default:
        return output(op);
    }
  }

  int pop() {
    if (stack_.empty()) return 0;
    const int top = stack_.back();
    stack_.pop_back();
    return top;
  }
  void push(int value) { stack_.push_back(value); }
  // The arithmetic wraps as the unsigned numbers do, never overflowing.
  static int wrap(std::uint64_t result) { return static_cast<int>(result & 0xFFFFFFFFu); }

  int& variable(char name) {
    return name >= 'a' && name <= 'z' ? dynamicVariables_[name - 'a']
                                      : staticVariables_[name - 'A'];
  }

  // What puts a number on the stack or takes one into a variable: parameters, variables,
  // constants, %l and %i.
  bool operand(std::string_view op) {
    switch (op[0]) {
      case 'p':
        push(parameters_[op[1] - '1']);
        break;
      case 'P':
        variable(op[1]) = pop();
        break;
      case 'g':
        push(variable(op[1]));
        break;
      case '\'':
        push(static_cast<unsigned char>(op[1]));
        break;
      case '{': {
        std::uint64_t number = 0;
        for (const char digit : op.substr(1, op.size() - 2)) {
          number = (number * 10 + static_cast<unsigned>(digit - '0')) & 0xFFFFFFFFu;
        }
        push(wrap(number));
        break;
      }
      case 'l':
        pop();
        push(0);  // the parameters are numbers: no string has a length
        break;
      case 'i':
        parameters_[0] = wrap(static_cast<std::uint64_t>(parameters_[0]) + 1);
        parameters_[1] = wrap(static_cast<std::uint64_t>(parameters_[1]) + 1);
        break;
    }
    return true;
  }

  // Arithmetic, bitwise, comparing and logical operators on the top two numbers.
  bool binary(char code) {
    const int right = pop();
    const int left = pop();
    const auto l = static_cast<std::uint64_t>(static_cast<std::uint32_t>(left));
    const auto r = static_cast<std::uint64_t>(static_cast<std::uint32_t>(right));
    // No division by zero, nor the one quotient that overflows.
    const bool divisible = right != 0 && !(right == -1 && left == INT32_MIN);
    switch (code) {
      case '+':
        push(wrap(l + r));
        break;
      case '-':
        push(wrap(l - r));
        break;
      case '*':
        push(wrap(l * r));
        break;
      case '/':
        push(divisible ? left / right : 0);
        break;
      case 'm':
        push(divisible ? left % right : 0);
        break;
      case '&':
        push(left & right);
        break;
      case '|':
        push(left | right);
        break;
      case '^':
        push(left ^ right);
        break;
      case '=':
        push(left == right);
        break;
      case '>':
        push(left > right);
        break;
      case '<':
        push(left < right);
        break;
      case 'A':
        push(left != 0 && right != 0);
        break;
      case 'O':
        push(left != 0 || right != 0);
        break;
    }
    return true;
  }

  bool unary(char code) {
    const int operand = pop();
    push(code == '!' ? operand == 0 : ~operand);
    return true;
  }

  // %? cond %t then %e else %; with else-if chains: a false %t skips to its %e or %;, and a %e
  // reached at the end of a branch taken skips to the %;.
  bool conditional(char code) {
    if (code == 't' && pop() == 0) return skipBranch(true);
    if (code == 'e') return skipBranch(false);
    return true;
  }

  // Moves past the %e or %; that ends the branch under way at its own depth of nesting (a %e
  // only when `toElse`). False where none does.
  bool skipBranch(bool toElse) {
    int depth = 0;
    while (at_ < format_.size()) {
      if (format_[at_] != '%') {
        ++at_;
        continue;
      }
      const std::size_t start = at_ + 1;
      const std::size_t length = operatorLength(format_, start);
      at_ = start + length;
      const char code = format_[start];
      if (length != 1) continue;
      if (code == '?') {
        ++depth;
      } else if (code == ';') {
        if (depth-- == 0) return true;
      } else if (code == 'e' && toElse && depth == 0) {
        return true;
      }
    }
    return false;
  }

  // What writes: %%, %c and the printf conversions.
  bool output(std::string_view op) {
    if (op == "%") {
      out_ += '%';
      return true;
    }
    if (op == "c") {
      out_ += static_cast<char>(pop());
      return true;
    }
    if (op.back() == 's') return false;  // the parameters are numbers: no string to write
    std::string conversion = "%";
    conversion += op.front() == ':' ? op.substr(1) : op;
    char text[128];
    const int length = std::snprintf(text, sizeof text, conversion.c_str(), pop());
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) return false;
    out_.append(text, static_cast<std::size_t>(length));
    return true;
  }

  std::string_view format_;
  std::size_t at_ = 0;
  int parameters_[9] = {};
  int dynamicVariables_[26] = {};
  int staticVariables_[26] = {};
  std::vector<int> stack_;
  std::string out_;
};

// parseTerminfo(), keeping what `keep` says of a description checked whole.
std::optional<TerminfoDescription> parseKeeping(std::string_view file, Keep keep) {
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
  if (!reader.atEnd() && !readExtended(reader, numberWidth, keep, description)) {
    return std::nullopt;
  }
  return description;
}

}  // namespace

std::optional<TerminfoDescription> parseTerminfo(std::string_view file) {
  return parseKeeping(file, Keep::kAll);
}

std::string expandParameter(std::string_view format, int value) {
  if (!wellFormed(format)) return {};
  const std::optional<std::string> text = Expansion(format, value).run();
  return text ? withoutPadding(*text) : std::string();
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
  const std::string cup = string(kCursorAddress);
  const std::optional<CursorAddressing> addressing = parseCursorAddressing(cup);
  if (addressing) {
    capabilities.cursorAddressing = *addressing;
    capabilities.hideCursor = withoutPadding(string(kHideCursor));
    capabilities.showCursor = withoutPadding(string(kShowCursor));
    capabilities.endShowCursor = capabilities.showCursor;
    const std::string setStyle = string(kSetCursorStyle);
    using namespace ecma48;
    // An Ss that does not expand for every shape is not used at all.
    capabilities.blockCursor = expandParameter(setStyle, kCursorSteadyBlock);
    capabilities.underlineCursor = expandParameter(setStyle, kCursorSteadyUnderline);
    // Not Se, which sets a style of its own (often a steady block), and no blink reset: the
    // user's default shape and blink come back.
    capabilities.defaultCursor = expandParameter(setStyle, kCursorStyleDefault);
    if (capabilities.blockCursor.empty() || capabilities.underlineCursor.empty() ||
        capabilities.defaultCursor.empty()) {
      capabilities.blockCursor.clear();
      capabilities.underlineCursor.clear();
      capabilities.defaultCursor.clear();
    } else {
      const std::string blinkReset = std::string{kEscape, kCsiSecond, kPrivateMarker} +
                                     std::to_string(kCursorBlinkMode) + kResetMode;
      if (const std::size_t at = capabilities.endShowCursor.find(blinkReset);
          at != std::string::npos) {
        capabilities.endShowCursor.erase(at, blinkReset.size());
      }
    }
    const auto colours = description->numbers.find(kColours);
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
    if (std::optional<TerminfoDescription> description =
            parseKeeping(*file, Keep::kCapabilitiesRead)) {
      return capabilitiesOf(description);
    }
  }
  return capabilitiesOf(std::nullopt);
}

}  // namespace destain::host
