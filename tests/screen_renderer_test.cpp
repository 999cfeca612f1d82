// The screen renderer as strings: the escape builders, the colours a text cell shows, and the
// bytes of small changes between two grids (cursor moves, colour changes, erasing, the wrap at the
// terminal's last column and the text cursor), in both colour modes.
#include "console/terminal/screen_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "console/model/graphics_canvas.h"
#include "console/terminal/terminal_traits.h"
#include "tests/support/screens.h"

namespace console {
namespace {

// Control bytes written out, so a failure shows what was sent.
std::string visible(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1b) {
      text += "^[";
    } else if (byte == '\r') {
      text += "\\r";
    } else if (byte == '\n') {
      text += "\\n";
    } else if (byte == '\b') {
      text += "\\b";
    } else {
      text += c;
    }
  }
  return text;
}

using console::testing::black;
using console::testing::blue;
using console::testing::lightRed;
constexpr Rgb grey = console::testing::lightGrey;

DisplayGrid blankGrid(Rgb background) {
  DisplayGrid grid;
  grid.fill(DisplayCell{U' ', grey, background, false});
  return grid;
}

void put(DisplayGrid& grid, int row, int column, const std::string& text, Rgb foreground = grey,
         Rgb background = blue) {
  for (const char c : text) {
    displayCellAt(grid, row, column++) =
        DisplayCell{static_cast<char32_t>(c), foreground, background, false};
  }
}

std::string update(ScreenRenderer& renderer, const DisplayGrid& grid, CursorView cursor = {}) {
  std::string out;
  renderer.update(grid, cursor, out);
  return visible(out);
}

