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

constexpr int recordedSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
constexpr int crashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
struct sigaction foundRecorded[std::size(recordedSignals)];
struct sigaction foundCrash[std::size(crashSignals)];

unsigned bitOf(int signalNumber) {
  switch (signalNumber) {
    case SIGTSTP:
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

// Only write and tcsetattr: this runs inside signal handlers.
void restoreFromBuffer(int modesAction) {
  if (!taken.exchange(false)) return;
  const RestoreBuffer& buffer = restoreBuffers[publishedBuffer.load()];
  std::size_t done = 0;
  while (done < buffer.length) {
    const ssize_t written = ::write(outputFd, buffer.bytes + done, buffer.length - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (errno == EAGAIN) {
        pollfd out{outputFd, POLLOUT, 0};
        ::poll(&out, 1, 100);
      }
    } else {
      break;
    }
  }
  if (modesChanged) ::tcsetattr(inputFd, modesAction, &foundModes);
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
  restoreFromBuffer(TCSANOW);
  // The handler was reset on entry (SA_RESETHAND), so this ends the process the default way once
  // the handler returns.
  ::raise(signalNumber);
}

void restoreAtExit() { restoreFromBuffer(TCSADRAIN); }

void unblock(int signalNumber) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

bool installSignalHandlers() {
  if (handlersInstalled) return true;
  if (::pipe2(selfPipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  static bool exitHookSet = false;
  if (!exitHookSet) {
    std::atexit(restoreAtExit);
    exitHookSet = true;
  }
  for (std::size_t i = 0; i < std::size(recordedSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = recordSignal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(recordedSignals[i], &action, &foundRecorded[i]);
  }
  for (std::size_t i = 0; i < std::size(crashSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = crashed;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(crashSignals[i], &action, &foundCrash[i]);
  }
  handlersInstalled = true;
  return true;
}

void removeSignalHandlers() {
  if (!handlersInstalled) return;
  for (std::size_t i = 0; i < std::size(recordedSignals); ++i) {
    sigaction(recordedSignals[i], &foundRecorded[i], nullptr);
  }
  for (std::size_t i = 0; i < std::size(crashSignals); ++i) {
    sigaction(crashSignals[i], &foundCrash[i], nullptr);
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
  drainSignalPipe();
  return pendingSignals.exchange(0);
}

int endingSignal() { return firstEndingSignal.load(); }

bool signalsPending() { return pendingSignals.load(std::memory_order_relaxed) != 0; }

bool writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      // Someone made the terminal non-blocking: wait until it takes more.
      pollfd out{fd, POLLOUT, 0};
      ::poll(&out, 1, 1000);
    } else {
      return false;
    }
  }
  return true;
}

bool takeTerminal(int input, int output, std::string& error) {
  if (taken.load()) return true;
  inputFd = input;
  outputFd = output;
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
  if (::tcsetattr(input, TCSANOW, &raw) != 0) {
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
  const Change changes[] = {
      {privateMode(alternateScreenMode, true), privateMode(alternateScreenMode, false)},
      {"", std::string(resetAttributes)},  // colours the program sets
      {cursorVisibility(false), cursorVisibility(true)},
      {savePrivateMode(metaSendsEscapeMode) + privateMode(metaSendsEscapeMode, true),
       privateMode(metaSendsEscapeMode, false) + restorePrivateMode(metaSendsEscapeMode)},
  };
  for (const Change& change : changes) {
    if (!writeAll(output, change.set)) {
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
  restoreFromBuffer(TCSADRAIN);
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
  struct sigaction stop {};
  struct sigaction ours {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &ours);
  unblock(SIGTSTP);
  ::raise(SIGTSTP);
  // Continued: the SIGCONT that woke us is answered by the caller taking the terminal again.
  sigaction(SIGTSTP, &ours, nullptr);
  pendingSignals.fetch_and(~static_cast<unsigned>(resumeSignal));
  // The SIGCONT also left its byte in the pipe: with its bit cleared nothing would ever take it,
  // and every later sleep on the pipe would wake at once.
  drainSignalPipe();
}

TerminalSize terminalSize(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_row, size.ws_col, size.ws_xpixel, size.ws_ypixel};
}

}  // namespace console::terminal
