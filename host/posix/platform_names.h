// host/posix/platform_names.h - the platform's names the host implements, by their short names.
#pragma once

#include "platform/cp437.h"
#include "platform/ecma48.h"
#include "platform/output_buffer.h"
#include "platform/platform.h"
#include "platform/screen_model.h"

namespace destain::host {

namespace ecma48 = platform::ecma48;

using platform::Cell;
using platform::cp437CodePoint;
using platform::cp437FromCodePoint;
using platform::cp437Glyph;
using platform::cp437LookAlike;
using platform::CriticalError;
using platform::CursorShape;
using platform::DosAnswer;
using platform::DosVersion;
using platform::OutputBuffer;
using platform::PcKey;
using platform::Platform;
using platform::ScreenModel;
using platform::Vectors;
using enum platform::DeviceBits;
using enum platform::DosError;
using enum platform::FileAccess;
using enum platform::SeekMethod;
using enum platform::CriticalNumber;
using platform::kFirstCriticalExtended;

}  // namespace destain::host
