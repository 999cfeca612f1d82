#include "pairmatch/match_screen.h"

#include <string>

#include "console/model/picture_format.h"
#include "console/model/text_screen.h"
#include "pairmatch/match_engine.h"

namespace pairmatch {

void showPairing(console::Console& console, StrategyId a, StrategyId b) {
  console.locate(1, 3);
  console.printLine(strategyNames[a] + "  vs. " + strategyNames[b]);
  console.printLine("");
  playMatch(console, a, b, roundsPerMatch);
  console.locate(24, 5);
  console::printUsing(console, "#:####  #:####", a, resultTable(1, a, b), b, resultTable(2, a, b));
  console.locate(24, 35);
  console.printText("Press space");
  std::string key;
  while (key != " ") key = console.pollKey();
  console.clearScreen();
}

void drawRoundCell(console::Console& console, std::int16_t round) {
  // Twenty rounds per block of 8 columns, the blocks side by side from rows 3 to 22.
  const int row = (round - 1) % 20 + 3;
  const int column = (round - 1) / 20 * 8 + 1;
  console.locate(row, column);
  console::printUsing(console, "###:#", round, moveTable(1, round));
  console::printUsing(console, "#  ", moveTable(2, round));
}

}  // namespace pairmatch
