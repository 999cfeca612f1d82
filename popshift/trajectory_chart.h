// What popshift shows about a population: the framed chart on the canvas, the three share
// trajectories drawn into it one generation at a time, the starting line on text row 22 and the
// final line on row 23.  It draws and prints on a console; it computes no shares.
#pragma once

#include "console/model/text_screen.h"
#include "popshift/replicator_model.h"

namespace popshift {

// Chart geometry in pixels.
constexpr int chartTop = 35;
constexpr int chartLeft = 60;
constexpr int chartHeight = 250;
constexpr int chartWidth = 500;
constexpr int chartBottom = chartHeight + chartTop;
constexpr int chartRight = chartWidth + chartLeft;
static_assert(chartBottom == 285 && chartRight == 560, "the frame's corners");

constexpr int frameColour = 3;
constexpr int allDColour = 12;
constexpr int allCColour = 11;
constexpr int tftColour = 15;
constexpr int textColour = 7;
constexpr int textBackground = 1;

// The single-precision value nearest to 0.00001, widened: added to a final share before it is
// rounded to tenths of a percent, so that a share of exactly 0.0005 shows as 0.1.
constexpr double finalNudge = static_cast<double>(0.00001f);

// Pixel column of generation t (0 to 50).
int chartX(int t);
// Pixel row of share p: chartBottom - chartHeight * p, halves to the even row.
int chartY(double p);
// A final share as the final line shows it: tenths of a percent, in single precision.
float shownPercent(double share);

// The frame in colour 3: top, bottom, left and right edge.
void drawChartFrame(console::Console& console);
// Row 22: delta, the starting shares in percent with their coloured labels, and t=0; leaves the
// colours 7 on 1.
void printStartLine(console::Console& console, double delta, double allD, double allC);
// The segments of generation g (1 to 50) from oldShares to newShares: ALL C, then TFT, then ALL D.
void drawGenerationSegments(console::Console& console, int g, ShareVector oldShares,
                            ShareVector newShares);
// Row 23: the final shares in percent, each under its starting value, and the generation count.
void printFinalLine(console::Console& console, ShareVector shares, int generations);

}  // namespace popshift
