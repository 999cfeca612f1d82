// The canvas on terminals: the probe's decisions, sixel and kitty images of a console decoded
// back to pixels, and the entry cursor drawn into them.
#include "console/graphics/graphics_display.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/graphics/indexed_png.h"
#include "console/model/console_font.h"
#include "console/model/graphics_canvas.h"
#include "console/model/text_screen.h"
#include "console/png/png_image.h"
#include "console/terminal/escape_sequences.h"
#include "tests/support/graphics_checks.h"
#include "tests/support/graphics_decoding.h"

namespace console {
namespace {

// Kitty terminals get PNG images here as in popshift.
[[maybe_unused]] const bool kittyImages = (console::setPngWriter(console::indexedPng), true);

using namespace console::testing;

// ---------------------------------------------------------------------------------------------
// The probe.

struct ProbeCase {
  const char* name;
  bool insideTmux;
  std::vector<std::string> replies;
  bool timedOut;
  GraphicsMethod method;
  PixelSize cell;
};

TEST(GraphicsDisplay, ProbeDecidesFromTheReplies) {
  const std::string kittyOk = "\x1b_Gi=31;OK\x1b\\";
  const std::string kittyError = "\x1b_Gi=31;EINVAL:Zero width/height not allowed\x1b\\";
  const std::string cell8x14 = "\x1b[6;14;8t";
  const std::string da1Sixel = "\x1b[?62;4;22c";
  const std::string da1Plain = "\x1b[?62;22c";
  const ProbeCase table[] = {
      {"kitty answers OK",
       false,
       {kittyOk, "\x1b[6;20;10t", da1Plain},
       false,
       GraphicsMethod::kitty,
       {10, 20}},
      {"kitty OK wins over sixel", false, {kittyOk, da1Sixel}, false, GraphicsMethod::kitty, {}},
      {"kitty error, sixel in DA1",
       false,
       {kittyError, cell8x14, da1Sixel},
       false,
       GraphicsMethod::sixel,
       {8, 14}},
      {"kitty OK for another image",
       false,
       {"\x1b_Gi=7;OK\x1b\\", da1Plain},
       false,
       GraphicsMethod::characters,
       {}},
      {"sixel without cell size", false, {da1Sixel}, false, GraphicsMethod::sixel, {}},
      {"DA1 lists sixel last", false, {"\x1b[?63;1;2;6;9;15;4c"}, false, GraphicsMethod::sixel, {}},
      {"DA1 without sixel",
       false,
       {cell8x14, da1Plain},
       false,
       GraphicsMethod::characters,
       {8, 14}},
      {"a leading 4 is the terminal class",
       false,
       {"\x1b[?4;6c"},
       false,
       GraphicsMethod::characters,
       {}},
      {"attribute 14 is not 4", false, {"\x1b[?64;14;44c"}, false, GraphicsMethod::characters, {}},
      {"DA1 with no attributes", false, {"\x1b[?c"}, false, GraphicsMethod::characters, {}},
      {"zero cell size ignored",
       false,
       {"\x1b[6;0;0t", da1Sixel},
       false,
       GraphicsMethod::sixel,
       {}},
      {"absurd cell size ignored",
       false,
       {"\x1b[6;5000;3000t", da1Sixel},
       false,
       GraphicsMethod::sixel,
       {}},
      {"one-pixel cells ignored",
       false,
       {"\x1b[6;1;1t", da1Sixel},
       false,
       GraphicsMethod::sixel,
       {}},
      {"garbled cell size ignored",
       false,
       {"\x1b[6;1x;8t", da1Sixel},
       false,
       GraphicsMethod::sixel,
       {}},
      {"silent terminal", false, {}, true, GraphicsMethod::characters, {}},
      {"only a cell size, then silence", false, {cell8x14}, true, GraphicsMethod::characters, {}},
      {"kitty OK, then silence", false, {kittyOk}, true, GraphicsMethod::kitty, {}},
      {"inside tmux", true, {}, false, GraphicsMethod::characters, {}},
  };
  for (const ProbeCase& row : table) {
    SCOPED_TRACE(row.name);
    GraphicsDisplay display(row.insideTmux, {}, 25, 80);
    bool complete = false;
    for (const std::string& reply : row.replies) complete = display.takeReply(reply);
    if (row.timedOut) {
      EXPECT_FALSE(complete);
      EXPECT_EQ(display.method(), GraphicsMethod::probing);
      display.probeTimedOut();
    } else if (!row.insideTmux) {
      EXPECT_TRUE(complete);
    }
    EXPECT_EQ(display.method(), row.method);
    if (display.method() == GraphicsMethod::sixel) {
      EXPECT_EQ(display.cellSize(), row.cell);
    }
  }
}

TEST(GraphicsDisplay, ProbeQueryAsksKittyThenCellSizeThenDeviceAttributes) {
  GraphicsDisplay display(false, {}, 25, 80);
  EXPECT_EQ(display.probeQuery(),
            "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
            "\x1b[16t"
            "\x1b[c");
  EXPECT_EQ(display.method(), GraphicsMethod::probing);
  GraphicsDisplay inTmux(true, {}, 25, 80);
  EXPECT_EQ(inTmux.probeQuery(), "");
  EXPECT_EQ(inTmux.method(), GraphicsMethod::characters);
}

TEST(GraphicsDisplay, CellSizeFallsBackToTheWindowSize) {
  const struct {
    PixelSize window;
    int rows, columns;
    std::string reply;
    PixelSize cell;
  } table[] = {
      {{800, 500}, 25, 80, "", {10, 20}},
      {{1000, 600}, 30, 100, "", {10, 20}},
      {{1000, 600}, 30, 100, "\x1b[6;16;9t", {9, 16}},  // the reply wins
      {{0, 0}, 25, 80, "", {0, 0}},
      {{80, 25}, 25, 80, "", {0, 0}},  // 1x1-pixel cells: a wrong report
      {{800, 500}, 0, 0, "", {0, 0}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(std::to_string(row.window.width) + "x" + std::to_string(row.window.height));
    GraphicsDisplay display(false, row.window, row.rows, row.columns);
    if (!row.reply.empty()) display.takeReply(row.reply);
    display.takeReply("\x1b[?62;4c");
    EXPECT_EQ(display.cellSize(), row.cell);
    const PixelSize image = row.cell.width == 0
                                ? PixelSize{640, 350}
                                : PixelSize{row.cell.width * 80, row.cell.height * 25};
    EXPECT_EQ(display.imageSize(), image);
  }
}

// The largest cells a terminal may report (64 x 128) would make a 5120 x 3200 image: it stops at
// four times the canvas, and one frame is still encoded quickly.
TEST(GraphicsDisplay, HugeCellsMakeNoHugeImage) {
  GraphicsDisplay display(false, {}, 26, 80);
  display.takeReply("\x1b[6;128;64t");
  display.takeReply("\x1b[?62;4c");
  EXPECT_EQ(display.cellSize(), (PixelSize{64, 128}));
  EXPECT_EQ(display.imageSize(), (PixelSize{2560, 1400}));
  Console console;
  console.enterGraphicsMode();
  console.drawLine(0, 0, 639, 349, 15);
  TerminalView view;
  const SixelPicture picture = decodeSixelImages(display.encodeImage(console, view), 64, 128);
  ASSERT_EQ(picture.error, "");
  EXPECT_EQ(picture.width, 2560);
  EXPECT_EQ(picture.height, 1400);
}

TEST(GraphicsDisplay, CellSizeFollowsResizesAndLaterReplies) {
  GraphicsDisplay display(false, {640, 350}, 25, 80);
  display.takeReply("\x1b[?62;4c");
  EXPECT_EQ(display.cellSize(), (PixelSize{8, 14}));
  display.resized({1280, 700}, 25, 80);  // a larger font, same grid
  EXPECT_EQ(display.cellSize(), (PixelSize{16, 28}));
  EXPECT_EQ(display.imageSize(), (PixelSize{1280, 700}));
  EXPECT_EQ(display.cellSizeQuery(), "\x1b[16t");
  EXPECT_TRUE(display.takeReply("\x1b[6;20;10t"));  // the answer to asking again
  EXPECT_EQ(display.cellSize(), (PixelSize{10, 20}));
  EXPECT_TRUE(display.takeReply("\x1b[6;9999;10t"));  // a wrong answer keeps the last good one
  EXPECT_EQ(display.cellSize(), (PixelSize{10, 20}));
  EXPECT_EQ(display.method(), GraphicsMethod::sixel);
}

TEST(GraphicsDisplay, EnterAndLeaveBytesPerMethod) {
  GraphicsDisplay sixel(false, {}, 25, 80);
  sixel.takeReply("\x1b[?62;4c");
  EXPECT_EQ(sixel.enterBytes(), "\x1b[?80l") << "images at the cursor";
  EXPECT_EQ(sixel.leaveBytes(), "");
  GraphicsDisplay kitty(false, {}, 25, 80);
  kitty.takeReply("\x1b_Gi=31;OK\x1b\\");
  kitty.takeReply("\x1b[?62c");
  EXPECT_EQ(kitty.enterBytes(), "");
  EXPECT_EQ(kitty.leaveBytes(), "\x1b_Ga=d,d=A,q=2\x1b\\");
  GraphicsDisplay characters(true, {}, 25, 80);
  EXPECT_EQ(characters.enterBytes(), "");
  EXPECT_EQ(characters.leaveBytes(), "");
}

// ---------------------------------------------------------------------------------------------
// Images of a console.

// A small chart on blue: the cyan frame's corner, a light red line and white text.
class CanvasFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    console.enterGraphicsMode();
    console.setColour(7, 1);
    console.drawLine(60, 35, 560, 35, 3);
    console.drawLine(60, 35, 60, 285, 3);
    console.drawLine(100, 100, 300, 50, 12);
    console.locate(9, 34);
    console.printText("delta = ");
  }
  // The canvas pixels as they stand.
  std::vector<std::uint8_t> pixels() const { return console.canvas().pixels(); }

