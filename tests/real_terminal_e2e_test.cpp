// popshift in real terminals under Xvfb at 80x25: xterm (sixel, 16 colour registers) with the
// fonts 6x13, 8x13 and 10x20, kitty (its own protocol, on Mesa's software renderer) with cells 6
// pixels wide and 10, mlterm (sixel, its default font) and Konsole (kitty's protocol, as PNG).  The
// case whose lines once vanished (delta 0.9, ALL D 0, ALL C 0.248) is typed with xdotool twice,
// answering Y between, a screenshot taken with xwd, and five things checked: all three lines drawn
// inside the frame, row 25 whole, every glyph of the banner and of rows 22 and 23 kept, the blank
// cells of the paper in its blue, and the second run exactly like the first.  Skips with a message
// where a program is missing or no X server starts (fails instead when every test is required).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/model/graphics_canvas.h"
#include "console/png/png_image.h"
#include "popshift/run_loop.h"
#include "tests/support/graphics_decoding.h"
#include "tests/support/screens.h"
#include "tests/support/scripted_host.h"
#include "tests/support/x_display.h"

// A terminal or X server that cannot start skips the test, unless every test is required
// (IPD_REQUIRE_TESTS, as in CI): then it fails.
#ifdef IPD_REQUIRE_TESTS
#define MISSING_TERMINAL() GTEST_FAIL()
#else
#define MISSING_TERMINAL() GTEST_SKIP()
#endif

namespace {

using console::Rgb;
using console::RgbImage;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using console::testing::bluePixels;
using console::testing::onPath;
using console::testing::paperBlue;
using console::testing::readFile;
using console::testing::spawn;
using console::testing::waitFor;
using console::testing::xdotool;

// Where the programs started write their errors (set by the fixture; /dev/null before).
std::string& errorLog = console::testing::spawnErrorLog;

bool near(const Rgb& a, const Rgb& b) { return console::testing::withinOneStep(a, b); }

class RealTerminalTest : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* program : {"Xvfb", "xdotool", "xwd"}) {
      if (!onPath(program)) MISSING_TERMINAL() << program << " is not installed";
    }
    directory_ = std::filesystem::temp_directory_path() / ("xterm_e2e_" + std::to_string(getpid()));
    std::filesystem::create_directories(directory_);
    errorLog = (directory_ / "errors.log").string();
    console::testing::resetWindowWatch();
    display_ = console::testing::startXServer(server_);
    if (display_.empty()) MISSING_TERMINAL() << "no X server could start";
  }
  void TearDown() override {
    errorLog = "/dev/null";
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
  }

  const std::string& display() const { return display_; }
  // A screenshot of the window's cells (cellArea once set, else the window without `border`
  // pixels on each side), or nullopt.
  std::optional<RgbImage> screenshot(const std::string& window, int border = 0) {
    std::optional<RgbImage> whole = wholeScreenshot(window);
    if (!whole || (border == 0 && !cellArea)) return whole;
    const Area area = cellArea.value_or(
        Area{border, border, whole->width - 2 * border, whole->height - 2 * border});
    if (area.left + area.width > whole->width || area.top + area.height > whole->height) {
      return std::nullopt;
    }
    RgbImage inner;
    inner.width = area.width;
    inner.height = area.height;
    for (int y = 0; y < inner.height; ++y) {
      for (int x = 0; x < inner.width; ++x)
        inner.pixels.push_back(whole->at(x + area.left, y + area.top));
    }
    return inner;
  }
  // Starts kitty at 80x25 cells of a font of `points` on Mesa's software renderer, running
  // popshift; its shell writes the window id to `windowFile`.
  pid_t startKitty(const std::string& windowFile, const std::string& points,
                   const std::vector<std::string>& options = {}) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    std::vector<std::string> arguments = {"kitty",
                                          "--config",
                                          "NONE",
                                          "-o",
                                          "font_size=" + points,
                                          "-o",
                                          "initial_window_width=80c",
                                          "-o",
                                          "initial_window_height=25c",
                                          "-o",
                                          "remember_window_size=no",
                                          "-o",
                                          "window_padding_width=0"};
    for (const std::string& option : options) arguments.insert(arguments.end(), {"-o", option});
    arguments.insert(
        arguments.end(),
        {"sh", "-c", "echo $WINDOWID > " + windowFile + "; exec '" POPSHIFT_PROGRAM "'"});
    return spawn(arguments, display_);
  }
  // Where a window's cells lie in it, for a terminal whose window holds more than its cells.
  struct Area {
    int left, top, width, height;
  };
  std::optional<Area> cellArea;
  std::optional<RgbImage> wholeScreenshot(const std::string& window) {
    return console::testing::windowScreenshot(display_, window, (directory_ / "shot.xwd").string());
  }

  std::filesystem::path directory_;
  pid_t server_ = -1;
  std::string display_;
};

// What the console model shows after the keys: the canvas, and the text of rows 22 and 23.
console::Console& modelAfter(const std::string& typed, console::testing::ScriptedHost& host,
                             console::Console& model) {
  for (const char c : typed) host.addKeys({std::string(1, c)});
  try {
    popshift::runProgram(model);
  } catch (const console::testing::KeysExhausted&) {
  }
  return model;
}

