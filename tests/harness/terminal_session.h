// End-to-end harness: runs a program in a pseudo-terminal whose other end is a terminal emulator
// (libvterm), types keys into it, and reads back the screen's cells and colours.  It keeps the raw
// bytes the program wrote, so graphics can be decoded from them, and answers the terminal's queries
// as the terminal it plays would (device attributes, cell size, kitty graphics).  While one session
// is waited on, every other session of the same thread is served too (read, answered, typed into).
// The emulator (emulator.h) keeps the images as a graphics terminal shows them, beside the text.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/model/text_screen.h"
#include "tests/support/graphics_decoding.h"

namespace harness {

using namespace std::chrono_literals;

class Emulator;

// Generous by default: the tests must pass on a loaded machine of two cores.
constexpr std::chrono::milliseconds defaultTimeout = 30s;
// How long a wait waits on a screen that does not change, whether the program writes nothing or
// keeps writing the same screen (see TerminalSession::waitUntil); after one such wait has given
// up, later ones of the session wait quietLimitAgain.
constexpr std::chrono::milliseconds quietLimit = 5s;
constexpr std::chrono::milliseconds quietLimitAgain = 1s;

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
  // The state DECRQM for synchronized output (mode 2026) is answered with: 1 set, 2 reset, 0 not
  // recognised; -1 leaves it unanswered, as most terminals do.
  int synchronizedOutput = -1;
  // Whether Alt sends Escape (xterm's mode 1036) when the program starts, as the user set it.
  bool metaSendsEscape = false;
  // The DECSCUSR style a DECRQSS for the cursor style is answered with; -1 leaves it unanswered.
  int cursorStyle = -1;
  // Answers DECRQSS for the graphic rendition with the pen's background, as a terminal that keeps
  // direct colours does (48:2::r:g:b); false leaves it unanswered, as many terminals do.
  bool reportsRendition = false;
  // The answer to device attributes (DA1) after its CSI, as plain xterm's
  // "?64;1;2;6;9;15;16;17;18;21;22;28c"; empty: the answer `graphics` stands for.
  std::string deviceAttributes;
  // How long after a query its answer is sent (a slow link, a slow terminal); answers keep their
  // order.
  std::chrono::milliseconds replyDelay{0};
  // false: an erase (ED, EL, ECH, inserted or deleted lines) paints the terminal's own
  // background, not the pen's, as terminals without background colour erase do (GNU screen at
  // its default settings).
  bool backgroundColourErase = true;
  // false: the alternate screen is ignored and the program draws over the shell's lines, as in
  // GNU screen at its default settings.
  bool alternateScreen = true;
  // Added to (or, with an empty value, removed from) the environment of the program.  TERM is
  // xterm-256color and the locale C.UTF-8 (LANG, with LC_ALL and LC_CTYPE removed) unless set
  // here; COLORTERM, TMUX and the variables by which other terminals
  // make themselves known (TMUX_PANE, TERM_PROGRAM, KITTY_WINDOW_ID, ...) are removed unless set
  // here.
  std::map<std::string, std::string> environment;
};

// The emulator plays a terminal whose 16 colours are the console's display values, in the
// terminal's own order (SGR 31 red, 34 blue, ...): a cell reads back as the console's RGB whichever
// way the program set it, by index or as 24-bit colour.
struct ScreenCell {
  std::string text;  // UTF-8 of the cell's character ("" for an empty cell)
  console::Rgb foreground;
  console::Rgb background;
  // The terminal palette index (SGR 30-37, 90-97, 38;5;n) the colour was set by, -1 for a 24-bit
  // colour or the default.
  int foregroundIndex = -1;
  int backgroundIndex = -1;
  bool defaultForeground = false;  // the terminal's own colour (no SGR colour in force)
  bool defaultBackground = false;
  bool blink = false;
  bool reverse = false;
  bool bold = false;
  bool underline = false;
};

// The shapes the cursor can be set to (DECSCUSR).
enum class CursorShape { block, underline, bar };

// Keys that produce escape sequences, typed as the emulator's keyboard sends them (so cursor keys
// follow the application cursor-key mode the program set).
enum class Key {
  enter,
  tab,
  backspace,
  escape,
  up,
  down,
  left,
  right,
  insert,
  del,
  home,
  end,
  pageUp,
  pageDown,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
};

// The console colour number (0..15) that terminal palette index 0..15 shows.
int consoleColourOfTerminalIndex(int index);
// The console colour number whose display value is `colour`, or -1 when none has it.
int consoleColourNumber(const console::Rgb& colour);

struct KeyModifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// The argument vector that runs `script` with /bin/sh -c.
std::vector<std::string> shellCommand(const std::string& script);

