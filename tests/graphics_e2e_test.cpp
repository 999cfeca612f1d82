// The canvas on real terminals, end to end: popshift in a pseudo-terminal that answers as a sixel
// terminal (8x14 and 10x20 cells), as a kitty terminal, not at all, or from inside tmux.  The
// images the program sends are decoded and compared pixel for pixel with the console model after
// the same keys, the entry cursor included; the other terminals must get characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/model/graphics_canvas.h"
#include "console/png/png_image.h"
#include "popshift/run_loop.h"
#include "tests/harness/emulator.h"
#include "tests/harness/program_test.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/graphics_decoding.h"
#include "tests/support/screens.h"
#include "tests/support/scripted_host.h"

namespace {

using console::Rgb;
using console::RgbImage;
using harness::GraphicsAnswer;
using harness::Key;
using harness::TerminalSession;
using namespace std::chrono_literals;

using console::testing::blue;
using console::testing::cyan;
using console::testing::lightGrey;

const std::string insertKey("\0R", 2);
const std::string homeKey("\0G", 2);

harness::TerminalOptions terminal(GraphicsAnswer graphics, int cellWidth = 8, int cellHeight = 14) {
  harness::TerminalOptions options;
  options.graphics = graphics;
  options.cellWidth = cellWidth;
  options.cellHeight = cellHeight;
  return options;
}

// What the terminal must show after `keys` (key texts as the console queues them): popshift run
// on the console model until it waits for a key that is not there, then its canvas in display
// colours with the entry cursor's cell inverted in the foreground colour (the lower half for the
// insert shape).
RgbImage expectedImage(const std::vector<std::string>& keys) {
  console::testing::ScriptedHost host(keys);
  console::Console model(&host);
  try {
    popshift::runProgram(model);
  } catch (const console::testing::KeysExhausted&) {
  }
  RgbImage image = console::canvasImage(model);
  if (model.cursorShape() == console::CursorShape::hidden) return image;
  const Rgb ink = model.canvas().displayColour(model.foreground());
  const Rgb paper = model.canvas().displayColour(0);
  const int left = (std::min(model.cursorColumn(), 80) - 1) * 8;
  const int top = (model.cursorRow() - 1) * 14;
  const int first = model.cursorShape() == console::CursorShape::insert ? 7 : 0;
  for (int y = top + first; y < top + 14; ++y) {
    for (int x = left; x < left + 8; ++x) {
      const bool empty = model.canvas().pixel(x, y) == 0;
      image.pixels[static_cast<std::size_t>(y * 640 + x)] = empty ? ink : paper;
    }
  }
  return image;
}

std::vector<std::string> keyTexts(const std::string& typed) {
  std::vector<std::string> keys;
  for (const char c : typed) keys.emplace_back(1, c);
  return keys;
}

// Pixels of the window's picture, rows 1 to `imageRows`, that do not show the expected canvas
// taken from under each pixel's centre (pixel for pixel at 8x14 cells).  Sixel colours arrive
// in whole percent, kitty's exactly.
int differentPixels(const RgbImage& shown, const RgbImage& expected, int cellWidth, int cellHeight,
                    int imageRows, bool exact) {
  const int width = 80 * cellWidth;
  const int height = 25 * cellHeight;
  int different = 0;
  for (int y = 0; y < imageRows * cellHeight; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb& wanted =
          expected.at((2 * x + 1) * 640 / (2 * width), (2 * y + 1) * 350 / (2 * height));
      const Rgb& got = shown.at(x, y);
      different += exact ? got != wanted : !console::testing::withinOneStep(got, wanted);
    }
  }
  return different;
}

// Waits until the terminal's picture shows `expected`; at exactly 25 rows a sixel picture covers
// rows 1 to 24, and row 25 must show the canvas's row 25 as text.
void expectShows(TerminalSession& s, harness::WatchedPicture& picture, const RgbImage& expected,
                 const char* stage, int cellWidth = 8, int cellHeight = 14, bool kitty = false) {
  const int imageRows = kitty ? 25 : 24;
  int different = -1;
  const bool shown = s.waitUntil([&](const TerminalSession& t) {
    if (!picture.update(t) && different >= 0) return different == 0;
    different = differentPixels(picture.image(), expected, cellWidth, cellHeight, imageRows, kitty);
    return different == 0;
  });
  EXPECT_TRUE(shown) << stage << ": the picture differs in " << different << " pixels "
                     << picture.error();
}

