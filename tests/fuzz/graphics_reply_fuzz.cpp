// Feeds arbitrary terminal replies to the graphics probe.  The input is split at ESC into
// replies, as the key decoder would hand them over.  Whatever arrives, the cell size in use must
// be unknown or plausible, the method must stay decided once decided, and the image size must
// follow the cell size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/graphics/graphics_display.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  console::GraphicsDisplay display(false, {}, 25, 80);
  bool decided = false;
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\x1b', start + 1);
    if (end == std::string_view::npos) end = input.size();
    const bool complete = display.takeReply(input.substr(start, end - start));
    check(complete == (display.method() != console::GraphicsMethod::probing));
    check(!decided || complete);
    decided = complete;
    const console::PixelSize cell = display.cellSize();
    check((cell.width == 0 && cell.height == 0) || console::plausibleCellSize(cell));
    start = end;
  }
  if (!decided) display.probeTimedOut();
  check(display.method() != console::GraphicsMethod::probing);
  const console::PixelSize image = display.imageSize();
  const console::PixelSize cell = display.cellSize();
  const bool images = display.method() == console::GraphicsMethod::sixel ||
                      display.method() == console::GraphicsMethod::kitty;
  if (images && cell.width > 0) {
    check(image.width == std::min(cell.width * 80, 4 * 640) &&
          image.height == std::min(cell.height * 25, 4 * 350));
  } else {
    check(image.width == 640 && image.height == 350);
  }
  return 0;
}
