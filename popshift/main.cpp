// popshift: the replicator dynamics of ALL D, ALL C and TFT, run on the user's terminal.
#include "console/present/run_on_terminal.h"
#include "popshift/run_loop.h"
#ifdef IPD_KITTY_PNG
#include "console/graphics/graphics_display.h"
#include "console/graphics/indexed_png.h"
#endif

int main() {
#ifdef IPD_KITTY_PNG
  // Kitty terminals get the chart as PNG images.
  console::setPngWriter(console::indexedPng);
#endif
  return console::runOnTerminal([] { popshift::runProgram(); });
}
