// The pictures a program sends to a graphics terminal, decoded the way the terminal would show
// them: sixel images (DCS strings) and kitty graphics transmissions (APC strings, in chunks,
// zlib-compressed or not).  Decoding only; where a picture lands on the screen is not tracked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/png_image.h"

namespace harness {

// The pixels of one sixel image (ESC P ... q ... ESC \).  The image is as large as its raster
// attributes say, or as far as its sixels reach when that is further; pixels no sixel sets are
// black.  Colour registers hold RGB percentages, converted to the nearest 8-bit value.  nullopt
// when the string is no sixel image or uses HLS colours.
std::optional<console::RgbImage> decodeSixel(std::string_view dcs);

// The last complete image transmission (a=t or a=T, f=24, 32 or 100, with o=z or not) among the
// graphics strings, in order as TerminalSession::graphicsStrings gives them.  RGBA pixels are
// composed onto black.  nullopt when there is none or it cannot be decoded.
std::optional<console::RgbImage> lastKittyImage(const std::vector<std::string>& strings);

// The last sixel image among the graphics strings, decoded; nullopt when there is none.
std::optional<console::RgbImage> lastSixelImage(const std::vector<std::string>& strings);

}  // namespace harness
