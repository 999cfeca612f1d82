// The first screen of the tournament: the title lines, the roster of six strategies and the wait
// for the space bar.  It also sets the colours, 7 on 1, that every later screen keeps.
#pragma once

#include "console/model/text_screen.h"

namespace pairmatch {

// Sets colours 7 on 1, shows the title and roster, waits for the space bar and clears the screen.
void showTitleScreen(console::Console& console);

}  // namespace pairmatch
