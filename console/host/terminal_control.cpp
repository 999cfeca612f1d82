#include "console/host/terminal_control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "console/terminal/escape_sequences.h"

namespace console::terminal {

namespace {

// What the crash path writes must be ready before the crash: the inverses, newest first, are
// kept in one of two buffers, and the handler reads the one published last.
struct RestoreBuffer {
  char bytes[8192];
  std::size_t length = 0;
};
RestoreBuffer restoreBuffers[2];
std::atomic<int> publishedBuffer{0};

std::atomic<bool> taken{false};
int inputFd = -1;
int outputFd = -1;
termios foundModes{};
bool modesChanged = false;
std::vector<std::string> inverses;

int selfPipe[2] = {-1, -1};
std::atomic<unsigned> pendingSignals{0};
std::atomic<int> firstEndingSignal{0};
bool handlersInstalled = false;

// Signals the handler records for the host: the job-control and size signals, and every signal
// whose default action ends the process without a core dump (the real-time ones are added when
// the handlers are installed, as their numbers are known only at run time).
constexpr int namedRecordedSignals[] = {SIGTERM,   SIGINT,  SIGHUP,    SIGQUIT, SIGPIPE, SIGUSR1,
                                        SIGUSR2,   SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
                                        SIGSTKFLT, SIGTSTP, SIGTTOU,   SIGTTIN, SIGCONT, SIGWINCH};
// Signals that dump core by default: a crash inside, or as bad as one.  One restore, then the
// default action.
constexpr int crashSignals[] = {SIGSEGV, SIGABRT, SIGBUS,  SIGFPE, SIGILL,
                                SIGTRAP, SIGSYS,  SIGXCPU, SIGXFSZ};
constexpr int largestSignal = 64;
// What each signal's disposition was before ours, by number; `replaced` marks those we changed.
struct sigaction foundActions[largestSignal + 1];
bool replaced[largestSignal + 1];

// How long the restore may wait for a terminal that does not read.
constexpr int restoreMilliseconds = 1000;

unsigned bitOf(int signalNumber) {
  switch (signalNumber) {
    case SIGTSTP:
    case SIGTTOU:
    case SIGTTIN:
      // A background read or write stops the program as the suspend key does: the terminal is
      // given back first.
      return stopSignal;
    case SIGCONT:
      return resumeSignal;
    case SIGWINCH:
      return resizeSignal;
    default:
      return endSignal;
  }
}

void publishRestore() {
  const int next = 1 - publishedBuffer.load();
  RestoreBuffer& buffer = restoreBuffers[next];
  buffer.length = 0;
  for (auto inverse = inverses.rbegin(); inverse != inverses.rend(); ++inverse) {
    const std::size_t room = sizeof buffer.bytes - buffer.length;
    const std::size_t size = std::min(room, inverse->size());
    std::memcpy(buffer.bytes + buffer.length, inverse->data(), size);
    buffer.length += size;
  }
  publishedBuffer.store(next);
}

int millisecondsSince(const timespec& start) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int>((now.tv_sec - start.tv_sec) * 1000 +
                          (now.tv_nsec - start.tv_nsec) / 1000000);
}

// Only async-signal-safe calls (fcntl, poll, write, tcflush, tcsetattr, clock_gettime): this runs
// inside signal handlers.  A terminal that does not read gets restoreMilliseconds to take the
// bytes; the output is made non-blocking meanwhile, so no write can hang, and the keyboard modes
// are given back at once (TCSANOW) rather than after the output drains, which it may never do.
void restoreFromBuffer() {
  if (!taken.exchange(false)) return;
  const RestoreBuffer& buffer = restoreBuffers[publishedBuffer.load()];
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const int flags = ::fcntl(outputFd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(outputFd, F_SETFL, flags | O_NONBLOCK);
  std::size_t done = 0;
  while (done < buffer.length) {
    const ssize_t written = ::write(outputFd, buffer.bytes + done, buffer.length - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) break;
    const int left = restoreMilliseconds - millisecondsSince(start);
    if (left <= 0) break;
    pollfd out{outputFd, POLLOUT, 0};
    ::poll(&out, 1, left);
  }
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(outputFd, F_SETFL, flags);
  if (modesChanged) {
    // What the program did not read (keys for it, replies to its queries) is not the shell's.
    ::tcflush(inputFd, TCIFLUSH);
    ::tcsetattr(inputFd, TCSANOW, &foundModes);
  }
}

void recordSignal(int signalNumber) {
  const int savedErrno = errno;
  const unsigned bit = bitOf(signalNumber);
  if (bit == endSignal) {
    int none = 0;
    firstEndingSignal.compare_exchange_strong(none, signalNumber);
  }
  pendingSignals.fetch_or(bit);
  const char byte = static_cast<char>(signalNumber);
  [[maybe_unused]] const ssize_t ignored = ::write(selfPipe[1], &byte, 1);
  errno = savedErrno;
}

void crashed(int signalNumber) {
  restoreFromBuffer();
  // The handler was reset on entry (SA_RESETHAND), so this ends the process the default way once
  // the handler returns.
  ::raise(signalNumber);
}

void restoreAtExit() { restoreFromBuffer(); }

void unblock(int signalNumber) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

namespace {

// Puts `handler` on the signal unless the program was started with it ignored (as under nohup):
// such a signal stays ignored.
void handle(int signalNumber, void (*handler)(int), int flags) {
  if (signalNumber <= 0 || signalNumber > largestSignal) return;
  struct sigaction found {};
  sigaction(signalNumber, nullptr, &found);
  if (found.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signalNumber, &action, &foundActions[signalNumber]);
  replaced[signalNumber] = true;
}

}  // namespace

bool installSignalHandlers() {
  if (handlersInstalled) return true;
  if (::pipe2(selfPipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  // The crash handlers run on a stack of their own, so that a stack overflow can still give the
  // terminal back.
  static char crashStack[64 * 1024];
  stack_t alternate{};
  alternate.ss_sp = crashStack;
  alternate.ss_size = sizeof crashStack;
  const bool onOwnStack = ::sigaltstack(&alternate, nullptr) == 0;
  static bool exitHookSet = false;
  if (!exitHookSet) {
    std::atexit(restoreAtExit);
    exitHookSet = true;
  }
  // No SA_RESTART: a signal interrupts a write blocked on a terminal that does not read, so the
  // host can act on it.
  for (const int signalNumber : namedRecordedSignals) handle(signalNumber, recordSignal, 0);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    handle(signalNumber, recordSignal, 0);
  }
  for (const int signalNumber : crashSignals) {
    handle(signalNumber, crashed, SA_RESETHAND | (onOwnStack ? SA_ONSTACK : 0));
  }
  handlersInstalled = true;
  return true;
}

void removeSignalHandlers() {
  if (!handlersInstalled) return;
  for (int signalNumber = 1; signalNumber <= largestSignal; ++signalNumber) {
    if (!replaced[signalNumber]) continue;
    sigaction(signalNumber, &foundActions[signalNumber], nullptr);
    replaced[signalNumber] = false;
  }
  ::close(selfPipe[0]);
  ::close(selfPipe[1]);
  selfPipe[0] = selfPipe[1] = -1;
  handlersInstalled = false;
}

int signalPipe() { return selfPipe[0]; }

namespace {

// The pipe only wakes the host; the bits of pendingSignals say which signals came, so its bytes
// may be dropped at any time without losing one.
void drainSignalPipe() {
  char drain[64];
  while (selfPipe[0] >= 0 && ::read(selfPipe[0], drain, sizeof drain) > 0) {
  }
}

}  // namespace

unsigned takeSignals() {
  // The bits first, the pipe after: a signal that lands between the two leaves its bit for the
  // next call, and a wake-up byte that outlives its bit is drained by the next wait that it ends
  // (waitForInputOrSignal), so no wait can return at once forever.
  const unsigned signals = pendingSignals.exchange(0);
  drainSignalPipe();
  return signals;
}

int endingSignal() { return firstEndingSignal.load(); }

bool signalsPending() { return pendingSignals.load(std::memory_order_relaxed) != 0; }

namespace {

bool mustInterrupt() { return (pendingSignals.load() & (endSignal | stopSignal)) != 0; }

}  // namespace

InputWait waitForInputOrSignal(int fd, int timeoutMilliseconds) {
  pollfd waits[2] = {{fd, POLLIN, 0}, {selfPipe[0], POLLIN, 0}};
  InputWait result;
  if (signalsPending()) timeoutMilliseconds = 0;
  const int ready = ::poll(waits, 2, timeoutMilliseconds);
  if (ready > 0) result.input = (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  if (ready > 0 && (waits[1].revents & POLLIN) != 0) {
    result.signals = takeSignals();
  } else if (signalsPending()) {
    result.signals = takeSignals();
  }
  return result;
}

WriteResult writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (mustInterrupt()) return WriteResult::interrupted;
    // Waiting for room with the signal pipe beside it: a terminal that stops reading cannot keep
    // a signal from being acted on.
    pollfd waits[2] = {{fd, POLLOUT, 0}, {selfPipe[0], POLLIN, 0}};
    const int ready = ::poll(waits, selfPipe[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno != EINTR) return WriteResult::gone;
    if (ready <= 0) continue;
    if (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return WriteResult::gone;
    // A signal that needs no interruption (a resize): its bit waits for the host, but its byte
    // would wake every poll at once, so the wait for room would spin.
    if ((waits[1].revents & POLLIN) != 0 && !mustInterrupt()) drainSignalPipe();
    if ((waits[0].revents & POLLOUT) == 0) continue;
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      return WriteResult::gone;
    }
  }
  return WriteResult::written;
}

namespace {

// Stops the process by `signalNumber`'s default action (ours is put aside meanwhile); returns
// once it is continued, or at once where the signal cannot stop it (an orphaned process group).
void stopBy(int signalNumber) {
  struct sigaction stop {};
  struct sigaction ours {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signalNumber, &stop, &ours);
  unblock(signalNumber);
  ::raise(signalNumber);
  sigaction(signalNumber, &ours, nullptr);
}

// A process in the background may not change the terminal's modes: like any terminal program
// started with & it stops (as SIGTTOU would stop it) until the shell brings it to the
// foreground.  False when it is still in the background and cannot be stopped.
bool waitForForeground(int fd) {
  for (;;) {
    const pid_t foreground = ::tcgetpgrp(fd);
    if (foreground < 0 || foreground == ::getpgrp()) return true;
    pendingSignals.fetch_and(~static_cast<unsigned>(resumeSignal));
    stopBy(SIGTTOU);
    // Continued (our SIGCONT handler saw it), or never stopped at all.
    if ((pendingSignals.load() & resumeSignal) == 0) return false;
    // The stop and the continue were this wait's own, not the user's.
    pendingSignals.fetch_and(~static_cast<unsigned>(stopSignal | resumeSignal));
    drainSignalPipe();
  }
}

// tcsetattr that waits for the foreground: a background process is refused (EINTR, with a
// SIGTTOU that is its own and not the user's).
int setModes(int fd, const termios& modes) {
  for (;;) {
    if (!waitForForeground(fd)) return ::tcsetattr(fd, TCSANOW, &modes);
    if (::tcsetattr(fd, TCSANOW, &modes) == 0) return 0;
    if (errno != EINTR) return -1;
    pendingSignals.fetch_and(~static_cast<unsigned>(stopSignal));
  }
}

// A descriptor of the terminal of `output` of our own, opened non-blocking: a write to it never
// hangs on a terminal that does not read, and its flags are not those of the descriptor the
// shell shares.  `output` itself where the terminal cannot be opened again.
int openOwnOutput(int output) {
  const char* name = ::ttyname(output);
  if (name != nullptr) {
    const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
  }
  return output;
}

}  // namespace

int outputDescriptor() { return outputFd; }

bool takeTerminal(int input, int output, const TerminalTraits& traits, std::string& error) {
  if (taken.load()) return true;
  inputFd = input;
  if (outputFd >= 0 && outputFd != output) ::close(outputFd);
  outputFd = openOwnOutput(output);
  inverses.clear();
  modesChanged = false;
  if (::tcgetattr(input, &foundModes) != 0) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  termios raw = foundModes;
  // Every key as it is typed: no echo, no line editing, no flow control, no translation of CR
  // and NL, and output as written.  Of the signal keys only the suspend key (Ctrl+Z) stays, so the
  // program can be stopped at any point as every terminal program can; Ctrl+C and Ctrl+\ are keys
  // of the program.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (setModes(input, raw) != 0) {
    error = std::string("cannot set the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  modesChanged = true;
  publishRestore();
  taken.store(true);

  struct Change {
    std::string set;
    std::string inverse;
  };
  // In this order; given back in the reverse one.  1036 (Alt sends Escape) is saved first and
  // restored after, so a terminal that keeps saved modes gets back exactly what it had.  The
  // cursor's style is left alone here: the presenter changes it only when a program shows the
  // cursor, and records its own inverse then.
  std::vector<Change> changes;
  if (traits.alternateScreen) {
    changes.push_back(
        {privateMode(alternateScreenMode, true), privateMode(alternateScreenMode, false)});
  } else {
    // No second screen to leave: what the program drew is cleared away at the end instead.
    changes.push_back(
        {"", std::string(resetAttributes) + std::string(eraseDisplay) + std::string(cursorHome)});
  }
  changes.push_back({"", std::string(resetAttributes)});  // colours the program sets
  changes.push_back({cursorVisibility(false), cursorVisibility(true)});
  if (traits.metaSendsEscape) {
    changes.push_back(
        {savePrivateMode(metaSendsEscapeMode) + privateMode(metaSendsEscapeMode, true),
         privateMode(metaSendsEscapeMode, false) + restorePrivateMode(metaSendsEscapeMode)});
  }
  for (const Change& change : changes) {
    if (writeAll(outputFd, change.set) != WriteResult::written) {
      error = std::string("cannot write to the terminal: ") + std::strerror(errno);
      giveBackTerminal();
      return false;
    }
    recordChange(change.inverse);
  }
  return true;
}

void recordChange(std::string_view inverseBytes) {
  inverses.emplace_back(inverseBytes);
  publishRestore();
}

void giveBackTerminal() {
  restoreFromBuffer();
  inverses.clear();
  modesChanged = false;
}

void endBySignal(int signalNumber) {
  giveBackTerminal();
  removeSignalHandlers();
  std::signal(signalNumber, SIG_DFL);
  unblock(signalNumber);
  ::raise(signalNumber);
  // Only reached when the signal does not end the process by default.
  std::_Exit(128 + signalNumber);
}

void stopUntilContinued() {
  giveBackTerminal();
  stopBy(SIGTSTP);
  // Continued: the SIGCONT that woke us is answered by the caller taking the terminal again.
  pendingSignals.fetch_and(~static_cast<unsigned>(resumeSignal));
  // The SIGCONT also left its byte in the pipe.  With its bit cleared, the first wait on the pipe
  // would wake for nothing and drain it there (a wait drains what it wakes on, so no later sleep
  // spins); dropped here, that one needless wake-up is saved.
  drainSignalPipe();
}

TerminalSize terminalSize(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_row, size.ws_col, size.ws_xpixel, size.ws_ypixel};
}

}  // namespace console::terminal
