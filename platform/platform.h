// platform/platform.h - the DOS and PC BIOS services the program calls, as one interface.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/output_buffer.h"
#include "platform/screen_model.h"

namespace destain::platform {

// DOS error numbers as the file functions answer them (carry set, AX) and the extended error tells
// them (AH=59h). Named apart from the program's ErrorCodes ("File not found" is 2 here, 53 there).
enum DosError : std::uint16_t {
  kDosInvalidFunction = 1,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInsufficientMemory = 8,
  kDosInvalidDrive = 15,
  kDosSeekError = 25,
  kDosGeneralFailure = 31,
  kDosSharingViolation = 32,
  kDosLockViolation = 33,
  kDosCannotMake = 82,  // no room for another directory entry
};
// The extended errors from this one to 31 stand for the critical error numbers 0 to 0Ch.
constexpr std::uint16_t kFirstCriticalExtended = 19;

// The block of a file channel: the buffer a channel gets when its open asks for no record length,
// which goes out to the file whole, one disk sector.
constexpr std::uint16_t kBlockSize = 512;

// The standard handles, open before the program starts.
constexpr std::uint16_t kStandardInputHandle = 0;
constexpr std::uint16_t kStandardOutputHandle = 1;

// The access of openFile (AH=3Dh, AL).
enum FileAccess : std::uint8_t {
  kReadAccess = 0,
  kWriteAccess = 1,
};

// Where seekHandle (AH=42h, AL) counts its distance from.
enum SeekMethod : std::uint8_t {
  kSeekFromStart = 0,
  kSeekFromPosition = 1,
  kSeekFromEnd = 2,
};

// The answer of one DOS call: `error` 0 (carry clear) with its `value`, or a DOS error number.
struct DosAnswer {
  std::uint16_t error = 0;
  std::uint32_t value = 0;
  bool failed() const { return error != 0; }
};

struct DosVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  friend constexpr bool operator<(const DosVersion& a, const DosVersion& b) {
    return a.major != b.major ? a.major < b.major : a.minor < b.minor;
  }
};

// The machine ID byte at FFFF:000E: the AT and the machines after it are kMachineAt or below.
enum MachineId : std::uint8_t {
  kMachineAt = 0xFC,
  kMachinePcXt = 0xFE,
};

// Keyboard status bits at 0040:0096.
enum KeyboardStatusBits : std::uint8_t {
  kEnhancedKeyboardBit = 0x10,  // an enhanced (101/102-key) keyboard is installed
};

// The DOS version that brought what the program needs; an older one ends it at start-up.
constexpr DosVersion kRequiredVersion{2, 10};

// Device information word bits (INT 21h AX=4400h).
enum DeviceBits : std::uint16_t {
  kConsoleInputBit = 0x01,
  kConsoleOutputBit = 0x02,
  kRawModeBit = 0x20,
  kCharacterDeviceBit = 0x80,
};

// The error numbers the critical-error handler (INT 24h) is handed, in DI.
enum CriticalNumber : std::uint8_t {
  kCriticalWriteProtected = 0x00,
  kCriticalUnknownUnit = 0x01,
  kCriticalNotReady = 0x02,
  kCriticalUnknownMedia = 0x07,
  kCriticalOutOfPaper = 0x09,
  kCriticalWriteFault = 0x0A,
  kCriticalReadFault = 0x0B,
  kCriticalGeneralFailure = 0x0C,
};

// What the system hands the critical-error handler when a disk or device fails inside a call.
struct CriticalError {
  std::uint8_t errorNumber = 0;    // a CriticalNumber
  bool diskError = false;          // AH bit 7 clear: the failing device is a disk
  bool blockDeviceHeader = false;  // bit 7 of the failing device header's attribute word
};

// A key as the keyboard BIOS reports it: scan code and character code. Ctrl-Break is {0, 0}.
struct PcKey {
  std::uint8_t scan = 0;
  std::uint8_t character = 0;
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

// The interrupt vectors the program takes over at start-up and gives back at its end.
//   criticalError (24h): the platform calls it inside a failing file call; it must not return
//     (it raises).
//   divideError (00h), overflow (04h): installed and given back with it, but nothing calls them:
//     the program's own steps do no division and have no overflow checks, and an arithmetic
//     fault of the host process is a crash that the host's signal handlers see, not an error the
//     program reports.
struct Vectors {
  void (*criticalError)(void* context, const CriticalError& error) = nullptr;
  void (*divideError)(void* context) = nullptr;
  void (*overflow)(void* context) = nullptr;
  void* context = nullptr;
};

// Every DOS (INT 21h) and BIOS (INT 10h, INT 16h) service the program uses. A file name passed
// here is a prepared name: drive letter, colon and an absolute path in upper case with backslash
// or slash separators, at most 129 characters. No call throws unless a critical-error handler
// installed in vectors() raises.
class Platform {
 public:
  virtual ~Platform() = default;

