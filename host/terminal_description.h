// host/terminal_description.h - a terminal type's functions, from the terminfo database.
#pragma once

#include "host/platform_names.h"
#include "host/terminal_capabilities.h"

namespace destain::host {

// The functions of terminal type `type` (the TERM variable) as its terminfo description gives
// them: cursor addressing (cup), visibility (civis, cnorm), styles only where the description has
// Ss (Se gives the terminal's own style back) and the number of colours. A type the database does
// not know, none at all, or a description that cannot address the cursor in the decimal form
// gives ansiCapabilities(). The glyphs are left as ansiCapabilities() has them.
TerminalCapabilities describeTerminal(const char* type);

}  // namespace destain::host
