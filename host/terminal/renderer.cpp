// host/terminal/renderer.cpp - the frame diff: front buffer against screen model, into one buffer.
#include "host/terminal/renderer.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace destain::host {

using namespace ecma48;

namespace {

// Bytes 00h and 20h show the same blank glyph: the terminal cannot tell them apart.
bool sameGlyph(Cell shown, Cell wanted) {
  auto glyphOf = [](std::uint8_t character) { return character == 0 ? ' ' : character; };
  return shown.attribute == wanted.attribute &&
         glyphOf(shown.character) == glyphOf(wanted.character);
}

bool isBlank(std::uint8_t character) {
  return character == ' ' || character == 0;
}

// The SGR colour of the foreground: with 16 colours or more a bright colour has one of its own,
// with fewer it is the normal colour in bold.
int foregroundParameter(int attribute, int colours) {
  const int colour = attribute & 0x0F;
  const bool bright = (colour & 8) != 0 && colours >= 16;
  return (bright ? kSgrBrightForeground : kSgrForeground) + sgrColourIndex(colour & 7);
}

int backgroundParameter(int attribute) {
  return kSgrBackground + sgrColourIndex((attribute >> 4) & 7);
}

}  // namespace

int cursorStyleOf(CursorShape shape) {
  if (shape.first > shape.last || shape.last - shape.first >= 3) return kCursorSteadyBlock;
  return kCursorSteadyUnderline;
}

Renderer::Renderer() : Renderer(ansiCapabilities()) {}

Renderer::Renderer(const TerminalCapabilities& capabilities) : capabilities_(capabilities) {
  out_.reserve(16 * 1024);
}

void Renderer::setCapabilities(const TerminalCapabilities& capabilities) {
  capabilities_ = capabilities;
  glyphLookup_ = nullptr;
  valid_ = false;
}

void Renderer::setGlyphLookup(std::function<const GlyphEncoding&()> lookup) {
  glyphLookup_ = std::move(lookup);
}

void Renderer::setTerminalSize(int rows, int columns) {
  terminalRows_ = std::max(rows, 1);
  terminalColumns_ = std::max(columns, 1);
  valid_ = false;
}

void Renderer::prepareFrames() {
  if (!seen_) seen_ = std::make_unique<Cells>();
  if (!front_) front_ = std::make_unique<Cells>();
}

std::string Renderer::frame(const ScreenModel& screen, int bells, bool last) {
  prepareFrames();
  out_.clear();
  window_.follow(screen.rows(), screen.columns(), terminalRows_, terminalColumns_,
                 focus(screen, last));
  remember(screen);
  if (window_.rows() != frontRows_ || window_.columns() != frontColumns_) valid_ = false;
  privateMode(kSynchronizedUpdateMode, true);
  privateMode(kAutowrapMode, false);
  const std::size_t prefix = out_.size();
  if (!valid_) clearAll(screen);

  // Terminal cells against the model's cells in the window: a window that moved redraws only
  // the cells whose glyph or colour differ from what the terminal shows there.
  std::array<Cell, ScreenModel::kMaxColumns> wanted;
  for (int row = 0; row < frontRows_; ++row) {
    const Cell* shown = &(*front_)[row * frontColumns_];
    windowRow(screen, window_.top() + row, wanted.data());
    for (int column = 0; column < frontColumns_; ++column) {
      if (!sameGlyph(shown[column], wanted[column])) drawCell(row, column, wanted[column]);
    }
  }

  const bool drewCells = out_.size() != prefix;
  if (drewCells) {
    privateMode(kAutowrapMode, true);
  } else {
    out_.clear();
  }
  finishCursor(screen);
  if (drewCells) privateMode(kSynchronizedUpdateMode, false);
  if (bells > 0) out_.append(static_cast<std::size_t>(bells), kBell);
  return out_;
}

