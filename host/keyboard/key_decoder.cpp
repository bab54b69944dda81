// host/keyboard/key_decoder.cpp - terminal bytes to PC keys: byte classes and sequence parsing.
#include "host/keyboard/key_decoder.h"

#include <algorithm>

namespace destain::host {

namespace {

using namespace ecma48;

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

// The arrows that rxvt's finals a, b, c and d name, in that order.
constexpr Named kRxvtArrows[] = {Named::kUp, Named::kDown, Named::kRight, Named::kLeft};

// The key a cursor final A B C D H F E names, after CSI or SS3 alike; none for another byte.
std::optional<Named> cursorFinal(std::uint8_t finalByte) {
  switch (finalByte) {
    case 'A':
      return Named::kUp;
    case 'B':
      return Named::kDown;
    case 'C':
      return Named::kRight;
    case 'D':
      return Named::kLeft;
    case 'H':
      return Named::kHome;
    case 'F':
      return Named::kEnd;
    case 'E':
      return Named::kCenter;
    default:
      return std::nullopt;
  }
}

// CSI [1;m] A B C D H F E G: the arrows, Home, End and keypad 5 (E, G) with the modifiers `m`;
// rxvt's CSI a b c d: an arrow with Shift. None for a form with too many parameters.
std::optional<PcKey> cursorKey(std::uint8_t finalByte, const Parameters& p, Modifiers m) {
  if (finalByte >= 'a' && finalByte <= 'd') {
    if (p.count != 0) return std::nullopt;
    m.shift = true;
    return namedKey(kRxvtArrows[finalByte - 'a'], m);
  }
  if (p.count > 2) return std::nullopt;
  return namedKey(cursorFinal(finalByte).value_or(Named::kCenter), m);
}

// CSI [1;m] P Q S: F1, F2 and F4; CSI 1;m R with a modifier 2-16: F3. Any other R is a cursor
// position report and names no key, nor does a form with too many parameters.
std::optional<PcKey> lowFunctionKey(std::uint8_t finalByte, const Parameters& p, Modifiers m) {
  if (finalByte == kPositionReport) {
    if (p.count != 2 || p.at(0) != 1 || p.at(1) < 2 || p.at(1) > 16) return std::nullopt;
    return namedKey(functionKey(3), m);
  }
  if (p.count > 2) return std::nullopt;
  return namedKey(functionKey(finalByte == 'P' ? 1 : finalByte == 'Q' ? 2 : 4), m);
}

// CSI n[;m] ~ and rxvt's CSI n ^ (Ctrl), CSI n @ (Ctrl-Shift) and CSI n $ (Shift): the editing
// and function keys by their number. None for an unknown number or too many parameters.
std::optional<PcKey> numberedKey(std::uint8_t finalByte, const Parameters& p, Modifiers m) {
  if (p.count < 1 || p.count > 2) return std::nullopt;
  std::optional<TildeKey> key = tildeKey(p.at(0));
  if (!key) return std::nullopt;
  if (finalByte == '^' || finalByte == '@') m.ctrl = true;
  if (finalByte == '$' || finalByte == '@' || key->shifted) m.shift = true;
  return namedKey(key->key, m);
}

// The key of the control sequence with the parameters `p` and the final `finalByte`; `alt` when
// an extra ESC came before it. None for focus reports, cursor position reports and every other
// sequence that names no key.
std::optional<PcKey> controlKey(std::uint8_t finalByte, const Parameters& p, bool alt) {
  Modifiers m = modifiersOf(p.count >= 2 ? p.at(1) : 0);
  m.alt = m.alt || alt;
  switch (finalByte) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F':
    case 'E':
    case 'G':
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      return cursorKey(finalByte, p, m);
    case 'P':
    case 'Q':
    case kPositionReport:
    case 'S':
      return lowFunctionKey(finalByte, p, m);
    case 'Z':  // Shift-Tab
      if (p.count > 2) return std::nullopt;
      m.shift = true;
      return namedKey(Named::kTab, m);
    case 'u':  // CSI code;m u
      if (p.count < 1 || p.count > 3) return std::nullopt;
      return codePointKey(p.at(0), m);
    case '~':
      if (p.count == 3 && p.at(0) == 27) {  // xterm modifyOtherKeys: CSI 27;m;code ~
        Modifiers other = modifiersOf(p.at(1));
        other.alt = other.alt || alt;
        return codePointKey(p.at(2), other);
      }
      [[fallthrough]];
    case '^':
    case '@':
    case '$':
      return numberedKey(finalByte, p, m);
    default:
      return std::nullopt;
  }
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

// Decodes one byte by the step of the mode the decoder is in; the three raw bytes of a mouse
// report are only counted off.
void KeyDecoder::take(std::uint8_t byte) {
  switch (mode_) {
    case Mode::kGround:
      takeGround(byte);
      return;
    case Mode::kUtf8:
      takeContinuation(byte);
      return;
    case Mode::kEscape:
      takeAfterEscape(byte);
      return;
    case Mode::kEscapeEscape:
      takeAfterTwoEscapes(byte);
      return;
    case Mode::kControl:
      takeControl(byte);
      return;
    case Mode::kSingleShift:
      takeSequence(byte);
      return;
    case Mode::kLinuxFunction:
      takeLinuxFunction(byte);
      return;
    case Mode::kMouse:
      if (--remaining_ == 0) mode_ = Mode::kGround;
      return;
    case Mode::kString:
    case Mode::kStringEscape:
      takeString(byte);
      return;
    case Mode::kSkip:
      takeSkipped(byte);
      return;
  }
}

// Outside any sequence: ESC may begin one, an ASCII byte is its key, a high byte is a character
// of the single-byte set or the lead byte of a UTF-8 character.
void KeyDecoder::takeGround(std::uint8_t byte) {
  if (byte == kEscape) {
    startEscape();
  } else if (byte < 0x80) {
    push(plainKey(byte));
  } else if (highBytes_) {
    endCharacter((*highBytes_)[byte - 0x80]);
  } else {
    startCharacter(byte);
  }
}

// A lead byte of UTF-8: the bits it gives, the continuation bytes due and the range of the first
// of them (no overlong forms, no surrogates, nothing beyond U+10FFFF). A byte that cannot lead is
// a malformed character.
void KeyDecoder::startCharacter(std::uint8_t byte) {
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
    endCharacter(kRefusedKey);
    return;
  }
  mode_ = Mode::kUtf8;
}

// A continuation byte of UTF-8, the character finished with the last one. A byte out of the range
// due ends the character as malformed and is decoded afresh.
void KeyDecoder::takeContinuation(std::uint8_t byte) {
  if (byte < nextLow_ || byte > nextHigh_) {
    endCharacter(kRefusedKey);
    abandon(byte);
    return;
  }
  codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
  nextLow_ = 0x80;
  nextHigh_ = 0xBF;
  if (--remaining_ == 0) finishCharacter();
}

// Gives `key` for the character just ended, unless it came after an ESC: the PC has no Alt form
// of a non-ASCII character, so that gives no key.
void KeyDecoder::endCharacter(PcKey key) {
  if (!dropCharacter_) push(key);
  dropCharacter_ = false;
}

// An ESC that may begin a sequence or an Alt key.
void KeyDecoder::startEscape() {
  mode_ = Mode::kEscape;
  alt_ = false;
  length_ = 0;
}

// The byte after one ESC: it introduces CSI, SS3 or a string, or is a second ESC, or is the key
// that Alt was held with.
void KeyDecoder::takeAfterEscape(std::uint8_t byte) {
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
}

// The byte after ESC ESC: CSI or SS3 begins a sequence with Alt; anything else makes the first
// ESC an Esc key and is taken after the second ESC afresh.
void KeyDecoder::takeAfterTwoEscapes(std::uint8_t byte) {
  if (byte == kCsiSecond || byte == kSs3Second) {
    mode_ = byte == kCsiSecond ? Mode::kControl : Mode::kSingleShift;
    alt_ = true;
    return;
  }
  push(namedKey(Named::kEsc, {}));
  mode_ = Mode::kEscape;
  take(byte);
}

// A byte inside CSI: first the forms only terminals' key sequences have there (the Linux
// console's CSI [, an X10 mouse report, rxvt's Shift form CSI n $), then a byte of any sequence.
void KeyDecoder::takeControl(std::uint8_t byte) {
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
    finishControl(byte);
    return;
  }
  takeSequence(byte);
}