TEST(GraphicsSixel, EntryCursorMovesAndChangesShapeInTheImage) {
  TerminalSession s(POPSHIFT_PROGRAM, terminal(GraphicsAnswer::sixel));
  harness::WatchedPicture picture(8, 14);
  // The first prompt with the overwrite cursor, a whole inverted cell, right after it.
  expectShows(s, picture, expectedImage({}), "first prompt");
  const std::size_t first = s.placedGraphics().size();
  s.type("12");
  expectShows(s, picture, expectedImage({"1", "2"}), "after 12");
  s.pressKey(Key::insert);
  expectShows(s, picture, expectedImage({"1", "2", insertKey}), "insert shape");
  s.pressKey(Key::home);
  expectShows(s, picture, expectedImage({"1", "2", insertKey, homeKey}), "insert over the 1");
  // Keys at the prompt sent only the cells they changed.
  for (std::size_t n = 0; n < s.placedGraphics().size(); ++n) {
    if (n < first || !console::testing::isSixelImage(s.placedGraphics()[n].bytes)) {
      continue;
    }
    EXPECT_LE(console::testing::decodeSixel(s.placedGraphics()[n].bytes).width, 3 * 8)
        << "a key sent more than the cells it changed";
  }

  // Through the entries to the question: no cursor left in the image, the chart drawn, and the
  // question as text on row 25 in the canvas's colours.
  s.type("\x15");  // Ctrl+U empties the entry, as Escape would, without an escape byte
  s.type("0.9\r0.3\r0.3\r");
  expectShows(s, picture, expectedImage(keyTexts("0.9\r0.3\r0.3\r")), "question");
  EXPECT_EQ(s.textAt(25, 32, 15), "Continue (Y/N)?") << s.screenText();
  EXPECT_EQ(s.cell(25, 32).foreground, lightGrey);
  EXPECT_EQ(s.cell(25, 32).background, blue);
  s.type("N");
  EXPECT_EQ(s.waitForExit(), 0);
  // The images left the terminal's saved cursor alone: leaving the alternate screen shows it.
  EXPECT_TRUE(s.cursorVisible());
  // No image reached row 25, where xterm would drop or scroll it.
  for (const auto& placed : s.placedGraphics()) {
    if (!console::testing::isSixelImage(placed.bytes)) continue;
    const int height = console::testing::decodeSixel(placed.bytes).height;
    EXPECT_LE((placed.row - 1) * 14 + height, 24 * 14) << "an image at row " << placed.row;
  }
}

// The entry's cursor in the cell the frame's right side crosses (row 9, column 71, reached by
// typing 29 characters at once at delta) is in the picture's pixels at every cell size: the whole
// cell in the prompt's colour, then its lower half after Insert.  Each half's share of the
// prompt's colour, in the emulator's picture, is a figure.
TEST(GraphicsSixel, TheEntryCursorWhereTheFrameCrossesThePromptsRow) {
  for (const auto& [width, height] : {std::pair{6, 13}, std::pair{8, 14}, std::pair{10, 20}}) {
    const std::string where = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(where);
    TerminalSession s(POPSHIFT_PROGRAM, terminal(GraphicsAnswer::sixel, width, height));
    // The share in per cent of the upper and the lower half of cell (9, column) in the picture
    // nearer the prompt's light grey than the paper's blue.
    const auto halves = [&, width = width, height = height](const TerminalSession& t, int column) {
      int upper = 0, lower = 0;
      for (int y = 8 * height; y < 9 * height; ++y) {
        for (int x = (column - 1) * width; x < column * width; ++x) {
          const std::optional<Rgb> shown = t.emulator().imagePixel(x, y);
          const bool ink = shown && shown->red > 85 && shown->green > 85;
          (y < 8 * height + height / 2 ? upper : lower) += ink;
        }
      }
      const int half = width * (height / 2);
      return std::pair{100 * upper / half, 100 * lower / (width * height - half)};
    };
    std::pair<int, int> seen;
    const auto waitForCursor = [&](int upperAtLeast, int upperAtMost, const char* what) {
      EXPECT_TRUE(s.waitUntil([&](const TerminalSession& t) {
        seen = halves(t, 71);
        return seen.first >= upperAtLeast && seen.first <= upperAtMost && seen.second >= 75;
      })) << what
          << ": upper " << seen.first << " %, lower " << seen.second << " %";
      std::printf("[ figure   ] sixel %s, %s: upper %d %%, lower %d %%\n", where.c_str(), what,
                  seen.first, seen.second);
    };
    ASSERT_TRUE(
        s.waitUntil([](const TerminalSession& t) { return t.placedGraphics().size() > 0; }));
    s.type(std::string(29, '5'));
    waitForCursor(75, 100, "insert off: the whole cell");
    s.pressKey(Key::insert);
    waitForCursor(0, 30, "insert on: the lower half");
  }
}

