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

// How the pixels are written: the PNG palette holds only the colour numbers the picture uses,
// the most frequent first (which deflate packs a little tighter), and then an entry for the
// transparent pixels if there are any; the bit depth is the least that numbers them all.
struct Layout {
  std::array<int, transparentPixel + 1> entryOf{};  // the palette entry of each pixel value
  std::array<int, transparentPixel + 1> valueOf{};  // the pixel value of each entry
  int entries = 0;
  int transparent = -1;  // the entry of the transparent pixels; -1: none is transparent
  int depth = 1;         // bits a pixel: 1, 2, 4 or 8
};

Layout layoutOf(const IndexedImage& image) {
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  std::array<std::size_t, transparentPixel + 1> uses{};
  for (std::size_t i = 0; i < count; ++i) {
    ++uses[std::min<std::size_t>(
        image.pixels[i] >= transparentPixel ? transparentPixel : image.pixels[i] & 15,
        transparentPixel)];
  }
  std::array<int, transparentPixel> byUse{};
  for (int n = 0; n < transparentPixel; ++n) byUse[static_cast<std::size_t>(n)] = n;
  std::stable_sort(byUse.begin(), byUse.end(), [&uses](int a, int b) {
    return uses[static_cast<std::size_t>(a)] > uses[static_cast<std::size_t>(b)];
  });
  Layout layout;
  for (const int n : byUse) {
    if (uses[static_cast<std::size_t>(n)] == 0) break;
    layout.entryOf[static_cast<std::size_t>(n)] = layout.entries;
    layout.valueOf[static_cast<std::size_t>(layout.entries++)] = n;
  }
  if (uses[transparentPixel] > 0) {
    layout.transparent = layout.entries;
    layout.entryOf[transparentPixel] = layout.entries;
    layout.valueOf[static_cast<std::size_t>(layout.entries++)] = transparentPixel;
  }
  if (layout.entries == 0) layout.entries = 1;  // an empty picture still gets a palette
  while ((1 << layout.depth) < layout.entries) layout.depth *= 2;
  return layout;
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
  const auto entry = [&layout](std::uint8_t pixel) {
    return layout.entryOf[pixel >= transparentPixel ? transparentPixel : pixel & 15];
  };
  png_set_write_fn(png, &out, appendToString, noFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), layout.depth, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[transparentPixel + 1]{};
  for (int e = 0; e < layout.entries; ++e) {
    const int value = layout.valueOf[static_cast<std::size_t>(e)];
    if (value < transparentPixel) {
      const Rgb& rgb = palette[static_cast<std::size_t>(value)];
      colours[e] = {rgb.red, rgb.green, rgb.blue};
    }
  }
  png_set_PLTE(png, info, colours, layout.entries);
  if (layout.transparent >= 0) {
    png_byte alpha[transparentPixel + 1];
    std::fill(std::begin(alpha), std::end(alpha), png_byte{255});
    alpha[layout.transparent] = 0;
    png_set_tRNS(png, info, alpha, layout.transparent + 1, nullptr);
  }
  // Palette pictures of long runs compress best unfiltered and at the highest level.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 9);
  png_set_compression_mem_level(png, 9);
  png_write_info(png, info);
  // Pixels packed from the high bits of each byte, the left one first, as PNG packs them.
  const int perByte = 8 / layout.depth;
  const auto rowBytes = static_cast<std::ptrdiff_t>((image.width + perByte - 1) / perByte);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* source =
        image.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
    std::fill(row.begin(), row.begin() + rowBytes, png_byte{0});
    for (int x = 0; x < image.width; ++x) {
      const int shift = 8 - layout.depth * (x % perByte + 1);
      row[static_cast<std::size_t>(x / perByte)] |=
          static_cast<png_byte>(entry(source[x]) << shift);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace console
