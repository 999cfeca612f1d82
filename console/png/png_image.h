// Pictures of a console as RGB images and PNG files: the canvas in its display colours and the
// text screen drawn with the console font, plus reading PNG files back (for tests and tools;
// the programs themselves write no files).  Showing a console on a terminal is not done here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/model/text_screen.h"

namespace console {

struct RgbImage {
  int width = 0;
  int height = 0;
  // Row-major, width pixels per row.
  std::vector<Rgb> pixels;

  const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  friend bool operator==(const RgbImage&, const RgbImage&) = default;
};

// The 640x350 canvas in display colours (colour 0 as the current background value); an empty
// image when the console is not in the graphics mode.
RgbImage canvasImage(const Console& console);
// The 25x80 cells drawn at 8x14 pixels each (640x350) with the console font in the palette
// colours: backgrounds 8..15 show as background - 8, blinking foregrounds 16..31 as steady
// foreground - 16.  No cursor is drawn.
RgbImage textScreenImage(const Console& console);

// The image as PNG bytes (8-bit RGB); empty when the image is empty or cannot be encoded.
std::vector<unsigned char> encodePng(const RgbImage& image);
// The image of PNG bytes as 8-bit RGB (transparency composed onto black); nullopt when the bytes
// are no readable PNG.
std::optional<RgbImage> decodePng(const std::vector<unsigned char>& bytes);

// Writes the image to `path`; false when it cannot be written.
bool writePng(const RgbImage& image, const std::string& path);
// Reads the PNG file at `path` as 8-bit RGB; nullopt when it is missing or no readable PNG.
std::optional<RgbImage> readPng(const std::string& path);

// canvasImage / textScreenImage written to `path`; false when there is nothing to save (no
// canvas) or the file cannot be written.
bool saveCanvasPng(const Console& console, const std::string& path);
bool saveTextScreenPng(const Console& console, const std::string& path);

}  // namespace console
