// files/names.cpp - prepareName: a typed path made into an absolute, upper-case DOS name.
#include "files/names.h"

#include <string>
#include <string_view>

#include "files/error_codes.h"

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

}  // namespace

std::string prepareName(platform::Platform& platform, std::string_view typed) {
  NameBuilder name;
  char drive;
  if (typed.size() >= 2 && typed[1] == ':') {
    drive = typed[0] >= 'a' && typed[0] <= 'z' ? static_cast<char>(typed[0] - 'a' + 'A') : typed[0];
    typed.remove_prefix(2);
  } else {
    drive = static_cast<char>('A' + platform.currentDrive());
  }
  name.append(drive);
  name.append(':');
  // Only a relative path asks for the drive's current directory; a drive that does not exist is
  // found out here for it, and by the open itself for an absolute path.
  if (typed.empty() || !isSeparator(typed.front())) {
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

  std::string& text = name.text();
  // The component being built: where it starts in `text` and what it holds so far.
  std::size_t start = text.size();
  std::size_t length = 0;
  bool dot = false;
  bool wildcard = false;

  // Ends the component at `start`: "." goes, ".." goes with the component before it. Returns
  // whether the component stays (its separator is then kept).
  auto endComponent = [&]() {
    std::string_view component(text.data() + start, text.size() - start);
    if (component == ".") {
      text.resize(start);
      return false;
    }
    if (component == "..") {
      // text[start - 1] is the separator before "..": the root one is at index 2.
      if (start - 1 <= 2) raiseError(kBadFileName);
      std::size_t before = text.find_last_of("\\/", start - 2);
      text.resize(before + 1);
      return false;
    }
    return true;
  };
  auto beginComponent = [&]() {
    start = text.size();
    length = 0;
    dot = false;
    wildcard = false;
  };

  for (char c : typed) {
    if (isSeparator(c)) {
      if (endComponent()) name.append(c);
      beginComponent();
      continue;
    }
    if (forbidden(static_cast<unsigned char>(c))) raiseError(kBadFileName);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool twoDots = length == 2 && text[start] == '.' && text[start + 1] == '.';
    if (twoDots) raiseError(kBadFileName);  // only ".." itself may begin with two dots
    if (c == '.') {
      bool firstDotAgain = length == 1 && text[start] == '.';
      if (dot && !firstDotAgain) raiseError(kBadFileName);
      dot = true;
    } else if (!dot && length == 8) {
      name.append('.');
      dot = true;
    }
    if (c == '*' || c == '?') wildcard = true;
    name.append(c);
    ++length;
  }
  if (!endComponent()) {
    // A trailing "." or ".." leaves a separator behind; only the root keeps it.
    if (text.size() > 3 && isSeparator(text.back())) text.pop_back();
    // The name now ends in a component typed earlier: the wildcard rule holds for it as well.
    if (text.find_first_of("*?", text.find_last_of("\\/") + 1) != std::string::npos) {
      raiseError(kBadFileName);
    }
  } else if (wildcard) {
    raiseError(kBadFileName);
  }
  return text;
}

}  // namespace destain::files