class TerminalSession {
 public:
  explicit TerminalSession(const std::string& program, TerminalOptions options = {});
  // Runs arguments[0] (looked up in PATH when it holds no slash) with the whole vector as argv.
  explicit TerminalSession(const std::vector<std::string>& arguments, TerminalOptions options = {});
  ~TerminalSession();  // kills the program if it still runs
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Writes bytes to the program's terminal as typed keys.  Returns at once: what the pty does not
  // take yet is written while the harness waits for output, in order.
  void type(std::string_view bytes);
  // The terminal stops reading what the program writes (as a hung terminal or a stopped reader
  // does), so that its writes block once the pty is full; false reads again.  Output is read all
  // the same once the program has ended.
  void pauseReading(bool paused);
  // Types a key as the emulator's keyboard would send it, with Alt when `alt` is set.
  void pressKey(Key key, bool alt = false);
  // The same with any modifiers, e.g. pressKey(Key::end, {.ctrl = true}).
  void pressKey(Key key, KeyModifiers modifiers);
  // Whether a wait gives up early on a screen that stopped changing.
  enum class Quiet { givesUp, waits };
  // Reads what the program wrote until `ready` holds for the screen, or the time-out passes.
  // `ready` is looked at after each piece of output and at least every 50 ms.  Returns at once
  // with the final answer when the program has ended and all its output is read.  A screen that
  // has not changed for quietLimit (since the wait began, the last key typed, resize or signal,
  // or its last change), with nothing left to type, cannot change any more: the program waits
  // for a key, or redraws the same screen for ever.  The wait gives up then and says so on
  // standard error with the screen, and later waits of the session give up after
  // quietLimitAgain.  Quiet::waits keeps waiting (for conditions on more than the screen, such
  // as the program's process state).
  bool waitUntil(const std::function<bool(const TerminalSession&)>& ready,
                 std::chrono::milliseconds timeout = defaultTimeout, Quiet quiet = Quiet::givesUp);
  // waitUntil the text stands at (row, column), both 1-based.
  bool waitForText(int row, int column, std::string_view text,
                   std::chrono::milliseconds timeout = defaultTimeout);
  // waitUntil the text appears anywhere on the screen.
  bool waitForTextAnywhere(std::string_view text,
                           std::chrono::milliseconds timeout = defaultTimeout);
  // Reads output until the program has written nothing for `quiet` (for checks that nothing
  // changes), or has ended.  False when it was still writing when the time-out passed, or kept
  // writing the same screen for quietLimit (as waitUntil gives up).
  bool settle(std::chrono::milliseconds quiet = 300ms,
              std::chrono::milliseconds timeout = defaultTimeout);
  // Waits for the program to end; returns its exit status, or 128 + signal number, or -1 on
  // time-out or when its screen stands still as waitUntil gives up on it (a program waiting for
  // a key that never comes).  The output it wrote before it ended is read in full.
  int waitForExit(std::chrono::milliseconds timeout = defaultTimeout);
  bool running() const;

  void resize(int rows,
              int columns);  // resizes the emulator and the pty (the program gets SIGWINCH)
  void sendSignal(int signalNumber);
  // Closes the terminal as a terminal window closing would: the program gets SIGHUP, and reads
  // and writes on its terminal fail from then on.  Its exit can still be waited for.
  void hangUp();
  int pid() const;
  // Processor time the program has used so far (user and system, its own process; after its end
  // as the kernel reported it).  For checks that a waiting program does not spin.
  std::chrono::milliseconds cpuTime() const;
  // The write calls the program has made so far (syscw of /proc/<pid>/io); -1 when unreadable.
  long writeCalls() const;

  // Screen contents (1-based row and column).
  std::string rowText(int row) const;  // the row's characters, empty cells as blanks, full width
  std::string screenText() const;      // every row, each followed by '\n' (for failure messages)
  // The characters of `length` cells from (row, column), empty cells as blanks.
  std::string textAt(int row, int column, int length) const;
  ScreenCell cell(int row, int column) const;
  int cursorRow() const;
  int cursorColumn() const;
  bool cursorVisible() const;
  CursorShape cursorShape() const;
  bool cursorBlinking() const;
  bool altScreen() const;  // the alternate screen is active
  // Modes the terminal keeps that the text screen does not show: Alt sends Escape (1036, saved
  // and restored with XTSAVE and XTRESTORE) and synchronized output (2026).
  bool metaSendsEscape() const;
  bool synchronizedOutputOn() const;
  int bellCount() const;  // BEL characters the program has written so far
  int rows() const;
  int columns() const;

  // Every byte the program wrote, in order.
  const std::string& rawOutput() const;
  // Bytes written since the last call of this function (or since the start).
  std::string takeNewOutput();
  // Each complete DCS (ESC P ... ESC \, the sixel images) and APC (ESC _ ... ESC \, the kitty
  // graphics commands) string the program wrote, whole and in order.  They are kept from the
  // emulator, which would show parts of them as text.
  const std::vector<std::string>& graphicsStrings() const;
  // The same strings, each with the cell the terminal's cursor stood in when it arrived (where a
  // terminal draws an image).
  const std::vector<console::testing::PlacedGraphic>& placedGraphics() const;
  // What the program wrote on standard error (a pipe of its own, not the terminal).
  std::string standardError() const;
  // The replies the harness sent to the program's queries, in order (as soon as they were made;
  // options.replyDelay holds them back before they are typed).
  const std::vector<std::string>& answersSent() const;
  // Whether replies are still held back by options.replyDelay.
  bool answersHeldBack() const;

  // The terminal the session plays, images and all.
  const Emulator& emulator() const;

  // The terminal modes of the pty as the program has left them (termios of the slave side).
  // Not after hangUp, which closes the pty: they throw then.
  bool echoOn() const;
  bool canonicalOn() const;

 private:
  struct State;
  State* state_;
};

}  // namespace harness
