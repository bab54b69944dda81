// control/program.cpp - start-up, the end sequence, the fatal error report and the break ending.
#include "control/program.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "control/messages.h"

namespace destain::control {

namespace {

constexpr unsigned kHitAnyKeyPauseMilliseconds = 200;

// Working storage: a given stack size gets the run-time's own reserve on top; none given, the
// default; the whole must fit one 64 KiB segment.
constexpr unsigned kStackReserve = 384;
constexpr unsigned kDefaultStack = 2048;
constexpr unsigned kMaxStack = 0xFFFF;

// Writes `text` through DOS direct console output, one character at a time, as the report is.
void writeDirect(Program& program, std::string_view text) {
  for (char c : text) program.platform.directConsoleOutput(static_cast<std::uint8_t>(c));
  // On the screen the console goes on from where the teletype left the cursor.
  if (!program.state.outputRedirected) program.console.followBiosCursor();
}

// Writes a report (or "*Break*") as writeDirect does. When standard output is not the screen, the
// report may sit unseen in a log, or be lost with it on a full disk: it is told again on standard
// error, unless that is where standard output already goes.
void writeReport(Program& program, std::string_view report) {
  writeDirect(program, report);
  if (program.state.outputRedirected && program.platform.standardErrorApart()) {
    program.platform.writeDiagnostic(reportLine(program.state.named, report));
  }
}

void appendHex4(std::string& text, std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < 4; ++i) text.push_back(kDigits[(value >> (12 - 4 * i)) & 15]);
}

constexpr std::string_view kNewLine = "\r\n";
constexpr std::string_view kModuleName = "DESTAIN ";  // the 8-byte module name field

void reportFatalError(Program& program, ErrorCode code) {
  std::string report(kNewLine);
  report += messageText(messageNumberOf(code));
  if (code < kFirstStartupFailure) {
    if (code < kFirstModuleCondition) report += messageText(kIn);
    report += messageText(kModule);
    report += kModuleName;
    report += messageText(kAtAddress);
    appendHex4(report, kCodeBlock);
    report += ':';
    appendHex4(report, program.state.position);
    report += kNewLine;
  }
  writeReport(program, report);
}

void criticalErrorHandler(void* context, const platform::CriticalError& error) {
  Program& program = *static_cast<Program*>(context);
  // A critical error inside the translation's own disk reset is ignored.
  if (program.state.inDiskReset) return;
  if (error.errorNumber == 0) {
    program.state.inDiskReset = true;
    program.platform.diskReset();
    program.state.inDiskReset = false;
  }
  std::uint16_t extended = 0;
  if (program.platform.version().major >= 3) extended = program.platform.extendedError();
  raiseError(translateDeviceFailure(error, extended));
}

void divideErrorBeforeHandlers(void*) {
  raiseError(kIntegerDivideByZeroFault);
}
void divideErrorHandler(void*) {
  raiseError(kDivisionByZero);
}
void overflowHandler(void*) {
  raiseError(kOverflow);
}

// Gives back what start-up took over, each only if it was taken.
void giveBack(Program& program) {
  ProgramState& state = program.state;
  platform::Vectors& vectors = program.platform.vectors();
  if (state.breakSettingTaken) program.platform.setBreakChecking(state.savedBreakSetting);
  if (state.vectorsTaken) vectors = state.savedVectors;
  if (state.divideVectorTaken) {
    // The first divide-error handler came with the program as its context.
    vectors.divideError = state.savedVectors.divideError;
    vectors.context = state.savedVectors.context;
  }
  state.breakSettingTaken = state.vectorsTaken = state.divideVectorTaken = false;
}

// The final steps: end lines after a failure, the console given back, the platform state given
// back. Returns the exit status.
int finishRun(Program& program, int exitCode) {
  const ErrorCode code = program.state.endingCode;
  if (code < kFirstStartupFailure) {
    program.channels.closeAllChannels();
    if (code != 0 && !program.state.inputRedirected && !program.state.outputRedirected) {
      writeDirect(program, kNewLine);
      writeDirect(program, messageText(kHitAnyKey));
      program.platform.pause(kHitAnyKeyPauseMilliseconds);
      writeDirect(program, kNewLine);
    }
    program.console.epilogue();
  }
  // A log that lost some of its text is a failure even when the copy is whole; it is told on
  // standard error, as the standard tools tell theirs.
  const std::string failure = program.platform.standardOutputFailure();
  if (!failure.empty()) {
    program.platform.writeDiagnostic(writeErrorLine(program.state.named, failure));
    if (exitCode == kExitNormal) exitCode = kExitFailure;
  }
  // A copy that dropped what may have been text is no success, though it is what the rule makes.
  const LostText& lost = program.state.lost;
  if (exitCode == kExitNormal && lost.sequences != 0) {
    program.platform.writeDiagnostic(
        lostTextLine(program.state.named, lost.sequences, lost.firstPlace));
    exitCode = kExitLostText;
  }
  giveBack(program);
  return exitCode;
}

// The low-level fault ending: the fault's text, the platform state given back, nothing closed.
// Memory that failed once may fail again while the text is written: the ending goes on without
// the text then.
int endWithFault(Program& program, ErrorCode code) {
  program.state.endingCode = code;
  try {
    writeReport(program, faultText(code));
  } catch (const std::bad_alloc&) {
  }
  giveBack(program);
  return kExitLowLevelFault;
}

// Runs the ending that `ending` starts, and any report a failure while closing starts. Memory
// that fails on the way is the low-level fault that ends the run.
int endSequence(Program& program, Ending ending) {
  for (;;) {
    try {
      const ErrorCode code = ending.code;
      if (code >= kFirstLowLevelFault) return endWithFault(program, code);
      program.state.endingCode = code;
      if (code == kBreakEnding) {
        program.platform.discardTypeAhead();
        writeReport(program, messageText(kBreak));
      } else if (code != 0) {
        reportFatalError(program, code);
      }
      // shutDown: the channels closed, then the final steps.
      if (code < kFirstStartupFailure) program.channels.closeAllChannels();
      return finishRun(program, code == 0 ? kExitNormal : kExitFailure);
    } catch (const Ending& next) {
      ending = next;
    } catch (const std::bad_alloc&) {
      return endWithFault(program, kMemoryExhaustedFault);
    }
  }
}

}  // namespace

