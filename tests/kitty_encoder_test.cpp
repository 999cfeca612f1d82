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

#include "tests/support/graphics_checks.h"
#include "tests/support/graphics_decoding.h"

namespace console {
namespace {

using namespace console::testing;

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
    std::string pixels = decodeBase64(payload).value_or("<bad base64>");
    if (compress) pixels = inflateZlib(pixels, rgb.size()).value_or("<zlib error>");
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

}  // namespace
}  // namespace console
