// The chart of popshift on the console model: pixel positions, the frame, the segments of one
// generation with their stacking order, and the texts and colours of the starting and final lines.
#include <gtest/gtest.h>

#include <string>

#include "console/model/graphics_canvas.h"
#include "console/model/text_screen.h"
#include "popshift/trajectory_chart.h"

namespace popshift {
namespace {

// A canvas as the run loop prepares it: cleared, graphics, 7 on 1.
class ChartTest : public ::testing::Test {
 protected:
  ChartTest() {
    console.clearScreen();
    console.enterGraphicsMode();
    console.setColour(7, 1);
  }
  int pixel(int x, int y) const { return console.canvas().pixel(x, y); }
  // A full 80-column row holding `text` from `column` on.
  static std::string row(int column, const std::string& text) {
    std::string r = std::string(static_cast<std::size_t>(column - 1), ' ') + text;
    r.resize(80, ' ');
    return r;
  }
  console::Console console;
};

TEST(ChartGeometry, GenerationsAndSharesToPixels) {
  const struct { int t, x; } columns[] = {{0, 60}, {1, 70}, {25, 310}, {50, 560}};
  for (const auto& c : columns) EXPECT_EQ(chartX(c.t), c.x) << "t=" << c.t;

  const struct {
    double p;
    int y;
  } rows[] = {
      {1, 35},      {0, 285},      {0.5, 160},      {0.25, 222},  // 222.5 goes to the even 222
      {0.75, 98},                                                 // 97.5 goes to the even 98
      {0.002, 284}, {0.006, 284},                                 // 283.5 goes to the even 284
      {0.01, 282},                                                // 282.5 to 282
      {1e-16, 285}, {-1e-16, 285}, {1 + 2e-16, 35},
  };
  for (const auto& r : rows) EXPECT_EQ(chartY(r.p), r.y) << "p=" << r.p;
}

TEST(ChartGeometry, FinalNudgeIsTheSinglePrecisionHundredThousandth) {
  EXPECT_EQ(finalNudge, 9.999999747378752e-06);
}

TEST(ChartGeometry, FinalSharesInTenthsOfAPercent) {
  // Expected: float(k) * 0.1f for the k worked out by hand, as exact float bit patterns.
  const struct {
    double share;
    float shown;
  } cases[] = {
      {1, 100.0f},
      {0, 0.0f},
      {0.0125, 0x1.4ccccep+0f},  // 12.51 rounds to 13; 13 * 0.1f
      {0.99999, 100.0f},
      {0.00049, 0.0f},
      {0.0005, 0x1.99999ap-4f},  // 0.51 per mille rounds to 1, where a bare 0.5 would give 0
      {0.0000021, 0.0f},
      {0.2523616, 0x1.933334p+4f},  // 252 * 0.1f
      {0.7476363, 0x1.2b3334p+6f},  // 748 * 0.1f
  };
  for (const auto& c : cases) EXPECT_EQ(shownPercent(c.share), c.shown) << "share " << c.share;
}

TEST_F(ChartTest, FrameIsFourCyanEdges) {
  drawChartFrame(console);
  int cyan = 0;
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool onFrame = ((y == 35 || y == 285) && x >= 60 && x <= 560) ||
                           ((x == 60 || x == 560) && y >= 35 && y <= 285);
      ASSERT_EQ(pixel(x, y), onFrame ? 3 : 0) << "x=" << x << " y=" << y;
      cyan += onFrame;
    }
  }
  EXPECT_EQ(cyan, 2 * 501 + 2 * 249);
}

TEST_F(ChartTest, SegmentsOfOneGeneration) {
  // Generation 3 runs from x=80 to x=90.  ALL C falls from 0.75 (y 98) to 0.25 (y 222), TFT
  // rises from 0.25 to 0.75, ALL D stays at 0.5 (y 160).
  drawGenerationSegments(console, 3, ShareVector{0.5, 0.75, 0.25}, ShareVector{0.5, 0.25, 0.75});
  EXPECT_EQ(pixel(80, 98), 11);
  EXPECT_EQ(pixel(90, 222), 11);
  EXPECT_EQ(pixel(80, 222), 15);
  EXPECT_EQ(pixel(90, 98), 15);
  for (int x = 80; x <= 90; ++x) EXPECT_EQ(pixel(x, 160), 12) << "x=" << x;
  EXPECT_EQ(pixel(79, 160), 0);
  EXPECT_EQ(pixel(91, 160), 0);
  // Both steep segments take one pixel per row, 125 each.  They cross at x=85 on rows 157 to 163,
  // where TFT covers ALL C, and ALL D covers both on row 160.
  int lightCyan = 0, white = 0;
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) {
      lightCyan += pixel(x, y) == 11;
      white += pixel(x, y) == 15;
    }
  }
  EXPECT_EQ(lightCyan, 118);
  EXPECT_EQ(white, 124);
}

TEST_F(ChartTest, LaterStrategiesCoverEarlierOnes) {
  // All three on the same points: ALL D, drawn last, is what shows.
  drawGenerationSegments(console, 1, ShareVector{0.5, 0.5, 0.5}, ShareVector{0.5, 0.5, 0.5});
  for (int x = 60; x <= 70; ++x) EXPECT_EQ(pixel(x, 160), 12);
  // ALL C and TFT together: TFT covers ALL C.
  drawGenerationSegments(console, 2, ShareVector{1, 0, 0}, ShareVector{1, 0, 0});
  for (int x = 70; x <= 80; ++x) {
    EXPECT_EQ(pixel(x, 35), 12) << "x=" << x;
    EXPECT_EQ(pixel(x, 285), 15) << "x=" << x;
  }
}

