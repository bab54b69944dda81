// filter/main_flow.cpp - the main flow, from the first screen to the closing messages.
#include "filter/main_flow.h"

#include "console/line_editor.h"
#include "console/strings.h"
#include "control/messages.h"
#include "filter/strip.h"

namespace destain::filter {

namespace {

using console::LineEnd;

using control::kExampleText;
using control::kLengthText;
using control::kOutputSuffix;
using control::kProcessedText;
using control::kPromptText;
using control::kRenameText;
using control::kRewrittenText;
using control::kUnharmedText;

// Serves twice: as the text handed to readLine, and as the text of a blank line when printed with
// LineEnd::kNewLine.
constexpr std::string_view kEmpty = "";
// The stack the program asks for when it resets its working storage.
constexpr std::uint16_t kStackSize = 1024;

// Foreground numbers for setColour; each is paired with kBlack as the background.
constexpr std::int16_t kBrightWhite = 15;
constexpr std::int16_t kYellow = 14;
constexpr std::int16_t kLightRed = 12;
constexpr std::int16_t kBlack = 0;
constexpr std::int16_t kCursorShown = 1;  // locateCursor's `visible`

}  // namespace

void runFilter(control::Program& program) {
  console::Console& screen = program.console;
  files::Channels& channels = program.channels;
  FilterState state;

  program.at(kStepResetStorage);
  control::resetStorage(program, kStackSize);
  program.at(kStepClearScreen);
  screen.clearScreen();
  program.at(kStepColourWhite);
  screen.setColour(kBrightWhite, kBlack);
  program.at(kStepExample);
  screen.printText(kExampleText, LineEnd::kNewLine);
  program.at(kStepPrompt);
  screen.printText(kPromptText, LineEnd::kNone);
  program.at(kStepReadLine);
  console::readLine(screen, program.input(), kEmpty, state.sourceName,
                    console::LineFlags::kNewLine);
  // Recorded before the open, so the name is already in the program's state whatever the open then
  // does.
  program.state.named = state.sourceName;

  program.at(kStepOpenSource);
  // The source comes before the output: an error raised here leaves the output unopened.
  channels.openChannel(state.sourceName, kSourceChannel, files::kNoRecordLength,
                       files::ChannelMode::kInput);
  program.at(kStepOutputName);
  // The suffix goes after the whole typed name, and an extension in that name stays in front of
  // it.
  std::string outputName = console::concatStrings(state.sourceName, kOutputSuffix);
  program.at(kStepOpenOutput);
  channels.openChannel(outputName, kOutputChannel, files::kNoRecordLength,
                       files::ChannelMode::kOutput);
  program.at(kStepSourceLength);
  state.sourceLength = channels.channelLength(kSourceChannel);

  program.at(kStepColourYellow);
  screen.setColour(kYellow, kBlack);
  program.at(kStepBlankLine);
  screen.printText(kEmpty, LineEnd::kNewLine);
  program.at(kStepLengthText);
  screen.printText(kLengthText, LineEnd::kNone);
  program.at(kStepLengthValue);
  screen.printInteger(state.sourceLength, LineEnd::kNewLine);
  program.at(kStepColourRed);
  screen.setColour(kLightRed, kBlack);
  program.at(kStepProcessedText);
  screen.printText(kProcessedText, LineEnd::kNone);
  program.at(kStepProgressPlace);
  // The label was printed without a new line, so the cursor now stands right after it. Printing
  // anything between the label and these two reads would move the place kept for the progress
  // figure.
  state.progressRow = static_cast<std::int16_t>(screen.cursorRow());
  state.progressColumn = static_cast<std::int16_t>(screen.cursorColumn());

  // Needs both channels open and the length and progress place already in `state`.
  stripEscapeSequences(program, state);

  program.at(kStepShowCursor);
  // Row and column are passed empty; only the visibility is given.
  screen.locateCursor({}, {}, kCursorShown);
  program.at(kStepColourClosing);
  screen.setColour(kBrightWhite, kBlack);
  program.at(kStepClosingBlank);
  screen.printText(kEmpty, LineEnd::kNewLine);
  program.at(kStepRewrittenText);
  screen.printText(kRewrittenText, LineEnd::kNone);
  program.at(kStepRewrittenName);
  // Name and suffix are printed in two calls, which together show the text joined in `outputName`.
  screen.printText(state.sourceName, LineEnd::kNone);
  program.at(kStepRewrittenSuffix);
  screen.printText(kOutputSuffix, LineEnd::kNewLine);
  program.at(kStepRenameText);
  screen.printText(kRenameText, LineEnd::kNone);
  program.at(kStepRenameName);
  screen.printText(state.sourceName, LineEnd::kNone);
  program.at(kStepUnharmedText);
  screen.printText(kUnharmedText, LineEnd::kNewLine);
  program.at(kStepEnd);
}

}  // namespace destain::filter
