// console/line_editor.cpp - readLine: keys, type-ahead and the line drawn straight into the cells.
#include "console/line_editor.h"

#include <algorithm>
#include <cstddef>

#include "platform/error_codes.h"
#include "platform/pc_keys.h"

namespace destain::console {

namespace {

using namespace platform::pc_keys;

constexpr std::size_t kMostPending = 16;
constexpr std::size_t kTabWidth = 8;
constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kInsertFirstLine = 4;  // the insert cursor runs from here to the last line
constexpr std::uint8_t kRedirectedNul = 254;  // a NUL read from standard input is stored as this

// What a key does. Every key falls in exactly one class.
enum class Action : std::uint8_t {
  kAccept,
  kBackspace,
  kDelete,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kWordLeft,
  kWordRight,
  kDeleteToEnd,
  kErase,
  kTab,
  kToggleInsert,
  kToggleKeyLine,
  kNothing,  // Ctrl-J, Ctrl-Enter: no effect but insert mode off
  kBreak,
  kRefused,      // one beep
  kFunctionKey,  // F1 to F12: no text, no beep
  kDropped,      // an unknown key with character code 0: no effect at all
  kCharacter,
};

struct Key {
  Action action;
  std::uint8_t byte = 0;  // the character of kCharacter
};

// Returns the class of a key taken by its character code (1 to 255).
Key classifyCharacter(std::uint8_t code) {
  switch (code) {
    case 2:  // Ctrl-B
      return {Action::kWordLeft};
    case 3:  // Ctrl-C
      return {Action::kBreak};
    case 5:  // Ctrl-E
      return {Action::kDeleteToEnd};
    case 6:  // Ctrl-F
      return {Action::kWordRight};
    case 7:   // Ctrl-G
    case 12:  // Ctrl-L
    case 30:  // Ctrl-^
    case 31:  // Ctrl-_
      return {Action::kRefused};
    case 8:  // Backspace
      return {Action::kBackspace};
    case 9:  // Tab
      return {Action::kTab};
    case 10:  // Ctrl-J, Ctrl-Enter
      return {Action::kNothing};
    case 11:  // Ctrl-K
      return {Action::kHome};
    case 13:  // Enter
      return {Action::kAccept};
    case 14:  // Ctrl-N
      return {Action::kEnd};
    case 18:  // Ctrl-R
      return {Action::kToggleInsert};
    case 20:  // Ctrl-T
      return {Action::kToggleKeyLine};
    case 21:  // Ctrl-U
    case 27:  // Esc
      return {Action::kErase};
    case 28:  // Ctrl-Backslash
      return {Action::kRight};
    case 29:  // Ctrl-]
      return {Action::kLeft};
    default:
      return {Action::kCharacter, code};
  }
}

// Returns the class of a key decoded by its scan code (character code 0, or an enhanced prefix).
Key classifyScan(std::uint8_t scan) {
  switch (scan) {
    case kScanHome:
      return {Action::kHome};
    case kScanLeft:
      return {Action::kLeft};
    case kScanRight:
      return {Action::kRight};
    case kScanEnd:
      return {Action::kEnd};
    case kScanInsert:
      return {Action::kToggleInsert};
    case kScanDelete:
      return {Action::kDelete};
    case kScanCtrlLeft:
      return {Action::kWordLeft};
    case kScanCtrlRight:
      return {Action::kWordRight};
    case kScanCtrlEnd:
      return {Action::kDeleteToEnd};
    case kScanCtrl2:
    case kScanTab:  // Shift-Tab
    case kScanUp:
    case kScanPageUp:
    case kScanDown:
    case kScanPageDown:
    case kScanCtrlPrintScreen:
    case kScanCtrlPageDown:
    case kScanCtrlHome:
    case kScanCtrlPageUp:
      return {Action::kRefused};
    default:
      break;
  }
  if ((scan >= kScanF1 && scan <= kScanF10) || scan == kScanF11 || scan == kScanF12) {
    return {Action::kFunctionKey};
  }
  const bool modifiedFunctionKey = (scan >= kScanShiftF1 && scan <= kScanAltF10) ||
                                   (scan >= kScanShiftF11 && scan <= kScanAltF12);
  const bool altDigitMinusEquals = scan >= kScanAlt1 && scan <= kScanAltEquals;
  if (modifiedFunctionKey || isLetterScan(scan) || altDigitMinusEquals) return {Action::kRefused};
  return {Action::kDropped};
}

// Returns the class of a key from the keyboard BIOS.
Key classifyKey(platform::PcKey key, bool enhanced) {
  if (key.character == 0 && key.scan == 0) return {Action::kBreak};
  const bool byScan =
      key.character == 0 ||
      (enhanced && (key.character == kEnhancedPrefix || key.character == kEnhancedPrefixF0));
  return byScan ? classifyScan(key.scan) : classifyCharacter(key.character);
}

// Returns the class of a byte read from a redirected standard input. A line feed accepts as a
// carriage return does, so that a line ended the host's way is taken too.
Key classifyRedirected(std::uint8_t byte) {
  if (byte == 0) return {Action::kCharacter, kRedirectedNul};
  if (byte == kRedirectedNul) return {Action::kRefused};
  if (byte == 10) return {Action::kAccept};
  return classifyCharacter(byte);
}

// Whether insert mode goes off before the key acts.
bool switchesInsertOff(Action action) {
  switch (action) {
    case Action::kAccept:
    case Action::kLeft:
    case Action::kRight:
    case Action::kHome:
    case Action::kEnd:
    case Action::kWordLeft:
    case Action::kWordRight:
    case Action::kDeleteToEnd:
    case Action::kErase:
    case Action::kNothing:
      return true;
    default:
      return false;
  }
}

bool isWordByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A place of the line on the screen: the row of the line counted from 0 at the origin's row, and
// the 1-based screen column.
struct Place {
  int lineRow;
  int column;
};

// The state of one readLine call. The line's cells run from the origin on; line row 0 is the
// origin's screen row and line row k >= 1 lies on screen row `nextRow` + k - 1 (the two differ by
// one except when the origin is on the reserved last row, which never scrolls).
struct EditState {
  EditState(Console& c, bool drawn) : console(c), platform(c.platform()), echo(drawn) {}

