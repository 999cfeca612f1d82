// The browser shell: runOnTerminal for a program built to WebAssembly and shown in a web page's
// xterm.js terminal.  It feeds the presenter and the key decoder exactly as the POSIX shell does;
// the page's JavaScript (Module.terminal*) writes the bytes to xterm.js, hands over what the
// terminal sends (keys and its replies to the probes), and settles a wait when input arrives or
// its time is up.  Waiting is an awaited promise (ASYNCIFY): the page never blocks.
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/model/text_screen.h"
#include "console/present/presenting_host.h"
#include "console/present/run_on_terminal.h"
#include "console/terminal/escape_sequences.h"
#include "console/terminal/screen_renderer.h"

// What the terminal sent since the last call, at most `capacity` bytes; the count.
EM_JS(int, pageReadInput, (char* buffer, int capacity), {
  const bytes = Module.terminalTakeInput(capacity);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});
EM_JS(void, pageWrite, (const char* bytes, int length),
      { Module.terminalWrite(HEAPU8.subarray(bytes, bytes + length)); });
// Resolves once input is waiting or `milliseconds` have passed (-1: only input).
EM_ASYNC_JS(void, pageWaitForInput, (int milliseconds),
            { await Module.terminalWaitForInput(milliseconds); });
EM_JS(int, pageTerminalRows, (), { return Module.terminalRows(); });
// 1 once after the page has sized the terminal's font anew (its cells changed), else 0.
EM_JS(int, pageTakeResize, (), { return Module.terminalTakeResize() ? 1 : 0; });
EM_JS(int, pageTerminalColumns, (), { return Module.terminalColumns(); });
EM_JS(void, pageProgramEnded, (int status, const char* report),
      { Module.terminalProgramEnded(status, UTF8ToString(report)); });

namespace console {

namespace {

class BrowserHost final : public PresentingHost {
 public:
  // xterm.js takes 24-bit colour; it answers the probes itself, as a terminal would.
  BrowserHost()
      : PresentingHost(Presenter(ColourMode::trueColour, false,
                                 TerminalGeometry{pageTerminalRows(), pageTerminalColumns(), {}})) {
    // The terminal taken as the POSIX shell takes it: the cursor hidden until an entry shows it,
    // and shown again at the end.
    write(cursorVisibility(false));
    recordInverse(cursorVisibility(true));
    write(presenter().startQueries(now()));
  }

  // The terminal given back: the presenter's changes undone, newest first.
  void giveBack() {
    std::string bytes;
    for (auto inverse = inverses_.rbegin(); inverse != inverses_.rend(); ++inverse)
      bytes += *inverse;
    write(bytes);
  }

 private:
  std::size_t readAvailable(char* buffer, std::size_t capacity) override {
    return static_cast<std::size_t>(pageReadInput(buffer, static_cast<int>(capacity)));
  }

  void write(std::string_view bytes) override {
    if (!bytes.empty()) pageWrite(bytes.data(), static_cast<int>(bytes.size()));
  }

  void waitForInput(Clock::time_point until) override {
    const auto wait = std::max(Clock::duration::zero(), until - now());
    pageWaitForInput(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
  }

  void recordInverse(const std::string& inverse) override { inverses_.push_back(inverse); }

  // A new font size gives new cells: the screen is drawn anew, the pictures at the new size.
  void actOnEvents() override {
    if (pageTakeResize() != 0) {
      presenter().resized(TerminalGeometry{pageTerminalRows(), pageTerminalColumns(), {}});
    }
  }

  std::vector<std::string> inverses_;
};

}  // namespace

int runOnTerminal(void (*program)()) {
  BrowserHost host;
  const ProgramOutcome outcome = runAttached(host, program);
  host.giveBack();
  pageProgramEnded(outcome.status, outcome.report.c_str());
  return outcome.status;
}

}  // namespace console
