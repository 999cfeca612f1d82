// The terminal host: shows the program-wide console on the user's terminal and feeds it keys.
// It owns every change made to the terminal (raw keyboard, alternate screen, hidden cursor, modes)
// and undoes them on every way out: normal end, fatal stop, signals from outside and crashes.
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/host/job_control.h"
#include "console/host/terminal_modes.h"
#include "console/model/text_screen.h"
#include "console/present/presenting_host.h"
#include "console/present/run_on_terminal.h"
#include "console/terminal/escape_sequences.h"
#include "console/terminal/screen_renderer.h"

namespace console {

namespace {

using Clock = std::chrono::steady_clock;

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

// The POSIX shell: poll, read and write on the terminal, termios and signals through
// job_control and terminal_modes.  Every decision of what to send and when is the presenter's.
class TerminalHost final : public PresentingHost {
 public:
  // On a terminal taken already, asked the start's queries (Presenter::startQueryBytes) at
  // `asked`.
  TerminalHost(const TerminalTraits& traits, ColourMode colours, Clock::time_point asked)
      : PresentingHost(Presenter(colours, insideTmux(), TerminalGeometry{}, traits)),
        traits_(traits) {
    presenter().resized(readGeometry());
    presenter().startQueriesSent(asked);
  }

 private:
  std::size_t readAvailable(char* buffer, std::size_t capacity) override {
    for (;;) {
      pollfd input{inputFd, POLLIN, 0};
      const int ready = ::poll(&input, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return 0;
      if ((input.revents & POLLIN) == 0) {
        if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) hangUp();
        return 0;
      }
      const ssize_t count = ::read(inputFd, buffer, capacity);
      if (count > 0) return static_cast<std::size_t>(count);
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      hangUp();
    }
  }

  void write(std::string_view bytes) override {
    if (bytes.empty()) return;
    // While the end or a stop takes what the terminal owes, a terminal that reads nothing holds
    // it up no longer than that may take.
    int timeout = -1;
    if (const auto until = finishDeadline()) {
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(
          0, std::chrono::ceil<std::chrono::milliseconds>(*until - now()).count()));
    }
    switch (terminal::writeAll(terminal::outputDescriptor(), bytes, timeout)) {
      case terminal::WriteResult::written:
      case terminal::WriteResult::late:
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

  void waitForInput(Clock::time_point until) override {
    const auto wait = std::max(Clock::duration::zero(), until - now());
    // Rounded up, so a deadline is never woken for just before it.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    handleSignals(terminal::waitForInputOrSignal(inputFd, static_cast<int>(milliseconds)).signals);
  }

  void actOnEvents() override { handleSignals(); }

  void recordInverse(const std::string& inverse) override { terminal::recordChange(inverse); }

  // The terminal is gone: end the way a hang-up does, with nothing more to read from it.
  [[noreturn]] void hangUp() {
    terminal::giveBackTerminal();
    terminal::endBySignal(SIGHUP);
  }

  // Acts on the recorded signals, with those a wait already took.  While the end or a stop takes
  // what the terminal owes (finish), a signal to end ends at once and the others wait.
  void handleSignals(unsigned taken = 0) {
    const unsigned signals = taken | (terminal::signalsPending() ? terminal::takeSignals() : 0u);
    if (signals == 0) return;
    const bool finishing = finishDeadline().has_value();
    if (signals & terminal::endSignal) endBySignal(finishing);
    if (signals & terminal::resizeSignal) presenter().resized(readGeometry());
    if (finishing) return;
    if (signals & terminal::stopSignal) {
      // What the terminal owes would reach the shell while the program is stopped.
      finish(KeysRead::kept);
      terminal::giveBackTerminal();
      terminal::stopUntilContinued();
      retake();
    } else if (signals & terminal::resumeSignal) {
      // Continued after a stop we did not see (SIGSTOP): the shell may have changed the modes
      // and written over the screen.
      terminal::giveBackTerminal();
      retake();
    }
  }

  // Ends by the first signal that came to end the program: the replies owed taken first, as at a
  // normal end, unless that is what the signal came during.
  [[noreturn]] void endBySignal(bool finishing) {
    if (!finishing) finish();
    terminal::giveBackTerminal();
    terminal::endBySignal(terminal::endingSignal());
  }

  void retake() {
    std::string error;
    if (!terminal::takeTerminal(inputFd, outputFd, traits_, {}, error)) hangUp();
    terminalRetaken(readGeometry());
  }

  TerminalTraits traits_;
};

// Writes the lines to standard output as lastScreenText gives them.
void printLastScreen(const std::vector<std::string>& lines, bool utf8) {
  const std::string out = lastScreenText(lines, utf8);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int runOnTerminal(void (*program)()) {
  if (!::isatty(inputFd) || !::isatty(outputFd)) {
    std::fputs(::isatty(inputFd) ? "This program needs a terminal on its standard output.\n"
                                 : "This program needs a terminal on its standard input.\n",
               stderr);
    return EXIT_FAILURE;
  }
  TerminalTraits traits = terminalTraits(std::getenv("TERM"));
  if (!traits.usable) {
    std::fputs("This program needs a terminal that understands cursor and colour control.\n",
               stderr);
    return EXIT_FAILURE;
  }
  if (!terminal::installSignalHandlers(terminal::giveBackFromSignalHandler)) {
    std::fputs("This program cannot watch for signals (no pipe could be made).\n", stderr);
    return EXIT_FAILURE;
  }
  // The terminal is taken and asked what the first frame needs to know before anything else is
  // made: its answers come while the rest of the start runs, and the first frame need not wait.
  const ColourMode colours = colourModeFromEnvironment(std::getenv("COLORTERM"));
  const Clock::time_point asked = Clock::now();
  std::string error;
  if (!terminal::takeTerminal(inputFd, outputFd, traits,
                              Presenter::startQueryBytes(colours, traits), error)) {
    terminal::removeSignalHandlers();
    std::fprintf(stderr, "This program cannot use the terminal: %s\n", error.c_str());
    return EXIT_FAILURE;
  }
  // What the bytes mean follows the locale, as in every terminal program: UTF-8 only where it
  // says UTF-8.  Only the character type is taken; numbers keep the C locale's form.
  std::setlocale(LC_CTYPE, "");
  const std::string codeset = ::nl_langinfo(CODESET);
  traits.utf8 = codeset == "UTF-8" || codeset == "utf8";
  // On the heap: the host's pictures of the screen are large for a small stack.
  const auto owned = std::make_unique<TerminalHost>(traits, colours, asked);
  TerminalHost& host = *owned;
  const ProgramOutcome outcome = runAttached(host, program);
  host.finish();
  terminal::giveBackTerminal();
  terminal::removeSignalHandlers();
  // The alternate screen took the program's last text screen with it: its lines stay in the
  // terminal, plain text below the user's earlier lines (pairmatch's results table).
  printLastScreen(outcome.lastScreen, traits.utf8);
  // The report of a fatal stop again where it stays readable, below the shell's prompt.
  if (!outcome.report.empty()) std::fprintf(stderr, "%s\n", outcome.report.c_str());
  return outcome.status;
}

}  // namespace console
