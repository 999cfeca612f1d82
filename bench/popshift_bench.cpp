// The cost of one popshift run: the fifty replicator steps alone, the chart and both lines drawn
// from them on the console model, the whole run loop from the first prompt to the answer N, and
// the real program in a sixel terminal (with the number of images it sends as a counter).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "console/model/graphics_canvas.h"
#include "console/model/text_screen.h"
#include "popshift/replicator_model.h"
#include "popshift/run_loop.h"
#include "popshift/trajectory_chart.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/graphics_decoding.h"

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

// The bytes of each image a session was sent, in order: a sixel DCS string, or a kitty
// transmission with all its chunks.
std::vector<double> imageSizes(const harness::TerminalSession& session, bool kitty) {
  std::vector<double> sizes;
  bool inTransmission = false;
  for (const auto& g : session.graphicsStrings()) {
    if (!kitty) {
      if (console::testing::isSixelImage(g)) sizes.push_back(static_cast<double>(g.size()));
      continue;
    }
    if (!g.starts_with("\x1b_G")) continue;
    if (!inTransmission) {
      if (g.find("a=T") == std::string::npos) continue;
      sizes.push_back(0);
    }
    sizes.back() += static_cast<double>(g.size());
    inTransmission = g.find("m=1;") != std::string::npos;
  }
  return sizes;
}

// The real program in a sixel (range(1) == 0) or kitty (1) terminal with cells range(2) pixels
// wide (8x14, 6x13 or 10x20): start-up, one run and the answer N.  The keys go in once the first
// picture (frame and prompt) has arrived.  range(0) is the pace: 0 types the whole run at once,
// as a script would; any other value waits for what each key sends and then that many
// milliseconds before the next key, as a person would.  The counters give the images, their
// bytes, all the bytes sent, the bytes of a whole picture of the chart, and the images' bytes in
// whole pictures.
void BM_ProgramInGraphicsTerminal(benchmark::State& state) {
  const int pace = static_cast<int>(state.range(0));
  const bool kitty = state.range(1) == 1;
  const int cellWidth = static_cast<int>(state.range(2));
  const int cellHeight = cellWidth == 8 ? 14 : cellWidth == 6 ? 13 : 20;
  const std::string typed = "0.9\r0.2\r0.3\r";
  std::vector<double> sizes;
  double whole = 0;
  for (auto _ : state) {
    harness::TerminalOptions options;
    options.graphics = kitty ? harness::GraphicsAnswer::kitty : harness::GraphicsAnswer::sixel;
    options.cellWidth = cellWidth;
    options.cellHeight = cellHeight;
    harness::TerminalSession session(POPSHIFT_PROGRAM, options);
    const auto newImage = [&](std::size_t before) {
      return session.waitUntil([&](const harness::TerminalSession& s) {
        return imageSizes(s, kitty).size() > before;
      }) && session.settle(std::chrono::milliseconds(50));
    };
    if (!newImage(0)) {
      state.SkipWithError("no first picture");
      break;
    }
    for (const char key : pace > 0 ? typed : std::string()) {
      // A key at a prompt sends text where the text is the terminal's own, an image elsewhere.
      session.type(std::string(1, key));
      session.settle(std::chrono::milliseconds(50));
      session.waitUntil([](const harness::TerminalSession&) { return false; },
                        std::chrono::milliseconds(pace));
    }
    if (pace == 0) {
      const std::size_t before = imageSizes(session, kitty).size();
      session.type(typed);
      newImage(before);
    }
    // The chart is drawn once the program has gone quiet.
    session.settle(std::chrono::milliseconds(300));
    sizes = imageSizes(session, kitty);
    const double sent = static_cast<double>(session.rawOutput().size());
    state.counters["bytes_sent"] = sent;
    // A whole picture of the finished chart, for scale: a resize sends the picture whole again.
    session.resize(26, 80);
    if (!newImage(sizes.size())) {
      state.SkipWithError("no whole picture after the resize");
      break;
    }
    whole = imageSizes(session, kitty).back();
    session.type("N");
    if (session.waitForExit() != 0) {
      state.SkipWithError("popshift did not end with status 0");
      break;
    }
  }
  if (sizes.empty() || whole == 0) return;
  double total = 0;
  for (const double size : sizes) total += size;
  state.counters["images"] = static_cast<double>(sizes.size());
  state.counters["image_bytes"] = total;
  state.counters["whole_chart_bytes"] = whole;
  state.counters["in_whole_charts"] = total / whole;
}
BENCHMARK(BM_ProgramInGraphicsTerminal)
    ->ArgNames({"pace_ms", "kitty", "cell_width"})
    ->ArgsProduct({{0, 150}, {0, 1}, {8, 6, 10}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
