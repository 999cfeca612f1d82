// Renders the tournament's own screens, as the program draws them on the console model, to PNG
// files for the README: the title screen, the screen of pairing 1 vs 2 after its match, and the
// results table.  With --text, prints instead what a shell leaves of the program at its normal end
// (the results table as plain text), for the page test.
// Usage: render_pairmatch_screens [output directory, default docs/images]
//        render_pairmatch_screens --text
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "console/model/text_screen.h"
#include "console/png/png_image.h"
#include "console/present/presenting_host.h"
#include "pairmatch/tournament_core.h"

namespace {

// Plays the whole program, pressing the awaited key at every wait, and saves the screen at the
// waits worth showing.  Each wait polls exactly once, since the key is given at its first poll.
class RenderingHost : public console::ConsoleHost {
 public:
  // An empty directory saves nothing.
  explicit RenderingHost(std::string directory) : directory_(std::move(directory)) {}

  void pollInput(console::Console& console, bool /*idle*/) override {
    if (console.waitingKeys() > 0) return;
    ++waits_;
    if (waits_ == 1) save(console, "pairmatch-title.png");
    if (waits_ == 3) save(console, "pairmatch-pairing-1-vs-2.png");
    if (waits_ == 23) save(console, "pairmatch-results.png");
    console.pushKey(waits_ < 23 ? " " : "X");
  }
  [[noreturn]] void endProgram(int status, std::string_view report) override {
    throw console::ProgramEnd{status, std::string(report)};
  }
  bool failed() const { return failed_; }
  int waits() const { return waits_; }

 private:
  void save(const console::Console& console, const std::string& name) {
    if (directory_.empty()) return;
    const std::string path = directory_ + "/" + name;
    if (console::saveTextScreenPng(console, path)) {
      std::printf("%s\n", path.c_str());
    } else {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      failed_ = true;
    }
  }

  std::string directory_;
  int waits_ = 0;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--text") {
    RenderingHost host("");
    const console::ProgramOutcome outcome =
        console::runAttached(host, [] { pairmatch::runTournament(); });
    const std::string text = console::lastScreenText(outcome.lastScreen, true);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return outcome.status == 0 && host.waits() == 23 ? 0 : 1;
  }
  RenderingHost host(argc > 1 ? argv[1] : "docs/images");
  console::theConsole().attachHost(&host);
  pairmatch::runTournament();
  console::theConsole().attachHost(nullptr);
  if (host.waits() != 23) {
    std::fprintf(stderr, "expected 23 waits, saw %d\n", host.waits());
    return 1;
  }
  return host.failed() ? 1 : 0;
}
