#include "pairmatch/title_screen.h"

#include <string>

#include "console/model/text_screen.h"
#include "pairmatch/tournament_tables.h"

namespace pairmatch {

void showTitleScreen(console::Console& console) {
  console.setColour(7, 1);
  console.clearScreen();
  console.locate(3, 5);
  console.printLine("Orvanek");
  console.locate(5, 5);
  console.printLine("KORVIST'S MINI-TOURNAMENT");
  console.locate(7, 5);
  console.printLine("A Wrenfield program, 1998");
  console.locate(11, 5);
  console.printText("6 STRATEGIES");
  // The roster always lists its six entries, like the "6" of the heading.
  for (int k = 1; k <= 6; ++k) {
    console.locate(12 + k, 5);
    console.printText(strategyNames[k]);
  }
  console.locate(23, 5);
  console.printLine("Press space to play the tournament");
  std::string key;
  while (key != " ") key = console.pollKey();
  console.clearScreen();
}

}  // namespace pairmatch
