// The canvas on terminals: the probe's decisions, sixel and kitty images decoded back to pixels,
// the character fallback and the entry cursor drawn into both.
#include "console/graphics_display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/braille_fallback.h"
#include "console/console_font.h"
#include "console/deflate_stream.h"
#include "console/graphics_canvas.h"
#include "console/kitty_encoder.h"
#include "console/png_image.h"
#include "console/sixel_encoder.h"
#include "tests/support/graphics_decoding.h"

namespace console {
namespace {

using namespace console::testing;

// The palette of the canvas in the programs' colours: colour 0 shows blue.
std::array<Rgb, 16> chartPalette() {
  std::array<Rgb, 16> palette = paletteTable;
  palette[0] = Rgb{0x00, 0x00, 0xAA};
  return palette;
}

// Every pixel of `picture` shows the palette colour of `expected` at that pixel.
void expectSixelShows(const SixelPicture& picture, const std::vector<std::uint8_t>& expected,
                      int width, int height, const std::array<Rgb, 16>& palette) {
  ASSERT_EQ(picture.error, "");
  ASSERT_EQ(picture.width, width);
  ASSERT_EQ(picture.height, height);
  EXPECT_EQ(picture.outside, 0);
  // Every register is selected on its own before it paints, so terminals that take a
  // definition as selecting it and terminals that do not show the same picture.
  EXPECT_EQ(picture.paintedAfterDefinitionOnly, 0);
  int wrong = 0;
  for (int y = 0; y < height && wrong < 5; ++y) {
    for (int x = 0; x < width && wrong < 5; ++x) {
      const int colour = expected[static_cast<std::size_t>(y * width + x)];
      const int reg = picture.at(x, y);
      const auto found = picture.registers.find(reg);
      if (reg < 0 || found == picture.registers.end() ||
          !withinOneStep(found->second, palette[static_cast<std::size_t>(colour)])) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") should show colour " << colour
                      << ", painted by register " << reg;
        ++wrong;
      }
    }
  }
}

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

TEST(SixelEncoder, UsesRunLengthsAndNoTrailingBand) {
  std::vector<std::uint8_t> pixels(640 * 12, 0);
  std::string out;
  SixelEncoder encoder;
  encoder.encode(IndexedImage{640, 12, pixels.data()}, paletteTable, out);
  // Two full bands of one colour, defined and then selected: "#0;2;0;0;0#0!640~-!640~" and
  // nothing more.
  EXPECT_EQ(out, "\x1bP0;1q\"1;1;640;12#0;2;0;0;0#0!640~-!640~\x1b\\");
}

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
  EXPECT_EQ(sixel.enterBytes(), "\x1b[?80h");
  EXPECT_EQ(sixel.leaveBytes(), "\x1b[?80l");
  GraphicsDisplay kitty(false, {}, 25, 80);
  kitty.takeReply("\x1b_Gi=31;OK\x1b\\");
  kitty.takeReply("\x1b[?62c");
  EXPECT_EQ(kitty.enterBytes(), "");
  EXPECT_EQ(kitty.leaveBytes(), "\x1b_Ga=d,d=I,i=31,q=2\x1b\\");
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
};

GraphicsDisplay sixelDisplay(const std::string& cellReply = "\x1b[6;14;8t") {
  GraphicsDisplay display(false, {}, 25, 80);
  display.takeReply(cellReply);
  display.takeReply("\x1b[?62;4;22c");
  return display;
}

TEST_F(CanvasFixture, SixelImageShowsTheCanvasAtHome) {
  GraphicsDisplay display = sixelDisplay();
  const std::string bytes = display.encodeImage(console);
  // Home, then the image.  No cursor save (ESC 7) or restore (ESC 8): in some terminals they
  // would overwrite the cursor saved by the switch to the alternate screen.
  EXPECT_TRUE(bytes.starts_with("\x1b[H\x1bP")) << bytes.substr(0, 20);
  EXPECT_TRUE(bytes.ends_with("\x1b\\"));
  EXPECT_EQ(bytes.find("\0337"), std::string::npos);
  EXPECT_EQ(bytes.find("\0338"), std::string::npos);
  expectSixelShows(decodeSixel(bytes), pixels(), 640, 350, chartPalette());
}

