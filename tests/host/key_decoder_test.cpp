// tests/host/key_decoder_test.cpp - terminal bytes to PC keys, per terminal family and edge.
#include "host/keyboard/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace destain::platform {

// Keys in failure messages as (scan,character) in hex; found by argument-dependent lookup.
static void PrintTo(const PcKey& key, std::ostream* out) {
  // Each half of a byte, 0 to 15, indexes this digit string, so Right arrow, scan 4Dh with
  // character E0h, prints as (4D,E0).
  static constexpr char kHex[] = "0123456789ABCDEF";
  *out << '(' << kHex[key.scan >> 4] << kHex[key.scan & 15] << ',' << kHex[key.character >> 4]
       << kHex[key.character & 15] << ')';
}

}  // namespace destain::platform

namespace destain::host {

namespace {

// These prefixes are std::string objects, so the tables join them to the next byte at run time.
// Written as one literal, "\x1Ba" would go wrong, because a hex escape takes every hex digit that
// follows it, the letter a included.
const std::string kEsc = "\x1B";      // ESC, ECMA-48 8.3.48
const std::string kCsi = kEsc + "[";  // CSI, ECMA-48 8.3.16
const std::string kSs3 = kEsc + "O";  // SS3, ECMA-48 8.3.142
const std::string kOsc = kEsc + "]";  // OSC, ECMA-48 8.3.89
const std::string kDcs = kEsc + "P";  // DCS, ECMA-48 8.3.27
const std::string kSt = kEsc + "\\";  // ST, ECMA-48 8.3.143
const std::string kBel = "\x07";      // BEL, ECMA-48 8.3.3
// The body is everything after ESC [, parameters and final byte together: csi("1;5D") is the six
// bytes ESC [ 1 ; 5 D.
std::string csi(std::string_view body) {
  return kCsi + std::string(body);
}
std::string ss3(std::string_view body) {
  return kSs3 + std::string(body);
}

// Time is a plain argument to the decoder, so no test sleeps. Starting above zero shows that the
// wait is measured from the arrival of the bytes and not from zero.
constexpr std::uint64_t kStart = 1000;

// Feeds `bytes` in one read and takes every key, the held-back ones once their wait has passed.
std::vector<PcKey> decode(const std::string& bytes) {
  KeyDecoder decoder;
  // The size is passed explicitly because the input may hold a NUL byte, as the Ctrl-2 row does.
  decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), kStart);
  // Keys are taken in two passes, first at the moment of arrival and then exactly one wait later.
  // The result keeps their order but not the pass they came from, so the tables cannot tell a key
  // that was ready at once from one held back; the KeyDecoderTiming tests with their own decoder
  // do that.
  std::vector<PcKey> keys;
  while (std::optional<PcKey> key = decoder.next(kStart)) keys.push_back(*key);
  while (std::optional<PcKey> key = decoder.next(kStart + kEscapeWaitMs)) keys.push_back(*key);
  // Even input that gives no key, such as ESC [ 1 ; 5 without a final byte, must leave nothing
  // behind once the wait is over. An ASSERT cannot be used here, since it needs a function
  // returning void.
  EXPECT_FALSE(decoder.pending());
  return keys;
}

void feed(KeyDecoder& decoder, const std::string& bytes, std::uint64_t nowMs) {
  decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), nowMs);
}

// Takes only what is ready at nowMs. Bytes still within their wait stay in the decoder, so a test
// can drain, feed more and drain again.
std::vector<PcKey> drain(KeyDecoder& decoder, std::uint64_t nowMs) {
  std::vector<PcKey> keys;
  while (std::optional<PcKey> key = decoder.next(nowMs)) keys.push_back(*key);
  return keys;
}

struct Case {
  const char* what;
  // A std::string can carry a NUL, but building one from a literal stops at the first NUL, so such
  // a row needs std::string(1, '\0').
  std::string bytes;
  // The keys in the order typed; an empty list means the bytes must give no key at all.
  std::vector<PcKey> keys;
};

void expectTable(const std::vector<Case>& table) {
  // Every row gets a new decoder through decode(), so no row depends on the one before. A failing
  // row is reported by its text and the rest still run.
  for (const Case& c : table) {
    EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
  }
}

