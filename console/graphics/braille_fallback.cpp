#include "console/graphics/braille_fallback.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace console {

namespace {

// The glyphs of codes 0..31 and 127..255 of the PC character set.
constexpr char32_t lowCodes[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
constexpr char32_t highCodes[] =
    U"\u2302"
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(sizeof(highCodes) / sizeof(char32_t) == 129 + 1);

// Braille dot bits by dot row (0..3) and dot column (0..1).
constexpr int dotBit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// The dot row of pixel row y in a cell: 14 rows in bands of 4, 3, 4 and 3, so each half of the
// cell has two dot rows.
constexpr int dotRow(int y) { return y * 2 / 7; }

constexpr int colourCount = 16;

// When each colour's lines were drawn: the first and the last rank among its pixels shown as
// dots.  A colour whose lines all came before those of another, as a frame drawn before the
// chart, lies under it; colours drawn by turns, as lines drawn a step at a time, are equals.
struct InkSpans {
  std::array<std::uint32_t, colourCount> first{};
  std::array<std::uint32_t, colourCount> last{};
  bool under(int colour, int other) const {
    return last[static_cast<std::size_t>(colour)] < first[static_cast<std::size_t>(other)];
  }
};

// The line pixels of one cell by colour: which colours it holds, the dots of each and the rank
// of each colour's pixel drawn last.
struct CellInk {
  unsigned colours = 0;  // bit c set for colour c
  std::array<std::uint8_t, colourCount> dots{};
  std::array<std::uint32_t, colourCount> latest{};
};

bool holds(unsigned colours, int colour) { return (colours >> colour & 1u) != 0; }

// The ink of cell (row, column), its ranks taken into `spans` too.
CellInk cellInk(const GraphicsCanvas& canvas, int row, int column, InkSpans& spans) {
  const std::vector<std::uint32_t>& ranks = canvas.inkRanks();
  CellInk ink;
  const auto left = static_cast<std::size_t>((column - 1) * cellWidth);
  const auto top = static_cast<std::size_t>((row - 1) * cellHeight);
  for (int y = 0; y < cellHeight; ++y) {
    const std::size_t start = (top + static_cast<std::size_t>(y)) * canvasWidth + left;
    // Most of a chart is empty: the eight pixels of a cell's row at once.
    std::uint64_t eight = 0;
    static_assert(cellWidth == sizeof eight);
    std::memcpy(&eight, canvas.pixels().data() + start, sizeof eight);
    if (eight == 0) continue;
    for (int x = 0; x < cellWidth; ++x) {
      const std::size_t at = start + static_cast<std::size_t>(x);
      const int value = canvas.pixels()[at] & 15;
      if (value == 0) continue;
      const auto colour = static_cast<std::size_t>(value);
      const std::uint32_t rank = ranks[at];
      ink.colours |= 1u << value;
      ink.dots[colour] = static_cast<std::uint8_t>(ink.dots[colour] | dotBit[dotRow(y)][x / 4]);
      ink.latest[colour] = std::max(ink.latest[colour], rank);
      spans.first[colour] = std::min(spans.first[colour], rank);
      spans.last[colour] = std::max(spans.last[colour], rank);
    }
  }
  return ink;
}

// Shows the line pixels of the grid's blank cells as dots, column by column from the left.  A
// cell shows one colour: of the colours in it that lie under none of the others, the one alone,
// or, where several share the cell, the one whose turn it is: shown longest ago, and of those the
// one drawn last.  So two lines that run through the same cells for a stretch take the cells by
// turns and both stay in sight, while a line over the frame shows in its own colour.
class LineCells {
 public:
  // Reads the ink of every blank cell; a cell that holds a character shows it instead.
  LineCells(const Console& console, DisplayGrid& grid, bool utf8)
      : canvas_(console.canvas()), grid_(grid), utf8_(utf8), inks_(screenCells) {
    spans_.first.fill(UINT32_MAX);
    for (int row = 1; row <= screenRows; ++row) {
      for (int column = 1; column <= screenColumns; ++column) {
        if (console.cell(row, column).character != ' ') continue;
        inkAt(row, column) = cellInk(canvas_, row, column, spans_);
      }
    }
  }

  void showColumn(int column) {
    std::array<unsigned, screenRows> contenders{};
    for (int row = 1; row <= screenRows; ++row) {
      contenders[static_cast<std::size_t>(row - 1)] = topColours(inkAt(row, column));
    }
    // The cells of one colour first: a colour shown in this column has had its turn here.
    for (const bool shared : {false, true}) {
      for (int row = 1; row <= screenRows; ++row) {
        const unsigned colours = contenders[static_cast<std::size_t>(row - 1)];
        if (colours == 0 || (std::popcount(colours) > 1) != shared) continue;
        const CellInk& ink = inkAt(row, column);
        show(row, column, ink, shared ? whoseTurn(ink, colours) : std::countr_zero(colours));
      }
    }
  }

 private:
  CellInk& inkAt(int row, int column) {
    return inks_[static_cast<std::size_t>((row - 1) * screenColumns + column - 1)];
  }

  // The colours of a cell that lie under no other colour in it.
  unsigned topColours(const CellInk& ink) const {
    unsigned result = 0;
    for (int colour = 1; colour < colourCount; ++colour) {
      if (!holds(ink.colours, colour)) continue;
      bool under = false;
      for (int other = 1; other < colourCount; ++other) {
        under |= other != colour && holds(ink.colours, other) && spans_.under(colour, other);
      }
      if (!under) result |= 1u << colour;
    }
    return result;
  }

  int whoseTurn(const CellInk& ink, unsigned colours) const {
    int chosen = 0;
    for (int colour = 1; colour < colourCount; ++colour) {
      if (!holds(colours, colour)) continue;
      const auto at = static_cast<std::size_t>(colour), best = static_cast<std::size_t>(chosen);
      if (chosen == 0 || lastShown_[at] < lastShown_[best] ||
          (lastShown_[at] == lastShown_[best] && ink.latest[at] > ink.latest[best])) {
        chosen = colour;
      }
    }
    return chosen;
  }

  // The cell in `colour`, with its dots and those of the colours under it; the dots of a line
  // that shares the cell as an equal are left out, so that each line keeps its own place.
  void show(int row, int column, const CellInk& ink, int colour) {
    int dots = 0;
    for (int other = 1; other < colourCount; ++other) {
      if (other == colour || (holds(ink.colours, other) && spans_.under(other, colour))) {
        dots |= ink.dots[static_cast<std::size_t>(other)];
      }
    }
    const char32_t braille = static_cast<char32_t>(0x2800 + dots);
    DisplayCell& shown = displayCellAt(grid_, row, column);
    shown.glyph = utf8_ ? braille : asciiForBraille(braille);
    shown.foreground = canvas_.displayColour(colour);
    lastShown_[static_cast<std::size_t>(colour)] = column;
  }

  const GraphicsCanvas& canvas_;
  DisplayGrid& grid_;
  const bool utf8_;
  InkSpans spans_;
  std::vector<CellInk> inks_;                 // row by row, blank for a cell that holds a character
  std::array<int, colourCount> lastShown_{};  // the column where each colour was shown last
};

}  // namespace

char32_t pcCharacter(unsigned char code) {
  if (code < 32) return lowCodes[code];
  if (code < 127) return static_cast<char32_t>(code);
  return highCodes[code - 127];
}

char32_t asciiForBraille(char32_t braille) {
  const int pattern = static_cast<int>(braille) - 0x2800;
  if (pattern <= 0 || pattern > 0xff) return U' ';
  // The dots by dot row (0..3) and dot column (0 left, 1 right).
  static constexpr int dotBits[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  int dots = 0;
  int top[2] = {4, 4}, bottom[2] = {-1, -1};  // per column, the first and last dot row
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 2; ++column) {
      if ((pattern & dotBits[row][column]) == 0) continue;
      ++dots;
      top[column] = std::min(top[column], row);
      bottom[column] = std::max(bottom[column], row);
    }
  }
  if (dots == 1) return U'.';
  const int first = std::min(top[0], top[1]), last = std::max(bottom[0], bottom[1]);
  if (first == last) return first == 0 ? U'\'' : first == 3 ? U'_' : U'-';
  if (bottom[0] < 0 || bottom[1] < 0) return U'|';
  if (bottom[0] < top[1]) return U'\\';  // the left dots all above the right ones
  if (bottom[1] < top[0]) return U'/';
  return U'+';
}

