// The cost of showing a chart frame on a terminal: sixel, kitty and character updates of a
// popshift-like canvas (blue, a cyan frame, three polylines, text rows), time and bytes per frame;
// and, on popshift's own chart (its run loop on the console model, delta 0.9, ALL D 0.2, ALL C
// 0.3), the bytes of its sixel picture against img2sixel's with 16 colours, and of its kitty
// picture against its sixel one.
#include <benchmark/benchmark.h>

#include <chrono>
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
#include "console/present/presenter.h"
#include "popshift/run_loop.h"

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

// Types popshift's entries and stops its run loop at the question "Continue (Y/N)?".
class TypedEntries : public ConsoleHost {
 public:
  void pollInput(Console& console, bool idle) override {
    if (next_ < typed_.size()) {
      console.pushKey(std::string(1, typed_[next_++]));
    } else if (idle && console.waitingKeys() == 0) {
      throw AtQuestion{};
    }
  }
  [[noreturn]] void endProgram(int status, std::string_view report) override {
    throw ProgramEnd{status, std::string(report)};
  }
  struct AtQuestion {};

 private:
  std::string typed_ = "0.9\r0.2\r0.3\r";
  std::size_t next_ = 0;
};

// The console as popshift leaves it at the question after a run of 0.9, 0.2 and 0.3.
void drawPopshiftChart(Console& screen, TypedEntries& host) {
  screen.attachHost(&host);
  try {
    popshift::runProgram(screen);
  } catch (const TypedEntries::AtQuestion&) {
  }
  screen.attachHost(nullptr);
}

// Only the picture's strings (DCS or APC to the last ST), without the cursor moves around them.
double pictureBytes(const std::string& update) {
  const std::size_t start = std::min(update.find("\x1bP"), update.find("\x1b_G"));
  const std::size_t end = update.rfind("\x1b\\") + 2;
  return start < end && end <= update.size() ? static_cast<double>(end - start) : 0;
}

// The sixel picture (its images, each DCS to ST, with the cursor moves between them) in the frame
// the presenter sends a terminal of 80x25 cells of 8x14 once it has answered the probe: the screen
// cleared in the canvas's blue (as a direct colour, or as the nearest of the sixteen, whose colour
// is the terminal's own), row 25 written as text, and the picture of rows 1 to 24 over the cleared
// cells.  For a kitty terminal (`kitty`) the picture's transmission instead (the first APC to the
// last ST), over all 25 rows cleared so.
double presentedPictureBytes(const Console& screen, ColourMode colours, bool kitty = false) {
  const auto start = Presenter::Clock::time_point{};
  Presenter presenter(colours, false, TerminalGeometry{25, 80, {}});
  presenter.present(screen, start);
  if (kitty) presenter.takeReply("\x1b_Gi=31;OK\x1b\\");
  presenter.takeReply("\x1b[6;14;8t");
  presenter.takeReply(kitty ? "\x1b[?62c" : "\x1b[?62;4c");
  const std::string frame = presenter.present(screen, start + std::chrono::milliseconds(10));
  if (kitty) return pictureBytes(frame);
  const std::size_t begin = frame.find("\x1bP");
  std::size_t end = std::string::npos;
  for (std::size_t at = begin; at != std::string::npos; at = frame.find("\x1bP", end)) {
    end = frame.find("\x1b\\", at);
    if (end == std::string::npos) return 0;
    end += 2;
  }
  return begin != std::string::npos ? static_cast<double>(end - begin) : 0;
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

// popshift's chart through img2sixel with a 16-colour palette, run once: its size next to ours,
// ours as the presenter sends it in direct colours (ratio) and in the sixteen colours, and as an
// image alone onto a terminal of which nothing is known (every pixel painted).
void BM_SixelBytesAgainstImg2sixel(benchmark::State& state) {
  TypedEntries host;
  Console screen;
  drawPopshiftChart(screen, host);
  GraphicsDisplay display = probedDisplay("\x1b[6;14;8t", "\x1b[?62;4c");
  TerminalView view;
  const double alone = pictureBytes(display.encodeImage(screen, view));
  const double direct = presentedPictureBytes(screen, ColourMode::trueColour);
  const double sixteen = presentedPictureBytes(screen, ColourMode::sixteen);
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
  for (auto _ : state) benchmark::DoNotOptimize(direct);
  state.counters["our_bytes"] = direct;
  state.counters["our_bytes_sixteen"] = sixteen;
  state.counters["our_bytes_alone"] = alone;
  state.counters["img2sixel_bytes"] = theirs;
  state.counters["ratio"] = theirs > 0 ? direct / theirs : 0;
  state.counters["ratio_sixteen"] = theirs > 0 ? sixteen / theirs : 0;
  state.counters["ratio_alone"] = theirs > 0 ? alone / theirs : 0;
}
BENCHMARK(BM_SixelBytesAgainstImg2sixel)->Iterations(1);

// popshift's chart as a kitty picture (PNG) against the same chart in sixel, both whole: on a
// terminal that shows nothing (ratio), and both as the presenter sends them in direct colours,
// over blank cells of the paper's blue (ratio_presented).
void BM_KittyBytesAgainstSixel(benchmark::State& state) {
  TypedEntries host;
  Console screen;
  drawPopshiftChart(screen, host);
  TerminalView sixelView, kittyView;
  const std::string sixel =
      probedDisplay("\x1b[6;14;8t", "\x1b[?62;4c").encodeImage(screen, sixelView);
  const std::string kitty =
      probedDisplay("\x1b[6;14;8t", "\x1b[?62c", true).encodeImage(screen, kittyView);
  for (auto _ : state) benchmark::DoNotOptimize(kitty.size());
  state.counters["kitty_bytes"] = pictureBytes(kitty);
  state.counters["sixel_bytes"] = pictureBytes(sixel);
  state.counters["ratio"] = pictureBytes(kitty) / pictureBytes(sixel);
  const double presented = presentedPictureBytes(screen, ColourMode::trueColour);
  const double kittyPresented = presentedPictureBytes(screen, ColourMode::trueColour, true);
  state.counters["sixel_bytes_presented"] = presented;
  state.counters["kitty_bytes_presented"] = kittyPresented;
  state.counters["ratio_presented"] = kittyPresented / presented;
}
BENCHMARK(BM_KittyBytesAgainstSixel)->Iterations(1);

}  // namespace
