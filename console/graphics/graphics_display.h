// How the canvas reaches the terminal: the probe of what the terminal can do (kitty graphics
// query, cell-size query, primary device attributes), the choice between kitty images, sixel
// images and a character fallback, and the bytes of each update.  Pure: the host does the I/O
// and decides when to update.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/graphics/sixel_encoder.h"
#include "console/model/text_screen.h"
#include "console/terminal/display_cell.h"
#include "console/terminal/terminal_view.h"

namespace console {

enum class GraphicsMethod { probing, kitty, sixel, characters };

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The id of the kitty image of the whole canvas (also used by the probe's query); the images of
// changed cells over it take the ids after it.
constexpr int kittyImageId = 31;

// The writer of the PNG files that kitty terminals are sent.  A program that shows its canvas to
// kitty terminals sets one (indexedPng of console_kitty_png, on zlib); until then a kitty
// terminal is taken for one that did not answer the kitty query, and gets sixel or characters.
// So a program that shows no canvas links no PNG library.
using PngWriter = std::string (*)(const IndexedImage& image, const std::array<Rgb, 16>& palette);
void setPngWriter(PngWriter writer);

// Whether a reported cell size in pixels is one a real terminal could have (zero, negative and
// absurd sizes are not).
bool plausibleCellSize(PixelSize cell);

class GraphicsDisplay {
 public:
  // `insideTmux`: the terminal is a tmux pane, which drops graphics: characters without a probe.
  // `windowPixels`: the window's size in pixels as the terminal reports it (0 when unknown).
  GraphicsDisplay(bool insideTmux, PixelSize windowPixels, int terminalRows, int terminalColumns);

  // The bytes that ask the terminal what it can do; the DA1 reply ends the probe.  Empty (and
  // the method already characters) inside tmux.
  std::string probeQuery() const;
  // One reply sequence as the key decoder recognised it (APC, CSI ... t, CSI ? ... c).
  // Returns true once the probe is complete.  Cell-size replies are taken at any time.
  bool takeReply(std::string_view reply);
  // The terminal did not answer in time: characters (kitty when it has already answered OK).
  void probeTimedOut();
  GraphicsMethod method() const { return method_; }

  // The window changed size: a later image follows the new cell size when the terminal did not
  // report one itself.  The host may send cellSizeQuery() again and pass on the reply.
  void resized(PixelSize windowPixels, int terminalRows, int terminalColumns);
  std::string cellSizeQuery() const;
  // The cell size in pixels the images are made for ({0, 0}: unknown, pixel for pixel).
  PixelSize cellSize() const;
  // The size of an image of all 80x25 cells: their area in pixels (pixel for pixel at 8x14 or an
  // unknown size), at most four times the canvas.
  PixelSize imageSize() const;
  // The text rows the images cover: 24 for sixel in a terminal of exactly 25 rows, where xterm
  // paints no image band below the top of the last row (the caller writes row 25 as text in the
  // canvas's colours), else all 25.
  int imageRows() const;

  // Whether the cells that hold only printed text go out as the terminal's own text over the
  // picture: with images whose cells are no whole multiple of 8x14 pixels, where the console's
  // font cannot be shown pixel for pixel.  Elsewhere the picture carries the glyphs.
  bool textAsText() const;
  // Whether cell (row, column) goes out as text: a text-only cell of the canvas, with textAsText,
  // in the rows the images cover.  (The rows below them always go out as text.)
  bool textCell(const Console& console, int row, int column) const;

  // Bytes to send once the method is known (for sixel: images at the cursor, which is the
  // default) and before giving the terminal back (kitty: the images deleted).
  std::string enterBytes() const;
  std::string leaveBytes() const;

  // For kitty and sixel: the bytes that bring the picture the terminal shows (as `view` has it)
  // up to date with the canvas, cursor overlay included: the whole picture where none shows in
  // the canvas's colours, else a picture of the cells that do not show the canvas as it is,
  // placed at its cell; the image, its pixels and its colours are recorded in `view`.  A sixel
  // image leaves unpainted (transparent) the pixels whose colour the cell under shows; a whole
  // kitty picture leaves out the cells at its edges that show all their pixels already.  Each
  // image ends with the cursor hidden again, as some terminals draw it over an image.  Empty
  // when nothing changed, and for the other methods.
  std::string encodeImage(const Console& console, TerminalView& view);
  // The cells the last encodeImage brought up to date (a whole kitty picture may cover fewer);
  // nothing when it sent no image.
  std::optional<CellBlock> lastImageCells() const { return lastImage_; }

 private:
  // The canvas's colour numbers and ink ranks as the pictures show them: the text cells cleared
  // and the entry's cursor drawn in where it stands in a cell of the picture.
  void composite(const Console& console);
  // The text cells of the composite blank (sixel) or transparent (kitty), with no ink.
  void clearTextCells(const Console& console);
  // The block of cells the terminal must be sent an image of: those it does not show as the
  // composite has them (text cells of sixel terminals aside, which go out as text); nothing
  // when there are none.
  std::optional<CellBlock> changedCells(const Console& console, const TerminalView& view,
                                        const ImagePalette& palette) const;
  // Whether an image of `cells` would leave transparent a pixel the pictures shown now cover: a
  // kitty image over them would show their pixels, not the text under them.
  bool uncoversPicture(const CellBlock& cells, const TerminalView& view) const;
  // The image of cells rows top..bottom, columns left..right (1-based) of the resampled canvas.
  IndexedImage cellBlock(int top, int bottom, int left, int right);
  // The bytes of `image` (a whole picture, or a patch over it for kitty), placed at its top-left
  // cell; a whole kitty picture deletes the `patches` over the last one first, and a kitty patch
  // gets the id after theirs.
  std::string imageOf(SentImage& image, const TerminalView& view, const ImagePalette& palette);
  // The sixel images of `block`, the image of `cells`, each placed at its top-left cell: one, or
  // for a `whole` picture two where that is shorter.
  std::string sixelImages(const IndexedImage& block, const CellBlock& cells, bool whole,
                          const TerminalView& view, const ImagePalette& palette);
  // The least block of `cells` that holds every pixel of theirs the terminal does not show
  // already (see shownPixels): what a whole kitty picture need cover, as blank cells of the very
  // colour of all their pixels show the same with no picture over them.  All of `cells` where
  // that cannot be known or every pixel shows already.
  CellBlock keptCells(const CellBlock& cells, const TerminalView& view,
                      const ImagePalette& palette);
  // For an image of `cells`: which of its pixels the terminal shows in their colour already
  // (blank cells in that exact background, with no picture over them), into shown_; null when it
  // cannot be known (the cell size unknown, or the picture capped short of the cells).
  const std::uint8_t* shownPixels(const IndexedImage& image, const CellBlock& cells,
                                  const TerminalView& view, const ImagePalette& palette);

  bool insideTmux_;
  PixelSize windowPixels_;
  int terminalRows_;
  int terminalColumns_;
  PixelSize reportedCell_{};
  bool kittyAnswered_ = false;
  GraphicsMethod method_ = GraphicsMethod::probing;
  std::vector<std::uint8_t> composite_;
  std::vector<std::uint32_t> ranks_;
  std::optional<CellBlock> lastImage_;
  std::vector<std::uint8_t> scaled_;
  std::vector<std::uint32_t> scratch_;
  std::vector<std::uint8_t> block_;
  std::vector<std::uint8_t> shown_;
  SixelEncoder sixel_;
};

// The pixels of the numeric entry's cursor drawn into `pixels` (a 640x350 copy of the canvas):
// in cell (row, min(column, 80)), colour 0 becomes `foreground` and every other colour 0; the
// whole cell for `overwrite`, its rows 7..13 for `insert`, nothing for `hidden`.
void drawCursorOverlay(std::vector<std::uint8_t>& pixels, CursorShape shape, int row, int column,
                       int foreground);

}  // namespace console