// Grey keys report character E0 (the enhanced form); everything else extended reports 00.
constexpr PcKey grey(std::uint8_t scan) {
  return {scan, 0xE0};
}
constexpr PcKey extended(std::uint8_t scan) {
  return {scan, 0x00};
}

// The xterm modifier parameter is 1 plus a bit mask: Shift 1, Alt 2, Ctrl 4, Meta 8. In 1;7D, 7 -
// 1 = 6 is Alt with Ctrl, and Alt decides the key, 9Bh; in 1;6C, 6 - 1 = 5 is Shift with Ctrl, and
// Ctrl decides, 74h. Shift alone leaves a cursor key's code as it was, but gives function keys
// codes of their own.
TEST(KeyDecoderXterm, CursorEditingAndFunctionKeysWithModifiers) {
  // In the modifyOtherKeys form the second number is the modifier and the third the character:
  // 27;6;97~ is Ctrl-Shift with 97, the letter a, and gives character 01h.
  expectTable({
      {"Up", csi("A"), {grey(0x48)}},
      {"Down", csi("B"), {grey(0x50)}},
      {"Right", csi("C"), {grey(0x4D)}},
      {"Left", csi("D"), {grey(0x4B)}},
      {"Up, application mode", ss3("A"), {grey(0x48)}},
      {"Left, application mode", ss3("D"), {grey(0x4B)}},
      {"Home", csi("H"), {grey(0x47)}},
      {"End", csi("F"), {grey(0x4F)}},
      {"Home, application mode", ss3("H"), {grey(0x47)}},
      {"End, application mode", ss3("F"), {grey(0x4F)}},
      {"Ins", csi("2~"), {grey(0x52)}},
      {"Del", csi("3~"), {grey(0x53)}},
      {"PgUp", csi("5~"), {grey(0x49)}},
      {"PgDn", csi("6~"), {grey(0x51)}},
      {"Shift-Up", csi("1;2A"), {grey(0x48)}},
      {"Shift-End", csi("1;2F"), {grey(0x4F)}},
      {"Ctrl-Left", csi("1;5D"), {grey(0x73)}},
      {"Ctrl-Right", csi("1;5C"), {grey(0x74)}},
      {"Ctrl-Up", csi("1;5A"), {grey(0x8D)}},
      {"Ctrl-Down", csi("1;5B"), {grey(0x91)}},
      {"Ctrl-Home", csi("1;5H"), {grey(0x77)}},
      {"Ctrl-End", csi("1;5F"), {grey(0x75)}},
      {"Ctrl-PgUp", csi("5;5~"), {grey(0x84)}},
      {"Ctrl-PgDn", csi("6;5~"), {grey(0x76)}},
      {"Ctrl-Ins", csi("2;5~"), {grey(0x92)}},
      {"Ctrl-Del", csi("3;5~"), {grey(0x93)}},
      {"Alt-Up", csi("1;3A"), {extended(0x98)}},
      {"Alt-Del", csi("3;3~"), {extended(0xA3)}},
      {"Ctrl-Alt-Left: Alt wins", csi("1;7D"), {extended(0x9B)}},
      {"Ctrl-Shift-Right: Ctrl wins", csi("1;6C"), {grey(0x74)}},
      {"Meta-Right counts as Alt", csi("1;9C"), {extended(0x9D)}},
      {"keypad 5", csi("E"), {extended(0x4C)}},
      {"F1", ss3("P"), {extended(0x3B)}},
      {"F2", ss3("Q"), {extended(0x3C)}},
      {"F3", ss3("R"), {extended(0x3D)}},
      {"F4", ss3("S"), {extended(0x3E)}},
      {"F5", csi("15~"), {extended(0x3F)}},
      {"F6", csi("17~"), {extended(0x40)}},
      {"F10", csi("21~"), {extended(0x44)}},
      {"F11", csi("23~"), {extended(0x85)}},
      {"F12", csi("24~"), {extended(0x86)}},
      {"Shift-F1", csi("1;2P"), {extended(0x54)}},
      {"Shift-F3 (not a position report)", csi("1;2R"), {extended(0x56)}},
      {"Ctrl-F1", csi("1;5P"), {extended(0x5E)}},
      {"Alt-F4", csi("1;3S"), {extended(0x6B)}},
      {"Shift-F5", csi("15;2~"), {extended(0x58)}},
      {"Ctrl-F10", csi("21;5~"), {extended(0x67)}},
      {"Alt-F11", csi("23;3~"), {extended(0x8B)}},
      {"Ctrl-F12", csi("24;5~"), {extended(0x8A)}},
      {"Shift-F12", csi("24;2~"), {extended(0x88)}},
      {"Shift-Tab", csi("Z"), {extended(0x0F)}},
      {"Ctrl-Enter, modifyOtherKeys", csi("27;5;13~"), {{0x1C, 0x0A}}},
      {"Ctrl-Shift-letter, modifyOtherKeys", csi("27;6;97~"), {{0x1E, 0x01}}},
      {"Shift-F1, older xterm SS3 form", ss3("2P"), {extended(0x54)}},
  });
}