TEST(DisplayCells, TextCellsShowThePaletteBlinkAndDimmedBackgrounds) {
  struct Case {
    const char* name;
    Cell cell;
    DisplayCell expected;
  };
  const std::vector<Case> cases = {
      {"white on blue", {'A', 7, 1}, {U'A', grey, blue, false}},
      {"foreground 23 is 7 blinking", {'b', 23, 1}, {U'b', grey, blue, true}},
      {"foreground 28 is 12 blinking", {'c', 28, 0}, {U'c', lightRed, black, true}},
      {"background 9 shows as 1", {'d', 12, 9}, {U'd', lightRed, blue, false}},
      {"background 8 shows as 0", {'e', 7, 8}, {U'e', grey, black, false}},
      {"bright white", {'~', 15, 0}, {U'~', Rgb{0xFF, 0xFF, 0xFF}, black, false}},
      {"a control code gets a stand-in", {7, 7, 1}, {U'?', grey, blue, false}},
      {"a code above 126 gets a stand-in", {200, 7, 1}, {U'?', grey, blue, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(displayCellFor(c.cell), c.expected) << c.name;
}

TEST(DisplayCells, NearestPaletteIndex) {
  EXPECT_EQ(nearestPaletteIndex(blue), 1);
  EXPECT_EQ(nearestPaletteIndex(Rgb{0x10, 0x10, 0xB0}), 1);
  EXPECT_EQ(nearestPaletteIndex(Rgb{0xFE, 0xFE, 0xFE}), 15);
  // 0x80 is 42 from 0xAA and 43 from 0x55.
  EXPECT_EQ(nearestPaletteIndex(Rgb{0x80, 0x80, 0x80}), 7);
  EXPECT_EQ(nearestPaletteIndex(Rgb{0x56, 0x55, 0x55}), 8);
}

TEST(ColourModes, ChosenByColorterm) {
  EXPECT_EQ(colourModeFromEnvironment("truecolor"), ColourMode::trueColour);
  EXPECT_EQ(colourModeFromEnvironment("24bit"), ColourMode::trueColour);
  EXPECT_EQ(colourModeFromEnvironment(""), ColourMode::sixteen);
  EXPECT_EQ(colourModeFromEnvironment("yes"), ColourMode::sixteen);
  EXPECT_EQ(colourModeFromEnvironment(nullptr), ColourMode::sixteen);
}

TEST(ScreenRenderer, FirstUpdateClearsInTheCommonBackground) {
  ScreenRenderer renderer(ColourMode::sixteen);
  DisplayGrid grid = blankGrid(blue);
  put(grid, 1, 1, "Hi");
  // Nothing is known of the pen yet, so all of it is set; then the two cells.
  EXPECT_EQ(update(renderer, grid), "^[[30;44;25m^[[2J^[[H^[[37mHi^[[?25l");
  EXPECT_EQ(update(renderer, grid), "");
}

TEST(ScreenRenderer, SmallChangesTakeTheCheapestMoves) {
  ScreenRenderer renderer(ColourMode::sixteen);
  DisplayGrid grid = blankGrid(blue);
  put(grid, 3, 5, "X");
  update(renderer, grid);

  struct Step {
    const char* name;
    int row;
    int column;
    std::string text;
    std::string expected;
  };
  // Each step writes one more text; the cursor is where the previous one left it.
  const std::vector<Step> steps = {
      {"next cell: no move", 3, 6, "Y", "Y"},
      {"one cell over: the blank is written again", 3, 8, "Z", " Z"},
      {"start of the next row: LF and CR", 4, 1, "W", "\\n\\rW"},
      {"two rows down, same column: two LFs", 6, 2, "V", "\\n\\nV"},
      {"up and across: CUP", 2, 40, "U",
       "^[[2;40H"
       "U"},
      {"back two columns: two backspaces", 2, 39, "T", "\\b\\bT"},
      {"far right on the same row: CHA", 2, 60, "S", "^[[60GS"},
      {"row 1 column 1: CUP without parameters", 1, 1, "R", "^[[HR"},
      {"one row down, same column: LF", 2, 2, "Q", "\\nQ"},
      {"one row up, same column: RI", 1, 3, "P", "^[MP"},
  };
  for (const Step& step : steps) {
    put(grid, step.row, step.column, step.text);
    EXPECT_EQ(update(renderer, grid), step.expected) << step.name;
  }
}

// A few changed stretches are drawn nearest first, more in chains of the cheapest moves: down a
// column of a table costs a line feed and a backspace a cell, and up the next one RI and a
// backspace, where across its rows each cell would take a cursor move.
TEST(ScreenRenderer, ColumnsOfATableAreDrawnDownTheColumn) {
  ScreenRenderer renderer(ColourMode::sixteen);
  DisplayGrid grid = blankGrid(blue);
  put(grid, 3, 5, "X");
  update(renderer, grid);
  for (int row = 4; row <= 6; ++row) {
    put(grid, row, 5, "a");
    put(grid, row, 40, "b");
  }
  EXPECT_EQ(update(renderer, grid), "\\n\\ba\\n\\ba\\n\\ba^[[40Gb^[M\\bb^[M\\bb");
  // Down and up again costs a byte more a row than down: over six rows the columns are both
  // drawn down, with one CUP between them.
  for (int row = 3; row <= 8; ++row) {
    put(grid, row, 5, "c");
    put(grid, row, 13, "d");
  }
  const std::string down = "\\n\\b";
  EXPECT_EQ(update(renderer, grid), "^[[3;5Hc" + down + "c" + down + "c" + down + "c" + down + "c" +
                                        down + "c^[[3;13Hd" + down + "d" + down + "d" + down + "d" +
                                        down + "d" + down + "d");
}

// A blank between two words is written over, so the line goes out in one piece: reaching the
// second word first and coming back for the first would cost more.
TEST(ScreenRenderer, ShortGapsBetweenChangedCellsAreWrittenOver) {
  ScreenRenderer renderer(ColourMode::sixteen);
  DisplayGrid grid = blankGrid(blue);
  put(grid, 3, 5, "Orvanek");
  update(renderer, grid);
  put(grid, 5, 5, "KORVIST'S MINI");
  EXPECT_EQ(update(renderer, grid), "^[[5;5HKORVIST'S MINI");
}

TEST(ScreenRenderer, OnlyTheAttributesThatChangeAreSent) {
  ScreenRenderer renderer(ColourMode::sixteen);
  DisplayGrid grid = blankGrid(blue);
  put(grid, 1, 1, "a");
  update(renderer, grid);

  put(grid, 1, 2, "b", lightRed);
  EXPECT_EQ(update(renderer, grid), "^[[91mb");
  displayCellAt(grid, 1, 3) = DisplayCell{U'c', lightRed, blue, true};
  EXPECT_EQ(update(renderer, grid), "^[[5mc");
  put(grid, 1, 4, "d", lightRed, black);
  EXPECT_EQ(update(renderer, grid), "^[[40;25md");
  // A blank needs only its background: the foreground stays light red.
  put(grid, 1, 5, " ", grey, Rgb{0x00, 0xAA, 0x00});
  EXPECT_EQ(update(renderer, grid), "^[[42m ");
}

// An underline is set for its cell alone: the cells written after it and the erases are not
// underlined.
TEST(ScreenRenderer, AnUnderlineStaysInItsCell) {
  ScreenRenderer renderer(ColourMode::sixteen);
  DisplayGrid grid = blankGrid(blue);
  put(grid, 1, 1, "abcdef");
  update(renderer, grid);
  displayCellAt(grid, 1, 2).underline = true;
  EXPECT_EQ(update(renderer, grid), "\\r^[[C^[[4mb");
  // The underline moves on a cell.
  displayCellAt(grid, 1, 2).underline = false;
  displayCellAt(grid, 1, 3).underline = true;
  EXPECT_EQ(update(renderer, grid), "\\b^[[24mb^[[4mc");
  // The row erased after the underlined cell, and a clear of the screen: neither underlines.
  put(grid, 1, 4, "   ");
  EXPECT_EQ(update(renderer, grid), "^[[24m^[[K");
  displayCellAt(grid, 1, 1).underline = true;
  update(renderer, grid);
  renderer.invalidate();
  EXPECT_EQ(update(renderer, blankGrid(blue)), "^[[30;44;25;24m^[[2J");
  // Where the clear leaves the terminal's own background the underline goes before it too.
  ScreenRenderer noErase(ColourMode::sixteen);
  noErase.setBackgroundColourErase(false);
  DisplayGrid last = blankGrid(blue);
  put(last, 25, 80, "a");
  displayCellAt(last, 25, 80).underline = true;  // the last cell written
  update(noErase, last);
  noErase.invalidate();
  const std::string cleared = update(noErase, blankGrid(blue));
  EXPECT_TRUE(cleared.starts_with("^[[30;40;25;24m^[[2J")) << cleared.substr(0, 40);
}

TEST(ScreenRenderer, TrueColourSendsTheDisplayValues) {
  ScreenRenderer renderer(ColourMode::trueColour);
  DisplayGrid grid = blankGrid(blue);
  put(grid, 1, 1, "a");
  EXPECT_EQ(update(renderer, grid),
            "^[[38;2;0;0;0;48;2;0;0;170;25m^[[2J^[[H^[[38;2;170;170;170ma^[[?25l");
  put(grid, 1, 2, "b", Rgb{0x12, 0x34, 0x56});
  EXPECT_EQ(update(renderer, grid), "^[[38;2;18;52;86mb");
}

TEST(ScreenRenderer, SixteenColoursTakeTheNearestPaletteColour) {
  ScreenRenderer renderer(ColourMode::sixteen);
  DisplayGrid grid = blankGrid(blue);
  put(grid, 1, 1, "a");
  update(renderer, grid);
  // Near light red and near blue: the cell looks as before in sixteen colours, so nothing changes
  // for the background; the foreground becomes 91.
  put(grid, 1, 2, "b", Rgb{0xF0, 0x50, 0x50}, Rgb{0x00, 0x00, 0xA0});
  EXPECT_EQ(update(renderer, grid), "^[[91mb");
  // A change of colour that the sixteen colours cannot show is no change.
  put(grid, 1, 2, "b", Rgb{0xF1, 0x51, 0x51}, Rgb{0x00, 0x00, 0xA1});
  EXPECT_EQ(update(renderer, grid), "");
}

TEST(ScreenRenderer, BlankTailOfARowIsErasedWithEl) {
  ScreenRenderer renderer(ColourMode::sixteen);
  DisplayGrid grid = blankGrid(blue);
  put(grid, 5, 1, "The quick brown fox");
  update(renderer, grid);
  DisplayGrid next = blankGrid(blue);
  put(next, 5, 1, "The");
  // Column 4 is blank already; from the end of "fox" (column 20) CHA is the shortest way back.
  EXPECT_EQ(update(renderer, next), "^[[5G^[[K");
  // Two changed blanks cost less to write than to erase.
  put(next, 5, 10, "ab");
  update(renderer, next);
  put(next, 5, 10, "  ");
  EXPECT_EQ(update(renderer, next), "\\b\\b  ");
}

TEST(ScreenRenderer, ScreenThatBecomesBlankIsClearedWithEd) {
  ScreenRenderer renderer(ColourMode::sixteen);
  DisplayGrid grid = blankGrid(blue);
  for (int row = 1; row <= screenRows; ++row) put(grid, row, 1, std::string(80, 'x'));
  update(renderer, grid);
  DisplayGrid next = blankGrid(blue);
  put(next, 25, 1, "end");
  // Clear in the blue that is already set, then the three cells; the cursor stood in row 25 with
  // its column unknown (after column 80), so CR finds column 1.
  EXPECT_EQ(update(renderer, next), "^[[2J\\rend");
}

// Without background colour erase (GNU screen at its default settings) an erase shows the
// terminal's own background: every cell is written in its colours and nothing is erased.
TEST(ScreenRenderer, WithoutBackgroundColourEraseEveryCellIsWritten) {
  ScreenRenderer renderer(ColourMode::sixteen);
  renderer.setBackgroundColourErase(false);
  DisplayGrid grid = blankGrid(blue);
  put(grid, 5, 1, "The quick brown fox");
  const std::string first = update(renderer, grid);
  // The clear goes out before any colour is set, then all 2000 cells.
  EXPECT_TRUE(first.starts_with("^[[2J^[[H^[[37;44;25m ")) << first.substr(0, 40);
  EXPECT_EQ(std::count(first.begin(), first.end(), ' '), 2000 - 16);
  EXPECT_EQ(first.find("^[[K"), std::string::npos);
  DisplayGrid next = blankGrid(blue);
  put(next, 5, 1, "The");
  // The blanks of "quick", "brown" and "fox" are written, and the two between them overwritten.
  EXPECT_EQ(update(renderer, next), "^[[5;5H" + std::string(15, ' '));
  // A screen that becomes blank is written over, not cleared.
  for (int row = 1; row <= screenRows; ++row) put(next, row, 1, std::string(80, 'x'));
  update(renderer, next);
  const std::string blank = update(renderer, blankGrid(blue));
  EXPECT_EQ(blank.find("^[[2J"), std::string::npos);
  EXPECT_EQ(blank.find("^[[K"), std::string::npos);
  EXPECT_EQ(std::count(blank.begin(), blank.end(), ' '), 2000);
}

TEST(TerminalTraits, BackgroundColourEraseAsTheTerminalDescriptionsSay) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"xterm", true},
      {"xterm-256color", true},
      {"screen", false},
      {"screen-256color", false},
      {"screen.xterm-256color", false},
      {"screen-bce", true},
      {"screen-256color-bce", true},
      {"tmux", false},
      {"tmux-256color", false},
      {"xterm-kitty", false},
      {"xterm-color", false},
      {"vt100", false},
      {"ansi", false},
      {"linux", true},
      {"rxvt-unicode-256color", true},
      {"st-256color", true},
      {"alacritty", true},
      {"screenish", true},
  };
  for (const auto& [term, erases] : cases) {
    EXPECT_EQ(terminalTraits(term).backgroundColourErase, erases) << term;
  }
}

