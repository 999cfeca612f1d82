// The sixel encoder: colour levels in whole percent, pictures decoded back to their pixels, run
// lengths.
#include "console/graphics/sixel_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/model/screen_types.h"
#include "tests/support/graphics_checks.h"
#include "tests/support/graphics_decoding.h"

namespace console {
namespace {

using namespace console::testing;

TEST(SixelEncoder, PercentIsTheNearestWholePercent) {
  const struct {
    std::uint8_t channel;
    int percent;
  } table[] = {{0x00, 0}, {0x55, 33}, {0xAA, 67}, {0xFF, 100}, {1, 0}, {2, 1}, {128, 50}};
  for (const auto& row : table) {
    EXPECT_EQ(sixelPercent(row.channel), row.percent) << "channel " << int{row.channel};
  }
}

// Odd sizes on purpose: the last band has 5 rows, and the colours appear in only some bands.
TEST(SixelEncoder, DecodesBackToThePixels) {
  const int width = 13;
  const int height = 11;
  std::vector<std::uint8_t> pixels(width * height, 1);
  for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(2 * width + x)] = 3;  // a row
  for (int y = 0; y < height; ++y) pixels[static_cast<std::size_t>(y * width + 12)] = 14;
  pixels[static_cast<std::size_t>(7 * width + 4)] = 12;  // a lone pixel in the second band
  for (int x = 5; x < 11; ++x) pixels[static_cast<std::size_t>(10 * width + x)] = 15;
  std::string out;
  SixelEncoder encoder;
  encoder.encode(IndexedImage{width, height, pixels.data()}, paletteTable, out);

