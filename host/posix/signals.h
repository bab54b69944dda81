// host/posix/signals.h - the process signals while DESTAIN holds the terminal: give it back first.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "host/posix/platform_names.h"

namespace destain::host {

// Blocks, for its lifetime, the signals whose handlers touch the terminal (the ending signals,
// SIGTSTP, SIGCONT and SIGWINCH), so that a handler never sees the terminal half taken or half
// given back. Not the crash signals, and not SIGTTIN and SIGTTOU, which stop a process that uses
// the terminal from the background. The mask found is set again at the end.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t previous_;
};

// The handlers that give the terminal back on every way out that is not the program's own end.
//
//   SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2: give the terminal back, put the
//     action found at start back (the default in any ordinary start), and raise the signal again,
//     so that the process ends as the signal would end it, and a calling shell's loop or xargs
//     sees that it was interrupted. A Ctrl-C typed at the keyboard in raw mode is a key, not a
//     signal.
//   SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE, SIGSYS, SIGXCPU (on an alternate stack, so that a
//     stack overflow is handled too): the same; a fault raised by the processor itself is not
//     raised again but re-executed under the action found, which then reports it (a core dump,
//     or a sanitizer's report). The program's own steps do no division, so an arithmetic fault
//     is a crash of the process like the others, not an error the program reports.
//   SIGTSTP, SIGTTIN, SIGTTOU: give the terminal back and stop with the default action.
//   SIGCONT: when the process is in the foreground again, take the terminal again (the keyboard's
//     raw mode) and ask for a whole new frame (takeResume()); in the background the terminal is
//     left to the shell and nothing is drawn (terminalGivenAway()).
//
// A signal found ignored at start stays ignored. The handlers only store flags, write the
// precomputed restoring bytes and set the precomputed terminal modes: everything they use is
// published beforehand with publishTerminalRestore() and publishKeyboardModes().
class HostSignals {
 public:
  HostSignals() = default;
  // finish(), if it has not run.
  ~HostSignals();
  HostSignals(const HostSignals&) = delete;
  HostSignals& operator=(const HostSignals&) = delete;

  // Installs the handlers and the alternate signal stack. Call it with SignalBlock in force.
  // A handler the system refuses is left out (the signal then keeps the action it had).
  void start();
  // Puts back every action and the signal stack that start() found. Safe to call more than once.
  void finish();

  // Ctrl-C checking, the system's break flag, kept as set (1 at first). It changes no signal:
  // SIGINT comes only from outside the program's own keyboard (a batch run's process group, a
  // kill), and it ends the process whatever the flag says, as SIGTERM does.
  std::uint8_t breakChecking() const;
  void setBreakChecking(std::uint8_t on);

 private:
  bool started_ = false;
  std::uint8_t breakChecking_ = 1;
  std::unique_ptr<char[]> alternateStack_;
  stack_t previousStack_{};
};

// The most bytes publishTerminalRestore() keeps.
constexpr std::size_t kMostRestoreBytes = 512;

// Makes `bytes` what a handler writes to the terminal `fd` to give it back. Returns false, and
// keeps what was published before, when `bytes` is longer than kMostRestoreBytes. Never blocks a
// handler: the new bytes take effect in one step once they are complete.
bool publishTerminalRestore(int fd, std::string_view bytes);
// No bytes are written by a handler any more (the terminal was given back, or is gone).
void withdrawTerminalRestore();

// Makes the keyboard's terminal `fd` one a handler gives back with the modes `found` and takes
// again with the modes `taken` (both set with TCSANOW: keys typed ahead are kept).
void publishKeyboardModes(int fd, const termios& found, const termios& taken);
// No modes are set by a handler any more.
void withdrawKeyboardModes();

// Whether the process was continued (SIGCONT) in the foreground since the last call; clears it.
// The terminal may show anything after a stop: the next frame must draw everything.
bool takeResume();
// Whether the terminal belongs to others now: the process was stopped and is not back in the
// foreground. Nothing is drawn then.
bool terminalGivenAway();

// Makes the process ignore SIGPIPE and SIGXFSZ, process-wide: a write to a pipe that lost its
// reader must come back refused, and one past the file-size limit short, for the writer to tell,
// instead of ending the process.
void ignoreWriteSignals();

}  // namespace destain::host
