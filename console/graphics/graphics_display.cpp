#include "console/graphics/graphics_display.h"

#include <algorithm>
#include <cstdlib>

#include "console/graphics/braille_fallback.h"
#include "console/graphics/canvas_resampler.h"
#include "console/graphics/kitty_encoder.h"
#include "console/model/graphics_canvas.h"
#include "console/terminal/escape_sequences.h"

namespace console {

namespace {

// Cells narrower or lower than a readable font, or so large that one image would run to tens of
// megapixels, are taken for a wrong report.
constexpr int smallestCellWidth = 4;
constexpr int smallestCellHeight = 6;
constexpr int largestCellWidth = 64;
constexpr int largestCellHeight = 128;
constexpr int largestImageScale = 4;
// Kitty images of changed cells kept over the whole picture before it is sent whole again.
constexpr int largestPatchCount = 32;

PngWriter pngWriter = nullptr;

}  // namespace

void setPngWriter(PngWriter writer) { pngWriter = writer; }

bool plausibleCellSize(PixelSize cell) {
  return cell.width >= smallestCellWidth && cell.width <= largestCellWidth &&
         cell.height >= smallestCellHeight && cell.height <= largestCellHeight;
}

void drawCursorOverlay(std::vector<std::uint8_t>& pixels, CursorShape shape, int row, int column,
                       int foreground) {
  if (shape == CursorShape::hidden) return;
  row = std::clamp(row, 1, screenRows);
  column = std::clamp(column, 1, screenColumns);
  const int left = (column - 1) * cellWidth;
  const int top = (row - 1) * cellHeight;
  const int first = shape == CursorShape::insert ? cellHeight / 2 : 0;
  for (int y = first; y < cellHeight; ++y) {
    std::uint8_t* line = pixels.data() + static_cast<std::size_t>((top + y) * canvasWidth + left);
    for (int x = 0; x < cellWidth; ++x) {
      line[x] = line[x] == 0 ? static_cast<std::uint8_t>(foreground & 15) : std::uint8_t{0};
    }
  }
}

GraphicsDisplay::GraphicsDisplay(bool insideTmux, PixelSize windowPixels, int terminalRows,
                                 int terminalColumns)
    : insideTmux_(insideTmux),
      windowPixels_(windowPixels),
      terminalRows_(terminalRows),
      terminalColumns_(terminalColumns) {
  if (insideTmux_) method_ = GraphicsMethod::characters;
}

std::string GraphicsDisplay::probeQuery() const {
  if (insideTmux_) return {};
  return kittyQuery(kittyImageId) + std::string(console::cellSizeQuery) +
         std::string(deviceAttributesQuery);
}

bool GraphicsDisplay::takeReply(std::string_view reply) {
  if (pngWriter != nullptr && method_ == GraphicsMethod::probing &&
      isKittyQueryOk(reply, kittyImageId)) {
    kittyAnswered_ = true;
  } else if (const auto cellSize = parseCellSizeReport(reply)) {
    const PixelSize cell{cellSize->first, cellSize->second};
    if (plausibleCellSize(cell)) reportedCell_ = cell;
  } else if (const auto attributes = parseDeviceAttributes(reply)) {
    if (method_ == GraphicsMethod::probing) {
      // The first is the terminal's class; 4 among the others: sixel graphics.
      const std::vector<int>& values = *attributes;
      // A terminal may answer with no attributes at all (ESC [ ? c).
      const bool sixel =
          values.size() > 1 && std::find(values.begin() + 1, values.end(), 4) != values.end();
      method_ = kittyAnswered_ ? GraphicsMethod::kitty
                : sixel        ? GraphicsMethod::sixel
                               : GraphicsMethod::characters;
    }
  }
  return method_ != GraphicsMethod::probing;
}

void GraphicsDisplay::probeTimedOut() {
  if (method_ != GraphicsMethod::probing) return;
  method_ = kittyAnswered_ ? GraphicsMethod::kitty : GraphicsMethod::characters;
}

void GraphicsDisplay::resized(PixelSize windowPixels, int terminalRows, int terminalColumns) {
  windowPixels_ = windowPixels;
  terminalRows_ = terminalRows;
  terminalColumns_ = terminalColumns;
}

std::string GraphicsDisplay::cellSizeQuery() const {
  return method_ == GraphicsMethod::sixel ? std::string(console::cellSizeQuery) : "";
}

PixelSize GraphicsDisplay::cellSize() const {
  if (reportedCell_.width > 0) return reportedCell_;
  if (terminalRows_ > 0 && terminalColumns_ > 0) {
    const PixelSize fromWindow{windowPixels_.width / terminalColumns_,
                               windowPixels_.height / terminalRows_};
    if (plausibleCellSize(fromWindow)) return fromWindow;
  }
  return {};
}

PixelSize GraphicsDisplay::imageSize() const {
  const bool images = method_ == GraphicsMethod::sixel || method_ == GraphicsMethod::kitty;
  const PixelSize cell = images ? cellSize() : PixelSize{};
  if (cell.width == 0) return {canvasWidth, canvasHeight};
  // Huge cells would make an image of tens of megapixels, slow to scale and to send: past four
  // times the canvas the picture stops growing, and covers the top-left of the cells.
  return {std::min(cell.width * screenColumns, largestImageScale * canvasWidth),
          std::min(cell.height * screenRows, largestImageScale * canvasHeight)};
}

int GraphicsDisplay::imageRows() const {
  // xterm (patch 379) drops every sixel band whose top lies below the top pixel row of the last
  // text row, for any cell height, with or without raster attributes: only the top six pixel
  // rows of row 25 could ever be painted, and in scrolling mode that band scrolls the screen
  // instead.  So at exactly 25 rows the image stops at row 24 and row 25 goes out as text.
  return method_ == GraphicsMethod::sixel && terminalRows_ == screenRows ? screenRows - 1
                                                                         : screenRows;
}

std::string GraphicsDisplay::enterBytes() const {
  // Scrolling mode (DECSDM reset, every terminal's default): an image starts at the cursor, so
  // that changed cells can be sent alone.  No image reaches the last row, so none scrolls.
  return method_ == GraphicsMethod::sixel ? privateMode(sixelDisplayMode, false) : "";
}

std::string GraphicsDisplay::leaveBytes() const {
  // Every image on the (alternate) screen, the whole picture and those of changed cells, deleted
  // with its data.
  return method_ == GraphicsMethod::kitty ? kittyDeleteAllImages() : "";
}

bool GraphicsDisplay::textAsText() const {
  if (method_ != GraphicsMethod::sixel && method_ != GraphicsMethod::kitty) return false;
  const PixelSize cell = cellSize();
  if (cell.width == 0) return false;  // unknown: pixel for pixel
  return cell.width % cellWidth != 0 || cell.height % cellHeight != 0;
}

bool GraphicsDisplay::textCell(const Console& console, int row, int column) const {
  return row <= imageRows() && textAsText() && console.canvas().textOnly(row, column);
}

bool GraphicsDisplay::uncoversPicture(const CellBlock& cells, const TerminalView& view) const {
  const std::vector<std::uint8_t>& shown = view.imagePixels();
  if (shown.size() != composite_.size()) return false;
  for (int y = (cells.top - 1) * cellHeight; y < cells.bottom * cellHeight; ++y) {
    for (int x = (cells.left - 1) * cellWidth; x < cells.right * cellWidth; ++x) {
      const auto at = static_cast<std::size_t>(y * canvasWidth + x);
      if (composite_[at] == transparentPixel && shown[at] != transparentPixel) {
        return true;
      }
    }
  }
  return false;
}

void GraphicsDisplay::clearTextCells(const Console& console) {
  // The text cells are blank in a sixel picture, where the terminal then writes their text, and
  // transparent in a kitty picture, which lies over the text.
  const std::uint8_t none = method_ == GraphicsMethod::kitty ? transparentPixel : 0;
  for (int row = 1; row <= imageRows(); ++row) {
    for (int column = 1; column <= screenColumns; ++column) {
      if (!textCell(console, row, column)) continue;
      for (int y = (row - 1) * cellHeight; y < row * cellHeight; ++y) {
        const auto at = static_cast<std::ptrdiff_t>(y * canvasWidth + (column - 1) * cellWidth);
        std::fill_n(composite_.begin() + at, cellWidth, none);
        std::fill_n(ranks_.begin() + at, cellWidth, 0u);
      }
    }
  }
}

void GraphicsDisplay::composite(const Console& console) {
  const GraphicsCanvas& canvas = console.canvas();
  composite_.assign(canvas.pixels().begin(), canvas.pixels().end());
  ranks_.assign(canvas.inkRanks().begin(), canvas.inkRanks().end());
  clearTextCells(console);
  if (console.cursorShape() == CursorShape::hidden) return;
  // The entry's cursor in a cell of the picture is drawn into it; in a text cell, and below the
  // picture, the text carries it.
  const int row = std::clamp(console.cursorRow(), 1, screenRows);
  const int column = std::clamp(console.cursorColumn(), 1, screenColumns);
  if (row > imageRows() || textCell(console, row, column)) return;
  drawCursorOverlay(composite_, console.cursorShape(), row, column, console.foreground());
  // The cursor's pixels win over everything in their cell when the picture is resampled.
  for (int y = (row - 1) * cellHeight; y < row * cellHeight; ++y) {
    for (int x = (column - 1) * cellWidth; x < column * cellWidth; ++x) {
      const auto at = static_cast<std::size_t>(y * canvasWidth + x);
      ranks_[at] = composite_[at] != 0 ? ~std::uint32_t{0} : 0u;
    }
  }
}

std::optional<CellBlock> GraphicsDisplay::changedCells(const Console& console,
                                                       const TerminalView& view,
                                                       const ImagePalette& palette) const {
  CellBlock block{screenRows + 1, 0, screenColumns + 1, 0};
  const bool sixel = method_ == GraphicsMethod::sixel;
  for (int row = 1; row <= imageRows(); ++row) {
    for (int column = 1; column <= screenColumns; ++column) {
      if (sixel && textCell(console, row, column)) continue;
      if (view.imageShows(row, column, composite_, palette)) continue;
      block.top = std::min(block.top, row);
      block.bottom = std::max(block.bottom, row);
      block.left = std::min(block.left, column);
      block.right = std::max(block.right, column);
    }
  }
  if (block.bottom == 0) return std::nullopt;
  return block;
}

IndexedImage GraphicsDisplay::cellBlock(int top, int bottom, int left, int right) {
  const PixelSize size = imageSize();
  // Cell edges in image pixels; exact multiples of the cell size unless the image was capped.
  const auto edgeX = [&](int column) { return column * size.width / screenColumns; };
  const auto edgeY = [&](int row) { return row * size.height / screenRows; };
  const int x0 = edgeX(left - 1), x1 = edgeX(right), y0 = edgeY(top - 1), y1 = edgeY(bottom);
  const std::uint8_t* pixels = composite_.data();
  int stride = canvasWidth;
  if (size.width != canvasWidth || size.height != canvasHeight) {
    resampleKeepingInk(composite_.data(), ranks_.data(), canvasWidth, canvasHeight, size.width,
                       size.height, scaled_, scratch_);
    pixels = scaled_.data();
    stride = size.width;
  }
  const int width = x1 - x0, height = y1 - y0;
  block_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* source =
        pixels + static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(stride) + x0;
    std::copy(source, source + width, block_.begin() + static_cast<std::ptrdiff_t>(y) * width);
  }
  return IndexedImage{width, height, block_.data()};
}