// sixel2png is a decoder of its own; its picture must match the canvas colour for colour.
TEST_F(CanvasFixture, SixelImageReadsBackThroughSixel2png) {
  if (std::system("command -v sixel2png >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sixel2png";
  GraphicsDisplay display = sixelDisplay();
  const std::string bytes = display.encodeImage(console);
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
  const SixelPicture picture = decodeSixel(display.encodeImage(console));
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
  // The frame's left edge, canvas x = 60, covers image x 75 and 76 (60 * 10 / 8 = 75 up to
  // 61 * 10 / 8 = 76.25); its top edge, canvas y = 35, covers image y 50 (35 * 20 / 14 = 50 up
  // to 36 * 20 / 14 = 51.4).
  for (int y : {60, 200, 400}) {
    EXPECT_EQ(colourAt(74, y), 1) << y;
    EXPECT_EQ(colourAt(75, y), 3) << y;
    EXPECT_EQ(colourAt(76, y), 3) << y;
    EXPECT_EQ(colourAt(77, y), 1) << y;
  }
  for (int x : {100, 400, 699}) {
    EXPECT_EQ(colourAt(x, 49), 1) << x;
    EXPECT_EQ(colourAt(x, 50), 3) << x;
    EXPECT_EQ(colourAt(x, 51), 3) << x;
    EXPECT_EQ(colourAt(x, 52), 1) << x;
  }
  // Every image pixel shows one of the canvas's colours: no smoothing.
  for (int y = 0; y < 500; y += 7) {
    for (int x = 0; x < 800; x += 3) {
      const int n = colourAt(x, y);
      ASSERT_TRUE(n == 1 || n == 3 || n == 7 || n == 12) << x << ", " << y << ": " << n;
    }
  }
}

// Kitty chunks: the control keys on the first, m=1 on all but the last, payloads of at most
// 4096 characters that join to the zlib stream of the RGB pixels.
// The payloads of the chunks joined, after checking the keys of each chunk and its size.
std::string joinKittyChunks(std::string_view bytes, const std::string& firstKeys) {
  const std::vector<KittyChunk> chunks = kittyChunks(bytes);
  EXPECT_FALSE(chunks.empty());
  std::string payload;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const bool last = i + 1 == chunks.size();
    const std::string more = last ? "m=0" : "m=1";
    EXPECT_EQ(chunks[i].keys, i == 0 ? firstKeys + "," + more : more) << "chunk " << i;
    EXPECT_LE(chunks[i].payload.size(), kittyChunkBytes) << "chunk " << i;
    if (!last) {
      EXPECT_EQ(chunks[i].payload.size() % 4, 0u) << "chunk " << i;
    }
    payload += chunks[i].payload;
  }
  return payload;
}

TEST_F(CanvasFixture, KittyImageIsChunkedCompressedRgb) {
  GraphicsDisplay display(false, {}, 25, 80);
  display.takeReply("\x1b_Gi=31;OK\x1b\\");
  display.takeReply("\x1b[?62;22c");
  ASSERT_EQ(display.method(), GraphicsMethod::kitty);
  const std::string bytes = display.encodeImage(console);
  EXPECT_TRUE(bytes.starts_with("\x1b[H\x1b_G"));
  EXPECT_TRUE(bytes.ends_with("\x1b\\"));
  EXPECT_EQ(bytes.find("\0337"), std::string::npos);
  const std::string payload =
      joinKittyChunks(bytes, "a=T,f=24,s=640,v=350,i=31,p=1,q=2,C=1,o=z,c=80,r=25");
  const std::string rgb = inflate(decodeBase64(payload), 640 * 350 * 3);
  ASSERT_EQ(rgb.size(), 640u * 350u * 3u) << rgb.substr(0, 40);
  const std::array<Rgb, 16> palette = chartPalette();
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) {
      const Rgb& want = palette[static_cast<std::size_t>(console.canvas().pixel(x, y))];
      const std::size_t i = static_cast<std::size_t>(y * 640 + x) * 3;
      const Rgb got{static_cast<std::uint8_t>(rgb[i]), static_cast<std::uint8_t>(rgb[i + 1]),
                    static_cast<std::uint8_t>(rgb[i + 2])};
      ASSERT_EQ(got, want) << "pixel (" << x << ", " << y << ")";  // exact colours
    }
  }
}