TEST(ScreenRenderer, ColumnAfterTheTerminalsLastIsNotTrusted) {
  DisplayGrid grid = blankGrid(blue);
  put(grid, 1, 1, "a");
  DisplayGrid next = grid;
  put(next, 1, 80, "b");
  put(next, 2, 80, "c");

  // 80 columns: after column 80 the wrap is pending, so the column is set absolutely before the
  // line feed.
  ScreenRenderer exact(ColourMode::sixteen, 80);
  update(exact, grid);
  EXPECT_EQ(update(exact, next), "^[[80Gb^[[80G\\nc");
  // A wider terminal has a column 81: back one and down one.
  ScreenRenderer wide(ColourMode::sixteen, 100);
  update(wide, grid);
  EXPECT_EQ(update(wide, next), "^[[80Gb\\n\\bc");
}

TEST(ScreenRenderer, CursorShownAsUnderlineOrBlockAndHiddenAgain) {
  ScreenRenderer renderer(ColourMode::sixteen);
  DisplayGrid grid = blankGrid(blue);
  put(grid, 1, 1, "a");
  update(renderer, grid);
  EXPECT_EQ(update(renderer, grid, {CursorShape::overwrite, 10, 5}), "^[[10;5H^[[4 q^[[?25h");
  // Wrap pending shows in column 80; only the shape changes otherwise.
  EXPECT_EQ(update(renderer, grid, {CursorShape::insert, 10, 81}), "^[[80G^[[2 q");
  EXPECT_EQ(update(renderer, grid, {CursorShape::hidden, 10, 81}), "^[[?25l");
  EXPECT_EQ(update(renderer, grid, {CursorShape::hidden, 3, 3}), "");
}

