// popshift: the replicator dynamics of ALL D, ALL C and TFT, run on the user's terminal.
#include "console/present/run_on_terminal.h"
#include "popshift/run_loop.h"

int main() {
  return console::runOnTerminal([] { popshift::runProgram(); });
}
