// host/host_platform.h - the platform services on POSIX and a real terminal.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/files/host_files.h"
#include "host/host_locale.h"
#include "host/keyboard/keyboard.h"
#include "host/keyboard/typed_ahead.h"
#include "host/posix/descriptors.h"
#include "host/posix/platform_names.h"
#include "host/posix/signals.h"
#include "host/terminal/terminal.h"
#include "platform/platform.h"

namespace destain::host {

// Writes all of `text` to standard output at once, outside any run of the program (the process
// interface's texts): no terminal is taken, no mode is changed. Returns why standard output did not
// take all of it (closed, a full disk, a pipe without reader), 0 when it did.
HostError writeStandardOutput(std::string_view text);

// Has every allocation of the process come from the heap, none from a mapping of its own, and
// nothing given back before the end. The large blocks (standard output's buffer, the read-ahead)
// are made once per run, which is short: a mapping each costs more system calls and kernel work
// than the heap's growth. Called first thing, before anything is allocated.
void keepAllocationsInTheHeap();

// Opens each of the standard descriptors 0, 1 and 2 that is closed on /dev/null, so that no file
// the process opens later lands on one of them. Called first thing, before anything is opened.
void openStandardStreams();

// Writes all of `text` to standard error; the process's own diagnostics.
void writeStandardError(std::string_view text);

// The drives of the process: DESTAIN_DRIVES read against the working directory, once. `problem`
// gets what is wrong with DESTAIN_DRIVES (parseDriveTable()), none when it is sound or not set.
DriveTable hostDriveTable(std::optional<std::string>& problem);

// The DOS and BIOS services on the host.
//
// Standard output and error never write into the listing or the copy: a file that an open or a
// creation of the run opened, whether it was then handed out or refused. Standard output that is
// a regular file is held in memory until a file has been opened for writing (the copy, which the
// program opens after the listing, once both have passed every check), or until the end when no
// such open comes. It is then written out and goes on as any other, unless it is one of those
// files: then it gets nothing at all. What is held is the prompt, the typed line with its echo and
// beeps, and a report: once it passes kHeldOutputBound before a key is read, the run ends with
// "Out of memory" (typing that never ends in a path, such as standard input from /dev/zero).
// Diagnostics for standard error wait for finish(), after the terminal is given back, and are
// dropped when standard error is one of those files.
//
// The break flag of DOS (AH=33h) is kept and changes nothing: SIGINT (Ctrl-C typed on a terminal
// that turns it into a signal, with standard input redirected and the keyboard not in raw mode,
// or a kill) ends the process as SIGTERM does, after the terminal is given back. The keyboard in
// raw mode reads Ctrl-C as a key.
//
// A `typedLine` comes before the keys or the bytes of standard input, whichever the program reads,
// followed by a carriage return, as if it had been typed: the path given on the command line.
class HostPlatform : public Platform, private OutputBuffer::Sink {
 public:
  // What standard output may hold before the copy is open: the prompt and a typed line of 255
  // bytes come to some 350, a report to some 70; the rest leaves room for the echo of keys that
  // edit the line and for beeps.
  static constexpr std::size_t kHeldOutputBound = 16 << 10;

  // `drives` from hostDriveTable().
  explicit HostPlatform(DriveTable drives,
                        const std::optional<std::string>& typedLine = std::nullopt);
  ~HostPlatform() override;

  // Finds the terminal and the keyboard; the screen model takes the terminal's layout. Only a run
  // that uses a terminal (one to draw on, or keys typed at one) installs the signal handlers
  // (host/posix/signals.h), reads the locale and sets up drawing: a run with neither makes none of
  // it. Returns none, or the terminal's type (TERM) when the screen would be drawn on a terminal
  // that cannot place its cursor: then nothing is taken over and nothing drawn.
  std::optional<std::string> start();
  // Writes out standard output, draws the last frame, gives the terminal back and puts back the
  // signal actions found by start()
  // and writes the diagnostics.
  void finish();

