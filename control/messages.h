// control/messages.h - the message catalogue: every text the program control writes.
#pragma once

#include <cstdint>
#include <string_view>

#include "files/error_codes.h"

namespace destain::control {

// Message numbers of the texts the end sequence and the report use.
enum Message : std::uint16_t {
  kUnprintableError = 0x10FF,
  kHitAnyKey = 0x8007,
  kIn = 0x8008,
  kModule = 0x800B,
  kAtAddress = 0x800C,
  kBreak = 0x800D,
  kRunTimeError = 0x9AFF,
};

// ErrorCode ranges, by the form of their report and ending.
constexpr ErrorCode kFirstModuleCondition = 0x9400;  // reported without " in "
constexpr ErrorCode kFirstStartupFailure = 0x9800;   // the text alone, no end lines
constexpr ErrorCode kFirstLowLevelFault = 0x9A00;    // the fault form, exit status 255

// The text of the first catalogue entry numbered `messageNumber`, or "Unprintable error" when
// there is none.
std::string_view messageText(std::uint16_t messageNumber);

// The message number of an ErrorCode's text: 0x1000 + code for the ordinary codes 1 to 255.
constexpr std::uint16_t messageNumberOf(ErrorCode code) {
  return code >= 1 && code <= 255 ? static_cast<std::uint16_t>(0x1000 + code) : code;
}

}  // namespace destain::control
