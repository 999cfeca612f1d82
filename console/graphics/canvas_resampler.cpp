/*
 * Scales a picture of colour numbers in two passes that share the output and a rank buffer of the
 * same size. The first walks the target and samples the source, so every target pixel gets a
 * value. The second walks the source and puts back drawn pixels that outrank what was sampled, so
 * it must run after the first has filled the ranks.
 */
#include "console/graphics/canvas_resampler.h"

#include <cstddef>

namespace console {

namespace {

// The pixel of a `to`-wide row whose span holds the centre of pixel `index` of a `from`-wide one.
int centreIn(int index, int from, int to) {
  // Doubling keeps the half-pixel centre in whole numbers: index 2 of 5 mapped to 2 gives 5 * 2 /
  // 10 = 1. An index below `from` gives a result below `to`.
  return static_cast<int>((2LL * index + 1) * to / (2LL * from));
}

}  // namespace

void resampleKeepingInk(const std::uint8_t* colours, const std::uint32_t* ranks, int width,
                        int height, int targetWidth, int targetHeight,
                        std::vector<std::uint8_t>& out, std::vector<std::uint32_t>& scratch) {
  const auto targetSize =
      static_cast<std::size_t>(targetWidth) * static_cast<std::size_t>(targetHeight);
  // Old contents need no clearing, since the first pass overwrites every element of both.
  out.resize(targetSize);
  scratch.resize(targetSize);
  std::vector<int> sourceColumn(static_cast<std::size_t>(targetWidth));
  for (int x = 0; x < targetWidth; ++x) {
    sourceColumn[static_cast<std::size_t>(x)] = centreIn(x, targetWidth, width);
  }
  for (int y = 0; y < targetHeight; ++y) {
    const std::size_t sourceRow = static_cast<std::size_t>(centreIn(y, targetHeight, height)) *
                                  static_cast<std::size_t>(width);
    const std::size_t targetRow =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(targetWidth);
    for (int x = 0; x < targetWidth; ++x) {
      const std::size_t source =
          sourceRow + static_cast<std::size_t>(sourceColumn[static_cast<std::size_t>(x)]);
      out[targetRow + static_cast<std::size_t>(x)] = colours[source];
      scratch[targetRow + static_cast<std::size_t>(x)] = ranks[source];
    }
  }
  // The stamps: rows and columns that nearest neighbour skipped come back here.
  std::vector<int> targetColumn(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) {
    targetColumn[static_cast<std::size_t>(x)] = centreIn(x, width, targetWidth);
  }
  for (int y = 0; y < height; ++y) {
    const std::size_t sourceRow = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    const std::size_t targetRow = static_cast<std::size_t>(centreIn(y, height, targetHeight)) *
                                  static_cast<std::size_t>(targetWidth);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t rank = ranks[sourceRow + static_cast<std::size_t>(x)];
      // Rank 0 never stamps, so background cannot cover a drawn pixel.
      if (rank == 0) continue;
      const std::size_t target =
          targetRow + static_cast<std::size_t>(targetColumn[static_cast<std::size_t>(x)]);
      // When shrinking, several source pixels share a target: from 4 columns to 2, columns 0 and 1
      // both land in 0. On equal ranks the colour already there stays.
      if (rank > scratch[target]) {
        scratch[target] = rank;
        out[target] = colours[sourceRow + static_cast<std::size_t>(x)];
      }
    }
  }
}

}  // namespace console