// The two Backspace rows end in the same character, 08h, and differ only in the scan code: 0Eh is
// the Backspace key, 23h the H key.
TEST(KeyDecoderVte, GnomeTerminalForms) {
  expectTable({
      {"Home", ss3("H"), {grey(0x47)}},
      {"Ctrl-Left", csi("1;5D"), {grey(0x73)}},
      {"Ctrl-PgDn", csi("6;5~"), {grey(0x76)}},
      {"Shift-Home", csi("1;2H"), {grey(0x47)}},
      {"Alt-F2", csi("1;3Q"), {extended(0x69)}},
      {"Ctrl-F5", csi("15;5~"), {extended(0x62)}},
      {"Backspace", "\x7F", {{0x0E, 0x08}}},
      {"Ctrl-Backspace sends Ctrl-H, which acts as Backspace", "\x08", {{0x23, 0x08}}},
      {"Alt-a", kEsc + "a", {extended(0x1E)}},
  });
}

// In the forms ending in u the first number is the character and the second the modifier. 99;5u is
// c with Ctrl, so 63h becomes 03h, and 97;2u is a with Shift, so it becomes A. In 1;4Z, 4 - 1 = 3
// is Shift with Alt, and Alt decides: the code is that of Alt-Tab, A5h.
TEST(KeyDecoderTmux, TmuxForms) {
  expectTable({
      {"Home", csi("1~"), {grey(0x47)}},
      {"End", csi("4~"), {grey(0x4F)}},
      {"Ctrl-Home, tilde form", csi("1;5~"), {grey(0x77)}},
      {"Ctrl-Home, letter form", csi("1;5H"), {grey(0x77)}},
      {"Ctrl-End, tilde form", csi("4;5~"), {grey(0x75)}},
      {"Ctrl-Right", csi("1;5C"), {grey(0x74)}},
      {"F1", ss3("P"), {extended(0x3B)}},
      {"Shift-F2", csi("1;2Q"), {extended(0x55)}},
      {"Shift-Tab", csi("Z"), {extended(0x0F)}},
      {"Ctrl-Enter, extended keys", csi("13;5u"), {{0x1C, 0x0A}}},
      {"Alt-Enter, extended keys", csi("13;3u"), {extended(0x1C)}},
      {"Ctrl-Backspace, extended keys", csi("127;5u"), {{0x0E, 0x7F}}},
      {"Ctrl-c, extended keys", csi("99;5u"), {{0x2E, 0x03}}},
      {"Shift-a, extended keys", csi("97;2u"), {{0x1E, 'A'}}},
      {"Alt-Shift-Tab", csi("1;4Z"), {extended(0xA5)}},
  });
}

