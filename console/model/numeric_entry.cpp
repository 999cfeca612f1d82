#include "console/model/numeric_entry.h"

#include <algorithm>
#include <string>
#include <utility>

#include "console/model/line_editor.h"
#include "console/model/number_reader.h"

namespace console {

namespace {

constexpr std::size_t rowLength = screenColumns;

// Where a stop in the entry is said to have happened.
constexpr std::string_view stopPlace = "inputNumber";

CursorShape shapeFor(const LineEditor& editor) {
  return editor.insertMode() ? CursorShape::insert : CursorShape::overwrite;
}

}  // namespace

EntryEcho::EntryEcho(Console& console)
    : console_(console), startColumn_(console.cursorColumn()), rows_{console.cursorRow()} {}

CellPosition EntryEcho::cellOf(std::size_t index) const {
  const std::size_t at = offset(index);
  return {rows_[at / rowLength], static_cast<int>(at % rowLength) + 1};
}

CellPosition EntryEcho::cursorCell(std::size_t index) const {
  const std::size_t at = offset(index);
  // Right after a character in column 80 (or a prompt ending there) the cursor is wrap pending on
  // that row; the next row is only reached by writing.
  if (at > 0 && at % rowLength == 0) return {rows_[at / rowLength - 1], screenColumns + 1};
  if (at / rowLength >= rows_.size()) return {rows_.back(), screenColumns + 1};
  return cellOf(index);
}

void EntryEcho::startNewRow() {
  const int previous = rows_.back();
  console_.locate(previous, 1);
  console_.lineBreak();
  if (previous >= scrollBottomRow) {
    // The scrolling area moved up: so did every row of the line inside it (row 25 stays).
    for (int& row : rows_) {
      if (row <= scrollBottomRow) --row;
    }
  }
  rows_.push_back(console_.cursorRow());
}

void EntryEcho::show(std::string_view text) {
  std::string wanted(text);
  if (wanted.size() < shown_.size()) wanted.resize(shown_.size(), ' ');

  std::size_t first = 0;
  while (first < shown_.size() && wanted[first] == shown_[first]) ++first;
  std::size_t last = wanted.size();
  // Characters past what was shown are always written: the cells may hold anything.
  if (wanted.size() <= shown_.size()) {
    while (last > first && wanted[last - 1] == shown_[last - 1]) --last;
  }

  std::size_t index = first;
  while (index < last) {
    const std::size_t at = offset(index);
    const std::size_t segment = at / rowLength;
    if (segment >= rows_.size()) startNewRow();
    // One run per row, never relying on the wrap of column 81, which would scroll from row 25.
    const std::size_t runEnd = std::min(last, index + (rowLength - at % rowLength));
    // A row scrolled off the top is no longer shown.
    if (rows_[segment] >= 1) {
      console_.locate(rows_[segment], static_cast<int>(at % rowLength) + 1);
      console_.writeCharacters(std::string_view(wanted).substr(index, runEnd - index));
    }
    index = runEnd;
  }
  shown_ = std::move(wanted);
}

void EntryEcho::placeCursor(std::size_t index) {
  const CellPosition cell = cursorCell(index);
  console_.placeCursor(std::max(cell.row, 1), cell.column);
}

double inputNumber(Console& console, std::string_view prompt) {
  console.writeCharacters(prompt);
  EntryEcho echo(console);
  LineEditor editor;
  console.setCursorShape(shapeFor(editor));

  std::string key;
  for (;;) {
    if (!console.takeKey(key)) continue;
    const KeyResult result =
        key == Console::breakKey ? KeyResult{KeyOutcome::interrupt, false} : editor.press(key);
    if (result.beep) console.beep();
    switch (result.outcome) {
      case KeyOutcome::nothing:
        continue;
      case KeyOutcome::edited:
        echo.show(editor.text());
        echo.placeCursor(editor.cursor());
        continue;
      case KeyOutcome::moved:
        echo.placeCursor(editor.cursor());
        continue;
      case KeyOutcome::insertToggled:
        console.setCursorShape(shapeFor(editor));
        continue;
      case KeyOutcome::interrupt:
        console.setCursorShape(CursorShape::hidden);
        echo.placeCursor(editor.text().size());
        console.discardKeys();
        console.printText("*Break*");
        console.endAfterKey("*Break*");
      case KeyOutcome::enter:
        break;
    }
    break;
  }

  console.setCursorShape(CursorShape::hidden);
  console.lineBreak();
  const NumberReading reading = readNumber(editor.text());
  switch (reading.fault) {
    case NumberFault::overflow:
      console.fatalStop("Overflow", stopPlace);
    case NumberFault::typeMismatch:
      console.fatalStop("Type mismatch", stopPlace);
    case NumberFault::none:
      break;
  }
  if (ConsoleHost* host = console.host()) host->entryRead(prompt, reading.value);
  return reading.value;
}

}  // namespace console
