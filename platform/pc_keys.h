// platform/pc_keys.h - the PC keyboard's codes as the keyboard BIOS reports them: the scan codes
// of its keys and their Shift, Ctrl and Alt forms, and the enhanced prefix. The key tables make
// these keys of what a terminal sends; the line editor acts on them.
#pragma once

#include <cstdint>
#include <string_view>

namespace destain::platform::pc_keys {

// With the enhanced keyboard functions, a grey key reports this character code where the standard
// functions report 00. F0 is the second prefix a key can report under them.
inline constexpr std::uint8_t kEnhancedPrefix = 0xE0;
inline constexpr std::uint8_t kEnhancedPrefixF0 = 0xF0;

// The keys of the main block: the scan code of a row's first key, and the characters of its keys
// in order, plain and with Shift, on a US keyboard.
struct KeyRow {
  std::uint8_t firstScan;
  std::string_view plain;
  std::string_view shifted;
};
inline constexpr KeyRow kKeyRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
};

// The scan code of the main-block key that types `c` (either case of a letter), 0 for none.
constexpr std::uint8_t scanOf(char c) {
  for (const KeyRow& row : kKeyRows) {
    for (std::size_t i = 0; i < row.plain.size(); ++i) {
      if (row.plain[i] == c || row.shifted[i] == c) {
        return static_cast<std::uint8_t>(row.firstScan + i);
      }
    }
  }
  return 0;
}

// Whether `scan` is the key of a letter: the keys Alt turns into a code of their own.
constexpr bool isLetterScan(std::uint8_t scan) {
  for (char c = 'a'; c <= 'z'; ++c) {
    if (scanOf(c) == scan) return true;
  }
  return false;
}

// Keys of the main block that the tables name.
inline constexpr std::uint8_t kScanEsc = 0x01;
inline constexpr std::uint8_t kScan1 = 0x02;       // 1 to 0, then - and =, follow in order
inline constexpr std::uint8_t kScanEquals = 0x0D;  // also the keypad's =
inline constexpr std::uint8_t kScanBackspace = 0x0E;
inline constexpr std::uint8_t kScanTab = 0x0F;  // Shift-Tab as well, with character 00
inline constexpr std::uint8_t kScanEnter = 0x1C;
inline constexpr std::uint8_t kScanSpace = 0x39;
inline constexpr std::uint8_t kScanCtrl2 = 0x03;  // Ctrl-2, Ctrl-@: character 00

// The grey keys, and the keypad's keys beneath them.
inline constexpr std::uint8_t kScanHome = 0x47;
inline constexpr std::uint8_t kScanUp = 0x48;
inline constexpr std::uint8_t kScanPageUp = 0x49;
inline constexpr std::uint8_t kScanLeft = 0x4B;
inline constexpr std::uint8_t kScanCenter = 0x4C;  // keypad 5
inline constexpr std::uint8_t kScanRight = 0x4D;
inline constexpr std::uint8_t kScanEnd = 0x4F;
inline constexpr std::uint8_t kScanDown = 0x50;
inline constexpr std::uint8_t kScanPageDown = 0x51;
inline constexpr std::uint8_t kScanInsert = 0x52;
inline constexpr std::uint8_t kScanDelete = 0x53;
inline constexpr std::uint8_t kScanKeypadStar = 0x37;
inline constexpr std::uint8_t kScanKeypadMinus = 0x4A;
inline constexpr std::uint8_t kScanKeypadPlus = 0x4E;

// Their Ctrl forms.
inline constexpr std::uint8_t kScanCtrlPrintScreen = 0x72;
inline constexpr std::uint8_t kScanCtrlLeft = 0x73;
inline constexpr std::uint8_t kScanCtrlRight = 0x74;
inline constexpr std::uint8_t kScanCtrlEnd = 0x75;
inline constexpr std::uint8_t kScanCtrlPageDown = 0x76;
inline constexpr std::uint8_t kScanCtrlHome = 0x77;
inline constexpr std::uint8_t kScanCtrlPageUp = 0x84;
inline constexpr std::uint8_t kScanCtrlUp = 0x8D;
inline constexpr std::uint8_t kScanCtrlCenter = 0x8F;
inline constexpr std::uint8_t kScanCtrlDown = 0x91;
inline constexpr std::uint8_t kScanCtrlInsert = 0x92;
inline constexpr std::uint8_t kScanCtrlDelete = 0x93;
inline constexpr std::uint8_t kScanCtrlTab = 0x94;

// Their Alt forms, and Alt with the keys of the main block that have one.
inline constexpr std::uint8_t kScanAltHome = 0x97;
inline constexpr std::uint8_t kScanAltUp = 0x98;
inline constexpr std::uint8_t kScanAltPageUp = 0x99;
inline constexpr std::uint8_t kScanAltLeft = 0x9B;
inline constexpr std::uint8_t kScanAltRight = 0x9D;
inline constexpr std::uint8_t kScanAltEnd = 0x9F;
inline constexpr std::uint8_t kScanAltDown = 0xA0;
inline constexpr std::uint8_t kScanAltPageDown = 0xA1;
inline constexpr std::uint8_t kScanAltInsert = 0xA2;
inline constexpr std::uint8_t kScanAltDelete = 0xA3;
inline constexpr std::uint8_t kScanAltTab = 0xA5;
inline constexpr std::uint8_t kScanAlt1 = 0x78;  // Alt-1 to Alt-0, Alt-minus, Alt-equals follow
inline constexpr std::uint8_t kScanAltEquals = 0x83;

// The function keys: F1 to F10 follow each other from F1, F11 and F12 from F11, in each form.
inline constexpr std::uint8_t kScanF1 = 0x3B;
inline constexpr std::uint8_t kScanF10 = 0x44;
inline constexpr std::uint8_t kScanShiftF1 = 0x54;
inline constexpr std::uint8_t kScanCtrlF1 = 0x5E;
inline constexpr std::uint8_t kScanAltF1 = 0x68;
inline constexpr std::uint8_t kScanAltF10 = 0x71;
inline constexpr std::uint8_t kScanF11 = 0x85;
inline constexpr std::uint8_t kScanF12 = 0x86;
inline constexpr std::uint8_t kScanShiftF11 = 0x87;
inline constexpr std::uint8_t kScanCtrlF11 = 0x89;
inline constexpr std::uint8_t kScanAltF11 = 0x8B;
inline constexpr std::uint8_t kScanAltF12 = 0x8C;

}  // namespace destain::platform::pc_keys