// Here the modifier is in the final byte: ~ for none, $ for Shift, ^ for Ctrl, @ for both.
// Lower-case arrow letters mean Shift after CSI but Ctrl after SS3. Alt is one more ESC in front
// of the whole sequence, so ESC ESC [ A must be a single Alt-Up and not Esc followed by Up.
TEST(KeyDecoderRxvt, RxvtForms) {
  expectTable({
      {"Home", csi("7~"), {grey(0x47)}},
      {"End", csi("8~"), {grey(0x4F)}},
      {"F1", csi("11~"), {extended(0x3B)}},
      {"F4", csi("14~"), {extended(0x3E)}},
      {"Shift-Up", csi("a"), {grey(0x48)}},
      {"Shift-Left", csi("d"), {grey(0x4B)}},
      {"Ctrl-Up", ss3("a"), {grey(0x8D)}},
      {"Ctrl-Right", ss3("c"), {grey(0x74)}},
      {"Ctrl-Left", ss3("d"), {grey(0x73)}},
      {"Ctrl-Home", csi("7^"), {grey(0x77)}},
      {"Ctrl-End", csi("8^"), {grey(0x75)}},
      {"Ctrl-PgUp", csi("5^"), {grey(0x84)}},
      {"Ctrl-PgDn", csi("6^"), {grey(0x76)}},
      {"Shift-Ins", csi("2$"), {grey(0x52)}},
      {"Shift-F3", csi("25~"), {extended(0x56)}},
      {"Shift-F10", csi("34~"), {extended(0x5D)}},
      {"Shift-F11", csi("23$"), {extended(0x87)}},
      {"Ctrl-F1", csi("11^"), {extended(0x5E)}},
      {"Ctrl-F12", csi("24^"), {extended(0x8A)}},
      {"Ctrl-Shift-F11: Ctrl wins", csi("23@"), {extended(0x89)}},
      {"Alt-Up", kEsc + csi("A"), {extended(0x98)}},
      {"Alt-Ctrl-Left", kEsc + ss3("d"), {extended(0x9B)}},
      {"Alt-F1", kEsc + csi("11~"), {extended(0x68)}},
  });
}

// F1 to F5 come as ESC [ [ and a letter, so the second [ must not be taken as the final byte. If
// it were, the letter would turn into a typed key; the last row checks this with a letter that
// names no key.
TEST(KeyDecoderLinuxConsole, ConsoleForms) {
  expectTable({
      {"F1", csi("[A"), {extended(0x3B)}},
      {"F3", csi("[C"), {extended(0x3D)}},
      {"F5", csi("[E"), {extended(0x3F)}},
      {"F6", csi("17~"), {extended(0x40)}},
      {"F12", csi("24~"), {extended(0x86)}},
      {"Shift-F4", csi("26~"), {extended(0x57)}},
      {"Home", csi("1~"), {grey(0x47)}},
      {"End", csi("4~"), {grey(0x4F)}},
      {"Ins", csi("2~"), {grey(0x52)}},
      {"Del", csi("3~"), {grey(0x53)}},
      {"Up", csi("A"), {grey(0x48)}},
      {"keypad 5", csi("G"), {extended(0x4C)}},
      {"Backspace", "\x7F", {{0x0E, 0x08}}},
      {"Ctrl-Backspace", "\x08", {{0x23, 0x08}}},
      {"unknown CSI [ final dropped", csi("[Z") + "x", {{0x2D, 'x'}}},
  });
}

// Some control bytes have two possible keys, and the scan code shows which was chosen: 09h is Tab
// (0Fh) rather than Ctrl-I, 0Dh is Enter (1Ch) rather than Ctrl-M, and 0Ah also takes the Enter
// key's code.
TEST(KeyDecoderBytes, ControlAndPrintableBytes) {
  expectTable({
      {"Enter", "\r", {{0x1C, 0x0D}}},
      {"Ctrl-J / Ctrl-Enter", "\n", {{0x1C, 0x0A}}},
      {"Tab", "\t", {{0x0F, 0x09}}},
      {"Ctrl-2", std::string(1, '\0'), {{0x03, 0x00}}},
      {"Ctrl-A", "\x01", {{0x1E, 0x01}}},
      {"Ctrl-C", "\x03", {{0x2E, 0x03}}},
      {"Ctrl-G", "\x07", {{0x22, 0x07}}},
      {"Ctrl-K", "\x0B", {{0x25, 0x0B}}},
      {"Ctrl-Z", "\x1A", {{0x2C, 0x1A}}},
      {"Ctrl-backslash", "\x1C", {{0x2B, 0x1C}}},
      {"Ctrl-]", "\x1D", {{0x1B, 0x1D}}},
      {"Ctrl-^", "\x1E", {{0x07, 0x1E}}},
      {"Ctrl-_", "\x1F", {{0x0C, 0x1F}}},
      {"letters and shifted letters share a scan code", "aA", {{0x1E, 'a'}, {0x1E, 'A'}}},
      {"digit and its shifted symbol", "1!", {{0x02, '1'}, {0x02, '!'}}},
      {"punctuation", " ~\\:", {{0x39, ' '}, {0x29, '~'}, {0x2B, '\\'}, {0x27, ':'}}},
      {"a path", "C:\\", {{0x2E, 'C'}, {0x27, ':'}, {0x2B, '\\'}}},
  });
}