TEST(KittyEncoder, LargeImageIsSplitIntoChunks) {
  std::mt19937 random(11);
  const int width = 100;
  const int height = 70;
  std::vector<std::uint8_t> rgb(width * height * 3);
  for (auto& b : rgb) b = static_cast<std::uint8_t>(random());
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    std::string out;
    KittyPlacement placement;
    placement.imageId = 9;
    placement.compress = compress;
    appendKittyImage(rgb.data(), width, height, placement, out);
    const std::string payload = joinKittyChunks(
        out, std::string("a=T,f=24,s=100,v=70,i=9,p=1,q=2,C=1") + (compress ? ",o=z" : ""));
    // 21000 bytes of noise take 28000 characters: seven chunks (more when compressed).
    EXPECT_GE(payload.size(), 28000u);
    std::string pixels = decodeBase64(payload);
    if (compress) pixels = inflate(pixels, rgb.size());
    EXPECT_EQ(pixels, std::string(rgb.begin(), rgb.end()));
  }
}

TEST(KittyEncoder, SmallImageIsOneChunkAndPlain) {
  const std::uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
  std::string out;
  KittyPlacement placement;
  placement.imageId = 5;
  placement.compress = false;
  appendKittyImage(rgb, 2, 1, placement, out);
  EXPECT_EQ(out, "\x1b_Ga=T,f=24,s=2,v=1,i=5,p=1,q=2,C=1,m=0;AQIDBAUG\x1b\\");
}

