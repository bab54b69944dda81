// filter/filter_mode.h - the filter mode: files or standard input to standard output, without
// their escape sequences, with no screen and no prompt.
#pragma once

#include <string>
#include <vector>

#include "filter/sequences.h"
#include "platform/streams.h"

namespace destain::filter {

// Copies each of `names` in turn ("-" standard input; none: standard input alone) to standard
// output by the copy's rule: every sequence dropped as `endings` ends it, every other byte kept,
// a Ctrl-Z in the last place of a file left out. A Ctrl-Z before the end ends that file after
// what came before it. A file that cannot be opened or read is told on standard error and the
// run goes on with the next; a failed write to standard output is told and ends the run.
// Returns the exit status: 1 when anything failed, else 3 when a file lost text, else 0.
int runFilterMode(platform::Streams& streams, const std::vector<std::string>& names,
                  Endings endings);

}  // namespace destain::filter