// Alt keeps the key's scan code and sets the character to 00h, so x and X give the same result.
// The top row from 1 to = is moved up by 76h: the 1 key, scan 02h, becomes 78h. Space is the
// exception and keeps its character.
TEST(KeyDecoderAlt, EscapeThenKey) {
  // Where an Alt combination gives no key, its whole character is consumed: after ESC both bytes
  // of C3 A9 go, and the b that follows is an ordinary key.
  expectTable({
      {"Alt-x", kEsc + "x", {extended(0x2D)}},
      {"Alt-X is Alt-x", kEsc + "X", {extended(0x2D)}},
      {"Alt-q", kEsc + "q", {extended(0x10)}},
      {"Alt-m", kEsc + "m", {extended(0x32)}},
      {"Alt-1", kEsc + "1", {extended(0x78)}},
      {"Alt-9", kEsc + "9", {extended(0x80)}},
      {"Alt-0", kEsc + "0", {extended(0x81)}},
      {"Alt-minus", kEsc + "-", {extended(0x82)}},
      {"Alt-equals", kEsc + "=", {extended(0x83)}},
      {"Alt-! is Alt-1", kEsc + "!", {extended(0x78)}},
      {"Alt-semicolon", kEsc + ";", {extended(0x27)}},
      {"Alt-Enter", kEsc + "\r", {extended(0x1C)}},
      {"Alt-Backspace", kEsc + "\x7F", {extended(0x0E)}},
      {"Alt-Tab", kEsc + "\t", {extended(0xA5)}},
      {"Alt-Space", kEsc + " ", {{0x39, 0x20}}},
      {"Ctrl-Alt-letter gives no key", kEsc + "\x01" + "b", {{0x30, 'b'}}},
      {"Alt with a non-ASCII character gives no key", kEsc + "\xC3\xA9" + "b", {{0x30, 'b'}}},
      {"ESC ESC then a letter: Esc, Alt-letter", kEsc + kEsc + "x", {{0x01, 0x1B}, extended(0x2D)}},
  });
}

// A character from beyond ASCII has scan code 00h. That keeps alpha, whose PC code is E0h, apart
// from the grey keys, which carry E0h with a scan code that is not zero.
TEST(KeyDecoderCharacters, Utf8ToPcCharacterSet) {
  // A well-formed character without a PC code is refused once, whatever its length, as the emoji
  // shows. An invalid form is refused byte by byte, three times for ED A0 80, while a valid
  // beginning that is cut short, E2 94, counts as one refusal.
  expectTable({
      {"e acute", "\xC3\xA9", {{0x00, 0x82}}},
      {"box drawing vertical", "\xE2\x94\x82", {{0x00, 0xB3}}},
      {"euro sign: refused", "\xE2\x82\xAC", {kRefusedKey}},
      {"four-byte emoji: refused", "\xF0\x9F\x98\x80", {kRefusedKey}},
      {"no-break space", "\xC2\xA0", {{0x00, 0xFF}}},
      {"alpha keeps scan code 0", "\xCE\xB1", {{0x00, 0xE0}}},
      {"smiley glyph gives byte 01", "\xE2\x98\xBA", {{0x00, 0x01}}},
      {"lone continuation byte: refused",
       "\x80"
       "a",
       {kRefusedKey, {0x1E, 'a'}}},
      {"overlong form: refused per byte", "\xC0\xAF", {kRefusedKey, kRefusedKey}},
      {"overlong three-byte form: refused per byte",
       "\xE0\x80\xAF",
       {kRefusedKey, kRefusedKey, kRefusedKey}},
      {"surrogate: refused, rest decoded afresh",
       "\xED\xA0\x80",
       {kRefusedKey, kRefusedKey, kRefusedKey}},
      {"character cut by ASCII",
       "\xC3"
       "a",
       {kRefusedKey, {0x1E, 'a'}}},
      {"character cut at the end of input", "\xE2\x94", {kRefusedKey}},
  });
}

