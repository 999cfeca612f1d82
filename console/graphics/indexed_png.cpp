#include "console/graphics/indexed_png.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace console {

namespace {

void appendToString(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void noFlush(png_structp) {}

}  // namespace

std::string indexedPng(const IndexedImage& image, const std::array<Rgb, 16>& palette) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return {};
  png_infop info = png_create_info_struct(png);
  // Two nibbles a byte, the left pixel in the high one, as PNG packs 4-bit samples.
  const auto rowBytes = static_cast<std::size_t>((image.width + 1) / 2);
  std::vector<png_byte> row(rowBytes);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  png_set_write_fn(png, &out, appendToString, noFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 4, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[16];
  for (std::size_t n = 0; n < 16; ++n) {
    colours[n] = {palette[n].red, palette[n].green, palette[n].blue};
  }
  png_set_PLTE(png, info, colours, 16);
  // Palette pictures of long runs compress best unfiltered and at the highest level.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* source =
        image.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const int x = static_cast<int>(2 * i);
      const int left = source[x] & 15;
      const int right = x + 1 < image.width ? source[x + 1] & 15 : 0;
      row[i] = static_cast<png_byte>((left << 4) | right);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace console
