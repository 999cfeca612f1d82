#include "console/graphics/braille_fallback.h"

#include <algorithm>
#include <cstdint>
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

}  // namespace

char32_t pcCharacter(unsigned char code) {
  if (code < 32) return lowCodes[code];
  if (code < 127) return static_cast<char32_t>(code);
  return highCodes[code - 127];
}

char32_t brailleCell(const GraphicsCanvas& canvas, int row, int column, int& colour) {
  const std::vector<std::uint32_t>& ranks = canvas.inkRanks();
  std::uint32_t latest = 0;
  int pattern = 0;
  colour = 0;
  const int left = (column - 1) * cellWidth;
  const int top = (row - 1) * cellHeight;
  for (int y = 0; y < cellHeight; ++y) {
    for (int x = 0; x < cellWidth; ++x) {
      const int value = canvas.pixel(left + x, top + y);
      if (value == 0) continue;
      pattern |= dotBit[dotRow(y)][x / 4];
      // A cell shows one colour: that of the pixel drawn last, as a picture shows it on top.
      // The frame comes before the lines, so a line that runs beside it keeps its own colour.
      const std::uint32_t rank =
          ranks[static_cast<std::size_t>((top + y) * canvasWidth + left + x)];
      if (colour == 0 || rank > latest) {
        latest = rank;
        colour = value & 15;
      }
    }
  }
  return static_cast<char32_t>(0x2800 + pattern);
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
        continue;
      }
      int colour = 0;
      const char32_t dots = brailleCell(canvas, row, column, colour);
      if (colour != 0) {
        shown.glyph = utf8 ? dots : asciiForBraille(dots);
        shown.foreground = canvas.displayColour(colour);
      }
    }
  }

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