TEST(KeyDecoderCharacters, SingleByteSetGivesOneCharacterPerHighByte) {
  // Latin-1: each byte stands for the code point of its value; 80h-9Fh (C1) for nothing.
  const HighByteKeys latin1 = singleByteKeys([](std::uint8_t byte) -> std::optional<char32_t> {
    // No value means that the byte stands for no character, which the decoder reports as a refused
    // key.
    if (byte < 0xA0) return std::nullopt;
    return static_cast<char32_t>(byte);
  });
  // There are two ways to a refusal: 85h has no code point in this mapping, while A9h has one,
  // U+00A9, that the PC set lacks. E9h passes both steps, to U+00E9 and then to 82h.
  const std::vector<Case> table = {
      {"e acute", "\xE9", {{0x00, 0x82}}},
      {"no-break space", "\xA0", {{0x00, 0xFF}}},
      {"copyright sign: refused", "\xA9", {kRefusedKey}},
      {"C1 byte: refused", "\x85", {kRefusedKey}},
      {"UTF-8 of e acute is two characters", "\xC3\xA9", {kRefusedKey, kRefusedKey}},
      {"between ASCII", "a\xFC", {{0x1E, 'a'}, {0x00, 0x81}}},
      {"after ESC: no Alt form, no key", kEsc + "\xE9" + "a", {{0x1E, 'a'}}},
      {"sequences as before", csi("A") + "\xE9", {grey(0x48), {0x00, 0x82}}},
  };
  // The loop repeats the two passes of decode(), which cannot serve here because it creates its
  // own decoder without the single-byte keys.
  for (const Case& c : table) {
    KeyDecoder decoder;
    decoder.useSingleByteKeys(latin1);
    feed(decoder, c.bytes, kStart);
    std::vector<PcKey> keys = drain(decoder, kStart);
    for (PcKey key : drain(decoder, kStart + kEscapeWaitMs)) keys.push_back(key);
    EXPECT_EQ(keys, c.keys) << c.what;
  }
  KeyDecoder decoder;
  decoder.useSingleByteKeys(latin1);
  // Passing nullopt returns the decoder to UTF-8, so C3 A9 is one key again where the table above
  // has two refusals.
  decoder.useSingleByteKeys(std::nullopt);
  feed(decoder, "\xC3\xA9", kStart);
  const std::vector<PcKey> utf8Again = {{0x00, 0x82}};
  EXPECT_EQ(drain(decoder, kStart), utf8Again);
}

TEST(KeyDecoderDropped, SequencesNamingNoKeyAreDroppedWhole) {
  // The x after a dropped sequence shows where dropping ends. Stopping too early would add the
  // leftover bytes as typed keys, and going too far would swallow the x. The X10 mouse report is
  // such a case: three more bytes belong to it after its final M.
  const PcKey x{0x2D, 'x'};
  // R ends both a position report and a modified F3. 1;2R is Shift-F3, but 1;40R has no valid
  // modifier and 5;3R does not begin with 1, so both are reports.
  expectTable({
      {"cursor position report", csi("12;40R") + "x", {x}},
      {"cursor position report at row 1", csi("1;40R") + "x", {x}},
      {"cursor position report with a small column", csi("5;3R") + "x", {x}},
      {"focus in", csi("I") + "x", {x}},
      {"focus out", csi("O") + "x", {x}},
      {"X10 mouse report", csi("M") + " !\"" + "x", {x}},
      {"SGR mouse report", csi("<0;10;5M") + "x", {x}},
      {"device attributes reply", csi("?1;2c") + "x", {x}},
      {"mode report with intermediate", csi("?2026;2$y") + "x", {x}},
      {"unknown key number", csi("99~") + "x", {x}},
      {"unknown final", csi("1;2y") + "x", {x}},
      {"bracketed paste marker", csi("200~") + "x", {x}},
      {"functional key of the private use area", csi("57399u") + "x", {x}},
      {"OSC ended by BEL", kOsc + "11;rgb:0000/0000/0000" + kBel + "x", {x}},
      {"OSC ended by ST", kOsc + "10;rgb:ffff/ffff/ffff" + kSt + "x", {x}},
      {"DCS ended by ST", kDcs + "1$r0m" + kSt + "x", {x}},
      {"SS3 with an unknown final", ss3("z") + "x", {x}},
      {"sequence cut by a control byte: byte kept", csi("1;5") + "\r" + "x", {{0x1C, 0x0D}, x}},
      {"sequence cut by ESC: the next one decoded", csi("1;5") + csi("A"), {grey(0x48)}},
  });
}

