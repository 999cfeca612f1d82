// The canvas: the line walk and its clipping, text cells on pixels, scrolling, the colour-0
// display colour and clearing.  Pixels are compared as small pictures: '.' is colour 0 and a hex
// digit any other colour number.
#include "console/model/graphics_canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/model/console_font.h"
#include "console/model/text_screen.h"

namespace console {
namespace {

using Picture = std::vector<std::string>;

// Copies a width x height window of the canvas into strings, one per pixel row from the top down,
// so that expected pictures can be written as literals and compared with ==.
Picture pictureOf(const GraphicsCanvas& canvas, int left, int top, int width, int height) {
  Picture rows;
  for (int y = top; y < top + height; ++y) {
    std::string row;
    for (int x = left; x < left + width; ++x) {
      const int p = canvas.pixel(x, y);
      // The colour number indexes a string of 16 digits, so this relies on the canvas holding only
      // 0 to 15; colour 10, for example, gives 'A'.
      row += p == 0 ? '.' : "0123456789ABCDEF"[p];
    }
    rows.push_back(row);
  }
  return rows;
}

// Indents every row and ends it with a newline, so that the expected and actual pictures line up
// under each other in a failure message.
std::string show(const Picture& picture) {
  std::string text;
  for (const auto& row : picture) text += "  " + row + "\n";
  return text;
}

// Counts over the whole canvas, which lets a test notice stray pixels outside the window it
// compares. A pixel drawn in colour 0 counts as not set.
int pixelsSet(const GraphicsCanvas& canvas) {
  int count = 0;
  for (const auto p : canvas.pixels()) count += p != 0;
  return count;
}

// The bounds start inverted (minimum at INT_MAX, maximum at INT_MIN), so the first pixel found
// sets all four. With count 0 they hold no position.
struct Extent {
  int count = 0;
  int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
};

Extent extentOf(const GraphicsCanvas& canvas) {
  Extent e;
  for (int y = 0; y < canvasHeight; ++y) {
    for (int x = 0; x < canvasWidth; ++x) {
      if (canvas.pixel(x, y) == 0) continue;
      ++e.count;
      e.minX = std::min(e.minX, x);
      e.maxX = std::max(e.maxX, x);
      e.minY = std::min(e.minY, y);
      e.maxY = std::max(e.maxY, y);
    }
  }
  return e;
}

// The size of the compared window comes from `expected`: its height is the number of rows, its
// width the length of the first row. So there must be at least one row, and all rows must be
// equally long.
struct LinePictureCase {
  const char* name;
  int x1, y1, x2, y2, colour;
  int left, top;  // where the picture lies on the canvas
  Picture expected;
};

// Every pixel the line sets lies inside the picture, so the picture is the whole line.
TEST(DrawLine, DrawsTheWalkPixelForPixel) {
  // In the first case the line moves 4 across and 1 down, and the step down comes at once, at x =
  // 1, not halfway. The minor step rule tested further below gives this: (4*1*1 + 3*4) / (4*4) =
  // 1. The reversed cases expect the same picture, since the walk starts at the end with the
  // smaller x whichever way the line is given.
  const std::vector<LinePictureCase> cases = {
      {"shallow (0,0)-(4,1)", 0, 0, 4, 1, 15, 0, 0, {"F....", ".FFFF"}},
      {"reversed (4,1)-(0,0) walks from the left end", 4, 1, 0, 0, 15, 0, 0, {"F....", ".FFFF"}},
      {"(0,0)-(10,5)",
       0,
       0,
       10,
       5,
       15,
       0,
       0,
       {"F..........", ".FF........", "...FF......", ".....FF....", ".......FF..", ".........FF"}},
      {"(10,5)-(0,0) is the same line",
       10,
       5,
       0,
       0,
       15,
       0,
       0,
       {"F..........", ".FF........", "...FF......", ".....FF....", ".......FF..", ".........FF"}},
      {"rising shallow (0,2)-(6,0)", 0, 2, 6, 0, 12, 0, 0, {"....CCC", ".CCC...", "C......"}},
      {"steep (0,0)-(1,4)", 0, 0, 1, 4, 11, 0, 0, {"B.", ".B", ".B", ".B", ".B"}},
      {"steep rising (0,4)-(1,0)", 0, 4, 1, 0, 11, 0, 0, {".B", ".B", ".B", ".B", "B."}},
      {"steep rising reversed (1,0)-(0,4)", 1, 0, 0, 4, 11, 0, 0, {".B", ".B", ".B", ".B", "B."}},
      {"dx = dy steps diagonally", 2, 2, 5, 5, 3, 2, 2, {"3...", ".3..", "..3.", "...3"}},
      {"single point", 100, 100, 100, 100, 12, 99, 99, {"...", ".C.", "..."}},
      {"vertical upward", 7, 9, 7, 6, 2, 7, 6, {"2", "2", "2", "2"}},
      {"colour above 15 draws 15", 3, 3, 5, 3, 200, 3, 3, {"FFF"}},
      {"corners of the canvas", 639, 349, 639, 349, 9, 638, 348, {"..", ".9"}},
      // Clipped: the visible piece is walked between the rounded cut points.
      {"cut at the top-left corner", -4, -2, 4, 2, 15, 0, 0, {"F....", ".FF..", "...FF"}},
      // The cut at x = 639 is y = 27/20, rounded to 1.
      {"cut at the right edge", 630, 0, 650, 3, 14, 630, 0, {"EEE.......", "...EEEEEEE"}},
      // Here y = 54/20 at the cut: rounded to 3, not cut down to 2.
      {"cut at the right edge, rounded up",
       630,
       0,
       650,
       6,
       14,
       630,
       0,
       {"E.........", ".EEE......", "....EEE...", ".......EEE"}},
      {"cut at the bottom edge", 10, 347, 10, 400, 5, 10, 347, {"5", "5", "5"}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh canvas, since the pixel count below would otherwise include the lines
    // of earlier cases.
    GraphicsCanvas canvas;
    canvas.drawLine(c.x1, c.y1, c.x2, c.y2, c.colour);
    const int height = static_cast<int>(c.expected.size());
    const int width = static_cast<int>(c.expected[0].size());
    const Picture actual = pictureOf(canvas, c.left, c.top, width, height);
    EXPECT_EQ(actual, c.expected) << c.name << "\nexpected:\n"
                                  << show(c.expected) << "actual:\n"
                                  << show(actual);
    // The window comparison cannot see beyond its own edges. Equal counts on the whole canvas show
    // that the line set nothing elsewhere.
    int expectedCount = 0;
    for (const auto& row : c.expected) {
      for (const char p : row) expectedCount += p != '.';
    }
    EXPECT_EQ(pixelsSet(canvas), expectedCount) << c.name << ": pixels set outside the picture";
  }
}

// For lines too long to write out as pictures: the number of pixels and their bounding box stand
// in for the drawing.
struct LineExtentCase {
  const char* name;
  int x1, y1, x2, y2;
  Extent expected;  // count 0: nothing drawn
};

TEST(DrawLine, LongAndClippedLinesCoverExactlyTheirVisiblePart) {
  // The int-range cases have coordinate differences of up to 2^32 - 1, which a 32-bit int cannot
  // hold, so they fail if clipping works them out in int. "Passes by the corner" runs along x + y
  // = -5: its bounding box overlaps the canvas though the line never touches it, so a box test
  // alone cannot reject it.
  const std::vector<LineExtentCase> cases = {
      {"chart frame top", 60, 35, 560, 35, {501, 60, 560, 35, 35}},
      {"chart frame left, drawn upward", 60, 285, 60, 35, {251, 60, 60, 35, 285}},
      {"runs off the right edge", 600, 10, 700, 10, {40, 600, 639, 10, 10}},
      {"runs off the left edge", -50, 20, 5, 20, {6, 0, 5, 20, 20}},
      {"whole width from far outside", -32768, 175, 32767, 175, {640, 0, 639, 175, 175}},
      {"whole height from far outside", 320, 32767, 320, -32768, {350, 320, 320, 0, 349}},
      {"diagonal across the 16-bit range", -32768, -32768, 32767, 32767, {350, 0, 349, 0, 349}},
      {"diagonal across the int range", INT_MIN, INT_MIN, INT_MAX, INT_MAX, {350, 0, 349, 0, 349}},
      {"horizontal across the int range", INT_MAX, 0, INT_MIN, 0, {640, 0, 639, 0, 0}},
      {"wholly left", -10, -10, -1, 300, {}},
      {"wholly right", 640, 0, 700, 349, {}},
      {"wholly below", 0, 350, 639, 400, {}},
      {"point outside", -1, -1, -1, -1, {}},
      {"passes by the corner outside", -10, 5, 5, -10, {}},
      {"huge and outside", INT_MIN, INT_MAX, INT_MIN + 1, INT_MIN, {}},
  };
  for (const auto& c : cases) {
    GraphicsCanvas canvas;
    canvas.drawLine(c.x1, c.y1, c.x2, c.y2, 3);
    const Extent e = extentOf(canvas);
    EXPECT_EQ(e.count, c.expected.count) << c.name;
    if (c.expected.count == 0) continue;
    EXPECT_EQ(e.minX, c.expected.minX) << c.name;
    EXPECT_EQ(e.maxX, c.expected.maxX) << c.name;
    EXPECT_EQ(e.minY, c.expected.minY) << c.name;
    EXPECT_EQ(e.maxY, c.expected.maxY) << c.name;
  }
}

// A count of 350 and a 350x350 box would also fit a line that strays from the diagonal, so this
// looks at the pixels themselves. Clipping must cut both coordinates by the same amount to keep x
// equal to y.
TEST(DrawLine, ClippedDiagonalStaysOnTheDiagonal) {
  GraphicsCanvas canvas;
  canvas.drawLine(-32768, -32768, 32767, 32767, 15);
  for (int i = 0; i < canvasHeight; ++i) ASSERT_EQ(canvas.pixel(i, i), 15) << "at " << i;
}

// Every line between two points of a 9x9 grid against m(k) = floor((4kS + 3L) / (4L)) worked
// out directly for each k.
TEST(DrawLine, EveryShortLineFollowsTheMinorStepRule) {
  // All 9^4 = 6561 ordered pairs of end points are drawn, which includes single points, both
  // directions of every line and all slopes the grid allows.
  constexpr int grid = 9;
  for (int x1 = 0; x1 < grid; ++x1) {
    for (int y1 = 0; y1 < grid; ++y1) {
      for (int x2 = 0; x2 < grid; ++x2) {
        for (int y2 = 0; y2 < grid; ++y2) {
          // The expected walk goes from left to right, so x never decreases and only y needs a
          // sign. With equal x the first point is the start.
          const bool fromFirst = x1 <= x2;
          const int sx = fromFirst ? x1 : x2, sy = fromFirst ? y1 : y2;
          const int ex = fromFirst ? x2 : x1, ey = fromFirst ? y2 : y1;
          const int dx = ex - sx, dy = std::abs(ey - sy);
          const int ySign = ey > sy ? 1 : (ey < sy ? -1 : 0);
          // Lines with dx = dy count as y-major. The choice does not matter for them, since the
          // rule then gives m(k) = k and both coordinates advance together.
          const bool xMajor = dx > dy;
          const int major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
          std::vector<std::string> expected(grid, std::string(grid, '.'));
          for (int k = 0; k <= major; ++k) {
            // The formula is floor(k*S/L + 3/4): the minor coordinate advances once the exact line
            // is a quarter pixel past the last whole step. It gives 0 at k = 0 and S at k = L, so
            // both end points are drawn. A single point has L = 0 and must bypass the division.
            const int m = major == 0 ? 0 : (4 * k * minor + 3 * major) / (4 * major);
            const int x = xMajor ? sx + k : sx + m;
            const int y = xMajor ? sy + m * ySign : sy + k * ySign;
            expected[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = 'F';
          }
          GraphicsCanvas canvas;
          canvas.drawLine(x1, y1, x2, y2, 15);
          const Picture actual = pictureOf(canvas, 0, 0, grid, grid);
          ASSERT_EQ(actual, expected)
              << "(" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ")\nexpected:\n"
              << show(expected) << "actual:\n"
              << show(actual);
        }
      }
    }
  }
}

// The second line replaces the first at (2,1), and the third, drawn with -3, turns the pixel at
// (4,1) back to 0.
TEST(DrawLine, LaterPixelsOverEarlierAndNegativeColoursDrawColourZero) {
  GraphicsCanvas canvas;
  canvas.drawLine(0, 1, 4, 1, 12);
  canvas.drawLine(2, 0, 2, 2, 11);
  canvas.drawLine(4, 0, 4, 2, -3);
  const Picture expected = {"..B..", "CCBC.", "..B.."};
  const Picture actual = pictureOf(canvas, 0, 0, 5, 3);
  EXPECT_EQ(actual, expected) << show(actual);
}

// Expects the same picture as the first table case, so the console must pass the coordinates on
// without shifting or scaling them.
TEST(DrawLine, ThroughTheConsoleDrawsOnItsCanvas) {
  Console console;
  console.enterGraphicsMode();
  console.drawLine(0, 0, 4, 1, 15);
  EXPECT_EQ(pictureOf(console.canvas(), 0, 0, 5, 2), (Picture{"F....", ".FFFF"}));
}

TEST(CanvasText, GlyphIsDrawnInTheForegroundOverColourZero) {
  Console console;
  console.enterGraphicsMode();
  // Right after entering the canvas the foreground is 15.
  console.printText("A");
  const Picture expected = {
      "........", "........", "..FFFF..", ".F....F.", ".F....F.", ".F....F.", ".F....F.",
      ".FFFFFF.", ".F....F.", ".F....F.", ".F....F.", ".F....F.", "........", "........",
  };
  const Picture actual = pictureOf(console.canvas(), 0, 0, 8, 14);
  EXPECT_EQ(actual, expected) << show(actual);
  // The glyph above has 26 inked pixels, so an equal count on the whole canvas means that nothing
  // was drawn outside the cell.
  EXPECT_EQ(pixelsSet(console.canvas()), 26);
}

TEST(CanvasText, PrintedCellsEraseALineAndLeaveTheRest) {
  Console console;
  console.enterGraphicsMode();
  console.setColour(7, 1);
  // Row 9 covers pixel rows 112..125; columns 34..41 cover x 264..327.
  console.drawLine(200, 118, 400, 118, 3);
  // The two lines cross at (300,118), inside the cells about to be printed, and stick out on all
  // four sides, so the loops below can check both the erased part and what must survive.
  console.drawLine(300, 100, 300, 140, 3);
  console.locate(9, 34);
  console.printText("delta = ");
  const GraphicsCanvas& canvas = console.canvas();
  for (int y = 112; y <= 125; ++y) {
    for (int x = 264; x <= 327; ++x) {
      const int p = canvas.pixel(x, y);
      ASSERT_TRUE(p == 0 || p == 7) << "colour " << p << " left at (" << x << "," << y << ")";
    }
  }
  for (int x = 200; x <= 400; ++x) {
    if (x < 264 || x > 327) {
      EXPECT_EQ(canvas.pixel(x, 118), 3) << "x " << x;
    }
  }
  for (int y = 100; y <= 140; ++y) {
    if (y < 112 || y > 125) {
      EXPECT_EQ(canvas.pixel(300, y), 3) << "y " << y;
    }
  }
  // The glyphs are there: 'd' in column 34 has ink, the blank in column 39 has none.
  int ink = 0;
  for (int y = 112; y <= 125; ++y) {
    for (int x = 264; x < 272; ++x) ink += canvas.pixel(x, y) == 7;
  }
  // The first loop accepts colour 0 everywhere, so it would also pass if printing merely blanked
  // the cells; this check rules that out.
  EXPECT_GT(ink, 10);
}

TEST(CanvasText, BlankErasesItsWholeCell) {
  Console console;
  console.enterGraphicsMode();
  // The line leaves the first cell, x 0 to 7, and ends at (15,13) in the second, so one line gives
  // pixels to erase and pixels to keep.
  console.drawLine(0, 0, 15, 13, 12);
  console.printText(" ");
  EXPECT_EQ(pictureOf(console.canvas(), 0, 0, 8, 14), Picture(14, "........"));
  // The neighbouring cell keeps its part of the line.
  EXPECT_EQ(console.canvas().pixel(15, 13), 12);
}

TEST(CanvasText, CellsOutsideTheGridDrawNothing) {
  GraphicsCanvas canvas;
  // Each pair is one step beyond a single limit of the 25 x 80 grid while its other coordinate is
  // valid, so each of the four bounds is tested on its own.
  for (const auto& [row, column] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
    canvas.drawCharacter(row, column, 'A', 15);
  }
  EXPECT_EQ(pixelsSet(canvas), 0);
}

TEST(CanvasScroll, RowsTwoToTwentyFourMoveUpAndRowTwentyFiveStays) {
  Console console;
  console.enterGraphicsMode();
  // A marker in each text row, at pixel row 5 of the row, colour 1..15 by row.
  const auto markerColour = [](int row) { return (row - 1) % 15 + 1; };
  for (int row = 1; row <= 25; ++row) {
    const int y = (row - 1) * cellHeight + 5;
    console.drawLine(0, y, 639, y, markerColour(row));
  }
  // Ending a line on row 24 is what triggers the scroll.
  console.locate(24, 1);
  console.printLine("");
  const GraphicsCanvas& canvas = console.canvas();
  for (int row = 1; row <= 23; ++row) {
    for (int y = 0; y < cellHeight; ++y) {
      // Row 23, for example, must now show the marker of row 24, colour 23 % 15 + 1 = 9. The
      // marker of row 1 has scrolled away.
      const int expected = y == 5 ? markerColour(row + 1) : 0;
      ASSERT_EQ(canvas.pixel(17, (row - 1) * cellHeight + y), expected) << "row " << row;
    }
  }
  // Pixel rows 322 to 335 are text row 24, from (24 - 1) * 14, which the scroll must leave blank
  // over the full width.
  for (int y = 322; y <= 335; ++y) {
    for (int x = 0; x < canvasWidth; ++x) ASSERT_EQ(canvas.pixel(x, y), 0) << x << "," << y;
  }
  // Text row 25 starts at pixel row 336, so its marker still lies at 336 + 5 = 341.
  for (int y = 336; y <= 349; ++y) {
    EXPECT_EQ(canvas.pixel(600, y), y == 341 ? markerColour(25) : 0) << "y " << y;
  }
}

TEST(CanvasColours, BackgroundValueShowsOnEveryColourZeroPixelAtOnce) {
  Console console;
  console.enterGraphicsMode();
  EXPECT_EQ(console.canvas().displayColour(0), (Rgb{0, 0, 0}));
  // Kept as a copy to compare with later: the revision must rise on a background change even
  // though every stored pixel stays 0.
  const auto pixelRevision = console.canvas().revision();
  console.setColour(7, 1);
  const GraphicsCanvas& canvas = console.canvas();
  EXPECT_GT(canvas.revision(), pixelRevision);
  for (int y = 0; y < canvasHeight; ++y) {
    for (int x = 0; x < canvasWidth; ++x) {
      ASSERT_EQ(canvas.pixel(x, y), 0);
      ASSERT_EQ(canvas.displayPixel(x, y), (Rgb{0x00, 0x00, 0xAA})) << x << "," << y;
    }
  }
  // Colours 1..15 keep their own values whatever the background value.
  console.setColour(7, 63);
  EXPECT_EQ(canvas.displayColour(3), (Rgb{0x00, 0xAA, 0xAA}));
  EXPECT_EQ(canvas.displayColour(8), (Rgb{0x55, 0x55, 0x55}));
}

TEST(CanvasColours, BackgroundValueBits) {
  // The table shows that each bit adds to one channel: 1, 2 and 4 add AA to blue, green and red,
  // and 8, 16 and 32 add 55 to the same three. So 9 = 1 + 8 gives blue AA + 55 = FF, and 20 = 4 +
  // 16 gives red AA with green 55.
  const struct {
    int value;
    Rgb expected;
  } cases[] = {
      {0, {0x00, 0x00, 0x00}},  {1, {0x00, 0x00, 0xAA}},  {2, {0x00, 0xAA, 0x00}},
      {4, {0xAA, 0x00, 0x00}},  {8, {0x00, 0x00, 0x55}},  {16, {0x00, 0x55, 0x00}},
      {32, {0x55, 0x00, 0x00}}, {9, {0x00, 0x00, 0xFF}},  {7, {0xAA, 0xAA, 0xAA}},
      {56, {0x55, 0x55, 0x55}}, {20, {0xAA, 0x55, 0x00}}, {63, {0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backgroundDisplayColour(c.value), c.expected) << "value " << c.value;
    GraphicsCanvas canvas;
    canvas.setBackgroundValue(c.value);
    EXPECT_EQ(canvas.displayColour(0), c.expected) << "value " << c.value;
  }
}

TEST(CanvasClear, ClearScreenRemovesTheChartAndHomesTheCursor) {
  Console console;
  console.enterGraphicsMode();
  console.setColour(7, 1);
  console.drawLine(60, 35, 560, 35, 3);
  console.drawLine(60, 285, 60, 35, 3);
  console.drawLine(61, 280, 560, 40, 12);
  // Printing on row 25 takes the cursor away from the top left, so the home position checked at
  // the end can only come from the clearing.
  console.locate(25, 8);
  console.printText("Continue (Y/N)?");
  console.clearScreen();
  EXPECT_EQ(pixelsSet(console.canvas()), 0);
  // Clearing resets the pixels but not the background value set by setColour(7, 1), so the empty
  // canvas still shows blue.
  EXPECT_EQ(console.canvas().displayPixel(320, 175), (Rgb{0x00, 0x00, 0xAA}));
  EXPECT_EQ(console.cursorRow(), 1);
  EXPECT_EQ(console.cursorColumn(), 1);
}

TEST(ConsoleFont, PrintableCharactersHaveDistinctGlyphsAndSpaceIsBlank) {
  EXPECT_EQ(fontGlyph(' '), FontGlyph{});
  for (int code = 33; code <= 126; ++code) {
    EXPECT_NE(fontGlyph(static_cast<unsigned char>(code)), FontGlyph{}) << "code " << code;
    // Comparing only with lower codes covers each pair once.
    for (int other = 33; other < code; ++other) {
      EXPECT_NE(fontGlyph(static_cast<unsigned char>(code)),
                fontGlyph(static_cast<unsigned char>(other)))
          << "codes " << other << " and " << code;
    }
  }
}

}  // namespace
}  // namespace console
