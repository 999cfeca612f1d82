// The screen of one pairing: the header naming both strategies, the grid of round cells that the
// match fills as it is played, the score line and the wait for the space bar.  The match itself
// is played by match_engine.
#pragma once

#include <cstdint>

#include "console/model/text_screen.h"
#include "pairmatch/tournament_tables.h"

namespace pairmatch {

// Shows pairing (a, b), plays its match and waits for the space bar; returns with the screen
// cleared and resultTable holding the pairing's four cells.
void showPairing(console::Console& console, StrategyId a, StrategyId b);
// Draws the grid cell of `round` from moveTable; the cursor is left after the cell.
void drawRoundCell(console::Console& console, std::int16_t round);

}  // namespace pairmatch
