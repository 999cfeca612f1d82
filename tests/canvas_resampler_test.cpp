// The canvas at other cell sizes: no drawn pixel lost between the sampled rows and columns, no
// 1-pixel stroke thickened when shrinking, and the higher rank winning where drawn pixels meet.
#include "console/graphics/canvas_resampler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console/model/graphics_canvas.h"
#include "console/model/text_screen.h"

namespace console {
namespace {

struct Size {
  const char* name;
  int width, height;
};
// 80x25 cells of 6x13, 8x13, 7x14, 10x20 and 11x23 pixels.
const Size sizes[] = {{"6x13", 480, 325},
                      {"8x13", 640, 325},
                      {"7x14", 560, 350},
                      {"10x20", 800, 500},
                      {"11x23", 880, 575}};

std::vector<std::uint8_t> resample(const GraphicsCanvas& canvas, const Size& size) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint32_t> scratch;
  resampleKeepingInk(canvas.pixels().data(), canvas.inkRanks().data(), canvasWidth, canvasHeight,
                     size.width, size.height, out, scratch);
  return out;
}

// Rows of the target that hold `colour`, and whether each of them holds it all along the line.
int rowsWith(const std::vector<std::uint8_t>& image, const Size& size, int colour, bool& whole) {
  int rows = 0;
  whole = true;
  for (int y = 0; y < size.height; ++y) {
    int count = 0;
    for (int x = 0; x < size.width; ++x)
      count += image[static_cast<std::size_t>(y * size.width + x)] == colour;
    if (count == 0) continue;
    ++rows;
    whole = whole && count == size.width;
  }
  return rows;
}

TEST(CanvasResampler, AFlatLineOnAnyRowStaysOneWholeRow) {
  for (const Size& size : sizes) {
    // Rows 41, 55, ... 279 are the last of their text cells: at 13-pixel cells nearest neighbour
    // alone never samples them.
    for (const int y : {35, 41, 55, 160, 279, 285, 349}) {
      GraphicsCanvas canvas;
      canvas.drawLine(0, y, 639, y, 11);
      bool whole = false;
      const int rows = rowsWith(resample(canvas, size), size, 11, whole);
      if (size.height < canvasHeight) {
        EXPECT_EQ(rows, 1) << size.name << ", row " << y;
      } else {
        EXPECT_GE(rows, 1) << size.name << ", row " << y;
      }
      EXPECT_TRUE(whole) << size.name << ", row " << y;
    }
  }
}

TEST(CanvasResampler, EveryDrawnPixelShowsInk) {
  std::mt19937 random(5);
  for (const Size& size : sizes) {
    GraphicsCanvas canvas;
    for (int n = 0; n < 40; ++n) {
      canvas.drawLine(static_cast<int>(random() % 640), static_cast<int>(random() % 350),
                      static_cast<int>(random() % 640), static_cast<int>(random() % 350),
                      static_cast<int>(random() % 15 + 1));
    }
    for (int column = 1; column <= 80; column += 3) {
      canvas.drawCharacter(static_cast<int>(random() % 25 + 1), column, ".:|!i"[random() % 5], 7);
    }
    const std::vector<std::uint8_t> image = resample(canvas, size);
    int lost = 0;
    for (int y = 0; y < canvasHeight; ++y) {
      for (int x = 0; x < canvasWidth; ++x) {
        if (canvas.inkRanks()[static_cast<std::size_t>(y * canvasWidth + x)] == 0) continue;
        const int tx = (2 * x + 1) * size.width / (2 * canvasWidth);
        const int ty = (2 * y + 1) * size.height / (2 * canvasHeight);
        lost += image[static_cast<std::size_t>(ty * size.width + tx)] == 0;
      }
    }
    EXPECT_EQ(lost, 0) << size.name;
  }
}

// The dot of ".900" in a 6-pixel cell: columns 3 and 7 of every 8-pixel cell are never sampled
// from the target's centres, yet a dot there is kept.
TEST(CanvasResampler, TextDotsSurviveNarrowCells) {
  const Size narrow = sizes[0];
  for (const int x : {3, 7, 11, 8 * 40 + 3}) {
    GraphicsCanvas canvas;
    canvas.drawLine(x, 300, x, 301, 7);
    const std::vector<std::uint8_t> image = resample(canvas, narrow);
    int ink = 0;
    for (const std::uint8_t colour : image) ink += colour == 7;
    EXPECT_GE(ink, 1) << "x " << x;
    EXPECT_LE(ink, 2) << "x " << x << ": not thickened";
  }
}

TEST(CanvasResampler, TheHigherRankWinsWhereDrawnPixelsMeet) {
  // Four pixels onto two: the first two meet in target pixel 0, the last two in pixel 1.
  const std::uint8_t colours[] = {3, 12, 0, 15};
  const std::uint32_t ranks[] = {5, 9, 0, 2};
  std::vector<std::uint8_t> out;
  std::vector<std::uint32_t> scratch;
  resampleKeepingInk(colours, ranks, 4, 1, 2, 1, out, scratch);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{12, 15}));
  const std::uint32_t swapped[] = {9, 5, 0, 2};
  resampleKeepingInk(colours, swapped, 4, 1, 2, 1, out, scratch);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{3, 15}));
}

TEST(CanvasResampler, TextOutranksLinesAndLaterOutranksEarlier) {
  GraphicsCanvas canvas;
  canvas.drawLine(0, 0, 10, 0, 3);
  canvas.drawLine(0, 1, 10, 1, 11);
  const std::uint32_t frame = canvas.inkRanks()[0];
  const std::uint32_t line = canvas.inkRanks()[static_cast<std::size_t>(canvasWidth)];
  EXPECT_GT(line, frame);
  canvas.drawCharacter(2, 1, 'X', 7);
  std::uint32_t text = 0;
  for (int y = 14; y < 28; ++y) {
    for (int x = 0; x < 8; ++x)
      text = std::max(text, canvas.inkRanks()[static_cast<std::size_t>(y * canvasWidth + x)]);
  }
  EXPECT_GT(text, line);
  canvas.drawLine(0, 20, 7, 20, 12);  // a later line over the text still ranks below it
  EXPECT_LT(canvas.inkRanks()[static_cast<std::size_t>(20 * canvasWidth + 7)], text);
}

}  // namespace
}  // namespace console
