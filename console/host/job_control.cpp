#include "console/host/job_control.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

namespace console::terminal {

namespace {

int selfPipe[2] = {-1, -1};
std::atomic<unsigned> pendingSignals{0};
std::atomic<int> firstEndingSignal{0};
bool handlersInstalled = false;
// What a crash and an exit without the normal end run first (async-signal-safe).
void (*restoreInAnEmergency)() = nullptr;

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
  if (restoreInAnEmergency != nullptr) restoreInAnEmergency();
  // The handler was reset on entry (SA_RESETHAND), so this ends the process the default way once
  // the handler returns.
  ::raise(signalNumber);
}

void restoreAtExit() {
  if (restoreInAnEmergency != nullptr) restoreInAnEmergency();
}

void unblock(int signalNumber) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Puts `handler` on the signal unless the program was started with it ignored (as under nohup):
// such a signal stays ignored.  One call sets the handler and tells what was there; an ignored
// signal gets its disposition back at once.  The caller holds every signal meanwhile, so none
// meets the handler in between: putting SIG_IGN back drops one that came.
void handle(int signalNumber, void (*handler)(int), int flags) {
  if (signalNumber <= 0 || signalNumber > largestSignal) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = flags;
  struct sigaction found {};
  if (sigaction(signalNumber, &action, &found) != 0) return;
  if (found.sa_handler == SIG_IGN) {
    sigaction(signalNumber, &found, nullptr);
    return;
  }
  foundActions[signalNumber] = found;
  replaced[signalNumber] = true;
}

// The pipe only wakes the host; the bits of pendingSignals say which signals came, so its bytes
// may be dropped at any time without losing one.
void drainSignalPipe() {
  char drain[64];
  while (selfPipe[0] >= 0 && ::read(selfPipe[0], drain, sizeof drain) > 0) {
  }
}

bool mustInterrupt() { return (pendingSignals.load() & (endSignal | stopSignal)) != 0; }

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

}  // namespace

bool installSignalHandlers(void (*emergencyRestore)()) {
  if (handlersInstalled) return true;
  restoreInAnEmergency = emergencyRestore;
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
  sigset_t every;
  sigset_t before;
  sigfillset(&every);
  sigprocmask(SIG_BLOCK, &every, &before);
  // No SA_RESTART: a signal interrupts a write blocked on a terminal that does not read, so the
  // host can act on it.
  for (const int signalNumber : namedRecordedSignals) handle(signalNumber, recordSignal, 0);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    handle(signalNumber, recordSignal, 0);
  }
  for (const int signalNumber : crashSignals) {
    handle(signalNumber, crashed, SA_RESETHAND | (onOwnStack ? SA_ONSTACK : 0));
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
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

int millisecondsSince(const timespec& start) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int>((now.tv_sec - start.tv_sec) * 1000 +
                          (now.tv_nsec - start.tv_nsec) / 1000000);
}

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

WriteResult writeAll(int fd, std::string_view bytes, int timeoutMilliseconds) {
  std::size_t written = 0;
  return writeAll(fd, bytes, timeoutMilliseconds, written);
}

WriteResult writeAll(int fd, std::string_view bytes, int timeoutMilliseconds, std::size_t& done) {
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  done = 0;
  while (done < bytes.size()) {
    if (mustInterrupt()) return WriteResult::interrupted;
    int wait = -1;
    if (timeoutMilliseconds >= 0) {
      wait = timeoutMilliseconds - millisecondsSince(start);
      if (wait <= 0) return WriteResult::late;
    }
    // Waiting for room with the signal pipe beside it: a terminal that stops reading cannot keep
    // a signal from being acted on.
    pollfd waits[2] = {{fd, POLLOUT, 0}, {selfPipe[0], POLLIN, 0}};
    const int ready = ::poll(waits, selfPipe[0] >= 0 ? 2 : 1, wait);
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

// A process in the background stops like any terminal program started with & (as SIGTTOU would
// stop it) until the shell brings it to the foreground.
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

void forgetOwnStop() { pendingSignals.fetch_and(~static_cast<unsigned>(stopSignal)); }

void endBySignal(int signalNumber) {
  removeSignalHandlers();
  std::signal(signalNumber, SIG_DFL);
  unblock(signalNumber);
  ::raise(signalNumber);
  // Only reached when the signal does not end the process by default.
  std::_Exit(128 + signalNumber);
}

void stopUntilContinued() {
  stopBy(SIGTSTP);
  // Continued: the SIGCONT that woke us is answered by the caller taking the terminal again.
  pendingSignals.fetch_and(~static_cast<unsigned>(resumeSignal));
  // The SIGCONT also left its byte in the pipe.  With its bit cleared, the first wait on the pipe
  // would wake for nothing and drain it there (a wait drains what it wakes on, so no later sleep
  // spins); dropped here, that one needless wake-up is saved.
  drainSignalPipe();
}

}  // namespace console::terminal
