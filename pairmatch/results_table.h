// The last screen: the roster, the matrix of both final scores of every match with each row
// strategy's mean score, and the wait for X.  It only reads resultTable; the matches fill it.
#pragma once

#include "console/model/text_screen.h"

namespace pairmatch {

// Shows the results of the whole schedule, waits for X or x, takes the prompt away and clears
// the screen: the table without the prompt is the last screen shown.
void showResultsTable(console::Console& console);

}  // namespace pairmatch
