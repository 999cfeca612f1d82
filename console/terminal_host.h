// The terminal host: shows the program-wide console on the user's terminal and feeds it keys.
// It owns every change made to the terminal (raw keyboard, alternate screen, hidden cursor, modes)
// and undoes them on every way out: normal end, fatal stop, signals from outside and crashes.
#pragma once

namespace console {

// Takes the terminal, attaches the host to theConsole(), runs `program` and gives the terminal
// back. Returns the exit status for main: 0 after a normal end.  A fatal stop ends the process with
// a failure status from inside; with no terminal on standard input or output it says so on standard
// error and returns a failure status at once.
int runOnTerminal(void (*program)());

}  // namespace console
