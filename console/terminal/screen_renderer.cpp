#include "console/terminal/screen_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "console/terminal/escape_sequences.h"

namespace console {

namespace {

// Writing a row's blank tail costs at least a byte a cell; EL costs three.
constexpr int shortestErasedTail = 3;
// Unchanged cells between two changed ones are written again when there are this many or fewer:
// a byte a cell, where reaching the next changed cell otherwise takes a move of a byte at least
// and mostly three or four (CUF).
constexpr int longestBridgedGap = 3;

// The fewest stretches drawn in chains rather than nearest first: for fewer, nearest first (which
// prices the colours too) is as short, and chains pay off where a table or a screen changes.
constexpr std::size_t fewestChainedStretches = 8;

// No stretch (an index past every one).
constexpr std::size_t noStretch = static_cast<std::size_t>(-1);

// The background of cells a terminal without background colour erase has erased: its own, which
// no pen's colour (a 24-bit value or a palette index) can equal.
constexpr std::uint32_t terminalsOwnBackground = 0xffffffff;

// Red lands in bits 16-23, green in 8-15 and blue in 0-7, so 255, 128, 0 becomes 0xFF8000. setPen
// takes the value apart with the same shifts, so the two must change together.
std::uint32_t packed(Rgb colour) {
  return static_cast<std::uint32_t>(colour.red) << 16 |
         static_cast<std::uint32_t>(colour.green) << 8 | colour.blue;
}

bool isBlank(char32_t glyph) { return glyph == U' '; }

// A blank shows only its background (and an underline), so its foreground and blinking do not
// matter.
bool looksSame(const ShownCell& shown, char32_t glyph, const Pen& pen) {
  if (shown.glyph != glyph || shown.pen.background != pen.background ||
      shown.pen.underline != pen.underline) {
    return false;
  }
  return isBlank(glyph) || (shown.pen.foreground == pen.foreground && shown.pen.blink == pen.blink);
}

// Whether writing `glyph` in `pen` changes what a cell shows; a picture's cell is left as it is.
bool changes(const ShownCell& shown, char32_t glyph, const Pen& pen) {
  return glyph != pictureGlyph && !looksSame(shown, glyph, pen);
}

// Must agree with what appendUtf8 writes, because cheapestHorizontal prices rewritten cells with
// it: 'A' is 1 byte, U+00E9 is 2, U+2588 is 3.
int utf8Length(char32_t glyph) {
  const auto code = static_cast<std::uint32_t>(glyph);
  return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

constexpr int digitCount(int value) {
  return value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : 4;
}

// The length of cursorMove(count, final).
constexpr int relativeMoveCost(int count) { return 3 + (count != 1 ? digitCount(count) : 0); }

// The length of cursorPosition(row, column).
int cursorPositionCost(int row, int column) {
  return 3 + (row != 1 ? digitCount(row) : 0) + (column != 1 ? 1 + digitCount(column) : 0);
}

// In raw output a line feed moves straight down, keeping the column; RI moves straight up.  No
// scrolling region is set, so the margins are the screen's edges, which no move to a cell of the
// screen crosses: neither scrolls.  A move `down` rows goes by line feeds where they cost no more
// than CUD.
bool byLineFeeds(int down) { return down > 0 && down <= relativeMoveCost(down); }

// The bytes of the cheapest move `down` rows (up where negative): line feeds, RI, CUD or CUU.
int verticalMoveCost(int down) {
  if (down == 0) return 0;
  if (byLineFeeds(down)) return down;
  return down == -1 ? static_cast<int>(reverseIndex.size()) : relativeMoveCost(std::abs(down));
}

}  // namespace

ColourMode colourModeFromEnvironment(const char* colourTerm) {
  // The null test must come first, as a string_view cannot be built from a null pointer. The
  // comparison below is exact and case-sensitive, so any other spelling gives sixteen colours.
  if (colourTerm == nullptr) return ColourMode::sixteen;
  const std::string_view value(colourTerm);
  return value == "truecolor" || value == "24bit" ? ColourMode::trueColour : ColourMode::sixteen;
}

namespace {

// Fills `shown` field by field: building a whole DisplayCell and copying it costs more here than
// the rest of a screen update.
void showTextCell(const Cell& cell, DisplayCell& shown) {
  // The programs print only 32..126; anything else gets a stand-in that shows something was there.
  shown.glyph = cell.character >= 32 && cell.character <= 126 ? char32_t{cell.character} : U'?';
  // The mask drops the blink bit and keeps the index inside the sixteen entries: foreground 20
  // gives entry 4, and the test against 16 below makes it blink.
  shown.foreground = paletteTable[cell.foreground & 15];
  shown.background = paletteTable[cell.background & 7];
  shown.blink = cell.foreground >= 16;
}

}  // namespace

DisplayCell displayCellFor(const Cell& cell) {
  DisplayCell shown;
  showTextCell(cell, shown);
  return shown;
}

void textScreenGrid(const Console& console, DisplayGrid& grid) {
  for (int row = 1; row <= screenRows; ++row) {
    for (int column = 1; column <= screenColumns; ++column) {
      showTextCell(console.cell(row, column), displayCellAt(grid, row, column));
    }
  }
}

// Picks the smallest squared distance over red, green and blue. An exact match has distance 0 and
// cannot be beaten; on a tie the lower index stays, because the comparison is strict.
int nearestPaletteIndex(Rgb colour) {
  int best = 0;
  // Negative means that no entry has been measured yet, which a real distance cannot be.
  long bestDistance = -1;
  for (int index = 0; index < static_cast<int>(paletteTable.size()); ++index) {
    const Rgb& entry = paletteTable[static_cast<std::size_t>(index)];
    // Widened to a signed type so that a difference may go below zero before it is squared.
    const long red = long{entry.red} - colour.red;
    const long green = long{entry.green} - colour.green;
    const long blue = long{entry.blue} - colour.blue;
    const long distance = red * red + green * green + blue * blue;
    if (bestDistance < 0 || distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  }
  return best;
}

ScreenRenderer::ScreenRenderer(ColourMode mode, int terminalColumns)
    : mode_(mode), terminalColumns_(std::max(terminalColumns, screenColumns)) {
  buffers_->view.setDirectColours(mode == ColourMode::trueColour);
}

void ScreenRenderer::invalidate() {
  // Neither a resize nor a clear changes how the cursor is shown.
  buffers_->view.forgetContents();
}

void ScreenRenderer::assumeCursorHidden() { buffers_->view.cursorVisibility(false); }

// Affects glyphs put from now on and leaves the view alone; a resize that disturbs the contents
// also needs invalidate.
void ScreenRenderer::setTerminalColumns(int columns) {
  terminalColumns_ = std::max(columns, screenColumns);
}

std::string ScreenRenderer::penChange(const TerminalView& view, const Pen& pen,
                                      bool blankOnly) const {
  const Pen& shown = view.pen();
  const bool all = !view.penKnown();
  const bool foreground = all || (!blankOnly && shown.foreground != pen.foreground);
  const bool background = all || shown.background != pen.background;
  const bool blink = all || (!blankOnly && shown.blink != pen.blink);
  // An underline shows on blanks too, and what erases them: it is always as asked.
  const bool underline = shown.underline != pen.underline;
  if (!foreground && !background && !blink && !underline) return {};
  std::string parameters;
  const auto add = [&parameters](std::string_view part) {
    if (!parameters.empty()) parameters += ';';
    parameters += part;
  };
  const auto colour = [this](std::uint32_t value, bool isBackground) {
    std::string part;
    if (mode_ == ColourMode::trueColour) {
      part = isBackground ? "48;2;" : "38;2;";
      part += std::to_string(value >> 16) + ';' + std::to_string((value >> 8) & 0xff) + ';' +
              std::to_string(value & 0xff);
    } else {
      // The PC palette counts blue, green, red; the terminal's colours count red, green, blue.
      static constexpr int terminalOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
      const auto index = static_cast<std::size_t>(value);
      const int base = isBackground ? (index < 8 ? 40 : 100) : (index < 8 ? 30 : 90);
      part = std::to_string(base + terminalOrder[index & 7]);
    }
    return part;
  };
  if (foreground) add(colour(pen.foreground, false));
  if (background) add(colour(pen.background, true));
  if (blink) add(pen.blink ? "5" : "25");
  if (underline) add(pen.underline ? "4" : "24");
  return selectGraphicRendition(parameters);
}

int ScreenRenderer::penChangeCost(const TerminalView& view, const Pen& pen, bool blankOnly) const {
  const Pen& shown = view.pen();
  if (view.penKnown() && shown.background == pen.background && shown.underline == pen.underline &&
      (blankOnly || (shown.foreground == pen.foreground && shown.blink == pen.blink))) {
    return 0;
  }
  return static_cast<int>(penChange(view, pen, blankOnly).size());
}

void ScreenRenderer::setPen(TerminalView& view, const Pen& pen, bool blankOnly,
                            std::string& out) const {
  if (penChangeCost(view, pen, blankOnly) == 0) return;
  out += penChange(view, pen, blankOnly);
  Pen next = view.pen();
  if (!view.penKnown() || !blankOnly) {
    next.foreground = pen.foreground;
    next.blink = pen.blink;
  }
  next.background = pen.background;
  next.underline = pen.underline;
  view.penSet(next);
}

ScreenRenderer::CursorSpot ScreenRenderer::spotOf(const TerminalView& view) {
  return {view.cursorKnown(), view.row(), view.column(), view.columnKnown()};
}

constexpr ScreenRenderer::HorizontalMove ScreenRenderer::positionalHorizontal(
    const CursorSpot& from, int column) {
  HorizontalMove best{HorizontalMove::carriageReturn,
                      column == 1 ? 1 : 1 + relativeMoveCost(column - 1)};
  const auto consider = [&best](HorizontalMove::Kind kind, int cost) {
    if (cost < best.cost) best = {kind, cost};
  };
  consider(HorizontalMove::absolute, relativeMoveCost(column));
  if (!from.columnKnown) return best;
  const int right = column - from.column;
  if (right == 0) {
    consider(HorizontalMove::none, 0);
  } else if (right < 0) {
    consider(HorizontalMove::left, relativeMoveCost(-right));
    consider(HorizontalMove::backspaces, -right);
  } else {
    consider(HorizontalMove::right, relativeMoveCost(right));
  }
  return best;
}

namespace {

// The moves are priced by the thousand in an update: the costs from every column the cursor can
// stand in (0 for a column not known, up to 81 after the last column) to every column of the
// screen, worked out once by the compiler.
constexpr int lastCursorColumn = screenColumns + 1;

}  // namespace

int ScreenRenderer::positionalCost(const CursorSpot& from, int column) {
  using Costs = std::array<std::array<std::uint8_t, screenColumns + 1>, lastCursorColumn + 1>;
  static constexpr Costs costs = [] {
    Costs table{};
    for (int fromColumn = 0; fromColumn <= lastCursorColumn; ++fromColumn) {
      for (int to = 1; to <= screenColumns; ++to) {
        const CursorSpot spot{true, 1, std::max(fromColumn, 1), fromColumn != 0};
        table[static_cast<std::size_t>(fromColumn)][static_cast<std::size_t>(to)] =
            static_cast<std::uint8_t>(positionalHorizontal(spot, to).cost);
      }
    }
    return table;
  }();
  const int fromColumn = from.columnKnown ? from.column : 0;
  if (fromColumn < 0 || fromColumn > lastCursorColumn || column < 1 || column > screenColumns)
    return positionalHorizontal(from, column).cost;
  return costs[static_cast<std::size_t>(fromColumn)][static_cast<std::size_t>(column)];
}

ScreenRenderer::HorizontalMove ScreenRenderer::cheapestHorizontal(const TerminalView& view, int row,
                                                                  int column) const {
  HorizontalMove best = positionalHorizontal(spotOf(view), column);
  const int right = column - view.column();
  // Writing the cells between over again, when they are known and drawn in the pen; it costs at
  // least a byte a cell.  Never over an image, which the text would take away.
  if (!view.columnKnown() || right <= 0 || right >= best.cost || !view.contentsKnown() ||
      !view.penKnown()) {
    return best;
  }
  int cost = 0;
  for (int c = view.column(); c < column; ++c) {
    const ShownCell& shown = view.cell(row, c);
    const bool same = shown.glyph != coveredGlyph &&
                      (isBlank(shown.glyph) ? shown.pen.background == view.pen().background &&
                                                  shown.pen.underline == view.pen().underline
                                            : shown.pen == view.pen());
    if (!same) return best;
    cost += utf8Length(shown.glyph);
  }
  if (cost < best.cost) best = {HorizontalMove::overwrite, cost};
  return best;
}

void ScreenRenderer::writeHorizontal(TerminalView& view, HorizontalMove::Kind kind, int row,
                                     int column, std::string& out) const {
  switch (kind) {
    case HorizontalMove::none:
      break;
    case HorizontalMove::carriageReturn:
      out += '\r';
      if (column > 1) out += cursorMove(column - 1, 'C');
      break;
    case HorizontalMove::absolute:
      out += cursorMove(column, 'G');
      break;
    case HorizontalMove::right:
      out += cursorMove(column - view.column(), 'C');
      break;
    case HorizontalMove::left:
      out += cursorMove(view.column() - column, 'D');
      break;
    case HorizontalMove::backspaces:
      out.append(static_cast<std::size_t>(view.column() - column), '\b');
      break;
    case HorizontalMove::overwrite:
      for (int c = view.column(); c < column; ++c) {
        const char32_t glyph = view.cell(row, c).glyph;
        appendUtf8(out, glyph);
        view.wroteGlyph(row, c, glyph);
      }
      break;
  }
}

ScreenRenderer::PlannedMove ScreenRenderer::planMove(const CursorSpot& from, int row, int column,
                                                     const HorizontalMove& horizontal) const {
  PlannedMove move;
  if (from.known && from.columnKnown && from.row == row && from.column == column) return move;
  const int cupCost = cursorPositionCost(row, column);
  move = {cupCost, true, 0, false, {}};
  if (!from.known) return move;
  const int down = row - from.row;
  const int verticalCost = verticalMoveCost(down);
  if (verticalCost + horizontal.cost < cupCost) {
    move = {verticalCost + horizontal.cost, false, down, byLineFeeds(down), horizontal};
  }
  return move;
}

ScreenRenderer::PlannedMove ScreenRenderer::planMove(const TerminalView& view, int row,
                                                     int column) const {
  return planMove(spotOf(view), row, column,
                  view.cursorKnown() ? cheapestHorizontal(view, row, column) : HorizontalMove{});
}

int ScreenRenderer::moveCost(const CursorSpot& from, int row, int column) const {
  // What planMove would find, priced without building the move: this runs for every pair of
  // stretches a chain may link.
  if (from.known && from.columnKnown && from.row == row && from.column == column) return 0;
  const int cupCost = cursorPositionCost(row, column);
  if (!from.known) return cupCost;
  return std::min(cupCost, verticalMoveCost(row - from.row) + positionalCost(from, column));
}

void ScreenRenderer::moveTo(TerminalView& view, int row, int column, std::string& out) const {
  // Where the cursor already stands (the next cell of a stretch) nothing is priced or sent.
  if (view.cursorKnown() && view.columnKnown() && view.row() == row && view.column() == column)
    return;
  const PlannedMove move = planMove(view, row, column);
  if (move.absolute) {
    out += cursorPosition(row, column);
  } else {
    const auto writeVertical = [&] {
      if (move.lineFeeds) {
        out.append(static_cast<std::size_t>(move.down), '\n');
      } else if (move.down == -1) {
        out += reverseIndex;
      } else if (move.down != 0) {
        out += cursorMove(std::abs(move.down), move.down > 0 ? 'B' : 'A');
      }
    };
    // From a pending wrap only an absolute column is safe, so the column is set first.
    if (view.columnKnown()) {
      writeVertical();
      writeHorizontal(view, move.horizontal.kind, row, column, out);
    } else {
      writeHorizontal(view, move.horizontal.kind, row, column, out);
      writeVertical();
    }
  }
  view.movedTo(row, column);
}

void ScreenRenderer::putGlyph(TerminalView& view, int row, int column, char32_t glyph,
                              std::string& out) const {
  if (asciiOnly_ && glyph >= 0x80) glyph = U'?';
  // Most of what a screen writes is ASCII, a byte of its own.
  if (glyph < 0x80) {
    out += static_cast<char>(glyph);
  } else {
    appendUtf8(out, glyph);
  }
  view.wroteGlyph(row, column, glyph);
  // After the terminal's last column the cursor stays there with its wrap pending.
  if (column >= terminalColumns_) view.wrapPending();
}

void ScreenRenderer::clearAll(TerminalView& view, std::uint32_t background,
                              std::string& out) const {
  if (!backgroundColourErase_) {
    // The clear leaves the terminal's own background, so every cell is drawn after it; no
    // underline is left for it.
    if (view.pen().underline) {
      Pen plain = view.pen();
      plain.underline = false;
      setPen(view, plain, true, out);
    }
    out += eraseDisplay;
    view.erasedScreen(terminalsOwnBackground);
    return;
  }
  Pen pen = view.pen();
  pen.background = background;
  pen.underline = false;
  setPen(view, pen, true, out);
  out += eraseDisplay;
  view.erasedScreen();
}

void ScreenRenderer::computePens(const DisplayGrid& next) {
  Pen* pens = buffers_->pens.data();
  if (mode_ == ColourMode::trueColour) {
    for (std::size_t index = 0; index < next.size(); ++index) {
      const DisplayCell& cell = next[index];
      pens[index] = {packed(cell.foreground), packed(cell.background), cell.blink, cell.underline};
    }
    return;
  }
  // Most cells share a few colours, so the last lookup of each kind is remembered, and a lookup
  // is rare enough to be kept out of the loop's way.
  std::uint32_t lastForeground = packed(next[0].foreground);
  std::uint32_t lastBackground = packed(next[0].background);
  auto foreground = static_cast<std::uint32_t>(nearestPaletteIndex(next[0].foreground));
  auto background = static_cast<std::uint32_t>(nearestPaletteIndex(next[0].background));
  for (std::size_t index = 0; index < next.size(); ++index) {
    const DisplayCell& cell = next[index];
    if (packed(cell.foreground) != lastForeground) [[unlikely]] {
      lastForeground = packed(cell.foreground);
      foreground = static_cast<std::uint32_t>(nearestPaletteIndex(cell.foreground));
    }
    if (packed(cell.background) != lastBackground) [[unlikely]] {
      lastBackground = packed(cell.background);
      background = static_cast<std::uint32_t>(nearestPaletteIndex(cell.background));
    }
    pens[index] = {foreground, background, cell.blink, cell.underline};
  }
}

int ScreenRenderer::markChanged(const TerminalView& view, const DisplayGrid& next) {
  int count = 0;
  for (std::size_t index = 0; index < next.size(); ++index) {
    const bool changed = changes(view.cellAt(index), next[index].glyph, buffers_->pens[index]);
    buffers_->changed[index] = changed;
    count += changed ? 1 : 0;
  }
  return count;
}

int ScreenRenderer::bridgedGap(const DisplayGrid& next, int row, int last, int limit,
                               const std::array<bool, screenColumns + 1>& changed) const {
  const Pen* pens = buffers_->pens.data() + cellIndex(row, 1);
  const bool lastBlank = isBlank(displayCellAt(next, row, last).glyph);
  for (int column = last + 1; column < limit && column <= last + longestBridgedGap; ++column) {
    if (changed[column - 1]) return column - 1 - last;
    const char32_t glyph = displayCellAt(next, row, column).glyph;
    // Written again in the pen of the cell before, with no change of colour.
    if (glyph == pictureGlyph || !(pens[column - 1] == pens[last - 1]) ||
        (lastBlank && !isBlank(glyph))) {
      return 0;
    }
  }
  return 0;
}

void ScreenRenderer::findStretches(const DisplayGrid& next) {
  std::vector<Stretch>& stretches = stretches_;
  stretches.clear();
  for (int row = 1; row <= screenRows; ++row) {
    rowStretches_[static_cast<std::size_t>(row - 1)].first = stretches.size();
    const Pen* pens = buffers_->pens.data() + cellIndex(row, 1);
    std::array<bool, screenColumns + 1> changed{};  // one past the end stays false
    std::copy_n(buffers_->changed.begin() + cellIndex(row, 1), screenColumns, changed.begin());
    // Where the row's run of blanks of one background reaches the right edge.
    int tailStart = screenColumns + 1;
    const std::uint32_t tailBackground = pens[screenColumns - 1].background;
    while (tailStart > 1 && isBlank(displayCellAt(next, row, tailStart - 1).glyph) &&
           pens[tailStart - 2].background == tailBackground) {
      --tailStart;
    }
    // The tail's changed cells are erased with EL from the first, when there are enough of them.
    int eraseFrom = screenColumns + 1;
    if (backgroundColourErase_) {
      const auto first = std::find(changed.begin() + (tailStart - 1), changed.end() - 1, true);
      if (std::count(first, changed.end(), true) >= shortestErasedTail)
        eraseFrom = static_cast<int>(first - changed.begin()) + 1;
    }
    for (int column = 1; column < eraseFrom; ++column) {
      if (!changed[column - 1]) continue;
      const int start = column;
      while (column + 1 < eraseFrom) {
        if (changed[column]) {
          ++column;
          continue;
        }
        const int gap = bridgedGap(next, row, column, eraseFrom, changed);
        if (gap == 0) break;
        column += gap;
      }
      stretches.push_back({row, start, column, false, false});
    }
    if (eraseFrom <= screenColumns)
      stretches.push_back({row, eraseFrom, screenColumns, true, false});
    rowStretches_[static_cast<std::size_t>(row - 1)].second = stretches.size();
  }
}

int ScreenRenderer::stretchCost(const TerminalView& view, const DisplayGrid& next,
                                const Stretch& stretch) const {
  const bool blank =
      stretch.erase || isBlank(displayCellAt(next, stretch.row, stretch.start).glyph);
  return planMove(view, stretch.row, stretch.start).cost +
         penChangeCost(view, buffers_->pens[cellIndex(stretch.row, stretch.start)], blank);
}

std::size_t ScreenRenderer::nextStretch(const TerminalView& view, const DisplayGrid& next) const {
  constexpr std::size_t none = noStretch;
  std::size_t best = none;
  int bestCost = 0;
  const auto consider = [&](std::size_t index) {
    if (index == none) return;
    const int cost = stretchCost(view, next, stretches_[index]);
    if (best == none || cost < bestCost) {
      best = index;
      bestCost = cost;
    }
  };
  // From the cursor's row down, then from the top: in each row the first stretch left (reached
  // by CR), the nearest at or right of the cursor and the nearest left of it, the only ones that
  // can be cheapest to reach.
  const int firstRow = view.cursorKnown() ? view.row() : 1;
  for (int offset = 0; offset < screenRows; ++offset) {
    const int row = (firstRow - 1 + offset) % screenRows + 1;
    const auto [begin, end] = rowStretches_[static_cast<std::size_t>(row - 1)];
    std::size_t first = none, left = none, right = none;
    for (std::size_t index = begin; index < end; ++index) {
      if (stretches_[index].done) continue;
      if (first == none) first = index;
      if (stretches_[index].start < view.column()) {
        left = index;
      } else if (right == none) {
        right = index;
      }
    }
    if (first == none) continue;
    if (row == firstRow) consider(right);
    consider(first);
    if (left != first) consider(left);
    if (row != firstRow) consider(right);
  }
  return best;
}

void ScreenRenderer::drawStretch(TerminalView& view, const DisplayGrid& next,
                                 const Stretch& stretch, std::string& out) const {
  const Pen* pens = buffers_->pens.data() + cellIndex(stretch.row, 1);
  moveTo(view, stretch.row, stretch.start, out);
  if (stretch.erase) {
    setPen(view, pens[stretch.start - 1], true, out);
    out += eraseToEndOfLine;
    view.erasedToEndOfLine(stretch.row, stretch.start);
    return;
  }
  for (int column = stretch.start; column <= stretch.end; ++column) {
    const char32_t glyph = displayCellAt(next, stretch.row, column).glyph;
    moveTo(view, stretch.row, column, out);
    setPen(view, pens[column - 1], isBlank(glyph), out);
    putGlyph(view, stretch.row, column, glyph, out);
  }
}

ScreenRenderer::CursorSpot ScreenRenderer::afterStretch(const Stretch& stretch) const {
  if (stretch.erase) return {true, stretch.row, stretch.start, true};
  // Past the terminal's last column the wrap is pending, and the column not to be trusted.
  return {true, stretch.row, stretch.end + 1, stretch.end < terminalColumns_};
}

void ScreenRenderer::findMoves(const CursorSpot& start) {
  const std::size_t count = stretches_.size();
  // Each node has at most movesPerNode moves: every list has room for them all, written through
  // its end with no check of its size.
  std::array<Move*, dearestMove + 1> ends{};
  for (std::size_t cost = 0; cost < ends.size(); ++cost) {
    std::vector<Move>& moves = chains_.movesByCost[cost];
    if (moves.size() < movesPerNode * (count + 1)) moves.resize(movesPerNode * (count + 1));
    ends[cost] = moves.data();
  }
  // The cheap moves: from each stretch (and the start, node `count`) to the nearest stretches
  // left and right of where it leaves the cursor, and the first, in its row, the one above and the
  // two below.  They are kept by cost, in the order found: no move costs more than a CUP to row
  // and column 99, so the costs are a few small numbers.
  for (std::size_t node = 0; node <= count; ++node) {
    const CursorSpot from = node == count ? start : afterStretch(stretches_[node]);
    const int firstRow = std::max(1, from.row - 1), lastRow = std::min(screenRows, from.row + 2);
    for (int row = firstRow; row <= lastRow; ++row) {
      const auto [begin, end] = rowStretches_[static_cast<std::size_t>(row - 1)];
      if (begin == end) continue;
      // A row's stretches stand left to right.
      std::size_t right = begin;
      while (right < end && stretches_[right].start < from.column) ++right;
      const std::size_t left = right > begin ? right - 1 : begin;
      // The same move twice links nothing the first did not: each is taken once.
      const std::array<std::size_t, 3> targets{begin, left != begin ? left : end,
                                               right != left ? right : end};
      for (const std::size_t to : targets) {
        if (to >= end || to == node) continue;
        const int cost = std::min(moveCost(from, row, stretches_[to].start), dearestMove);
        *ends[static_cast<std::size_t>(cost)]++ = {static_cast<std::uint32_t>(node),
                                                   static_cast<std::uint32_t>(to)};
      }
    }
  }
  for (std::size_t cost = 0; cost < ends.size(); ++cost)
    chains_.movesFound[cost] =
        static_cast<std::size_t>(ends[cost] - chains_.movesByCost[cost].data());
}

void ScreenRenderer::linkChains(const CursorSpot& start) {
  const std::size_t count = stretches_.size();
  findMoves(start);
  // The cheapest moves first link the stretches into chains (a table's columns, where a row's
  // next cell is dearer than the cell below), never into a loop.
  std::vector<std::size_t>& successor = chains_.successor;
  std::vector<std::size_t>& predecessor = chains_.predecessor;
  std::vector<std::size_t>& chainOf = chains_.chainOf;
  successor.assign(count + 1, noStretch);
  predecessor.assign(count + 1, noStretch);
  chainOf.resize(count + 1);
  for (std::size_t node = 0; node <= count; ++node) chainOf[node] = node;
  const auto root = [&chainOf](std::size_t node) {
    while (chainOf[node] != node) node = chainOf[node] = chainOf[chainOf[node]];
    return node;
  };
  for (std::size_t cost = 0; cost <= dearestMove; ++cost) {
    const Move* moves = chains_.movesByCost[cost].data();
    for (const Move& move : std::span(moves, chains_.movesFound[cost])) {
      if (successor[move.from] != noStretch || predecessor[move.to] != noStretch) continue;
      if (root(move.from) == root(move.to)) continue;
      successor[move.from] = move.to;
      predecessor[move.to] = move.from;
      chainOf[root(move.to)] = root(move.from);
    }
  }
}

void ScreenRenderer::chainOrder(const CursorSpot& start, std::vector<std::size_t>& order) {
  const std::size_t count = stretches_.size();
  linkChains(start);
  const std::vector<std::size_t>& successor = chains_.successor;
  // The stretches that begin a chain, left to right and top to bottom; each is placed once,
  // when it is chosen, since following a chain reaches only stretches with one before them.
  std::vector<std::size_t>& heads = chains_.heads;
  heads.clear();
  for (std::size_t node = 0; node < count; ++node) {
    if (chains_.predecessor[node] == noStretch) heads.push_back(node);
  }
  // The chains follow one another nearest first, from the one the start begins.
  order.clear();
  std::size_t tail = count;
  for (;;) {
    for (std::size_t next = successor[tail]; next != noStretch; next = successor[next]) {
      order.push_back(next);
      tail = next;
    }
    if (heads.empty()) break;
    const CursorSpot from = tail == count ? start : afterStretch(stretches_[tail]);
    auto best = heads.begin();
    int bestCost = moveCost(from, stretches_[*best].row, stretches_[*best].start);
    for (auto head = heads.begin() + 1; head != heads.end(); ++head) {
      const int cost = moveCost(from, stretches_[*head].row, stretches_[*head].start);
      if (cost < bestCost) {
        best = head;
        bestCost = cost;
      }
    }
    tail = *best;
    order.push_back(tail);
    heads.erase(best);
  }
}

void ScreenRenderer::drawCells(TerminalView& view, const DisplayGrid& next, std::string& out) {
  findStretches(next);
  if (stretches_.size() >= fewestChainedStretches) {
    // Nearest first would leave a table's columns drawn up and down in turn, or stretches
    // behind: the cheapest moves are linked into chains first.
    chainOrder(spotOf(view), order_);
    for (const std::size_t index : order_) drawStretch(view, next, stretches_[index], out);
    return;
  }
  // A few stretches are drawn nearest first, as far as the bytes to reach each tell, the pen's
  // colours included.
  for (std::size_t left = stretches_.size(); left > 0; --left) {
    const std::size_t index = nextStretch(view, next);
    stretches_[index].done = true;
    drawStretch(view, next, stretches_[index], out);
  }
}

void ScreenRenderer::clearAndDraw(TerminalView& view, std::uint32_t background,
                                  const DisplayGrid& next, std::string& out) {
  clearAll(view, background, out);
  markChanged(view, next);
  drawCells(view, next, out);
}

void ScreenRenderer::update(const DisplayGrid& next, const CursorView& cursor, std::string& out) {
  // Cells go first because drawing leaves the cursor wherever the last write ended; the second
  // call puts it where it belongs.
  updateCells(next, out);
  updateCursor(cursor, out);
}

ScreenRenderer::Survey ScreenRenderer::survey(const DisplayGrid& next) {
  Survey found;
  // The background of most blanks, the one a clear would use.
  std::vector<std::pair<std::uint32_t, int>>& blanks = blankCounts_;
  blanks.clear();
  const TerminalView& view = buffers_->view;
  const bool contentsKnown = view.contentsKnown();
  // Blanks mostly come in runs of one background: the last one's count is tried first.
  std::size_t last = 0;
  for (std::size_t index = 0; index < next.size(); ++index) {
    const char32_t glyph = next[index].glyph;
    if (contentsKnown) {
      const bool changed = changes(view.cellAt(index), glyph, buffers_->pens[index]);
      buffers_->changed[index] = changed;
      found.changed += changed ? 1 : 0;
    }
    if (!isBlank(glyph)) {
      found.pictures = found.pictures || glyph == pictureGlyph;
      ++found.nonBlank;
      continue;
    }
    const std::uint32_t background = buffers_->pens[index].background;
    if (last < blanks.size() && blanks[last].first == background) {
      ++blanks[last].second;
      continue;
    }
    const auto entry = std::find_if(blanks.begin(), blanks.end(),
                                    [background](const auto& e) { return e.first == background; });
    last = static_cast<std::size_t>(entry - blanks.begin());
    if (entry == blanks.end()) {
      blanks.emplace_back(background, 1);
    } else {
      ++entry->second;
    }
  }
  const auto dominant =
      std::max_element(blanks.begin(), blanks.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  found.clearBackground = dominant != blanks.end() ? dominant->first : buffers_->pens[0].background;
  found.dominantBlanks = dominant != blanks.end() ? dominant->second : 0;
  return found;
}

void ScreenRenderer::updateCells(const DisplayGrid& next, std::string& out) {
  computePens(next);
  const Survey found = survey(next);
  if (!buffers_->view.contentsKnown()) {
    clearAndDraw(buffers_->view, found.clearBackground, next, out);
    return;
  }
  if (found.changed == 0) return;
  const int cells = static_cast<int>(next.size());
  const int otherBlanks = cells - found.nonBlank - found.dominantBlanks;
  // A clear pays off only when most of the screen becomes one blank and more cells change than
  // would have to be drawn again after it; never while an image shows cells, which it would take
  // away.
  if (!found.pictures && 2 * found.dominantBlanks > cells &&
      found.changed > found.nonBlank + otherBlanks) {
    drawCheaperOfDiffAndClear(next, found.clearBackground, out);
  } else {
    drawCells(buffers_->view, next, out);
  }
}

void ScreenRenderer::drawCheaperOfDiffAndClear(const DisplayGrid& next,
                                               std::uint32_t clearBackground, std::string& out) {
  // The two trials are members: views of the whole screen are too large for the stack.
  TerminalView& diffView = buffers_->trials[0];
  TerminalView& clearView = buffers_->trials[1];
  diffView = buffers_->view;
  std::string diffBytes;
  drawCells(diffView, next, diffBytes);
  clearView = buffers_->view;
  std::string clearBytes;
  clearAndDraw(clearView, clearBackground, next, clearBytes);
  if (clearBytes.size() < diffBytes.size()) {
    out += clearBytes;
    buffers_->view = clearView;
  } else {
    out += diffBytes;
    buffers_->view = diffView;
  }
}

void ScreenRenderer::updateCursor(const CursorView& cursor, std::string& out) {
  TerminalView& view = buffers_->view;
  if (cursor.shape == CursorShape::hidden) {
    if (!view.visibilityKnown() || view.cursorShown()) out += cursorVisibility(false);
    view.cursorVisibility(false);
  } else {
    moveTo(view, cursor.row, std::min(cursor.column, screenColumns), out);
    const int style = cursor.shape == CursorShape::overwrite ? 4 : 2;
    if (view.style() != style && cursorStyles_) out += cursorStyle(style);
    view.styleSent(style);
    if (!view.visibilityKnown() || !view.cursorShown()) out += cursorVisibility(true);
    view.cursorVisibility(true);
  }
}

namespace {

// `words` wrapped to `width` columns: as many words a line as fit, a word wider than the line cut
// where the edge falls.
std::vector<std::string> wrapWords(const std::vector<std::string>& words, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (std::string word : words) {
    if (!line.empty() && line.size() + 1 + word.size() <= width) {
      line += ' ';
      line += word;
      continue;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
    while (word.size() > width) {
      lines.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    line = std::move(word);
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

std::string smallTerminalNotice(int rows, int columns) {
  std::string out =
      std::string(resetAttributes) + std::string(eraseDisplay) + cursorVisibility(false);
  if (rows < 1 || columns < 1) return out;
  // A size stays on one line: "80 x 24." is one word here.
  const std::string size = std::to_string(columns) + " x " + std::to_string(rows) + ".";
  // The whole notice where it fits; in a smaller window first what lets the user go on (enlarge
  // it, or end with Ctrl+C), then the size it has, and where even that does not fit, the two.
  const std::vector<std::vector<std::string>> notices = {
      {"This", "program", "needs",   "a",   "terminal", "of",   "at",  "least",
       "80",   "columns", "by",      "25",  "rows;",    "this", "one", "has",
       size,   "Please",  "enlarge", "it.", "Ctrl+C",   "ends", "the", "program."},
      {"Please", "enlarge", "the", "terminal", "to", "80 x 25.", "Ctrl+C", "ends", "the",
       "program.", "This", "one", "has", size},
      {"Enlarge", "to", "80 x 25.", "Ctrl+C", "ends", "the", "program."},
  };
  std::vector<std::string> lines;
  for (const std::vector<std::string>& notice : notices) {
    lines = wrapWords(notice, static_cast<std::size_t>(columns));
    if (static_cast<int>(lines.size()) <= rows) break;
  }
  const int shown = std::min(static_cast<int>(lines.size()), rows);
  const int top = (rows - shown) / 2 + 1;
  for (int index = 0; index < shown; ++index) {
    const std::string& text = lines[static_cast<std::size_t>(index)];
    out += cursorPosition(top + index, (columns - static_cast<int>(text.size())) / 2 + 1);
    out += text;
  }
  return out;
}

}  // namespace console
