// The kitty encoder: chunks, base64 and the reply to the query.
#include "console/graphics/kitty_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/graphics/indexed_png.h"
#include "console/graphics/sixel_encoder.h"
#include "console/png/png_image.h"
#include "tests/support/graphics_checks.h"
#include "tests/support/graphics_decoding.h"

namespace console {
namespace {

using namespace console::testing;

// A PNG of noise, far longer than a chunk: chunks of at most 4096 characters, the keys on the
// first, and their payloads join to the very PNG, which shows the picture in its palette.
TEST(KittyEncoder, LargePngIsSplitIntoChunks) {
  // The fixed seed gives the same noise in each run. Noise hardly compresses, so the PNG stays
  // long enough for the check below that its base64 text exceeds three chunks.
  std::mt19937 random(11);
  const int width = 200;
  const int height = 140;
  std::vector<std::uint8_t> pixels(width * height);
  // The remainder keeps each pixel in 0 to 15, because the pixel later serves as the index into
  // paletteTable.
  for (auto& p : pixels) p = static_cast<std::uint8_t>(random() % 16);
  const std::string png = indexedPng(IndexedImage{width, height, pixels.data()}, paletteTable);
  ASSERT_FALSE(png.empty());
  std::string out;
  KittyPlacement placement;
  placement.imageId = 9;
  placement.columns = 10;
  placement.rows = 5;
  appendKittyPng(png, placement, out);
  const std::string payload = joinKittyChunks(out, "a=T,f=100,i=9,p=1,q=2,C=1,c=10,r=5");
  EXPECT_GT(payload.size(), 3 * kittyChunkBytes);
  // Text that does not decode turns into a string unlike the PNG, so the next assertion fails with
  // a readable value instead of reading an empty optional.
  const std::string bytes = decodeBase64(payload).value_or("<bad base64>");
  ASSERT_EQ(bytes, png);
  const auto image = decodePng(std::vector<unsigned char>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, width);
  ASSERT_EQ(image->height, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(image->at(x, y), paletteTable[pixels[static_cast<std::size_t>(y * width + x)]])
          << x << ", " << y;
    }
  }
}

// The four bytes 89 50 4E 47 become "iVBORw==". The placement sets no columns or rows, so the keys
// c and r are absent, and the single chunk carries both the keys and m=0, the mark of the last
// chunk.
TEST(KittyEncoder, SmallPngIsOneChunk) {
  const std::string png = "\x89PNG";
  std::string out;
  KittyPlacement placement;
  placement.imageId = 5;
  appendKittyPng(png, placement, out);
  EXPECT_EQ(out, "\x1b_Ga=T,f=100,i=5,p=1,q=2,C=1,m=0;iVBORw==\x1b\\");
}

TEST(KittyEncoder, Base64PadsTheLastGroup) {
  // For "fo" the 16 bits split into 25, 38 and 60, the last filled up with two zero bits, which
  // gives "Zm8" and one "=". The row ff fe has the top bits set, so sign extension of a char would
  // show there.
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
  // The ids 3 and 310 share digits with 31, so comparing only a prefix would accept one of them. A
  // further key such as p=0 does no harm, but a missing id, another letter after the underscore or
  // an error text must fail.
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

}  // namespace
}  // namespace console
