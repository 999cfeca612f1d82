// The character fallback of the canvas: printed characters, lines as braille dots in their
// colour, the entry cursor as an inverted cell.
#include "console/graphics/braille_fallback.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/model/graphics_canvas.h"
#include "console/model/text_screen.h"
#include "console/terminal/display_cell.h"
#include "tests/support/screens.h"

namespace console {
namespace {

using namespace console::testing;

using console::testing::utf8;

// Columns `first`..`last` of one row of the grid as text.
std::string gridText(const DisplayGrid& grid, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += utf8(displayCellAt(grid, row, column).glyph);
  }
  return text;
}

TEST(CharacterFallback, LinesBecomeBrailleAndTextStaysText) {
  Console console;
  console.enterGraphicsMode();
  console.setColour(7, 1);
  // Row 1: a horizontal line on pixel row 0 through cells 1 and 2 and half of cell 3.
  console.drawLine(0, 0, 19, 0, 3);
  // Row 2: a vertical line at x = 4 over the whole of cell (2, 1) and a diagonal in (2, 2).
  console.drawLine(4, 14, 4, 27, 11);
  console.drawLine(8, 14, 15, 27, 12);
  // Row 2, cell 3, at the edges of the dot rows: pixel rows 6 and 7 (dot rows 1 and 2) on the
  // left, rows 3 and 4 (dot rows 0 and 1) on the right.
  console.drawLine(16, 20, 16, 21, 15);
  console.drawLine(23, 17, 23, 18, 15);
  // Row 3: text over a line: the characters win, the rest of the line stays dots.
  console.drawLine(0, 35, 63, 35, 3);
  console.locate(3, 2);
  console.setColour(14, 1);
  console.printText("Hi");

  DisplayGrid grid;
  characterFallback(console, grid);
  // Dots 1 and 4 (the top row) are 0x09, the whole right column 0xB8.  The diagonal stands left
  // in pixel rows 0-6 (dots 1, 2) and right in rows 7-13 (dots 6, 8): 0xA3.  Cell 3: dots 2, 3
  // on the left and 4, 5 on the right: 0x1E.
  EXPECT_EQ(gridText(grid, 1, 1, 4), "\u2809\u2809\u2801 ");
  EXPECT_EQ(gridText(grid, 2, 1, 4), "\u28B8\u28A3\u281E ");
  EXPECT_EQ(gridText(grid, 3, 1, 9), "\u2824Hi\u2824\u2824\u2824\u2824\u2824 ");

  const Rgb blue{0x00, 0x00, 0xAA};
  const struct {
    int row, column;
    Rgb foreground;
  } colours[] = {{1, 1, paletteTable[3]},  {2, 1, paletteTable[11]}, {2, 2, paletteTable[12]},
                 {3, 2, paletteTable[14]}, {3, 3, paletteTable[14]}, {3, 4, paletteTable[3]}};
  for (const auto& c : colours) {
    const DisplayCell& cell = displayCellAt(grid, c.row, c.column);
    EXPECT_EQ(cell.foreground, c.foreground) << c.row << ", " << c.column;
    EXPECT_EQ(cell.background, blue) << c.row << ", " << c.column;
  }
  // An empty cell is a blank on the colour-0 display colour.
  EXPECT_EQ(displayCellAt(grid, 20, 40), (DisplayCell{U' ', blue, blue, false}));
}

// Where two drawings share a cell, the one drawn last shows, as it does on top in a picture,
// whatever the count of its pixels; the dots of both stay.
TEST(CharacterFallback, DotsTakeTheColourDrawnLast) {
  const struct { int first, second; } orders[] = {{3, 15}, {15, 12}, {12, 15}};
  for (const auto& order : orders) {
    Console console;
    console.enterGraphicsMode();
    console.drawLine(0, 0, 7, 0, order.first);     // 8 pixels along the top
    console.drawLine(0, 13, 1, 13, order.second);  // 2 pixels at the bottom left
    DisplayGrid grid;
    characterFallback(console, grid);
    EXPECT_EQ(displayCellAt(grid, 1, 1).foreground, paletteTable[order.second]) << order.first;
    EXPECT_EQ(displayCellAt(grid, 1, 1).glyph, U'\u2849');  // dots 1 and 4, and 7
    characterFallback(console, grid, false);
    EXPECT_EQ(displayCellAt(grid, 1, 1).glyph, U'+');
  }
}

// Overwrite inverts the cell; insert shows a lower half block on a blank and underlines a
// character, which stays legible: the two shapes differ in every cell.
TEST(CharacterFallback, CursorShowsInItsCellInEitherShape) {
  const Rgb blue{0x00, 0x00, 0xAA};
  const Rgb white = paletteTable[7];
  const struct {
    const char* name;
    CursorShape shape;
    bool onText;
    DisplayCell expected;
  } table[] = {
      {"overwrite on a blank", CursorShape::overwrite, false, {U' ', blue, white, false}},
      {"overwrite on text", CursorShape::overwrite, true, {U'5', blue, white, false}},
      {"insert on a blank", CursorShape::insert, false, {U'\u2584', white, blue, false}},
      {"insert on text", CursorShape::insert, true, {U'5', white, blue, false, true}},
      {"hidden", CursorShape::hidden, true, {U'5', paletteTable[14], blue, false}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    Console console;
    console.enterGraphicsMode();
    console.setColour(14, 1);
    console.locate(9, 42);
    if (row.onText) console.printText("5");
    console.setColour(7, 1);
    console.locate(9, 42);
    console.setCursorShape(row.shape);
    DisplayGrid grid;
    characterFallback(console, grid);
    EXPECT_EQ(displayCellAt(grid, 9, 42), row.expected);
    EXPECT_EQ(displayCellAt(grid, 9, 43), (DisplayCell{U' ', blue, blue, false}));
  }
}

TEST(CharacterFallback, PcCharactersMapToUnicode) {
  const struct {
    unsigned char code;
    char32_t shown;
  } table[] = {{'A', U'A'}, {'~', U'~'}, {0, U' '},   {1, U'\u263A'}, {127, U'\u2302'}, {128, U'Ç'},
               {176, U'░'}, {196, U'─'}, {219, U'█'}, {254, U'■'},    {255, U'\u00A0'}};
  for (const auto& row : table) EXPECT_EQ(pcCharacter(row.code), row.shown) << int{row.code};
}

}  // namespace
}  // namespace console

namespace console {
namespace {

// Where only ASCII can be sent, each braille pattern becomes the ASCII character nearest its
// shape.
TEST(AsciiForBraille, StandsForTheShapeOfTheDots) {
  // Dots: left column 0x01, 0x02, 0x04, 0x40 (rows 0..3), right column 0x08, 0x10, 0x20, 0x80.
  const struct {
    int dots;
    char32_t expected;
    const char* shape;
  } cases[] = {
      {0x00, U' ', "no dot"},
      {0x02, U'.', "one dot"},
      {0x09, U'\'', "along the top row"},
      {0x12, U'-', "along row 1"},
      {0x24, U'-', "along row 2"},
      {0xC0, U'_', "along the bottom row"},
      {0x47, U'|', "down the left column"},
      {0xA0, U'|', "the lower right column"},
      {0x21, U'\\', "top left to lower right"},
      {0x03 | 0xA0, U'\\', "left above, right below"},
      {0x48, U'/', "top right to bottom left"},
      {0x2D, U'+', "a corner"},
      {0xFF, U'+', "every dot"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asciiForBraille(static_cast<char32_t>(0x2800 + c.dots)), c.expected) << c.shape;
  }
}

}  // namespace
}  // namespace console
