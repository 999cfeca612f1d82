// The console as plain data: the 25x80 cell grid with its colours, the cursor (with the
// wrap-pending column 81), the scrolling area of rows 1 to 24, the key queue and, once entered, the
// graphics canvas. It knows nothing of the terminal: a ConsoleHost shows it and feeds it keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/model/screen_types.h"

namespace console {

// Key presses kept waiting at most; later presses are dropped until the program reads some.
constexpr std::size_t keyQueueCapacity = 4096;

class Console;
class GraphicsCanvas;

// What shows a console to a person. The console calls it; it never calls the programs.
class ConsoleHost {
 public:
  virtual ~ConsoleHost() = default;
  // Called by pollKey before it looks at the queue: move input that has arrived into the queue
  // (Console::pushKey) and, when the queue is empty, bring the display up to date.  `idle` is true
  // when the previous poll found the queue empty too, so the host may sleep on its input briefly.
  virtual void pollInput(Console& console, bool idle) = 0;
  // Called after every output operation; the host may bring the display up to date.
  virtual void outputChanged(Console& /*console*/) {}
  // A short beep.
  virtual void beep() {}
  // An entry (inputNumber at `prompt`) ended with Enter and gave `value`; not called when its
  // line stopped the program.  For a host whose embedding keeps what was entered (the web page
  // builds a link that types a run's entries again).
  virtual void entryRead(std::string_view /*prompt*/, double /*value*/) {}
  // Ends the program with `status`, giving the display back; `report` is repeated where it stays
  // readable afterwards (empty for a normal end).  Must not return.
  [[noreturn]] virtual void endProgram(int status, std::string_view report) = 0;
};

class Console {
 public:
  explicit Console(ConsoleHost* host = nullptr);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void attachHost(ConsoleHost* host) { host_ = host; }
  // Back to the state at program start (text mode, 7 on 0, empty queue); the host stays attached.
  void reset();
  ConsoleHost* host() const { return host_; }

  // Every cell of all 25 rows blank in the current colours (on the canvas: every pixel colour 0);
  // cursor to row 1, column 1.
  void clearScreen();
  // Cursor to (row 1..25, column 1..80); ends a wrap-pending state.
  void locate(int row, int column);
  // Colours of everything printed or cleared from now on.  Text mode: foreground 0..31,
  // background 0..15; canvas: foreground 0..15, background value 0..63.
  void setColour(int foreground, int background);
  // The text at the cursor with the fit rule; the cursor stays right after it.
  void printText(std::string_view text);
  // printText, then one line break.
  void printLine(std::string_view text);
  // Removes and returns the oldest waiting key text, or "" when none is waiting.  Never waits.
  std::string pollKey();
  // Reports `message` (with where it happened), waits for a key and ends the program (failure
  // status).
  [[noreturn]] void fatalStop(std::string_view message, std::string_view where = {});
  // The tail shared by fatalStop and the break of a numeric entry: a line break,
  // "Hit any key to return to system", a wait for one new key, a line break, the end.
  [[noreturn]] void endAfterKey(std::string_view report);

  // Cursor to (row 1..25, column 1..81) for the console's own editors: column 81 puts it in the
  // wrap-pending state after column 80, which locate cannot reach.
  void placeCursor(int row, int column);
  // One character at the cursor, without the fit rule (wraps from the wrap-pending state).
  void writeCharacter(unsigned char c);
  // Each character of `text` through writeCharacter.
  void writeCharacters(std::string_view text);
  // One line break, scrolling rows 1 to 24 when the cursor is on row 24 or 25.
  void lineBreak();
  void beep();

  // Switches to the 640x350 canvas: all pixels colour 0 (shown black), cursor to row 1, column 1,
  // foreground 15.  Entered once; never left.
  void enterGraphicsMode();
  // A line between two pixel points, both included; colours above 15 draw as 15; clipped at the
  // edges.
  void drawLine(int x1, int y1, int x2, int y2, int colour);

  ScreenMode mode() const { return mode_; }
  const Cell& cell(int row, int column) const { return cells_[cellIndex(row, column)]; }
  // Row 1..25 and column 1..81 (81: wrap pending; shown in column 80).
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  CursorShape cursorShape() const { return cursorShape_; }
  void setCursorShape(CursorShape shape);
  // The canvas of the graphics mode; std::logic_error in the text mode, which has none.
  GraphicsCanvas& canvas();
  const GraphicsCanvas& canvas() const;
  // The text of one screen row (80 characters), for tests and tools.
  std::string rowText(int row) const;
  // What the text screen last showed, for a shell to leave in the terminal at the end: the rows
  // as they stand, or, when the screen is blank, as they stood before its last clear; each row's
  // trailing blanks and the blank rows above and below dropped.  Empty on the graphics canvas.
  std::vector<std::string> lastShownLines() const;
  // Grows on every change to what the screen shows, so a host can tell whether to update.
  std::uint64_t revision() const { return revision_; }

  // Host side of the key queue.  pushKey drops the key when keyQueueCapacity keys are waiting.
  // The break key is pushed as breakKey: pollKey takes it from the queue and gives no text for it.
  void pushKey(std::string keyText);
  void discardKeys() { keys_.clear(); }
  std::size_t waitingKeys() const { return keys_.size(); }
  // Takes the oldest key as it was pushed, the break key included; false when none is waiting.
  // Used by the numeric entry, which acts on the break key.
  bool takeKey(std::string& keyText);

  static const std::string breakKey;

 private:
  Cell blankCell() const;
  void scrollUp();
  void changed();
  void askHostForInput();
  [[noreturn]] void illegalFunctionCall(std::string_view where);

  ConsoleHost* host_ = nullptr;
  ScreenMode mode_ = ScreenMode::text;
  std::array<Cell, screenCells> cells_{};
  // The text screen as it stood before its last clear.
  std::array<Cell, screenCells> beforeClear_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  CursorShape cursorShape_ = CursorShape::hidden;
  std::deque<std::string> keys_;
  bool lastPollFoundNothing_ = false;
  std::uint64_t revision_ = 0;
  std::unique_ptr<GraphicsCanvas> canvas_;
};

// Thrown where the program would end when no host is attached (and by test hosts).
struct ProgramEnd {
  int status;
  std::string report;
};

// The program-wide console: the one a program's entry (runTournament(), runProgram()) hands to
// the program, and the one a shell attaches to the terminal.  The programs themselves take the
// console they draw on as a parameter.
Console& theConsole();

// n blanks (n >= 0); a negative n is an illegal function call.
std::string spaces(int n);
// The text with a..z replaced by A..Z; every other character unchanged.
std::string upperCase(std::string_view text);

}  // namespace console