TEST(ScreenRenderer, CursorHiddenByTheHostIsNotHiddenAgain) {
  ScreenRenderer renderer(ColourMode::sixteen);
  renderer.assumeCursorHidden();
  EXPECT_EQ(update(renderer, blankGrid(blue)), "^[[30;44;25m^[[2J");
}

TEST(ScreenRenderer, InvalidateRedrawsEverything) {
  ScreenRenderer renderer(ColourMode::sixteen);
  DisplayGrid grid = blankGrid(blue);
  put(grid, 2, 3, "ok");
  update(renderer, grid);
  renderer.invalidate();
  // The cursor stays hidden: only the cells are sent again.
  EXPECT_EQ(update(renderer, grid), "^[[30;44;25m^[[2J^[[2;3H^[[37mok");
}

TEST(ScreenRenderer, GlyphsBeyondAsciiAreSentAsUtf8) {
  ScreenRenderer renderer(ColourMode::sixteen);
  DisplayGrid grid = blankGrid(black);
  update(renderer, grid);
  displayCellAt(grid, 1, 1) = DisplayCell{U'\u2847', grey, black, false};
  std::string out;
  renderer.update(grid, {}, out);
  EXPECT_EQ(out, "\x1b[H\x1b[37m\xe2\xa1\x87");
}