std::string GraphicsDisplay::encodeImage(const Console& console, TerminalView& view) {
  lastImage_.reset();
  if (method_ != GraphicsMethod::sixel && method_ != GraphicsMethod::kitty) return {};
  if (console.mode() != ScreenMode::graphics) return {};
  const bool kitty = method_ == GraphicsMethod::kitty;
  const GraphicsCanvas& canvas = console.canvas();
  composite(console);
  ImagePalette palette;
  for (int n = 0; n < 16; ++n) palette[static_cast<std::size_t>(n)] = canvas.displayColour(n);

  // The whole picture where none shows in these colours (a new background value changes every
  // pixel of colour 0).  Kitty keeps each image of changed cells over the whole picture; past a
  // few of them the whole picture is sent again and they go.
  bool whole = !view.pictureShown(palette) ||
               (kitty && static_cast<int>(view.patches().size()) >= largestPatchCount);
  const CellBlock all{1, imageRows(), 1, screenColumns};
  std::optional<CellBlock> changed = whole ? all : changedCells(console, view, palette);
  if (!changed) return {};
  if (!whole && kitty && uncoversPicture(*changed, view)) {
    whole = true;
    changed = all;
  }
  SentImage image{kitty ? ImageKind::kitty : ImageKind::sixel, *changed, whole};
  std::string out = imageOf(image, view, palette);
  view.imageSent(image, composite_, palette);
  lastImage_ = image.cells;
  return out;
}

