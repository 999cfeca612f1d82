// What one terminal cell shows: a character and its display colours.  The text screen and the
// character fallback of the canvas are both turned into a grid of these before they reach the
// terminal, so one renderer serves both.
#pragma once

#include <array>

#include "console/model/screen_types.h"

namespace console {

struct DisplayCell {
  char32_t glyph = U' ';
  Rgb foreground{0xAA, 0xAA, 0xAA};
  Rgb background{0x00, 0x00, 0x00};
  bool blink = false;
  bool underline = false;
  friend bool operator==(const DisplayCell&, const DisplayCell&) = default;
};

// The glyph of a cell that an image shows: the renderer leaves such a cell as it is, since
// writing or erasing it would take the image's pixels away.
constexpr char32_t pictureGlyph = U'\0';

using DisplayGrid = std::array<DisplayCell, screenCells>;

inline DisplayCell& displayCellAt(DisplayGrid& grid, int row, int column) {
  return grid[cellIndex(row, column)];
}
inline const DisplayCell& displayCellAt(const DisplayGrid& grid, int row, int column) {
  return grid[cellIndex(row, column)];
}

}  // namespace console
