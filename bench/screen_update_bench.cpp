// Bytes and time of the screen renderer's updates: a whole match screen of the tournament drawn
// after a clear (both colour modes), the same screen with other moves over it, one changed cell,
// a match drawn round by round with an update after every round, and an update with no change.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "console/model/text_screen.h"
#include "console/terminal/display_cell.h"
#include "console/terminal/screen_renderer.h"

namespace {

using console::Console;
using console::CursorView;
using console::DisplayGrid;
using console::ScreenRenderer;

// The cell of one round as the match screen prints it: "###:#" and "#  ", twenty rounds a block of
// eight columns, blocks side by side from row 3 to row 22.
void drawRound(Console& console, int round, int move1, int move2) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d:%d%d  ", round, move1, move2);
  console.locate((round - 1) % 20 + 3, (round - 1) / 20 * 8 + 1);
  console.printText(text);
}

// A whole pairing screen in white on blue; `seed` varies the moves.
void drawMatchScreen(Console& console, int seed) {
  console.setColour(7, 1);
  console.clearScreen();
  console.locate(1, 3);
  console.printText("2: TIT FOR TAT  vs. 4: SUSPICIOUS TFT");
  for (int round = 1; round <= 200; ++round) {
    drawRound(console, round, (round + seed) % 3 == 0 ? 2 : 1, (round * seed) % 2 + 1);
  }
  console.locate(24, 5);
  console.printText("2: 599  4: 594");
  console.locate(24, 35);
  console.printText("Press space");
}

void fullScreenAfterClear(benchmark::State& state, console::ColourMode mode) {
  Console screen;
  drawMatchScreen(screen, 1);
  DisplayGrid grid;
  console::textScreenGrid(screen, grid);
  ScreenRenderer renderer(mode);
  std::string out;
  for (auto _ : state) {
    renderer.invalidate();
    out.clear();
    console::textScreenGrid(screen, grid);
    renderer.update(grid, CursorView{}, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_FullScreenAfterClear16(benchmark::State& state) {
  fullScreenAfterClear(state, console::ColourMode::sixteen);
}
BENCHMARK(BM_FullScreenAfterClear16);

void BM_FullScreenAfterClearTrueColour(benchmark::State& state) {
  fullScreenAfterClear(state, console::ColourMode::trueColour);
}
BENCHMARK(BM_FullScreenAfterClearTrueColour);

// The next pairing: the same layout with other moves, over what the terminal shows.
void BM_NextMatchScreen(benchmark::State& state) {
  Console first;
  Console second;
  drawMatchScreen(first, 1);
  drawMatchScreen(second, 2);
  DisplayGrid firstGrid;
  DisplayGrid secondGrid;
  console::textScreenGrid(first, firstGrid);
  console::textScreenGrid(second, secondGrid);
  ScreenRenderer renderer(console::ColourMode::sixteen);
  std::string out;
  renderer.update(firstGrid, CursorView{}, out);
  bool toSecond = true;
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    renderer.update(toSecond ? secondGrid : firstGrid, CursorView{}, out);
    bytes = out.size();
    toSecond = !toSecond;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_NextMatchScreen);

void BM_OneCellChange(benchmark::State& state) {
  Console screen;
  drawMatchScreen(screen, 1);
  DisplayGrid grid;
  console::textScreenGrid(screen, grid);
  ScreenRenderer renderer(console::ColourMode::sixteen);
  std::string out;
  renderer.update(grid, CursorView{}, out);
  bool flip = false;
  for (auto _ : state) {
    console::displayCellAt(grid, 12, 40).glyph = flip ? U'A' : U'B';
    flip = !flip;
    out.clear();
    renderer.update(grid, CursorView{}, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_OneCellChange);

// The worst case of a computing program: an update after every round of a match.
void BM_MatchRoundByRound(benchmark::State& state) {
  std::size_t total = 0;
  for (auto _ : state) {
    Console screen;
    screen.setColour(7, 1);
    screen.clearScreen();
    ScreenRenderer renderer(console::ColourMode::sixteen);
    DisplayGrid grid;
    std::string out;
    total = 0;
    console::textScreenGrid(screen, grid);
    renderer.update(grid, CursorView{}, out);
    total += out.size();
    for (int round = 1; round <= 200; ++round) {
      drawRound(screen, round, round % 3 == 0 ? 2 : 1, round % 2 + 1);
      console::textScreenGrid(screen, grid);
      out.clear();
      renderer.update(grid, CursorView{}, out);
      total += out.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["bytes"] = static_cast<double>(total);
  state.counters["bytes_per_round"] = static_cast<double>(total) / 200.0;
}
BENCHMARK(BM_MatchRoundByRound);

void BM_NoChange(benchmark::State& state) {
  Console screen;
  drawMatchScreen(screen, 1);
  DisplayGrid grid;
  console::textScreenGrid(screen, grid);
  ScreenRenderer renderer(console::ColourMode::sixteen);
  std::string out;
  renderer.update(grid, CursorView{}, out);
  for (auto _ : state) {
    out.clear();
    renderer.update(grid, CursorView{}, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_NoChange);

}  // namespace