// Why no window id came: what the file holds, and whether the terminal still runs.
std::string noWindow(const std::string& file, pid_t terminal) {
  int status = 0;
  const pid_t ended = waitpid(terminal, &status, WNOHANG);
  const std::string held = readFile(file);
  std::string errors = readFile(errorLog);
  if (errors.size() > 600) errors.erase(0, errors.size() - 600);
  return "the window file holds " + std::to_string(held.size()) + " bytes; the terminal " +
         (ended == terminal ? "ended with status " + std::to_string(status) : "still runs") +
         "; the errors written: " + errors;
}

// The window id the terminal's shell wrote to `file`, once it is there.
std::string windowOf(const std::string& file) {
  if (!waitFor([&] { return readFile(file).size() > 1; })) return {};
  std::string window = readFile(file);
  window.erase(window.find_last_not_of("\n ") + 1);
  return window;
}

const std::string typedRun = "0.9\r0\r0.248\r";

// Whether a screenshot pixel is the ink of a glyph in `ink` on `paper`: nearer the one than the
// other, as the smoothed edges of a terminal's own font are.
bool inkOf(const Rgb& pixel, const Rgb& ink, const Rgb& paper) {
  const auto distance = [&pixel](const Rgb& to) {
    const int red = pixel.red - to.red, green = pixel.green - to.green, blue = pixel.blue - to.blue;
    return red * red + green * green + blue * blue;
  };
  return distance(ink) < distance(paper);
}

// The number of the sixteen colours a screenshot pixel is nearest to.
int nearestColour(const Rgb& pixel) {
  int best = 0, bestDistance = 1 << 30;
  for (int n = 0; n < 16; ++n) {
    const Rgb& colour = console::paletteTable[static_cast<std::size_t>(n)];
    const int red = pixel.red - colour.red, green = pixel.green - colour.green,
              blue = pixel.blue - colour.blue;
    const int distance = red * red + green * green + blue * blue;
    if (distance < bestDistance) {
      best = n;
      bestDistance = distance;
    }
  }
  return best;
}

// Whether a cell of the model holds a blank and only pixels of colour 0.
bool paperCell(const console::Console& model, int row, int column) {
  if (model.cell(row, column).character != ' ') return false;
  for (int y = (row - 1) * 14; y < row * 14; ++y) {
    for (int x = (column - 1) * 8; x < column * 8; ++x) {
      if (model.canvas().pixel(x, y) != 0) return false;
    }
  }
  return true;
}

