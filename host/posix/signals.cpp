// host/posix/signals.cpp - signal handlers that give the terminal back before the process stops
// or ends, and take it again when the process is continued.
#include "host/posix/signals.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

namespace destain::host {

namespace {

enum class Kind {
  kEnd,       // ends the process by default: given back, then ended as the signal would
  kCrash,     // a fault: the same, and a fault of the processor is re-executed, not raised
  kStop,      // stops the process by default: given back, then stopped
  kContinue,  // the terminal taken again
};

struct Handled {
  int number;
  Kind kind;
};

constexpr Handled kHandled[] = {
    {SIGTERM, Kind::kEnd},  {SIGHUP, Kind::kEnd},   {SIGQUIT, Kind::kEnd},
    {SIGINT, Kind::kEnd},   {SIGALRM, Kind::kEnd},  {SIGUSR1, Kind::kEnd},
    {SIGUSR2, Kind::kEnd},  {SIGXCPU, Kind::kEnd},  {SIGSEGV, Kind::kCrash},
    {SIGBUS, Kind::kCrash}, {SIGILL, Kind::kCrash}, {SIGABRT, Kind::kCrash},
    {SIGFPE, Kind::kCrash}, {SIGSYS, Kind::kCrash}, {SIGTSTP, Kind::kStop},
    {SIGTTIN, Kind::kStop}, {SIGTTOU, Kind::kStop}, {SIGCONT, Kind::kContinue},
};
constexpr std::size_t kHandledCount = std::size(kHandled);

// The signals SignalBlock blocks. Not SIGTTIN and SIGTTOU: a process started in the background
// must stop at its first use of the terminal, not take it from the shell.
constexpr int kBlocked[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGINT,  SIGALRM, SIGUSR1,
                            SIGUSR2, SIGXCPU, SIGTSTP, SIGCONT, SIGWINCH};

sigset_t blockedSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kBlocked) sigaddset(&set, number);
  return set;
}

// What every handler blocks while it runs: those, and SIGTTOU, so that giving the terminal back
// cannot itself stop the process half way.
sigset_t handlerMask() {
  sigset_t set = blockedSet();
  sigaddset(&set, SIGTTIN);
  sigaddset(&set, SIGTTOU);
  return set;
}

struct RestoreBytes {
  int fd;
  std::size_t length;
  char bytes[kMostRestoreBytes];
};

// Everything the handlers read, published by the terminal and the keyboard before it is needed.
// A handler may only read what is complete, so the terminal's bytes have two buffers: new bytes
// go into the one not in use and `liveTerminal` then switches to it in one store (after a signal
// fence, so that the stores cannot be reordered past it). The program has one thread: a handler
// only ever interrupts the code that publishes, never runs beside it.
//
// This is the one piece of mutable static state of the program besides the resize flag of
// host/terminal/terminal.cpp: a signal handler can reach nothing else.
struct HandlerState {
  RestoreBytes terminal[2];
  volatile std::sig_atomic_t liveTerminal;  // 0: none published, else 1 + the buffer in use
  int keyboardFd;
  termios keyboardFound;
  termios keyboardTaken;
  volatile std::sig_atomic_t keyboardHeld;  // the modes above are published
  volatile std::sig_atomic_t givenAway;     // stopped, and not back in the foreground since
  volatile std::sig_atomic_t resumed;       // continued in the foreground: redraw everything
  struct sigaction found[kHandledCount];    // the actions start() found
  bool installed[kHandledCount];            // start() installed a handler (found put back later)
};

HandlerState handlers{};

std::size_t indexOf(int number) {
  for (std::size_t i = 0; i < kHandledCount; ++i) {
    if (kHandled[i].number == number) return i;
  }
  return 0;
}

