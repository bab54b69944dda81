// control/lost_text.h - what a run tells of the sequences whose dropping may have cost text.
#pragma once

#include <cstdint>

namespace destain::control {

// The sequences of a listing that were dropped although they may have held text: how many, and
// the place (from 1) of the first one's ESC.
struct LostText {
  std::int64_t sequences = 0;
  std::int64_t firstPlace = 0;
};

}  // namespace destain::control