// What the window is to show. A shown cursor is where the typist looks, kept off the window's edges
// where its row goes on beyond them. With the cursor hidden it is the text last written: the word
// around the last cell in reading order that changed to something other than a blank since the last
// frame (the running count, a report), with the lines' starts in view as far as they can be; with
// nothing new the window keeps to the text it followed last. At the end, the cursor's row (the
// shell goes on below it), and the columns that show the last words of the most rows in view
// whole: the counts and names the lines end with.
ViewSpan Renderer::focus(const ScreenModel& screen, bool last) {
  const bool shown = !screen.cursorShape().hidden();
  const int columns = screen.columns();
  if (shown && !last) {
    // With a neighbour on each side where the row goes on, so that no mark covers the cell the
    // cursor stands on.
    const int row = std::clamp(screen.cursorRow(), 0, screen.rows() - 1);
    const int column = std::clamp(screen.cursorColumn(), 0, columns - 1);
    const Cell* line = &screen.cell(row, 0);
    auto text = [line](int from, int to) {
      return std::any_of(line + from, line + to,
                         [](Cell cell) { return !isBlank(cell.character); });
    };
    return {row, column > 0 && text(0, column) ? column - 1 : column,
            column + 1 < columns && text(column + 1, columns) ? column + 1 : column};
  }
  const bool sameLayout = seenRows_ == screen.rows() && seenColumns_ == columns;
  for (int at = shown ? -1 : screen.rows() * columns - 1; at >= 0; --at) {
    const Cell cell = screen.cell(at / columns, at % columns);
    if (isBlank(cell.character) || (sameLayout && (*seen_)[at] == cell)) continue;
    const Cell* line = &screen.cell(at / columns, 0);
    int first = at % columns;
    int end = first;
    while (first > 0 && !isBlank(line[first - 1].character)) --first;
    while (end + 1 < columns && !isBlank(line[end + 1].character)) ++end;
    written_ = {at / columns, first, end, true};
    break;
  }
  if (!sameLayout && written_.row >= screen.rows()) written_ = {};
  ViewSpan span = written_;
  if (!last) return span;
  span.row = screen.cursorRow();
  // The rows the end shows, and of the windows on them the one that shows the last words of the
  // most rows whole (the counts and names the rows end with), the one furthest left of those: a
  // row whose last word no window shares with the others (a long typed path) gives way to them.
  Viewport rows = window_;
  rows.follow(screen.rows(), columns, terminalRows_, terminalColumns_, span);
  const int width = rows.columns();
  struct Fit {
    int low, high;  // the first columns of the windows that show the word whole
  };
  std::array<Fit, ScreenModel::kMaxRows> fits;
  int count = 0;
  int firstWord = -1;  // the start of the first row's last word: shown where none fits
  for (int row = rows.top(); row < rows.top() + rows.rows(); ++row) {
    const Cell* line = &screen.cell(row, 0);
    int end = columns - 1;
    while (end >= 0 && isBlank(line[end].character)) --end;
    if (end < 0) continue;
    int first = end;
    while (first > 0 && !isBlank(line[first - 1].character)) --first;
    if (firstWord < 0) firstWord = first;
    const Fit fit{std::max(end - width + 1, 0), std::min(first, columns - width)};
    if (fit.low <= fit.high) fits[count++] = fit;
  }
  int best = count == 0 ? std::max(firstWord, 0) : 0;
  int most = 0;
  for (int i = 0; i < count; ++i) {
    const int left = fits[i].low;
    const int held =
        static_cast<int>(std::count_if(fits.begin(), fits.begin() + count,
                                       [left](Fit f) { return f.low <= left && left <= f.high; }));
    if (held > most || (held == most && left < best)) {
      most = held;
      best = left;
    }
  }
  return {span.row, best, best + width - 1, true};
}

void Renderer::remember(const ScreenModel& screen) {
  seenRows_ = screen.rows();
  seenColumns_ = screen.columns();
  std::copy_n(&screen.cell(0, 0), seenRows_ * seenColumns_, seen_->begin());
}

// Model row `row` as the window shows it, into `cells`: where its text goes on beyond an edge of
// the window, the edge's cell shows a mark that says so (a guillemet in the cell's colours), so
// that a number or a name cut off never passes for a whole one.
void Renderer::windowRow(const ScreenModel& screen, int row, Cell* cells) const {
  const Cell* line = &screen.cell(row, 0);
  const int left = window_.left();
  const int right = left + window_.columns();  // the first column after the window
  std::copy(line + left, line + right, cells);
  auto hasText = [line](int from, int to) {
    return std::any_of(line + from, line + to, [](Cell cell) { return !isBlank(cell.character); });
  };
  if (right < screen.columns() && hasText(right, screen.columns())) {
    cells[window_.columns() - 1].character = kMoreRight;
  }
  if (left > 0 && window_.columns() > 1 && hasText(0, left)) cells[0].character = kMoreLeft;
}

std::string Renderer::restore(int row, int column) {
  out_.clear();
  row -= window_.top();
  column -= window_.left();
  privateMode(kAutowrapMode, true);
  csi();
  number(kSgrReset);
  out_ += kSelectGraphic;
  out_ += capabilities_.defaultCursor;
  placeCursor(std::clamp(row, 0, terminalRows_ - 1), std::clamp(column, 0, terminalColumns_ - 1));
  out_ += capabilities_.endShowCursor;
  valid_ = false;
  return out_;
}

std::string Renderer::restoreBelow(int row) {
  restore(row, window_.left());
  out_ += kCarriageReturn;
  out_ += kLineFeed;
  return out_;
}

