#include "console/screen_renderer.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace console {

namespace {

constexpr std::string_view eraseToEndOfLine = "\x1b[K";
constexpr std::string_view eraseDisplay = "\x1b[2J";
// Writing a row's blank tail costs at least a byte a cell; EL costs three.
constexpr int shortestErasedTail = 3;

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

void appendUtf8(std::string& out, char32_t glyph) {
  const auto code = static_cast<std::uint32_t>(glyph);
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

std::uint32_t packed(Rgb colour) {
  return static_cast<std::uint32_t>(colour.red) << 16 |
         static_cast<std::uint32_t>(colour.green) << 8 | colour.blue;
}

bool isBlank(char32_t glyph) { return glyph == U' '; }

// A blank shows only its background, so its foreground and blinking do not matter.
bool looksSame(const ScreenRenderer::ShownCell& shown, char32_t glyph,
               const ScreenRenderer::Pen& pen) {
  if (shown.glyph != glyph || shown.pen.background != pen.background) return false;
  return isBlank(glyph) || (shown.pen.foreground == pen.foreground && shown.pen.blink == pen.blink);
}

// A relative move with the count left out when it is 1: ESC [ B, ESC [ 3 B.
std::string relativeMove(int count, char final) {
  std::string out = "\x1b[";
  if (count != 1) appendNumber(out, count);
  out += final;
  return out;
}

std::size_t cellIndex(int row, int column) {
  return static_cast<std::size_t>((row - 1) * screenColumns + (column - 1));
}

}  // namespace

ColourMode colourModeFromEnvironment(const char* colourTerm) {
  if (colourTerm == nullptr) return ColourMode::sixteen;
  const std::string_view value(colourTerm);
  return value == "truecolor" || value == "24bit" ? ColourMode::trueColour : ColourMode::sixteen;
}

DisplayCell displayCellFor(const Cell& cell) {
  DisplayCell shown;
  // The programs print only 32..126; anything else gets a stand-in that shows something was there.
  shown.glyph = cell.character >= 32 && cell.character <= 126 ? char32_t{cell.character} : U'?';
  shown.foreground = paletteTable[cell.foreground & 15];
  shown.blink = cell.foreground >= 16;
  shown.background = paletteTable[cell.background & 7];
  return shown;
}

void textScreenGrid(const Console& console, DisplayGrid& grid) {
  for (int row = 1; row <= screenRows; ++row) {
    for (int column = 1; column <= screenColumns; ++column) {
      displayCellAt(grid, row, column) = displayCellFor(console.cell(row, column));
    }
  }
}

int nearestPaletteIndex(Rgb colour) {
  int best = 0;
  long bestDistance = -1;
  for (int index = 0; index < static_cast<int>(paletteTable.size()); ++index) {
    const Rgb& entry = paletteTable[static_cast<std::size_t>(index)];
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

std::string cursorPosition(int row, int column) {
  std::string out = "\x1b[";
  if (row != 1) appendNumber(out, row);
  if (column != 1) {
    out += ';';
    appendNumber(out, column);
  }
  out += 'H';
  return out;
}

std::string cursorStyle(int style) {
  std::string out = "\x1b[";
  appendNumber(out, style);
  out += " q";
  return out;
}

std::string cursorVisibility(bool visible) { return visible ? "\x1b[?25h" : "\x1b[?25l"; }

ScreenRenderer::ScreenRenderer(ColourMode mode, int terminalColumns)
    : mode_(mode), terminalColumns_(std::max(terminalColumns, screenColumns)) {}

void ScreenRenderer::invalidate() {
  const int style = view_.style;
  view_ = TerminalView{};
  // The cursor style is not reset by a clear; keeping it avoids resending it.
  view_.style = style;
}

void ScreenRenderer::forgetCursorPosition() {
  view_.cursorKnown = false;
  view_.columnKnown = false;
}

void ScreenRenderer::setTerminalColumns(int columns) {
  terminalColumns_ = std::max(columns, screenColumns);
}

ScreenRenderer::Pen ScreenRenderer::penFor(const DisplayCell& cell) const {
  if (mode_ == ColourMode::trueColour) {
    return {packed(cell.foreground), packed(cell.background), cell.blink};
  }
  return {static_cast<std::uint32_t>(nearestPaletteIndex(cell.foreground)),
          static_cast<std::uint32_t>(nearestPaletteIndex(cell.background)), cell.blink};
}

void ScreenRenderer::setPen(TerminalView& view, const Pen& pen, bool blankOnly,
                            std::string& out) const {
  const bool all = !view.penKnown;
  const bool foreground = all || (!blankOnly && view.pen.foreground != pen.foreground);
  const bool background = all || view.pen.background != pen.background;
  const bool blink = all || (!blankOnly && view.pen.blink != pen.blink);
  if (!foreground && !background && !blink) return;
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
  out += "\x1b[";
  out += parameters;
  out += 'm';
  if (foreground) view.pen.foreground = pen.foreground;
  if (background) view.pen.background = pen.background;
  if (blink) view.pen.blink = pen.blink;
  view.penKnown = true;
}

void ScreenRenderer::moveTo(TerminalView& view, int row, int column, std::string& out) const {
  if (view.cursorKnown && view.columnKnown && view.row == row && view.column == column) return;
  std::string best = cursorPosition(row, column);
  if (view.cursorKnown) {
    std::string vertical;
    const int down = row - view.row;
    if (down > 0) {
      vertical = relativeMove(down, 'B');
      // In raw output a line feed moves straight down, keeping the column.
      if (down <= static_cast<int>(vertical.size()))
        vertical.assign(static_cast<std::size_t>(down), '\n');
    } else if (down < 0) {
      vertical = relativeMove(-down, 'A');
    }
    std::vector<std::string> horizontal;
    horizontal.push_back(column == 1 ? std::string("\r") : "\r" + relativeMove(column - 1, 'C'));
    horizontal.push_back(relativeMove(column, 'G'));
    if (view.columnKnown) {
      const int right = column - view.column;
      if (right == 0) {
        horizontal.emplace_back();
      } else if (right > 0) {
        horizontal.push_back(relativeMove(right, 'C'));
        // Writing the cells between over again, when they are known and drawn in the pen.
        if (view.contentsKnown && view.penKnown) {
          std::string over;
          bool possible = true;
          for (int c = view.column; c < column && possible; ++c) {
            const ShownCell& shown = view.cells[cellIndex(row, c)];
            possible = isBlank(shown.glyph) ? shown.pen.background == view.pen.background
                                            : shown.pen == view.pen;
            appendUtf8(over, shown.glyph);
          }
          if (possible) horizontal.push_back(std::move(over));
        }
      } else {
        horizontal.push_back(relativeMove(-right, 'D'));
        if (-right <= 3) horizontal.emplace_back(static_cast<std::size_t>(-right), '\b');
      }
    }
    const auto shortest = std::min_element(
        horizontal.begin(), horizontal.end(),
        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    // From a pending wrap only an absolute column is safe, so the column is set first.
    const std::string combined = view.columnKnown ? vertical + *shortest : *shortest + vertical;
    if (combined.size() < best.size()) best = combined;
  }
  out += best;
  view.cursorKnown = true;
  view.columnKnown = true;
  view.row = row;
  view.column = column;
}

void ScreenRenderer::putGlyph(TerminalView& view, int row, int column, char32_t glyph,
                              std::string& out) const {
  appendUtf8(out, glyph);
  view.cells[cellIndex(row, column)] = {glyph, view.pen};
  view.column = column + 1;
  // After the terminal's last column the cursor stays there with its wrap pending.
  if (column >= terminalColumns_) view.columnKnown = false;
}

void ScreenRenderer::clearAll(TerminalView& view, std::uint32_t background,
                              std::string& out) const {
  Pen pen = view.pen;
  pen.background = background;
  setPen(view, pen, true, out);
  out += eraseDisplay;
  view.cells.fill({U' ', view.pen});
  view.contentsKnown = true;
}

void ScreenRenderer::drawCells(TerminalView& view, const DisplayGrid& next,
                               std::string& out) const {
  for (int row = 1; row <= screenRows; ++row) {
    std::array<Pen, screenColumns> pens;
    std::array<bool, screenColumns> changed{};
    bool any = false;
    for (int column = 1; column <= screenColumns; ++column) {
      const DisplayCell& cell = displayCellAt(next, row, column);
      pens[column - 1] = penFor(cell);
      changed[column - 1] =
          !looksSame(view.cells[cellIndex(row, column)], cell.glyph, pens[column - 1]);
      any = any || changed[column - 1];
    }
    if (!any) continue;
    // Where the row's run of blanks of one background reaches the right edge.
    int tailStart = screenColumns + 1;
    const std::uint32_t tailBackground = pens[screenColumns - 1].background;
    while (tailStart > 1 && isBlank(displayCellAt(next, row, tailStart - 1).glyph) &&
           pens[tailStart - 2].background == tailBackground) {
      --tailStart;
    }
    for (int column = 1; column <= screenColumns; ++column) {
      if (!changed[column - 1]) continue;
      const DisplayCell& cell = displayCellAt(next, row, column);
      if (column >= tailStart) {
        const int changedInTail =
            static_cast<int>(std::count(changed.begin() + (column - 1), changed.end(), true));
        if (changedInTail >= shortestErasedTail) {
          moveTo(view, row, column, out);
          setPen(view, pens[column - 1], true, out);
          out += eraseToEndOfLine;
          for (int c = column; c <= screenColumns; ++c) {
            view.cells[cellIndex(row, c)] = {U' ', view.pen};
          }
          break;
        }
      }
      moveTo(view, row, column, out);
      setPen(view, pens[column - 1], isBlank(cell.glyph), out);
      putGlyph(view, row, column, cell.glyph, out);
    }
  }
}

void ScreenRenderer::update(const DisplayGrid& next, const CursorView& cursor, std::string& out) {
  // The background of most blanks, the one a clear would use.
  std::vector<std::pair<std::uint32_t, int>> blanks;
  int nonBlank = 0;
  for (const DisplayCell& cell : next) {
    if (!isBlank(cell.glyph)) {
      ++nonBlank;
      continue;
    }
    const std::uint32_t background = penFor(cell).background;
    auto found = std::find_if(blanks.begin(), blanks.end(), [background](const auto& entry) {
      return entry.first == background;
    });
    if (found == blanks.end()) {
      blanks.emplace_back(background, 1);
    } else {
      ++found->second;
    }
  }
  const auto dominant =
      std::max_element(blanks.begin(), blanks.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  const std::uint32_t clearBackground =
      dominant != blanks.end() ? dominant->first : penFor(next[0]).background;
  const int dominantCount = dominant != blanks.end() ? dominant->second : 0;

  if (!view_.contentsKnown) {
    clearAll(view_, clearBackground, out);
    drawCells(view_, next, out);
  } else {
    int changedCount = 0;
    for (int row = 1; row <= screenRows; ++row) {
      for (int column = 1; column <= screenColumns; ++column) {
        const DisplayCell& cell = displayCellAt(next, row, column);
        if (!looksSame(view_.cells[cellIndex(row, column)], cell.glyph, penFor(cell))) {
          ++changedCount;
        }
      }
    }
    const int otherBlanks = static_cast<int>(next.size()) - nonBlank - dominantCount;
    // A clear pays off only when most of the screen becomes one blank and more cells change than
    // would have to be drawn again after it.
    if (changedCount > 0 && 2 * dominantCount > static_cast<int>(next.size()) &&
        changedCount > nonBlank + otherBlanks) {
      TerminalView diffView = view_;
      std::string diffBytes;
      drawCells(diffView, next, diffBytes);
      TerminalView clearView = view_;
      std::string clearBytes;
      clearAll(clearView, clearBackground, clearBytes);
      drawCells(clearView, next, clearBytes);
      if (clearBytes.size() < diffBytes.size()) {
        out += clearBytes;
        view_ = clearView;
      } else {
        out += diffBytes;
        view_ = diffView;
      }
    } else if (changedCount > 0) {
      drawCells(view_, next, out);
    }
  }

  if (cursor.shape == CursorShape::hidden) {
    if (!view_.visibilityKnown || view_.cursorShown) out += cursorVisibility(false);
    view_.cursorShown = false;
  } else {
    moveTo(view_, cursor.row, std::min(cursor.column, screenColumns), out);
    const int style = cursor.shape == CursorShape::overwrite ? 4 : 2;
    if (view_.style != style) out += cursorStyle(style);
    view_.style = style;
    if (!view_.visibilityKnown || !view_.cursorShown) out += cursorVisibility(true);
    view_.cursorShown = true;
  }
  view_.visibilityKnown = true;
}

std::string smallTerminalNotice(int rows, int columns) {
  // The size stays on one line: "80 x 24." is one word here.
  std::vector<std::string> words = {"This",  "program", "needs", "a",       "terminal", "of",
                                    "at",    "least",   "80",    "columns", "by",       "25",
                                    "rows;", "this",    "one",   "has"};
  words.push_back(std::to_string(columns) + " x " + std::to_string(rows) + ".");
  for (const char* word : {"Please", "enlarge", "it."}) words.emplace_back(word);

  std::string out = "\x1b[0m\x1b[2J\x1b[?25l";
  if (rows < 1 || columns < 1) return out;
  const auto width = static_cast<std::size_t>(columns);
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
    // A word wider than the terminal is cut where the edge falls.
    while (word.size() > width) {
      lines.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    line = std::move(word);
  }
  if (!line.empty()) lines.push_back(std::move(line));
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
