// One match between the strategies in slot 1 and slot 2: both moves of each round, the round's grid
// cell, the running scores, and the four cells of resultTable at the end.  It neither waits nor
// prints anything itself but the cells drawRoundCell draws.
#pragma once

#include <cstdint>

#include "console/model/text_screen.h"
#include "pairmatch/tournament_tables.h"

namespace pairmatch {

// Plays `rounds` rounds of strategy1 (slot 1) against strategy2 (slot 2), drawing each round's
// cell, and stores both final scores in resultTable for the pairing and its mirror.
void playMatch(console::Console& console, StrategyId strategy1, StrategyId strategy2,
               std::int16_t rounds);
// Adds the payoffs of `round` to both slots' running scores in scoreTable.
void scoreRound(std::int16_t round);

}  // namespace pairmatch
