// The last screen: the roster, the matrix of both final scores of every match with each row
// strategy's mean score, and the wait for X; and that table as the text the program leaves at its
// end.  It only reads resultTable; the matches fill it.
#pragma once

#include <string>
#include <vector>

#include "console/model/text_screen.h"

namespace pairmatch {

// Shows the results of the whole schedule, waits for X or x, takes the prompt away and clears
// the screen: the table without the prompt is the last screen shown.
void showResultsTable(console::Console& console);

// The lines the results screen leaves at the program's end (Console::lastShownLines after the X),
// from the results screen shown on a console of its own and ended there at once: the program's
// console and its keys are not touched, so that a page may take the text while the screen waits.
std::vector<std::string> resultsTableLines();

}  // namespace pairmatch