  DosVersion version() override { return {5, 0}; }
  std::uint8_t currentDrive() override { return files_.currentDrive(); }
  bool currentDirectory(std::uint8_t drive, std::string& directory) override {
    return files_.currentDirectory(drive, directory);
  }
  void nameTyped(const std::string& prepared, std::string_view typedLast) override {
    files_.nameTyped(prepared, typedLast);
  }
  DosAnswer createFile(const std::string& name) override;
  DosAnswer openFile(const std::string& name, std::uint8_t access) override;
  DosAnswer closeHandle(std::uint16_t handle) override;
  DosAnswer readHandle(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) override;
  DosAnswer writeHandle(std::uint16_t handle, const std::uint8_t* bytes,
                        std::uint16_t count) override;
  DosAnswer writeBlocks(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count,
                        std::uint16_t blockSize, std::size_t& written) override;
  // The copy's buffer: its full blocks wait and go out together, as kCopyBuffer bytes at once. A
  // write costs a system call whatever its size, and the page cache takes whole, aligned 64 KiB in
  // large pieces (about twice as fast as 64 KiB at any other place).
  static constexpr std::size_t kCopyBuffer = 64 * 1024;
  // With the block being filled, the waiting blocks make a full buffer.
  std::size_t writeBehind() const override { return kCopyBuffer - platform::kBlockSize; }
  // The frame clock is read once per host read of a file (readHandle): a frame found due there
  // is drawn at the next readHandle, and until then frameDue() says so.
  bool frameDue() override { return frameWanted_; }
  DosAnswer seekHandle(std::uint16_t handle, std::uint8_t method, std::int32_t distance) override;
  DosAnswer deviceInformation(std::uint16_t handle) override;
  DosAnswer setRawMode(std::uint16_t handle) override { return files_.setRawMode(handle); }
  std::uint16_t extendedError() override { return files_.extendedError(); }
  void directConsoleOutput(std::uint8_t character) override;
  void discardTypeAhead() override;
  void diskReset() override;
  std::uint8_t breakChecking() override { return signals_.breakChecking(); }
  void setBreakChecking(std::uint8_t on) override { signals_.setBreakChecking(on); }
  bool keyWaiting() override { return keyboard_.keyWaiting(); }
  PcKey readKey(bool enhanced) override;
  void pause(unsigned milliseconds) override;
  std::string standardOutputFailure() override;
  void writeDiagnostic(std::string_view line) override { diagnostics_ += line; }
  bool standardErrorApart() override;

 private:
  void deliver(const std::uint8_t* bytes, std::size_t count) override;
  void deliverSlices(const OutputBuffer::Slice* slices, std::size_t count) override;
  // Keeps the first failure of a write to standard output for the end to tell.
  void noteOutputError(int error) {
    if (error != 0 && standardOutputError_ == 0) standardOutputError_ = error;
  }
  // Writes out standard output and draws the screen (as soon as the frame interval allows),
  // before a wait for a key or for time.
  void present();
  // Notes the file the last open or creation opened.
  void noteOpened();
  // Whether descriptor `fd` is a file that an open or creation of the run opened.
  bool openedByRun(int fd) const;
  // Ends the hold of standard output: what was held is written out, or dropped when standard
  // output is a file of the run.
  void endHold();
  // Raises kOutOfMemory, once, when what is held has passed kHeldOutputBound.
  void boundTheHold();

  HostSignals signals_;  // first: its handlers go last, after the terminal is given back
  HostFileSystem files_;
  LocaleLookup locale_;  // before terminal_ and keyboard_, which ask it
  HostTerminal terminal_;
  TypedAhead typedAhead_;  // before keyboard_, which reads it
  HostKeyboard keyboard_;
  bool terminalUsed_ = false;  // start() took a terminal: the signal handlers are in place
  bool frameWanted_ = false;   // a frame was found due at a host read and waits for the next read
  HostError standardOutputError_ = 0;  // errno of the first write to standard output that failed
  bool holdingOutput_ = false;  // standard output is a regular file and the copy is not open yet
  bool holdRefused_ = false;    // the hold passed its bound: the run is ending
  std::string heldOutput_;
  std::vector<struct stat> runFiles_;  // the files the run's opens opened
  std::string diagnostics_;            // the lines for standard error, until finish()
};

}  // namespace destain::host
