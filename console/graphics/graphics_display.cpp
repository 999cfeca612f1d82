#include "console/graphics/graphics_display.h"

#include <algorithm>
#include <cstdlib>

#include "console/graphics/braille_fallback.h"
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

// The numbers of a CSI reply between its introducer and final byte, e.g. "6;14;8" of ESC[6;14;8t;
// a field that is empty or not a number reads as -1, which no check accepts.
std::vector<int> parameters(std::string_view text) {
  return csiParameters(text, -1).value_or(std::vector<int>{-1});
}

}  // namespace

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
  if (reply.starts_with("\x1b_")) {
    if (method_ == GraphicsMethod::probing && isKittyQueryOk(reply, kittyImageId)) {
      kittyAnswered_ = true;
    }
  } else if (reply.starts_with("\x1b[") && reply.ends_with('t')) {
    const std::vector<int> values = parameters(reply.substr(2, reply.size() - 3));
    // ESC [ 6 ; height ; width t
    if (values.size() == 3 && values[0] == 6) {
      const PixelSize cell{values[2], values[1]};
      if (plausibleCellSize(cell)) reportedCell_ = cell;
    }
  } else if (reply.starts_with("\x1b[?") && reply.ends_with('c')) {
    if (method_ == GraphicsMethod::probing) {
      const std::vector<int> values = parameters(reply.substr(3, reply.size() - 4));
      const bool sixel = std::find(values.begin() + 1, values.end(), 4) != values.end();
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
  // Kitty scales the picture to the cells itself.
  const PixelSize cell = method_ == GraphicsMethod::sixel ? cellSize() : PixelSize{};
  if (cell.width == 0) return {canvasWidth, canvasHeight};
  // Huge cells would make an image of tens of megapixels, slow to scale and to send: past four
  // times the canvas the picture stops growing, and covers the top-left of the cells.
  return {std::min(cell.width * screenColumns, largestImageScale * canvasWidth),
          std::min(cell.height * screenRows, largestImageScale * canvasHeight)};
}

std::string GraphicsDisplay::enterBytes() const {
  // Sixel display mode: an image starts at the top-left cell and never scrolls the screen.
  return method_ == GraphicsMethod::sixel ? privateMode(sixelDisplayMode, true) : "";
}

std::string GraphicsDisplay::leaveBytes() const {
  switch (method_) {
    case GraphicsMethod::sixel:
      return privateMode(sixelDisplayMode, false);
    case GraphicsMethod::kitty:
      return kittyDeleteImage(kittyImageId);
    default:
      return {};
  }
}

void GraphicsDisplay::composite(const Console& console) {
  const std::vector<std::uint8_t>& pixels = console.canvas().pixels();
  composite_.assign(pixels.begin(), pixels.end());
  drawCursorOverlay(composite_, console.cursorShape(), console.cursorRow(), console.cursorColumn(),
                    console.foreground());
}

std::string GraphicsDisplay::encodeImage(const Console& console) {
  if (method_ != GraphicsMethod::sixel && method_ != GraphicsMethod::kitty) return {};
  if (console.mode() != ScreenMode::graphics) return {};
  const GraphicsCanvas& canvas = console.canvas();
  composite(console);
  std::array<Rgb, 16> palette;
  for (int n = 0; n < 16; ++n) palette[static_cast<std::size_t>(n)] = canvas.displayColour(n);

  // No cursor save and restore around the image: some terminals keep DECSC in the same slot as
  // the save made by the switch to the alternate screen, which would then put back the wrong
  // cursor at the end.  The cursor is left at the top-left cell.
  std::string out(cursorHome);
  if (method_ == GraphicsMethod::kitty) {
    rgb_.resize(composite_.size() * 3);
    for (std::size_t i = 0; i < composite_.size(); ++i) {
      const Rgb& colour = palette[composite_[i] & 15];
      rgb_[3 * i] = colour.red;
      rgb_[3 * i + 1] = colour.green;
      rgb_[3 * i + 2] = colour.blue;
    }
    KittyPlacement placement;
    placement.imageId = kittyImageId;
    placement.columns = screenColumns;
    placement.rows = screenRows;
    appendKittyImage(rgb_.data(), canvasWidth, canvasHeight, placement, out);
  } else {
    const PixelSize size = imageSize();
    IndexedImage image{canvasWidth, canvasHeight, composite_.data()};
    if (size.width != canvasWidth || size.height != canvasHeight) {
      // Nearest neighbour: every image pixel takes the canvas pixel it falls on, so text and
      // lines stay sharp.
      scaled_.resize(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
      std::vector<int> sourceColumn(static_cast<std::size_t>(size.width));
      for (int x = 0; x < size.width; ++x) {
        sourceColumn[static_cast<std::size_t>(x)] = x * canvasWidth / size.width;
      }
      std::uint8_t* target = scaled_.data();
      for (int y = 0; y < size.height; ++y) {
        const std::uint8_t* source =
            composite_.data() + static_cast<std::size_t>(y * canvasHeight / size.height) *
                                    static_cast<std::size_t>(canvasWidth);
        for (int x = 0; x < size.width; ++x) {
          *target++ = source[sourceColumn[static_cast<std::size_t>(x)]];
        }
      }
      image = IndexedImage{size.width, size.height, scaled_.data()};
    }
    sixel_.encode(image, palette, out);
  }
  return out;
}

}  // namespace console
