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

// The ASCII character that stands for a braille pattern where only ASCII can be sent: '-', '_'
// or '\'' for a stroke along one dot row, '|' down one dot column, '/' and '\\' for
// diagonals, '.' for a single dot, '+' for anything else; a blank for no dot.
char32_t asciiForBraille(char32_t braille);

// What each of the 80x25 cells shows: a printed character as itself, the line pixels of a blank
// cell as braille in one line's colour (2x4 dots: dot columns x 0..3 and 4..7, dot rows y 0..3,
// 4..6, 7..10 and 11..13; a dot is set for a pixel of that line, or of what lies under it, in its
// area).  A cell that one line alone passes shows that line, also over the frame or whatever else
// was drawn wholly before it; where lines drawn by turns share cells, the cells go to them by
// turns from the left, each with its own dots, so that every line the canvas shows stays in
// sight.  The cursor cell of a numeric entry (row, column at most 80) shows as drawCursorCell
// draws it.  With `utf8` false every glyph is ASCII: lines as asciiForBraille, PC characters
// above 126 as '?'.
void characterFallback(const Console& console, DisplayGrid& grid, bool utf8 = true);

// The numeric entry's cursor drawn into its cell of `grid`: for the overwrite shape the cell
// inverted in the current foreground colour; for the insert shape a lower half block in that
// colour on an empty cell (an underscore in ASCII), and over a character the character in that
// colour, underlined.  Nothing when the cursor is hidden.  So the cursor looks as near as text
// can to the canvas's wherever the cell goes out as text, the terminal's own cursor staying
// hidden, and the two shapes differ in every cell.
void drawCursorCell(const Console& console, DisplayGrid& grid, bool utf8 = true);

}  // namespace console
