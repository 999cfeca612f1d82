// Pictures per second for the pictures the programs print in their loops: the text alone
// (appendUsing into a reused buffer) and the whole call onto a console screen.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "console/model/picture_format.h"
#include "console/model/text_screen.h"

namespace {

// A match screen's round cell: round number and move, 200 rounds of two.
void roundCellText(benchmark::State& state) {
  std::string out;
  double round = 1;
  for (auto _ : state) {
    out.clear();
    const std::array<double, 2> values{round, 2};
    console::appendUsing(out, "###:#", values);
    benchmark::DoNotOptimize(out.data());
    round = round >= 200 ? 1 : round + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(roundCellText);

// The final shares of popshift: three non-integer percentages and the generation.
void finalSharesText(benchmark::State& state) {
  std::string out;
  const std::array<double, 4> values{static_cast<double>(33.33333f), static_cast<double>(16.66667f),
                                     static_cast<double>(50.0f), 50};
  for (auto _ : state) {
    out.clear();
    console::appendUsing(out, "###.#%         ###.#%      ###.#%   t=##", values);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(finalSharesText);

// Shares as the replicator produces them (arbitrary doubles, some needing the exact tie check).
void shareValuesText(benchmark::State& state) {
  std::array<double, 64> shares{};
  double x = 0.123456789;
  for (double& share : shares) {
    x = 3.9 * x * (1 - x);
    share = 100 * x;
  }
  std::string out;
  std::size_t next = 0;
  for (auto _ : state) {
    out.clear();
    const std::array<double, 1> values{shares[next]};
    console::appendUsing(out, ":###.#%", values);
    benchmark::DoNotOptimize(out.data());
    next = (next + 1) % shares.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(shareValuesText);

// The whole call as pairmatch makes it: a round cell and a move cell printed onto the screen.
void roundCellOnScreen(benchmark::State& state) {
  console::Console screen;
  screen.setColour(7, 1);
  screen.clearScreen();
  double round = 1;
  for (auto _ : state) {
    screen.locate(3, 1);
    const std::array<double, 2> cell{round, 1};
    console::printUsingValues(screen, "###:#", cell);
    const std::array<double, 1> move{2};
    console::printUsingValues(screen, "#  ", move);
    round = round >= 200 ? 1 : round + 1;
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(roundCellOnScreen);

}  // namespace
