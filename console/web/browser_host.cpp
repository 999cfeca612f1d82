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

#include "console/host/terminal_host.h"
#include "console/model/text_screen.h"
#include "console/present/presenter.h"
#include "console/terminal/key_decoder.h"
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
EM_JS(int, pageTerminalColumns, (), { return Module.terminalColumns(); });
EM_JS(void, pageProgramEnded, (int status, const char* report),
      { Module.terminalProgramEnded(status, UTF8ToString(report)); });

namespace console {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The longest wait for a key; input ends it sooner.
constexpr auto longestSleep = 250ms;

class BrowserHost final : public ConsoleHost {
 public:
  // xterm.js takes 24-bit colour; it answers the probes itself, as a terminal would.
  BrowserHost()
      : presenter_(ColourMode::trueColour, false,
                   TerminalGeometry{pageTerminalRows(), pageTerminalColumns(), {}}) {
    write(presenter_.startQueries());
  }

  void pollInput(Console& console, bool idle) override {
    readInput(console);
    if (console.waitingKeys() > 0) return;
    present(console);
    if (!idle) return;
    sleepOnInput(Clock::now() + longestSleep);
    readInput(console);
  }

  void outputChanged(Console& console) override {
    if (!presenter_.outputChanged(Clock::now())) return;
    readInput(console);
    present(console);
  }

  void beep() override { presenter_.beep(); }

  [[noreturn]] void endProgram(int status, std::string_view report) override {
    throw ProgramEnd{status, std::string(report)};
  }

  // The page gives the terminal back: nothing is left to undo but what the presenter changed.
  void giveBack() {
    for (const std::string& inverse : presenter_.takeInverses()) inverses_.push_back(inverse);
    std::string bytes;
    for (auto inverse = inverses_.rbegin(); inverse != inverses_.rend(); ++inverse)
      bytes += *inverse;
    write(bytes);
  }

 private:
  void present(Console& console) {
    for (;;) {
      const Clock::time_point now = Clock::now();
      const std::string bytes = presenter_.present(console, now);
      for (std::string& inverse : presenter_.takeInverses())
        inverses_.push_back(std::move(inverse));
      write(bytes);
      if (!presenter_.holding(now)) return;
      sleepOnInput(presenter_.wakeTime().value_or(now + longestSleep));
      readInput(console);
    }
  }

  static void write(const std::string& bytes) {
    if (!bytes.empty()) pageWrite(bytes.data(), static_cast<int>(bytes.size()));
  }

  void readInput(Console& console) {
    char buffer[4096];
    int count;
    while ((count = pageReadInput(buffer, static_cast<int>(sizeof buffer))) > 0) {
      decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(count)), Clock::now(),
                    decoded_);
    }
    decoder_.expire(Clock::now(), decoded_);
    for (DecodedInput& input : decoded_) {
      if (input.kind == DecodedInput::Kind::key) {
        console.pushKey(std::move(input.text));
      } else {
        presenter_.takeReply(input.text);
      }
    }
    decoded_.clear();
  }

  void sleepOnInput(Clock::time_point until) {
    if (const auto due = decoder_.deadline()) until = std::min(until, *due);
    const auto wait = std::max(Clock::duration::zero(), until - Clock::now());
    pageWaitForInput(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
  }

  KeyDecoder decoder_;
  std::vector<DecodedInput> decoded_;
  Presenter presenter_;
  std::vector<std::string> inverses_;
};

}  // namespace

int runOnTerminal(void (*program)()) {
  BrowserHost host;
  Console& console = theConsole();
  console.reset();
  console.attachHost(&host);
  int status = EXIT_SUCCESS;
  std::string report;
  try {
    program();
  } catch (const ProgramEnd& end) {
    status = end.status;
    report = end.report;
  }
  console.attachHost(nullptr);
  host.giveBack();
  if (!report.empty() && status == EXIT_SUCCESS) status = EXIT_FAILURE;
  pageProgramEnded(status, report.c_str());
  return status;
}

}  // namespace console
