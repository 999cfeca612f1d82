// The six strategies of the roster and the dispatcher that runs one of them.  Each rule decides the
// move of one slot in one round from the opponent's earlier moves in moveTable and writes it there;
// only neverForgive remembers anything between calls, and it keeps that memory per slot.
#pragma once

#include <array>
#include <cstdint>

#include "pairmatch/tournament_tables.h"

namespace pairmatch {

// neverForgive's memory, per slot (index 1 and 2; 0 unused): 1 once the opponent has defected in
// the current match, else 0.
extern std::array<std::int16_t, 3> neverForgiveFlag;

// Both neverForgive flags back to 0, as at program start.
void resetStrategyMemory();

// Runs the rule of `strategy` (1..6) for (slot, round); on return moveTable(slot, round) holds its
// move.  A number outside 1..6 selects no rule and writes nothing.
void chooseMove(StrategyId strategy, PlayerSlot slot, std::int16_t round);

// The rules; each writes moveTable(slot, round) once.
void alwaysDefect(PlayerSlot slot, std::int16_t round);
void titForTat(PlayerSlot slot, std::int16_t round);
void titForTwoTats(PlayerSlot slot, std::int16_t round);
void suspiciousTitForTat(PlayerSlot slot, std::int16_t round);
void neverForgive(PlayerSlot slot, std::int16_t round);
void alternateDefectCooperate(PlayerSlot slot, std::int16_t round);

}  // namespace pairmatch
