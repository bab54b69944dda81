// host/keyboard/keyboard.h - the keyboard BIOS on a host terminal: terminal bytes in, PC keys out.
#pragma once

#include <functional>
#include <memory>

#include "host/keyboard/key_decoder.h"
#include "host/keyboard/typed_ahead.h"
#include "host/posix/platform_names.h"
#include "platform/platform.h"

namespace destain::host {

// Reads keys from the terminal on standard input (when it is one) in raw mode. With standard input
// not a terminal it does nothing: no key is ever waiting and readKey() gives Ctrl-Break.
class HostKeyboard {
 public:
  HostKeyboard();
  // Gives the terminal its settings back if finish() has not.
  ~HostKeyboard();
  HostKeyboard(const HostKeyboard&) = delete;
  HostKeyboard& operator=(const HostKeyboard&) = delete;

  // Puts the terminal on standard input, if it is one, into raw mode for the whole run: no echo,
  // no line editing, no signal keys, no flow control, CR kept apart from LF. Remembers the
  // settings it found and publishes both to the signal handlers (host/posix/signals.h), which give
  // the found ones back before the process stops or ends and take raw mode again when it is
  // continued. A terminal that refuses the settings is left alone and read as none. High bytes
  // are read as the characters of a single-byte set where `highBytes` gives its keys, else as
  // UTF-8; `highBytes` is asked once, when the first byte above 7Fh comes.
  void start(std::function<const std::optional<HighByteKeys>&()> highBytes = {});
  // Keys come from the bytes of `typedAhead` (which the caller keeps) before the
  // terminal's, decoded as the terminal's are, while any is left.
  void setTypedAhead(TypedAhead* typedAhead);
  // `wake` is called while readKey() waits, each time a signal handler interrupted the wait (a
  // resume, a resize), so that the screen can be drawn again before any key comes.
  void setWakeHandler(std::function<void()> wake);
  // Whether a key is waiting; never blocks. Reads what the terminal has sent up to the end of
  // the next key, and not a byte beyond it: keys typed after the last one the program reads stay
  // in the terminal for whatever reads it next. A lone ESC counts only once its wait
  // (kEscapeWaitMs) has passed. True once the terminal hung up.
  bool keyWaiting();
  // Waits for the next key and takes it (and only its bytes), as the BIOS reports it; `enhanced`
  // keeps character E0 of the grey cursor keys, else they report 00. A typed character the PC
  // character set lacks comes as Ctrl-G (kRefusedKey). When the terminal hangs up or fails, returns
  // Ctrl-Break {0,0}, so the program ends through its break ending instead of waiting forever.
  PcKey readKey(bool enhanced);
  // Drops every key typed ahead: decoded keys, bytes of an unfinished sequence and what the
  // terminal holds unread.
  void discardTypeAhead();
  // Gives the terminal the settings start() found, at once (keys typed ahead are kept for the
  // next reader). Safe to call more than once.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace destain::host
