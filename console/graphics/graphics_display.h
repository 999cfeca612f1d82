// How the canvas reaches the terminal: the probe of what the terminal can do (kitty graphics
// query, cell-size query, primary device attributes), the choice between kitty images, sixel
// images and a character fallback, and the bytes of each update.  Pure: the host does the I/O
// and decides when to update.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/graphics/sixel_encoder.h"
#include "console/model/text_screen.h"
#include "console/terminal/display_cell.h"

namespace console {

enum class GraphicsMethod { probing, kitty, sixel, characters };

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The id of the one kitty image the canvas is shown as (also used by the probe's query).
constexpr int kittyImageId = 31;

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
  // The cell size in pixels used for sixel images ({0, 0}: unknown, pixel for pixel).
  PixelSize cellSize() const;
  // The size of the image encodeImage sends: the cells' area, at most four times the canvas.
  PixelSize imageSize() const;

  // Bytes to send once the method is known (for sixel: scrolling off) and before giving the
  // terminal back (images deleted, modes undone).
  std::string enterBytes() const;
  std::string leaveBytes() const;

  // For kitty and sixel: the bytes of one image of the canvas as it stands, cursor overlay
  // included, placed over the 80x25 cells of the text grid (which starts at the top-left cell of
  // the terminal).  The image starts with a move to the top-left cell and leaves the cursor there
  // (kitty with C=1, sixel in sixel display mode).  Empty for the other methods.
  std::string encodeImage(const Console& console);

 private:
  // The canvas's colour numbers with the cursor overlay drawn in, into composite_.
  void composite(const Console& console);

  bool insideTmux_;
  PixelSize windowPixels_;
  int terminalRows_;
  int terminalColumns_;
  PixelSize reportedCell_{};
  bool kittyAnswered_ = false;
  GraphicsMethod method_ = GraphicsMethod::probing;
  std::vector<std::uint8_t> composite_;
  std::vector<std::uint8_t> scaled_;
  std::vector<std::uint8_t> rgb_;
  SixelEncoder sixel_;
};

// The pixels of the numeric entry's cursor drawn into `pixels` (a 640x350 copy of the canvas):
// in cell (row, min(column, 80)), colour 0 becomes `foreground` and every other colour 0; the
// whole cell for `overwrite`, its rows 7..13 for `insert`, nothing for `hidden`.
void drawCursorOverlay(std::vector<std::uint8_t>& pixels, CursorShape shape, int row, int column,
                       int foreground);

}  // namespace console
