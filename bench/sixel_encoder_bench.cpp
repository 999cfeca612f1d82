// The cost of showing a chart frame on a terminal: sixel, kitty and character updates of a
// popshift-like canvas (blue, a cyan frame, three polylines, text rows), time and bytes per frame,
// and the size of the same frame as img2sixel encodes it with 16 colours.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "console/graphics/braille_fallback.h"
#include "console/graphics/graphics_display.h"
#include "console/graphics/indexed_png.h"
#include "console/graphics/sixel_encoder.h"
#include "console/model/graphics_canvas.h"
#include "console/png/png_image.h"

namespace {

// Kitty terminals get PNG images here as in popshift.
[[maybe_unused]] const bool kittyImages = (console::setPngWriter(console::indexedPng), true);

using namespace console;

// The chart screen after a finished run: banner, frame, 50 generations of three trajectories,
// the two summary rows and the question.
void drawChartFrame(Console& screen) {
  screen.enterGraphicsMode();
  screen.setColour(7, 1);
  screen.locate(2, 20);
  screen.printText("Replicator dynamics: ALL D, ALL C and TFT");
  screen.drawLine(60, 35, 560, 35, 3);
  screen.drawLine(60, 285, 560, 285, 3);
  screen.drawLine(60, 35, 60, 285, 3);
  screen.drawLine(560, 35, 560, 285, 3);
  double allD = 0.3;
  double allC = 0.3;
  for (int g = 1; g <= 50; ++g) {
    const double nextD = allD * (1.0 + 0.6 * allC) / (1.0 + 0.6 * allC * allD + 0.05);
    const double nextC = allC * 0.93;
    const auto y = [](double share) { return static_cast<int>(std::lround(285 - 250 * share)); };
    const int x1 = 60 + (g - 1) * 10;
    const int x2 = 60 + g * 10;
    screen.drawLine(x1, y(allC), x2, y(nextC), 11);
    screen.drawLine(x1, y(1 - allC - allD), x2, y(1 - nextC - nextD), 15);
    screen.drawLine(x1, y(allD), x2, y(nextD), 12);
    allD = nextD;
    allC = nextC;
  }
  screen.locate(22, 10);
  screen.printText("delta = 0.9   ALL D = 30.0%   ALL C = 30.0%   TFT = 40.0%   t=0");
  screen.locate(23, 29);
  screen.printText("1.2%            0.5%            98.3%         t=50");
  screen.locate(25, 5);
  screen.printText("Continue (Y/N)?");
}

GraphicsDisplay probedDisplay(const char* cellReply, const char* deviceAttributes,
                              bool kitty = false) {
  GraphicsDisplay display(false, {}, 25, 80);
  if (kitty) display.takeReply("\x1b_Gi=31;OK\x1b\\");
  display.takeReply(cellReply);
  display.takeReply(deviceAttributes);
  return display;
}

void encodeFrame(benchmark::State& state, GraphicsDisplay display) {
  Console screen;
  drawChartFrame(screen);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A terminal that shows nothing yet: the whole frame each time.
    TerminalView view;
    const std::string image = display.encodeImage(screen, view);
    bytes = image.size();
    benchmark::DoNotOptimize(image.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The whole update as the host sends it: cursor overlay, sixel bands, cursor restored.
void BM_SixelFrame(benchmark::State& state) {
  encodeFrame(state, probedDisplay("\x1b[6;14;8t", "\x1b[?62;4c"));
}
BENCHMARK(BM_SixelFrame)->Unit(benchmark::kMicrosecond);

// Cells of 10x20 pixels: the frame scaled to 800x500 first.
void BM_SixelFrameScaled(benchmark::State& state) {
  encodeFrame(state, probedDisplay("\x1b[6;20;10t", "\x1b[?62;4c"));
}
BENCHMARK(BM_SixelFrameScaled)->Unit(benchmark::kMicrosecond);

// The largest cells a terminal may report, 64x128: the image stops at four times the canvas.
void BM_SixelFrameHugeCells(benchmark::State& state) {
  encodeFrame(state, probedDisplay("\x1b[6;128;64t", "\x1b[?62;4c"));
}
BENCHMARK(BM_SixelFrameHugeCells)->Unit(benchmark::kMillisecond);

void BM_KittyFrame(benchmark::State& state) {
  encodeFrame(state, probedDisplay("\x1b[6;14;8t", "\x1b[?62c", true));
}
BENCHMARK(BM_KittyFrame)->Unit(benchmark::kMicrosecond);

void BM_CharacterFallback(benchmark::State& state) {
  Console screen;
  drawChartFrame(screen);
  DisplayGrid grid;
  for (auto _ : state) {
    characterFallback(screen, grid);
    benchmark::DoNotOptimize(grid.data());
  }
}
BENCHMARK(BM_CharacterFallback)->Unit(benchmark::kMicrosecond);

// The same frame through img2sixel with a 16-colour palette, run once: its size next to ours.
void BM_SixelBytesAgainstImg2sixel(benchmark::State& state) {
  Console screen;
  drawChartFrame(screen);
  GraphicsDisplay display = probedDisplay("\x1b[6;14;8t", "\x1b[?62;4c");
  TerminalView view;
  const std::string ours = display.encodeImage(screen, view);
  const std::string png = std::string(BENCH_BINARY_DIR) + "/sixel_frame.png";
  const std::string reference = std::string(BENCH_BINARY_DIR) + "/sixel_frame.img2sixel";
  double theirs = 0;
  if (writePng(canvasImage(screen), png) &&
      std::system(("img2sixel -p 16 " + png + " > " + reference + " 2>/dev/null").c_str()) == 0) {
    std::ifstream in(reference, std::ios::binary);
    theirs = static_cast<double>(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).size());
  } else {
    state.SkipWithError("img2sixel did not run");
  }
  for (auto _ : state) benchmark::DoNotOptimize(ours.size());
  // Only the sixel data itself, without the cursor save, home and restore around it.
  const std::size_t start = ours.find("\x1bP");
  const std::size_t end = ours.rfind("\x1b\\") + 2;
  state.counters["our_bytes"] = static_cast<double>(end - start);
  state.counters["img2sixel_bytes"] = theirs;
}
BENCHMARK(BM_SixelBytesAgainstImg2sixel)->Iterations(1);

}  // namespace
