// An indexed picture as a PNG file in memory: a palette of the display colours it uses, the
// fewest bits a pixel that number them, unfiltered rows compressed by rowDeflate, and no chunk
// the picture does not need.  What the kitty graphics protocol is sent.
#pragma once

#include <array>
#include <string>

#include "console/graphics/sixel_encoder.h"
#include "console/model/screen_types.h"

namespace console {

// The PNG bytes of `image` with palette[n] as the colour of number n, and transparentPixel
// transparent; empty for a picture without pixels.  1, 2, 4 or 8 bits a pixel, as the colours used
// (and a transparent entry) need.
std::string indexedPng(const IndexedImage& image, const std::array<Rgb, 16>& palette);

}  // namespace console
