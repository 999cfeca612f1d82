#include "console/graphics/indexed_png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <iterator>
#include <vector>

namespace console {

namespace {

void appendToString(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void noFlush(png_structp) {}

// How the pixels are written: the number transparent pixels take, and the bit depth.
struct Layout {
  int transparent = -1;  // -1: none is transparent
  bool wide = false;     // 8 bits a pixel, with a 17th palette entry for the transparent ones
};

Layout layoutOf(const IndexedImage& image) {
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  std::array<bool, 17> used{};
  for (std::size_t i = 0; i < count; ++i) used[std::min<std::size_t>(image.pixels[i], 16)] = true;
  Layout layout;
  if (!used[transparentPixel]) return layout;
  // Transparent pixels take a number the picture does not use, which keeps 4 bits a pixel.
  for (int n = 15; n >= 0; --n) {
    if (!used[static_cast<std::size_t>(n)]) {
      layout.transparent = n;
      return layout;
    }
  }
  return {transparentPixel, true};
}

}  // namespace

std::string indexedPng(const IndexedImage& image, const std::array<Rgb, 16>& palette) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return {};
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(static_cast<std::size_t>(image.width));
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  const Layout layout = layoutOf(image);
  const auto number = [&layout](std::uint8_t pixel) {
    return pixel >= transparentPixel ? layout.transparent : pixel & 15;
  };
  // At 4 bits two nibbles a byte, the left pixel in the high one, as PNG packs them.
  const auto rowBytes = static_cast<std::size_t>(layout.wide ? image.width : (image.width + 1) / 2);
  png_set_write_fn(png, &out, appendToString, noFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), layout.wide ? 8 : 4, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[17]{};
  for (std::size_t n = 0; n < 16; ++n) {
    colours[n] = {palette[n].red, palette[n].green, palette[n].blue};
  }
  png_set_PLTE(png, info, colours, layout.wide ? 17 : 16);
  if (layout.transparent >= 0) {
    png_byte alpha[17];
    std::fill(std::begin(alpha), std::end(alpha), png_byte{255});
    alpha[layout.transparent] = 0;
    png_set_tRNS(png, info, alpha, layout.transparent + 1, nullptr);
  }
  // Palette pictures of long runs compress best unfiltered and at the highest level.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* source =
        image.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
    for (std::size_t i = 0; i < rowBytes; ++i) {
      if (layout.wide) {
        row[i] = static_cast<png_byte>(number(source[i]));
        continue;
      }
      const int x = static_cast<int>(2 * i);
      const int left = number(source[x]);
      const int right = x + 1 < image.width ? number(source[x + 1]) : 0;
      row[i] = static_cast<png_byte>((left << 4) | right);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace console