TEST(SmallTerminalNotice, CentredAndWrappedToTheWidth) {
  EXPECT_EQ(visible(smallTerminalNotice(24, 80)),
            "^[[0m^[[2J^[[?25l"
            "^[[12;2HThis program needs a terminal of at least 80 columns by 25 rows; this one has"
            "^[[13;15H80 x 24. Please enlarge it. Ctrl+C ends the program.");
  // 40 columns: "This program needs a terminal of at" (35), "least 80 columns by 25 rows; this one"
  // (37), "has 40 x 10. Please enlarge it. Ctrl+C" (38), "ends the program." (17); four lines
  // from row 4 of 10.
  EXPECT_EQ(visible(smallTerminalNotice(10, 40)),
            "^[[0m^[[2J^[[?25l"
            "^[[4;3HThis program needs a terminal of at"
            "^[[5;2Hleast 80 columns by 25 rows; this one"
            "^[[6;2Hhas 40 x 10. Please enlarge it. Ctrl+C"
            "^[[7;12Hends the program.");
}

// Where the whole notice does not fit, what lets the user go on comes first, so that no size cuts
// it off: enlarging (to what) and Ctrl+C, then the size the window has; below that, the two alone.
TEST(SmallTerminalNotice, ASmallerWindowShowsFirstHowToGoOn) {
  // 20 x 5: the whole notice takes seven lines.
  EXPECT_EQ(visible(smallTerminalNotice(5, 20)),
            "^[[0m^[[2J^[[?25l"
            "^[[;2HPlease enlarge the"
            "^[[2Hterminal to 80 x 25."
            "^[[3;3HCtrl+C ends the"
            "^[[4;2Hprogram. This one"
            "^[[5;5Hhas 20 x 5.");
  EXPECT_EQ(visible(smallTerminalNotice(3, 20)),
            "^[[0m^[[2J^[[?25l"
            "^[[HEnlarge to 80 x 25."
            "^[[2;3HCtrl+C ends the"
            "^[[3;7Hprogram.");
}

}  // namespace
}  // namespace console

