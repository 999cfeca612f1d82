// The test decoders of the graphics the programs send: sixel images and kitty transmissions back
// to pixels, checked on hand-written strings and on what another encoder (img2sixel) writes.
#include "tests/support/graphics_decoding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/png/png_image.h"

namespace console::testing {
namespace {

// An image as rows of letters: R red, G green, B blue, g grey (128), . black, ? anything else;
// each channel within `tolerance` of those values.
std::vector<std::string> picture(const console::RgbImage& image, int tolerance = 0) {
  const auto is = [tolerance](const console::Rgb& c, int r, int g, int b) {
    return std::abs(c.red - r) <= tolerance && std::abs(c.green - g) <= tolerance &&
           std::abs(c.blue - b) <= tolerance;
  };
  std::vector<std::string> rows;
  for (int y = 0; y < image.height; ++y) {
    std::string row;
    for (int x = 0; x < image.width; ++x) {
      const console::Rgb c = image.at(x, y);
      row += is(c, 255, 0, 0)       ? 'R'
             : is(c, 0, 255, 0)     ? 'G'
             : is(c, 0, 0, 255)     ? 'B'
             : is(c, 128, 128, 128) ? 'g'
             : is(c, 0, 0, 0)       ? '.'
                                    : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(GraphicsDecoding, DecodesSixelImages) {
  // Red down column 0, a run of three blue over row 0, and in the second band red at column 0 and
  // grey (a register defined at its first use) at column 2; the raster attributes say 4 x 7.
  const std::string dcs =
      "\033P0;1;0q\"1;1;4;7#1;2;100;0;0#2;2;0;0;100#1~$#2!3@-#1@?#3;2;50;50;50@\033\\";
  const auto image = sixelImage(dcs);
  ASSERT_TRUE(image);
  const std::vector<std::string> expected = {"BBB.", "R...", "R...", "R...",
                                             "R...", "R...", "R.g."};
  EXPECT_EQ(picture(*image), expected);

  // Without raster attributes the image reaches as far as its sixels.
  const auto small = sixelImage("\033Pq#5;2;0;100;0!2N\033\\");
  ASSERT_TRUE(small);
  EXPECT_EQ(picture(*small), (std::vector<std::string>{"GG", "GG", "GG", "GG"}));

  EXPECT_FALSE(sixelImage("\033_Ga=T;AAAA\033\\"));
  // Colours as hue (blue at 0, red at 120, green at 240), lightness and saturation; greys at
  // saturation 0.  No other colour system.
  for (const auto& [hls, rgb] :
       {std::pair{"120;50;100", Rgb{255, 0, 0}}, std::pair{"0;50;100", Rgb{0, 0, 255}},
        std::pair{"240;50;100", Rgb{0, 255, 0}}, std::pair{"0;67;0", Rgb{171, 171, 171}}}) {
    const auto decoded = sixelImage(std::string("\033Pq#1;1;") + hls + "~\033\\");
    ASSERT_TRUE(decoded) << hls;
    EXPECT_EQ(decoded->pixels[0], rgb) << hls;
  }
  EXPECT_FALSE(sixelImage("\033Pq#1;3;120;50;100~\033\\"));

  const std::vector<std::string> strings = {dcs, "\033_Ga=q,i=1;AAAA\033\\",
                                            "\033Pq#5;2;0;100;0!2N\033\\", "\033_Gi=2\033\\"};
  EXPECT_EQ(lastSixelImage(strings), small);
}

// Several images as one picture, each where the cursor position before it puts it.
TEST(GraphicsDecoding, PlacesSixelImagesByTheirCursorPositions) {
  const std::string red = "#1;2;100;0;0", green = "#2;2;0;100;0";
  const SixelPicture picture = decodeSixelImages(
      "\033[3;2H\033Pq" + red + "#1~~\033\\\033[4;3H\033Pq" + green + "#2~\033\\", 2, 6);
  ASSERT_EQ(picture.error, "");
  EXPECT_EQ(picture.width, 5);
  EXPECT_EQ(picture.height, 24);
  EXPECT_EQ(picture.at(2, 12), 1);
  EXPECT_EQ(picture.at(3, 17), 1);
  EXPECT_EQ(picture.at(4, 18), 2);
  EXPECT_EQ(picture.at(2, 18), -1);
  EXPECT_EQ(picture.at(4, 12), -1);
  EXPECT_EQ(picture.at(0, 0), -1);
  // One register, two colours: the pictures' pixels could not be told apart.
  EXPECT_NE(
      decodeSixelImages("\033Pq" + red + "~\033\\\033[2H\033Pq#1;2;0;100;0~\033\\", 1, 6).error,
      "");
}

TEST(GraphicsDecoding, DecodesWhatImageToSixelWrites) {
  // img2sixel is an encoder of its own: what it makes of a PNG must decode to the same pixels,
  // within the steps of its colour registers.
  if (std::system("command -v img2sixel >/dev/null 2>&1") != 0) GTEST_SKIP() << "no img2sixel";
  console::RgbImage original;
  original.width = 20;
  original.height = 15;
  for (int y = 0; y < original.height; ++y) {
    for (int x = 0; x < original.width; ++x) {
      original.pixels.push_back(x < 7   ? console::Rgb{255, 0, 0}
                                : y < 8 ? console::Rgb{0, 0, 255}
                                        : console::Rgb{0, 255, 0});
    }
  }
  const std::string stem = ::testing::TempDir() + "/harness_image_" + std::to_string(getpid());
  const std::string png = stem + ".png";
  const std::string six = stem + ".six";
  ASSERT_TRUE(console::writePng(original, png));
  ASSERT_EQ(std::system(("img2sixel -o " + six + " " + png + " 2>/dev/null").c_str()), 0);
  std::string dcs;
  {
    std::FILE* file = std::fopen(six.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) dcs.append(buffer, n);
    std::fclose(file);
  }
  std::remove(png.c_str());
  std::remove(six.c_str());
  const auto decoded = sixelImage(dcs);
  ASSERT_TRUE(decoded) << dcs;
  EXPECT_EQ(picture(*decoded, 10), picture(original));
}

TEST(GraphicsDecoding, DecodesKittyTransmissions) {
  struct Case {
    const char* name;
    std::vector<std::string> strings;
    std::optional<std::vector<std::string>> expected;
  };
  const Case table[] = {
      {"RGB in two chunks",
       {"\033_Ga=T,f=24,s=2,v=1,i=3,q=2,m=1;/wAA\033\\", "\033_Gm=0;AAD/\033\\"},
       std::vector<std::string>{"RB"}},
      {"compressed, 2 x 2",
       {"\033_Ga=T,f=24,s=2,v=2,o=z,i=3;eJz7zwAE/4GQS0QOABhYAzo=\033\\"},
       std::vector<std::string>{"RB", "G?"}},
      {"RGBA onto black",
       {"\033_Ga=t,f=32,s=2,v=1;/wAA/wAA/wA=\033\\"},
       std::vector<std::string>{"R."}},
      {"the last complete one counts",
       {"\033_Ga=T,f=24,s=2,v=1;/wAAAAD/\033\\", "\033_Ga=q,i=9,s=1,v=1,f=24;AAAA\033\\",
        "\033_Ga=d,d=I,i=3\033\\", "\033_Ga=T,f=24,s=2,v=1,m=1;AAAA\033\\"},
       std::vector<std::string>{"RB"}},
      {"the wrong size", {"\033_Ga=T,f=24,s=3,v=1;/wAAAAD/\033\\"}, std::nullopt},
      {"none", {"\033Pq~\033\\", "\033_Ga=q,i=1;AAAA\033\\"}, std::nullopt},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    const auto image = lastKittyImage(c.strings);
    ASSERT_EQ(image.has_value(), c.expected.has_value());
    if (image) {
      EXPECT_EQ(picture(*image), *c.expected);
    }
  }
}

}  // namespace
}  // namespace console::testing
