#include "console/terminal/terminal_view.h"

#include <algorithm>

#include "console/model/graphics_canvas.h"

namespace console {

bool TerminalView::pictureShown(const ImagePalette& palette) const {
  return pictureShown_ && palette == palette_;
}

bool TerminalView::imageShows(int row, int column, const std::vector<std::uint8_t>& pixels,
                              const ImagePalette& palette) const {
  if (!imageShown_[cellIndex(row, column)] || palette != palette_) return false;
  for (int y = (row - 1) * cellHeight; y < row * cellHeight; ++y) {
    const auto at = static_cast<std::ptrdiff_t>(y * canvasWidth + (column - 1) * cellWidth);
    if (!std::equal(pixels.begin() + at, pixels.begin() + at + cellWidth,
                    imagePixels_.begin() + at)) {
      return false;
    }
  }
  return true;
}

std::optional<Rgb> TerminalView::blankColour(int row, int column) const {
  const std::size_t at = cellIndex(row, column);
  const ShownCell& shown = cells_[at];
  // A clear without background colour erase leaves the terminal's own background, beyond 24 bits.
  if (!contentsKnown_ || !directColours_ || imageShown_[at] || shown.glyph != U' ' ||
      shown.pen.underline || shown.pen.background > 0xFFFFFF) {
    return std::nullopt;
  }
  const std::uint32_t value = shown.pen.background;
  return Rgb{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value)};
}

void TerminalView::wroteGlyph(int atRow, int atColumn, char32_t glyph) {
  cells_[cellIndex(atRow, atColumn)] = {glyph, pen_};
  textOver(atRow, atColumn, atColumn);
  column_ = atColumn + 1;
}

void TerminalView::movedTo(int atRow, int atColumn) {
  cursorKnown_ = true;
  columnKnown_ = true;
  row_ = atRow;
  column_ = atColumn;
}

void TerminalView::penSet(const Pen& pen) {
  pen_ = pen;
  penKnown_ = true;
}

void TerminalView::erasedToEndOfLine(int atRow, int fromColumn) {
  for (int c = fromColumn; c <= screenColumns; ++c) cells_[cellIndex(atRow, c)] = {U' ', pen_};
  textOver(atRow, fromColumn, screenColumns);
}

void TerminalView::erasedScreen(std::optional<std::uint32_t> background) {
  Pen erased = pen_;
  if (background) erased.background = *background;
  cells_.fill({U' ', erased});
  contentsKnown_ = true;
  if (images_ == ImageKind::none) return;
  imageShown_.fill(false);
  // Kitty keeps images under and over text, but a clear of the screen may delete them.
  if (images_ == ImageKind::kitty) pictureShown_ = false;
}

void TerminalView::cursorVisibility(bool shown) {
  cursorShown_ = shown;
  visibilityKnown_ = true;
}

void TerminalView::imageSent(const SentImage& image, const std::vector<std::uint8_t>& pixels,
                             const ImagePalette& palette) {
  images_ = image.kind;
  if (imagePixels_.size() != pixels.size()) imagePixels_.assign(pixels.size(), 0);
  // A picture in other colours than those shown before: nothing shows as it was sent.
  if (palette != palette_) imagesLost();
  palette_ = palette;
  const CellBlock& block = image.cells;
  for (int r = block.top; r <= block.bottom; ++r) {
    for (int y = (r - 1) * cellHeight; y < r * cellHeight; ++y) {
      const auto from = static_cast<std::ptrdiff_t>(y * canvasWidth + (block.left - 1) * cellWidth);
      const auto to = static_cast<std::ptrdiff_t>(y * canvasWidth + block.right * cellWidth);
      std::copy(pixels.begin() + from, pixels.begin() + to, imagePixels_.begin() + from);
    }
    for (int c = block.left; c <= block.right; ++c) {
      imageShown_[cellIndex(r, c)] = true;
      // A sixel image shows over the text: the cell must be written again to show text.  (Not
      // even an image's blank matches a blank text cell: sixel colours are whole percent.)
      if (images_ == ImageKind::sixel) cells_[cellIndex(r, c)].glyph = coveredGlyph;
    }
  }
  // A whole kitty picture goes out after the patches over the last one are deleted.
  if (image.whole) {
    pictureShown_ = true;
    patches_.clear();
  } else if (image.patchId != 0) {
    patches_.push_back(image.patchId);
  }
  cursorKnown_ = false;
  columnKnown_ = false;
  cursorVisibility(false);
}

void TerminalView::imagesLost() {
  pictureShown_ = false;
  imageShown_.fill(false);
}

void TerminalView::forgetContents() {
  contentsKnown_ = false;
  cells_.fill({});
  cursorKnown_ = false;
  row_ = 1;
  column_ = 1;
  columnKnown_ = false;
  penKnown_ = false;
  // Only the renderer sets an underline; the others that write (the notice) reset the pen.
  pen_ = Pen{0, 0, false, pen_.underline};
  images_ = ImageKind::none;
  pictureShown_ = false;
  imageShown_.fill(false);
  shown_.reset();
}

void TerminalView::textOver(int atRow, int from, int to) {
  if (images_ != ImageKind::sixel) return;
  for (int c = from; c <= to; ++c) imageShown_[cellIndex(atRow, c)] = false;
}

}  // namespace console
