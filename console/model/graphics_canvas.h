// The 640x350 pixel canvas: colour numbers 0..15 per pixel, the display colour of colour 0 chosen
// by a 6-bit background value, the 8x14 text cells drawn with the console font, line drawing and
// the scrolling of text rows 2 to 24.  Plain data: the host decides how it is shown, and the
// Console decides when text is drawn.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "console/model/screen_types.h"

namespace console {

constexpr int canvasWidth = 640;
constexpr int canvasHeight = 350;
constexpr int cellWidth = 8;
constexpr int cellHeight = 14;

// The display colour of a 6-bit background value (bit 0 blue 2/3, 1 green 2/3, 2 red 2/3,
// 3 blue 1/3, 4 green 1/3, 5 red 1/3); bits above 5 are ignored.
Rgb backgroundDisplayColour(int value);

class GraphicsCanvas {
 public:
  GraphicsCanvas();

  // Every pixel colour 0.
  void clear();
  // Rewrites the whole cell (row 1..25, column 1..80): glyph pixels `foreground`, the rest colour
  // 0.  A cell outside the grid draws nothing.
  void drawCharacter(int row, int column, unsigned char character, int foreground);
  // Moves the pixels of text rows 2 to 24 up one text row and fills row 24 with colour 0; row 25
  // stays.
  void scrollTextArea();
  // Draws the line by the console's walk, both ends included, later pixels over earlier ones,
  // clipped at the edges (the cut points rounded to the nearest pixel).  Colours above 15 draw as
  // 15, negative colours as 0.  Any int coordinates are safe.
  void drawLine(int x1, int y1, int x2, int y2, int colour);

  // The display colour of colour 0 from now on (0..63; bits above 5 are ignored).
  void setBackgroundValue(int value);
  int backgroundValue() const { return backgroundValue_; }
  // The display colour of colour number n (0 follows the background value; n is taken modulo 16).
  Rgb displayColour(int n) const;
  // The display colour of pixel (x, y).
  Rgb displayPixel(int x, int y) const { return displayColour(pixel(x, y)); }

  int pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y * canvasWidth + x)]; }
  // Row-major, canvasWidth pixels per row.
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  // What drew each pixel, for showing the canvas at another size without losing any of it:
  // 0 for none (cleared, or the blank of a text cell), else a rank that is higher for text than
  // for lines and, within each, higher for what was drawn later.  Row-major like pixels().
  const std::vector<std::uint32_t>& inkRanks() const { return ink_; }
  // The first rank of text; lines rank below it.
  static constexpr std::uint32_t textRank = 1u << 31;
  // Whether cell (row 1..25, column 1..80) shows only what was printed in it, a character or the
  // blank of a clear: no line has crossed it since.  A host may then show it as text.
  bool textOnly(int row, int column) const { return !crossed_[cellIndex(row, column)]; }
  // Grows on every change of a pixel or of the background value.
  std::uint64_t revision() const { return revision_; }

 private:
  void plot(int x, int y, std::uint8_t colour, std::uint32_t rank) {
    const auto at = static_cast<std::size_t>(y * canvasWidth + x);
    pixels_[at] = colour;
    ink_[at] = rank;
  }
  // The rank of the next drawing of text or of a line.
  std::uint32_t nextRank(bool text);
  void walkLine(int x1, int y1, int x2, int y2, std::uint8_t colour, std::uint32_t rank);

  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint32_t> ink_;
  // The cells a line has crossed since their last character or clear.
  std::array<bool, screenCells> crossed_{};
  std::uint32_t drawings_ = 0;
  int backgroundValue_ = 0;
  std::uint64_t revision_ = 0;
};

}  // namespace console