TEST_F(ChartTest, StartingLineTexts) {
  const struct {
    double delta, allD, allC;
    std::string text;
  } cases[] = {
      {0.95, 0.2, 0.3, "delta=.950   ALL D: 20.0%   All C: 30.0%  TFT: 50.0%   t=0"},
      // ALL C capped to 1 - 0.7, which is 0.30000000000000004.
      {0.9, 0.7, 0.30000000000000004, "delta=.900   ALL D: 70.0%   All C: 30.0%  TFT:  0.0%   t=0"},
      {0.0004, 1, 0, "delta=.000   ALL D:100.0%   All C:  0.0%  TFT:  0.0%   t=0"},
      {0.1235, 0, 0, "delta=.124   ALL D:  0.0%   All C:  0.0%  TFT:100.0%   t=0"},
      // 1 - 0.064 - 0.936 is a tiny negative residue, shown with its sign.
      {0.5, 0.064, 0.936, "delta=.500   ALL D:  6.4%   All C: 93.6%  TFT: -0.0%   t=0"},
      // Rounds to 1.000, which needs a digit before the point: the rest of the row moves right.
      {0.9995, 0.2, 0.3, "delta=%1.000   ALL D: 20.0%   All C: 30.0%  TFT: 50.0%   t=0"},
  };
  for (const auto& c : cases) {
    console.locate(22, 1);
    console.printText(console::spaces(80));
    printStartLine(console, c.delta, c.allD, c.allC);
    EXPECT_EQ(console.rowText(22), row(10, c.text)) << "delta " << c.delta;
  }
}

TEST_F(ChartTest, StartingLineColours) {
  printStartLine(console, 0.95, 0.2, 0.3);
  // Labels in their trajectory's colour, everything else 7; the line leaves 7 on 1 in force.
  std::string expected(80, '.');
  for (int c = 20; c <= 27; ++c) expected[static_cast<std::size_t>(c - 1)] = 'D';
  for (int c = 35; c <= 42; ++c) expected[static_cast<std::size_t>(c - 1)] = 'C';
  for (int c = 50; c <= 54; ++c) expected[static_cast<std::size_t>(c - 1)] = 'T';
  for (int c = 10; c <= 67; ++c) {
    if (expected[static_cast<std::size_t>(c - 1)] == '.')
      expected[static_cast<std::size_t>(c - 1)] = '7';
  }
  std::string actual(80, '.');
  for (int c = 10; c <= 67; ++c) {
    const int fg = console.cell(22, c).foreground;
    actual[static_cast<std::size_t>(c - 1)] = fg == 12   ? 'D'
                                              : fg == 11 ? 'C'
                                              : fg == 15 ? 'T'
                                              : fg == 7  ? '7'
                                                         : '?';
  }
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(console.foreground(), 7);
  EXPECT_EQ(console.background(), 1);
  EXPECT_EQ(console.cursorRow(), 22);
  EXPECT_EQ(console.cursorColumn(), 68);
  // The glyph of the L of "ALL D" (column 25) is drawn in light red on the canvas.
  bool lightRed = false;
  for (int y = 21 * 14; y < 22 * 14; ++y) {
    for (int x = 24 * 8; x < 25 * 8; ++x) {
      EXPECT_TRUE(pixel(x, y) == 0 || pixel(x, y) == 12);
      lightRed = lightRed || pixel(x, y) == 12;
    }
  }
  EXPECT_TRUE(lightRed);
}

TEST_F(ChartTest, FinalLineStandsUnderTheStartingValues) {
  const struct {
    ShareVector shares;
    std::string text;
  } cases[] = {
      {{1, 0, 0}, "100.0%           0.0%        0.0%   t=50"},
      {{0.0125, 0.99999, 0.0005}, "  1.3%         100.0%        0.1%   t=50"},
      {{0.00049, 0.5, 0.49951}, "  0.0%          50.0%       50.0%   t=50"},
      {{0.0000021, 0.2523616, 0.7476363}, "  0.0%          25.2%       74.8%   t=50"},
  };
  for (const auto& c : cases) {
    console.locate(23, 1);
    console.printText(console::spaces(80));
    printFinalLine(console, c.shares, 50);
    EXPECT_EQ(console.rowText(23), row(29, c.text)) << "ALL D " << c.shares.allD;
    EXPECT_EQ(console.cell(23, 33).foreground, 7);
  }
  // Digits under digits: each share's field on row 23 ends in the column of row 22's.
  printStartLine(console, 0.95, 0.2, 0.3);
  for (const int percentColumn : {34, 49, 61}) {
    EXPECT_EQ(console.cell(22, percentColumn).character, '%');
    EXPECT_EQ(console.cell(23, percentColumn).character, '%');
  }
  EXPECT_EQ(console.rowText(22).substr(64, 2), "t=");
  EXPECT_EQ(console.rowText(23).substr(64, 2), "t=");
}

}  // namespace
}  // namespace popshift