  Console console;
  TerminalView view;  // what the terminal shows
};

// A sixel terminal of 26 rows, where the picture covers all 25.
GraphicsDisplay sixelDisplay(const std::string& cellReply = "\x1b[6;14;8t", int rows = 26) {
  GraphicsDisplay display(false, {}, rows, 80);
  display.takeReply(cellReply);
  display.takeReply("\x1b[?62;4;22c");
  return display;
}

TEST_F(CanvasFixture, SixelImageShowsTheCanvasAtHome) {
  GraphicsDisplay display = sixelDisplay();
  const std::string bytes = display.encodeImage(console, view);
  // Home, then the image.  No cursor save (ESC 7) or restore (ESC 8): in some terminals they
  // would overwrite the cursor saved by the switch to the alternate screen.
  EXPECT_TRUE(bytes.starts_with("\x1b[H\x1bP")) << bytes.substr(0, 20);
  // The cursor hidden again after the image: some terminals show it over the picture.
  EXPECT_TRUE(bytes.ends_with("\x1b\\\x1b[?25l"));
  EXPECT_EQ(bytes.find("\0337"), std::string::npos);
  EXPECT_EQ(bytes.find("\0338"), std::string::npos);
  expectSixelShows(decodeSixelImages(bytes, 8, 14), pixels(), 640, 350, chartPalette());
  EXPECT_EQ(display.encodeImage(console, view), "") << "nothing changed";
}

// Rows of text two rows apart ink cells 2 to 11 of 14 pixel rows, which crosses three six-row
// bands from the screen's top and two from row 2's: the whole picture goes as row 1, then the
// rest, shorter than one image; where row 1 shows already (blank in the direct blue) only the
// rest.  A patch stays one image.
TEST(GraphicsDisplay, AWholeSixelPictureStartsItsBandsWhereTheTextCrossesFewest) {
  const auto textRows = [](Console& console) {
    console.enterGraphicsMode();
    console.setColour(7, 1);
    for (const int row : {2, 5, 8, 11}) {
      console.locate(row, 10);
      console.printText("ALL D = 30.0%   ALL C = 30.0%");
    }
  };
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "palette indices");
    Console console;
    textRows(console);
    const std::vector<std::uint8_t> pixels = console.canvas().pixels();
    std::string one;
    SixelEncoder{}.encode(IndexedImage{640, 350, pixels.data()}, chartPalette(), one);
    TerminalView view;
    view.setDirectColours(direct);
    view.penSet(Pen{0xAAAAAA, 0x0000AA});
    view.erasedScreen();
    GraphicsDisplay display = sixelDisplay();
    const std::string bytes = display.encodeImage(console, view);
    EXPECT_EQ(bytes.starts_with("\x1b[H\x1bP"), !direct) << bytes.substr(0, 12);
    EXPECT_NE(bytes.find("\x1b[2H\x1bP"), std::string::npos);
    EXPECT_LT(bytes.size(), one.size());
    SixelPicture picture = decodeSixelImages(bytes, 8, 14);
    ASSERT_EQ(picture.error, "");
    constexpr int under = 99;  // what the cleared cells show
    picture.registers[under] = chartPalette()[1];
    std::replace(picture.painted.begin(), picture.painted.end(), -1, direct ? under : -1);
    expectSixelShows(picture, pixels, 640, 350, chartPalette());

