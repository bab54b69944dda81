// host/host_locale.cpp - the locale's character set through the C library's own tables.
#include "host/host_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

#ifndef __STDC_ISO_10646__
#error "the locale's characters are looked up as wchar_t, which must hold Unicode code points"
#endif

namespace destain::host {

namespace {

// Whether `codeset` names UTF-8, however it is spelt (UTF-8, utf8).
bool isUtf8(std::string_view codeset) {
  std::string letters;
  for (char c : codeset) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return letters == "utf8";
}

// Makes `locale` the calling thread's while it lives; the program's own locale comes back after.
class LocaleInUse {
 public:
  explicit LocaleInUse(locale_t locale) : previous_(uselocale(locale)) {}
  ~LocaleInUse() { uselocale(previous_); }
  LocaleInUse(const LocaleInUse&) = delete;
  LocaleInUse& operator=(const LocaleInUse&) = delete;

 private:
  locale_t previous_;
};

// The bytes of `codePoint` in the current locale's set, where it has it as one printable
// character of one column.
std::optional<std::string> encodeHere(char32_t codePoint) {
  const auto wide = static_cast<wchar_t>(codePoint);
  if (wcwidth(wide) != 1) return std::nullopt;
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const std::size_t length = std::wcrtomb(bytes, wide, &state);
  if (length == static_cast<std::size_t>(-1)) return std::nullopt;
  return std::string(bytes, length);
}

// The character the byte `byte` is on its own in the current locale's set.
std::optional<char32_t> decodeHere(std::uint8_t byte) {
  const char text = static_cast<char>(byte);
  wchar_t wide = 0;
  std::mbstate_t state{};
  if (std::mbrtowc(&wide, &text, 1, &state) != 1) return std::nullopt;
  return static_cast<char32_t>(wide);
}

}  // namespace

LocaleCharacters localeCharacters() {
  // A locale that is named but not installed leaves the C library in the C locale, and so the
  // terminal is taken to be.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) {
    locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }
  if (locale == static_cast<locale_t>(0)) return {utf8GlyphEncoding(), std::nullopt};
  LocaleCharacters characters{utf8GlyphEncoding(), std::nullopt};
  {
    // The set's name is asked of the locale in use: nl_langinfo_l() of a statically linked C
    // library names the program's own locale's set whatever locale it is given.
    LocaleInUse inUse(locale);
    if (!isUtf8(nl_langinfo(CODESET))) {
      characters.glyphs = encodeGlyphs(encodeHere);
      characters.highBytes = singleByteKeys(decodeHere);
    }
  }
  freelocale(locale);
  return characters;
}

}  // namespace destain::host
