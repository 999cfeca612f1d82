#include "console/host/terminal_host.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/graphics/braille_fallback.h"
#include "console/graphics/graphics_display.h"
#include "console/host/terminal_control.h"
#include "console/model/text_screen.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/screen_renderer.h"

namespace console {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The most often the screen is brought up to date while the program computes.
constexpr auto shortestFrame = std::chrono::nanoseconds(1'000'000'000 / 60);
// The longest sleep of a wait for a key: signals and input wake it sooner.
constexpr auto longestSleep = 250ms;
// How long the terminal may take to answer the graphics probe.
constexpr auto probeTime = 500ms;
// Reads of one poll, so a flood of input cannot keep the program from its work.
constexpr int readsPerPoll = 64;

constexpr int inputFd = STDIN_FILENO;
constexpr int outputFd = STDOUT_FILENO;

bool insideTmux() {
  const char* tmux = std::getenv("TMUX");
  return tmux != nullptr && *tmux != '\0';
}

class TerminalHost final : public ConsoleHost {
 public:
  TerminalHost() : renderer_(colourModeFromEnvironment(std::getenv("COLORTERM"))) {}

  bool start(std::string& error) {
    if (!terminal::takeTerminal(inputFd, outputFd, error)) return false;
    renderer_.assumeCursorHidden();
    readSize();
    return true;
  }

  void pollInput(Console& console, bool idle) override {
    handleSignals();
    readInput(console);
    if (console.waitingKeys() > 0) return;
    present(console);
    if (!idle) return;
    sleepOnInput(longestSleep);
    handleSignals();
    readInput(console);
  }

  void outputChanged(Console& console) override {
    if (terminal::signalsPending()) handleSignals();
    const Clock::time_point now = Clock::now();
    if (now - lastPresent_ < shortestFrame) return;
    readInput(console);
    present(console);
  }

  void beep() override { bellPending_ = true; }

  [[noreturn]] void endProgram(int status, std::string_view report) override {
    throw ProgramEnd{status, std::string(report)};
  }

 private:
  void readSize() {
    const terminal::TerminalSize size = terminal::terminalSize(outputFd);
    // A terminal that tells no size (0 x 0, as serial lines do) is taken to fit the screen rather
    // than waited on for a resize that never comes.
    const bool unknown = size.rows == 0 || size.columns == 0;
    rows_ = unknown ? screenRows : size.rows;
    columns_ = unknown ? screenColumns : size.columns;
    pixels_ = {size.pixelWidth, size.pixelHeight};
    renderer_.setTerminalColumns(columns_);
  }

  bool tooSmall() const { return rows_ < screenRows || columns_ < screenColumns; }

  void write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (!terminal::writeAll(outputFd, bytes)) hangUp();
  }

  // The terminal is gone: end the way a hang-up does.
  [[noreturn]] void hangUp() { terminal::endBySignal(SIGHUP); }

  void handleSignals() {
    if (!terminal::signalsPending()) return;
    const unsigned signals = terminal::takeSignals();
    if (signals & terminal::endSignal) terminal::endBySignal(terminal::endingSignal());
    if (signals & terminal::stopSignal) {
      terminal::stopUntilContinued();
      retake();
    } else if (signals & terminal::resumeSignal) {
      // Continued after a stop we did not see (SIGSTOP): the shell may have changed the modes
      // and written over the screen.
      terminal::giveBackTerminal();
      retake();
    }
    if (signals & terminal::resizeSignal) {
      readSize();
      if (graphics_) {
        graphics_->resized(pixels_, rows_, columns_);
        write(graphics_->cellSizeQuery());
      }
      renderer_.invalidate();
      everShown_ = false;
    }
  }

  void retake() {
    std::string error;
    if (!terminal::takeTerminal(inputFd, outputFd, error)) hangUp();
    readSize();
    if (graphics_ && graphics_->method() != GraphicsMethod::probing) {
      write(graphics_->enterBytes());
      terminal::recordChange(graphics_->leaveBytes());
    }
    // The terminal was given back meanwhile: nothing of what it showed is known but the cursor
    // hidden again.
    renderer_ = ScreenRenderer(renderer_.colourMode(), columns_);
    renderer_.assumeCursorHidden();
    everShown_ = false;
  }

  void dispatch(Console& console) {
    for (DecodedInput& input : decoded_) {
      if (input.kind == DecodedInput::Kind::key) {
        console.pushKey(std::move(input.text));
      } else if (graphics_ && graphics_->takeReply(input.text)) {
        probeAnswered_ = true;
      }
    }
    decoded_.clear();
  }

  // Moves what the terminal has sent into the key queue, without waiting.
  void readInput(Console& console) {
    char buffer[4096];
    for (int reads = 0; reads < readsPerPoll; ++reads) {
      pollfd input{inputFd, POLLIN, 0};
      const int ready = ::poll(&input, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      if ((input.revents & POLLIN) == 0) {
        if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) hangUp();
        break;
      }
      const ssize_t count = ::read(inputFd, buffer, sizeof buffer);
      if (count > 0) {
        decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(count)), Clock::now(),
                      decoded_);
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        hangUp();
      }
    }
    decoder_.expire(Clock::now(), decoded_);
    dispatch(console);
  }

  // Sleeps until input arrives, a signal is recorded or `longest` passes; earlier when an
  // unfinished sequence is due.
  void sleepOnInput(Clock::duration longest) {
    Clock::duration wait = longest;
    if (const auto due = decoder_.deadline()) wait = std::min(wait, *due - Clock::now());
    if (wait < Clock::duration::zero()) wait = Clock::duration::zero();
    // Rounded up, so a deadline is never woken for just before it.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    pollfd waits[2] = {{inputFd, POLLIN, 0}, {terminal::signalPipe(), POLLIN, 0}};
    ::poll(waits, 2, static_cast<int>(milliseconds));
  }

  void present(Console& console) {
    while (tooSmall()) waitForRoom(console);
    lastPresent_ = Clock::now();
    if (console.mode() == ScreenMode::graphics) {
      presentGraphics(console);
      return;
    }
    const CursorView cursor{console.cursorShape(), console.cursorRow(), console.cursorColumn()};
    if (everShown_ && console.revision() == shownRevision_ && cursor == shownCursor_ &&
        !bellPending_) {
      return;
    }
    out_.clear();
    if (!everShown_ || console.revision() != shownRevision_ || cursor != shownCursor_) {
      textScreenGrid(console, grid_);
      renderer_.update(grid_, cursor, out_);
    }
    finishPresent(console, cursor);
  }

  void finishPresent(const Console& console, const CursorView& cursor) {
    if (bellPending_) out_ += '\a';
    bellPending_ = false;
    write(out_);
    everShown_ = true;
    shownRevision_ = console.revision();
    shownCursor_ = cursor;
  }

  void presentGraphics(Console& console) {
    if (!graphics_) startGraphics(console);
    const CursorView cursor{console.cursorShape(), console.cursorRow(), console.cursorColumn()};
    const bool changed =
        !everShown_ || console.revision() != shownRevision_ || cursor != shownCursor_;
    if (!changed && !bellPending_) return;
    out_.clear();
    if (changed) {
      const GraphicsMethod method = graphics_->method();
      if (method == GraphicsMethod::kitty || method == GraphicsMethod::sixel) {
        // The text cells under the picture stay blank; the picture draws the cursor itself.
        grid_.fill(DisplayCell{});
        renderer_.update(grid_, CursorView{}, out_);
        out_ += "\x1b[H";
        out_ += graphics_->encodeImage(console);
        renderer_.forgetCursorPosition();
      } else {
        characterFallback(console, grid_);
        renderer_.update(grid_, CursorView{}, out_);
      }
    }
    finishPresent(console, cursor);
  }

  // Asks the terminal what it can show and waits a little for the answer; keys typed meanwhile
  // join the queue in order.
  void startGraphics(Console& console) {
    graphics_.emplace(insideTmux(), pixels_, rows_, columns_);
    if (graphics_->method() == GraphicsMethod::probing) {
      probeAnswered_ = false;
      write(graphics_->probeQuery());
      const Clock::time_point end = Clock::now() + probeTime;
      while (!probeAnswered_) {
        const Clock::time_point now = Clock::now();
        if (now >= end) break;
        sleepOnInput(end - now);
        handleSignals();
        readInput(console);
      }
      if (!probeAnswered_) graphics_->probeTimedOut();
    }
    write(graphics_->enterBytes());
    terminal::recordChange(graphics_->leaveBytes());
    renderer_.invalidate();
    everShown_ = false;
  }

  // The terminal is too small for the screen: says so and waits, without spinning, until it is
  // resized (keys typed meanwhile are kept, signals are acted on).
  void waitForRoom(Console& console) {
    write(smallTerminalNotice(rows_, columns_));
    renderer_.invalidate();
    renderer_.assumeCursorHidden();
    everShown_ = false;
    const int shownRows = rows_;
    const int shownColumns = columns_;
    while (tooSmall() && rows_ == shownRows && columns_ == shownColumns) {
      sleepOnInput(longestSleep);
      handleSignals();
      readInput(console);
    }
  }

  KeyDecoder decoder_;
  std::vector<DecodedInput> decoded_;
  ScreenRenderer renderer_;
  DisplayGrid grid_{};
  std::string out_;
  std::optional<GraphicsDisplay> graphics_;
  bool probeAnswered_ = false;
  bool everShown_ = false;
  std::uint64_t shownRevision_ = 0;
  CursorView shownCursor_;
  bool bellPending_ = false;
  Clock::time_point lastPresent_{};
  int rows_ = 0;
  int columns_ = 0;
  PixelSize pixels_;
};

}  // namespace

int runOnTerminal(void (*program)()) {
  if (!::isatty(inputFd) || !::isatty(outputFd)) {
    std::fputs(::isatty(inputFd) ? "This program needs a terminal on its standard output.\n"
                                 : "This program needs a terminal on its standard input.\n",
               stderr);
    return EXIT_FAILURE;
  }
  if (!terminal::installSignalHandlers()) {
    std::fputs("This program cannot watch for signals (no pipe could be made).\n", stderr);
    return EXIT_FAILURE;
  }
  std::string error;
  TerminalHost host;
  if (!host.start(error)) {
    terminal::removeSignalHandlers();
    std::fprintf(stderr, "This program cannot use the terminal: %s\n", error.c_str());
    return EXIT_FAILURE;
  }
  Console& console = theConsole();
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
  terminal::giveBackTerminal();
  terminal::removeSignalHandlers();
  if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
  // A fatal stop always ends with a failure, whatever status it came with.
  if (!report.empty() && status == EXIT_SUCCESS) status = EXIT_FAILURE;
  return status;
}

}  // namespace console
