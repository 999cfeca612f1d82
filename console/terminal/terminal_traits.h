// What a terminal understands, as far as its TERM name tells: whether it can be used at all, and
// which of the sequences beyond the VT100 family's common core (cursor moves, erasing, colours)
// it takes; and whether its bytes are UTF-8, as the locale tells.  Pure: the host reads TERM and
// the locale and passes them in.
#pragma once

namespace console {

struct TerminalTraits {
  bool usable = true;           // false: no cursor control at all (dumb, or TERM unset)
  bool alternateScreen = true;  // mode 1049
  bool metaSendsEscape = true;  // mode 1036, so that Alt+key arrives as ESC key
  bool cursorStyles = true;     // DECSCUSR
  bool reportsModes = true;     // answers DECRQM and DECRQSS
  // An erase (ED, EL) paints the pen's background; without it the terminal's own.
  bool backgroundColourErase = true;
  // The locale's character set is UTF-8 (the host reads it); otherwise only ASCII is sent.
  bool utf8 = true;
};

// The traits of the terminal named `term` (the value of TERM, may be null): xterm and the
// terminals that follow it (screen, tmux, rxvt, kitty, foot, ...) take everything; the plain
// VT names (vt100, vt220, ...), ansi and the Linux console only the common core.  Background
// colour erase is taken away where the terminal descriptions say so: GNU screen's names but those
// that say "bce", tmux's, kitty's, xterm-color and the plain VT names and ansi.
TerminalTraits terminalTraits(const char* term);

}  // namespace console