// Types the run into the terminal showing popshift in `window`, waits for the finished chart and
// checks it; then Y and the same run again, which must look exactly like the first; then N, and
// the terminal ends.
// `border`: pixels around the cells in the window; `keyDelay`: milliseconds between typed keys
// (0: xdotool's own).
void checkTheRun(RealTerminalTest& test, const std::string& window, pid_t terminal, int cellWidth,
                 int cellHeight, int border = 0, int keyDelay = 0) {
  console::testing::ScriptedHost host;
  console::Console model(&host);
  modelAfter(typedRun, host, model);
  const int width = 80 * cellWidth, height = 25 * cellHeight;
  const Rgb paper = console::testing::blue;
  const auto cellInk = [&](const RgbImage& shot, int row, int column, const Rgb& colour) {
    int ink = 0;
    for (int y = (row - 1) * cellHeight; y < row * cellHeight; ++y) {
      for (int x = (column - 1) * cellWidth; x < column * cellWidth; ++x) {
        ink += inkOf(shot.at(x, y), colour, paper);
      }
    }
    return ink;
  };
  std::optional<RgbImage> shot;
  std::optional<RgbImage> firstRun;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_TRUE(waitFor([&] {
      shot = test.screenshot(window, border);
      return shot && shot->width >= width && shot->height >= height &&
             cellInk(*shot, 9, 34, console::testing::lightGrey) > 0 &&
             cellInk(*shot, 25, 32, console::testing::lightGrey) == 0;
    })) << "no first prompt";
    spawn({"xdotool", "type", "--delay", std::to_string(keyDelay > 0 ? keyDelay : 12), "--window",
           window, typedRun},
          test.display());
    // Done when the question stands on row 25 and the window has not changed for a third of a
    // second (a terminal on a loaded machine may paint a frame in parts, with pauses between).
    std::optional<RgbImage> previous;
    std::optional<Clock::time_point> unchangedSince;
    ASSERT_TRUE(waitFor([&] {
      previous = shot;
      shot = test.screenshot(window, border);
      const bool same = shot && previous && previous->pixels == shot->pixels;
      if (!same) unchangedSince.reset();
      if (same && !unchangedSince) unchangedSince = Clock::now();
      return same && cellInk(*shot, 25, 32, console::testing::lightGrey) > 0 &&
             Clock::now() - *unchangedSince >= 330ms;
    })) << "no question";

    // 1. All three lines inside the frame: ALL D along the bottom edge, ALL C and TFT across.
    int red = 0, cyan = 0, white = 0;
    const int left = 61 * cellWidth / 8, right = 559 * cellWidth / 8;
    for (int y = 35 * cellHeight / 14; y <= (285 * cellHeight + 13) / 14; ++y) {
      for (int x = left; x <= right; ++x) {
        red += near(shot->at(x, y), console::testing::lightRed);
        cyan += near(shot->at(x, y), console::testing::lightCyan);
        white += near(shot->at(x, y), console::testing::white);
      }
    }
    const int lineLength = right - left;
    EXPECT_GE(red, lineLength) << "ALL D";
    EXPECT_GE(cyan, lineLength) << "ALL C";
    EXPECT_GE(white, lineLength) << "TFT";

    // 2. Row 25 whole: the question's ink reaches the lower half of its row, as the glyphs do.
    int lowerInk = 0;
    for (int y = 24 * cellHeight + cellHeight / 2; y < 25 * cellHeight; ++y) {
      for (int x = 31 * cellWidth; x < 46 * cellWidth; ++x) {
        lowerInk += inkOf(shot->at(x, y), console::testing::lightGrey, paper);
      }
    }
    EXPECT_GT(lowerInk, 10) << "row 25 cut off";

    // 3. Every glyph of rows 22 and 23 and of the banner keeps ink in its colour.
    for (const int row : {2, 22, 23}) {
      const std::string text = model.rowText(row);
      for (int column = 1; column <= 80; ++column) {
        if (text[static_cast<std::size_t>(column - 1)] == ' ') continue;
        const Rgb shown = model.canvas().displayColour(model.cell(row, column).foreground);
        EXPECT_GT(cellInk(*shot, row, column, shown), 0)
            << "row " << row << ", column " << column << ": '"
            << text[static_cast<std::size_t>(column - 1)] << "' lost";
      }
    }

    // 4. Every blank cell all of the canvas's blue shows blue in every pixel (the nearest of the
    // sixteen colours: mlterm shows 0,0,175), whether the picture painted it or left it to the
    // cell's own background.
    int notBlue = 0, blueCells = 0;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (!paperCell(model, row, column)) continue;
        ++blueCells;
        for (int y = (row - 1) * cellHeight; y < row * cellHeight; ++y) {
          for (int x = (column - 1) * cellWidth; x < column * cellWidth; ++x) {
            notBlue += nearestColour(shot->at(x, y)) == 1 ? 0 : 1;
          }
        }
      }
    }
    EXPECT_GT(blueCells, 1000);
    EXPECT_EQ(notBlue, 0) << "pixels of blank cells not in the paper's blue";

    // 5. The second run looks exactly like the first.
    if (run == 1) {
      firstRun = shot;
      spawn({"xdotool", "type", "--window", window, "y"}, test.display());
    } else {
      // How many pixels differ, and the cells they lie in.
      int different = 0;
      int top = 26, bottom = 0, first = 81, last = 0;
      for (std::size_t i = 0; i < shot->pixels.size(); ++i) {
        if (shot->pixels[i] == firstRun->pixels[i]) continue;
        ++different;
        const int row = static_cast<int>(i) / shot->width / cellHeight + 1;
        const int column = static_cast<int>(i) % shot->width / cellWidth + 1;
        top = std::min(top, row);
        bottom = std::max(bottom, row);
        first = std::min(first, column);
        last = std::max(last, column);
      }
      EXPECT_EQ(different, 0) << "pixels of the second run unlike the first, in rows " << top
                              << " to " << bottom << ", columns " << first << " to " << last;
    }
  }

  spawn({"xdotool", "type", "--window", window, "N"}, test.display());
  int status = 0;
  EXPECT_TRUE(waitFor([&] { return waitpid(terminal, &status, WNOHANG) == terminal; }))
      << "the terminal did not end";
  if (kill(terminal, 0) == 0) {
    kill(terminal, SIGKILL);
    waitpid(terminal, nullptr, 0);
  }
}

TEST_F(RealTerminalTest, XtermShowsTheChartWholeAt80x25InEveryFont) {
  if (!onPath("xterm")) MISSING_TERMINAL() << "xterm is not installed";
  for (const auto& [font, cellWidth, cellHeight] :
       {std::tuple{"6x13", 6, 13}, std::tuple{"8x13", 8, 13}, std::tuple{"10x20", 10, 20}}) {
    SCOPED_TRACE(font);
    const std::string windowFile = (directory_ / "window").string();
    std::filesystem::remove(windowFile);
    const pid_t terminal =
        spawn({"xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 16", "-xrm",
               "XTerm*allowSendEvents: true", "-fn", font, "-b", "0", "-bw", "0", "-geometry",
               "80x25+0+0", "-e", "sh", "-c",
               "echo $WINDOWID > " + windowFile + "; TERM=xterm exec '" POPSHIFT_PROGRAM "'"},
              display_);
    const std::string window = windowOf(windowFile);
    ASSERT_FALSE(window.empty()) << "no xterm window: " << noWindow(windowFile, terminal);
    checkTheRun(*this, window, terminal, cellWidth, cellHeight);
  }
}