    // Rows 4 and 5 changed: a patch from row 4, whose bands cross row 5's ink three times.
    console.drawLine(80, 48, 200, 48, 15);
    console.locate(5, 10);
    console.printText("ALL D = 31.0%");
    const std::string patch = display.encodeImage(console, view);
    EXPECT_TRUE(patch.starts_with("\x1b[4;11H\x1bP")) << patch.substr(0, 12);
    EXPECT_EQ(findSixelImage(patch), rfindSixelImage(patch)) << "one image";
  }
}

// At exactly 25 rows the picture covers rows 1 to 24 (xterm paints no band lower); row 25 is the
// caller's, as text.
TEST_F(CanvasFixture, SixelImageStopsAtRow24InATerminalOf25Rows) {
  GraphicsDisplay display = sixelDisplay("\x1b[6;14;8t", 25);
  EXPECT_EQ(display.imageRows(), 24);
  const SixelPicture picture = decodeSixelImages(display.encodeImage(console, view), 8, 14);
  ASSERT_EQ(picture.error, "");
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 24 * 14);
  EXPECT_EQ(sixelDisplay().imageRows(), 25);
}

// A sixel picture leaves unpainted (transparent) only pixels whose colour the cell under them
// shows all over: a blank in that very direct colour, with no underline.  Not over text, another
// background, or a palette index, whose colour is the terminal's own.
TEST_F(CanvasFixture, SixelLeavesUnpaintedOnlyWhatTheCellUnderShows) {
  for (const int scale : {1, 2}) {
    for (const bool direct : {true, false}) {
      SCOPED_TRACE(std::to_string(scale) + (direct ? " direct" : " palette indices"));
      TerminalView shown;
      shown.setDirectColours(direct);
      shown.penSet(Pen{0xAAAAAA, 0x0000AA});
      shown.erasedScreen();
      shown.wroteGlyph(5, 20, U'x');
      shown.penSet(Pen{0xAAAAAA, 0x0000AA, false, true});
      shown.wroteGlyph(6, 20, U' ');
      shown.penSet(Pen{0xAAAAAA, 0x000000});
      shown.wroteGlyph(7, 20, U' ');  // the light red line crosses it
      const int width = 8 * scale, height = 14 * scale;
      GraphicsDisplay display =
          sixelDisplay("\x1b[6;" + std::to_string(height) + ";" + std::to_string(width) + "t");
      SixelPicture picture = decodeSixelImages(display.encodeImage(console, shown), width, height);
      ASSERT_EQ(picture.error, "");
      ASSERT_EQ(picture.width, 640 * scale);
      const std::vector<std::uint8_t> canvas = pixels();
      std::vector<std::uint8_t> expected(picture.painted.size());
      constexpr int under = 99;  // what the cleared cells show
      picture.registers[under] = chartPalette()[0];
      int unpainted = 0, wrong = 0;
      for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
          const auto at = static_cast<std::size_t>(y * picture.width + x);
          expected[at] = canvas[static_cast<std::size_t>(y / scale * 640 + x / scale)];
          if (picture.painted[at] >= 0) continue;
          ++unpainted;
          const int row = y / height + 1, column = x / width + 1;
          wrong += !direct || (column == 20 && row >= 5 && row <= 7) ? 1 : 0;
          picture.painted[at] = under;
        }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(unpainted > 0, direct);
      // With the blue under them, the pixels show the canvas.
      expectSixelShows(picture, expected, picture.width, picture.height, chartPalette());
    }
  }
}

