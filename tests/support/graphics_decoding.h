// Decoders of the graphics the console sends, written from the formats' rules and independent of
// the console's encoders: sixel images back to registers per pixel (and to RGB), kitty graphics
// commands back to their keys, payload and pixels, base64 and zlib undone.  For tests only.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/model/screen_types.h"
#include "console/png/png_image.h"

namespace console::testing {

// One sixel image as a terminal would paint it: for each pixel the register that painted it last
// (-1: never painted).  The picture is as large as its raster attributes say, or as far as its
// sixels reach when that is further.
struct SixelPicture {
  int width = 0;
  int height = 0;
  int ratioNumerator = 0;  // from the raster attributes
  int ratioDenominator = 0;
  int rasterWidth = 0;
  int rasterHeight = 0;
  std::map<int, Rgb> registers;  // as defined, percent turned back into 0..255
  std::vector<int> defineOrder;
  std::vector<int> painted;  // width * height register numbers
  int outside = 0;           // sixel bits set below or right of the raster
  // Sixel bits painted while the register in use had been named only by its definition: a
  // terminal that reads a definition as defining alone paints them with another register.
  int paintedAfterDefinitionOnly = 0;
  std::string error;  // empty when the image decoded

  int at(int x, int y) const { return painted[static_cast<std::size_t>(y * width + x)]; }
  // The pixels in their registers' colours; unpainted pixels and undefined registers black.
  RgbImage toRgb() const;
};

// Whether a DCS string is a sixel image: ESC P, numeric parameters, then q (a DECRQSS query, ESC P
// $ q, is not one).
bool isSixelImage(std::string_view dcs);
// Where the first or last sixel image begins in `bytes` (npos when there is none).
std::size_t findSixelImage(std::string_view bytes);
std::size_t rfindSixelImage(std::string_view bytes);

// The first sixel image (ESC P ... q ... ESC \) in `bytes`.
SixelPicture decodeSixel(std::string_view bytes);
// The sixel images in `bytes` as one picture of the screen from its top-left cell, each placed
// where the cursor position before it (CUP) puts it, on cells of `cellWidth` x `cellHeight`
// pixels; later images over earlier ones.  Colour registers hold across the images (an error when
// one is given two colours).  Raster sizes and definition order are not kept.
SixelPicture decodeSixelImages(std::string_view bytes, int cellWidth, int cellHeight);
// The pixels of one sixel image; nullopt when it is no sixel image or does not decode.
std::optional<RgbImage> sixelImage(std::string_view dcs);
// The last sixel image among the graphics strings, decoded; nullopt when there is none.
std::optional<RgbImage> lastSixelImage(const std::vector<std::string>& strings);

// Whether a colour shown through a sixel register (whole percent) is the wanted one.
bool withinOneStep(const Rgb& shown, const Rgb& wanted);

// The keys of a kitty graphics command's control part ("a=T,f=24,i=31" -> {a:T, f:24, i:31}).
std::map<char, std::string> kittyKeys(std::string_view control);

// One kitty graphics command: its control part as sent and its payload.
struct KittyChunk {
  std::string keys;
  std::string payload;
};
// The graphics commands (ESC _ G ... ESC \) in `bytes`, in order.
std::vector<KittyChunk> kittyChunks(std::string_view bytes);

// The bytes of standard base64 text; nullopt for a character outside the alphabet.
std::optional<std::string> decodeBase64(std::string_view text);
// A zlib stream inflated to exactly `size` bytes; nullopt when it fails or is of another size.
std::optional<std::string> inflateZlib(std::string_view stream, std::size_t size);

// The last complete image transmission (a=t or a=T, f=24, 32 or 100, with o=z or not) among the
// graphics strings, in the order they were sent.  RGBA pixels are composed onto black.  nullopt
// when there is none or it cannot be decoded.
std::optional<RgbImage> lastKittyImage(const std::vector<std::string>& strings);

// One graphics string as the terminal received it, with the cell its cursor stood in.
struct PlacedGraphic {
  std::string bytes;
  int row = 1;
  int column = 1;
};

// What a graphics terminal's window shows of the images it was sent, built up string by string:
// each sixel image painted at its cursor cell; each kitty image (PNG or RGB) at its cursor cell,
// scaled to its c x r cells, an image of the same id replacing the last, deletes taking images
// away; everything else black.  Text is not drawn.
class ShownPicture {
 public:
  ShownPicture(int columns, int rows, int cellWidth, int cellHeight);
  void add(const PlacedGraphic& graphic);
  // The window's pixels now (columns x cellWidth by rows x cellHeight).
  RgbImage image() const;
  int imagesAdded() const { return imagesAdded_; }
  std::string error() const { return error_; }

 private:
  struct Layer {
    int id;
    int x, y;
    RgbImage pixels;
  };
  void paint(RgbImage& target, const RgbImage& source, int x, int y) const;
  int cellWidth_, cellHeight_;
  RgbImage base_;                    // what sixel images painted
  std::vector<Layer> layers_;        // kitty images, oldest first
  std::vector<KittyChunk> pending_;  // the chunks of a kitty transmission not yet complete
  int imagesAdded_ = 0;
  std::string error_;
};

}  // namespace console::testing