// xterm with TERM=xterm and no COLORTERM keeps direct colours when asked: both programs then show
// the canvas's own blue (0,0,170), not xterm's (0,0,238), pairmatch on its title, popshift at its
// first prompt (on the characters path, where every cell is text).
TEST_F(RealTerminalTest, XtermGetsTheCanvasColoursFromBothPrograms) {
  if (!onPath("xterm")) MISSING_TERMINAL() << "xterm is not installed";
  for (const char* program : {PAIRMATCH_PROGRAM, POPSHIFT_PROGRAM}) {
    SCOPED_TRACE(program);
    const std::string windowFile = (directory_ / "window").string();
    std::filesystem::remove(windowFile);
    const pid_t terminal = spawn(
        {"env", "-u", "COLORTERM", "xterm", "-ti", "vt100", "-fn", "6x13", "-b", "0", "-bw", "0",
         "-geometry", "80x25+0+0", "-e", "sh", "-c",
         "echo $WINDOWID > " + windowFile + "; TERM=xterm exec '" + std::string(program) + "'"},
        display_);
    const std::string window = windowOf(windowFile);
    ASSERT_FALSE(window.empty()) << "no xterm window: " << noWindow(windowFile, terminal);
    const Rgb xtermBlue{0, 0, 238};
    int canvasBlue = 0, ownBlue = 0;
    EXPECT_TRUE(waitFor([&] {
      const std::optional<RgbImage> shot = screenshot(window);
      if (!shot) return false;
      canvasBlue = ownBlue = 0;
      for (const Rgb& pixel : shot->pixels) {
        canvasBlue += pixel == console::testing::blue;
        ownBlue += pixel == xtermBlue;
      }
      // Most of the window is the screen's paper, in one blue or the other.
      return canvasBlue + ownBlue > static_cast<int>(shot->pixels.size()) / 2;
    })) << "no screen";
    EXPECT_EQ(ownBlue, 0) << canvasBlue << " pixels of the canvas's blue, " << ownBlue
                          << " of xterm's";
    kill(terminal, SIGTERM);
    waitpid(terminal, nullptr, 0);
  }
}

// The pixels of cell (row, column) of `shot` that are nearer `ink` than `paper`, row by row.
std::vector<bool> inkMask(const RgbImage& shot, int row, int column, int cellWidth, int cellHeight,
                          const Rgb& ink, const Rgb& paper) {
  std::vector<bool> mask;
  for (int y = (row - 1) * cellHeight; y < row * cellHeight; ++y) {
    for (int x = (column - 1) * cellWidth; x < column * cellWidth; ++x) {
      mask.push_back(inkOf(shot.at(x, y), ink, paper));
    }
  }
  return mask;
}

// After checkTheEntryCursor's blank cell: "5" typed there and Left, so that the cursor stands on
// it; the "5" at the entry's start, column `reference`, is the same character without it.  Insert
// off: the cell inverted (the reference's ink and paper swapped).  Insert on: the character as
// legible as the reference, in the prompt's colour, and underlined (a whole row of ink in the
// lower half).  Pixels that differ from that are a figure; at most a tenth may.
void checkTheCursorOverACharacter(RealTerminalTest& test, const std::string& window, int row,
                                  int column, int reference, int cellWidth, int cellHeight,
                                  const Rgb& ink, const Rgb& paper, const std::string& path) {
  const int cell = cellWidth * cellHeight;
  int differing = -1;
  enum Look { plain, inverted, underlined };
  const auto waitForCursor = [&](Look look, const char* what) {
    EXPECT_TRUE(waitFor([&] {
      const std::optional<RgbImage> shot = test.screenshot(window);
      if (!shot || shot->width < 80 * cellWidth || shot->height < 25 * cellHeight) return false;
      const std::vector<bool> want =
          inkMask(*shot, row, reference, cellWidth, cellHeight, ink, paper);
      const std::vector<bool> got = inkMask(*shot, row, column, cellWidth, cellHeight, ink, paper);
      differing = 0;
      bool underline = false;
      for (int y = 0; y < cellHeight; ++y) {
        const auto line = got.begin() + y * cellWidth;
        const bool whole = std::all_of(line, line + cellWidth, [](bool b) { return b; });
        underline = underline || (whole && y >= cellHeight / 2);
        for (int x = 0; x < cellWidth; ++x) {
          const auto at = static_cast<std::size_t>(y * cellWidth + x);
          differing += look == inverted ? got[at] == want[at]
                                        : !(look == underlined && whole) && got[at] != want[at];
        }
      }
      return 10 * differing <= cell && (look != underlined || underline);
    })) << what
        << ": " << differing << " of " << cell << " pixels differ";
    std::printf("[ figure   ] %s, %s: %d of %d pixels differ\n", path.c_str(), what, differing,
                cell);
  };
  spawn({"xdotool", "type", "--window", window, "5"}, test.display());
  waitForCursor(plain, "a 5 typed, the cursor past it");
  spawn({"xdotool", "key", "--window", window, "Left"}, test.display());
  waitForCursor(inverted, "insert off over a 5: the cell inverted");
  spawn({"xdotool", "key", "--window", window, "Insert"}, test.display());
  waitForCursor(underlined, "insert on over a 5: the 5 underlined");
}

