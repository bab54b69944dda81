// files/names.cpp - prepareName: a typed path made into an absolute, upper-case DOS name.
#include "files/names.h"

#include <string>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/error_codes.h"

namespace destain::files {

namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

bool forbidden(unsigned char c) {
  if (c < 32 || c > 126) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

// The name under construction: every append is held to the length limit.
class NameBuilder {
 public:
  void append(char c) {
    if (text_.size() >= kMaxPreparedName) raiseError(kBadFileName);
    text_.push_back(c);
  }
  void append(std::string_view part) {
    for (char c : part) append(c);
  }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// Takes a leading "X:" off `typed` and returns X made upper case, or the current drive's letter
// when `typed` names none.
char takeDrive(platform::Platform& platform, std::string_view& typed) {
  if (typed.size() >= 2 && typed[1] == ':') {
    const char drive = platform::upperCase(typed[0]);
    typed.remove_prefix(2);
    return drive;
  }
  return static_cast<char>('A' + platform.currentDrive());
}

// Appends the backslash and the current directory of `drive`, and a backslash after a directory
// that is not the root. Only a relative path asks for it; a drive that does not exist is found out
// here for it (kDeviceUnavailable), and by the open itself for an absolute path.
void appendCurrentDirectory(platform::Platform& platform, char drive, NameBuilder& name) {
  std::string directory;
  if (drive < 'A' || drive > 'Z' ||
      !platform.currentDirectory(static_cast<std::uint8_t>(drive - 'A' + 1), directory)) {
    raiseError(kDeviceUnavailable);
  }
  name.append('\\');
  if (!directory.empty()) {
    name.append(directory);
    name.append('\\');
  }
}

// The typed components appended to a name that holds its drive (and current directory) already:
// characters checked and made upper case, "." and ".." resolved, a dot put in before the ninth
// character of a component without one, wildcards refused in the last component. Every check
// raises kBadFileName.
class ComponentAppender {
 public:
  explicit ComponentAppender(NameBuilder& name) : name_(name), start_(name.text().size()) {}

  // Appends one typed character: a separator ends the component under way and is kept after one
  // that stays; any other character joins it.
  void take(char c) {
    if (isSeparator(c)) {
      if (endComponent()) name_.append(c);
      beginComponent();
    } else {
      appendCharacter(c);
    }
  }

  // Ends the last component once every character is taken.
  void finish() {
    std::string& text = name_.text();
    if (!endComponent()) {
      // A trailing "." or ".." leaves a separator behind; only the root keeps it.
      if (text.size() > 3 && isSeparator(text.back())) text.pop_back();
      // The name now ends in a component typed earlier: the wildcard rule holds for it as well.
      if (text.find_first_of("*?", text.find_last_of("\\/") + 1) != std::string::npos) {
        raiseError(kBadFileName);
      }
    } else if (wildcard_) {
      raiseError(kBadFileName);
    }
  }

 private:
  // Checks `c`, makes it upper case and appends it to the component under way, with the dot put
  // in before it when it is the ninth character of a component without one.
  void appendCharacter(char c) {
    const std::string& text = name_.text();
    if (forbidden(static_cast<unsigned char>(c))) raiseError(kBadFileName);
    c = platform::upperCase(c);
    bool twoDots = length_ == 2 && text[start_] == '.' && text[start_ + 1] == '.';
    if (twoDots) raiseError(kBadFileName);  // only ".." itself may begin with two dots
    if (c == '.') {
      bool firstDotAgain = length_ == 1 && text[start_] == '.';
      if (dot_ && !firstDotAgain) raiseError(kBadFileName);
      dot_ = true;
    } else if (platform::dotGoesBefore(length_, dot_, c)) {
      name_.append('.');
      dot_ = true;
    }
    if (c == '*' || c == '?') wildcard_ = true;
    name_.append(c);
    ++length_;
  }

  // Ends the component under way: "." goes, ".." goes with the component before it (raising
  // kBadFileName at the root). Returns whether the component stays (its separator is then kept).
  bool endComponent() {
    std::string& text = name_.text();
    std::string_view component(text.data() + start_, text.size() - start_);
    if (component == ".") {
      text.resize(start_);
      return false;
    }
    if (component == "..") {
      // text[start_ - 1] is the separator before "..": the root one is at index 2.
      if (start_ - 1 <= 2) raiseError(kBadFileName);
      std::size_t before = text.find_last_of("\\/", start_ - 2);
      text.resize(before + 1);
      return false;
    }
    return true;
  }

  // Starts the next component at the end of the name.
  void beginComponent() {
    start_ = name_.text().size();
    length_ = 0;
    dot_ = false;
    wildcard_ = false;
  }

  NameBuilder& name_;
  std::size_t start_;  // where the component under way starts in the name
  std::size_t length_ = 0;
  bool dot_ = false;
  bool wildcard_ = false;
};

// Tells the platform the letters the last component of `prepared` was typed with, when the
// typed path ends in that component (not in "." or "..", nor split by the dot before its ninth
// character): a host that keeps letter case gives the file those letters.
void tellTypedLetters(platform::Platform& platform, const std::string& prepared,
                      std::string_view typed) {
  const std::string_view typedLast = typed.substr(typed.find_last_of("\\/") + 1);
  const std::string_view preparedLast =
      std::string_view(prepared).substr(prepared.find_last_of("\\/") + 1);
  if (!typedLast.empty() && platform::sameIgnoringCase(typedLast, preparedLast)) {
    platform.nameTyped(prepared, typedLast);
  }
}

}  // namespace

std::string prepareName(platform::Platform& platform, std::string_view typed) {
  NameBuilder name;
  const char drive = takeDrive(platform, typed);
  name.append(drive);
  name.append(':');
  if (typed.empty() || !isSeparator(typed.front())) appendCurrentDirectory(platform, drive, name);
  ComponentAppender components(name);
  for (char c : typed) components.take(c);
  components.finish();
  tellTypedLetters(platform, name.text(), typed);
  return name.text();
}

}  // namespace destain::files