const std::uint8_t* GraphicsDisplay::shownPixels(const IndexedImage& image, const CellBlock& cells,
                                                 const TerminalView& view,
                                                 const ImagePalette& palette) {
  const PixelSize cell = cellSize();
  const PixelSize size = imageSize();
  if (cell.width == 0 || size.width != cell.width * screenColumns ||
      size.height != cell.height * screenRows) {
    return nullptr;
  }
  shown_.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 0);
  for (int row = cells.top; row <= cells.bottom; ++row) {
    for (int column = cells.left; column <= cells.right; ++column) {
      const std::optional<Rgb> blank = view.blankColour(row, column);
      if (!blank) continue;
      const int left = (column - cells.left) * cell.width;
      for (int y = (row - cells.top) * cell.height; y < (row - cells.top + 1) * cell.height; ++y) {
        const auto at = static_cast<std::size_t>(y * image.width + left);
        for (std::size_t x = at; x < at + static_cast<std::size_t>(cell.width); ++x) {
          shown_[x] = palette[image.pixels[x] & 15] == *blank ? 1 : 0;
        }
      }
    }
  }
  return shown_.data();
}

CellBlock GraphicsDisplay::keptCells(const CellBlock& cells, const TerminalView& view,
                                     const ImagePalette& palette) {
  const IndexedImage image = cellBlock(cells.top, cells.bottom, cells.left, cells.right);
  const std::uint8_t* shown = shownPixels(image, cells, view, palette);
  if (shown == nullptr) return cells;
  const PixelSize cell = cellSize();
  // Whether every pixel of the cell shows already; only a blank cell's may.
  const auto showsAll = [&](int row, int column) {
    if (!view.blankColour(row, column)) return false;
    for (int y = (row - cells.top) * cell.height; y < (row - cells.top + 1) * cell.height; ++y) {
      const std::uint8_t* at = shown + y * image.width + (column - cells.left) * cell.width;
      if (std::find(at, at + cell.width, 0) != at + cell.width) return false;
    }
    return true;
  };
  CellBlock kept{cells.bottom + 1, 0, cells.right + 1, 0};
  for (int row = cells.top; row <= cells.bottom; ++row) {
    for (int column = cells.left; column <= cells.right; ++column) {
      if (showsAll(row, column)) continue;
      kept = {std::min(kept.top, row), std::max(kept.bottom, row), std::min(kept.left, column),
              std::max(kept.right, column)};
    }
  }
  return kept.bottom == 0 ? cells : kept;
}

