// The canvas at another size without losing a drawn pixel: nearest neighbour from each target
// pixel's centre, then every drawn source pixel stamped onto the target pixel its own centre
// falls in, the higher ink rank winning (text over lines, later over earlier).  A 1-pixel line or
// stroke stays 1 pixel thick, and none vanishes between the sampled rows or columns.
#pragma once

#include <cstdint>
#include <vector>

namespace console {

// `colours` and `ranks` are width x height row-major (the canvas, or a copy with the cursor
// drawn in); `out` gets targetWidth x targetHeight colour numbers.  `scratch` is working room,
// kept by the caller so that frames do not allocate.
void resampleKeepingInk(const std::uint8_t* colours, const std::uint32_t* ranks, int width,
                        int height, int targetWidth, int targetHeight,
                        std::vector<std::uint8_t>& out, std::vector<std::uint32_t>& scratch);

}  // namespace console
