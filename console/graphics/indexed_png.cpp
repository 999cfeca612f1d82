#include "console/graphics/indexed_png.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "console/graphics/row_deflate.h"

namespace console {

namespace {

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

// A four-byte number as PNG stores it, the highest byte first.
void appendWord(std::string& out, std::uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((word >> shift) & 255));
}

// A PNG chunk: its length, type and data, and the CRC-32 of type and data.
void appendChunk(std::string& out, const char* type, const std::string& data) {
  appendWord(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.append(type, 4);
  out += data;
  appendWord(out,
             static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data() + start),
                                              static_cast<uInt>(out.size() - start))));
}

std::string header(const IndexedImage& image, int depth) {
  std::string data;
  appendWord(data, static_cast<std::uint32_t>(image.width));
  appendWord(data, static_cast<std::uint32_t>(image.height));
  // The bit depth, colour type 3 (palette), deflate, the standard filters, no interlace.
  data += {static_cast<char>(depth), 3, 0, 0, 0};
  return data;
}

// The rows as PNG stores them: each a filter byte (0: none, which suits long runs of a few
// colours best) and the pixels packed from the high bits of each byte, the left one first.
std::vector<std::uint8_t> packedRows(const IndexedImage& image, const Layout& layout) {
  std::array<std::uint8_t, 256> entryOfPixel{};
  for (std::size_t pixel = 0; pixel < entryOfPixel.size(); ++pixel) {
    entryOfPixel[pixel] = static_cast<std::uint8_t>(
        layout.entryOf[pixel >= transparentPixel ? transparentPixel : pixel & 15]);
  }
  const int perByte = 8 / layout.depth;
  const auto rowBytes = static_cast<std::size_t>((image.width + perByte - 1) / perByte) + 1;
  std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(image.height), 0);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* source =
        image.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
    std::uint8_t* row = rows.data() + static_cast<std::size_t>(y) * rowBytes + 1;
    for (int x = 0; x < image.width; x += perByte) {
      std::uint8_t byte = 0;
      for (int k = 0; k < perByte; ++k) {
        const std::uint8_t entry = x + k < image.width ? entryOfPixel[source[x + k]] : 0;
        byte = static_cast<std::uint8_t>((byte << layout.depth) | entry);
      }
      row[x / perByte] = byte;
    }
  }
  return rows;
}

}  // namespace

std::string indexedPng(const IndexedImage& image, const std::array<Rgb, 16>& palette) {
  if (image.width <= 0 || image.height <= 0) return {};  // a PNG has at least one pixel
  const Layout layout = layoutOf(image);
  std::string colours;
  for (int e = 0; e < layout.entries; ++e) {
    const int value = layout.valueOf[static_cast<std::size_t>(e)];
    const Rgb rgb = value < transparentPixel ? palette[static_cast<std::size_t>(value)] : Rgb{};
    colours +=
        {static_cast<char>(rgb.red), static_cast<char>(rgb.green), static_cast<char>(rgb.blue)};
  }
  std::string out = "\x89PNG\r\n\x1a\n";
  appendChunk(out, "IHDR", header(image, layout.depth));
  appendChunk(out, "PLTE", colours);
  if (layout.transparent >= 0) {
    // Opaque entries before the transparent one, which is the last.
    std::string alpha(static_cast<std::size_t>(layout.transparent), '\xff');
    alpha.push_back('\0');
    appendChunk(out, "tRNS", alpha);
  }
  const std::vector<std::uint8_t> rows = packedRows(image, layout);
  appendChunk(
      out, "IDAT",
      rowDeflate(rows.data(), rows.size(), rows.size() / static_cast<std::size_t>(image.height)));
  appendChunk(out, "IEND", "");
  return out;
}

}  // namespace console