// At cell sizes that are no whole multiple of 8x14 the canvas's text is the terminal's text, in
// the canvas's colours: the banner, the prompt with what is typed and its cursor, rows 22 and 23
// and the question, on the first run and on the second; the picture keeps the three lines.
TEST(GraphicsText, TheCanvasTextStandsInTheTerminalsGridAtOtherCellSizes) {
  const struct {
    GraphicsAnswer graphics;
    int width, height;
  } cases[] = {{GraphicsAnswer::sixel, 6, 13},
               {GraphicsAnswer::sixel, 10, 20},
               {GraphicsAnswer::kitty, 7, 15}};
  for (const auto& row : cases) {
    const std::string where =
        std::string(row.graphics == GraphicsAnswer::kitty ? "kitty " : "sixel ") +
        std::to_string(row.width) + "x" + std::to_string(row.height);
    SCOPED_TRACE(where);
    TerminalSession s(POPSHIFT_PROGRAM, terminal(row.graphics, row.width, row.height));
    harness::WatchedPicture picture(row.width, row.height);
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      ASSERT_TRUE(s.waitForText(2, 3, "Orvanek. June 2005. Popshift in IPD systems"))
          << s.screenText();
      ASSERT_TRUE(s.waitForText(9, 34, "delta = ")) << s.screenText();
      EXPECT_EQ(s.cell(2, 3).foreground, lightGrey);
      EXPECT_EQ(s.cell(2, 3).background, blue);
      s.type("0.9");
      ASSERT_TRUE(s.waitForText(9, 34, "delta = 0.9")) << s.screenText();
      // The entry's cursor as the canvas draws it: its cell (a blank) in the prompt's colour, the
      // terminal's own cursor hidden.
      EXPECT_TRUE(s.waitUntil([](const TerminalSession& t) {
        return !t.cursorVisible() && t.cell(9, 45).background == lightGrey;
      })) << "the entry's cursor drawn in its cell\n"
          << s.screenText();
      s.type("\r0.3\r0.3\r");
      // The question and the hidden cursor come in one frame, but a frame of pictures arrives in
      // several reads: the text may be there before the cursor is hidden.
      ASSERT_TRUE(s.waitUntil([](const TerminalSession& t) {
        return t.textAt(25, 32, 15) == "Continue (Y/N)?" && !t.cursorVisible();
      })) << "the question, the cursor hidden\n"
          << s.screenText();
      EXPECT_TRUE(
          s.waitForText(22, 10, "delta=.900   ALL D: 30.0%   All C: 30.0%  TFT: 40.0%   t=0"))
          << s.screenText();
      EXPECT_EQ(s.cell(22, 23).foreground, console::testing::lightRed) << "the ALL D label";
      EXPECT_EQ(s.textAt(23, 29, 40), "  0.0%          19.1%       80.9%   t=50") << s.screenText();
      // The picture carries the lines, each in its colour.
      s.waitUntil(
          [&](const TerminalSession& t) {
            picture.update(t);
            return false;
          },
          300ms);
      int red = 0, lightCyan = 0, white = 0;
      for (const Rgb& p : picture.image().pixels) {
        red += console::testing::withinOneStep(p, console::testing::lightRed);
        lightCyan += console::testing::withinOneStep(p, console::testing::lightCyan);
        white += console::testing::withinOneStep(p, console::testing::white);
      }
      EXPECT_GT(red, 100);
      EXPECT_GT(lightCyan, 100);
      EXPECT_GT(white, 100);
      s.type(run == 1 ? "y" : "n");
    }
    EXPECT_EQ(s.waitForExit(), 0);
  }
}

TEST(GraphicsKitty, TheCanvasIsOneImageWithImagesOfChangedCellsOverIt) {
  TerminalSession s(POPSHIFT_PROGRAM, terminal(GraphicsAnswer::kitty));
  harness::WatchedPicture picture(8, 14);
  expectShows(s, picture, expectedImage({}), "first prompt", 8, 14, true);
  s.type("0.9\r0.3\r0.3\r");
  expectShows(s, picture, expectedImage(keyTexts("0.9\r0.3\r0.3\r")), "question", 8, 14, true);

  // The whole picture is image 31 over the 80x25 cells; every image is a PNG, quiet, leaving the
  // cursor where it is.
  int whole = 0, patches = 0;
  for (const std::string& string : s.graphicsStrings()) {
    EXPECT_FALSE(console::testing::isSixelImage(string))
        << "a sixel image sent to a kitty terminal";
    for (const auto& chunk : console::testing::kittyChunks(string)) {
      EXPECT_LE(chunk.payload.size(), 4096u);
      if (chunk.keys.find("a=T") == std::string::npos) continue;
      const auto keys = console::testing::kittyKeys(chunk.keys);
      EXPECT_EQ(keys.at('f'), "100");
      EXPECT_EQ(keys.at('q'), "2");
      EXPECT_EQ(keys.at('C'), "1");
      if (keys.at('i') == "31") {
        ++whole;
        EXPECT_EQ(keys.at('c'), "80");
        EXPECT_EQ(keys.at('r'), "25");
      } else {
        ++patches;
      }
    }
  }
  EXPECT_EQ(whole, 1);
  EXPECT_GE(patches, 1);

  s.type("N");
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_TRUE(s.cursorVisible());
  // Every image is deleted before the terminal is given back.
  const auto& strings = s.graphicsStrings();
  ASSERT_FALSE(strings.empty());
  EXPECT_EQ(strings.back(), "\x1b_Ga=d,d=A,q=2\x1b\\");
}

