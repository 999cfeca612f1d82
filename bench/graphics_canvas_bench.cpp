// Costs of the canvas operations popshift uses per run: chart lines, text cells, clipping of far
// off lines, the scroll, and turning the canvas into display colours.
#include <benchmark/benchmark.h>

#include "console/model/graphics_canvas.h"
#include "console/model/text_screen.h"
#include "console/png/png_image.h"

namespace {

using console::GraphicsCanvas;

// One trajectory segment of the chart: 10 pixels wide, up to the chart's height.
void BM_DrawChartSegment(benchmark::State& state) {
  GraphicsCanvas canvas;
  int step = 0;
  for (auto _ : state) {
    const int x = 60 + (step % 50) * 10;
    canvas.drawLine(x, 285 - step % 250, x + 10, 35 + step % 250, 11);
    ++step;
  }
  benchmark::DoNotOptimize(canvas.pixels().data());
}
BENCHMARK(BM_DrawChartSegment);

void BM_DrawFrameLine(benchmark::State& state) {
  GraphicsCanvas canvas;
  for (auto _ : state) canvas.drawLine(60, 35, 560, 35, 3);
  benchmark::DoNotOptimize(canvas.pixels().data());
}
BENCHMARK(BM_DrawFrameLine);

void BM_DrawClippedLine(benchmark::State& state) {
  GraphicsCanvas canvas;
  for (auto _ : state) canvas.drawLine(-32768, -32000, 32767, 32000, 15);
  benchmark::DoNotOptimize(canvas.pixels().data());
}
BENCHMARK(BM_DrawClippedLine);

// A whole text row of 80 cells, as the 70 blanks of the question row or a prompt.
void BM_DrawTextRow(benchmark::State& state) {
  GraphicsCanvas canvas;
  for (auto _ : state) {
    for (int column = 1; column <= 80; ++column) {
      canvas.drawCharacter(25, column, static_cast<unsigned char>(32 + column), 7);
    }
  }
  benchmark::DoNotOptimize(canvas.pixels().data());
}
BENCHMARK(BM_DrawTextRow);

void BM_ScrollTextArea(benchmark::State& state) {
  GraphicsCanvas canvas;
  for (auto _ : state) canvas.scrollTextArea();
  benchmark::DoNotOptimize(canvas.pixels().data());
}
BENCHMARK(BM_ScrollTextArea);

void BM_CanvasImage(benchmark::State& state) {
  console::Console screen;
  screen.enterGraphicsMode();
  screen.setColour(7, 1);
  screen.drawLine(60, 35, 560, 35, 3);
  for (auto _ : state) benchmark::DoNotOptimize(console::canvasImage(screen));
}
BENCHMARK(BM_CanvasImage);

}  // namespace
