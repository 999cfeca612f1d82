// The canvas in characters, for terminals that show no images: printed characters as they are,
// line pixels as braille dots, the numeric entry's cursor in its cell.  Reads the console;
// changes nothing.
#pragma once

#include "console/model/graphics_canvas.h"
#include "console/model/text_screen.h"
#include "console/terminal/display_cell.h"

namespace console {

// The Unicode character that shows code `code` of the PC character set (blank for 0).
char32_t pcCharacter(unsigned char code);

// The braille pattern of cell (row 1..25, column 1..80): 2x4 dots, each set when a pixel of its
// area is not colour 0 (dot columns x 0..3 and 4..7; dot rows y 0..3, 4..6, 7..10, 11..13).
// U+2800 (no dot) for a cell without line pixels.  `colour` becomes the colour number of the
// cell's non-zero pixel drawn last (the canvas's ink rank), or 0 for none: where a line shares
// a cell with the frame or with an earlier line, the cell shows that line, as a picture does.
char32_t brailleCell(const GraphicsCanvas& canvas, int row, int column, int& colour);

// The ASCII character that stands for a braille pattern where only ASCII can be sent: '-', '_'
// or '\'' for a stroke along one dot row, '|' down one dot column, '/' and '\\' for
// diagonals, '.' for a single dot, '+' for anything else; a blank for no dot.
char32_t asciiForBraille(char32_t braille);

// What each of the 80x25 cells shows; the cursor cell of a numeric entry (row, column at most
// 80) as drawCursorCell draws it.  With `utf8` false every glyph is
// ASCII: lines as asciiForBraille, PC characters above 126 as '?'.
void characterFallback(const Console& console, DisplayGrid& grid, bool utf8 = true);

// The numeric entry's cursor drawn into its cell of `grid`: for the overwrite shape the cell
// inverted in the current foreground colour; for the insert shape a lower half block in that
// colour on an empty cell (an underscore in ASCII), and over a character the character in that
// colour, underlined.  Nothing when the cursor is hidden.  So the cursor looks as near as text
// can to the canvas's wherever the cell goes out as text, the terminal's own cursor staying
// hidden, and the two shapes differ in every cell.
void drawCursorCell(const Console& console, DisplayGrid& grid, bool utf8 = true);

}  // namespace console
