// The ground floor of the console: the screen's size, colours and cells, shared by the text
// screen, the canvas and everything that shows them.  Plain values and constants only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace console {

constexpr int screenRows = 25;
constexpr int screenColumns = 80;
// The last row of the scrolling area; row 25 lies outside it.
constexpr int scrollBottomRow = 24;
constexpr int screenCells = screenRows * screenColumns;

// Where the cell at `row` and `column` (1-based) lies in an array of the screen's cells, row by
// row: the one layout of every per-cell array.
constexpr std::size_t cellIndex(int row, int column) {
  return static_cast<std::size_t>((row - 1) * screenColumns + (column - 1));
}

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The display values of the 16 colour numbers.
constexpr std::array<Rgb, 16> paletteTable{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// One character cell: the character code and the colour numbers it was written with
// (foreground 0..31 in the text mode, where 16..31 blink; background 0..15).
struct Cell {
  unsigned char character = ' ';
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class ScreenMode { text, graphics };

// How the cursor is shown: hidden while the programs run; during a numeric entry `overwrite`, or
// `insert` while the insert flag is on.  A terminal shows them as an underline and a block; the
// canvas as its cell inverted in the foreground colour, whole or its lower half.
enum class CursorShape { hidden, overwrite, insert };

}  // namespace console