TEST(KeyDecoderTiming, LoneEscapeIsAKeyOnlyAfterTheWait) {
  KeyDecoder decoder;
  feed(decoder, kEsc, 0);
  EXPECT_FALSE(decoder.ready(0));
  // The limit is exact: one millisecond before the wait ends there is no key, and at the wait
  // itself there is.
  EXPECT_FALSE(decoder.ready(kEscapeWaitMs - 1));
  // The deadline is a point in time, not a duration; it equals the wait only because the ESC
  // arrived at 0.
  ASSERT_EQ(decoder.deadline(), std::optional<std::uint64_t>(kEscapeWaitMs));
  EXPECT_EQ(decoder.next(kEscapeWaitMs), std::optional<PcKey>(PcKey{0x01, 0x1B}));
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  EXPECT_EQ(decoder.next(kEscapeWaitMs * 10), std::nullopt);
}

TEST(KeyDecoderTiming, SequenceWithinTheWaitIsOneKey) {
  KeyDecoder decoder;
  feed(decoder, kEsc, 0);
  EXPECT_EQ(decoder.next(kEscapeWaitMs - 1), std::nullopt);
  // The last millisecond still counts as within the wait, so these bytes join the held ESC.
  feed(decoder, "[A", kEscapeWaitMs - 1);
  // Taking the keys late changes nothing, since the sequence was complete when its last byte came.
  // The parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(drain(decoder, kEscapeWaitMs * 3), (std::vector<PcKey>{grey(0x48)}));
}

TEST(KeyDecoderTiming, BytesAfterTheWaitAreTypedKeys) {
  // The ESC was read long before: the following bytes are keys of their own.
  KeyDecoder decoder;
  feed(decoder, kEsc, 0);
  // Nothing asks for a key between the two feeds, so the decoder must itself compare the arrival
  // times and not join these bytes to the old ESC.
  feed(decoder, "[A", kEscapeWaitMs);
  EXPECT_EQ(drain(decoder, kEscapeWaitMs),
            (std::vector<PcKey>{{0x01, 0x1B}, {0x1A, '['}, {0x1E, 'A'}}));
}

TEST(KeyDecoderTiming, SequenceSplitAcrossReadsIsOneKey) {
  KeyDecoder decoder;
  feed(decoder, csi("1;"), 0);
  EXPECT_EQ(decoder.next(30), std::nullopt);
  feed(decoder, "5", 30);
  // The wait runs from the last byte that arrived.
  EXPECT_EQ(decoder.deadline(), std::optional<std::uint64_t>(30 + kEscapeWaitMs));
  // This holds only while kEscapeWaitMs is above 30, as the last byte came at 30. A shorter wait
  // would drop the unfinished sequence here, and the D would become a typed letter.
  EXPECT_EQ(decoder.next(60), std::nullopt);
  feed(decoder, "D", 60);
  EXPECT_EQ(drain(decoder, 200), (std::vector<PcKey>{grey(0x73)}));
}

