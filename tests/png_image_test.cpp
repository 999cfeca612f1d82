// Pictures of the console as RGB images and PNG files: the colours they show, the round trip
// through a file, reading what another tool wrote, and refusing what cannot be read or written.
#include "console/png/png_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "console/model/graphics_canvas.h"
#include "console/model/text_screen.h"
#include "tests/support/screens.h"

namespace console {
namespace {

// A file name in the test's temporary directory, removed again at the end of the test.
class TempFile {
 public:
  // The process id keeps test processes running at the same time from using the same file. Only
  // the name is built here; no file is created.
  explicit TempFile(const std::string& name)
      : path_(::testing::TempDir() + "png_image_test_" + std::to_string(::getpid()) + "_" + name) {}
  // The result of remove is ignored, because some tests never create the file.
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

using console::testing::blue;
using console::testing::cyan;
using console::testing::lightGrey;
using console::testing::lightRed;
using console::testing::yellow;

TEST(CanvasPng, ShowsDisplayColoursAndSurvivesAFile) {
  Console console;
  console.enterGraphicsMode();
  console.setColour(7, 1);
  console.drawLine(60, 35, 560, 35, 3);
  console.drawLine(60, 285, 560, 40, 14);
  console.printText("A");  // the 'A' has ink at (2, 2) of its cell

  const RgbImage image = canvasImage(console);
  // The size is asserted first, because the pixel positions below make sense only in a 640 x 350
  // image.
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 350);
  // Both ends of a line belong to it, so its start and end points must already have the line's
  // colour.
  EXPECT_EQ(image.at(60, 35), cyan);
  EXPECT_EQ(image.at(560, 35), cyan);
  EXPECT_EQ(image.at(60, 285), yellow);
  EXPECT_EQ(image.at(2, 2), lightGrey);
  EXPECT_EQ(image.at(0, 0), blue);
  EXPECT_EQ(image.at(639, 349), blue);

  TempFile file("canvas.png");
  ASSERT_TRUE(saveCanvasPng(console, file.path()));
  const std::optional<RgbImage> read = readPng(file.path());
  ASSERT_TRUE(read.has_value());
  // PNG compression is lossless, so the picture read back must equal the canvas in every pixel.
  EXPECT_TRUE(*read == image) << "the PNG file differs from the canvas";
}

TEST(TextScreenPng, CellsShowPaletteColoursWithSteadyBlinkAndLowBackgrounds) {
  Console console;
  console.setColour(7, 1);
  console.clearScreen();
  // Adding 16 to the foreground sets blinking, which a still picture shows as plain colour 12.
  // Backgrounds have only eight colours, so 9 appears as 9 - 8 = 1, blue.
  console.setColour(12 + 16, 9);  // blinking light red on background 9, shown as 1
  console.printText("A");
  // The last cell of the screen. Cells are 8 x 14 pixels, so its corner is at x = 79 * 8 = 632 and
  // y = 24 * 14 = 336.
  console.locate(25, 80);
  console.setColour(14, 3);
  console.printText("A");

  const RgbImage image = textScreenImage(console);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 350);
  EXPECT_EQ(image.at(2, 2), lightRed);
  EXPECT_EQ(image.at(0, 0), blue);
  EXPECT_EQ(image.at(8, 0), blue);  // a blank cleared in 7 on 1
  EXPECT_EQ(image.at(632 + 2, 336 + 2), yellow);
  // The glyph has no ink in its corner pixel, so the background colour 3 shows there.
  EXPECT_EQ(image.at(632, 336), cyan);

  TempFile file("text.png");
  ASSERT_TRUE(saveTextScreenPng(console, file.path()));
  const std::optional<RgbImage> read = readPng(file.path());
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(*read == image) << "the PNG file differs from the text screen";
}

TEST(ReadPng, DecodesWhatTheSixelConverterWrites) {
  // 4x6 pixels: colour 1 (red at 100%) fills columns 0-1, colour 2 (blue) columns 2-3.
  TempFile sixel("picture.six");
  TempFile png("picture.png");
  {
    std::ofstream out(sixel.path(), std::ios::binary);
    out << "\x1bPq\"1;1;4;6#1;2;100;0;0#2;2;0;0;100#1~~$#2??~~\x1b\\";
  }
  // The quotes keep a path with spaces in one piece when the shell splits the command.
  const std::string command = "sixel2png < '" + sixel.path() + "' > '" + png.path() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << "sixel2png (package libsixel-bin) is needed";
  const std::optional<RgbImage> image = readPng(png.path());
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 4);
  ASSERT_EQ(image->height, 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 4; ++x) {
      const Rgb expected = x < 2 ? Rgb{0xFF, 0x00, 0x00} : Rgb{0x00, 0x00, 0xFF};
      EXPECT_EQ(image->at(x, y), expected) << x << "," << y;
    }
  }
}

TEST(PngFailures, UnreadableOrUnwritableFilesAreReportedNotHidden) {
  TempFile missing("missing.png");
  EXPECT_FALSE(readPng(missing.path()).has_value()) << "missing file";

  TempFile text("not_a_png.png");
  std::ofstream(text.path()) << "this is no picture\n";
  EXPECT_FALSE(readPng(text.path()).has_value()) << "text file";

  // A whole round trip in memory comes first, so the failure below is due to the shortened data
  // and not to a picture that never decoded.
  const RgbImage small{2, 1, {blue, cyan}};
  const std::vector<unsigned char> bytes = encodePng(small);
  ASSERT_FALSE(bytes.empty());
  ASSERT_EQ(decodePng(bytes), small);
  const std::vector<unsigned char> truncated(bytes.begin(), bytes.begin() + bytes.size() / 2);
  EXPECT_FALSE(decodePng(truncated).has_value()) << "truncated PNG";
  EXPECT_FALSE(decodePng({}).has_value()) << "no bytes";

  EXPECT_TRUE(encodePng(RgbImage{}).empty()) << "empty image";
  // A 2 x 2 image needs four pixels and this one has one, so the encoder must refuse it instead of
  // reading past the end.
  EXPECT_TRUE(encodePng(RgbImage{2, 2, {blue}}).empty()) << "too few pixels for the size";

  // The directories do not exist and writePng is expected to fail, not to create them.
  EXPECT_FALSE(writePng(small, ::testing::TempDir() + "no/such/directory/x.png"));
  // It never enters graphics mode, so there is no canvas to save.
  Console textMode;
  TempFile canvasFile("no_canvas.png");
  EXPECT_FALSE(saveCanvasPng(textMode, canvasFile.path())) << "a console without a canvas";
  EXPECT_FALSE(readPng(canvasFile.path()).has_value()) << "nothing may be left behind";
}

}  // namespace
}  // namespace console
