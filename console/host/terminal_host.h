// The terminal host: shows the program-wide console on the user's terminal and feeds it keys.
// It owns every change made to the terminal (raw keyboard, alternate screen, hidden cursor, modes)
// and undoes them on every way out: normal end, fatal stop, signals from outside and crashes.
#pragma once

namespace console {

// Takes the terminal, attaches the host to theConsole(), runs `program` and gives the terminal
// back.  Returns the exit status for main: 0 after a normal end; a failure status after a fatal
// stop, whose report is repeated on standard error once the terminal is given back.  With no
// terminal on standard input or output it says so in one line on standard error and returns a
// failure status at once.  Signals from outside that end the program (and a hang-up) end the
// process by that signal after the terminal is given back; a crash restores it and re-raises.
int runOnTerminal(void (*program)());

}  // namespace console
