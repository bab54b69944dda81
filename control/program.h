// control/program.h - the program's state, start-up, the one end sequence and the fatal report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/line_editor.h"
#include "console/screen.h"
#include "control/lost_text.h"
#include "control/messages.h"
#include "files/channels.h"
#include "platform/error_codes.h"
#include "platform/platform.h"

namespace destain::control {

// The code block that every location of the report names; the position within it is the step.
constexpr std::uint16_t kCodeBlock = 0x1F2C;

// Exit statuses: a failure is never reported as success.
constexpr int kExitNormal = 0;
constexpr int kExitFailure = 1;
constexpr int kExitDriveTable = 2;  // the drive table is unsound: the program never started
constexpr int kExitUsage = 2;       // the command line is unsound: the program never started
constexpr int kExitNoScreen = 2;  // the terminal cannot show the screen: the program never started
// The copy is whole, but sequences were dropped that may hold text.
constexpr int kExitLostText = 3;
constexpr int kExitLowLevelFault = 255;

// State held for the whole run.
struct ProgramState {
  ErrorCode endingCode = 0;  // 0 while running and for a normal end
  bool inputRedirected = false;
  bool outputRedirected = false;
  bool enhancedKeyboard = false;
  std::uint16_t position = 0;  // the program step under way, for the report's location
  // What start-up took over, so that the end gives back exactly that.
  bool divideVectorTaken = false;
  bool vectorsTaken = false;
  bool breakSettingTaken = false;
  std::uint8_t savedBreakSetting = 0;
  platform::Vectors savedVectors{};
  bool inDiskReset = false;  // the critical-error translation's own disk reset is running
  // How the copy ends its sequences: at the next "m" (false) or as ECMA-48 ends each.
  bool allSequences = false;
  // The path the lines of standard error name, once it is known.
  std::string named;
  // The sequences the copy dropped although they may have held text.
  LostText lost;
};

// Everything the program's steps use: the platform, the channels, the console, the state.
class Program {
 public:
  explicit Program(platform::Platform& platform)
      : platform(platform), channels(platform), console(platform) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Records the step under way: a failure inside it is reported at this position.
  void at(std::uint16_t step) { state.position = step; }
  // The keys of readLine, as start-up found them.
  console::InputSource input() const { return {state.inputRedirected, state.enhancedKeyboard}; }

  platform::Platform& platform;
  files::Channels channels;
  console::Console console;
  ProgramState state;
};

// The program's own steps: a return is the normal end, as endProgram() is; every other ending
// raises.
using RunFilter = void (*)(Program& program);

// How a run is asked for beyond its path.
struct RunSettings {
  bool allSequences = false;  // ProgramState::allSequences
};

// How a run ended: its exit status, and whether it was broken off ("*Break*").
struct RunEnd {
  int exitStatus = kExitNormal;
  bool broken = false;
};

// Starts the program on `platform` and runs `runFilter`; every ending passes through the one end
// sequence. The exit status is 0 after a normal end, 1 after a report or the break or when a
// write to standard output failed (told on standard error), 3 after a normal end that dropped
// sequences which may have held text (told on standard error), 255 after a low-level fault.
RunEnd runProgram(platform::Platform& platform, RunFilter runFilter, const RunSettings& settings);
// The worse of two exit statuses, for a run of several: a low-level fault, then a command line or
// terminal that cannot run, then a failure, then lost text, then success.
int worseStatus(int a, int b);

// runProgram with the default settings: its exit status.
int startProgram(platform::Platform& platform, RunFilter runFilter);

// The normal end: never returns.
[[noreturn]] void endProgram();

// Working storage reset for a stack of `stackSize` bytes (none: the default): every channel
// closed. Raises kOutOfStackSpace for a size beyond 64 KiB.
void resetStorage(Program& program, std::optional<std::uint16_t> stackSize);

// The ErrorCode the critical-error translation gives a device condition (`extendedError` 0 when
// the system cannot tell it).
ErrorCode translateDeviceFailure(const platform::CriticalError& error, std::uint16_t extendedError);

}  // namespace destain::control
