// End-to-end harness: runs a program in a pseudo-terminal whose other end is a terminal emulator
// (libvterm), types keys into it, and reads back the screen's cells and colours.  It keeps the raw
// bytes the program wrote, so graphics can be decoded from them, and answers the terminal's queries
// as the terminal it plays would (device attributes, cell size, kitty graphics).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_screen.h"

namespace harness {

using namespace std::chrono_literals;

// Generous by default: the tests must pass on a loaded machine of two cores.
constexpr std::chrono::milliseconds defaultTimeout = 30s;

enum class GraphicsAnswer {
  none,    // answers DA1 without attribute 4 and ignores the kitty query
  sixel,   // answers DA1 with attribute 4 (sixel), and the cell-size query
  kitty,   // answers the kitty query with OK, DA1 without 4, and the cell-size query
  silent,  // answers nothing at all
};

struct TerminalOptions {
  int rows = 25;
  int columns = 80;
  GraphicsAnswer graphics = GraphicsAnswer::none;
  int cellWidth = 8;  // what the cell-size query is answered with
  int cellHeight = 14;
  // Added to (or, with an empty value, removed from) the environment of the program.  TERM is
  // xterm-256color unless set here; COLORTERM is removed unless set here.
  std::map<std::string, std::string> environment;
};

struct ScreenCell {
  std::string text;  // UTF-8 of the cell's character ("" for an empty cell)
  console::Rgb foreground;
  console::Rgb background;
  bool blink = false;
  bool reverse = false;
};

class TerminalSession {
 public:
  explicit TerminalSession(const std::string& program, TerminalOptions options = {});
  ~TerminalSession();  // kills the program if it still runs
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Writes bytes to the program's terminal as typed keys.
  void type(std::string_view bytes);
  // Reads what the program wrote until `ready` holds for the screen, or the time-out passes.
  bool waitUntil(const std::function<bool(const TerminalSession&)>& ready,
                 std::chrono::milliseconds timeout = defaultTimeout);
  // waitUntil the text stands at (row, column), both 1-based.
  bool waitForText(int row, int column, std::string_view text,
                   std::chrono::milliseconds timeout = defaultTimeout);
  // waitUntil the text appears anywhere on the screen.
  bool waitForTextAnywhere(std::string_view text,
                           std::chrono::milliseconds timeout = defaultTimeout);
  // Reads output until the program has written nothing for `quiet` (for checks that nothing
  // changes).
  void settle(std::chrono::milliseconds quiet = 300ms,
              std::chrono::milliseconds timeout = defaultTimeout);
  // Waits for the program to end; returns its exit status, or 128 + signal number, or -1 on
  // time-out.
  int waitForExit(std::chrono::milliseconds timeout = defaultTimeout);
  bool running() const;

  void resize(int rows,
              int columns);  // resizes the emulator and the pty (the program gets SIGWINCH)
  void sendSignal(int signalNumber);
  int pid() const;

  // Screen contents (1-based row and column).
  std::string rowText(int row) const;  // the row's characters, empty cells as blanks, full width
  std::string screenText() const;      // every row, each followed by '\n' (for failure messages)
  ScreenCell cell(int row, int column) const;
  int cursorRow() const;
  int cursorColumn() const;
  bool cursorVisible() const;
  bool altScreen() const;  // the alternate screen is active
  int rows() const;
  int columns() const;

  // Every byte the program wrote, in order, and its size.
  const std::string& rawOutput() const;
  // Bytes written since the last call of this function (or since the start).
  std::string takeNewOutput();

  // The terminal modes of the pty as the program has left them (termios of the slave side).
  bool echoOn() const;
  bool canonicalOn() const;

 private:
  struct State;
  State* state_;
};

}  // namespace harness
