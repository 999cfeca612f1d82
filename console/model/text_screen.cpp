/*
 * Keeps the character screen, cursor, colours, key queue and optional pixel canvas in memory and
 * tells an attached host when they change. Printing runs from printLine through printText and
 * writeCharacters to writeCharacter, which stores a cell and, in graphics mode, draws the same
 * glyph on the canvas. Keys come the other way: takeKey lets the host fill the queue, then takes
 * its front. canvas_ is set exactly while mode_ is graphics, so code that has tested mode_
 * dereferences it unchecked. Failed checks end in endAfterKey, which does not return, so the lines
 * after them can rely on valid values.
 */
#include "console/model/text_screen.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "console/model/graphics_canvas.h"

namespace console {

// A text no printable key produces: the break key in the queue.
const std::string Console::breakKey = std::string("\0\xff", 2);

Console::Console(ConsoleHost* host) : host_(host) {}
Console::~Console() = default;

// The revision grows before the host is called, so a host that compares revisions inside
// outputChanged already sees the new one.
void Console::changed() {
  ++revision_;
  if (host_ != nullptr) host_->outputChanged(*this);
}

Cell Console::blankCell() const {
  // On the canvas the space around a glyph is colour 0, whatever the background value.
  const int background = mode_ == ScreenMode::graphics ? 0 : background_;
  return Cell{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background)};
}

void Console::reset() {
  cells_.fill(Cell{});
  beforeClear_.fill(Cell{});
  mode_ = ScreenMode::text;
  cursorRow_ = 1;
  cursorColumn_ = 1;
  foreground_ = 7;
  background_ = 0;
  cursorShape_ = CursorShape::hidden;
  keys_.clear();
  lastPollFoundNothing_ = false;
  canvas_.reset();
  // The revision goes on growing instead of returning to 0, so a host holding an older number
  // still sees a difference. The host is not called here.
  ++revision_;
}

void Console::clearScreen() {
  // Must precede the fill: lastShownLines falls back on this copy once the grid is blank.
  if (mode_ == ScreenMode::text) beforeClear_ = cells_;
  cells_.fill(blankCell());
  if (mode_ == ScreenMode::graphics) canvas_->clear();
  cursorRow_ = 1;
  cursorColumn_ = 1;
  changed();
}