// After the first picture only the changed cells are sent, placed at their cell; a key typed at
// a prompt costs a few cells, not the whole picture.  (At cells that are whole multiples of 8x14
// the glyphs are in the picture.)
TEST_F(CanvasFixture, OnlyTheChangedCellsAreSentAgain) {
  char typed = '8';
  for (const char* cells : {"\x1b[6;14;8t", "\x1b[6;28;16t"}) {
    SCOPED_TRACE(cells);
    view = TerminalView{};
    GraphicsDisplay display = sixelDisplay(cells);
    Console& shown = console;  // the chart's frame and a line, and "delta = " on row 9
    const std::string whole = display.encodeImage(shown, view);
    shown.locate(9, 42);
    shown.printText(std::string(1, ++typed));
    const std::string patch = display.encodeImage(shown, view);
    EXPECT_TRUE(patch.starts_with("\x1b[9;42H\x1bP")) << patch.substr(0, 12);
    const SixelPicture picture = decodeSixel(patch);
    ASSERT_EQ(picture.error, "");
    const PixelSize cell = display.cellSize();
    EXPECT_EQ(picture.width, cell.width);
    EXPECT_EQ(picture.height, cell.height);
    EXPECT_LT(patch.size() * 10, whole.size());
    // Cells far apart: one block from the first to the last.
    shown.locate(2, 3);
    shown.printText(std::string(1, typed));
    shown.locate(4, 10);
    shown.printText(std::string(1, typed));
    const SixelPicture block = decodeSixel(display.encodeImage(shown, view));
    EXPECT_EQ(block.width, 8 * cell.width);
    EXPECT_EQ(block.height, 3 * cell.height);
    view.imagesLost();
    EXPECT_TRUE(display.encodeImage(shown, view).starts_with("\x1b[H\x1bP")) << "whole again";
  }
}

