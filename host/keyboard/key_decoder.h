// host/keyboard/key_decoder.h - terminal input bytes to PC keys as the keyboard BIOS reports them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "host/keyboard/key_tables.h"
#include "host/posix/platform_names.h"
#include "platform/platform.h"

namespace destain::host {

// How long a byte that may still continue an escape sequence (a lone ESC, an unfinished control
// sequence, a split UTF-8 character) waits for the next byte before it is taken as it stands.
inline constexpr std::uint64_t kEscapeWaitMs = 50;
// Longest escape sequence held back; a longer one is skipped up to its final byte and dropped.
inline constexpr std::size_t kMaxSequenceBytes = 64;
// Decoded keys held at most; a key decoded while the queue is full is lost, as a full BIOS
// type-ahead buffer loses it.
inline constexpr std::size_t kMaxQueuedKeys = 256;

// A pure decoder: no system calls, no clock. The caller passes the arrival time of each chunk of
// bytes and the current time when it asks for a key, both in milliseconds of one steady clock.
//
// What it yields:
// - Plain bytes: CR Enter (1C,0D); LF Ctrl-Enter (1C,0A); TAB (0F,09); 7F Backspace (0E,08);
//   08 Ctrl-H (23,08); 00 Ctrl-2 (03,00); 01-1A Ctrl-letters with the letter's scan code;
//   1C-1F Ctrl-\ ] ^ _; printable ASCII with the scan code of its key on a US keyboard (shifted
//   characters share their key's code).
// - UTF-8 characters: the byte of the PC character set with that glyph and scan code 0, as a
//   character typed on the numeric pad with Alt arrives; glyphs of bytes 01-1F and 7F give those
//   bytes. A character the set lacks, or malformed UTF-8, gives kRefusedKey. High bytes are never
//   taken as Alt. With the keys of a single-byte character set given (useSingleByteKeys), each
//   high byte is one character instead, as that table says.
// - A lone ESC, once kEscapeWaitMs passed with no further byte: Esc (01,1B). ESC followed by a
//   key's byte within the wait: that key with Alt (letters, digits, minus and equals with their
//   Alt scan codes and character 0; other punctuation with its key's scan code and character 0;
//   Alt-Space (39,20); Alt-Enter, Alt-Tab, Alt-Backspace). ESC before a non-ASCII character or a
//   Ctrl-letter gives no key (the PC has no Alt form of it). ESC ESC then anything but a sequence
//   is Esc followed by ESC handled afresh, so a held-down Esc repeats.
// - ESC [ and ESC O that stay alone for the wait are Alt-[ (1A,00) and Alt-O (18,00); ESC ] and
//   ESC P alone are Alt-] (1B,00) and Alt-P (19,00).
// - The control sequences (CSI) and SS3 forms that xterm, VTE, tmux, rxvt and the Linux console
//   send for cursor, editing and function keys, with Shift, Alt and Ctrl as the modifier
//   parameter, the rxvt finals ^ $ @ or a second ESC in front say; CSI u and CSI 27;m;c~ keys.
//   When two modifiers come together Alt wins over Ctrl, and Ctrl over Shift, as in the BIOS.
//   The grey cursor keys (arrows, Home, End, PgUp, PgDn, Ins, Del) and their Shift and Ctrl forms
//   come in the enhanced form, character E0; their Alt forms and every other extended key have
//   character 00. Keypad 5 (CSI E, CSI G) is (4C,00).
// - CSI r;c R is modified F3 only as CSI 1;m R with a modifier 2-16; any other R (a cursor
//   position report) is dropped. rxvt's Shift-F1 and Shift-F2 are F11 and F12 (same bytes).
// - Every other sequence that parses as one (focus reports, mouse reports, unknown finals,
//   private-parameter replies, OSC and DCS strings up to ST or BEL) is dropped whole. A sequence
//   cut by a byte that cannot belong to it is dropped and that byte is decoded afresh.
class KeyDecoder {
 public:
  // Decodes `count` bytes that arrived at `nowMs`. What was held back is first resolved as it
  // stands when its wait had passed by `nowMs`. Never fails.
  void feed(const std::uint8_t* bytes, std::size_t count, std::uint64_t nowMs);
  // Takes the next decoded key; bytes held back whose wait has passed by `nowMs` are resolved
  // first. Returns none when no key is ready yet.
  std::optional<PcKey> next(std::uint64_t nowMs);
  // Whether next(nowMs) would return a key; takes none.
  bool ready(std::uint64_t nowMs);
  // The time at which the bytes held back will be resolved, or none when nothing is held back.
  std::optional<std::uint64_t> deadline() const;
  // Whether bytes are held back waiting for a possible continuation.
  bool pending() const { return mode_ != Mode::kGround; }
  // Forgets every decoded key and every byte held back.
  void clear();
  // Reads high bytes as the characters of a single-byte set (`keys`), or as UTF-8 (none).
  void useSingleByteKeys(const std::optional<HighByteKeys>& keys) { highBytes_ = keys; }

 private:
  enum class Mode : std::uint8_t {
    kGround,
    kEscape,         // ESC seen
    kEscapeEscape,   // ESC ESC seen: maybe an Alt-modified sequence
    kControl,        // inside CSI
    kSingleShift,    // inside SS3
    kLinuxFunction,  // CSI [ seen: the Linux console's F1-F5
    kMouse,          // CSI M: three raw bytes follow
    kString,         // inside an OSC or DCS string
    kStringEscape,   // ESC inside a string: ST when a backslash follows
    kSkip,           // an overlong sequence, skipped up to its final byte
    kUtf8,           // inside a multi-byte UTF-8 character
  };

  // Decoding one byte: `take` hands it to the step of the mode the decoder is in.
  void take(std::uint8_t byte);
  void takeGround(std::uint8_t byte);
  void startCharacter(std::uint8_t byte);
  void takeContinuation(std::uint8_t byte);
  void endCharacter(PcKey key);
  void startEscape();
  void takeAfterEscape(std::uint8_t byte);
  void takeAfterTwoEscapes(std::uint8_t byte);
  void takeControl(std::uint8_t byte);
  void takeSequence(std::uint8_t byte);
  void takeLinuxFunction(std::uint8_t byte);
  void takeString(std::uint8_t byte);
  void takeSkipped(std::uint8_t byte);
  void expire();
  void push(std::optional<PcKey> key);
  void abandon(std::uint8_t byte);
  void finishControl(std::uint8_t finalByte);
  void finishSingleShift(std::uint8_t finalByte);
  void finishCharacter();

  std::array<PcKey, kMaxQueuedKeys> keys_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;

  Mode mode_ = Mode::kGround;
  std::array<std::uint8_t, kMaxSequenceBytes> body_{};  // parameter and intermediate bytes
  std::size_t length_ = 0;
  bool alt_ = false;             // the sequence came after an extra ESC
  std::uint8_t introducer_ = 0;  // ']' or 'P' for a string
  int remaining_ = 0;            // bytes still due (UTF-8, mouse report)
  char32_t codePoint_ = 0;
  std::uint8_t nextLow_ = 0x80;  // range of the next UTF-8 continuation byte
  std::uint8_t nextHigh_ = 0xBF;
  bool dropCharacter_ = false;  // the UTF-8 character followed an ESC: it gives no key
  std::uint64_t lastByteMs_ = 0;
  std::optional<HighByteKeys> highBytes_;  // none: UTF-8
};

}  // namespace destain::host
