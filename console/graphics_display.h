// How the canvas reaches the terminal: the probe of what the terminal can do (kitty graphics
// query, cell-size query, primary device attributes), the choice between kitty images, sixel
// images and a character fallback, and the bytes of each update.  Pure: the host does the I/O.
#pragma once

#include <string>
#include <string_view>

#include "console/display_cell.h"
#include "console/text_screen.h"

namespace console {

enum class GraphicsMethod { probing, kitty, sixel, characters };

struct PixelSize {
  int width = 0;
  int height = 0;
};

class GraphicsDisplay {
 public:
  // `insideTmux`: the terminal is a tmux pane, which drops graphics: characters without a probe.
  // `windowPixels`: the window's size in pixels as the terminal reports it (0 when unknown).
  GraphicsDisplay(bool insideTmux, PixelSize windowPixels, int terminalRows, int terminalColumns);

  // The bytes that ask the terminal what it can do; the DA1 reply ends the probe.
  std::string probeQuery() const;
  // One reply sequence as the key decoder recognised it (APC, CSI ... t, CSI ? ... c).
  // Returns true once the probe is complete.
  bool takeReply(std::string_view reply);
  // The terminal did not answer in time: fall back to characters.
  void probeTimedOut();
  GraphicsMethod method() const { return method_; }

  // Bytes to send once the method is known (for sixel: scrolling off) and before giving the
  // terminal back (images deleted, modes undone).
  std::string enterBytes() const;
  std::string leaveBytes() const;

  // For kitty and sixel: the bytes of one image of the canvas as it stands, cursor overlay
  // included, placed over the 80x25 cells of the text grid (which starts at the top-left cell of
  // the terminal).
  std::string encodeImage(const Console& console);
  // For characters: what each of the 80x25 cells shows (printed characters, braille for lines).
  void fallbackCells(const Console& console, DisplayGrid& grid) const;

 private:
  bool insideTmux_;
  PixelSize windowPixels_;
  int terminalRows_;
  int terminalColumns_;
  PixelSize cellPixels_{};
  bool kittyAnswered_ = false;
  GraphicsMethod method_ = GraphicsMethod::probing;
};

}  // namespace console
