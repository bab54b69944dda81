// host/keyboard/keyboard.cpp - the keyboard BIOS on the terminal of standard input, in raw mode.
#include "host/keyboard/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "host/keyboard/key_decoder.h"
#include "host/posix/signals.h"

namespace destain::host {

namespace {

constexpr PcKey kCtrlBreak{0x00, 0x00};
constexpr std::size_t kReadChunk = 256;
// Reads that discardTypeAhead() makes at most, so that a terminal that never stops sending
// cannot hold it.
constexpr int kMostDiscardReads = 64;

std::uint64_t nowMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

struct HostKeyboard::State {
  bool active = false;  // standard input is a terminal in raw mode
  bool ended = false;   // the terminal hung up or its input failed
  termios saved{};
  KeyDecoder decoder;
  std::function<void()> wake;
  TypedAhead* typedAhead = nullptr;
  // Asked for the keys of the high bytes before the first byte above 7Fh reaches the decoder,
  // which reads every other byte alike in both modes.
  std::function<const std::optional<HighByteKeys>&()> highBytes;

  void feed(std::uint8_t byte) {
    if (byte >= 0x80 && highBytes) {
      decoder.useSingleByteKeys(highBytes());
      highBytes = nullptr;
    }
    decoder.feed(&byte, 1, nowMs());
  }

  // Waits at most `timeoutMs` (-1: without end) for input and feeds one byte of it to the
  // decoder. One byte at a time: the decoder asks for a byte only while it has no key to give,
  // so every byte taken belongs to a key the program reads, and what is typed after the last
  // key it reads (the Enter that accepts the path) stays in the terminal for the shell.
  // A byte typed ahead comes first, at once. Returns false when a signal handler interrupted
  // the wait.
  bool pump(int timeoutMs, bool* took = nullptr) {
    if (took != nullptr) *took = false;
    if (std::uint8_t byte = 0; typedAhead != nullptr && typedAhead->take(&byte, 1) == 1) {
      feed(byte);
      if (took != nullptr) *took = true;
      return true;
    }
    pollfd watch{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&watch, 1, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) return false;
      if (errno != EAGAIN) ended = true;
      return true;
    }
    if (ready == 0) return true;
    std::uint8_t byte = 0;
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got > 0) {
      feed(byte);
      if (took != nullptr) *took = true;
    } else if (got < 0 && errno == EINTR) {
      return false;
    } else if (got == 0 || errno != EAGAIN) {
      ended = true;  // hung up (or the terminal is gone): no key will ever come
    }
    return true;
  }
};

HostKeyboard::HostKeyboard() : state_(std::make_unique<State>()) {}

HostKeyboard::~HostKeyboard() {
  finish();
}

void HostKeyboard::start(std::function<const std::optional<HighByteKeys>&()> highBytes) {
  State& s = *state_;
  // tcgetattr() answers what isatty() would, in the same call.
  if (s.active || tcgetattr(STDIN_FILENO, &s.saved) != 0) return;
  s.decoder.useSingleByteKeys(std::nullopt);
  s.highBytes = std::move(highBytes);
  termios raw = s.saved;
  // No echo and no line discipline; Ctrl-C, Ctrl-Z, Ctrl-\ and a line break arrive as keys;
  // Ctrl-S, Ctrl-Q, Ctrl-V and Ctrl-O too; CR stays apart from LF; all eight bits pass.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                                        PARMRK | INPCK);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  publishKeyboardModes(STDIN_FILENO, s.saved, raw);
  s.active = true;
  s.ended = false;
  s.decoder.clear();
}

bool HostKeyboard::keyWaiting() {
  State& s = *state_;
  if (!s.active) return false;
  // The bytes already sent, up to the end of the next key; at most kReadChunk of them, so that
  // a terminal that keeps sending bytes that make no key (replies it reports) cannot hold it.
  bool took = true;
  for (std::size_t looked = 0; took && !s.ended && looked < kReadChunk; ++looked) {
    if (s.decoder.ready(nowMs())) return true;
    s.pump(0, &took);
  }
  return s.ended || s.decoder.ready(nowMs());
}

PcKey HostKeyboard::readKey(bool enhanced) {
  State& s = *state_;
  if (!s.active) return kCtrlBreak;
  for (;;) {
    std::uint64_t now = nowMs();
    if (std::optional<PcKey> key = s.decoder.next(now)) {
      // The standard functions report the grey keys with character 00; a character E0 with
      // scan code 0 is the typed byte E0 and stays.
      if (!enhanced && key->character == platform::pc_keys::kEnhancedPrefix && key->scan != 0) {
        key->character = 0x00;
      }
      return *key;
    }
    if (s.ended) return kCtrlBreak;
    int timeout = -1;
    if (std::optional<std::uint64_t> deadline = s.decoder.deadline()) {
      timeout = *deadline > now ? static_cast<int>(*deadline - now) : 0;
    }
    if (!s.pump(timeout) && s.wake) s.wake();
  }
}

void HostKeyboard::setTypedAhead(TypedAhead* typedAhead) {
  state_->typedAhead = typedAhead;
}

void HostKeyboard::setWakeHandler(std::function<void()> wake) {
  state_->wake = std::move(wake);
}

void HostKeyboard::discardTypeAhead() {
  State& s = *state_;
  s.decoder.clear();
  if (!s.active) return;
  for (int i = 0; i < kMostDiscardReads && !s.ended; ++i) {
    pollfd watch{STDIN_FILENO, POLLIN, 0};
    if (::poll(&watch, 1, 0) <= 0) break;
    std::uint8_t bytes[kReadChunk];
    ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got == 0) s.ended = true;
    if (got <= 0) break;
  }
  tcflush(STDIN_FILENO, TCIFLUSH);
  s.decoder.clear();
}

void HostKeyboard::finish() {
  State& s = *state_;
  if (!s.active) return;
  s.active = false;
  withdrawKeyboardModes();
  // A stop gave the settings back already, and the terminal is the shell's now, in its own modes.
  if (terminalGivenAway()) return;
  // TCSANOW: keys typed ahead stay for whatever reads the terminal next. A failure here means
  // the terminal is gone; there is nothing left to give back and nowhere to report it.
  (void)tcsetattr(STDIN_FILENO, TCSANOW, &s.saved);
}

}  // namespace destain::host
