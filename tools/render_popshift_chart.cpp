// Renders the picture of popshift for the README: one finished run (delta 0.9, ALL D 0.2,
// ALL C 0.3) on the console model, saved as docs/images/popshift-chart.png.
// Usage: render_popshift_chart [output.png]
#include <cstdio>
#include <string>
#include <vector>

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

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "docs/images/popshift-chart.png";
  TypedEntries host("0.9\r0.2\r0.3\r");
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
  if (!console::saveCanvasPng(console, path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}
