// The one owner of the terminal's state while a program runs: every change made to it (raw
// keyboard, alternate screen, hidden cursor, modes, graphics) is recorded with its inverse and
// undone in reverse order, from the normal end, exit, the signals from outside and a crash.  Signal
// handlers only record; the host acts on them through takeSignals.  Does not draw anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/terminal/terminal_traits.h"

namespace console::terminal {

// The signals the handlers record, as bits of the mask takeSignals returns.
enum SignalBit : unsigned {
  endSignal = 1u << 0,     // a signal from outside whose default action ends the process
  stopSignal = 1u << 1,    // SIGTSTP
  resumeSignal = 1u << 2,  // SIGCONT
  resizeSignal = 1u << 3,  // SIGWINCH
};

struct TerminalSize {
  int rows = 0;
  int columns = 0;
  int pixelWidth = 0;  // 0 when the terminal does not say
  int pixelHeight = 0;
};

// Installs the handlers (saving the dispositions found) and creates the self-pipe.  Returns false
// when the pipe cannot be made.
bool installSignalHandlers();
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

// Takes the terminal on `input` and `output`: raw keyboard without echo or signal keys, the
// alternate screen, default colours, hidden cursor and the Alt-as-Escape mode.  A setup that fails
// half-way undoes what it did and returns false with `error` set.
// `traits` leave out what the terminal lacks (the alternate screen, mode 1036).
bool takeTerminal(int input, int output, const TerminalTraits& traits, std::string& error);
// Where the host writes to the taken terminal: a descriptor of its own, non-blocking.
int outputDescriptor();
// Records one more change the host has made, undone before the ones recorded earlier.
void recordChange(std::string_view inverseBytes);
// Undoes every recorded change in reverse order.  Safe to call again; does nothing when the
// terminal is not taken.
void giveBackTerminal();

// Ends the process as `signalNumber` would by its default action, after giving the terminal
// back, so the shell sees the signal.
[[noreturn]] void endBySignal(int signalNumber);
// Stops the process as SIGTSTP would, with the terminal given back while stopped; returns once
// the process is continued (the caller takes the terminal again).
void stopUntilContinued();

// The window's size; rows and columns 0 when it cannot be read.
TerminalSize terminalSize(int fd);

enum class WriteResult {
  written,      // every byte
  gone,         // the terminal is gone
  interrupted,  // a signal to end or stop came first; the host acts on it (takeSignals)
};
// Writes all of `bytes`, waiting for room while watching the signal pipe, so that a terminal
// that does not read cannot keep a signal to end or stop from being acted on.
WriteResult writeAll(int fd, std::string_view bytes);

}  // namespace console::terminal
