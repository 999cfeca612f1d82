#include "pairmatch/match_engine.h"

#include "pairmatch/match_screen.h"
#include "pairmatch/strategy_rules.h"

namespace pairmatch {

void playMatch(console::Console& console, StrategyId strategy1, StrategyId strategy2,
               std::int16_t rounds) {
  scoreTable(1, 0) = 0;
  scoreTable(2, 0) = 0;
  const std::int16_t lastRound = rounds;
  for (std::int16_t r = 1; r <= lastRound; ++r) {
    chooseMove(strategy1, 1, r);
    chooseMove(strategy2, 2, r);
    drawRoundCell(console, r);
    scoreRound(r);
  }
  const std::int16_t score1 = scoreTable(1, lastRound);
  const std::int16_t score2 = scoreTable(2, lastRound);
  // In this order: for a strategy meeting itself the mirrored stores overwrite the first two.
  resultTable(1, strategy1, strategy2) = score1;
  resultTable(2, strategy1, strategy2) = score2;
  resultTable(1, strategy2, strategy1) = score2;
  resultTable(2, strategy2, strategy1) = score1;
}

void scoreRound(std::int16_t round) {
  const Move move1 = moveTable(1, round);
  const Move move2 = moveTable(2, round);
  for (PlayerSlot k = 1; k <= 2; ++k) {
    scoreTable(k, round) =
        static_cast<std::int16_t>(scoreTable(k, round - 1) + payoffTable(k, move1, move2));
  }
}

}  // namespace pairmatch
