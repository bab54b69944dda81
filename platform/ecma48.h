// platform/ecma48.h - the control functions of ECMA-48 (5th edition) that DESTAIN reads or writes,
// by name and clause: the C0 controls, the escape and control sequence forms and their byte
// classes, the functions the screen is drawn with and the DEC private modes beside them. The copy
// loop, the key decoder and the terminal all take them from here.
#pragma once

#include <cstdint>

namespace destain::platform::ecma48 {

// The 7-bit form is used throughout. A control sequence is CSI, the parameters (decimal numbers
// separated by ';', after '?' for the DEC private modes), the intermediate bytes if any, then the
// final byte.
inline constexpr char kEscape = 0x1B;        // ESC, ECMA-48 8.3.48
inline constexpr char kBell = 0x07;          // BEL, ECMA-48 8.3.3
inline constexpr char kCsiSecond = '[';      // CSI = ESC 05/11, ECMA-48 8.3.16 and 5.4
inline constexpr char kSeparator = ';';      // parameter separator, ECMA-48 5.4.2
inline constexpr char kPrivateMarker = '?';  // DEC private mode parameters follow

inline constexpr char kCarriageReturn = 0x0D;  // CR, ECMA-48 8.3.15
inline constexpr char kLineFeed = 0x0A;        // LF, ECMA-48 8.3.74

inline constexpr char kCursorPosition = 'H';  // CUP, ECMA-48 8.3.21: row;column, 1-based
inline constexpr char kEraseDisplay = 'J';    // ED, ECMA-48 8.3.39
inline constexpr char kEraseLine = 'K';       // EL, ECMA-48 8.3.41: with no parameter, to its end
inline constexpr char kSelectGraphic = 'm';   // SGR, ECMA-48 8.3.117
inline constexpr char kSetMode = 'h';         // SM, ECMA-48 8.3.125 (DECSET with '?')
inline constexpr char kResetMode = 'l';       // RM, ECMA-48 8.3.106 (DECRST with '?')
// DECSCUSR, set cursor style: CSI Ps SP q.
inline constexpr char kCursorStyleIntermediate = ' ';
inline constexpr char kCursorStyle = 'q';

inline constexpr int kEraseWholeDisplay = 2;  // ED parameter: the entire screen

// DEC private modes (set with DECSET, reset with DECRST).
inline constexpr int kAutowrapMode = 7;               // DECAWM
inline constexpr int kCursorBlinkMode = 12;           // blinking cursor (xterm's att610)
inline constexpr int kCursorVisibleMode = 25;         // DECTCEM
inline constexpr int kSynchronizedUpdateMode = 2026;  // synchronized output

// SGR parameters. The colour index is ECMA-48's: red 1, green 2, blue 4.
inline constexpr int kSgrReset = 0;
inline constexpr int kSgrBold = 1;               // bold or increased intensity
inline constexpr int kSgrBlink = 5;              // slowly blinking
inline constexpr int kSgrBlinkOff = 25;          // steady
inline constexpr int kSgrForeground = 30;        // + colour index 0-7
inline constexpr int kSgrBrightForeground = 90;  // + colour index 0-7 (aixterm bright colours)
inline constexpr int kSgrBackground = 40;        // + colour index 0-7

// DECSCUSR parameters.
inline constexpr int kCursorStyleDefault = 0;
inline constexpr int kCursorSteadyBlock = 2;
inline constexpr int kCursorSteadyUnderline = 4;

// The second bytes of the other escape sequences a terminal sends, ECMA-48 5.3 and 8.3.
inline constexpr char kSs3Second = 'O';              // SS3 = ESC 04/15, ECMA-48 8.3.142
inline constexpr char kOscSecond = ']';              // OSC = ESC 05/13, ECMA-48 8.3.89
inline constexpr char kDcsSecond = 'P';              // DCS = ESC 05/00, ECMA-48 8.3.27
inline constexpr char kStSecond = '\\';              // ST = ESC 05/12, ECMA-48 8.3.143
inline constexpr char kApcSecond = '_';              // APC = ESC 05/15, ECMA-48 8.3.2
inline constexpr char kPmSecond = '^';               // PM = ESC 05/14, ECMA-48 8.3.94
inline constexpr char kSosSecond = 'X';              // SOS = ESC 05/08, ECMA-48 8.3.128
inline constexpr char kSubParameterSeparator = ':';  // ECMA-48 5.4.2

inline constexpr char kPositionReport = 'R';  // CPR, ECMA-48 8.3.14: CSI row;column R

// Byte classes inside a control sequence, ECMA-48 5.4.
constexpr bool isParameterByte(std::uint8_t b) {
  return b >= 0x30 && b <= 0x3F;
}
constexpr bool isIntermediateByte(std::uint8_t b) {
  return b >= 0x20 && b <= 0x2F;
}
constexpr bool isFinalByte(std::uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}
// The bytes of an SGR's parameters: digits and both separators.
constexpr bool isColourParameterByte(std::uint8_t b) {
  return (b >= '0' && b <= '9') || b == kSeparator || b == kSubParameterSeparator;
}
// The final byte of an escape sequence (ESC, intermediate bytes, the final byte), ECMA-35 13.2;
// with no intermediate byte, 04/00 to 05/15 are ECMA-48's Fe functions, 06/00 to 07/14 its Fs.
constexpr bool isEscapeFinalByte(std::uint8_t b) {
  return b >= 0x30 && b <= 0x7E;
}
// The second bytes that open a control string: OSC, DCS, APC, PM and SOS, each ended by ST (or,
// as terminals take it, BEL), ECMA-48 5.6.
constexpr bool opensControlString(std::uint8_t b) {
  return b == kOscSecond || b == kDcsSecond || b == kApcSecond || b == kPmSecond || b == kSosSecond;
}

}  // namespace destain::platform::ecma48
