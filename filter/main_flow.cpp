// filter/main_flow.cpp - the main flow, from the first screen to the closing messages.
#include "filter/main_flow.h"

#include "console/line_editor.h"
#include "console/strings.h"
#include "filter/strip.h"

namespace destain::filter {

namespace {

using console::LineEnd;

constexpr std::string_view kExample = "Example: C:\\KEB\\GEN\\DIR14G";
constexpr std::string_view kPrompt = "Enter drive, path and name of directory to destain -->";
constexpr std::string_view kEmpty = "";
constexpr std::string_view kOutputSuffix = ".$$$";
constexpr std::string_view kLengthText = "Total number of characters in file   =";
constexpr std::string_view kProcessedText = "Total number of characters processed =";
constexpr std::string_view kRewrittenText = "Rewritten directory is called ";
constexpr std::string_view kRenameText = "Please rename as you see fit. Original ";
constexpr std::string_view kUnharmedText = " is unharmed.";

constexpr std::int16_t kBrightWhite = 15;
constexpr std::int16_t kYellow = 14;
constexpr std::int16_t kLightRed = 12;
constexpr std::int16_t kBlack = 0;

constexpr std::uint16_t kNoRecordLength = 65535;
constexpr std::uint16_t kInput = 1;
constexpr std::uint16_t kOutput = 2;

}  // namespace

void runFilter(control::Program& program) {
  console::Console& screen = program.console;
  files::Channels& channels = program.channels;
  FilterState state;

  program.at(kStepResetStorage);
  control::resetStorage(program, 1024, 1);
  program.at(kStepClearScreen);
  screen.clearScreen();
  program.at(kStepColourWhite);
  screen.setColour(kBrightWhite, kBlack);
  program.at(kStepExample);
  screen.printText(kExample, LineEnd::kNewLine);
  program.at(kStepPrompt);
  screen.printText(kPrompt, LineEnd::kNone);
  program.at(kStepReadLine);
  console::readLine(screen, program.input(), kEmpty, state.sourceName, 1);

  program.at(kStepOpenSource);
  channels.openChannel(state.sourceName, kSourceChannel, kNoRecordLength, kInput);
  program.at(kStepOutputName);
  std::string outputName = console::concatStrings(state.sourceName, kOutputSuffix);
  program.at(kStepOpenOutput);
  channels.openChannel(outputName, kOutputChannel, kNoRecordLength, kOutput);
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
  state.progressRow = static_cast<std::int16_t>(screen.cursorRow());
  state.progressColumn = static_cast<std::int16_t>(screen.cursorColumn(0));

  stripEscapeSequences(program, state);

  program.at(kStepShowCursor);
  screen.locateCursor({}, {}, 1);
  program.at(kStepColourClosing);
  screen.setColour(kBrightWhite, kBlack);
  program.at(kStepClosingBlank);
  screen.printText(kEmpty, LineEnd::kNewLine);
  program.at(kStepRewrittenText);
  screen.printText(kRewrittenText, LineEnd::kNone);
  program.at(kStepRewrittenName);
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
  control::endProgram();
}

}  // namespace destain::filter