// Types "5." at the first prompt, then Insert twice, into the terminal showing popshift in
// `window` with cells of `cellWidth` x `cellHeight`, and checks the entry's cursor each time as
// the canvas draws it: the whole cell after "5." in the prompt's colour while insert is off, its
// lower half while it is on; then over a typed character (checkTheCursorOverACharacter).  The
// cell's place and colours come from the console model; each half's share of the prompt's colour
// is a figure.  Ends the terminal.
void checkTheEntryCursor(RealTerminalTest& test, const std::string& window, pid_t terminal,
                         int cellWidth, int cellHeight, const std::string& path) {
  console::testing::ScriptedHost host;
  console::Console model(&host);
  modelAfter("5.", host, model);
  const int row = model.cursorRow(), column = model.cursorColumn();
  const Rgb ink = model.canvas().displayColour(model.foreground() & 15);
  const Rgb paper = console::testing::blue;
  // The share of a cell's upper and lower halves in the prompt's colour.
  const auto halves = [&](const RgbImage& shot, int atColumn) {
    int upper = 0, lower = 0;
    for (int y = (row - 1) * cellHeight; y < row * cellHeight; ++y) {
      for (int x = (atColumn - 1) * cellWidth; x < atColumn * cellWidth; ++x) {
        const bool inked = inkOf(shot.at(x, y), ink, paper);
        (y < (row - 1) * cellHeight + cellHeight / 2 ? upper : lower) += inked;
      }
    }
    const int half = cellWidth * (cellHeight / 2);
    return std::pair{100 * upper / half, 100 * lower / (cellWidth * cellHeight - half)};
  };
  std::optional<RgbImage> shot;
  std::pair<int, int> seen;
  const auto whole = [&] {
    shot = test.screenshot(window);
    return shot && shot->width >= 80 * cellWidth && shot->height >= 25 * cellHeight;
  };
  const auto waitForCursor = [&](int upperAtLeast, int upperAtMost, const char* what) {
    EXPECT_TRUE(waitFor([&] {
      if (!whole()) return false;
      seen = halves(*shot, column);
      return seen.first >= upperAtLeast && seen.first <= upperAtMost && seen.second >= 90 &&
             halves(*shot, column + 1) == std::pair{0, 0};
    })) << what
        << ": upper " << seen.first << " %, lower " << seen.second << " %";
    std::printf("[ figure   ] %s, %s: upper %d %%, lower %d %%\n", path.c_str(), what, seen.first,
                seen.second);
  };
  ASSERT_TRUE(waitFor([&] { return whole() && halves(*shot, 34).first > 0; })) << "no first prompt";
  spawn({"xdotool", "type", "--window", window, "5."}, test.display());
  waitForCursor(90, 100, "insert off: the whole cell");
  spawn({"xdotool", "key", "--window", window, "Insert"}, test.display());
  waitForCursor(0, 10, "insert on: the lower half");
  spawn({"xdotool", "key", "--window", window, "Insert"}, test.display());
  waitForCursor(90, 100, "insert off again");
  checkTheCursorOverACharacter(test, window, row, column, column - 2, cellWidth, cellHeight, ink,
                               paper, path);
  kill(terminal, SIGTERM);
  waitpid(terminal, nullptr, 0);
}

// The entry's cursor in xterm at two cell sizes, with pictures (sixel) and without (the chart in
// characters).
TEST_F(RealTerminalTest, XtermShowsTheEntryCursorAsTheCanvasDrawsIt) {
  if (!onPath("xterm")) MISSING_TERMINAL() << "xterm is not installed";
  for (const auto& [font, cellWidth, cellHeight] :
       {std::tuple{"-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1", 6, 13},
        std::tuple{"-misc-fixed-medium-r-normal--20-200-75-75-c-100-iso10646-1", 10, 20}}) {
    for (const bool pictures : {true, false}) {
      const std::string path = std::to_string(cellWidth) + "x" + std::to_string(cellHeight) +
                               (pictures ? " sixel" : " characters");
      SCOPED_TRACE(path);
      const std::string windowFile = (directory_ / "window").string();
      std::filesystem::remove(windowFile);
      const pid_t terminal =
          spawn({"env",
                 "LC_ALL=C.UTF-8",
                 "xterm",
                 "-ti",
                 pictures ? "vt340" : "vt100",
                 "-xrm",
                 "XTerm*numColorRegisters: 16",
                 "-xrm",
                 "XTerm*allowSendEvents: true",
                 "-fn",
                 font,
                 "-b",
                 "0",
                 "-bw",
                 "0",
                 "-geometry",
                 "80x25+0+0",
                 "-e",
                 "sh",
                 "-c",
                 "echo $WINDOWID > " + windowFile + "; TERM=xterm exec '" POPSHIFT_PROGRAM "'"},
                display_);
      const std::string window = windowOf(windowFile);
      ASSERT_FALSE(window.empty()) << "no xterm window: " << noWindow(windowFile, terminal);
      checkTheEntryCursor(*this, window, terminal, cellWidth, cellHeight, "xterm " + path);
    }
  }
}