// Async-signal-safe: write() and poll() only. A terminal that will not take the bytes within a
// few tenths of a second is left as it is: a handler must not hang the end of the process.
void writeRestoreBytes() {
  const int live = handlers.liveTerminal;
  std::atomic_signal_fence(std::memory_order_acquire);
  if (live == 0) return;
  const RestoreBytes& restore = handlers.terminal[live - 1];
  const char* next = restore.bytes;
  std::size_t left = restore.length;
  int waits = 0;
  while (left > 0) {
    const ssize_t written = ::write(restore.fd, next, left);
    if (written > 0) {
      next += written;
      left -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits++ < 4) {
      pollfd ready{restore.fd, POLLOUT, 0};
      ::poll(&ready, 1, 100);
    } else {
      return;
    }
  }
}

void giveTerminalBack() {
  if (handlers.givenAway != 0) return;
  writeRestoreBytes();
  if (handlers.keyboardHeld != 0) {
    std::atomic_signal_fence(std::memory_order_acquire);
    ::tcsetattr(handlers.keyboardFd, TCSANOW, &handlers.keyboardFound);
  }
}

void unblockAndRaise(int number) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(number);
}

// Stops the process with the default action of `number`, a stop signal, and returns once it is
// continued. The handler of `number` and the signal mask are as before afterwards.
void stopProcess(int number) {
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(number, &stop, &ours);
  sigset_t before;
  sigprocmask(SIG_SETMASK, nullptr, &before);
  unblockAndRaise(number);  // the process stops here until it is continued
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(number, &ours, nullptr);
}

// Takes the terminal again after a stop, if the process is its foreground process group.
// Continued in the background (a shell's bg), the process stops again at once, as it would at its
// next use of the terminal (SIGTTOU): the terminal stays the shell's, in the shell's modes, until
// the process is continued in the foreground, which sends SIGCONT again.
void takeTerminalAgain() {
  int fd = -1;
  if (handlers.keyboardHeld != 0) {
    fd = handlers.keyboardFd;
  } else if (const int live = handlers.liveTerminal; live != 0) {
    fd = handlers.terminal[live - 1].fd;
  }
  std::atomic_signal_fence(std::memory_order_acquire);
  if (fd >= 0 && ::tcgetpgrp(fd) != ::getpgrp()) {
    handlers.givenAway = 1;
    stopProcess(SIGTTOU);
    // Continued: SIGCONT's handler, blocked until this handler returns, looks again.
    return;
  }
  if (handlers.keyboardHeld != 0) {
    ::tcsetattr(handlers.keyboardFd, TCSANOW, &handlers.keyboardTaken);
  }
  handlers.givenAway = 0;
  handlers.resumed = 1;
}

extern "C" void onEnd(int number, siginfo_t* info, void*) {
  const int savedErrno = errno;
  giveTerminalBack();
  handlers.givenAway = 1;
  const std::size_t index = indexOf(number);
  const struct sigaction action = handlers.found[index];
  sigaction(number, &action, nullptr);
  // A fault of the processor itself (si_code above 0) happens again when the handler returns, now
  // under the action found, which reports it with its own address. One sent by a process is sent
  // again.
  if (kHandled[index].kind == Kind::kCrash && info != nullptr && info->si_code > 0) {
    errno = savedErrno;
    return;
  }
  unblockAndRaise(number);
  // Back here only when the action found was a handler that returned.
  errno = savedErrno;
}

extern "C" void onStop(int number, siginfo_t*, void*) {
  const int savedErrno = errno;
  giveTerminalBack();
  handlers.givenAway = 1;
  stopProcess(number);
  // A stop the system discarded (an orphaned process group) comes straight back: take the
  // terminal again at once. After a real stop SIGCONT's handler does the same, harmlessly again.
  takeTerminalAgain();
  errno = savedErrno;
}

extern "C" void onContinue(int, siginfo_t*, void*) {
  const int savedErrno = errno;
  takeTerminalAgain();
  errno = savedErrno;
}