std::string GraphicsDisplay::imageOf(SentImage& image, const TerminalView& view,
                                     const ImagePalette& palette) {
  const std::vector<int>& patches = view.patches();
  // A whole kitty picture leaves out the cells at its edges that show the same without it.
  const CellBlock cells = image.kind == ImageKind::kitty && image.whole
                              ? keptCells(image.cells, view, palette)
                              : image.cells;
  const IndexedImage block = cellBlock(cells.top, cells.bottom, cells.left, cells.right);
  // No cursor save and restore around the image: some terminals keep DECSC in the same slot as
  // the save made by the switch to the alternate screen, which would then put back the wrong
  // cursor at the end.
  std::string out;
  if (image.kind == ImageKind::kitty) {
    KittyPlacement placement;
    placement.columns = cells.right - cells.left + 1;
    placement.rows = cells.bottom - cells.top + 1;
    if (image.whole) {
      for (const int id : patches) out += kittyDeleteImage(id);
      placement.imageId = kittyImageId;
    } else {
      placement.imageId = kittyImageId + 1 + static_cast<int>(patches.size());
      image.patchId = placement.imageId;
    }
    out += cursorPosition(cells.top, cells.left);
    appendKittyPng(pngWriter(block, palette), placement, out);
  } else {
    out += sixelImages(block, cells, image.whole, view, palette);
  }
  out += cursorVisibility(false);
  return out;
}