// The same in kitty, whose pictures lie over its text.
TEST_F(RealTerminalTest, KittyShowsTheEntryCursorAsTheCanvasDrawsIt) {
  if (!onPath("kitty")) MISSING_TERMINAL() << "kitty is not installed";
  const std::string windowFile = (directory_ / "window").string();
  const pid_t terminal = startKitty(windowFile, "13", {"cursor_blink_interval=0"});
  const std::string window = windowOf(windowFile);
  ASSERT_FALSE(window.empty()) << "no kitty window: " << noWindow(windowFile, terminal);
  std::optional<RgbImage> shot;
  ASSERT_TRUE(waitFor([&] { return (shot = screenshot(window)).has_value(); }));
  const int cellWidth = shot->width / 80, cellHeight = shot->height / 25;
  checkTheEntryCursor(*this, window, terminal, cellWidth, cellHeight,
                      "kitty " + std::to_string(cellWidth) + "x" + std::to_string(cellHeight));
}

// kitty sizes its cells from the font: 7 points give cells 6 pixels wide, 13 points 10.
TEST_F(RealTerminalTest, KittyShowsTheChartWholeAt80x25AtAnyCellSize) {
  if (!onPath("kitty")) MISSING_TERMINAL() << "kitty is not installed";
  for (const char* points : {"7", "13"}) {
    SCOPED_TRACE(std::string(points) + " points");
    const std::string windowFile = (directory_ / "window").string();
    std::filesystem::remove(windowFile);
    const pid_t terminal = startKitty(windowFile, points);
    const std::string window = windowOf(windowFile);
    ASSERT_FALSE(window.empty()) << "no kitty window: " << noWindow(windowFile, terminal);
    std::optional<RgbImage> shot;
    ASSERT_TRUE(waitFor([&] { return (shot = screenshot(window)).has_value(); }));
    // The window is 80 x 25 cells (and at most a pixel of slack).
    checkTheRun(*this, window, terminal, shot->width / 80, shot->height / 25);
  }
}

// mlterm takes sixel pictures; it keeps a border of 2 pixels and wants the keys a little apart.
TEST_F(RealTerminalTest, MltermShowsTheChartWholeAt80x25) {
  if (!onPath("mlterm")) MISSING_TERMINAL() << "mlterm is not installed";
  const std::string windowFile = (directory_ / "window").string();
  std::filesystem::remove(windowFile);
  const pid_t terminal = spawn({"mlterm", "-g", "80x25", "-e", "sh", "-c",
                                "echo $WINDOWID > " + windowFile + "; exec '" POPSHIFT_PROGRAM "'"},
                               display_);
  const std::string window = windowOf(windowFile);
  ASSERT_FALSE(window.empty()) << "no mlterm window: " << noWindow(windowFile, terminal);
  const int border = 2;
  std::optional<RgbImage> shot;
  ASSERT_TRUE(waitFor([&] { return (shot = screenshot(window, border)).has_value(); }));
  checkTheRun(*this, window, terminal, shot->width / 80, shot->height / 25, border, 60);
}