ErrorCode translateDeviceFailure(const platform::CriticalError& error,
                                 std::uint16_t extendedError) {
  const bool disk = error.diskError || error.blockDeviceHeader;
  if (extendedError == platform::kDosSharingViolation ||
      extendedError == platform::kDosLockViolation) {
    return kPermissionDenied;
  }
  switch (error.errorNumber) {
    case platform::kCriticalWriteProtected:
      return kPermissionDenied;
    case platform::kCriticalUnknownUnit:
      return kDeviceUnavailable;
    case platform::kCriticalOutOfPaper:
      return kOutOfPaper;
    case platform::kCriticalWriteFault:
      return kDeviceFault;
    default:
      break;
  }
  if (disk) {
    if (error.errorNumber == platform::kCriticalNotReady) return kDiskNotReady;
    if (error.errorNumber == platform::kCriticalUnknownMedia) return kDiskMediaError;
    return kDeviceIoError;
  }
  return error.errorNumber == platform::kCriticalNotReady ? kDeviceTimeout : kDeviceIoError;
}

int worseStatus(int a, int b) {
  const auto rank = [](int status) {
    switch (status) {
      case kExitNormal:
        return 0;
      case kExitLostText:
        return 1;
      case kExitFailure:
        return 2;
      case kExitUsage:
        return 3;
      default:
        return 4;
    }
  };
  return rank(a) >= rank(b) ? a : b;
}

void endProgram() {
  throw Ending{0};
}

void resetStorage(Program& program, std::optional<std::uint16_t> stackSize) {
  const unsigned size = stackSize ? *stackSize + kStackReserve : kDefaultStack;
  if (size > kMaxStack) raiseError(kOutOfStackSpace);
  program.channels.closeAllChannels();
}

int startProgram(platform::Platform& platform, RunFilter runFilter) {
  return runProgram(platform, runFilter, {}).exitStatus;
}

RunEnd runProgram(platform::Platform& platform, RunFilter runFilter, const RunSettings& settings) {
  Program program(platform);
  ProgramState& state = program.state;
  state.allSequences = settings.allSequences;
  const auto ended = [&](int exitStatus) {
    return RunEnd{exitStatus, state.endingCode == kBreakEnding};
  };
  platform::Vectors& vectors = platform.vectors();
  try {
    const platform::DosVersion version = platform.version();
    if (version.major < 2) return ended(kExitNormal);  // ends at once, nothing shown
    state.savedVectors = vectors;
    vectors.divideError = divideErrorBeforeHandlers;
    vectors.context = &program;
    state.divideVectorTaken = true;
    if (version < platform::kRequiredVersion) raiseError(kRequiresDos210);
    const std::uint8_t machine = platform.machineId();
    state.enhancedKeyboard =
        (machine <= platform::kMachineAt || machine == platform::kMachinePcXt) &&
        (platform.keyboardStatus() & platform::kEnhancedKeyboardBit) != 0;
    vectors.criticalError = criticalErrorHandler;
    vectors.divideError = divideErrorHandler;
    vectors.overflow = overflowHandler;
    state.vectorsTaken = true;
    const std::uint16_t output = static_cast<std::uint16_t>(
        platform.deviceInformation(platform::kStandardOutputHandle).value);
    const std::uint16_t input = static_cast<std::uint16_t>(
        platform.deviceInformation(platform::kStandardInputHandle).value);
    state.outputRedirected =
        !(output & platform::kCharacterDeviceBit) || !(output & platform::kConsoleOutputBit);
    state.inputRedirected =
        !(input & platform::kCharacterDeviceBit) || !(input & platform::kConsoleInputBit);
    program.console.start(state.outputRedirected);
    state.savedBreakSetting = platform.breakChecking();
    platform.setBreakChecking(0);
    state.breakSettingTaken = true;
    runFilter(program);
  } catch (const Ending& ending) {
    return ended(endSequence(program, ending));
  } catch (const std::bad_alloc&) {
    return ended(endSequence(program, Ending{kMemoryExhaustedFault}));
  }
  // The steps ran to their end: the normal end, with nothing to unwind.
  return ended(endSequence(program, Ending{0}));
}

}  // namespace destain::control