std::vector<std::string> Console::lastShownLines() const {
  if (mode_ != ScreenMode::text) return {};
  // Colours do not count: a cell holding a space or code 0 is blank even on a coloured background.
  const auto blank = [](const Cell& cell) { return cell.character == ' ' || cell.character == 0; };
  const bool empty = std::all_of(cells_.begin(), cells_.end(), blank);
  const auto& shown = empty ? beforeClear_ : cells_;
  std::vector<std::string> lines;
  for (int row = 0; row < screenRows; ++row) {
    std::string line;
    for (int column = 0; column < screenColumns; ++column) {
      const Cell& cell = shown[cellIndex(row + 1, column + 1)];
      line += static_cast<char>(cell.character == 0 ? ' ' : cell.character);
    }
    // For a row of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  const auto first = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& line) { return !line.empty(); });
  lines.erase(lines.begin(), first);
  return lines;
}

void Console::locate(int row, int column) {
  if (row < 1 || row > screenRows || column < 1 || column > screenColumns) {
    illegalFunctionCall("locate");
  }
  cursorRow_ = row;
  cursorColumn_ = column;
  changed();
}

void Console::placeCursor(int row, int column) {
  // Column 81 is accepted here, one more than in locate; writeCharacter turns it into a line break
  // before it indexes the grid.
  if (row < 1 || row > screenRows || column < 1 || column > screenColumns + 1) {
    illegalFunctionCall("placeCursor");
  }
  cursorRow_ = row;
  cursorColumn_ = column;
  changed();
}

void Console::setColour(int foreground, int background) {
  const bool graphics = mode_ == ScreenMode::graphics;
  const int foregroundLimit = graphics ? 15 : 31;
  const int backgroundLimit = graphics ? 63 : 15;
  if (foreground < 0 || foreground > foregroundLimit || background < 0 ||
      background > backgroundLimit) {
    illegalFunctionCall("setColour");
  }
  foreground_ = foreground;
  background_ = background;
  // In text mode the cells already written keep their own colours, so nothing visible changes. On
  // the canvas the background value alters how colour 0 is shown everywhere, so the host must be
  // told.
  if (graphics) {
    canvas_->setBackgroundValue(background);
    changed();
  }
}

void Console::writeCharacter(unsigned char c) {
  // The wrap is put off until another character arrives: writing in column 80 leaves the cursor at
  // 81, so filling row 25 to its end does not scroll by itself.
  if (cursorColumn_ > screenColumns) lineBreak();
  Cell& target = cells_[cellIndex(cursorRow_, cursorColumn_)];
  target = blankCell();
  target.character = c;
  if (mode_ == ScreenMode::graphics) {
    canvas_->drawCharacter(cursorRow_, cursorColumn_, c, foreground_);
  }
  ++cursorColumn_;
  // Only the revision grows here; writeCharacters calls the host once after the whole text instead
  // of once per character.
  ++revision_;
}

void Console::writeCharacters(std::string_view text) {
  for (const char c : text) writeCharacter(static_cast<unsigned char>(c));
  changed();
}

void Console::scrollUp() {
  const auto rowStart = [this](int row) {
    return cells_.begin() + static_cast<std::ptrdiff_t>(cellIndex(row, 1));
  };
  // Moves rows 2 to 24 onto rows 1 to 23, cells 80..1919 to 0..1839, and leaves row 25 alone. The
  // ranges overlap, which std::copy allows because the destination starts before the source.
  std::copy(rowStart(2), rowStart(scrollBottomRow + 1), rowStart(1));
  std::fill(rowStart(scrollBottomRow), rowStart(scrollBottomRow + 1), blankCell());
  if (mode_ == ScreenMode::graphics) canvas_->scrollTextArea();
}

void Console::lineBreak() {
  cursorColumn_ = 1;
  if (cursorRow_ < scrollBottomRow) {
    ++cursorRow_;
  } else {
    // Row 24 scrolls in place; a break on row 25 scrolls too and lands on row 24.
    scrollUp();
    cursorRow_ = scrollBottomRow;
  }
  changed();
}

void Console::printText(std::string_view text) {
  // The fit rule: at column 71 there are 81 - 71 = 10 columns left, so 10 characters stay on the
  // row and 11 start a new one. At column 1 a break would gain nothing, so a longer text simply
  // wraps in writeCharacter.
  const int columnsLeft = cursorColumn_ > screenColumns ? 0 : screenColumns + 1 - cursorColumn_;
  if (static_cast<int>(text.size()) > columnsLeft && cursorColumn_ != 1) lineBreak();
  writeCharacters(text);
}

void Console::printLine(std::string_view text) {
  printText(text);
  lineBreak();
}

void Console::beep() {
  if (host_ != nullptr) host_->beep();
}

void Console::setCursorShape(CursorShape shape) {
  cursorShape_ = shape;
  changed();
}

void Console::pushKey(std::string keyText) {
  if (keys_.size() < keyQueueCapacity) keys_.push_back(std::move(keyText));
}

void Console::askHostForInput() {
  if (host_ == nullptr) return;
  host_->pollInput(*this, lastPollFoundNothing_);
}

// The host is polled before the queue is examined, and is told whether the previous call came up
// empty. That flag lets a host sleep briefly when a caller loops on this method.
bool Console::takeKey(std::string& keyText) {
  askHostForInput();
  if (keys_.empty()) {
    lastPollFoundNothing_ = true;
    return false;
  }
  lastPollFoundNothing_ = false;
  keyText = std::move(keys_.front());
  keys_.pop_front();
  return true;
}

std::string Console::pollKey() {
  std::string key;
  while (takeKey(key)) {
    // The break key gives no text: the next waiting key, if any, is examined instead.
    if (key != breakKey) return key;
  }
  return {};
}

void Console::endAfterKey(std::string_view report) {
  lineBreak();
  printText("Hit any key to return to system");
  discardKeys();
  // Without a host no key could arrive and the loop below would never finish, so the end is
  // reported at once by exception.
  if (host_ == nullptr) throw ProgramEnd{1, std::string(report)};
  // Drain what the terminal has already sent, so that only a key pressed from now on counts.
  askHostForInput();
  discardKeys();
  std::string key;
  // The break key ends this wait too, since takeKey hands it over like any other key.
  while (!takeKey(key)) {
  }
  lineBreak();
  if (host_ != nullptr) host_->endProgram(1, report);
  throw ProgramEnd{1, std::string(report)};
}

void Console::fatalStop(std::string_view message, std::string_view where) {
  // The report starts in column 1 on a row of its own. With "locate" as `where` it reads "Illegal
  // function call in locate", and the same text goes on to the host or into ProgramEnd.
  lineBreak();
  std::string report(message);
  report += where.empty() ? std::string(" in the console") : " in " + std::string(where);
  printText(report);
  lineBreak();
  endAfterKey(report);
}

void Console::illegalFunctionCall(std::string_view where) {
  fatalStop("Illegal function call", where);
}

GraphicsCanvas& Console::canvas() {
  if (!canvas_) throw std::logic_error("the console has no canvas in the text mode");
  return *canvas_;
}

const GraphicsCanvas& Console::canvas() const {
  if (!canvas_) throw std::logic_error("the console has no canvas in the text mode");
  return *canvas_;
}

void Console::enterGraphicsMode() {
  // A repeated call must not replace the canvas, or the picture drawn so far would be lost.
  if (mode_ == ScreenMode::graphics) return;
  canvas_ = std::make_unique<GraphicsCanvas>();
  mode_ = ScreenMode::graphics;
  cells_.fill(Cell{' ', 15, 0});
  cursorRow_ = 1;
  cursorColumn_ = 1;
  cursorShape_ = CursorShape::hidden;
  foreground_ = 15;
  background_ = 0;
  changed();
}

void Console::drawLine(int x1, int y1, int x2, int y2, int colour) {
  if (mode_ != ScreenMode::graphics) illegalFunctionCall("drawLine");
  canvas_->drawLine(x1, y1, x2, y2, colour);
  changed();
}

std::string Console::rowText(int row) const {
  std::string text;
  text.reserve(screenColumns);
  for (int column = 1; column <= screenColumns; ++column) {
    // Code 0 is kept as it is, unlike in lastShownLines, which turns it into a space.
    text += static_cast<char>(cell(row, column).character);
  }
  return text;
}

Console& theConsole() {
  // Built on the first call, without a host; until one is attached, a fatal stop on it throws
  // ProgramEnd.
  static Console console;
  return console;
}

std::string spaces(int n) {
  // fatalStop does not return, so a negative n never reaches the cast, where it would become a
  // huge length.
  if (n < 0) theConsole().fatalStop("Illegal function call", "spaces");
  return std::string(static_cast<std::size_t>(n), ' ');
}

std::string upperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace console
