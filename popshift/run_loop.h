// The program popshift as the user meets it: start-up on the canvas, one run after another (banner,
// frame, the three checked entries, the cap of ALL C, fifty generations computed and drawn, the
// final line) and the question whether to run again.  The terminal belongs to the host.
#pragma once

#include <string>
#include <string_view>

#include "console/model/text_screen.h"

namespace popshift {

inline constexpr std::string_view bannerText =
    "Orvanek. June 2005. Popshift in IPD systems with ALL D, ALL C and TFT";

// Waits for a key whose upper-case text occurs in `allowed` and returns that text; every other
// key is consumed without a sign.
std::string chooseKey(console::Console& console, std::string_view allowed);
// Runs the program on `console` until the answer N; returns with the screen cleared.
void runProgram(console::Console& console);
// runProgram on the program-wide console.
void runProgram();

}  // namespace popshift
