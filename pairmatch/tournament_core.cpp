#include "pairmatch/tournament_core.h"

#include "pairmatch/match_screen.h"
#include "pairmatch/results_table.h"
#include "pairmatch/strategy_rules.h"
#include "pairmatch/title_screen.h"

namespace pairmatch {

void setUpTournament() {
  strategyCount = 6;
  roundsPerMatch = 200;

  // The bounds come from the counts as they stand now.
  moveTable = Int16Table<2>({2, roundsPerMatch});
  scoreTable = Int16Table<2>({2, roundsPerMatch});
  resultTable = Int16Table<3>({2, strategyCount, strategyCount});

  // Temptation 5, reward 3, punishment 1, sucker's payoff 0; every cell with an index 0 stays 0.
  payoffTable = Int16Table<3>({2, 2, 2});
  payoffTable(1, cooperate, cooperate) = 3;
  payoffTable(2, cooperate, cooperate) = 3;
  payoffTable(1, cooperate, defect) = 0;
  payoffTable(2, cooperate, defect) = 5;
  payoffTable(1, defect, cooperate) = 5;
  payoffTable(2, defect, cooperate) = 0;
  payoffTable(1, defect, defect) = 1;
  payoffTable(2, defect, defect) = 1;

  strategyNames = {"",
                   "1: ALWAYS D",
                   "2: TIT FOR TAT",
                   "3: TIT FOR 2 TATS",
                   "4: SUSPICIOUS TFT",
                   "5: NEVER FORGIVE",
                   "6: ALTERNATE DC"};

  resetStrategyMemory();
}

void playSchedule(console::Console& console) {
  // Each loop takes its bound once, when it starts.
  const std::int16_t lastA = strategyCount;
  for (std::int16_t a = 1; a <= lastA; ++a) {
    const std::int16_t lastB = strategyCount;
    for (std::int16_t b = a; b <= lastB; ++b) showPairing(console, a, b);
  }
}

void runTournament(console::Console& console) {
  setUpTournament();
  showTitleScreen(console);
  playSchedule(console);
  showResultsTable(console);
}

void runTournament() { runTournament(console::theConsole()); }

}  // namespace pairmatch
