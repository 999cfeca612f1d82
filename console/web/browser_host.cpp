// The browser shell: runOnTerminal for a program built to WebAssembly and shown in a web page's
// xterm.js terminal.  It feeds the presenter and the key decoder exactly as the POSIX shell does;
// the page's JavaScript (Module.terminal*) writes the bytes to xterm.js, hands over what the
// terminal sends (keys and its replies to the probes), and settles a wait when input arrives or
// its time is up.  Waiting is an awaited promise (ASYNCIFY): the page never blocks.  The page
// starts the program as soon as its code is there, and the host's time stands still until the
// terminal has opened.
// For the page's "Save picture" it hands over the canvas as the console holds it (pageSendCanvas,
// called by the page while the program waits).
//
// The terminal hands over whole key events, where a byte stream would split them: each read here
// is at most one event, a key typed after a lone Escape comes no sooner than the decoder's escape
// time after it (so that the two never read as one Alt key), and no more is read than the key
// queue has room for (the rest waits in the page).
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/model/graphics_canvas.h"
#include "console/model/text_screen.h"
#include "console/present/presenting_host.h"
#include "console/present/run_on_terminal.h"
#include "console/terminal/escape_sequences.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/screen_renderer.h"

// What the terminal sent since the last call, at most `capacity` bytes of one key event or reply;
// the count.
EM_JS(int, pageReadInput, (char* buffer, int capacity), {
  const bytes = Module.terminalTakeInput(capacity);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});
EM_JS(void, pageWrite, (const char* bytes, int length),
      { Module.terminalWrite(HEAPU8.subarray(bytes, bytes + length)); });
// Resolves once input is waiting or `milliseconds` have passed (-1: only input); with `timeOnly`
// only once they have passed.
EM_ASYNC_JS(void, pageWaitForInput, (int milliseconds, int timeOnly),
            { await Module.terminalWaitForInput(milliseconds, timeOnly); });
EM_JS(int, pageTerminalRows, (), { return Module.terminalRows(); });
// 1 once the page's terminal has opened (the page starts the program before it may), else 0.
EM_JS(int, pageTerminalOpen, (), { return Module.terminalOpen() ? 1 : 0; });
// 1 once after the page has sized the terminal's font anew (its cells changed), else 0.
EM_JS(int, pageTakeResize, (), { return Module.terminalTakeResize() ? 1 : 0; });
EM_JS(int, pageTerminalColumns, (), { return Module.terminalColumns(); });
EM_JS(void, pageProgramEnded, (int status, const char* report),
      { Module.terminalProgramEnded(status, UTF8ToString(report)); });
// An entry ended with Enter: its prompt and the value its line gave (the page keeps a run's).
EM_JS(void, pageEntryRead, (const char* prompt, double value), {
  if (Module.terminalEntryRead) Module.terminalEntryRead(UTF8ToString(prompt), value);
});

// The canvas for the page's "Save picture": the display colours of numbers 0 to 15 as the canvas
// shows them now (48 bytes, RGB) and its colour numbers (640x350, row-major), copied into
// Module.terminalTakeCanvas.
EM_JS(void, pageTakeCanvas, (const unsigned char* colours, const unsigned char* pixels, int count),
      {
        Module.terminalTakeCanvas(HEAPU8.slice(colours, colours + 48),
                                  HEAPU8.slice(pixels, pixels + count));
      });

// Called by the page at any wait of the program; hands over nothing when the console is not on
// the canvas.
extern "C" EMSCRIPTEN_KEEPALIVE void pageSendCanvas() {
  const console::Console& console = console::theConsole();
  if (console.mode() != console::ScreenMode::graphics) return;
  const console::GraphicsCanvas& canvas = console.canvas();
  std::array<unsigned char, 48> colours{};
  for (int n = 0; n < 16; ++n) {
    const console::Rgb rgb = canvas.displayColour(n);
    colours[static_cast<std::size_t>(3 * n)] = rgb.red;
    colours[static_cast<std::size_t>(3 * n + 1)] = rgb.green;
    colours[static_cast<std::size_t>(3 * n + 2)] = rgb.blue;
  }
  pageTakeCanvas(colours.data(), canvas.pixels().data(), static_cast<int>(canvas.pixels().size()));
}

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
    if (held()) return 0;
    const std::size_t waiting = theConsole().waitingKeys() + handed_;
    if (waiting >= keyQueueCapacity) return 0;
    capacity = std::min(capacity, keyQueueCapacity - waiting);
    const auto count = static_cast<std::size_t>(pageReadInput(buffer, static_cast<int>(capacity)));
    handed_ += count;
    if (count == 1 && buffer[0] == '\x1b') heldUntil_ = now() + KeyDecoder::escapeTimeout;
    return count;
  }

  // After a lone Escape, until its escape time is up.
  bool held() const { return heldUntil_ && now() < *heldUntil_; }

  void write(std::string_view bytes) override {
    if (!bytes.empty()) pageWrite(bytes.data(), static_cast<int>(bytes.size()));
  }

  // What was read before a wait is in the key queue by now.
  void waitForInput(Clock::time_point until) override {
    handed_ = 0;
    const bool timeOnly = held();
    if (timeOnly) until = std::min(until, *heldUntil_);
    const auto wait = std::max(Clock::duration::zero(), until - now());
    pageWaitForInput(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()),
                     timeOnly ? 1 : 0);
  }

  void recordInverse(const std::string& inverse) override { inverses_.push_back(inverse); }

  // Until the page's terminal has opened nothing can answer a probe or show a frame, so the
  // host's time stands still: every time-out (the probes', the frames', a key's) counts from the
  // opening, however long the terminal's scripts take to come.
  Clock::time_point now() const override {
    if (!opened_) {
      if (pageTerminalOpen() == 0) return started_;
      opened_ = true;
      stood_ = Clock::now() - started_;
    }
    return Clock::now() - stood_;
  }

  void entryRead(std::string_view prompt, double value) override {
    pageEntryRead(std::string(prompt).c_str(), value);
  }

  // Before input is read (what was read before is in the key queue by now).  A new font size
  // gives new cells: the screen is drawn anew, the pictures at the new size.
  void actOnEvents() override {
    handed_ = 0;
    if (pageTakeResize() != 0) {
      presenter().resized(TerminalGeometry{pageTerminalRows(), pageTerminalColumns(), {}});
    }
  }

  std::vector<std::string> inverses_;
  // The program's start, and how long the host's time stood still there (see now()).
  const Clock::time_point started_ = Clock::now();
  mutable bool opened_ = false;
  mutable Clock::duration stood_{};
  // Bytes read since the key queue last took what was read: they count against its room.
  std::size_t handed_ = 0;
  std::optional<Clock::time_point> heldUntil_;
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