// Installs the handler of kHandled[index] and keeps the action it replaces, in one call. A signal
// the process was started to ignore (nohup, a background job) stays ignored: its action found is
// put back at once. A blocked signal that arrived meanwhile is discarded by that, as it would have
// been; one not blocked in that moment is taken by the handler, as it would be a moment later.
bool install(std::size_t index) {
  struct sigaction action {};
  action.sa_mask = handlerMask();
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  switch (kHandled[index].kind) {
    case Kind::kEnd:
      action.sa_sigaction = onEnd;
      break;
    case Kind::kCrash:
      action.sa_sigaction = onEnd;
      action.sa_flags |= SA_ONSTACK;
      break;
    case Kind::kStop:
      action.sa_sigaction = onStop;
      break;
    case Kind::kContinue:
      action.sa_sigaction = onContinue;
      break;
  }
  const int number = kHandled[index].number;
  struct sigaction& found = handlers.found[index];
  if (sigaction(number, &action, &found) != 0) return false;
  if (!(found.sa_flags & SA_SIGINFO) && found.sa_handler == SIG_IGN) {
    sigaction(number, &found, nullptr);
    return false;
  }
  return true;
}

}  // namespace

SignalBlock::SignalBlock() {
  const sigset_t set = blockedSet();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalBlock::~SignalBlock() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

HostSignals::~HostSignals() {
  finish();
}

void HostSignals::start() {
  if (started_) return;
  started_ = true;
  // The crash handlers run on a stack of their own: a stack overflow leaves none to run on.
  const std::size_t size = std::max<std::size_t>(64 * 1024, SIGSTKSZ);
  alternateStack_.reset(new char[size]);  // not cleared: pages are only touched when used
  stack_t stack{};
  stack.ss_sp = alternateStack_.get();
  stack.ss_size = size;
  if (sigaltstack(&stack, &previousStack_) != 0) {
    alternateStack_.reset();
  }
  handlers.givenAway = 0;
  handlers.resumed = 0;
  for (std::size_t i = 0; i < kHandledCount; ++i) {
    handlers.installed[i] = install(i);
  }
}

void HostSignals::finish() {
  if (!started_) return;
  started_ = false;
  for (std::size_t i = 0; i < kHandledCount; ++i) {
    if (handlers.installed[i]) sigaction(kHandled[i].number, &handlers.found[i], nullptr);
    handlers.installed[i] = false;
  }
  if (alternateStack_) {
    sigaltstack(&previousStack_, nullptr);
    alternateStack_.reset();
  }
  handlers.givenAway = 0;
  handlers.resumed = 0;
}

std::uint8_t HostSignals::breakChecking() const {
  return breakChecking_;
}

void HostSignals::setBreakChecking(std::uint8_t on) {
  breakChecking_ = on != 0 ? 1 : 0;
}

bool publishTerminalRestore(int fd, std::string_view bytes) {
  if (bytes.size() > kMostRestoreBytes) return false;
  const int next = handlers.liveTerminal == 1 ? 2 : 1;
  RestoreBytes& restore = handlers.terminal[next - 1];
  restore.fd = fd;
  restore.length = bytes.size();
  std::memcpy(restore.bytes, bytes.data(), bytes.size());
  std::atomic_signal_fence(std::memory_order_release);
  handlers.liveTerminal = next;
  return true;
}

void withdrawTerminalRestore() {
  handlers.liveTerminal = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void publishKeyboardModes(int fd, const termios& found, const termios& taken) {
  handlers.keyboardHeld = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  handlers.keyboardFd = fd;
  handlers.keyboardFound = found;
  handlers.keyboardTaken = taken;
  std::atomic_signal_fence(std::memory_order_release);
  handlers.keyboardHeld = 1;
}

void withdrawKeyboardModes() {
  handlers.keyboardHeld = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool takeResume() {
  if (handlers.resumed == 0) return false;
  handlers.resumed = 0;
  return true;
}

bool terminalGivenAway() {
  return handlers.givenAway != 0;
}

void ignoreWriteSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace destain::host