// Konsole takes kitty pictures (PNG).  Its window holds a tab bar and margins beside the cells:
// they are found as the smallest rectangle of the canvas's blue once the first prompt shows
// (the window is 80x25 cells, the paper blue to its edges).
TEST_F(RealTerminalTest, KonsoleShowsTheChartWholeAt80x25) {
  if (!onPath("konsole")) MISSING_TERMINAL() << "konsole is not installed";
  const std::string windowFile = (directory_ / "window").string();
  // Its own settings, so that no remembered window size counts.
  const std::filesystem::path settings = directory_ / "settings";
  std::filesystem::create_directories(settings);
  std::ofstream(settings / "konsolerc") << "[General]\nRememberWindowSize=false\n";
  setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
  // Without the size it shows over the middle of the cells for a second after the window opens.
  const pid_t terminal =
      spawn({"konsole", "--nofork", "--hide-menubar", "--hide-tabbar", "-p", "TerminalColumns=80",
             "-p", "TerminalRows=25", "-p", "ShowTerminalSizeHint=false", "-e", "sh", "-c",
             "echo $WINDOWID > " + windowFile + "; exec '" POPSHIFT_PROGRAM "'"},
            display_);
  unsetenv("XDG_CONFIG_HOME");
  const std::string window = windowOf(windowFile);
  ASSERT_FALSE(window.empty()) << "no konsole window: " << noWindow(windowFile, terminal);
  ASSERT_TRUE(waitFor([&] {
    const std::optional<RgbImage> shot = wholeScreenshot(window);
    if (!shot) return false;
    int left = shot->width, top = shot->height, right = -1, bottom = -1;
    for (int y = 0; y < shot->height; ++y) {
      for (int x = 0; x < shot->width; ++x) {
        if (shot->at(x, y) != console::testing::blue) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    const int width = right - left + 1, height = bottom - top + 1;
    if (right < 0 || width % 80 != 0 || height % 25 != 0) return false;
    cellArea = Area{left, top, width, height};
    return true;
  })) << "no blue 80x25 cells in the window";
  checkTheRun(*this, window, terminal, cellArea->width / 80, cellArea->height / 25);
}

// ---- Terminals as people start them ------------------------------------------------------------

// A terminal started as a user starts one: `terminal` is its command line without a program, to
// which "-e sh -c ..." is added; the shell writes the window's id, goes to `directory` and runs
// `then` (an interactive shell, GNU screen, a program).
struct StartedTerminal {
  pid_t pid = -1;
  std::string window;
};
StartedTerminal startAsAUserDoes(RealTerminalTest& test, std::vector<std::string> terminal,
                                 const std::string& then) {
  const std::string windowFile = (test.directory_ / "window").string();
  std::filesystem::remove(windowFile);
  terminal.insert(terminal.end(),
                  {"-e", "sh", "-c",
                   "echo $WINDOWID > " + windowFile + "; cd '" + test.directory_.string() +
                       "'; PS1='$ ' SHELL=/bin/sh " + then});
  StartedTerminal started;
  started.pid = spawn(terminal, test.display());
  started.window = windowOf(windowFile);
  if (started.window.empty()) {
    ADD_FAILURE() << "no " << terminal.front() << " window: " << noWindow(windowFile, started.pid);
    return started;
  }
  // The keyboard's keys go to the window under the pointer.
  xdotool(test.display(), {"mousemove", "--sync", "100", "100"});
  return started;
}

void endTerminal(const StartedTerminal& terminal) {
  if (terminal.pid > 0 && kill(terminal.pid, 0) == 0) {
    kill(terminal.pid, SIGKILL);
    waitpid(terminal.pid, nullptr, 0);
  }
}

// Waits until the window shows the program's screen (some of it blue) and has not changed for half
// a second; the last screenshot then.
std::optional<RgbImage> settledProgramScreen(RealTerminalTest& test, const std::string& window) {
  std::optional<RgbImage> shot, previous;
  std::optional<Clock::time_point> unchangedSince;
  const bool settled = waitFor([&] {
    previous = shot;
    shot = test.wholeScreenshot(window);
    const bool same = shot && previous && previous->pixels == shot->pixels;
    if (!same) unchangedSince.reset();
    if (same && !unchangedSince) unchangedSince = Clock::now();
    return same && bluePixels(*shot) > static_cast<int>(shot->pixels.size()) / 20 &&
           Clock::now() - *unchangedSince >= 500ms;
  });
  return settled ? shot : std::nullopt;
}

// The program's last key, then, a second later and a key every 100 ms, a command for the shell
// (17 keys, done 2.7 s after the last key).  A program that sits on its last screen for seconds
// (replies it did not understand, waited for to the end: 2 s) takes the command's first keys with
// it, so the command runs only when the end came within the second and the shell was given what
// followed.  The time from the key to the
// window without the program's blue is a figure.
void endAndTypeACommand(RealTerminalTest& test, const StartedTerminal& terminal,
                        const std::string& lastKey, const std::string& what) {
  const std::filesystem::path typed = test.directory_ / "typed";
  std::filesystem::remove(typed);
  const auto sent = Clock::now();
  // (xdotool's type takes every word after it as text: the pause is the shell's.)
  const pid_t keys = spawn(
      {"sh", "-c",
       "xdotool type '" + lastKey + "'; sleep 1; xdotool type --delay 100 'echo typed>typed\r'"},
      test.display());
  std::optional<RgbImage> shot;
  EXPECT_TRUE(waitFor([&] {
    shot = test.wholeScreenshot(terminal.window);
    return shot && bluePixels(*shot) == 0;
  })) << what
      << ": the program's screen stays";
  const auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  std::printf("[ figure   ] %s: the key to the window without the program's screen: %lld ms\n",
              what.c_str(), static_cast<long long>(ended.count()));
  waitpid(keys, nullptr, 0);
  EXPECT_TRUE(waitFor([&] { return readFile(typed.string()) == "typed\n"; }, 20s))
      << what << ": the command typed after the end did not reach the shell whole";
}

// A program run from the terminal's shell: the keys to its last screen, and the key that ends it.
struct ProgramRun {
  const char* program;
  std::string keys, lastKey;
};
std::vector<ProgramRun> bothPrograms() {
  return {{POPSHIFT_PROGRAM, typedRun, "n"}, {PAIRMATCH_PROGRAM, std::string(22, ' '), "x"}};
}

// Runs the program from the shell in the terminal and types its keys; its last screen, once it
// stays, or nullopt.
std::optional<RgbImage> toTheLastScreen(RealTerminalTest& test, const StartedTerminal& terminal,
                                        const ProgramRun& run) {
  if (!console::testing::shellRuns(test.display(), test.directory_.string())) {
    ADD_FAILURE() << "the shell takes no command";
    return std::nullopt;
  }
  xdotool(test.display(), {"type", "--delay", "30", std::string(run.program) + "\r"});
  xdotool(test.display(), {"type", "--delay", "30", run.keys});
  return settledProgramScreen(test, terminal.window);
}

// Plain xterm, started with no options but its size: it answers the device attributes with 35
// bytes (a VT420 with many features).  Both programs end at once on their last key, leave
// nothing of their screens, and the shell gets the command typed right after.
TEST_F(RealTerminalTest, PlainXtermEndsAtOnceAndTheShellGetsWhatIsTypedNext) {
  if (!onPath("xterm")) MISSING_TERMINAL() << "xterm is not installed";
  for (const ProgramRun& run : bothPrograms()) {
    SCOPED_TRACE(run.program);
    const StartedTerminal xterm =
        startAsAUserDoes(*this, {"xterm", "-geometry", "80x25+0+0"}, "exec sh");
    if (xterm.window.empty()) return;
    ASSERT_TRUE(toTheLastScreen(*this, xterm, run)) << "no last screen";
    endAndTypeACommand(*this, xterm, run.lastKey, std::string("plain xterm, ") + run.program);
    endTerminal(xterm);
  }
}

// GNU screen with Debian's settings inside plain xterm: TERM=screen, no background colour erase,
// and the alternate screen ignored.  The chart's screen shows the paper's blue in every cell;
// after the end nothing of either program's screens stays (pairmatch's results are printed in
// the terminal's colours), and the shell gets the command typed right after.
TEST_F(RealTerminalTest, GnuScreenAtItsDefaultsShowsTheBlueEverywhereAndNothingAfterTheEnd) {
  if (!onPath("xterm") || !onPath("screen")) {
    MISSING_TERMINAL() << "xterm or GNU screen is not installed";
  }
  for (const ProgramRun& run : bothPrograms()) {
    SCOPED_TRACE(run.program);
    const StartedTerminal xterm =
        startAsAUserDoes(*this, {"xterm", "-geometry", "80x25+0+0"}, "exec screen");
    if (xterm.window.empty()) return;
    const std::optional<RgbImage> shot = toTheLastScreen(*this, xterm, run);
    ASSERT_TRUE(shot) << "no last screen";
    if (run.lastKey == "n") {
      // The cells are the smallest rectangle of blue; each of them shows some blue.
      int left = shot->width, top = shot->height, right = -1, bottom = -1;
      for (int y = 0; y < shot->height; ++y) {
        for (int x = 0; x < shot->width; ++x) {
          if (!paperBlue(shot->at(x, y))) continue;
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
      const int cellWidth = (right - left + 1) / 80, cellHeight = (bottom - top + 1) / 25;
      ASSERT_GT(cellWidth, 0);
      ASSERT_GT(cellHeight, 0);
      std::string unpainted;
      for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
          bool blue = false;
          for (int y = top + (row - 1) * cellHeight; y < top + row * cellHeight && !blue; ++y) {
            for (int x = left + (column - 1) * cellWidth; x < left + column * cellWidth; ++x) {
              blue = blue || paperBlue(shot->at(x, y));
            }
          }
          if (!blue && unpainted.size() < 200) {
            unpainted += " (" + std::to_string(row) + ", " + std::to_string(column) + ")";
          }
        }
      }
      EXPECT_EQ(unpainted, "") << "cells without the paper's blue";
    }
    endAndTypeACommand(*this, xterm, run.lastKey, std::string("GNU screen, ") + run.program);
    endTerminal(xterm);
  }
}

// st sends CSI 4 h for Insert (outside keypad mode).  "0.5", Left, Insert, "9" makes 0.95 when
// Insert switches to inserting and 0.9 when it does nothing: the chart after it must be the one of
// 0.95 typed straight.
TEST_F(RealTerminalTest, StInsertsAfterItsInsertKey) {
  const std::string st = onPath("stterm") ? "stterm" : "st";
  if (!onPath(st)) MISSING_TERMINAL() << "st is not installed";
  const StartedTerminal terminal =
      startAsAUserDoes(*this, {st, "-g", "80x25+0+0"}, "exec '" POPSHIFT_PROGRAM "'");
  if (terminal.window.empty()) return;
  ASSERT_TRUE(settledProgramScreen(*this, terminal.window)) << "no first prompt";
  xdotool(display_, {"type", "--delay", "100", "0.5"});
  xdotool(display_, {"key", "--delay", "100", "Left", "Insert"});
  xdotool(display_, {"type", "--delay", "100", "9\r0\r0.248\r"});
  const std::optional<RgbImage> inserted = settledProgramScreen(*this, terminal.window);
  ASSERT_TRUE(inserted) << "no chart";
  xdotool(display_, {"type", "y"});
  ASSERT_TRUE(waitFor([&] {
    const std::optional<RgbImage> shot = wholeScreenshot(terminal.window);
    return shot && shot->pixels != inserted->pixels;
  })) << "no second run";
  xdotool(display_, {"type", "--delay", "100", "0.95\r0\r0.248\r"});
  const std::optional<RgbImage> straight = settledProgramScreen(*this, terminal.window);
  ASSERT_TRUE(straight) << "no second chart";
  EXPECT_TRUE(inserted->pixels == straight->pixels) << "the chart after Insert is not that of 0.95";
  endTerminal(terminal);
}

}  // namespace