// A byte inside CSI or SS3: a parameter or intermediate byte is kept (an overlong sequence is
// skipped instead), a final byte ends the sequence, any other byte cuts it and is decoded afresh.
void KeyDecoder::takeSequence(std::uint8_t byte) {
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
}

// The byte after CSI [: A to E are the Linux console's F1 to F5; another final byte ends the
// sequence with no key, and any other byte cuts it and is decoded afresh.
void KeyDecoder::takeLinuxFunction(std::uint8_t byte) {
  mode_ = Mode::kGround;
  if (byte >= 'A' && byte <= 'E') {
    push(namedKey(functionKey(byte - 'A' + 1), Modifiers{.alt = alt_}));
  } else if (!isFinalByte(byte)) {
    abandon(byte);
  }
}

// A byte inside an OSC or DCS string, which ends at BEL or ST and names no key. An ESC that does
// not begin ST ends the string and starts what follows.
void KeyDecoder::takeString(std::uint8_t byte) {
  if (mode_ == Mode::kStringEscape) {
    if (byte == kStSecond) {
      mode_ = Mode::kGround;
      return;
    }
    startEscape();
    take(byte);
    return;
  }
  if (length_ < body_.size()) ++length_;  // counts only whether the string has a body
  if (byte == kBell) {
    mode_ = Mode::kGround;
  } else if (byte == kEscape) {
    mode_ = Mode::kStringEscape;
  }
}

