// host/key_decoder.cpp - terminal input bytes to PC keys: byte classes, sequences, key tables.
#include "host/key_decoder.h"

#include <algorithm>
#include <string_view>

#include "platform/cp437.h"

namespace destain::host {

namespace {

// The 7-bit control functions that introduce what a terminal sends for a key or as a reply.
constexpr std::uint8_t kEscape = 0x1B;         // ESC, ECMA-48 8.3.48
constexpr std::uint8_t kCsiSecond = '[';       // CSI = ESC 05/11, ECMA-48 8.3.16
constexpr std::uint8_t kSs3Second = 'O';       // SS3 = ESC 04/15, ECMA-48 8.3.142
constexpr std::uint8_t kOscSecond = ']';       // OSC = ESC 05/13, ECMA-48 8.3.89
constexpr std::uint8_t kDcsSecond = 'P';       // DCS = ESC 05/00, ECMA-48 8.3.27
constexpr std::uint8_t kStSecond = '\\';       // ST = ESC 05/12, ECMA-48 8.3.143
constexpr std::uint8_t kBell = 0x07;           // BEL, ECMA-48 8.3.3: xterm's other end of OSC
constexpr std::uint8_t kPositionReport = 'R';  // CPR, ECMA-48 8.3.14: CSI row;column R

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

constexpr bool isLetter(std::uint8_t c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// The xterm modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8); Meta counts as Alt, the
// higher bits (Super, Hyper, lock states) are ignored. Absent or 1: none.
Modifiers modifiersOf(int parameter) {
  Modifiers modifiers;
  if (parameter < 2) return modifiers;
  int bits = parameter - 1;
  modifiers.shift = (bits & 1) != 0;
  modifiers.alt = (bits & (2 | 8)) != 0;
  modifiers.ctrl = (bits & 4) != 0;
  return modifiers;
}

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

constexpr Named functionKey(int number) {
  return static_cast<Named>(static_cast<int>(Named::kF1) + number - 1);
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

// The PC key of a named key with modifiers; Alt wins over Ctrl, Ctrl over Shift.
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

// The key of one plain byte below 80h other than ESC.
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

// The key of ESC followed by `byte` (below 80h): the byte's key with Alt.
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

// The key of Ctrl with printable ASCII `byte`, when the PC has one.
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

// A typed character beyond ASCII: its byte of the PC character set with scan code 0.
PcKey characterKey(char32_t codePoint) {
  std::optional<std::uint8_t> byte = cp437FromCodePoint(codePoint);
  if (!byte) return kRefusedKey;
  return PcKey{0x00, *byte};
}

}  // namespace

HighByteKeys singleByteKeys(const std::function<std::optional<char32_t>(std::uint8_t)>& decode) {
  HighByteKeys keys;
  for (int byte = 0x80; byte < 0x100; ++byte) {
    const std::optional<char32_t> character = decode(static_cast<std::uint8_t>(byte));
    keys[byte - 0x80] = character ? characterKey(*character) : kRefusedKey;
  }
  return keys;
}

namespace {

// A key reported by its Unicode code point (CSI code;m u, CSI 27;m;code ~).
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

// The key number of CSI n ~ (VT220 and xterm, rxvt, the Linux console): the key and whether the
// number is the shifted one (rxvt and the Linux console send F13-F20 for Shift-F3 to Shift-F10).
struct TildeKey {
  Named key;
  bool shifted;
};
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

// The parameters of a control sequence, ECMA-48 5.4.1 and 5.4.2: numbers separated by ';', each
// possibly followed by ':' sub-parameters (ignored). Fails on a private marker, intermediate
// bytes or more parameters than any key uses.
struct Parameters {
  static constexpr int kMost = 4;
  std::array<int, kMost> values{};
  int count = 0;
  int at(int i) const { return i < count ? values[i] : 0; }
};

std::optional<Parameters> parseParameters(const std::uint8_t* body, std::size_t length) {
  Parameters parameters;
  if (length == 0) return parameters;
  if (body[0] >= 0x3C && body[0] <= 0x3F) return std::nullopt;  // private: a reply, not a key
  parameters.count = 1;
  bool inSubParameter = false;
  for (std::size_t i = 0; i < length; ++i) {
    std::uint8_t b = body[i];
    if (b == ';') {
      if (++parameters.count > Parameters::kMost) return std::nullopt;
      inSubParameter = false;
    } else if (b == ':') {
      inSubParameter = true;
    } else if (b >= '0' && b <= '9') {
      if (inSubParameter) continue;
      int& value = parameters.values[parameters.count - 1];
      value = std::min(value * 10 + (b - '0'), 0xFFFFF);
    } else {
      return std::nullopt;
    }
  }
  return parameters;
}

}  // namespace

void KeyDecoder::feed(const std::uint8_t* bytes, std::size_t count, std::uint64_t nowMs) {
  if (count == 0) return;
  if (pending() && nowMs >= lastByteMs_ + kEscapeWaitMs) expire();
  for (std::size_t i = 0; i < count; ++i) take(bytes[i]);
  lastByteMs_ = nowMs;
}

std::optional<PcKey> KeyDecoder::next(std::uint64_t nowMs) {
  if (!ready(nowMs)) return std::nullopt;
  PcKey key = keys_[head_];
  head_ = (head_ + 1) % kMaxQueuedKeys;
  --count_;
  return key;
}

bool KeyDecoder::ready(std::uint64_t nowMs) {
  if (count_ == 0 && pending() && nowMs >= lastByteMs_ + kEscapeWaitMs) expire();
  return count_ > 0;
}

std::optional<std::uint64_t> KeyDecoder::deadline() const {
  if (!pending()) return std::nullopt;
  return lastByteMs_ + kEscapeWaitMs;
}

void KeyDecoder::clear() {
  head_ = 0;
  count_ = 0;
  mode_ = Mode::kGround;
  length_ = 0;
  alt_ = false;
  dropCharacter_ = false;
}

void KeyDecoder::push(std::optional<PcKey> key) {
  if (!key || count_ == kMaxQueuedKeys) return;
  keys_[(head_ + count_) % kMaxQueuedKeys] = *key;
  ++count_;
}

// Drops the sequence under way and decodes `byte`, which cannot belong to it, afresh.
void KeyDecoder::abandon(std::uint8_t byte) {
  mode_ = Mode::kGround;
  take(byte);
}

void KeyDecoder::take(std::uint8_t byte) {
  switch (mode_) {
    case Mode::kGround:
      if (byte == kEscape) {
        mode_ = Mode::kEscape;
        alt_ = false;
        length_ = 0;
      } else if (byte < 0x80) {
        push(plainKey(byte));
      } else if (highBytes_) {
        if (!dropCharacter_) push((*highBytes_)[byte - 0x80]);
        dropCharacter_ = false;
      } else {
        // UTF-8 lead bytes with the range of the first continuation byte (no overlong forms,
        // no surrogates, nothing beyond U+10FFFF).
        nextLow_ = 0x80;
        nextHigh_ = 0xBF;
        if (byte >= 0xC2 && byte <= 0xDF) {
          remaining_ = 1;
          codePoint_ = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
          remaining_ = 2;
          codePoint_ = byte & 0x0F;
          if (byte == 0xE0) nextLow_ = 0xA0;
          if (byte == 0xED) nextHigh_ = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
          remaining_ = 3;
          codePoint_ = byte & 0x07;
          if (byte == 0xF0) nextLow_ = 0x90;
          if (byte == 0xF4) nextHigh_ = 0x8F;
        } else {
          if (!dropCharacter_) push(kRefusedKey);
          dropCharacter_ = false;
          return;
        }
        mode_ = Mode::kUtf8;
      }
      return;

    case Mode::kUtf8:
      if (byte < nextLow_ || byte > nextHigh_) {
        if (!dropCharacter_) push(kRefusedKey);
        dropCharacter_ = false;
        abandon(byte);
        return;
      }
      codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
      nextLow_ = 0x80;
      nextHigh_ = 0xBF;
      if (--remaining_ == 0) finishCharacter();
      return;

    case Mode::kEscape:
      if (byte == kCsiSecond) {
        mode_ = Mode::kControl;
      } else if (byte == kSs3Second) {
        mode_ = Mode::kSingleShift;
      } else if (byte == kOscSecond || byte == kDcsSecond) {
        mode_ = Mode::kString;
        introducer_ = byte;
      } else if (byte == kEscape) {
        mode_ = Mode::kEscapeEscape;
      } else if (byte >= 0x80) {
        dropCharacter_ = true;  // Alt with a non-ASCII character: no key
        abandon(byte);
      } else {
        mode_ = Mode::kGround;
        push(altKey(byte));
      }
      return;

    case Mode::kEscapeEscape:
      if (byte == kCsiSecond || byte == kSs3Second) {
        mode_ = byte == kCsiSecond ? Mode::kControl : Mode::kSingleShift;
        alt_ = true;
        return;
      }
      push(namedKey(Named::kEsc, {}));
      mode_ = Mode::kEscape;
      take(byte);
      return;

    case Mode::kControl:
      if (length_ == 0 && byte == '[') {
        mode_ = Mode::kLinuxFunction;
        return;
      }
      if (length_ == 0 && byte == 'M') {
        mode_ = Mode::kMouse;  // X10 mouse report: button, column, row as raw bytes
        remaining_ = 3;
        return;
      }
      if (byte == '$' && length_ > 0 &&
          std::all_of(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(length_),
                      [](std::uint8_t b) { return b >= '0' && b <= '9'; })) {
        finishControl(byte);  // rxvt's Shift form, CSI n $
        return;
      }
      [[fallthrough]];
    case Mode::kSingleShift:
      if (isParameterByte(byte) || isIntermediateByte(byte)) {
        if (length_ == body_.size()) {
          mode_ = Mode::kSkip;
        } else {
          body_[length_++] = byte;
        }
      } else if (isFinalByte(byte)) {
        if (mode_ == Mode::kControl) {
          finishControl(byte);
        } else {
          finishSingleShift(byte);
        }
      } else {
        abandon(byte);
      }
      return;

    case Mode::kLinuxFunction:
      mode_ = Mode::kGround;
      if (byte >= 'A' && byte <= 'E') {
        push(namedKey(functionKey(byte - 'A' + 1), Modifiers{.alt = alt_}));
      } else if (!isFinalByte(byte)) {
        abandon(byte);
      }
      return;

    case Mode::kMouse:
      if (--remaining_ == 0) mode_ = Mode::kGround;
      return;

    case Mode::kString:
      if (length_ < body_.size()) ++length_;  // counts only whether the string has a body
      if (byte == kBell) {
        mode_ = Mode::kGround;
      } else if (byte == kEscape) {
        mode_ = Mode::kStringEscape;
      }
      return;

    case Mode::kStringEscape:
      if (byte == kStSecond) {
        mode_ = Mode::kGround;
        return;
      }
      // An ESC that is no ST ends the string and starts what follows.
      mode_ = Mode::kEscape;
      alt_ = false;
      length_ = 0;
      take(byte);
      return;

    case Mode::kSkip:
      if (isFinalByte(byte)) {
        mode_ = Mode::kGround;
      } else if (!isParameterByte(byte) && !isIntermediateByte(byte)) {
        abandon(byte);
      }
      return;
  }
}

// Resolves what is held back as it stands, once no byte followed within the wait.
void KeyDecoder::expire() {
  Mode mode = mode_;
  mode_ = Mode::kGround;
  switch (mode) {
    case Mode::kEscape:
      push(namedKey(Named::kEsc, {}));
      break;
    case Mode::kEscapeEscape:
      push(namedKey(Named::kEsc, {}));
      push(namedKey(Named::kEsc, {}));
      break;
    case Mode::kControl:
    case Mode::kSingleShift:
      if (length_ == 0) {
        if (alt_) push(namedKey(Named::kEsc, {}));
        push(altKey(mode == Mode::kControl ? kCsiSecond : kSs3Second));
      }
      break;
    case Mode::kString:
      if (length_ == 0) push(altKey(introducer_));
      break;
    case Mode::kUtf8:
      if (!dropCharacter_) push(kRefusedKey);
      dropCharacter_ = false;
      break;
    default:
      break;  // an unfinished sequence names no key
  }
}

void KeyDecoder::finishCharacter() {
  mode_ = Mode::kGround;
  if (dropCharacter_) {
    dropCharacter_ = false;
    return;
  }
  push(characterKey(codePoint_));
}

void KeyDecoder::finishControl(std::uint8_t finalByte) {
  mode_ = Mode::kGround;
  std::optional<Parameters> parsed = parseParameters(body_.data(), length_);
  if (!parsed) return;
  const Parameters& p = *parsed;
  Modifiers m = modifiersOf(p.count >= 2 ? p.at(1) : 0);
  m.alt = m.alt || alt_;

  switch (finalByte) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F':
    case 'E':
    case 'G': {
      if (p.count > 2) return;
      Named key = finalByte == 'A'   ? Named::kUp
                  : finalByte == 'B' ? Named::kDown
                  : finalByte == 'C' ? Named::kRight
                  : finalByte == 'D' ? Named::kLeft
                  : finalByte == 'H' ? Named::kHome
                  : finalByte == 'F' ? Named::kEnd
                                     : Named::kCenter;
      push(namedKey(key, m));
      return;
    }
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt: Shift with an arrow
      if (p.count != 0) return;
      constexpr Named kArrows[] = {Named::kUp, Named::kDown, Named::kRight, Named::kLeft};
      m.shift = true;
      push(namedKey(kArrows[finalByte - 'a'], m));
      return;
    }
    case kPositionReport:
      // CSI 1;m R is a modified F3; any other form is a cursor position report.
      if (p.count != 2 || p.at(0) != 1 || p.at(1) < 2 || p.at(1) > 16) return;
      push(namedKey(functionKey(3), m));
      return;
    case 'P':
    case 'Q':
    case 'S':
      if (p.count > 2) return;
      push(namedKey(functionKey(finalByte == 'P' ? 1 : finalByte == 'Q' ? 2 : 4), m));
      return;
    case 'Z':
      if (p.count > 2) return;
      m.shift = true;
      push(namedKey(Named::kTab, m));
      return;
    case 'u':
      if (p.count < 1 || p.count > 3) return;
      push(codePointKey(p.at(0), m));
      return;
    case '~':
      if (p.count == 3 && p.at(0) == 27) {  // xterm modifyOtherKeys: CSI 27;m;code ~
        Modifiers other = modifiersOf(p.at(1));
        other.alt = other.alt || alt_;
        push(codePointKey(p.at(2), other));
        return;
      }
      [[fallthrough]];
    case '^':
    case '@':
    case '$': {
      if (p.count < 1 || p.count > 2) return;
      std::optional<TildeKey> key = tildeKey(p.at(0));
      if (!key) return;
      if (finalByte == '^' || finalByte == '@') m.ctrl = true;  // rxvt: Ctrl, Ctrl-Shift
      if (finalByte == '$' || finalByte == '@' || key->shifted) m.shift = true;
      push(namedKey(key->key, m));
      return;
    }
    default:
      return;  // focus reports and every other final name no key
  }
}

void KeyDecoder::finishSingleShift(std::uint8_t finalByte) {
  mode_ = Mode::kGround;
  // Older xterm and Konsole put a modifier before the final: SS3 2 P, SS3 1;5 P.
  std::optional<Parameters> parsed = parseParameters(body_.data(), length_);
  if (!parsed || parsed->count > 2) return;
  Modifiers m = modifiersOf(parsed->count == 2 ? parsed->at(1) : parsed->at(0));
  m.alt = m.alt || alt_;

  switch (finalByte) {
    case 'A':
      push(namedKey(Named::kUp, m));
      return;
    case 'B':
      push(namedKey(Named::kDown, m));
      return;
    case 'C':
      push(namedKey(Named::kRight, m));
      return;
    case 'D':
      push(namedKey(Named::kLeft, m));
      return;
    case 'H':
      push(namedKey(Named::kHome, m));
      return;
    case 'F':
      push(namedKey(Named::kEnd, m));
      return;
    case 'E':
      push(namedKey(Named::kCenter, m));
      return;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      push(namedKey(functionKey(finalByte - 'P' + 1), m));
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt: Ctrl with an arrow
      constexpr Named kArrows[] = {Named::kUp, Named::kDown, Named::kRight, Named::kLeft};
      m.ctrl = true;
      push(namedKey(kArrows[finalByte - 'a'], m));
      return;
    }
    case 'M':  // keypad Enter in application keypad mode
      push(namedKey(Named::kEnter, m));
      return;
    default:
      break;
  }
  // The rest of the keypad in application mode: SS3 j-y and X for * + , - . / 0-9 =.
  constexpr std::string_view kKeypadFinals = "jklmnopqrstuvwxyX";
  constexpr std::string_view kKeypadCharacters = "*+,-./0123456789=";
  constexpr std::uint8_t kKeypadScans[] = {0x37, 0x4E, 0x33, 0x4A, 0x53, 0x35, 0x52, 0x4F, 0x50,
                                           0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x0D};
  std::size_t at = kKeypadFinals.find(static_cast<char>(finalByte));
  if (at == std::string_view::npos) return;
  push(PcKey{kKeypadScans[at], static_cast<std::uint8_t>(kKeypadCharacters[at])});
}

}  // namespace destain::host
