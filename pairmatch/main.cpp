#include "console/present/run_on_terminal.h"
#include "pairmatch/tournament_core.h"

int main() {
  return console::runOnTerminal([] { pairmatch::runTournament(); });
}
