#include "pairmatch/results_table.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/model/picture_format.h"
#include "console/model/text_screen.h"
#include "pairmatch/tournament_tables.h"

namespace pairmatch {

void showResultsTable(console::Console& console) {
  console.clearScreen();
  console.locate(2, 3);
  console.printText("Tournament results");
  for (std::int16_t a = 1; a <= strategyCount; ++a) {
    console.locate(a + 4, 3);
    console.printLine(strategyNames[a]);
  }
  console.printLine("");

  console.printText("     ");
  for (std::int16_t b = 1; b <= strategyCount; ++b) console::printUsing(console, "---# ---   ", b);
  console.printText(" Mean");
  console.printLine("");
  console.printLine("");

  // The rows follow one another through their line ends alone.
  for (std::int16_t a = 1; a <= strategyCount; ++a) {
    console::printUsing(console, "  # ", a);
    for (std::int16_t b = 1; b <= strategyCount; ++b) {
      console::printUsing(console, "####", resultTable(1, a, b));
      console.printText(",");
      console::printUsing(console, "####", resultTable(2, a, b));
      console.printText("  ");
    }
    // Only the row strategy's own scores count, the one against itself included.
    std::int16_t rowTotal = 0;
    for (std::int16_t b = 1; b <= strategyCount; ++b) {
      rowTotal = static_cast<std::int16_t>(rowTotal + resultTable(1, a, b));
    }
    const float rowMean = static_cast<float>(rowTotal) / static_cast<float>(strategyCount);
    console::printUsingLine(console, "#####.#", rowMean);
  }

  const std::string prompt = "Press X to exit";
  console.locate(24, 5);
  console.printText(prompt);
  std::string key;
  while (key != "X") key = console::upperCase(console.pollKey());
  // The table is the screen that stays in the terminal once the program has ended; the prompt
  // goes with the key it asked for, so that what stays asks for nothing.
  console.locate(24, 5);
  console.printText(console::spaces(static_cast<int>(prompt.size())));
  console.clearScreen();
}

namespace {

// Answers the results screen's wait with its X at once.
class PressX final : public console::ConsoleHost {
 public:
  void pollInput(console::Console& console, bool /*idle*/) override { console.pushKey("X"); }
  [[noreturn]] void endProgram(int status, std::string_view report) override {
    throw console::ProgramEnd{status, std::string(report)};
  }
};

}  // namespace

std::vector<std::string> resultsTableLines() {
  PressX host;
  console::Console console(&host);
  showResultsTable(console);
  return console.lastShownLines();
}

}  // namespace pairmatch