// sixel2png is a decoder of its own; its picture must match the canvas colour for colour.
TEST_F(CanvasFixture, SixelImageReadsBackThroughSixel2png) {
  if (std::system("command -v sixel2png >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sixel2png";
  GraphicsDisplay display = sixelDisplay();
  const std::string bytes = display.encodeImage(console, view);
  const auto directory = std::filesystem::temp_directory_path() /
                         ("graphics_display_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const std::string sixelPath = (directory / "frame.six").string();
  const std::string pngPath = (directory / "frame.png").string();
  std::ofstream(sixelPath, std::ios::binary) << bytes.substr(bytes.find("\x1bP"));
  ASSERT_EQ(std::system(("sixel2png -i " + sixelPath + " -o " + pngPath).c_str()), 0);
  const std::optional<RgbImage> decoded = readPng(pngPath);
  std::filesystem::remove_all(directory);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->width, 640);
  ASSERT_EQ(decoded->height, 350);
  const std::array<Rgb, 16> palette = chartPalette();
  int wrong = 0;
  for (int y = 0; y < 350 && wrong < 5; ++y) {
    for (int x = 0; x < 640 && wrong < 5; ++x) {
      const int colour = console.canvas().pixel(x, y);
      if (!withinOneStep(decoded->at(x, y), palette[static_cast<std::size_t>(colour)])) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") should show colour " << colour;
        ++wrong;
      }
    }
  }
}

TEST_F(CanvasFixture, SixelImageScalesWholePixelsToTheCellSize) {
  GraphicsDisplay display = sixelDisplay("\x1b[6;20;10t");  // 10x20 cells: 800x500
  const SixelPicture picture = decodeSixelImages(display.encodeImage(console, view), 10, 20);
  ASSERT_EQ(picture.error, "");
  ASSERT_EQ(picture.width, 800);
  ASSERT_EQ(picture.height, 500);
  const auto colourAt = [&](int x, int y) {
    const Rgb shown = picture.registers.at(picture.at(x, y));
    // Downwards, so blue reads as colour 1 (colour 0 shows the same blue).
    for (int n = 15; n >= 0; --n) {
      if (withinOneStep(shown, chartPalette()[static_cast<std::size_t>(n)])) return n;
    }
    return -1;
  };
  // Each image pixel takes the canvas pixel under its centre: the frame's left edge, canvas
  // x = 60, is image x 75 (centre 75.5 * 8 / 10 = 60.4; 76.5 gives 61.2), and its top edge,
  // canvas y = 35, image y 50 (50.5 * 14 / 20 = 35.35; 51.5 gives 36.05).
  for (int y : {60, 200, 400}) {
    EXPECT_EQ(colourAt(74, y), 1) << y;
    EXPECT_EQ(colourAt(75, y), 3) << y;
    EXPECT_EQ(colourAt(76, y), 1) << y;
  }
  for (int x : {100, 400, 699}) {
    EXPECT_EQ(colourAt(x, 49), 1) << x;
    EXPECT_EQ(colourAt(x, 50), 3) << x;
    EXPECT_EQ(colourAt(x, 51), 1) << x;
  }
  // Every image pixel shows one of the canvas's colours: no smoothing.
  for (int y = 0; y < 500; y += 7) {
    for (int x = 0; x < 800; x += 3) {
      const int n = colourAt(x, y);
      ASSERT_TRUE(n == 1 || n == 3 || n == 7 || n == 12) << x << ", " << y << ": " << n;
    }
  }
}

// Where the font cannot be shown pixel for pixel, the cells that hold only printed text leave the
// picture: a key typed at a prompt sends no image, a line drawn later through a text cell brings
// the cell back into it, and text written over the picture takes the pixels it covers away.
TEST(GraphicsDisplay, TextGoesOutAsTextWhereTheCellsAreNoMultipleOf8x14) {
  const struct {
    const char* reply;
    bool asText;
  } cases[] = {{"", false},
               {"\x1b[6;14;8t", false},
               {"\x1b[6;28;16t", false},
               {"\x1b[6;13;6t", true},
               {"\x1b[6;20;10t", true},
               {"\x1b[6;15;7t", true}};
  for (const auto& row : cases) {
    GraphicsDisplay display(false, {}, 25, 80);
    if (*row.reply) display.takeReply(row.reply);
    display.takeReply("\x1b[?62;4;22c");
    EXPECT_EQ(display.textAsText(), row.asText) << ::testing::PrintToString(row.reply);
  }
}

TEST_F(CanvasFixture, TextCellsLeaveThePictureAtOtherCellSizes) {
  GraphicsDisplay display = sixelDisplay("\x1b[6;13;6t");
  EXPECT_TRUE(display.textCell(console, 9, 34)) << "the d of delta";
  EXPECT_FALSE(display.textCell(console, 3, 8)) << "the frame's corner";
  const SixelPicture whole = decodeSixelImages(display.encodeImage(console, view), 6, 13);
  ASSERT_EQ(whole.error, "");
  // The d of "delta = " is blank in the picture: the terminal writes it as text.
  for (int y = 8 * 13; y < 9 * 13; ++y) {
    for (int x = 33 * 6; x < 34 * 6; ++x)
      ASSERT_EQ(whole.at(x, y), whole.at(0, 0)) << x << "," << y;
  }
  console.locate(9, 42);
  console.printText("5");
  EXPECT_EQ(display.encodeImage(console, view), "") << "typing sends text, not image patches";
  EXPECT_FALSE(display.lastImageCells());

  console.drawLine(0, 8 * 14 + 3, 7, 8 * 14 + 3, 12);  // through cell (9, 1)
  const std::string patch = display.encodeImage(console, view);
  EXPECT_TRUE(patch.starts_with("\x1b[9H\x1bP")) << patch.substr(0, 12);
  EXPECT_EQ(display.lastImageCells(), (CellBlock{9, 9, 1, 1}));

  // Text written into a picture cell takes its pixels away: the cell is sent again.
  view.wroteGlyph(9, 1, U'x');
  EXPECT_TRUE(display.encodeImage(console, view).starts_with("\x1b[9H\x1bP"));
  EXPECT_EQ(display.encodeImage(console, view), "");
}

// Kitty gets an indexed PNG of the exact colours, scaled to the cells by the console itself.
TEST_F(CanvasFixture, KittyImageIsAnIndexedPngOfTheExactColours) {
  for (const char* cells : {"", "\x1b[6;14;7t"}) {
    SCOPED_TRACE(cells);
    view = TerminalView{};
    GraphicsDisplay display(false, {}, 25, 80);
    display.takeReply("\x1b_Gi=31;OK\x1b\\");
    if (*cells) display.takeReply(cells);
    display.takeReply("\x1b[?62;22c");
    ASSERT_EQ(display.method(), GraphicsMethod::kitty);
    EXPECT_EQ(display.imageRows(), 25);
    const PixelSize size = display.imageSize();
    const std::string bytes = display.encodeImage(console, view);
    EXPECT_TRUE(bytes.starts_with("\x1b[H\x1b_G"));
    EXPECT_TRUE(bytes.ends_with("\x1b\\\x1b[?25l"));
    const std::string payload = joinKittyChunks(bytes, "a=T,f=100,i=31,p=1,q=2,C=1,c=80,r=25");
    const std::string png = decodeBase64(payload).value_or("");
    const auto image = decodePng(std::vector<unsigned char>(png.begin(), png.end()));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, size.width);
    ASSERT_EQ(image->height, size.height);
    if (size.width != 640) continue;
    const std::array<Rgb, 16> palette = chartPalette();
    for (int y = 0; y < 350; ++y) {
      for (int x = 0; x < 640; ++x) {
        const Rgb& want = palette[static_cast<std::size_t>(console.canvas().pixel(x, y))];
        ASSERT_EQ(image->at(x, y), want) << "pixel (" << x << ", " << y << ")";  // exact colours
      }
    }
  }
}

