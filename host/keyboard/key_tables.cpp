// host/keyboard/key_tables.cpp - PC keys of terminal characters and key names: codes, modifiers.
#include "host/keyboard/key_tables.h"

#include <string_view>

#include "platform/cp437.h"
#include "platform/pc_keys.h"

namespace destain::host {

namespace {

using namespace platform::pc_keys;

// The character code the Esc key and Ctrl-[ give: ESC.
constexpr auto kEscCode = static_cast<std::uint8_t>(ecma48::kEscape);

// The character the shifted key gives, and the scan code of the key, for printable ASCII on a
// US keyboard.
struct AsciiKey {
  std::uint8_t scan = 0;
  std::uint8_t shifted = 0;
};

// Built at compile time from the key rows. Both characters of a key get the same entry, so 'a' and
// 'A' each lead to the scan code of that key and to 'A', and shifting an already shifted character
// leaves it as it is. Characters that no row holds keep 0 in both fields.
constexpr std::array<AsciiKey, 128> kAsciiKeys = [] {
  std::array<AsciiKey, 128> keys{};
  for (const KeyRow& row : kKeyRows) {
    for (std::size_t i = 0; i < row.plain.size(); ++i) {
      // Scan codes run on along a row, so the key at position i has the row's first code plus i.
      // The two strings of a row must be equally long and in the same key order.
      auto scan = static_cast<std::uint8_t>(row.firstScan + i);
      auto plain = static_cast<std::uint8_t>(row.plain[i]);
      auto shifted = static_cast<std::uint8_t>(row.shifted[i]);
      keys[plain] = {scan, shifted};
      keys[shifted] = {scan, shifted};
    }
  }
  return keys;
}();

// Whether `c` is an ASCII letter of either case.
constexpr bool isLetter(std::uint8_t c) {
  // Setting bit 20h folds upper case onto lower: 'A' (41) becomes 61. The neighbours stay outside
  // the range: '@' becomes 60, below 'a', and '[' becomes 7B, above 'z'.
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// Scan codes of the grey keys: plain and Shift, Ctrl, Alt.
struct GreyKey {
  std::uint8_t plain;
  std::uint8_t ctrl;
  std::uint8_t alt;
};
// Indexed by the value of Named, so the rows must keep the order of kUp to kDelete there.
constexpr GreyKey kGreyKeys[] = {
    {kScanUp, kScanCtrlUp, kScanAltUp},
    {kScanDown, kScanCtrlDown, kScanAltDown},
    {kScanRight, kScanCtrlRight, kScanAltRight},
    {kScanLeft, kScanCtrlLeft, kScanAltLeft},
    {kScanHome, kScanCtrlHome, kScanAltHome},
    {kScanEnd, kScanCtrlEnd, kScanAltEnd},
    {kScanPageUp, kScanCtrlPageUp, kScanAltPageUp},
    {kScanPageDown, kScanCtrlPageDown, kScanAltPageDown},
    {kScanInsert, kScanCtrlInsert, kScanAltInsert},
    {kScanDelete, kScanCtrlDelete, kScanAltDelete},
};

}  // namespace

Modifiers modifiersOf(int parameter) {
  Modifiers modifiers;
  // Without this, an absent parameter (0) would give bits of -1 below, which reads as all three
  // modifiers held.
  if (parameter < 2) return modifiers;
  // Parameter 6 gives 5, Shift and Ctrl; parameter 9 gives 8, which counts as Alt.
  int bits = parameter - 1;
  modifiers.shift = (bits & 1) != 0;
  modifiers.alt = (bits & (2 | 8)) != 0;
  modifiers.ctrl = (bits & 4) != 0;
  return modifiers;
}

std::optional<PcKey> namedKey(Named key, Modifiers m) {
  auto index = static_cast<int>(key);
  // This test and the one for kF1 rely on the order of Named: grey keys first, function keys last,
  // the rest between them.
  if (key <= Named::kDelete) {
    const GreyKey& grey = kGreyKeys[index];
    if (m.alt) return PcKey{grey.alt, 0x00};
    // Shift has no code of its own on a grey key, so it falls to the plain one.
    return PcKey{m.ctrl ? grey.ctrl : grey.plain, kEnhancedPrefix};
  }
  if (key >= Named::kF1) {
    int n = index - static_cast<int>(Named::kF1);  // 0 to 11
    std::uint8_t scan;
    if (n < 10) {
      std::uint8_t first = m.alt     ? kScanAltF1
                           : m.ctrl  ? kScanCtrlF1
                           : m.shift ? kScanShiftF1
                                     : kScanF1;
      scan = static_cast<std::uint8_t>(first + n);
    } else {
      // F11 and F12 have a block of codes apart from F1 to F10, hence the second base. Ctrl-F12
      // has n = 11 and gets kScanCtrlF11 + 1.
      std::uint8_t first = m.alt     ? kScanAltF11
                           : m.ctrl  ? kScanCtrlF11
                           : m.shift ? kScanShiftF11
                                     : kScanF11;
      scan = static_cast<std::uint8_t>(first + n - 10);
    }
    return PcKey{scan, 0x00};
  }
  switch (key) {
    case Named::kCenter:
      if (m.alt) return std::nullopt;
      return PcKey{m.ctrl ? kScanCtrlCenter : kScanCenter, 0x00};
    case Named::kTab:
      if (m.alt) return PcKey{kScanAltTab, 0x00};
      if (m.ctrl) return PcKey{kScanCtrlTab, 0x00};
      // Shift-Tab differs from Tab only by its character 00; the scan code is the same.
      return PcKey{kScanTab, static_cast<std::uint8_t>(m.shift ? 0x00 : 0x09)};
    case Named::kEnter:
      if (m.alt) return PcKey{kScanEnter, 0x00};
      return PcKey{kScanEnter, static_cast<std::uint8_t>(m.ctrl ? 0x0A : 0x0D)};
    case Named::kBackspace:
      if (m.alt) return PcKey{kScanBackspace, 0x00};
      return PcKey{kScanBackspace, static_cast<std::uint8_t>(m.ctrl ? 0x7F : 0x08)};
    case Named::kEsc:
      return PcKey{kScanEsc, m.alt ? std::uint8_t{0x00} : kEscCode};
    default:
      return std::nullopt;
  }
}

PcKey plainKey(std::uint8_t byte) {
  // These bytes must be picked out before the general rule below: 09, 0A and 0D would otherwise
  // come out as Ctrl-I, Ctrl-J and Ctrl-M.
  switch (byte) {
    case 0x00:
      return {kScanCtrl2, 0x00};
    case 0x09:
      return {kScanTab, 0x09};
    case 0x0A:
      return {kScanEnter, 0x0A};  // Ctrl-Enter
    case 0x0D:
      return {kScanEnter, 0x0D};
    case 0x1C:
      return {scanOf('\\'), 0x1C};  // Ctrl-backslash
    case 0x1D:
      return {scanOf(']'), 0x1D};  // Ctrl-]
    case 0x1E:
      return {scanOf('^'), 0x1E};  // Ctrl-^
    case 0x1F:
      return {scanOf('_'), 0x1F};  // Ctrl-_
    case 0x7F:
      return {kScanBackspace, 0x08};
    default:
      break;
  }
  // Byte 03 looks up 'a' + 2, so it gets the scan code of 'c' and keeps 03 as its character.
  if (byte < 0x20) return {kAsciiKeys['a' + byte - 1].scan, byte};  // Ctrl-letters, 08 Ctrl-H
  return {kAsciiKeys[byte].scan, byte};
}

std::optional<PcKey> altKey(std::uint8_t byte) {
  // Backspace, Tab and Enter are themselves below 20h, so they must be handled before the test
  // that turns control bytes away.
  switch (byte) {
    case 0x08:
    case 0x7F:
      return PcKey{kScanBackspace, 0x00};
    case 0x09:
      return PcKey{kScanAltTab, 0x00};
    case 0x0D:
      return PcKey{kScanEnter, 0x00};
    case ' ':
      return PcKey{kScanSpace, 0x20};
    default:
      break;
  }
  if (byte < 0x20) return std::nullopt;  // Ctrl-Alt-letter: the BIOS has no code for it
  std::uint8_t scan = kAsciiKeys[byte].scan;
  // The digit row has its own Alt codes, in the same key order: '=' lies 11 after '1', so it gets
  // kScanAlt1 + 11. A shifted character such as '!' shares its key's scan code and ends up the
  // same as '1'. Other keys keep their scan code.
  if (scan >= kScan1 && scan <= kScanEquals) {  // 1-0 - =
    scan = static_cast<std::uint8_t>(scan - kScan1 + kScanAlt1);
  }
  return PcKey{scan, 0x00};
}

std::optional<PcKey> ctrlKey(std::uint8_t byte) {
  // The low five bits of a letter are its control byte in either case: 'C' (43) gives 03. Going
  // through plainKey() makes Ctrl-I Tab, Ctrl-J Ctrl-Enter and Ctrl-M Enter, just as when the
  // terminal sends the bare byte.
  if (isLetter(byte)) return plainKey(static_cast<std::uint8_t>(byte & 0x1F));
  switch (byte) {
    case ' ':
    case '2':
    case '@':
      return PcKey{kScanCtrl2, 0x00};
    case '[':
    case '{':
      return PcKey{scanOf('['), kEscCode};
    case '\\':
    case '|':
      return PcKey{scanOf('\\'), 0x1C};
    case ']':
    case '}':
      return PcKey{scanOf(']'), 0x1D};
    case '6':
    case '^':
      return PcKey{scanOf('^'), 0x1E};
    case '-':
    case '_':
      return PcKey{scanOf('_'), 0x1F};
    default:
      return std::nullopt;
  }
}

PcKey characterKey(char32_t codePoint) {
  std::optional<std::uint8_t> byte = cp437FromCodePoint(codePoint);
  if (!byte) return kRefusedKey;
  // Scan code 0 also lets readKey() tell a typed byte E0 from the E0 that marks a grey key.
  return PcKey{0x00, *byte};
}

HighByteKeys singleByteKeys(const std::function<std::optional<char32_t>(std::uint8_t)>& decode) {
  HighByteKeys keys;
  // The counter is an int because a byte would wrap to 0 after FFh and the loop would never end.
  for (int byte = 0x80; byte < 0x100; ++byte) {
    const std::optional<char32_t> character = decode(static_cast<std::uint8_t>(byte));
    keys[byte - 0x80] = character ? characterKey(*character) : kRefusedKey;
  }
  return keys;
}

std::optional<PcKey> codePointKey(int code, Modifiers m) {
  // Here the modifiers come apart from the code, so these keys go to namedKey(), which applies
  // them. Code 08 is therefore Backspace, unlike the bare byte 08, which plainKey() reports as
  // Ctrl-H.
  switch (code) {
    case 0x0D:
      return namedKey(Named::kEnter, m);
    case 0x09:
      return namedKey(Named::kTab, m);
    case kEscCode:
      return namedKey(Named::kEsc, m);
    case 0x08:
    case 0x7F:
      return namedKey(Named::kBackspace, m);
    default:
      break;
  }
  if (code >= 0x20 && code < 0x7F) {
    auto byte = static_cast<std::uint8_t>(code);
    // The order of these tests gives Alt precedence over Ctrl, and Ctrl over Shift.
    if (m.alt) return altKey(byte);
    if (m.ctrl) return ctrlKey(byte);
    if (m.shift) byte = kAsciiKeys[byte].shifted;
    return plainKey(byte);
  }
  // Below 80h only control codes without a key are left by now. Shift is not tested, so a shifted
  // character beyond ASCII is taken as the code point says.
  if (code < 0x80 || m.alt || m.ctrl) return std::nullopt;
  if ((code >= 0xE000 && code <= 0xF8FF) || code > 0x10FFFF) return std::nullopt;  // functional
  return characterKey(static_cast<char32_t>(code));
}

std::optional<TildeKey> tildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return TildeKey{Named::kHome, false};
    case 2:
      return TildeKey{Named::kInsert, false};
    case 3:
      return TildeKey{Named::kDelete, false};
    case 4:
    case 8:
      return TildeKey{Named::kEnd, false};
    case 5:
      return TildeKey{Named::kPageUp, false};
    case 6:
      return TildeKey{Named::kPageDown, false};
    default:
      break;
  }
  // The numbering skips 16 and 22, so each run has its own offset: 15 is F5, 17 is F6, 21 is F10
  // and 23 is F11. The skipped numbers name no key.
  if (number >= 11 && number <= 15) return TildeKey{functionKey(number - 10), false};
  if (number >= 17 && number <= 21) return TildeKey{functionKey(number - 11), false};
  if (number == 23 || number == 24) return TildeKey{functionKey(number - 12), false};
  // 27 and 30 are skipped too, so the position in the list counts, not the number: 25 at position
  // 0 is F3, 34 at position 7 is F10.
  constexpr int kShiftedNumbers[] = {25, 26, 28, 29, 31, 32, 33, 34};  // Shift-F3 to Shift-F10
  for (int i = 0; i < 8; ++i) {
    if (number == kShiftedNumbers[i]) return TildeKey{functionKey(i + 3), true};
  }
  return std::nullopt;
}

std::optional<PcKey> keypadKey(std::uint8_t finalByte) {
  // The three lists run in parallel, 17 entries each, and must be changed together. Final 'u' is
  // at position 11, which gives '5' and kScanCenter. Digits and the point carry the scan code of
  // the cursor or editing key on the same keypad key.
  constexpr std::string_view kKeypadFinals = "jklmnopqrstuvwxyX";
  constexpr std::string_view kKeypadCharacters = "*+,-./0123456789=";
  constexpr std::uint8_t kKeypadScans[] = {
      kScanKeypadStar, kScanKeypadPlus, scanOf(','), kScanKeypadMinus, kScanDelete, scanOf('/'),
      kScanInsert,     kScanEnd,        kScanDown,   kScanPageDown,    kScanLeft,   kScanCenter,
      kScanRight,      kScanHome,       kScanUp,     kScanPageUp,      kScanEquals};
  // The search minds case: 'x' is keypad 8, 'X' is keypad equals.
  std::size_t at = kKeypadFinals.find(static_cast<char>(finalByte));
  if (at == std::string_view::npos) return std::nullopt;
  return PcKey{kKeypadScans[at], static_cast<std::uint8_t>(kKeypadCharacters[at])};
}

}  // namespace destain::host
