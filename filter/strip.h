// filter/strip.h - the copy of the listing without its escape sequences, with the running count.
#pragma once

#include "control/program.h"
#include "filter/main_flow.h"

namespace destain::filter {

// Copies channel 1 to channel 2 without the escape sequences (ESC up to and including the next
// "m"), drawing the count of consumed bytes at the progress place. Returns when the source is
// consumed; ends the program when the source ends inside a sequence.
void stripEscapeSequences(control::Program& program, FilterState& state);

}  // namespace destain::filter