// Clears the terminal in the colour most of the blanks in the window have, so that only the
// other cells need drawing, and forgets the cursor the terminal had.
void Renderer::clearAll(const ScreenModel& screen) {
  std::array<int, 256> blanks{};
  for (int row = 0; row < window_.rows(); ++row) {
    for (int column = 0; column < window_.columns(); ++column) {
      const Cell cell = screen.cell(window_.top() + row, window_.left() + column);
      if (isBlank(cell.character)) ++blanks[cell.attribute];
    }
  }
  const auto attribute =
      static_cast<std::uint8_t>(std::max_element(blanks.begin(), blanks.end()) - blanks.begin());
  const std::uint8_t fill =
      blanks[attribute] > 0 ? attribute : screen.cell(window_.top(), window_.left()).attribute;

  pen_ = kUnknown;
  selectColours(fill);
  csi();
  number(kEraseWholeDisplay);
  out_ += kEraseDisplay;

  frontRows_ = window_.rows();
  frontColumns_ = window_.columns();
  std::fill_n(front_->begin(), frontRows_ * frontColumns_, Cell{' ', fill});
  cursorRow_ = kUnknown;
  cursorColumn_ = kUnknown;
  cursorVisible_ = kUnknown;
  cursorStyle_ = kUnknown;
  valid_ = true;
}

void Renderer::drawCell(int row, int column, Cell cell) {
  if (cursorRow_ != row || cursorColumn_ != column) placeCursor(row, column);
  selectColours(cell.attribute);
  if (glyphLookup_ && !glyphInEveryLocale(cell.character)) {
    capabilities_.glyphs = glyphLookup_();
    glyphLookup_ = nullptr;
  }
  out_ += capabilities_.glyphs[cell.character].view();
  (*front_)[row * frontColumns_ + column] = cell;
  // With autowrap off the cursor stays on the last column after a glyph there.
  cursorColumn_ = std::min(column + 1, terminalColumns_ - 1);
}

void Renderer::placeCursor(int row, int column) {
  const CursorAddressing& addressing = capabilities_.cursorAddressing;
  out_ += addressing.prefix;
  number((addressing.columnFirst ? column : row) + addressing.origin);
  out_ += addressing.separator;
  number((addressing.columnFirst ? row : column) + addressing.origin);
  out_ += addressing.suffix;
  cursorRow_ = row;
  cursorColumn_ = column;
}

// One SGR with only the parts that change; from an unknown state, a reset and every part. Bold
// is ended by a reset, as not every terminal with bold knows SGR 22; a terminal without colours
// gets bold and blink alone.
void Renderer::selectColours(std::uint8_t attribute) {
  if (pen_ == attribute) return;
  const int colours = capabilities_.colours;
  const bool boldBright = colours < 16;
  if (boldBright && pen_ != kUnknown && (pen_ & 0x08) != 0 && (attribute & 0x08) == 0) {
    pen_ = kUnknown;
  }
  bool first = true;
  auto parameter = [this, &first](int value) {
    if (first) {
      csi();
    } else {
      out_ += kSeparator;
    }
    number(value);
    first = false;
  };
  const bool known = pen_ != kUnknown;
  const int changed = known ? pen_ ^ attribute : 0xFF;
  const bool blink = (attribute & 0x80) != 0;
  if (!known) parameter(kSgrReset);
  if (colours >= 8 && (changed & (boldBright ? 0x07 : 0x0F)) != 0) {
    parameter(foregroundParameter(attribute, colours));
  }
  if (boldBright && (changed & 0x08) != 0 && (attribute & 0x08) != 0) parameter(kSgrBold);
  if (colours >= 8 && (changed & 0x70) != 0) parameter(backgroundParameter(attribute));
  if ((changed & 0x80) != 0 && (blink || known)) parameter(blink ? kSgrBlink : kSgrBlinkOff);
  if (!first) out_ += kSelectGraphic;
  pen_ = attribute;
}

// Shows the cursor at the model's cursor in its style, or hides it: a hidden shape, or a place
// outside the window (a cursor off the model), leaves the terminal's cursor hidden.
void Renderer::finishCursor(const ScreenModel& screen) {
  const int row = screen.cursorRow() - window_.top();
  const int column = screen.cursorColumn() - window_.left();
  const CursorShape shape = screen.cursorShape();
  const bool shown = !shape.hidden() && window_.holds(screen.cursorRow(), screen.cursorColumn());
  if (!shown) {
    if (cursorVisible_ != 0) out_ += capabilities_.hideCursor;
    cursorVisible_ = 0;
    return;
  }
  if (cursorRow_ != row || cursorColumn_ != column) placeCursor(row, column);
  const int style = cursorStyleOf(shape);
  if (cursorStyle_ != style) {
    out_ += style == kCursorSteadyBlock ? capabilities_.blockCursor : capabilities_.underlineCursor;
    cursorStyle_ = style;
  }
  if (cursorVisible_ != 1) out_ += capabilities_.showCursor;
  cursorVisible_ = 1;
}

// The one place a control sequence introducer is written.
void Renderer::csi() {
  out_ += kEscape;
  out_ += kCsiSecond;
}

void Renderer::number(int value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, result.ptr);
}

void Renderer::privateMode(int mode, bool on) {
  csi();
  out_ += kPrivateMarker;
  number(mode);
  out_ += on ? kSetMode : kResetMode;
}

}  // namespace destain::host
