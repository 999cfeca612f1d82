#include "console/graphics/braille_fallback.h"

#include <algorithm>
#include <array>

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
  std::array<int, 16> counts{};
  int pattern = 0;
  const int left = (column - 1) * cellWidth;
  const int top = (row - 1) * cellHeight;
  for (int y = 0; y < cellHeight; ++y) {
    for (int x = 0; x < cellWidth; ++x) {
      const int value = canvas.pixel(left + x, top + y);
      if (value == 0) continue;
      ++counts[static_cast<std::size_t>(value & 15)];
      pattern |= dotBit[dotRow(y)][x / 4];
    }
  }
  colour = 0;
  for (int n = 1; n < 16; ++n) {
    if (counts[static_cast<std::size_t>(n)] > counts[static_cast<std::size_t>(colour)]) colour = n;
  }
  return static_cast<char32_t>(0x2800 + pattern);
}

void characterFallback(const Console& console, DisplayGrid& grid) {
  const GraphicsCanvas& canvas = console.canvas();
  const Rgb paper = canvas.displayColour(0);
  for (int row = 1; row <= screenRows; ++row) {
    for (int column = 1; column <= screenColumns; ++column) {
      DisplayCell& shown = displayCellAt(grid, row, column);
      shown = DisplayCell{U' ', paper, paper, false};
      const Cell& cell = console.cell(row, column);
      if (cell.character != ' ') {
        shown.glyph = pcCharacter(cell.character);
        shown.foreground = canvas.displayColour(cell.foreground & 15);
        continue;
      }
      int colour = 0;
      const char32_t dots = brailleCell(canvas, row, column, colour);
      if (colour != 0) {
        shown.glyph = dots;
        shown.foreground = canvas.displayColour(colour);
      }
    }
  }

  const CursorShape shape = console.cursorShape();
  if (shape == CursorShape::hidden) return;
  DisplayCell& cursor =
      displayCellAt(grid, console.cursorRow(), std::min(console.cursorColumn(), screenColumns));
  const Rgb ink = canvas.displayColour(console.foreground() & 15);
  if (shape == CursorShape::insert && cursor.glyph == U' ') {
    cursor.glyph = U'\u2584';
    cursor.foreground = ink;
  } else {
    // As on the image: colour 0 shows the foreground colour, everything else colour 0.
    cursor.foreground = paper;
    cursor.background = ink;
  }
}

}  // namespace console
