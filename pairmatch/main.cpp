#include "console/host/terminal_host.h"
#include "pairmatch/tournament_core.h"

int main() { return console::runOnTerminal(pairmatch::runTournament); }