// A terminal that shows the canvas as characters: the prompt as text, the frame's top-left
// corner and top edge as braille dots in cyan, the entry cursor as an inverted cell.
bool charactersShown(const TerminalSession& s) {
  const harness::ScreenCell corner = s.cell(3, 8);
  const harness::ScreenCell edge = s.cell(3, 9);
  const harness::ScreenCell cursor = s.cell(9, 42);
  return s.textAt(9, 34, 8) == "delta = " && corner.text == "\u28A0" && edge.text == "\u2824" &&
         corner.foreground == cyan && corner.background == blue && cursor.background == lightGrey;
}

TEST(GraphicsFallback, SilentTerminalGetsCharactersAfterTheProbeTimesOut) {
  TerminalSession s(POPSHIFT_PROGRAM, terminal(GraphicsAnswer::silent));
  EXPECT_TRUE(s.waitUntil(charactersShown)) << s.screenText();
  for (const std::string& string : s.graphicsStrings()) {
    EXPECT_FALSE(console::testing::isSixelImage(string)) << "a sixel image sent";
    EXPECT_EQ(string.find("a=T"), std::string::npos) << "a kitty image sent";
  }
  s.type("0.9\r0.3\r0.3\rN");
  EXPECT_EQ(s.waitForExit(), 0);
}

TEST(GraphicsFallback, InsideTmuxNothingIsProbed) {
  harness::TerminalOptions options = terminal(GraphicsAnswer::sixel);
  options.environment["TMUX"] = "/tmp/tmux-1000/default,4242,0";
  options.environment["TERM"] = "tmux-256color";
  TerminalSession s(POPSHIFT_PROGRAM, options);
  EXPECT_TRUE(s.waitUntil(charactersShown)) << s.screenText();
  EXPECT_EQ(s.rawOutput().find("\x1b_G"), std::string::npos) << "kitty query sent";
  EXPECT_EQ(s.rawOutput().find("\x1b[16t"), std::string::npos) << "cell size asked";
  EXPECT_EQ(console::testing::findSixelImage(s.rawOutput()), std::string::npos)
      << "a sixel image sent";
  s.type("0.9\r0.3\r0.3\rN");
  EXPECT_EQ(s.waitForExit(), 0);
}

}  // namespace

namespace {

// The bytes follow the locale: in C and POSIX locales nothing above 0x7f is sent (one such byte,
// 0x9b, is a control to terminals that take C1 controls), and the chart in characters is ASCII;
// in a UTF-8 locale it is braille, as before.
TEST(GraphicsFallback, TheChartInCharactersFollowsTheLocale) {
  for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    harness::TerminalOptions options = terminal(GraphicsAnswer::none);
    options.environment["LC_ALL"] = locale;
    TerminalSession s(POPSHIFT_PROGRAM, options);
    ASSERT_TRUE(s.waitForText(9, 34, "delta = ")) << s.screenText();
    s.type("0.9\r0\r0.248\r");
    ASSERT_TRUE(s.waitForText(25, 32, "Continue (Y/N)?")) << s.screenText();
    s.type("n");
    EXPECT_EQ(s.waitForExit(), 0);
    const std::string& raw = s.rawOutput();
    const auto high = std::count_if(raw.begin(), raw.end(),
                                    [](char c) { return static_cast<unsigned char>(c) > 0x7f; });
    if (std::string(locale) == "C.UTF-8") {
      EXPECT_GT(high, 300) << "braille";
      EXPECT_NE(raw.find("\u2824"), std::string::npos) << "the frame's top edge in braille";
    } else {
      EXPECT_EQ(high, 0) << "bytes above 0x7f";
      EXPECT_NE(raw.find("-----"), std::string::npos) << "the frame's top edge in ASCII";
    }
  }
}

}  // namespace
