// The tournament's computation and drawing on the console model, with no terminal: the whole
// program (title, 21 pairings of 200 rounds, results) and a single pairing screen.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "console/model/text_screen.h"
#include "pairmatch/match_screen.h"
#include "pairmatch/tournament_core.h"

namespace {

// Presses the space bar at every wait, and X at the 23rd (the results screen).
class KeyFeedingHost : public console::ConsoleHost {
 public:
  void pollInput(console::Console& console, bool /*idle*/) override {
    if (console.waitingKeys() > 0) return;
    ++waits;
    console.pushKey(waits < 23 ? " " : "X");
  }
  [[noreturn]] void endProgram(int status, std::string_view report) override {
    throw console::ProgramEnd{status, std::string(report)};
  }
  int waits = 0;
};

void wholeTournament(benchmark::State& state) {
  KeyFeedingHost host;
  console::theConsole().attachHost(&host);
  for (auto _ : state) {
    console::theConsole().reset();
    host.waits = 0;
    pairmatch::runTournament();
    benchmark::DoNotOptimize(pairmatch::resultTable(1, 6, 6));
  }
  console::theConsole().attachHost(nullptr);
  if (host.waits != 23) state.SkipWithError("the tournament did not wait 23 times");
}
BENCHMARK(wholeTournament)->Unit(benchmark::kMicrosecond);

void onePairingScreen(benchmark::State& state) {
  KeyFeedingHost host;
  console::theConsole().attachHost(&host);
  console::theConsole().reset();
  pairmatch::setUpTournament();
  console::theConsole().setColour(7, 1);
  console::theConsole().clearScreen();
  for (auto _ : state) {
    host.waits = 0;
    pairmatch::showPairing(console::theConsole(), 3, 4);
    benchmark::DoNotOptimize(pairmatch::resultTable(1, 3, 4));
  }
  console::theConsole().attachHost(nullptr);
}
BENCHMARK(onePairingScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
