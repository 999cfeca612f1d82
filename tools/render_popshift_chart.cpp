// Renders the picture of popshift for the README: one finished run (delta 0.9, ALL D 0.2,
// ALL C 0.3) on the console model, saved as docs/images/popshift-chart.png.  With --cells, prints
// instead what the console holds in each of its 80x25 cells after the run with the given entries,
// as JSON for the page test: the rows' text, and the cells whose canvas pixels hold the frame
// (colour 3) or any other colour.
// Usage: render_popshift_chart [output.png]
//        render_popshift_chart --cells [delta all-d all-c]
#include <cstdio>
#include <string>
#include <vector>

#include "console/model/graphics_canvas.h"
#include "console/model/text_screen.h"
#include "console/png/png_image.h"
#include "popshift/run_loop.h"

namespace {

// Types the entries and stops the program where it waits for the answer to "Continue (Y/N)?".
class TypedEntries : public console::ConsoleHost {
 public:
  explicit TypedEntries(std::string typed) : typed_(std::move(typed)) {}
  void pollInput(console::Console& console, bool idle) override {
    if (next_ < typed_.size()) {
      console.pushKey(std::string(1, typed_[next_++]));
    } else if (idle && console.waitingKeys() == 0) {
      throw AtQuestion{};
    }
  }
  [[noreturn]] void endProgram(int status, std::string_view report) override {
    throw console::ProgramEnd{status, std::string(report)};
  }
  struct AtQuestion {};

 private:
  std::string typed_;
  std::size_t next_ = 0;
};

}  // namespace

// The console's cells as JSON: {"rows": [25 texts], "frame": [[row, column], ...],
// "ink": [[row, column], ...]}, rows and columns from 1.
void printCells(const console::Console& console) {
  const console::GraphicsCanvas& canvas = console.canvas();
  std::string rows, frame, ink;
  for (int row = 1; row <= console::screenRows; ++row) {
    rows += (row > 1 ? ",\"" : "\"");
    for (const char c : console.rowText(row)) {
      if (c == '"' || c == '\\') rows += '\\';
      rows += (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) ? '?' : c;
    }
    rows += '"';
    for (int column = 1; column <= console::screenColumns; ++column) {
      bool hasFrame = false, hasInk = false;
      for (int y = (row - 1) * console::cellHeight; y < row * console::cellHeight; ++y) {
        for (int x = (column - 1) * console::cellWidth; x < column * console::cellWidth; ++x) {
          const int value = canvas.pixel(x, y);
          hasFrame |= value == 3;
          hasInk |= value != 0 && value != 3;
        }
      }
      const std::string at = "[" + std::to_string(row) + "," + std::to_string(column) + "]";
      if (hasFrame) frame += (frame.empty() ? "" : ",") + at;
      if (hasInk && console.cell(row, column).character == ' ') {
        ink += (ink.empty() ? "" : ",") + at;
      }
    }
  }
  std::printf("{\"rows\":[%s],\"frame\":[%s],\"ink\":[%s]}\n", rows.c_str(), frame.c_str(),
              ink.c_str());
}

int main(int argc, char** argv) {
  const bool cells = argc > 1 && std::string(argv[1]) == "--cells";
  const std::string path = !cells && argc > 1 ? argv[1] : "docs/images/popshift-chart.png";
  std::string typed = "0.9\r0.2\r0.3\r";
  if (cells && argc == 5) typed = std::string(argv[2]) + "\r" + argv[3] + "\r" + argv[4] + "\r";
  TypedEntries host(typed);
  console::Console console(&host);
  try {
    popshift::runProgram(console);
    std::fprintf(stderr, "the program ended before its question\n");
    return 1;
  } catch (const TypedEntries::AtQuestion&) {
  } catch (const console::ProgramEnd& end) {
    std::fprintf(stderr, "the program stopped: %s\n", end.report.c_str());
    return 1;
  }
  if (cells) {
    printCells(console);
    return 0;
  }
  if (!console::saveCanvasPng(console, path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}