  Console& console;
  platform::Platform& platform;
  bool echo;  // the line is drawn on the screen
  std::string line;
  std::size_t index = 0;
  bool insert = false;
  std::string pending;
  int originRow = 1;
  int originColumn = 1;  // W+1 when a wrap was pending at the start: line row 0 holds no cell
  int nextRow = 2;
  int rowsShown = 1;  // line rows that are on the screen; further ones appear as the line grows
};

// Returns where `position` of the line lies; `position` may be the length (the cell after it).
Place placeOf(const EditState& s, std::size_t position) {
  const int w = s.console.state().columns;
  const int offset = s.originColumn - 1 + static_cast<int>(position);
  return {offset / w, offset % w + 1};
}

// Returns the screen row of a line row; it is below 1 for a row scrolled off the top.
int screenRowOf(const EditState& s, int lineRow) {
  return lineRow == 0 ? s.originRow : s.nextRow + lineRow - 1;
}

// Brings line rows up to `lineRow` onto the screen, scrolling the text window whenever the next
// row would fall below it, as the output's wrap does.
void showRows(EditState& s, int lineRow) {
  const ConsoleState& state = s.console.state();
  const int bottom = state.rows - 1;
  for (; s.rowsShown <= lineRow; ++s.rowsShown) {
    if (screenRowOf(s, s.rowsShown) <= bottom) continue;
    s.platform.screen().scrollUp(1, state.fillAttribute, 0, 0, bottom - 1, state.columns - 1);
    --s.nextRow;
    if (s.originRow <= bottom) --s.originRow;
  }
}

// Writes `byte` as its glyph into the cell of `position`, in the current attribute.
void writeCell(EditState& s, std::size_t position, std::uint8_t byte) {
  const Place place = placeOf(s, position);
  showRows(s, place.lineRow);
  const int row = screenRowOf(s, place.lineRow);
  if (row < 1) return;
  s.platform.screen().cell(row - 1, place.column - 1) = {byte, s.console.state().attribute};
}

// Moves the console's place to the cell of the cursor index. A cursor index just past the last
// column of the last row shown is a pending wrap: the byte under it (a blank at the end of the
// line) is written so that the row below appears, and the cursor stands in its column 1.
void placeCursor(EditState& s) {
  if (!s.echo) return;
  const Place place = placeOf(s, s.index);
  if (place.lineRow >= s.rowsShown) {
    const std::uint8_t under =
        s.index < s.line.size() ? static_cast<std::uint8_t>(s.line[s.index]) : kBlank;
    writeCell(s, s.index, under);
  }
  ConsoleState& state = s.console.state();
  state.row = screenRowOf(s, place.lineRow);
  state.column = place.column;
}

// Redraws the line from `from` to its end, blanks the cells of an old end up to `oldLength`, and
// puts the cursor back on the cell of the index.
void redrawFrom(EditState& s, std::size_t from, std::size_t oldLength) {
  if (!s.echo) return;
  const std::size_t end = std::max(s.line.size(), oldLength);
  for (std::size_t p = from; p < end; ++p) {
    writeCell(s, p, p < s.line.size() ? static_cast<std::uint8_t>(s.line[p]) : kBlank);
  }
  placeCursor(s);
}

void beep(EditState& s) {
  s.platform.directConsoleOutput(kBell);
}

// Puts `bytes` into the line at the cursor, inserted or replacing as insert mode says, and leaves
// the index after them. When the line would grow past 255 bytes, none goes in and one beep sounds.
void putBytes(EditState& s, const std::string& bytes) {
  if (bytes.empty()) return;
  const std::size_t oldLength = s.line.size();
  const std::size_t newLength =
      s.insert ? oldLength + bytes.size() : std::max(oldLength, s.index + bytes.size());
  if (newLength > kLongestLine) {
    beep(s);
    return;
  }
  const std::size_t from = s.index;
  if (s.insert) {
    s.line.insert(from, bytes);
  } else {
    s.line.replace(from, std::min(bytes.size(), oldLength - from), bytes);
  }
  s.index = from + bytes.size();
  redrawFrom(s, from, oldLength);
}

// Puts the pending characters into the line as one group (see putBytes).
void flushPending(EditState& s) {
  if (s.pending.empty()) return;
  putBytes(s, s.pending);
  s.pending.clear();
}

// Deletes the bytes from `from` up to `to`, leaves the index at `from` and redraws.
void deleteRange(EditState& s, std::size_t from, std::size_t to) {
  if (from >= to) return;
  const std::size_t oldLength = s.line.size();
  s.line.erase(from, to - from);
  s.index = from;
  redrawFrom(s, from, oldLength);
}

// Moves the cursor index to `index` (0 to the length).
void moveTo(EditState& s, std::size_t index) {
  s.index = index;
  placeCursor(s);
}

std::size_t wordLeft(const EditState& s) {
  std::size_t i = s.index;
  while (i > 0 && !isWordByte(s.line[i - 1])) --i;
  while (i > 0 && isWordByte(s.line[i - 1])) --i;
  return i;
}

std::size_t wordRight(const EditState& s) {
  std::size_t i = s.index;
  while (i < s.line.size() && isWordByte(s.line[i])) ++i;
  while (i < s.line.size() && !isWordByte(s.line[i])) ++i;
  return i;
}

// Shows the hardware cursor on the cell of the index in the shape of the mode, or hides it.
void showCursor(EditState& s, bool shown) {
  if (!s.echo) return;
  const ConsoleState& state = s.console.state();
  platform::CursorShape shape = state.visibleShape;
  if (s.insert) shape.first = kInsertFirstLine;
  s.console.placeHardwareCursor(shown, shape);
}

// Moves the index to the end of the line and raises `code`, with the BIOS cursor on the cell after
// the text so that what the ending writes follows it.
[[noreturn]] void endAtLineEnd(EditState& s, ErrorCode code) {
  moveTo(s, s.line.size());
  showCursor(s, false);
  raiseError(code);
}

// Takes the next byte of a redirected standard input as a key; raises kInputPastEndOfFile when the
// input has ended.
Key readRedirected(EditState& s) {
  std::uint8_t byte = 0;
  const platform::DosAnswer answer = s.platform.readHandle(0, &byte, 1);
  if (answer.failed() || answer.value == 0) {
    flushPending(s);
    endAtLineEnd(s, kInputPastEndOfFile);
  }
  return classifyRedirected(byte);
}

// Accepts the line: the rest of it is drawn as End does, the console's place goes back to the
// cell where the cursor stood, the newline follows unless `flags` is kNoNewLine, and a redirected
// standard output gets the text.
void accept(EditState& s, LineFlags flags, std::string& destination) {
  ConsoleState& state = s.console.state();
  const std::size_t stood = s.index;
  moveTo(s, s.line.size());
  if (s.echo) {
    const Place place = placeOf(s, stood);
    state.row = screenRowOf(s, place.lineRow);
    state.column = place.column;
    s.console.placeHardwareCursor(state.cursorVisible, state.visibleShape);
    if (flags != LineFlags::kNoNewLine) s.console.newLine();
  }
  if (state.outputRedirected) {
    platform::OutputBuffer& out = s.platform.standardOutput();
    out.put(reinterpret_cast<const std::uint8_t*>(s.line.data()), s.line.size());
    if (flags != LineFlags::kNoNewLine) {
      out.put(13);
      out.put(10);
      state.outputColumn = 1;
    } else {
      state.outputColumn = static_cast<std::uint8_t>(state.outputColumn + s.line.size());
    }
  }
  destination = s.line;
}

// Carries out a key that is not a character; the pending characters are already in the line.
void act(EditState& s, Action action) {
  switch (action) {
    case Action::kBackspace:
      if (s.index > 0) {
        deleteRange(s, s.index - 1, s.index);
      } else {
        deleteRange(s, 0, std::min<std::size_t>(1, s.line.size()));
      }
      return;
    case Action::kDelete:
      deleteRange(s, s.index, std::min(s.index + 1, s.line.size()));
      return;
    case Action::kLeft:
      if (s.index > 0) moveTo(s, s.index - 1);
      return;
    case Action::kRight:
      if (s.index < s.line.size()) {
        moveTo(s, s.index + 1);
      } else {
        putBytes(s, std::string(1, static_cast<char>(kBlank)));
      }
      return;
    case Action::kHome:
      moveTo(s, 0);
      return;
    case Action::kEnd:
      moveTo(s, s.line.size());
      return;
    case Action::kWordLeft:
      moveTo(s, wordLeft(s));
      return;
    case Action::kWordRight:
      moveTo(s, wordRight(s));
      return;
    case Action::kDeleteToEnd:
      deleteRange(s, s.index, s.line.size());
      return;
    case Action::kErase:
      deleteRange(s, 0, s.line.size());
      return;
    case Action::kTab:
      putBytes(s, std::string(kTabWidth - s.index % kTabWidth, static_cast<char>(kBlank)));
      return;
    case Action::kToggleInsert:
      s.insert = !s.insert;
      return;
    case Action::kToggleKeyLine: {
      ConsoleState& state = s.console.state();
      state.keyLineShown = !state.keyLineShown;
      s.console.drawKeyLine();
      return;
    }
    case Action::kRefused:
      beep(s);
      return;
    case Action::kNothing:
    case Action::kFunctionKey:
    case Action::kDropped:
    case Action::kCharacter:
    case Action::kAccept:
    case Action::kBreak:
      return;
  }
}

}  // namespace

void readLine(Console& console, const InputSource& input, std::string_view prompt,
              std::string& destination, LineFlags flags) {
  console.printText(prompt, LineEnd::kNone);
  ConsoleState& state = console.state();
  EditState s(console, !(input.inputRedirected && state.outputRedirected));
  s.originRow = state.row;
  s.originColumn = state.column;
  const int bottom = state.rows - 1;
  s.nextRow = s.originRow < bottom ? s.originRow + 1 : bottom + 1;
  if (s.echo) {
    // The first screen operation of the run, if it is one: does what the console's start left.
    if (!state.screenUsed) console.locateCursor(std::nullopt);
    placeCursor(s);  // a wrap pending at the origin shows the cursor on the next row
  }

  for (;;) {
    if (!input.inputRedirected && !s.platform.keyWaiting()) flushPending(s);
    showCursor(s, true);
    Key key{Action::kDropped};
    if (input.inputRedirected) {
      key = readRedirected(s);
    } else {
      key = classifyKey(s.platform.readKey(input.enhancedKeyboard), input.enhancedKeyboard);
    }
    showCursor(s, false);

    if (key.action == Action::kCharacter) {
      if (s.pending.size() == kMostPending) flushPending(s);
      s.pending.push_back(static_cast<char>(key.byte));
      continue;
    }
    if (key.action == Action::kDropped) continue;
    flushPending(s);
    if (switchesInsertOff(key.action)) s.insert = false;
    if (key.action == Action::kAccept) {
      accept(s, flags, destination);
      return;
    }
    if (key.action == Action::kBreak) endAtLineEnd(s, kBreakEnding);
    act(s, key.action);
  }
}

}  // namespace destain::console
