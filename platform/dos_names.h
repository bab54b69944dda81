// platform/dos_names.h - the letter case and the eight-character name of DOS file names, in one
// place for the name preparation and for the host's files that names must reach.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace destain::platform {

// The letter a to z in upper case, any other byte as it is: the only letter case DOS names and
// drive letters know (a byte above 127 has none, whatever the locale says).
constexpr char upperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether `a` and `b` are one DOS name: they differ at most in the case of the letters a to z.
constexpr bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperCase(a[i]) != upperCase(b[i])) return false;
  }
  return true;
}

// The characters of a name before its extension.
constexpr std::size_t kBaseNameLength = 8;

// Whether a dot goes in before `next`, the character that follows the `length` characters of a
// component so far, `dotted` telling whether one of them is a dot: a component without a dot that
// reaches its ninth character is split there, the first eight the name and the rest the
// extension.
constexpr bool dotGoesBefore(std::size_t length, bool dotted, char next) {
  return !dotted && next != '.' && length == kBaseNameLength;
}

// One component in the form a name takes when it is prepared: letters upper case, and the dot put
// in before the ninth character of a component without one. (The checks of a typed name, its
// forbidden characters and its dots, are the name preparation's own.)
inline std::string dosComponent(std::string_view component) {
  std::string form;
  form.reserve(component.size() + 1);
  bool dotted = false;
  for (char c : component) {
    if (dotGoesBefore(form.size(), dotted, c)) {
      form.push_back('.');
      dotted = true;
    }
    dotted = dotted || c == '.';
    form.push_back(upperCase(c));
  }
  return form;
}

}  // namespace destain::platform
