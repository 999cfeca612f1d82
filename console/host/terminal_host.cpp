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

#include "console/host/terminal_control.h"
#include "console/model/text_screen.h"
#include "console/present/presenter.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/screen_renderer.h"

namespace console {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The longest sleep of a wait for a key: signals and input wake it sooner.
constexpr auto longestSleep = 250ms;
// Reads of one poll, so a flood of input cannot keep the program from its work.
constexpr int readsPerPoll = 64;

constexpr int inputFd = STDIN_FILENO;
constexpr int outputFd = STDOUT_FILENO;  // as found; the host writes through its own

bool insideTmux() {
  const char* tmux = std::getenv("TMUX");
  return tmux != nullptr && *tmux != '\0';
}

// What the window's size says, for the presenter.  A terminal that tells no size (0 x 0, as
// serial lines do) is taken to fit the screen rather than waited on for a resize that never
// comes.
TerminalGeometry readGeometry() {
  const terminal::TerminalSize size = terminal::terminalSize(outputFd);
  if (size.rows == 0 || size.columns == 0) return {};
  return {size.rows, size.columns, {size.pixelWidth, size.pixelHeight}};
}

// The POSIX shell around the presenter: it reads the terminal into the key decoder, hands keys to
// the console and replies to the presenter, writes what the presenter returns, acts on signals
// and sleeps in poll().  Every decision of what to send and when is the presenter's.
class TerminalHost final : public ConsoleHost {
 public:
  explicit TerminalHost(const TerminalTraits& traits)
      : traits_(traits),
        presenter_(colourModeFromEnvironment(std::getenv("COLORTERM")), insideTmux(),
                   TerminalGeometry{}, traits) {}

  bool start(std::string& error) {
    if (!terminal::takeTerminal(inputFd, outputFd, traits_, error)) return false;
    presenter_.resized(readGeometry());
    write(presenter_.startQueries());
    return true;
  }

  void pollInput(Console& console, bool idle) override {
    handleSignals();
    readInput(console);
    if (console.waitingKeys() > 0) return;
    present(console);
    if (!idle) return;
    sleepOnInput(Clock::now() + longestSleep);
    readInput(console);
  }

  void outputChanged(Console& console) override {
    if (terminal::signalsPending()) handleSignals();
    if (!presenter_.outputChanged(Clock::now())) return;
    readInput(console);
    present(console);
  }

  void beep() override { presenter_.beep(); }

  [[noreturn]] void endProgram(int status, std::string_view report) override {
    throw ProgramEnd{status, std::string(report)};
  }

 private:
  // Brings the terminal up to date; while the presenter holds the program (probe, too small a
  // window) it waits here for input, signals and the presenter's time.
  void present(Console& console) {
    for (;;) {
      const Clock::time_point now = Clock::now();
      const std::string bytes = presenter_.present(console, now);
      for (const std::string& inverse : presenter_.takeInverses()) {
        terminal::recordChange(inverse);
      }
      write(bytes);
      if (!presenter_.holding(now)) return;
      sleepOnInput(presenter_.wakeTime().value_or(now + longestSleep));
      readInput(console);
    }
  }

  void write(std::string_view bytes) {
    if (bytes.empty()) return;
    switch (terminal::writeAll(terminal::outputDescriptor(), bytes)) {
      case terminal::WriteResult::written:
        return;
      case terminal::WriteResult::gone:
        hangUp();
      case terminal::WriteResult::interrupted:
        // A signal to end or stop came while the terminal took no more: acted on now.  After a
        // stop the terminal is taken again and redrawn whole, so the rest of the frame is moot.
        handleSignals(terminal::takeSignals());
        return;
    }
  }

  // The terminal is gone: end the way a hang-up does.
  [[noreturn]] void hangUp() { terminal::endBySignal(SIGHUP); }

  // Acts on the recorded signals, with those a wait already took.
  void handleSignals(unsigned taken = 0) {
    const unsigned signals = taken | (terminal::signalsPending() ? terminal::takeSignals() : 0u);
    if (signals == 0) return;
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
    if (signals & terminal::resizeSignal) presenter_.resized(readGeometry());
  }

  void retake() {
    std::string error;
    if (!terminal::takeTerminal(inputFd, outputFd, traits_, error)) hangUp();
    presenter_.terminalRetaken(readGeometry());
  }

  // Moves what the terminal has sent into the key queue and the presenter, without waiting.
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
    for (DecodedInput& input : decoded_) {
      if (input.kind == DecodedInput::Kind::key) {
        console.pushKey(std::move(input.text));
      } else {
        presenter_.takeReply(input.text);
      }
    }
    decoded_.clear();
  }

  // Sleeps until input arrives, a signal is recorded or `until`; earlier when an unfinished
  // sequence is due.  Signals the wait took are acted on.
  void sleepOnInput(Clock::time_point until) {
    if (const auto due = decoder_.deadline()) until = std::min(until, *due);
    Clock::duration wait = until - Clock::now();
    if (wait < Clock::duration::zero()) wait = Clock::duration::zero();
    // Rounded up, so a deadline is never woken for just before it.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    handleSignals(terminal::waitForInputOrSignal(inputFd, static_cast<int>(milliseconds)).signals);
  }

  TerminalTraits traits_;
  KeyDecoder decoder_;
  std::vector<DecodedInput> decoded_;
  Presenter presenter_;
};

}  // namespace

int runOnTerminal(void (*program)()) {
  if (!::isatty(inputFd) || !::isatty(outputFd)) {
    std::fputs(::isatty(inputFd) ? "This program needs a terminal on its standard output.\n"
                                 : "This program needs a terminal on its standard input.\n",
               stderr);
    return EXIT_FAILURE;
  }
  const TerminalTraits traits = terminalTraits(std::getenv("TERM"));
  if (!traits.usable) {
    std::fputs("This program needs a terminal that understands cursor and colour control.\n",
               stderr);
    return EXIT_FAILURE;
  }
  if (!terminal::installSignalHandlers()) {
    std::fputs("This program cannot watch for signals (no pipe could be made).\n", stderr);
    return EXIT_FAILURE;
  }
  std::string error;
  TerminalHost host(traits);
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
