// The cost of one popshift run: the fifty replicator steps alone, the chart and both lines drawn
// from them on the console model, the whole run loop from the first prompt to the answer N, and
// the real program in a sixel terminal (with the number of images it sends as a counter).
#include <benchmark/benchmark.h>

#include <string>

#include "console/model/graphics_canvas.h"
#include "console/model/text_screen.h"
#include "popshift/replicator_model.h"
#include "popshift/run_loop.h"
#include "popshift/trajectory_chart.h"
#include "tests/harness/terminal_session.h"

namespace {

// Types one key per poll and ends the program as a test host would.
class TypingHost : public console::ConsoleHost {
 public:
  explicit TypingHost(std::string typed) : typed_(std::move(typed)) {}
  void pollInput(console::Console& console, bool) override {
    if (next_ < typed_.size()) console.pushKey(std::string(1, typed_[next_++]));
  }
  [[noreturn]] void endProgram(int status, std::string_view report) override {
    throw console::ProgramEnd{status, std::string(report)};
  }

 private:
  std::string typed_;
  std::size_t next_ = 0;
};

void BM_ShareTrajectory(benchmark::State& state) {
  for (auto _ : state) {
    auto trajectory = popshift::shareTrajectory(0.9, popshift::ShareVector{0.2, 0.3, 0.5});
    benchmark::DoNotOptimize(trajectory);
  }
}
BENCHMARK(BM_ShareTrajectory);

void BM_ChartOfOneRun(benchmark::State& state) {
  console::Console console;
  console.enterGraphicsMode();
  console.setColour(7, 1);
  for (auto _ : state) {
    console.clearScreen();
    popshift::drawChartFrame(console);
    popshift::printStartLine(console, 0.9, 0.2, 0.3);
    const popshift::PayoffMatrix matrix = popshift::payoffMatrix(0.9);
    popshift::ShareVector shares = popshift::startShares(0.2, 0.3);
    for (int g = 1; g <= popshift::generationCount; ++g) {
      const popshift::ShareVector old = shares;
      shares = popshift::replicatorStep(matrix, old);
      popshift::drawGenerationSegments(console, g, old, shares);
    }
    popshift::printFinalLine(console, shares, popshift::generationCount);
    benchmark::DoNotOptimize(console.canvas().pixels().data());
  }
}
BENCHMARK(BM_ChartOfOneRun);

void BM_RunLoopToN(benchmark::State& state) {
  for (auto _ : state) {
    TypingHost host("0.9\r0.2\r0.3\rN");
    console::Console console(&host);
    popshift::runProgram(console);
    benchmark::DoNotOptimize(console.revision());
  }
}
BENCHMARK(BM_RunLoopToN);

int sixelImages(const harness::TerminalSession& session) {
  int count = 0;
  for (const auto& g : session.graphicsStrings()) count += g.size() > 2 && g[1] == 'P';
  return count;
}

// The real program in a sixel terminal: start-up, one run and the answer N.  The keys go in once
// the first image (frame and prompt) has arrived; with range(0) == 1 each key waits for the image
// that shows the previous one, as a person typing would, so "images" counts one run's updates at
// that pace.  The time includes starting the program and the terminal's probe.
void BM_ProgramInSixelTerminal(benchmark::State& state) {
  const bool keyByKey = state.range(0) == 1;
  const std::string typed = "0.9\r0.2\r0.3\rN";
  double images = 0;
  for (auto _ : state) {
    harness::TerminalOptions options;
    options.graphics = harness::GraphicsAnswer::sixel;
    harness::TerminalSession session(POPSHIFT_PROGRAM, options);
    if (!session.waitUntil([](const harness::TerminalSession& s) { return sixelImages(s) > 0; })) {
      state.SkipWithError("no first image");
      break;
    }
    if (keyByKey) {
      for (const char key : typed) {
        const int before = sixelImages(session);
        session.type(std::string(1, key));
        if (key == 'N') break;
        session.waitUntil(
            [before](const harness::TerminalSession& s) { return sixelImages(s) > before; });
      }
    } else {
      session.type(typed);
    }
    if (session.waitForExit() != 0) {
      state.SkipWithError("popshift did not end with status 0");
      break;
    }
    images += sixelImages(session);
  }
  state.counters["images"] = benchmark::Counter(images, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ProgramInSixelTerminal)
    ->ArgName("keyByKey")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
