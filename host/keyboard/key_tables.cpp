// host/keyboard/key_tables.cpp - PC keys of terminal characters and key names: codes, modifiers.
#include "host/keyboard/key_tables.h"

#include <string_view>

#include "platform/cp437.h"

namespace destain::host {

namespace {

// The character the shifted key gives, and the scan code of the key, for printable ASCII on a
// US keyboard.
struct AsciiKey {
  std::uint8_t scan = 0;
  std::uint8_t shifted = 0;
};

constexpr std::array<AsciiKey, 128> kAsciiKeys = [] {
  std::array<AsciiKey, 128> keys{};
  struct Row {
    std::uint8_t firstScan;
    std::string_view plain;
    std::string_view shifted;
  };
  constexpr Row rows[] = {
      {0x02, "1234567890-=", "!@#$%^&*()_+"},
      {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
      {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
      {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
      {0x39, " ", " "},
  };
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < row.plain.size(); ++i) {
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
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// Scan codes of the grey keys: plain and Shift, Ctrl, Alt.
struct GreyKey {
  std::uint8_t plain;
  std::uint8_t ctrl;
  std::uint8_t alt;
};
constexpr GreyKey kGreyKeys[] = {
    {0x48, 0x8D, 0x98},  // Up
    {0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x77, 0x97},  // Home
    {0x4F, 0x75, 0x9F},  // End
    {0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x93, 0xA3},  // Del
};
constexpr std::uint8_t kEnhancedPrefix = 0xE0;

}  // namespace

Modifiers modifiersOf(int parameter) {
  Modifiers modifiers;
  if (parameter < 2) return modifiers;
  int bits = parameter - 1;
  modifiers.shift = (bits & 1) != 0;
  modifiers.alt = (bits & (2 | 8)) != 0;
  modifiers.ctrl = (bits & 4) != 0;
  return modifiers;
}

std::optional<PcKey> namedKey(Named key, Modifiers m) {
  auto index = static_cast<int>(key);
  if (key <= Named::kDelete) {
    const GreyKey& grey = kGreyKeys[index];
    if (m.alt) return PcKey{grey.alt, 0x00};
    return PcKey{m.ctrl ? grey.ctrl : grey.plain, kEnhancedPrefix};
  }
  if (key >= Named::kF1) {
    int n = index - static_cast<int>(Named::kF1);  // 0 to 11
    std::uint8_t scan;
    if (n < 10) {
      std::uint8_t first = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B;
      scan = static_cast<std::uint8_t>(first + n);
    } else {
      std::uint8_t first = m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85;
      scan = static_cast<std::uint8_t>(first + n - 10);
    }
    return PcKey{scan, 0x00};
  }
  switch (key) {
    case Named::kCenter:
      if (m.alt) return std::nullopt;
      return PcKey{static_cast<std::uint8_t>(m.ctrl ? 0x8F : 0x4C), 0x00};
    case Named::kTab:
      if (m.alt) return PcKey{0xA5, 0x00};
      if (m.ctrl) return PcKey{0x94, 0x00};
      return PcKey{0x0F, static_cast<std::uint8_t>(m.shift ? 0x00 : 0x09)};
    case Named::kEnter:
      if (m.alt) return PcKey{0x1C, 0x00};
      return PcKey{0x1C, static_cast<std::uint8_t>(m.ctrl ? 0x0A : 0x0D)};
    case Named::kBackspace:
      if (m.alt) return PcKey{0x0E, 0x00};
      return PcKey{0x0E, static_cast<std::uint8_t>(m.ctrl ? 0x7F : 0x08)};
    case Named::kEsc:
      return PcKey{0x01, static_cast<std::uint8_t>(m.alt ? 0x00 : 0x1B)};
    default:
      return std::nullopt;
  }
}

PcKey plainKey(std::uint8_t byte) {
  switch (byte) {
    case 0x00:
      return {0x03, 0x00};  // Ctrl-2
    case 0x09:
      return {0x0F, 0x09};  // Tab
    case 0x0A:
      return {0x1C, 0x0A};  // Ctrl-Enter
    case 0x0D:
      return {0x1C, 0x0D};  // Enter
    case 0x1C:
      return {0x2B, 0x1C};  // Ctrl-backslash
    case 0x1D:
      return {0x1B, 0x1D};  // Ctrl-]
    case 0x1E:
      return {0x07, 0x1E};  // Ctrl-^
    case 0x1F:
      return {0x0C, 0x1F};  // Ctrl-_
    case 0x7F:
      return {0x0E, 0x08};  // Backspace
    default:
      break;
  }
  if (byte < 0x20) return {kAsciiKeys['a' + byte - 1].scan, byte};  // Ctrl-letters, 08 Ctrl-H
  return {kAsciiKeys[byte].scan, byte};
}

std::optional<PcKey> altKey(std::uint8_t byte) {
  switch (byte) {
    case 0x08:
    case 0x7F:
      return PcKey{0x0E, 0x00};
    case 0x09:
      return PcKey{0xA5, 0x00};
    case 0x0D:
      return PcKey{0x1C, 0x00};
    case ' ':
      return PcKey{0x39, 0x20};
    default:
      break;
  }
  if (byte < 0x20) return std::nullopt;  // Ctrl-Alt-letter: the BIOS has no code for it
  std::uint8_t scan = kAsciiKeys[byte].scan;
  if (scan >= 0x02 && scan <= 0x0D) scan = static_cast<std::uint8_t>(scan + 0x76);  // 1-0 - =
  return PcKey{scan, 0x00};
}

std::optional<PcKey> ctrlKey(std::uint8_t byte) {
  if (isLetter(byte)) return plainKey(static_cast<std::uint8_t>(byte & 0x1F));
  switch (byte) {
    case ' ':
    case '2':
    case '@':
      return PcKey{0x03, 0x00};
    case '[':
    case '{':
      return PcKey{0x1A, 0x1B};
    case '\\':
    case '|':
      return PcKey{0x2B, 0x1C};
    case ']':
    case '}':
      return PcKey{0x1B, 0x1D};
    case '6':
    case '^':
      return PcKey{0x07, 0x1E};
    case '-':
    case '_':
      return PcKey{0x0C, 0x1F};
    default:
      return std::nullopt;
  }
}

PcKey characterKey(char32_t codePoint) {
  std::optional<std::uint8_t> byte = cp437FromCodePoint(codePoint);
  if (!byte) return kRefusedKey;
  return PcKey{0x00, *byte};
}

HighByteKeys singleByteKeys(const std::function<std::optional<char32_t>(std::uint8_t)>& decode) {
  HighByteKeys keys;
  for (int byte = 0x80; byte < 0x100; ++byte) {
    const std::optional<char32_t> character = decode(static_cast<std::uint8_t>(byte));
    keys[byte - 0x80] = character ? characterKey(*character) : kRefusedKey;
  }
  return keys;
}

std::optional<PcKey> codePointKey(int code, Modifiers m) {
  switch (code) {
    case 0x0D:
      return namedKey(Named::kEnter, m);
    case 0x09:
      return namedKey(Named::kTab, m);
    case 0x1B:
      return namedKey(Named::kEsc, m);
    case 0x08:
    case 0x7F:
      return namedKey(Named::kBackspace, m);
    default:
      break;
  }
  if (code >= 0x20 && code < 0x7F) {
    auto byte = static_cast<std::uint8_t>(code);
    if (m.alt) return altKey(byte);
    if (m.ctrl) return ctrlKey(byte);
    if (m.shift) byte = kAsciiKeys[byte].shifted;
    return plainKey(byte);
  }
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
  if (number >= 11 && number <= 15) return TildeKey{functionKey(number - 10), false};
  if (number >= 17 && number <= 21) return TildeKey{functionKey(number - 11), false};
  if (number == 23 || number == 24) return TildeKey{functionKey(number - 12), false};
  constexpr int kShiftedNumbers[] = {25, 26, 28, 29, 31, 32, 33, 34};  // Shift-F3 to Shift-F10
  for (int i = 0; i < 8; ++i) {
    if (number == kShiftedNumbers[i]) return TildeKey{functionKey(i + 3), true};
  }
  return std::nullopt;
}

std::optional<PcKey> keypadKey(std::uint8_t finalByte) {
  constexpr std::string_view kKeypadFinals = "jklmnopqrstuvwxyX";
  constexpr std::string_view kKeypadCharacters = "*+,-./0123456789=";
  constexpr std::uint8_t kKeypadScans[] = {0x37, 0x4E, 0x33, 0x4A, 0x53, 0x35, 0x52, 0x4F, 0x50,
                                           0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x0D};
  std::size_t at = kKeypadFinals.find(static_cast<char>(finalByte));
  if (at == std::string_view::npos) return std::nullopt;
  return PcKey{kKeypadScans[at], static_cast<std::uint8_t>(kKeypadCharacters[at])};
}

}  // namespace destain::host
