#include "console/present/run_on_terminal.h"
#include "pairmatch/tournament_core.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include "console/present/presenting_host.h"
#include "pairmatch/results_table.h"

// For the page's "Copy results", called while the results screen waits for X: the results table
// as the program leaves it at its end, handed to the page's Module.terminalTakeResults.
EM_JS(void, pageTakeResults, (const char* text),
      { Module.terminalTakeResults(UTF8ToString(text)); });
extern "C" EMSCRIPTEN_KEEPALIVE void pageSendResults() {
  pageTakeResults(console::lastScreenText(pairmatch::resultsTableLines(), true).c_str());
}
#endif

int main() {
  return console::runOnTerminal([] { pairmatch::runTournament(); });
}