  // INT 21h AH=30h.
  virtual DosVersion version() = 0;
  // AH=19h: the current drive, 0 for A:.
  virtual std::uint8_t currentDrive() = 0;
  // AH=47h: the current directory of `drive` (0 the current drive, 1 A:, ...) without drive and
  // leading backslash ("" at the root). Returns false when the drive does not exist.
  virtual bool currentDirectory(std::uint8_t drive, std::string& directory) = 0;
  // The letters of the last component of the prepared name `prepared` as they were typed, which
  // differ from it at most in letter case; the name preparation tells each name it prepares. A
  // host whose file names keep letter case gives a file that it creates or writes under
  // `prepared` these letters, so that the name typed is the name the file has. DOS keeps none.
  virtual void nameTyped(const std::string& prepared, std::string_view typedLast) {
    (void)prepared;
    (void)typedLast;
  }
  // AH=3Ch, attribute 0: creates (or empties) the file; value is the handle.
  virtual DosAnswer createFile(const std::string& name) = 0;
  // AH=3Dh, sharing mode 0, `access` a FileAccess; value is the handle.
  virtual DosAnswer openFile(const std::string& name, std::uint8_t access) = 0;
  // AH=3Eh.
  virtual DosAnswer closeHandle(std::uint16_t handle) = 0;
  // AH=3Fh: value is the number of bytes read, 0 at the end. Handle 0 reads standard input,
  // after the buffered standard output has been written out.
  virtual DosAnswer readHandle(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) = 0;
  // AH=40h: value is the number of bytes written; count 0 cuts the file at its position.
  // Handle 1 goes through standardOutput().
  virtual DosAnswer writeHandle(std::uint16_t handle, const std::uint8_t* bytes,
                                std::uint16_t count) = 0;
  // Writes `count` bytes as consecutive writes of `blockSize` bytes (the last may be shorter), as
  // one host write where the host can: `written` tells how many bytes went out, also when a
  // critical-error handler raises. The answer is the first block's that failed: refused (with the
  // blocks before it written), or short (its value the bytes written in all); else success with
  // value `count`. A block refused with nothing of it written is that block's refusal.
  virtual DosAnswer writeBlocks(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count,
                                std::uint16_t blockSize, std::size_t& written) {
    written = 0;
    while (written < count) {
      const auto piece =
          static_cast<std::uint16_t>(std::min<std::size_t>(blockSize, count - written));
      const DosAnswer answer = writeHandle(handle, bytes + written, piece);
      if (answer.failed()) return answer;
      written += std::min<std::size_t>(answer.value, piece);
      if (answer.value < piece) return {0, static_cast<std::uint32_t>(written)};
    }
    return {0, static_cast<std::uint32_t>(written)};
  }
  // How many bytes of full blocks an output file may keep waiting, so that they go out together:
  // 0, each block goes out when it is due.
  virtual std::size_t writeBehind() const { return 0; }
  // Whether the screen would be shown at the next file call (a frame of the terminal is due).
  virtual bool frameDue() { return false; }
  // AH=42h, `method` a SeekMethod; value the new position.
  virtual DosAnswer seekHandle(std::uint16_t handle, std::uint8_t method,
                               std::int32_t distance) = 0;
  // AX=4400h: the device information word (DeviceBits).
  virtual DosAnswer deviceInformation(std::uint16_t handle) = 0;
  // AX=4401h with the raw bit set.
  virtual DosAnswer setRawMode(std::uint16_t handle) = 0;
  // AH=59h: the extended error of the last failed call.
  virtual std::uint16_t extendedError() = 0;
  // AH=06h: one character to standard output, no Ctrl-C check. On the console it is the BIOS
  // teletype on the screen model; redirected, it joins standardOutput().
  virtual void directConsoleOutput(std::uint8_t character) = 0;
  // AX=0C00h: discards the keyboard's type-ahead.
  virtual void discardTypeAhead() = 0;
  // AH=0Dh.
  virtual void diskReset() = 0;
  // AH=33h AL=00h / 01h.
  virtual std::uint8_t breakChecking() = 0;
  virtual void setBreakChecking(std::uint8_t on) = 0;

  // INT 16h AH=01h/11h: whether a key is waiting (it stays queued).
  virtual bool keyWaiting() = 0;
  // INT 16h AH=00h/10h: waits for and takes the next key; `enhanced` keeps the E0 prefix codes.
  // The screen is brought up to date before the wait.
  virtual PcKey readKey(bool enhanced) = 0;
  // FFFF:000E (MachineId) and 0040:0096 (KeyboardStatusBits).
  virtual std::uint8_t machineId() { return kMachineAt; }
  virtual std::uint8_t keyboardStatus() { return kEnhancedKeyboardBit; }

  // Writes out the buffered standard output and tells why a write to standard output failed
  // during the run, in the host's words ("No space left on device"); empty when none did.
  virtual std::string standardOutputFailure() {
    standardOutput_.flush();
    return {};
  }
  // Writes `line` to standard error, the stream of the process's own diagnostics; the host may
  // keep the lines until the process ends.
  virtual void writeDiagnostic(std::string_view line) { (void)line; }
  // Whether standard error is another file than standard output, so that what standard output
  // gets is not seen there already (as it is after `> log 2>&1`).
  virtual bool standardErrorApart() { return false; }

  // Lets about `milliseconds` pass, reading no key.
  virtual void pause(unsigned milliseconds) { (void)milliseconds; }

  // INT 24h, 00h and 04h, as the program installs them.
  Vectors& vectors() { return vectors_; }
  // The text screen: video memory, cursor and BIOS cursor word.
  ScreenModel& screen() { return screen_; }
  // Handle 1: every byte written to standard output, in order.
  OutputBuffer& standardOutput() { return standardOutput_; }

 protected:
  explicit Platform(OutputBuffer::Sink* sink) : standardOutput_(sink) {}

  Vectors vectors_;
  ScreenModel screen_;
  OutputBuffer standardOutput_;
};

}  // namespace destain::platform
