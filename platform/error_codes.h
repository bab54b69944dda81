// platform/error_codes.h - ErrorCode, the run-time failure codes by name, and the one way a failure
// leaves the code. Every layer above raises them; only the end sequence stops one.
#pragma once

#include <cstdint>

namespace destain {

// A 16-bit failure code: 1 to 255 are the ordinary errors ("File not found" is 53); numbers from
// 0x8000 name conditions, start-up failures and low-level faults by their message number. The
// value 0 stands for the normal end of the program.
using ErrorCode = std::uint16_t;

// The ErrorCodes the program raises, by name.
enum : ErrorCode {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kDivisionByZero = 11,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kBreakEnding = 0x800D,  // Ctrl-C or Ctrl-Break in the line editor
  kOutOfStackSpace = 0x9007,
  kRequiresDos210 = 0x9800,
  // R6000: the host has no memory left for what the run needs, as the data area that cannot hold
  // the stack.
  kMemoryExhaustedFault = 0x9A00,
  kIntegerDivideByZeroFault = 0x9A03,
};

// The unwinding carrier of every ending. Only the program's end sequence stops it: it reports
// `code` (0: the normal end, kBreakEnding: the break) and ends the process. Code that must let go
// of a resource or note where the failure struck catches it on the way and throws it on. (The end
// of a file's data at its last place is no ending: Channels::readLastChar answers it as a value.)
struct Ending {
  ErrorCode code;
};

// Ends the program with `code`: never returns. Callers need not clean up what the end sequence
// closes itself (channels, the print target, the console).
[[noreturn]] inline void raiseError(ErrorCode code) {
  throw Ending{code};
}

}  // namespace destain
