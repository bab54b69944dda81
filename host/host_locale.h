// host/host_locale.h - the character set of the user's locale, for the screen and the keys.
#pragma once

#include <optional>

#include "host/keyboard/key_decoder.h"
#include "host/posix/platform_names.h"
#include "host/terminal/terminal_capabilities.h"

namespace destain::host {

// How the terminal's bytes are meant, as the locale (LC_ALL, LC_CTYPE, LANG) says.
struct LocaleCharacters {
  // The glyphs of the PC character set in the locale's set: UTF-8, or each glyph where the set
  // has it and its ASCII look-alike where it has not.
  GlyphEncoding glyphs;
  // None for UTF-8. Else the key of every high byte: the PC character with that glyph (scan code
  // 0, as a character typed on the numeric pad), or the refusal where the PC set lacks it or the
  // byte is no character of its own in the locale's set.
  std::optional<HighByteKeys> highBytes;
};

// Reads the user's locale without making it the program's: the program's own C locale stays.
LocaleCharacters localeCharacters();

// The locale's characters, read the first time they are asked for. A run at a terminal that
// draws only blanks and printable ASCII and is typed no byte above 7Fh (`destain PATH`) never
// asks: the C library's reading of a locale (its archive, the alias file, the LC_CTYPE
// file and the converters' cache for the name's codeset: 20 system calls and their page
// faults) took 75-95 us of the 1.1 ms such a run takes at a terminal.
class LocaleLookup {
 public:
  const LocaleCharacters& characters() {
    if (!found_) found_ = localeCharacters();
    return *found_;
  }

 private:
  std::optional<LocaleCharacters> found_;
};

}  // namespace destain::host
