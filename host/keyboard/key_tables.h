// host/keyboard/key_tables.h - PC keys of terminal characters and key names: codes and modifiers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "host/posix/platform_names.h"
#include "platform/pc_keys.h"
#include "platform/platform.h"

namespace destain::host {

// The key reported for a typed character that the PC character set lacks (and for bytes that are
// no valid UTF-8): Ctrl-G, which the line editor refuses with one beep. No terminal byte reaches
// the editor as such.
inline constexpr PcKey kRefusedKey{platform::pc_keys::scanOf('g'), 0x07};

// The key each byte 80h-FFh gives when the terminal's character set is one of single bytes.
using HighByteKeys = std::array<PcKey, 128>;

// The keys of the high bytes of a single-byte character set: `decode` gives the character a byte
// stands for there, or none. The key is the byte of the PC character set with that glyph and scan
// code 0, or kRefusedKey where the PC set lacks it or the byte stands for nothing.
HighByteKeys singleByteKeys(const std::function<std::optional<char32_t>(std::uint8_t)>& decode);

// The modifier keys held with a key.
struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// The xterm modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8); Meta counts as Alt, the
// higher bits (Super, Hyper, lock states) are ignored. Absent (0) or 1: none.
Modifiers modifiersOf(int parameter);

// The keys a terminal names by a sequence rather than by a character.
enum class Named : std::uint8_t {
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kCenter,  // keypad 5
  kTab,
  kEnter,
  kBackspace,
  kEsc,
  kF1,  // F1 to F12 follow in order
};

// Function key `number`, 1 to 12.
constexpr Named functionKey(int number) {
  return static_cast<Named>(static_cast<int>(Named::kF1) + number - 1);
}

// The PC key of a named key with modifiers; Alt wins over Ctrl, Ctrl over Shift. None where the PC
// has no code for the combination (Alt with keypad 5).
std::optional<PcKey> namedKey(Named key, Modifiers m);

// The key of one plain byte below 80h other than ESC: control bytes as their Ctrl keys, printable
// ASCII with the scan code of its key on a US keyboard.
PcKey plainKey(std::uint8_t byte);

// The key of ESC followed by `byte` (below 80h): the byte's key with Alt; none for a Ctrl-letter,
// which the PC has no Alt form of.
std::optional<PcKey> altKey(std::uint8_t byte);

// The key of Ctrl with printable ASCII `byte`, when the PC has one.
std::optional<PcKey> ctrlKey(std::uint8_t byte);

// A typed character beyond ASCII: its byte of the PC character set with scan code 0, or
// kRefusedKey where the set lacks it.
PcKey characterKey(char32_t codePoint);

// A key reported by its Unicode code point with modifiers (CSI code;m u, CSI 27;m;code ~); none
// for code points of functional keys and combinations the PC has no code for.
std::optional<PcKey> codePointKey(int code, Modifiers m);

// The key number of CSI n ~ (VT220 and xterm, rxvt, the Linux console): the key and whether the
// number is the shifted one (rxvt and the Linux console send F13-F20 for Shift-F3 to Shift-F10).
struct TildeKey {
  Named key;
  bool shifted;
};
// None for a number that names no key.
std::optional<TildeKey> tildeKey(int number);

// The keypad key of SS3 `finalByte` in application keypad mode (j-y and X for * + , - . / 0-9 =),
// with its scan code and character; none for any other final.
std::optional<PcKey> keypadKey(std::uint8_t finalByte);

}  // namespace destain::host
