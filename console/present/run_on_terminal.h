// The entry every program has: runOnTerminal runs a program on the user's terminal.  Declared
// here, beside the presenting host that both shells are; defined by the shell the program links:
// the POSIX terminal shell (console/host/) or the browser shell of the WebAssembly build
// (console/web/).
#pragma once

namespace console {

// Takes the terminal, attaches the host to theConsole(), runs `program` and gives the terminal
// back.  Returns the exit status for main: 0 after a normal end; a failure status after a fatal
// stop, whose report is repeated where it stays readable once the terminal is given back.  With
// no terminal on standard input or output it says so in one line on standard error and returns
// a failure status at once.  Signals from outside that end the program (and a hang-up) end the
// process by that signal after the terminal is given back (the replies it still owes taken
// first, as at a normal end; a second such signal meanwhile ends it at once); a crash restores it
// and re-raises.  What the terminal sends after the end is left for the shell.
int runOnTerminal(void (*program)());

}  // namespace console
