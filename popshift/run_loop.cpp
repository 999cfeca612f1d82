#include "popshift/run_loop.h"

#include <cmath>

#include "console/model/numeric_entry.h"
#include "popshift/replicator_model.h"
#include "popshift/trajectory_chart.h"

namespace popshift {

namespace {

constexpr int promptColumn = 34;
constexpr int promptBlankWidth = 20;
constexpr int deltaRow = 9;
constexpr int allDRow = 12;
constexpr int allCRow = 14;

// Asks at (row, promptColumn) until `accepted` holds for the value; a rejected entry is blanked
// and asked again at the same place.
template <class Accepted>
double askUntil(console::Console& console, int row, std::string_view prompt, Accepted accepted) {
  for (;;) {
    console.locate(row, promptColumn);
    const double value = console::inputNumber(console, prompt);
    if (accepted(value)) return value;
    console.locate(row, promptColumn);
    console.printText(console::spaces(promptBlankWidth));
  }
}

void runOnce(console::Console& console) {
  console.locate(2, 3);
  console.printText(bannerText);
  drawChartFrame(console);

  const double delta =
      askUntil(console, deltaRow, "delta = ", [](double v) { return v > 0 && v < 1; });
  const double allD =
      askUntil(console, allDRow, "ALL D = ", [](double v) { return v >= 0 && v <= 1; });
  double allC = askUntil(console, allCRow, "ALL C = ", [](double v) { return v >= 0; });
  if (allD + allC > 1) allC = std::fabs(1 - allD);

  for (const int row : {deltaRow, allDRow, allCRow}) {
    console.locate(row, promptColumn);
    console.printLine(console::spaces(promptBlankWidth));
  }
  // An entry longer than 39 characters wraps onto the rows below its prompt, and its characters
  // erase the frame's sides where they pass; the frame is whole again before anything is drawn
  // into it.  In every other run this changes no pixel.
  drawChartFrame(console);

  printStartLine(console, delta, allD, allC);
  const PayoffMatrix matrix = payoffMatrix(delta);
  ShareVector shares = startShares(allD, allC);
  for (int g = 1; g <= generationCount; ++g) {
    const ShareVector oldShares = shares;
    shares = replicatorStep(matrix, oldShares);
    drawGenerationSegments(console, g, oldShares, shares);
  }
  printFinalLine(console, shares, generationCount);

  console.locate(25, 8);
  console.printText(console::spaces(70));
  console.locate(25, 32);
  console.printText("Continue (Y/N)?");
}

}  // namespace

std::string chooseKey(console::Console& console, std::string_view allowed) {
  for (;;) {
    std::string key;
    while (key.empty()) key = console.pollKey();
    key = console::upperCase(key);
    if (allowed.find(key) != std::string_view::npos) return key;
  }
}

void runProgram(console::Console& console) {
  console.clearScreen();
  console.enterGraphicsMode();
  console.setColour(textColour, textBackground);
  for (;;) {
    runOnce(console);
    const std::string answer = chooseKey(console, "YN");
    console.clearScreen();
    if (answer != "Y") return;
  }
}

void runProgram() { runProgram(console::theConsole()); }

}  // namespace popshift
