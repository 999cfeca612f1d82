// Signals and job control while a program runs: the handlers only record (a self-pipe wakes the
// host, which acts through takeSignals), waits and writes that a signal can always interrupt, and
// the ends and stops that follow a signal's default action.  It knows nothing of the terminal's
// modes: the caller gives the terminal back before an end or a stop, and names the restore a
// crash runs.
#pragma once

#include <cstddef>
#include <ctime>
#include <string_view>

namespace console::terminal {

// The signals the handlers record, as bits of the mask takeSignals returns.
enum SignalBit : unsigned {
  endSignal = 1u << 0,     // a signal from outside whose default action ends the process
  stopSignal = 1u << 1,    // SIGTSTP, and SIGTTOU or SIGTTIN (a background read or write)
  resumeSignal = 1u << 2,  // SIGCONT
  resizeSignal = 1u << 3,  // SIGWINCH
};

// Installs the handlers (saving the dispositions found) and creates the self-pipe.  Returns false
// when the pipe cannot be made.  A crash inside, and an exit that skips the normal end, run
// `emergencyRestore` (which must be async-signal-safe) before the default action.
bool installSignalHandlers(void (*emergencyRestore)());
// Puts back the dispositions found and closes the self-pipe.
void removeSignalHandlers();
// The read end of the self-pipe, for poll(): readable when a signal has been recorded.
int signalPipe();
// The recorded signals since the last call (SignalBit values), emptying the pipe.
unsigned takeSignals();
// What ended a wait: input on the descriptor, and the signals it took (emptying the pipe
// whenever it woke the wait, so a stray wake-up cannot end every later wait at once).
struct InputWait {
  bool input = false;
  unsigned signals = 0;
};
// Sleeps until `fd` has input, a signal is recorded, or the time passes (-1: no limit).
InputWait waitForInputOrSignal(int fd, int timeoutMilliseconds);
// The first of the signals that end the program recorded since the start (0 for none).
int endingSignal();
// True when a signal is waiting for takeSignals, without emptying anything.
bool signalsPending();

// Milliseconds on the monotonic clock since `start` (taken with clock_gettime); async-signal-safe.
int millisecondsSince(const timespec& start);

enum class WriteResult {
  written,      // every byte
  gone,         // the terminal is gone
  interrupted,  // a signal to end or stop came first; the host acts on it (takeSignals)
  late,         // the time ran out with bytes left (a terminal that does not read)
};
// Writes all of `bytes`, waiting for room while watching the signal pipe, so that a terminal
// that does not read cannot keep a signal to end or stop from being acted on; waits at most
// `timeoutMilliseconds` for room in all (-1: no limit).
WriteResult writeAll(int fd, std::string_view bytes, int timeoutMilliseconds = -1);
// The same, and `written` says how many of the bytes went out (all of them when written).
WriteResult writeAll(int fd, std::string_view bytes, int timeoutMilliseconds, std::size_t& written);

// Returns once the process is in the foreground of the terminal on `fd`, stopping it meanwhile
// as SIGTTOU would (a background process may not change the terminal's modes); false when it is
// still in the background and cannot be stopped.
bool waitForForeground(int fd);
// Forgets a stop that was the process's own (a refused change of the modes), not the user's.
void forgetOwnStop();

// Ends the process as `signalNumber` would by its default action, so the shell sees the signal.
// The caller has given the terminal back.
[[noreturn]] void endBySignal(int signalNumber);
// Stops the process as SIGTSTP would; returns once it is continued.  The caller gives the
// terminal back before and takes it again after.
void stopUntilContinued();

}  // namespace console::terminal
