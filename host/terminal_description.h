// host/terminal_description.h - a terminal type's functions, from the terminfo database.
#pragma once

#include <optional>

#include "host/platform_names.h"
#include "host/terminal_capabilities.h"

namespace destain::host {

// The functions of terminal type `type` (the TERM variable) as its terminfo description gives
// them: cursor addressing (cup), visibility (civis, cnorm), styles only where the description has
// Ss, and the number of colours. Where it has Ss the end gives the cursor back with DECSCUSR 0, the
// user's own shape and blink, and shows it without cnorm's blink reset (DEC private mode 12). A
// type the database does not know, none at all, or a cup in a form other than the decimal one
// gives ansiCapabilities(). A description without cup (dumb) gives none: the screen cannot be
// drawn on such a terminal. The glyphs are left as ansiCapabilities() has them.
std::optional<TerminalCapabilities> describeTerminal(const char* type);

}  // namespace destain::host
