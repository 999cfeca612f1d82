// What the terminal shows, as far as the bytes sent to it tell: each cell's text and pen, where
// the cursor and the pen stand, how the cursor is shown, which cells still show an image's pixels
// and what those pixels are, in which colours; and which state of the console the last frame
// brought it up to.  It changes only through the operations below, each what some bytes did to
// the terminal, by the rules real terminals follow: text written into a cell, EL and ED take a
// sixel image's pixels away there, a clear of the screen may delete kitty's images too, and a
// picture shows its pixels only in the colours it was sent in.  The screen renderer and the
// graphics display record here what they send; the presenter diffs the console against it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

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

// The colours an image's colour numbers show.
using ImagePalette = std::array<Rgb, 16>;

// An image just sent: its kind, the cells it covers, whether it is the whole picture, and for a
// kitty image over part of the whole picture (a patch) its id.
struct SentImage {
  ImageKind kind = ImageKind::sixel;
  CellBlock cells;
  bool whole = false;
  int patchId = 0;
};

// The state of the console a frame showed: its revision and its cursor.
struct ConsoleState {
  std::uint64_t revision = 0;
  CursorShape cursor = CursorShape::hidden;
  int row = 1;
  int column = 1;
  friend bool operator==(const ConsoleState&, const ConsoleState&) = default;
};

class TerminalView {
 public:
  // The text.  Nothing is known of the contents until a clear of the screen.
  bool contentsKnown() const { return contentsKnown_; }
  const ShownCell& cell(int row, int column) const { return cells_[cellIndex(row, column)]; }
  const ShownCell& cellAt(std::size_t index) const { return cells_[index]; }  // cellIndex order
  // Whether the pens hold 24-bit colours (else palette indices, whose colours are the terminal's
  // own); kept through forgetContents.
  bool directColours() const { return directColours_; }
  void setDirectColours(bool direct) { directColours_ = direct; }
  // The one colour cell (row, column) shows all over, where that is known: a blank in a 24-bit
  // background, with no underline and no image's pixels over it.
  std::optional<Rgb> blankColour(int row, int column) const;
  // The cursor: row and column known, and the column the next character goes to (not known
  // after a character in the terminal's last column, whose wrap terminals handle differently).
  bool cursorKnown() const { return cursorKnown_; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool columnKnown() const { return columnKnown_; }
  // The pen; its underline is known even when the rest is not (only the renderer sets one).
  bool penKnown() const { return penKnown_; }
  const Pen& pen() const { return pen_; }
  // How the cursor is shown: visible (the terminal's default until told otherwise), the DECSCUSR
  // last sent (-1 none yet).
  bool visibilityKnown() const { return visibilityKnown_; }
  bool cursorShown() const { return cursorShown_; }
  int style() const { return style_; }

  // The images: a whole picture was sent and nothing has taken it away since, in `palette`;
  // whether cell (row, column) still shows an image's pixels, and whether those are `pixels`
  // (the canvas's colour numbers, 640x350) in `palette`.
  ImageKind images() const { return images_; }
  bool pictureShown(const ImagePalette& palette) const;
  bool imageIn(int row, int column) const { return imageShown_[cellIndex(row, column)]; }
  bool imageShows(int row, int column, const std::vector<std::uint8_t>& pixels,
                  const ImagePalette& palette) const;
  // What the images sent hold, per canvas pixel (still shown in the cells imageIn names); empty
  // until an image is sent.
  const std::vector<std::uint8_t>& imagePixels() const { return imagePixels_; }
  // The kitty images over the whole picture that may still show, oldest first.
  const std::vector<int>& patches() const { return patches_; }

  // Whether the last frame showed `state` and nothing has been forgotten since.
  bool shows(const ConsoleState& state) const { return shown_ && *shown_ == state; }

  // What the bytes just sent did.  `glyph` written at (atRow, atColumn) in the pen; the cursor
  // stands after it.
  void wroteGlyph(int atRow, int atColumn, char32_t glyph);
  // The wrap after the terminal's last column is pending: the column is not known.
  void wrapPending() { columnKnown_ = false; }
  // The cursor moved to (atRow, atColumn).
  void movedTo(int atRow, int atColumn);
  // The pen set to `pen`.
  void penSet(const Pen& pen);
  // EL from (atRow, fromColumn) to the end of the row, in the pen's background.
  void erasedToEndOfLine(int atRow, int fromColumn);
  // ED of the whole screen in the pen's background, or in `background` (a terminal without
  // background colour erase leaves its own).
  void erasedScreen(std::optional<std::uint32_t> background = std::nullopt);
  // The cursor shown or hidden; DECSCUSR `style` sent.
  void cursorVisibility(bool shown);
  void styleSent(int style) { style_ = style; }
  // `image` sent, of `pixels` (the canvas's colour numbers, 640x350) in its cells, in `palette`;
  // it moves the cursor and ends hiding it.
  void imageSent(const SentImage& image, const std::vector<std::uint8_t>& pixels,
                 const ImagePalette& palette);
  // The images no longer show as they were sent.
  void imagesLost();
  // A frame brought the terminal up to `state`.
  void showed(const ConsoleState& state) { shown_ = state; }
  // The terminal's contents, cursor position and pen are unknown (after a resize or other
  // output); how the cursor is shown, the pen's underline and the images' ids stay known.
  void forgetContents();

 private:
  // Text over the cells (atRow, from..to) takes a sixel image's pixels away there.
  void textOver(int atRow, int from, int to);

  bool contentsKnown_ = false;
  bool directColours_ = false;
  std::array<ShownCell, screenCells> cells_{};
  bool cursorKnown_ = false;
  int row_ = 1;
  int column_ = 1;
  bool columnKnown_ = false;
  bool penKnown_ = false;
  Pen pen_;
  bool cursorShown_ = true;
  bool visibilityKnown_ = false;
  int style_ = -1;

  ImageKind images_ = ImageKind::none;
  bool pictureShown_ = false;
  std::array<bool, screenCells> imageShown_{};
  std::vector<std::uint8_t> imagePixels_;  // per canvas pixel; empty until an image is sent
  ImagePalette palette_{};
  std::vector<int> patches_;

  std::optional<ConsoleState> shown_;
};

}  // namespace console
