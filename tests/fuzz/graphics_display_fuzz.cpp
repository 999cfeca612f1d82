// Drives the graphics display with arbitrary canvases, cell sizes and resizes: lines and text
// drawn, the cursor moved and shaped, the probe answered as sixel or kitty, cell sizes reported,
// the window resized, cells overwritten and images forgotten, with an image asked for as one of
// the steps and after the last, as a frame asks for one after a batch of changes.  Besides not
// crashing: every image lies within the 80x25 cells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/graphics/graphics_display.h"
#include "console/graphics/indexed_png.h"
#include "console/model/text_screen.h"

namespace {

// Reads the input a byte at a time; 0 once it is used up.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  int next() { return at < size ? data[at++] : 0; }
  bool left() const { return at < size; }
};

class NoHost : public console::ConsoleHost {
 public:
  void pollInput(console::Console&, bool) override {}
  [[noreturn]] void endProgram(int status, std::string_view report) override {
    throw console::ProgramEnd{status, std::string(report)};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  console::setPngWriter(console::indexedPng);
  Bytes in{data, size};
  NoHost host;
  console::Console console(&host);
  console.enterGraphicsMode();
  console.setColour(7, 1);
  int rows = 25 + in.next() % 20, columns = 80 + in.next() % 40;
  console::GraphicsDisplay display(false, {columns * 8, rows * 14}, rows, columns);
  display.takeReply(in.next() % 2 ? "\x1b_Gi=31;OK\x1b\\" : "\x1b[?62;4c");
  display.takeReply("\x1b[?62;4c");
  console::TerminalView view;
  const auto encode = [&display, &console, &view] {
    display.encodeImage(console, view);
    if (const auto cells = display.lastImageCells()) {
      if (cells->top < 1 || cells->left < 1 || cells->bottom > 25 || cells->right > 80 ||
          cells->top > cells->bottom || cells->left > cells->right) {
        std::abort();
      }
    }
  };
  for (int steps = 0; steps < 8 && in.left(); ++steps) {
    try {
      switch (in.next() % 11) {
        case 0:
        case 1:
          console.drawLine(in.next() * 3 - 100, in.next() * 2 - 100, in.next() * 3 - 100,
                           in.next() * 2 - 100, in.next() % 16);
          break;
        case 2:
          console.locate(1 + in.next() % 25, 1 + in.next() % 80);
          console.printText(
              std::string(1 + in.next() % 12, static_cast<char>(32 + in.next() % 95)));
          break;
        case 3:
          console.setCursorShape(static_cast<console::CursorShape>(in.next() % 3));
          break;
        case 4: {
          // Cells up to 16x32 pixels (and implausible ones, 0 among them).
          const std::string reply = "\x1b[6;" + std::to_string(in.next() % 33) + ";" +
                                    std::to_string(in.next() % 17) + "t";
          display.takeReply(reply);
          break;
        }
        case 5:
          rows = 1 + in.next() % 60;
          columns = 1 + in.next() % 200;
          display.resized({in.next() * 8, in.next() * 8}, rows, columns);
          break;
        case 6:
          view.imagesLost();
          break;
        case 7:
          console.clearScreen();
          break;
        case 8:
          encode();
          break;
        case 9:
          // Text the renderer wrote over a cell, taking a sixel image's pixels there.
          view.wroteGlyph(1 + in.next() % 25, 1 + in.next() % 80, U'x');
          break;
        case 10:
          view.erasedScreen();
          break;
      }
    } catch (const console::ProgramEnd&) {
      // An illegal call the console refuses, as the programs never make.
    }
  }
  encode();
  return 0;
}
