// host/terminal/terminal_description.h - a terminal type's functions, from its compiled terminfo
// description, read and parsed here without a terminal library.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/posix/platform_names.h"
#include "host/terminal/terminal_capabilities.h"

namespace destain::host {

// The capabilities of a compiled terminfo description that DESTAIN reads, by their terminfo
// names: of the standard ones cup, civis, cnorm and colors; every extended one (Ss, Se, ...). A
// capability the description lacks or cancels is not there.
struct TerminfoDescription {
  std::map<std::string, std::string, std::less<>> strings;
  std::map<std::string, int, std::less<>> numbers;
  std::vector<std::string> flags;  // the extended flags that are set
};

// Parses a compiled terminfo description: the legacy format (16-bit numbers) or the one with
// 32-bit numbers, each with or without the extended section. None for bytes that are not a
// whole, consistent description (a wrong magic number, a section past the end, an offset outside
// the string table, a string without its NUL, extended names or values that share bytes of the
// table): no byte outside `file` is ever read, and what is held is no larger than the file.
std::optional<TerminfoDescription> parseTerminfo(std::string_view file);

// `format`, a terminfo parameterized string, expanded with `value` as its first parameter (the
// others 0), its padding ($<...>) dropped. The empty string for a format that does not expand:
// a % sequence anywhere in it that is none of the language's operators (a conversion outside
// %[[:]flags][width[.precision]][doxXs], width and precision of up to 3 digits), a string
// conversion (the parameters are numbers), an unbalanced %?, a stack that grows past 64.
std::string expandParameter(std::string_view format, int value);

// Where a description of `type` is looked for, in order: $TERMINFO, $HOME/.terminfo, each folder
// of $TERMINFO_DIRS (an empty entry is /etc/terminfo), /etc/terminfo, /lib/terminfo,
// /usr/share/terminfo; in each the folder named by the type's first letter, then by its code in
// two hexadecimal digits. Null arguments are unset variables. None for a type that cannot name a
// file in a folder (empty, with a "/", "." or "..").
std::vector<std::string> terminfoCandidates(std::string_view type, const char* terminfo,
                                            const char* home, const char* terminfoDirs);

// The functions of a terminal as `description` gives them: cursor addressing (cup), visibility
// (civis, cnorm), styles only where it has Ss, and the number of colours. Where it has Ss the end
// gives the cursor back with DECSCUSR 0, the user's own shape and blink, and shows it without
// cnorm's blink reset (DEC private mode 12). No description, or a cup in a form other than the
// decimal one, gives ansiCapabilities(). A description without cup (dumb) gives none: the screen
// cannot be drawn on such a terminal. The glyphs are left as ansiCapabilities() has them.
std::optional<TerminalCapabilities> capabilitiesOf(
    const std::optional<TerminfoDescription>& description);

// The functions of terminal type `type` (the TERM variable): the first description of it found
// among terminfoCandidates() that parses, given to capabilitiesOf(). Reads files; nothing else.
std::optional<TerminalCapabilities> describeTerminal(const char* type);

}  // namespace destain::host