  EXPECT_TRUE(out.starts_with("\x1bP")) << out;
  EXPECT_NE(out.find("q\"1;1;13;11"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\x1b\\")) << out;
  const SixelPicture picture = decodeSixel(out);
  expectSixelShows(picture, pixels, width, height, paletteTable);
  EXPECT_EQ(picture.ratioNumerator, 1);
  EXPECT_EQ(picture.ratioDenominator, 1);
  // Only the five colours present are defined, each once.
  EXPECT_EQ(picture.defineOrder.size(), 5u) << out;
  EXPECT_EQ(picture.registers.size(), 5u) << out;
}

TEST(SixelEncoder, RandomPicturesDecodeBack) {
  std::mt19937 random(7);
  for (const auto& [width, height] : {std::pair{1, 1}, {5, 6}, {64, 7}, {17, 12}, {100, 37}}) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
    for (auto& p : pixels) p = static_cast<std::uint8_t>(random() % 16);
    std::string out;
    SixelEncoder encoder;
    encoder.encode(IndexedImage{width, height, pixels.data()}, paletteTable, out);
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    expectSixelShows(decodeSixel(out), pixels, width, height, paletteTable);
  }
}

// Pixels the terminal shows already may stay unpainted (transparent); every pixel painted, even
// one of those, shows its own colour, whatever the first colour of its band paints over.
TEST(SixelEncoder, PixelsShownAlreadyStayUnpaintedOrInTheirColour) {
  std::mt19937 random(11);
  for (const auto& [width, height] : {std::pair{1, 1}, {23, 6}, {64, 13}, {200, 37}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const auto size = static_cast<std::size_t>(width * height);
    std::vector<std::uint8_t> pixels(size), shown(size);
    // Runs of few colours, as in a chart, and pixels shown already in runs too.
    for (std::size_t i = 0; i < size; ++i) {
      pixels[i] =
          random() % 5 == 0 || i == 0 ? static_cast<std::uint8_t>(random() % 4) : pixels[i - 1];
      shown[i] =
          random() % 4 == 0 || i == 0 ? static_cast<std::uint8_t>(random() % 2) : shown[i - 1];
    }
    std::string out;
    SixelEncoder encoder;
    encoder.encode(IndexedImage{width, height, pixels.data()}, paletteTable, out, shown.data());
    const SixelPicture picture = decodeSixel(out);
    ASSERT_EQ(picture.error, "");
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    int unpaintedNeeded = 0, unpainted = 0, wrong = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const int painted = picture.painted[i];
      if (painted < 0) {
        ++unpainted;
        unpaintedNeeded += shown[i] == 0 ? 1 : 0;
      } else if (!withinOneStep(picture.registers.at(painted), paletteTable[pixels[i]])) {
        ++wrong;
      }
    }
    EXPECT_EQ(unpaintedNeeded, 0);
    EXPECT_EQ(wrong, 0);
    if (size > 1) {
      EXPECT_GT(unpainted, 0) << "pixels shown already are painted all the same";
    }
  }
}

// A colour painted before others runs through their pixels, which they paint over: row 0 of 3
// runs on under 9 in one run, not in three.  0, broken up by the pixels of 12, goes first.
TEST(SixelEncoder, ColoursRunThroughThePixelsOfThoseAfterThem) {
  std::vector<std::uint8_t> pixels(12 * 6, 0);
  for (int x = 0; x < 12; ++x) pixels[static_cast<std::size_t>(x)] = x >= 4 && x < 8 ? 9 : 3;
  for (const auto& [x, y] : {std::pair{1, 2}, {3, 4}, {5, 1}, {8, 3}, {10, 2}, {11, 5}}) {
    pixels[static_cast<std::size_t>(y * 12 + x)] = 12;
  }
  std::string out;
  SixelEncoder encoder;
  encoder.encode(IndexedImage{12, 6, pixels.data()}, paletteTable, out);
  expectSixelShows(decodeSixel(out), pixels, 12, 6, paletteTable);
  EXPECT_EQ(out,
            "\x1bP0;1q\"1;1;12;6#0;2;0;0;0#0!12}$#1;2;0;67;67#1!12@$#2;2;33;33;100#2!4?!4@"
            "$#3;2;100;33;33#3?C?O?A??G?C_\x1b\\");
}

// Registers are numbered in the order the colours are first used, so that the colours of a chart
// select with one digit, and a colour keeps its register in the encoder's later images.
TEST(SixelEncoder, RegistersInTheOrderOfFirstUseKeptForLaterImages) {
  SixelEncoder encoder;
  // Left half 14, right half 9.
  std::vector<std::uint8_t> first(8 * 6, 9);
  for (int y = 0; y < 6; ++y) std::fill_n(first.begin() + y * 8, 4, std::uint8_t{14});
  std::string out;
  encoder.encode(IndexedImage{8, 6, first.data()}, paletteTable, out);
  const SixelPicture one = decodeSixel(out);
  expectSixelShows(one, first, 8, 6, paletteTable);
  const std::map<int, Rgb> firstRegisters = one.registers;
  ASSERT_EQ(firstRegisters.size(), 2u) << out;
  EXPECT_EQ(firstRegisters.begin()->first, 0) << out;
  EXPECT_EQ(firstRegisters.rbegin()->first, 1) << out;

  // Then 9 above 3: 9 keeps its register, 3 takes the next.
  std::vector<std::uint8_t> second(8 * 12, 9);
  std::fill(second.begin() + 8 * 6, second.end(), std::uint8_t{3});
  out.clear();
  encoder.encode(IndexedImage{8, 12, second.data()}, paletteTable, out);
  const SixelPicture two = decodeSixel(out);
  expectSixelShows(two, second, 8, 12, paletteTable);
  EXPECT_EQ(two.at(0, 0), one.at(7, 0)) << out;
  EXPECT_EQ(two.at(0, 11), 2) << out;
}

TEST(SixelEncoder, UsesRunLengthsAndNoTrailingBand) {
  std::vector<std::uint8_t> pixels(640 * 12, 0);
  std::string out;
  SixelEncoder encoder;
  encoder.encode(IndexedImage{640, 12, pixels.data()}, paletteTable, out);
  // Two full bands of one colour, defined and then selected: "#0;2;0;0;0#0!640~-!640~" and
  // nothing more.
  EXPECT_EQ(out, "\x1bP0;1q\"1;1;640;12#0;2;0;0;0#0!640~-!640~\x1b\\");
}

// A grey from 10% on is defined by its lightness (hue and saturation 0), shorter than its three
// equal percentages; other colours, and black, by their red, green and blue.
TEST(SixelEncoder, DefinesGreysByTheirLightness) {
  for (const auto& [colour, definition] :
       {std::pair{15, "#0;1;0;100;0#0"}, std::pair{7, "#0;1;0;67;0#0"},
        std::pair{8, "#0;1;0;33;0#0"}, std::pair{0, "#0;2;0;0;0#0"},
        std::pair{11, "#0;2;33;100;100#0"}}) {
    SCOPED_TRACE(colour);
    const std::vector<std::uint8_t> pixels(4 * 6, static_cast<std::uint8_t>(colour));
    std::string out;
    SixelEncoder{}.encode(IndexedImage{4, 6, pixels.data()}, paletteTable, out);
    EXPECT_EQ(out, std::string("\x1bP0;1q\"1;1;4;6") + definition + "!4~\x1b\\");
    expectSixelShows(decodeSixel(out), pixels, 4, 6, paletteTable);
  }
}

}  // namespace
}  // namespace console
