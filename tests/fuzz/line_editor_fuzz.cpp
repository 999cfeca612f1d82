// Plays arbitrary key sequences on the line editor and its echo on a console.  The first bytes
// place the prompt (any row and column, any length, so entries wrap and scroll); the rest are keys:
// a zero byte and the byte after it form a special key, every other byte is a one-character key.
// After every key the editor's limits must hold and the screen must show the line where the echo
// says it stands, with blanks after it and the cursor at the entry cursor's cell.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/model/line_editor.h"
#include "console/model/numeric_entry.h"
#include "console/model/text_screen.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void checkEcho(const console::Console& screen, const console::EntryEcho& echo,
               const console::LineEditor& editor) {
  const std::string& text = editor.text();
  check(echo.shownLength() >= text.size());
  std::array<bool, console::screenRows * console::screenColumns> used{};
  for (std::size_t i = 0; i < echo.shownLength(); ++i) {
    const console::CellPosition cell = echo.cellOf(i);
    check(cell.row >= 1 && cell.row <= console::screenRows);
    check(cell.column >= 1 && cell.column <= console::screenColumns);
    bool& taken =
        used[static_cast<std::size_t>((cell.row - 1) * console::screenColumns + (cell.column - 1))];
    check(!taken);
    taken = true;
    const char shown = static_cast<char>(screen.cell(cell.row, cell.column).character);
    check(shown == (i < text.size() ? text[i] : ' '));
  }
  const console::CellPosition cursor = echo.cursorCell(editor.cursor());
  check(screen.cursorRow() == cursor.row && screen.cursorColumn() == cursor.column);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  console::Console screen;
  screen.locate(data[0] % console::screenRows + 1, data[1] % console::screenColumns + 1);
  screen.writeCharacters(std::string(data[2] % 100, 'p'));
  console::EntryEcho echo(screen);
  console::LineEditor editor;

  for (std::size_t i = 3; i < size; ++i) {
    std::string key(1, static_cast<char>(data[i]));
    if (data[i] == 0 && i + 1 < size) key += static_cast<char>(data[++i]);
    const console::KeyResult result = editor.press(key);
    check(editor.text().size() <= console::LineEditor::capacity);
    check(editor.cursor() <= editor.text().size());
    for (const char c : editor.text()) check(c >= ' ' && c <= '~');
    if (result.outcome == console::KeyOutcome::edited) echo.show(editor.text());
    if (result.outcome != console::KeyOutcome::nothing) echo.placeCursor(editor.cursor());
    checkEcho(screen, echo, editor);
  }
  return 0;
}
