// files/names.h - prepareName: a typed path made into an absolute, upper-case DOS name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace destain::files {

// The longest prepared name, and the longest name a channel keeps.
constexpr std::size_t kMaxPreparedName = 129;

// Builds the absolute upper-case name of a typed path: drive, colon, backslash and the
// components, "." and ".." resolved, a dot put before the ninth character of a component without
// one. Raises kBadFileName for a bad character or form or a name beyond kMaxPreparedName
// characters, and kDeviceUnavailable for a relative path on a drive that does not exist.
std::string prepareName(platform::Platform& platform, std::string_view typed);

}  // namespace destain::files
