// Checks shared by the tests of the canvas's encoders: the programs' chart palette, a sixel
// picture compared pixel by pixel with the colour numbers it should show, and kitty chunks joined
// after their keys and sizes are checked.  For tests only.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/graphics/kitty_encoder.h"
#include "console/model/screen_types.h"
#include "tests/support/graphics_decoding.h"

namespace console::testing {

// The palette of the canvas in the programs' colours: colour 0 shows blue.
inline std::array<Rgb, 16> chartPalette() {
  std::array<Rgb, 16> palette = paletteTable;
  palette[0] = Rgb{0x00, 0x00, 0xAA};
  return palette;
}

// Every pixel of `picture` shows the palette colour of `expected` at that pixel.
inline void expectSixelShows(const SixelPicture& picture, const std::vector<std::uint8_t>& expected,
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

// Kitty chunks: the control keys on the first, m=1 on all but the last (and no m on a single
// one), payloads of at most 4096 characters that join to the zlib stream of the RGB pixels.
// The payloads of the chunks joined, after checking the keys of each chunk and its size.
inline std::string joinKittyChunks(std::string_view bytes, const std::string& firstKeys) {
  const std::vector<KittyChunk> chunks = kittyChunks(bytes);
  EXPECT_FALSE(chunks.empty());
  std::string payload;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const bool last = i + 1 == chunks.size();
    // A single chunk leaves m out; of several, all but the last say m=1 and the last m=0.
    const std::string more = chunks.size() == 1 ? "" : last ? "m=0" : "m=1";
    const std::string keys = i > 0 ? more : more.empty() ? firstKeys : firstKeys + "," + more;
    EXPECT_EQ(chunks[i].keys, keys) << "chunk " << i;
    EXPECT_LE(chunks[i].payload.size(), kittyChunkBytes) << "chunk " << i;
    if (!last) {
      EXPECT_EQ(chunks[i].payload.size() % 4, 0u) << "chunk " << i;
    }
    payload += chunks[i].payload;
  }
  return payload;
}

}  // namespace console::testing
