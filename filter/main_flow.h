// filter/main_flow.h - the program's own steps: the first screen, the path, the copy, the result.
#pragma once

#include <cstdint>
#include <string>

#include "control/program.h"

namespace destain::filter {

// Channel 1 is the listing, read; channel 2 the rewritten copy, written.
constexpr std::uint16_t kSourceChannel = 1;
constexpr std::uint16_t kOutputChannel = 2;

// The program variables; all live for the whole run.
struct FilterState {
  std::string sourceName;         // the path exactly as typed
  std::int32_t sourceLength = 0;  // length of channel 1 in bytes
  std::int16_t progressRow = 0;   // where the running count is drawn
  std::int16_t progressColumn = 0;
};

// Shows the first screen, reads the path, copies the listing without its escape sequences and
// names the result. Returns at the normal end; every other ending raises.
void runFilter(control::Program& program);

// The position numbers of the steps that can fail, as the report's location shows them.
enum Step : std::uint16_t {
  kStepResetStorage = 0x0016,
  kStepClearScreen = 0x001B,
  kStepColourWhite = 0x0027,
  kStepExample = 0x0036,
  kStepPrompt = 0x0045,
  kStepReadLine = 0x005A,
  kStepOpenSource = 0x006F,
  kStepOutputName = 0x0080,
  kStepOpenOutput = 0x0091,
  kStepSourceLength = 0x009E,
  kStepColourYellow = 0x00AA,
  kStepBlankLine = 0x00B7,
  kStepLengthText = 0x00C4,
  kStepLengthValue = 0x00D1,
  kStepColourRed = 0x00DD,
  kStepProcessedText = 0x00EA,
  kStepProgressPlace = 0x00F8,
  kStepLocateCount = 0x011D,
  kStepPrintCount = 0x012A,
  kStepReadChar = 0x013B,
  kStepEndInSequence = 0x015D,
  kStepReadSkipped = 0x0165,
  kStepSelectOutput = 0x0180,
  kStepCopyChar = 0x018D,
  kStepEndCopy = 0x0192,
  kStepShowCursor = 0x0202,
  kStepColourClosing = 0x020E,
  kStepClosingBlank = 0x021B,
  kStepRewrittenText = 0x0228,
  kStepRewrittenName = 0x0235,
  kStepRewrittenSuffix = 0x0242,
  kStepRenameText = 0x024F,
  kStepRenameName = 0x025C,
  kStepUnharmedText = 0x0269,
  kStepEnd = 0x026E,
};

}  // namespace destain::filter
