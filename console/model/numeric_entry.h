// Prompted entry of a number: the prompt, the echo of the edited line from the entry position
// (continued on the next rows, following the rows up when the screen scrolls), the cursor shapes,
// and what Enter, the break key and a faulty line do.  The editing rules live in line_editor, the
// conversion in number_reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/model/text_screen.h"

namespace console {

// Shows `prompt` at the cursor (no fit rule), lets the user edit a line until Enter and returns its
// value.  Stops the program with "Overflow", "Type mismatch" or the break report where the line
// or the keys call for it.
double inputNumber(Console& console, std::string_view prompt);

struct CellPosition {
  int row;
  int column;  // 81: wrap pending after column 80
  friend bool operator==(const CellPosition&, const CellPosition&) = default;
};

// The line as the screen shows it, written as the console writes characters from the entry
// position on.  Rows the line reaches are remembered, so when a new row makes the scrolling area
// scroll, the earlier rows are followed up rather than rewritten.
class EntryEcho {
 public:
  // The entry position is the console's cursor now.
  explicit EntryEcho(Console& console);

  // Makes the screen show `text`: rewrites only the characters that differ from what it shows,
  // and blanks (in the current colours) characters shown beyond the end of `text`.
  void show(std::string_view text);
  // The screen cursor to where writing the first `index` characters would leave it.
  void placeCursor(std::size_t index);

  // The cell of character `index` of the shown line (index below shownLength()).
  CellPosition cellOf(std::size_t index) const;
  // Where the screen cursor stands for entry cursor `index` (column 81 when wrap pending).
  CellPosition cursorCell(std::size_t index) const;
  std::size_t shownLength() const { return shown_.size(); }

 private:
  // Offset of character `index` counted from column 1 of the entry position's row.
  std::size_t offset(std::size_t index) const { return startColumn_ - 1 + index; }
  void startNewRow();

  Console& console_;
  int startColumn_;
  // The screen row of each 80-column segment, from the entry position's row on.
  std::vector<int> rows_;
  // What the cells from the entry position hold, as written by this echo.
  std::string shown_;
};

}  // namespace console