// A byte of an overlong sequence: skipped up to the final byte; any byte that cannot belong to a
// sequence cuts it and is decoded afresh.
void KeyDecoder::takeSkipped(std::uint8_t byte) {
  if (isFinalByte(byte)) {
    mode_ = Mode::kGround;
  } else if (!isParameterByte(byte) && !isIntermediateByte(byte)) {
    abandon(byte);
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
      endCharacter(kRefusedKey);
      break;
    default:
      break;  // an unfinished sequence names no key
  }
}

// Ends the UTF-8 character whose last byte came: the key of its glyph.
void KeyDecoder::finishCharacter() {
  mode_ = Mode::kGround;
  endCharacter(characterKey(codePoint_));
}

// Ends the control sequence held in the body with `finalByte`: the key it names, if any.
void KeyDecoder::finishControl(std::uint8_t finalByte) {
  mode_ = Mode::kGround;
  std::optional<Parameters> parsed = parseParameters(body_.data(), length_);
  if (parsed) push(controlKey(finalByte, *parsed, alt_));
}

void KeyDecoder::finishSingleShift(std::uint8_t finalByte) {
  mode_ = Mode::kGround;
  // Older xterm and Konsole put a modifier before the final: SS3 2 P, SS3 1;5 P.
  std::optional<Parameters> parsed = parseParameters(body_.data(), length_);
  if (!parsed || parsed->count > 2) return;
  Modifiers m = modifiersOf(parsed->count == 2 ? parsed->at(1) : parsed->at(0));
  m.alt = m.alt || alt_;

  if (std::optional<Named> cursor = cursorFinal(finalByte)) {
    push(namedKey(*cursor, m));
    return;
  }
  switch (finalByte) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      push(namedKey(functionKey(finalByte - 'P' + 1), m));
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: Ctrl with an arrow
      m.ctrl = true;
      push(namedKey(kRxvtArrows[finalByte - 'a'], m));
      return;
    case 'M':  // keypad Enter in application keypad mode
      push(namedKey(Named::kEnter, m));
      return;
    default:
      break;
  }
  // The rest of the keypad in application mode.
  push(keypadKey(finalByte));
}

}  // namespace destain::host