// A whole kitty picture leaves out the cells at its edges that show all their pixels already:
// blanks in the paper's very direct colour.  Its block reaches every other cell (here a blank of
// another background, in the corner); the picture is the canvas's pixels of that block, exactly;
// and the cells left out count as showing the canvas, as they do.  With palette indices, whose
// colours are the terminal's own, the picture covers all the cells.
TEST_F(CanvasFixture, WholeKittyPictureLeavesOutTheBlankCellsAtItsEdges) {
  const struct {
    bool direct;
    bool blackCorner;  // cell (24, 80) a blank on black
    CellBlock kept;
  } table[] = {
      {true, false, {3, 21, 8, 71}}, {true, true, {3, 24, 8, 80}}, {false, false, {1, 25, 1, 80}}};
  const std::array<Rgb, 16> palette = chartPalette();
  for (const int scale : {1, 2}) {
    for (const auto& row : table) {
      SCOPED_TRACE(std::to_string(scale) + (row.direct ? " direct" : " indices") +
                   (row.blackCorner ? ", black corner" : ""));
      TerminalView shown;
      shown.setDirectColours(row.direct);
      shown.penSet(Pen{0xAAAAAA, 0x0000AA});
      shown.erasedScreen();
      if (row.blackCorner) {
        shown.penSet(Pen{0xAAAAAA, 0x000000});
        shown.wroteGlyph(24, 80, U' ');
      }
      const int width = 8 * scale, height = 14 * scale;
      GraphicsDisplay display(false, {}, 25, 80);
      display.takeReply("\x1b_Gi=31;OK\x1b\\");
      display.takeReply("\x1b[6;" + std::to_string(height) + ";" + std::to_string(width) + "t");
      display.takeReply("\x1b[?62;22c");
      const std::string bytes = display.encodeImage(console, shown);
      const CellBlock& kept = row.kept;
      const int columns = kept.right - kept.left + 1, rows = kept.bottom - kept.top + 1;
      EXPECT_TRUE(bytes.starts_with(cursorPosition(kept.top, kept.left) + "\x1b_G"));
      const std::string payload =
          joinKittyChunks(bytes, "a=T,f=100,i=31,p=1,q=2,C=1,c=" + std::to_string(columns) +
                                     ",r=" + std::to_string(rows));
      const std::string png = decodeBase64(payload).value_or("");
      const auto image = decodePng(std::vector<unsigned char>(png.begin(), png.end()));
      ASSERT_TRUE(image);
      ASSERT_EQ(image->width, columns * width);
      ASSERT_EQ(image->height, rows * height);
      // What the terminal shows: the picture over its block, the paper's blue elsewhere (but the
      // black corner, which holds no ink).
      const int left = (kept.left - 1) * 8, top = (kept.top - 1) * 14;
      int wrong = 0;
      for (int y = 0; y < 350 * scale; ++y) {
        for (int x = 0; x < 640 * scale; ++x) {
          const Rgb want =
              palette[static_cast<std::size_t>(console.canvas().pixel(x / scale, y / scale))];
          const int px = x - left * scale, py = y - top * scale;
          const bool inPicture = px >= 0 && py >= 0 && px < image->width && py < image->height;
          const Rgb seen = inPicture ? image->at(px, py) : palette[0];
          if (seen != want && wrong++ < 5) ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(display.encodeImage(console, shown), "") << "nothing changed";
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The entry cursor on the canvas.

struct OverlayCase {
  const char* name;
  CursorShape shape;
  int column;            // where the cursor stands (81: wrap pending, shown in column 80)
  int shownColumn;       // the cell that must show it
  int firstInvertedRow;  // 0: whole cell, 7: lower half, 14: none
};

TEST(GraphicsDisplay, CursorIsDrawnIntoACopyOfTheCanvas) {
  const OverlayCase table[] = {
      {"overwrite", CursorShape::overwrite, 5, 5, 0},
      {"insert", CursorShape::insert, 5, 5, 7},
      {"hidden", CursorShape::hidden, 5, 5, 14},
      {"wrap pending", CursorShape::overwrite, 81, 80, 0},
  };
  for (const OverlayCase& row : table) {
    SCOPED_TRACE(row.name);
    Console console;
    console.enterGraphicsMode();
    console.setColour(14, 1);
    console.locate(3, row.shownColumn);
    console.printText("A");
    console.setColour(7, 1);
    if (row.column == 81) {
      console.locate(3, 80);
      console.writeCharacters("A");
      ASSERT_EQ(console.cursorColumn(), 81);
    } else {
      console.locate(3, row.column);
    }
    console.setCursorShape(row.shape);
    const std::vector<std::uint8_t> before = console.canvas().pixels();

    GraphicsDisplay display = sixelDisplay();
    TerminalView view;
    const SixelPicture picture = decodeSixelImages(display.encodeImage(console, view), 8, 14);
    EXPECT_EQ(console.canvas().pixels(), before) << "the canvas itself must not change";
    ASSERT_EQ(picture.error, "");
    // Expected: glyph pixels of "A" (colour 14 when printed by the row's first print, 7 after the
    // wrap case's second print), inverted where the cursor covers them.
    const FontGlyph& glyph = fontGlyph('A');
    const int glyphColour = row.column == 81 ? 7 : 14;
    const int left = (row.shownColumn - 1) * 8;
    for (int y = 0; y < 14; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool ink = glyphPixel(glyph, x, y);
        int want = ink ? glyphColour : 0;
        if (y >= row.firstInvertedRow) want = ink ? 0 : 7;
        const Rgb shown = picture.registers.at(picture.at(left + x, 28 + y));
        EXPECT_TRUE(withinOneStep(shown, chartPalette()[static_cast<std::size_t>(want)]))
            << "cell pixel (" << x << ", " << y << ") should show colour " << want;
      }
    }
    // The neighbouring cell is untouched.
    EXPECT_TRUE(withinOneStep(picture.registers.at(picture.at(left - 1, 35)), chartPalette()[0]));
  }
}

// A cell that a line crosses is no text cell: at any cell size the picture carries the entry's
// cursor there, the whole cell in the prompt's colour for overwrite, the lower half for insert.
TEST(GraphicsDisplay, CursorInACellOfThePictureIsInItsPixelsAtAnyCellSize) {
  for (const auto& [reply, width, height] :
       {std::tuple{"\x1b[6;13;6t", 6, 13}, std::tuple{"\x1b[6;14;8t", 8, 14},
        std::tuple{"\x1b[6;20;10t", 10, 20}}) {
    for (const CursorShape shape : {CursorShape::overwrite, CursorShape::insert}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                   (shape == CursorShape::insert ? " insert" : " overwrite"));
      Console console;
      console.enterGraphicsMode();
      console.setColour(7, 1);
      console.drawLine(35, 0, 35, 349, 11);  // down through column 5
      console.locate(3, 5);
      console.setCursorShape(shape);
      GraphicsDisplay display = sixelDisplay(reply);
      TerminalView view;
      const SixelPicture picture =
          decodeSixelImages(display.encodeImage(console, view), width, height);
      ASSERT_EQ(picture.error, "");
      // The share of each half of the cell in the prompt's colour, in percent.
      int upper = 0, lower = 0;
      for (int y = 2 * height; y < 3 * height; ++y) {
        for (int x = 4 * width; x < 5 * width; ++x) {
          const bool ink = withinOneStep(picture.registers.at(picture.at(x, y)), chartPalette()[7]);
          (y < 2 * height + height / 2 ? upper : lower) += ink;
        }
      }
      const int half = width * (height / 2);
      upper = 100 * upper / half;
      lower = 100 * lower / (width * height - half);
      EXPECT_GE(lower, 80) << "upper " << upper << " %, lower " << lower << " %";
      if (shape == CursorShape::insert) {
        EXPECT_LE(upper, 20) << "upper " << upper << " %, lower " << lower << " %";
      } else {
        EXPECT_GE(upper, 80) << "upper " << upper << " %, lower " << lower << " %";
      }
    }
  }
}

}  // namespace
}  // namespace console
