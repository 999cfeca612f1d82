// An indexed picture as a PNG file in memory: 4 bits a pixel and a palette of the 16 display
// colours, compressed by libpng and zlib.  What the kitty graphics protocol is sent.
#pragma once

#include <array>
#include <string>

#include "console/graphics/sixel_encoder.h"
#include "console/model/screen_types.h"

namespace console {

// The PNG bytes of `image` with palette[n] as the colour of number n, and transparentPixel
// transparent; empty when libpng fails.  4 bits a pixel while a number is left over for the
// transparent ones, else 8.
std::string indexedPng(const IndexedImage& image, const std::array<Rgb, 16>& palette);

}  // namespace console
