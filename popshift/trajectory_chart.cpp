#include "popshift/trajectory_chart.h"

#include <cmath>
#include <cstdint>

#include "console/model/picture_format.h"

namespace popshift {

namespace {

// Nearest integer, halves to the even neighbour, as a 16-bit value.
std::int16_t roundHalfEven(double value) {
  // The default rounding mode is to nearest with ties to even; nothing here changes it.
  return static_cast<std::int16_t>(std::nearbyint(value));
}

}  // namespace

int chartX(int t) { return 10 * t + chartLeft; }

int chartY(double p) { return roundHalfEven(chartBottom - chartHeight * p); }

float shownPercent(double share) {
  const std::int16_t tenths = roundHalfEven((share + finalNudge) * 1000);
  return static_cast<float>(tenths) * 0.1f;
}

void drawChartFrame(console::Console& console) {
  console.drawLine(chartLeft, chartTop, chartRight, chartTop, frameColour);
  console.drawLine(chartLeft, chartBottom, chartRight, chartBottom, frameColour);
  console.drawLine(chartLeft, chartTop, chartLeft, chartBottom, frameColour);
  console.drawLine(chartRight, chartTop, chartRight, chartBottom, frameColour);
}

void printStartLine(console::Console& console, double delta, double allD, double allC) {
  const auto printOne = [&console](std::string_view picture, double value) {
    const double values[] = {value};
    console::printUsingValues(console, picture, values);
  };
  console.locate(22, 10);
  printOne("delta=.###", delta);
  console.setColour(allDColour, textBackground);
  console.printText("   ALL D");
  console.setColour(textColour, textBackground);
  printOne(":###.#%", allD * 100);
  console.setColour(allCColour, textBackground);
  console.printText("   All C");
  console.setColour(textColour, textBackground);
  printOne(":###.#%", allC * 100);
  console.setColour(tftColour, textBackground);
  console.printText("  TFT");
  console.setColour(textColour, textBackground);
  // Without the absolute value of the model's starting TFT share: a rounding residue below zero
  // shows as -0.0.
  const double tftAndStart[] = {(1 - allD - allC) * 100, 0};
  console::printUsingValues(console, ":###.#%   t=#", tftAndStart);
}

void drawGenerationSegments(console::Console& console, int g, ShareVector oldShares,
                            ShareVector newShares) {
  const int x1 = chartX(g - 1);
  const int x2 = chartX(g);
  // Later segments cover earlier ones: ALL D over TFT over ALL C.
  console.drawLine(x1, chartY(oldShares.allC), x2, chartY(newShares.allC), allCColour);
  console.drawLine(x1, chartY(oldShares.tft), x2, chartY(newShares.tft), tftColour);
  console.drawLine(x1, chartY(oldShares.allD), x2, chartY(newShares.allD), allDColour);
}

void printFinalLine(console::Console& console, ShareVector shares, int generations) {
  console.locate(23, 29);
  const double values[] = {shownPercent(shares.allD), shownPercent(shares.allC),
                           shownPercent(shares.tft), static_cast<double>(generations)};
  console::printUsingValues(console, "###.#%         ###.#%      ###.#%   t=##", values);
}

}  // namespace popshift
