#include "console/terminal/terminal_view.h"

namespace console {

void TerminalView::wroteGlyph(int atRow, int atColumn, char32_t glyph) {
  cells[cellIndex(atRow, atColumn)] = {glyph, pen};
  textOver(atRow, atColumn, atColumn);
}

void TerminalView::erasedToEndOfLine(int atRow, int fromColumn) {
  for (int c = fromColumn; c <= screenColumns; ++c) cells[cellIndex(atRow, c)] = {U' ', pen};
  textOver(atRow, fromColumn, screenColumns);
}

void TerminalView::erasedScreen() {
  cells.fill({U' ', pen});
  contentsKnown = true;
  if (images == ImageKind::none) return;
  imageShown.fill(false);
  // Kitty keeps images under and over text, but a clear of the screen may delete them.
  if (images == ImageKind::kitty) pictureShown = false;
}

void TerminalView::imageSent(const CellBlock& block, bool whole) {
  for (int r = block.top; r <= block.bottom; ++r) {
    for (int c = block.left; c <= block.right; ++c) {
      imageShown[cellIndex(r, c)] = true;
      // A sixel image shows over the text: the cell must be written again to show text.  (Not
      // even an image's blank matches a blank text cell: sixel colours are whole percent.)
      if (images == ImageKind::sixel) cells[cellIndex(r, c)].glyph = coveredGlyph;
    }
  }
  if (whole) pictureShown = true;
  cursorKnown = false;
  columnKnown = false;
  cursorShown = false;
  visibilityKnown = true;
}

void TerminalView::imagesLost() {
  pictureShown = false;
  imageShown.fill(false);
}

void TerminalView::textOver(int atRow, int from, int to) {
  if (images != ImageKind::sixel) return;
  for (int c = from; c <= to; ++c) imageShown[cellIndex(atRow, c)] = false;
}

}  // namespace console
