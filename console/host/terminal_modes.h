// The one owner of the terminal's state while a program runs: every change made to it (raw
// keyboard, alternate screen, hidden cursor, modes, graphics) is recorded with its inverse and
// undone in reverse order, from the normal end, exit, the signals from outside and a crash.  Does
// not draw anything.
#pragma once

#include <string>
#include <string_view>

#include "console/terminal/terminal_traits.h"

namespace console::terminal {

struct TerminalSize {
  int rows = 0;
  int columns = 0;
  int pixelWidth = 0;  // 0 when the terminal does not say
  int pixelHeight = 0;
};

// Takes the terminal on `input` and `output`: raw keyboard without echo, and of the signal keys
// only the suspend key (Ctrl+Z stops the program; Ctrl+C and Ctrl+\ are its keys), the alternate
// screen, default colours, hidden cursor and the Alt-as-Escape mode.  A setup that fails
// half-way undoes what it did and returns false with `error` set.
// `traits` leave out what the terminal lacks (the alternate screen, mode 1036).  `queries` go out
// in the same write, after the changes: one write the terminal reads at once, so its answers are
// on their way before anything else is done.
bool takeTerminal(int input, int output, const TerminalTraits& traits, std::string_view queries,
                  std::string& error);
// Where the host writes to the taken terminal: a descriptor of its own, non-blocking.
int outputDescriptor();
// Records one more change the host has made, undone before the ones recorded earlier.
void recordChange(std::string_view inverseBytes);
// Undoes every recorded change in reverse order, a terminal that does not read given a second to
// take the bytes.  What the terminal sent and nothing has read is left for the shell: the host
// reads what is the program's first.  Safe to call again; does nothing when the terminal is not
// taken.
void giveBackTerminal();
// giveBackTerminal as a signal handler may call it, for a crash: async-signal-safe, with what was
// ready before the signal came, and the terminal's unread input dropped (the program's keys and
// replies, which nothing can read now).
void giveBackFromSignalHandler();

// The window's size; rows and columns 0 when it cannot be read.
TerminalSize terminalSize(int fd);

}  // namespace console::terminal
