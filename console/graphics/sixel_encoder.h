// Sixel images of an indexed picture: colour registers numbered in the order the colours are first
// used and defined at their first use in each image (greys by their lightness alone, and selected
// apart from the definition), six-row bands, run lengths, and pixels left unpainted where the
// caller says the terminal shows their colour already (an image's unpainted pixels are
// transparent).  Knows nothing of the canvas or of terminals; the caller decides where the image
// goes and which colours the numbers show.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/model/screen_types.h"

namespace console {

// The number of a pixel that shows what lies under the picture (the terminal's text); only
// pictures for kitty hold it.
constexpr std::uint8_t transparentPixel = 16;

// A picture of colour numbers 0..15 (and transparentPixel), row by row, `width` pixels per row.
struct IndexedImage {
  int width = 0;
  int height = 0;
  const std::uint8_t* pixels = nullptr;
};

// A colour channel 0..255 in the whole percent a sixel colour register takes (nearest, so the
// terminal's value lies within one step of it).
int sixelPercent(std::uint8_t channel);

class SixelEncoder {
 public:
  SixelEncoder() { registers_.fill(-1); }

  // Appends one complete sixel image (DCS ... ST) of `image` to `out`, with palette[n] as the
  // display colour of colour number n.  Only the colour numbers present in the image are defined;
  // raster attributes give square pixels and the exact size.  `shown` (null, or one byte per
  // pixel of `image`): where it is not 0, the terminal shows that pixel's colour already, and the
  // pixel may be left unpainted.  A colour number keeps the register it was given at its first use
  // in every later image of this encoder.
  void encode(const IndexedImage& image, const std::array<Rgb, 16>& palette, std::string& out,
              const std::uint8_t* shown = nullptr);

 private:
  // One six-row band from row `top`: one colour painted first over the pixels that need paint,
  // the others after it in ascending order, each over the pixels of those after it; the first
  // colour is the one that makes the band the shortest.
  void appendBand(const IndexedImage& image, const std::uint8_t* shown, int top,
                  const std::array<Rgb, 16>& palette, std::string& out);
  // The band's masks (see needed_ and free_); returns the colour numbers that need paint, as
  // bits.
  std::uint32_t fillMasks(const IndexedImage& image, const std::uint8_t* shown, int top, int rows);
  // Of the colours in `present`, the one that saves the most bytes painted first; leaves its runs
  // in firstRuns_.
  int chooseFirst(std::uint32_t present);
  // The runs of `colour` painting every pixel of it that needs paint, none of another colour's
  // but those of `paintedLater` (null: none; else one six-bit mask per column), which later
  // colours paint over, and those of its own the terminal shows already as they make the runs
  // fewest.
  void appendColour(int colour, const std::uint8_t* paintedLater, std::string& out) const;
  // Selects the register of a colour number, defining it at its first use in the image.
  void select(int colour, const std::array<Rgb, 16>& palette, std::string& out);

  // Per band: for each colour number, one six-bit mask per column (bit r = row r of the band) of
  // its pixels that need paint, and of those the terminal shows already; and per column the
  // pixels of any colour that need paint.
  std::vector<std::uint8_t> needed_;
  std::vector<std::uint8_t> free_;
  std::vector<std::uint8_t> anyNeeded_;
  std::vector<std::uint8_t> paintedLater_;  // per column: the pixels the colours yet to come paint
  int width_ = 0;
  // The band's runs of each colour: painted exactly while the first is chosen, then as painted
  // after the first; and the runs of the first as it is best painted.
  std::array<std::string, 16> laterRuns_;
  std::string firstRuns_;
  std::string scratch_;
  std::uint32_t defined_ = 0;  // the colour numbers defined in the image being encoded, as bits
  int selected_ = -1;          // the colour number whose register is selected
  // The register of each colour number, -1 before its first use.  Numbered from 0 in the order of
  // first use, the colours of a picture of up to ten colours select with one digit each; kept for
  // the encoder's life, a register never changes its colour number between the images of a
  // terminal that shares its registers among them.
  std::array<int, 16> registers_{};
  int registersGiven_ = 0;
};

}  // namespace console