namespace console {
namespace {

// The view told of a sixel image of `cells` (its pixels do not matter here).
void sixelSent(TerminalView& view, const CellBlock& cells, bool whole) {
  static const std::vector<std::uint8_t> pixels(std::size_t{canvasWidth} * canvasHeight, 0);
  view.imageSent(SentImage{ImageKind::sixel, cells, whole}, pixels, ImagePalette{});
}

// Cells an image shows are left alone, so no clear can take the image away; the view records what
// the renderer's text and erasing take from a sixel image, and a cell an image covered is written
// again.
TEST(ScreenRenderer, LeavesPictureCellsAloneAndRecordsWhatItsTextTakesFromAnImage) {
  ScreenRenderer renderer(ColourMode::sixteen);
  DisplayGrid grid = blankGrid(blue);
  put(grid, 25, 1, "question");
  update(renderer, grid);
  TerminalView& view = renderer.view();
  sixelSent(view, CellBlock{1, 24, 1, 80}, true);

  // Rows 1 to 24 shown by the picture; the question goes.  Without the pictures a clear would be
  // cheapest; with them only row 25 is touched.
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column)
      displayCellAt(grid, row, column).glyph = pictureGlyph;
  }
  put(grid, 10, 1, "ignored");  // text over a picture cell is still the picture's
  for (int column = 1; column <= 80; ++column) displayCellAt(grid, 10, column).glyph = pictureGlyph;
  put(grid, 25, 1, "        ");
  EXPECT_EQ(update(renderer, grid), "^[[25H^[[K");
  EXPECT_TRUE(view.pictureShown(ImagePalette{}));
  EXPECT_TRUE(view.imageIn(10, 1)) << "a picture cell";
  EXPECT_EQ(update(renderer, grid), "");

  // An image over text cells of row 25: they are written again, and the text takes its pixels
  // away.  Past a picture cell no move writes over it (writing its two cells again would be the
  // cheapest way past it).
  displayCellAt(grid, 25, 2).glyph = pictureGlyph;
  sixelSent(view, CellBlock{25, 25, 1, 2}, false);
  put(grid, 25, 4, "x");
  EXPECT_EQ(update(renderer, grid), "^[[25H ^[[4Gx");
  EXPECT_FALSE(view.imageIn(25, 1));
  EXPECT_TRUE(view.imageIn(25, 2));
  // An erase of the screen takes every sixel pixel away.
  renderer.invalidate();
  sixelSent(renderer.view(), CellBlock{1, 24, 1, 80}, true);
  update(renderer, grid);
  EXPECT_FALSE(renderer.view().imageIn(1, 1));
}

}  // namespace
}  // namespace console
