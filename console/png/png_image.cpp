/*
 * Turns a console's canvas or character grid into an RGB image and moves such images to and from
 * PNG through libpng's simplified API. Saving goes from canvasImage or textScreenImage through
 * encodePng to writePng, which touches the disk only once the whole PNG is in memory. Reading
 * begins in decodePng or readPng, and both hand the opened png_image to finishRead, which checks
 * the size, converts the pixels and releases libpng's state. Failures come back as an empty
 * vector, nullopt or false.
 */
#include "console/png/png_image.h"

#include <png.h>

#include <cstdio>

#include "console/model/console_font.h"
#include "console/model/graphics_canvas.h"

namespace console {

namespace {

// Bounds the memory a picture can ask for: 32768 x 32768 pixels at 3 bytes each is 3 x 2^30 bytes,
// which still fits the 32-bit arithmetic of PNG_IMAGE_SIZE.
constexpr int maximumSide = 1 << 15;

std::vector<png_byte> rgbBytes(const RgbImage& image) {
  std::vector<png_byte> bytes;
  bytes.reserve(image.pixels.size() * 3);
  for (const Rgb& p : image.pixels) {
    bytes.push_back(p.red);
    bytes.push_back(p.green);
    bytes.push_back(p.blue);
  }
  return bytes;
}

// The pixel count must match the sides exactly, because libpng reads width x height pixels from
// the buffer without knowing its length. An empty image fails here as well.
bool validImage(const RgbImage& image) {
  return image.width > 0 && image.height > 0 && image.width <= maximumSide &&
         image.height <= maximumSide &&
         image.pixels.size() ==
             static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

png_image describe(const RgbImage& image) {
  // libpng expects the structure zeroed and its version set before any call.
  png_image info{};
  info.version = PNG_IMAGE_VERSION;
  info.width = static_cast<png_uint_32>(image.width);
  info.height = static_cast<png_uint_32>(image.height);
  info.format = PNG_FORMAT_RGB;
  return info;
}

// Finishes a read begun on `info` (from a file or from memory) as 8-bit RGB.
std::optional<RgbImage> finishRead(png_image& info) {
  // The sides come from the PNG's header, so they are checked before a buffer is sized from them.
  if (info.width == 0 || info.height == 0 || info.width > maximumSide ||
      info.height > maximumSide) {
    // A begun read owns memory, and for readPng an open file, until it is finished or freed.
    png_image_free(&info);
    return std::nullopt;
  }
  // Must be set before PNG_IMAGE_SIZE, which works out the byte count from the format.
  info.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(info));
  const png_color black{0, 0, 0};
  // The output has no alpha channel, so transparent pixels are blended onto the given black. Row
  // stride 0 means rows packed without padding, which the 3 * i indexing below relies on.
  if (png_image_finish_read(&info, &black, bytes.data(), 0, nullptr) == 0) {
    png_image_free(&info);
    return std::nullopt;
  }
  RgbImage image;
  image.width = static_cast<int>(info.width);
  image.height = static_cast<int>(info.height);
  image.pixels.resize(bytes.size() / 3);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = Rgb{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  }
  return image;
}

}  // namespace

RgbImage canvasImage(const Console& console) {
  RgbImage image;
  if (console.mode() != ScreenMode::graphics) return image;
  const GraphicsCanvas& canvas = console.canvas();
  std::array<Rgb, 16> colours{};
  // The 16 display colours are looked up once, so each pixel costs only a table access.
  for (int n = 0; n < 16; ++n) colours[static_cast<std::size_t>(n)] = canvas.displayColour(n);
  image.width = canvasWidth;
  image.height = canvasHeight;
  const std::vector<std::uint8_t>& pixels = canvas.pixels();
  image.pixels.resize(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) image.pixels[i] = colours[pixels[i] & 15];
  return image;
}

RgbImage textScreenImage(const Console& console) {
  RgbImage image;
  image.width = screenColumns * fontWidth;
  image.height = screenRows * fontHeight;
  image.pixels.resize(static_cast<std::size_t>(image.width) *
                      static_cast<std::size_t>(image.height));
  for (int row = 1; row <= screenRows; ++row) {
    for (int column = 1; column <= screenColumns; ++column) {
      const Cell& cell = console.cell(row, column);
      // The masks drop the blink and bright-background bits: foreground 20 is drawn as 4,
      // background 12 as 4.
      const Rgb ink = paletteTable[cell.foreground & 15];
      const Rgb paper = paletteTable[cell.background & 7];
      const FontGlyph& glyph = fontGlyph(cell.character);
      for (int y = 0; y < fontHeight; ++y) {
        const int pixelRow = (row - 1) * fontHeight + y;
        // The start of this glyph row in the image: with 8x14 glyphs, row 2, column 3, y = 5 gives
        // pixel row 19 and index 19 * 640 + 16 = 12176.
        Rgb* out = &image.pixels[static_cast<std::size_t>(pixelRow * image.width +
                                                          (column - 1) * fontWidth)];
        for (int x = 0; x < fontWidth; ++x) out[x] = glyphPixel(glyph, x, y) ? ink : paper;
      }
    }
  }
  return image;
}

std::vector<unsigned char> encodePng(const RgbImage& image) {
  if (!validImage(image)) return {};
  const std::vector<png_byte> rgb = rgbBytes(image);
  png_image info = describe(image);
  png_alloc_size_t size = 0;
  // With no buffer, this call only reports the size needed; the second call does the writing.
  if (png_image_write_to_memory(&info, nullptr, &size, 0, rgb.data(), 0, nullptr) == 0) return {};
  std::vector<unsigned char> bytes(size);
  if (png_image_write_to_memory(&info, bytes.data(), &size, 0, rgb.data(), 0, nullptr) == 0) {
    return {};
  }
  // The second call sets size to the bytes really written, so any surplus is cut off.
  bytes.resize(size);
  return bytes;
}

std::optional<RgbImage> decodePng(const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) return std::nullopt;
  png_image info{};
  info.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&info, bytes.data(), bytes.size()) == 0) {
    png_image_free(&info);
    return std::nullopt;
  }
  return finishRead(info);
}

bool writePng(const RgbImage& image, const std::string& path) {
  // Encoding comes before fopen, which truncates: an image that cannot be encoded leaves an
  // existing file untouched.
  const std::vector<unsigned char> bytes = encodePng(image);
  if (bytes.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // A full disk may show only when fclose flushes.
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  std::remove(path.c_str());  // leave no truncated picture behind
  return false;
}

std::optional<RgbImage> readPng(const std::string& path) {
  png_image info{};
  info.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&info, path.c_str()) == 0) {
    png_image_free(&info);
    return std::nullopt;
  }
  return finishRead(info);
}

bool saveCanvasPng(const Console& console, const std::string& path) {
  if (console.mode() != ScreenMode::graphics) return false;
  return writePng(canvasImage(console), path);
}

// No mode check is needed: the cells are kept up to date by printing in graphics mode too, though
// drawn lines do not appear in them.
bool saveTextScreenPng(const Console& console, const std::string& path) {
  return writePng(textScreenImage(console), path);
}

}  // namespace console