TEST(KittyEncoder, Base64PadsTheLastGroup) {
  const struct {
    std::string bytes;
    std::string text;
  } table[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
  for (const auto& row : table) {
    std::string out;
    appendBase64(reinterpret_cast<const std::uint8_t*>(row.bytes.data()), row.bytes.size(), out);
    EXPECT_EQ(out, row.text) << row.bytes;
  }
}

TEST(KittyEncoder, QueryReplyMustBeOkForItsImage) {
  const struct {
    std::string reply;
    bool ok;
  } table[] = {{"\x1b_Gi=31;OK\x1b\\", true},
               {"\x1b_Gi=31,p=0;OK\x1b\\", true},
               {"\x1b_Gi=31;ENOENT:not found\x1b\\", false},
               {"\x1b_Gi=3;OK\x1b\\", false},
               {"\x1b_Gi=310;OK\x1b\\", false},
               {"\x1b_G;OK\x1b\\", false},
               {"\x1b_Xi=31;OK\x1b\\", false}};
  for (const auto& row : table) EXPECT_EQ(isKittyQueryOk(row.reply, 31), row.ok) << row.reply;
}

// The compressor's stream must inflate with zlib to the very bytes, on data with long runs, with
// rows that repeat, and on noise that gives no matches at all.
TEST(DeflateStream, InflatesBackWithZlib) {
  std::mt19937 random(3);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs;
  inputs.push_back({"empty", {}});
  inputs.push_back({"one byte", {42}});
  inputs.push_back({"a long run", std::vector<std::uint8_t>(100000, 7)});
  std::vector<std::uint8_t> noise(70000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  inputs.push_back({"noise", noise});
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 300; ++x) {
      const std::uint8_t v = static_cast<std::uint8_t>((x % 37 == 0 || y % 9 == 0) ? 200 : x / 3);
      rows.insert(rows.end(), {v, static_cast<std::uint8_t>(v / 2), 255});
    }
  }
  inputs.push_back({"repeating rows", rows});
  for (const auto& [name, data] : inputs) {
    std::string stream;
    appendZlibStream(data.data(), data.size(), 3, 900, stream);
    const std::string back = inflate(stream, data.size() + 1);
    EXPECT_EQ(back, std::string(data.begin(), data.end())) << name;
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
    const SixelPicture picture = decodeSixel(display.encodeImage(console));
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

// ---------------------------------------------------------------------------------------------
// The character fallback.

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

// Columns `first`..`last` of one row of the grid as text.
std::string gridText(const DisplayGrid& grid, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += utf8(displayCellAt(grid, row, column).glyph);
  }
  return text;
}

TEST(CharacterFallback, LinesBecomeBrailleAndTextStaysText) {
  Console console;
  console.enterGraphicsMode();
  console.setColour(7, 1);
  // Row 1: a horizontal line on pixel row 0 through cells 1 and 2 and half of cell 3.
  console.drawLine(0, 0, 19, 0, 3);
  // Row 2: a vertical line at x = 4 over the whole of cell (2, 1) and a diagonal in (2, 2).
  console.drawLine(4, 14, 4, 27, 11);
  console.drawLine(8, 14, 15, 27, 12);
  // Row 2, cell 3, at the edges of the dot rows: pixel rows 6 and 7 (dot rows 1 and 2) on the
  // left, rows 3 and 4 (dot rows 0 and 1) on the right.
  console.drawLine(16, 20, 16, 21, 15);
  console.drawLine(23, 17, 23, 18, 15);
  // Row 3: text over a line: the characters win, the rest of the line stays dots.
  console.drawLine(0, 35, 63, 35, 3);
  console.locate(3, 2);
  console.setColour(14, 1);
  console.printText("Hi");

  DisplayGrid grid;
  GraphicsDisplay display(true, {}, 25, 80);
  display.fallbackCells(console, grid);
  // Dots 1 and 4 (the top row) are 0x09, the whole right column 0xB8.  The diagonal stands left
  // in pixel rows 0-6 (dots 1, 2) and right in rows 7-13 (dots 6, 8): 0xA3.  Cell 3: dots 2, 3
  // on the left and 4, 5 on the right: 0x1E.
  EXPECT_EQ(gridText(grid, 1, 1, 4), "\u2809\u2809\u2801 ");
  EXPECT_EQ(gridText(grid, 2, 1, 4), "\u28B8\u28A3\u281E ");
  EXPECT_EQ(gridText(grid, 3, 1, 9), "\u2824Hi\u2824\u2824\u2824\u2824\u2824 ");

  const Rgb blue{0x00, 0x00, 0xAA};
  const struct {
    int row, column;
    Rgb foreground;
  } colours[] = {{1, 1, paletteTable[3]},  {2, 1, paletteTable[11]}, {2, 2, paletteTable[12]},
                 {3, 2, paletteTable[14]}, {3, 3, paletteTable[14]}, {3, 4, paletteTable[3]}};
  for (const auto& c : colours) {
    const DisplayCell& cell = displayCellAt(grid, c.row, c.column);
    EXPECT_EQ(cell.foreground, c.foreground) << c.row << ", " << c.column;
    EXPECT_EQ(cell.background, blue) << c.row << ", " << c.column;
  }
  // An empty cell is a blank on the colour-0 display colour.
  EXPECT_EQ(displayCellAt(grid, 20, 40), (DisplayCell{U' ', blue, blue, false}));
}

TEST(CharacterFallback, DotsTakeTheCellsDominantColour) {
  Console console;
  console.enterGraphicsMode();
  console.drawLine(0, 0, 7, 0, 12);  // 8 pixels of 12
  console.drawLine(0, 5, 2, 5, 11);  // 3 of 11
  DisplayGrid grid;
  characterFallback(console, grid);
  EXPECT_EQ(displayCellAt(grid, 1, 1).foreground, paletteTable[12]);
  EXPECT_EQ(displayCellAt(grid, 1, 1).glyph, U'\u280B');  // dots 1, 4 and 2
}

TEST(CharacterFallback, CursorShowsAsAnInvertedCell) {
  const Rgb blue{0x00, 0x00, 0xAA};
  const Rgb white = paletteTable[7];
  const struct {
    const char* name;
    CursorShape shape;
    bool onText;
    DisplayCell expected;
  } table[] = {
      {"overwrite on a blank", CursorShape::overwrite, false, {U' ', blue, white, false}},
      {"overwrite on text", CursorShape::overwrite, true, {U'5', blue, white, false}},
      {"insert on a blank", CursorShape::insert, false, {U'\u2584', white, blue, false}},
      {"insert on text", CursorShape::insert, true, {U'5', blue, white, false}},
      {"hidden", CursorShape::hidden, true, {U'5', paletteTable[14], blue, false}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    Console console;
    console.enterGraphicsMode();
    console.setColour(14, 1);
    console.locate(9, 42);
    if (row.onText) console.printText("5");
    console.setColour(7, 1);
    console.locate(9, 42);
    console.setCursorShape(row.shape);
    DisplayGrid grid;
    characterFallback(console, grid);
    EXPECT_EQ(displayCellAt(grid, 9, 42), row.expected);
    EXPECT_EQ(displayCellAt(grid, 9, 43), (DisplayCell{U' ', blue, blue, false}));
  }
}

TEST(CharacterFallback, PcCharactersMapToUnicode) {
  const struct {
    unsigned char code;
    char32_t shown;
  } table[] = {{'A', U'A'}, {'~', U'~'}, {0, U' '},   {1, U'\u263A'}, {127, U'\u2302'}, {128, U'Ç'},
               {176, U'░'}, {196, U'─'}, {219, U'█'}, {254, U'■'},    {255, U'\u00A0'}};
  for (const auto& row : table) EXPECT_EQ(pcCharacter(row.code), row.shown) << int{row.code};
}

}  // namespace
}  // namespace console
