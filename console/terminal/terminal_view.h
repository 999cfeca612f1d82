// What the terminal shows, as far as the bytes sent to it tell: each cell's text and pen, where
// the cursor and the pen stand, how the cursor is shown, and which cells still show an image's
// pixels.  It changes only as those bytes change the terminal, by the rules real terminals
// follow: text written into a cell, EL and ED take a sixel image's pixels away there, and a clear
// of the screen may delete kitty's images too.  The screen renderer and the graphics display
// record here what they send; the presenter diffs the console against it.
#pragma once

#include <array>
#include <cstdint>

#include "console/model/screen_types.h"

namespace console {

// The pen a cell is drawn with: colours as the terminal gets them (24-bit values, or palette
// indices in the sixteen-colour mode), blinking and underline.
struct Pen {
  std::uint32_t foreground = 0;
  std::uint32_t background = 0;
  bool blink = false;
  bool underline = false;
  friend bool operator==(const Pen&, const Pen&) = default;
};

struct ShownCell {
  char32_t glyph = U' ';
  Pen pen;
};

// What a cell holds where an image covers its text: beyond Unicode, so every text differs.
constexpr char32_t coveredGlyph = 0x110000;

// A block of cells, rows top..bottom and columns left..right (1-based, inclusive).
struct CellBlock {
  int top = 1;
  int bottom = 0;
  int left = 1;
  int right = 0;
  friend bool operator==(const CellBlock&, const CellBlock&) = default;
};

// The kind of images the terminal is sent, which decides what text does to them.
enum class ImageKind { none, sixel, kitty };

struct TerminalView {
  bool contentsKnown = false;
  std::array<ShownCell, screenCells> cells{};
  bool cursorKnown = false;
  int row = 1;
  // The column the next character goes to; columnKnown is false after a character in the
  // terminal's last column (its wrap is pending there, handled differently by terminals).
  int column = 1;
  bool columnKnown = false;
  bool penKnown = false;
  Pen pen;
  bool cursorShown = true;  // the terminal's default until told otherwise
  bool visibilityKnown = false;
  int style = -1;  // the DECSCUSR last sent; -1 none yet

  ImageKind images = ImageKind::none;
  // A whole picture was sent and nothing has taken it away since; and the cells whose pixels
  // still show an image.
  bool pictureShown = false;
  std::array<bool, screenCells> imageShown{};

  // What the bytes just sent did.  `glyph` written at (atRow, atColumn) in the pen.
  void wroteGlyph(int atRow, int atColumn, char32_t glyph);
  // EL from (atRow, fromColumn) to the end of the row, in the pen's background.
  void erasedToEndOfLine(int atRow, int fromColumn);
  // ED of the whole screen in the pen's background.
  void erasedScreen();
  // An image of `cells`, `whole` the whole picture; it moves the cursor and ends hiding it.
  void imageSent(const CellBlock& cells, bool whole);
  // The images no longer show as they were sent (their colours changed).
  void imagesLost();

 private:
  // Text over the cells (atRow, from..to) takes a sixel image's pixels away there.
  void textOver(int atRow, int from, int to);
};

}  // namespace console
