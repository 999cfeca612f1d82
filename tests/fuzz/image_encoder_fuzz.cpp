// Encodes arbitrary small indexed pictures as sixel and as kitty PNG images and decodes them again
// as a terminal would (the tests' decoders): every pixel must come back in its colour, within
// the whole-percent step of a sixel register.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/graphics/indexed_png.h"
#include "console/graphics/kitty_encoder.h"
#include "console/graphics/sixel_encoder.h"
#include "tests/support/graphics_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Width and height 1 to 64 from the first two bytes; the palette from the next 48 (16 RGB);
  // then one byte a pixel, its colour number modulo 16, the rest of the picture 0.
  if (size < 2 + 48) return 0;
  const int width = 1 + data[0] % 64;
  const int height = 1 + data[1] % 64;
  std::array<console::Rgb, 16> palette{};
  for (std::size_t n = 0; n < 16; ++n) {
    palette[n] = console::Rgb{data[2 + 3 * n], data[3 + 3 * n], data[4 + 3 * n]};
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 0);
  for (std::size_t n = 0; n < pixels.size() && 50 + n < size; ++n) pixels[n] = data[50 + n] % 16;
  const console::IndexedImage image{width, height, pixels.data()};

  std::string sixel;
  console::SixelEncoder().encode(image, palette, sixel);
  const auto shown = console::testing::sixelImage(sixel);
  if (!shown || shown->width != width || shown->height != height) std::abort();
  for (std::size_t n = 0; n < pixels.size(); ++n) {
    if (!console::testing::withinOneStep(shown->pixels[n], palette[pixels[n]])) std::abort();
  }

  const std::string png = console::indexedPng(image, palette);
  std::string kitty;
  console::appendKittyPng(png, console::KittyPlacement{}, kitty);
  const auto picture = console::testing::lastKittyImage({kitty});
  if (!picture || picture->width != width || picture->height != height) std::abort();
  for (std::size_t n = 0; n < pixels.size(); ++n) {
    if (!(picture->pixels[n] == palette[pixels[n]])) std::abort();
  }
  return 0;
}