void characterFallback(const Console& console, DisplayGrid& grid, bool utf8) {
  const GraphicsCanvas& canvas = console.canvas();
  const Rgb paper = canvas.displayColour(0);
  for (int row = 1; row <= screenRows; ++row) {
    for (int column = 1; column <= screenColumns; ++column) {
      DisplayCell& shown = displayCellAt(grid, row, column);
      shown = DisplayCell{U' ', paper, paper, false};
      const Cell& cell = console.cell(row, column);
      if (cell.character != ' ') {
        shown.glyph = utf8 || cell.character < 127 ? pcCharacter(cell.character) : U'?';
        shown.foreground = canvas.displayColour(cell.foreground & 15);
      }
    }
  }
  LineCells lines(console, grid, utf8);
  for (int column = 1; column <= screenColumns; ++column) lines.showColumn(column);

  drawCursorCell(console, grid, utf8);
}
void drawCursorCell(const Console& console, DisplayGrid& grid, bool utf8) {
  const CursorShape shape = console.cursorShape();
  if (shape == CursorShape::hidden) return;
  const GraphicsCanvas& canvas = console.canvas();
  const Rgb paper = canvas.displayColour(0);
  DisplayCell& cursor =
      displayCellAt(grid, console.cursorRow(), std::min(console.cursorColumn(), screenColumns));
  const Rgb ink = canvas.displayColour(console.foreground() & 15);
  if (shape == CursorShape::insert && cursor.glyph == U' ') {
    cursor.glyph = utf8 ? U'\u2584' : U'_';
    cursor.foreground = ink;
  } else if (shape == CursorShape::insert) {
    // Text cannot invert half a character: the character stays legible in the prompt's colour,
    // underlined, where the insert cursor stands over it.
    cursor.foreground = ink;
    cursor.background = paper;
    cursor.underline = true;
  } else {
    // As on the image: colour 0 shows the foreground colour, everything else colour 0.
    cursor.foreground = paper;
    cursor.background = ink;
  }
}

}  // namespace console