std::string GraphicsDisplay::sixelImages(const IndexedImage& block, const CellBlock& cells,
                                         bool whole, const TerminalView& view,
                                         const ImagePalette& palette) {
  const std::uint8_t* shown = shownPixels(block, cells, view, palette);
  // Rows y0..y1 of the block as one image, placed at the cell row `row`.
  const auto encodeRows = [&](SixelEncoder& encoder, int row, int y0, int y1, std::string& out) {
    const auto offset = static_cast<std::ptrdiff_t>(y0) * block.width;
    out += cursorPosition(row, cells.left);
    encoder.encode(IndexedImage{block.width, y1 - y0, block.pixels + offset}, palette, out,
                   shown != nullptr ? shown + offset : nullptr);
  };
  const SixelEncoder before = sixel_;
  std::string best;
  encodeRows(sixel_, cells.top, 0, block.height, best);
  if (!whole) return best;
  // Bands start at an image's top, and where the cells are no multiple of six pixels high, how
  // the bands cut a text row's ink depends on where its cell lies against them.  A whole picture
  // may go as two images, its first rows, then the rest from another phase of the bands: the
  // shortest goes, with its colour registers.  A first image with nothing to paint is left out.
  const int height = imageSize().height;
  const auto edge = [&](int row) { return row * height / screenRows; };
  std::uint32_t phases = 1;  // the phases tried, as bits; the picture as one image is phase 0
  std::optional<SixelEncoder> chosen;
  for (int split = cells.top; split < cells.bottom && phases != 0x3F; ++split) {
    const int y = edge(split) - edge(cells.top - 1);
    if ((phases & (1u << (y % 6))) != 0) continue;
    phases |= 1u << (y % 6);
    SixelEncoder encoder = before;
    std::string trial;
    const auto paints = [&] {
      const std::uint8_t* end = shown + static_cast<std::ptrdiff_t>(y) * block.width;
      return std::find(shown, end, 0) != end;
    };
    if (shown == nullptr || paints()) encodeRows(encoder, cells.top, 0, y, trial);
    encodeRows(encoder, split + 1, y, block.height, trial);
    if (trial.size() < best.size()) {
      best.swap(trial);
      chosen = std::move(encoder);
    }
  }
  if (chosen) sixel_ = std::move(*chosen);
  return best;
}

}  // namespace console
