// The tournament's spine: the set-up that creates the program-wide tables, the schedule of
// pairings and the program's entry.  The rules, the engine and the screens work on the tables
// (tournament_tables) from their own modules; the spine itself draws nothing and reads no keys,
// the screens it calls do.
#pragma once

#include "console/model/text_screen.h"
#include "pairmatch/tournament_tables.h"

namespace pairmatch {

// Sets the counts, creates the move, score and result tables with every cell 0, fills the payoffs
// and the roster labels, and clears the strategies' memory: the state of a fresh program start.
void setUpTournament();
// Plays every pairing (a, b) with a <= b once, a and b rising, through showPairing.
void playSchedule(console::Console& console);
// The program on `console`: set-up, title screen, the 21 pairings, the results; returns at the
// normal end.
void runTournament(console::Console& console);
// runTournament on the program-wide console.
void runTournament();

}  // namespace pairmatch