// An introducer with nothing after it could have been typed as Alt with that character, so it
// becomes that key. Once a parameter has followed, it can only be a broken sequence and gives
// nothing.
TEST(KeyDecoderTiming, UnfinishedFormsResolvedAfterTheWait) {
  expectTable({
      {"ESC [ alone: Alt-[", kCsi, {extended(0x1A)}},
      {"ESC O alone: Alt-O", kSs3, {extended(0x18)}},
      {"ESC ] alone: Alt-]", kOsc, {extended(0x1B)}},
      {"ESC P alone: Alt-P", kDcs, {extended(0x19)}},
      {"ESC ESC: two Esc keys", kEsc + kEsc, {{0x01, 0x1B}, {0x01, 0x1B}}},
      {"ESC ESC [ alone: Esc, Alt-[", kEsc + kCsi, {{0x01, 0x1B}, extended(0x1A)}},
      {"unfinished control sequence: nothing", csi("1;5"), {}},
      {"unfinished OSC: nothing", kOsc + "11;", {}},
      {"Enter before a lone ESC is ready at once", "\r" + kEsc, {{0x1C, 0x0D}, {0x01, 0x1B}}},
  });
}

TEST(KeyDecoderTiming, KeysBeforeAPendingEscapeAreReadyAtOnce) {
  KeyDecoder decoder;
  feed(decoder, "a" + kEsc, 0);
  EXPECT_EQ(decoder.next(0), std::optional<PcKey>(PcKey{0x1E, 'a'}));
  // The deadline of the ESC has not passed, so no key is ready, yet pending() is true because the
  // byte is still held.
  EXPECT_FALSE(decoder.ready(1));
  EXPECT_TRUE(decoder.pending());
}

TEST(KeyDecoderBounds, OverlongSequenceIsSkippedToItsFinalByte) {
  // The final A would be Up after a short parameter. After 10000 digits the sequence names no key,
  // but its end must still be found so that only x remains.
  std::string junk = kCsi + std::string(10000, '1') + "A" + "x";
  EXPECT_EQ(decode(junk), (std::vector<PcKey>{{0x2D, 'x'}}));

  // The same in many small reads within the wait.
  KeyDecoder decoder;
  feed(decoder, kCsi, 0);
  // Each read comes one millisecond after the last, so the wait never runs out while 6000
  // parameter bytes go by.
  for (int i = 0; i < 1000; ++i) feed(decoder, "1;2;3;", static_cast<std::uint64_t>(i));
  feed(decoder, "~x", 1000);
  EXPECT_EQ(drain(decoder, 5000), (std::vector<PcKey>{{0x2D, 'x'}}));
}

TEST(KeyDecoderBounds, LongStringIsSkippedWithoutStoringIt) {
  std::string reply = kOsc + std::string(100000, 'z') + kSt + "x";
  EXPECT_EQ(decode(reply), (std::vector<PcKey>{{0x2D, 'x'}}));
}

TEST(KeyDecoderBounds, QueueKeepsAtMostItsCapacity) {
  KeyDecoder decoder;
  // Four times the capacity arrives in one read; the surplus is discarded. All keys are equal, so
  // the test does not fix which ones are kept.
  feed(decoder, std::string(kMaxQueuedKeys * 4, 'a'), 0);
  EXPECT_EQ(drain(decoder, 0).size(), kMaxQueuedKeys);
  // Draining makes room again: a key fed after the overflow is accepted as usual.
  feed(decoder, "b", 1);
  EXPECT_EQ(drain(decoder, 1), (std::vector<PcKey>{{0x30, 'b'}}));
}

TEST(KeyDecoderClear, ForgetsKeysAndHeldBackBytes) {
  KeyDecoder decoder;
  // This leaves two kinds of state to forget: a and b as finished keys, and ESC [ 1 ; as held-back
  // bytes.
  feed(decoder, "ab" + csi("1;"), 0);
  decoder.clear();
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  // Had the held-back bytes survived, these two would complete ESC [ 1 ; 5 D and give Ctrl-Left.
  feed(decoder, "5D", 1);  // no longer part of a sequence
  EXPECT_EQ(drain(decoder, 100), (std::vector<PcKey>{{0x06, '5'}, {0x20, 'D'}}));
}

}  // namespace
}  // namespace destain::host
