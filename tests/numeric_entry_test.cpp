// The numeric entry driven end to end on a Console with scripted keys: returned values, the echo
// on the screen rows (wrapping, scrolling, blanking), the cursor and its shape, the beeps, and the
// stops for Overflow, Type mismatch and the break key, on the text screen and on the canvas.
#include "console/model/numeric_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/model/graphics_canvas.h"
#include "tests/support/scripted_host.h"

namespace console {
namespace {

using testing::KeysExhausted;
using testing::ScriptedHost;

std::string special(char scanCode) { return std::string(1, '\0') + scanCode; }
const std::string left = special('K'), right = special('M'), home = special('G'),
                  end = special('O'), del = special('S'), insertKey = special('R'),
                  ctrlEnd = special('u');
const std::string enter = "\x0d", escape = "\x1b", backspace = "\x08", ctrlC = "\x03";

// Keys for the characters of `text`, one key each, followed by `more`.
std::vector<std::string> keys(const std::string& text, std::vector<std::string> more = {}) {
  std::vector<std::string> result;
  for (const char c : text) result.emplace_back(1, c);
  for (auto& key : more) result.push_back(std::move(key));
  return result;
}

std::string repeated(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }
// A screen row: `text` from `column` on, blanks elsewhere.
std::string rowWith(int column, const std::string& text) {
  std::string row = repeated(' ', column - 1) + text;
  return row + repeated(' ', 80 - static_cast<int>(row.size()));
}

// A console in colours 7 on 1 with a cleared screen and the cursor at (row, column).
struct Entry {
  ScriptedHost host;
  Console console{&host};
  explicit Entry(std::vector<std::string> script, int row = 9, int column = 34) {
    host.addKeys(std::move(script));
    console.setColour(7, 1);
    console.clearScreen();
    console.locate(row, column);
  }
  // Runs the entry; nullopt when the script ran out before Enter (the entry is still open).
  std::optional<double> run(std::string_view prompt = "delta = ") {
    try {
      return inputNumber(console, prompt);
    } catch (const KeysExhausted&) {
      return std::nullopt;
    }
  }
  std::string screen() const {
    std::string text;
    for (int row = 1; row <= screenRows; ++row) text += console.rowText(row) + "|\n";
    return text;
  }
};

TEST(NumericEntry, ReturnsTheValueOfTheEditedLine) {
  struct ValueCase {
    const char* name;
    std::vector<std::string> keys;
    double value;
  };
  const std::vector<ValueCase> table = {
      {"plain", keys("0.9", {enter}), 0.9},
      {"empty line", {enter}, 0},
      {"home then overwrite", keys("123", {home, "9", enter}), 923},
      {"home, insert, type", keys("123", {home, insertKey, "9", enter}), 9123},
      {"escape empties", keys("123", {escape, enter}), 0},
      {"backspace", keys("125", {backspace, "3", enter}), 123},
      {"delete", keys("1.05", {left, left, del, enter}), 1.5},
      {"ctrl+end", keys("0.255", {left, ctrlEnd, enter}), 0.25},
      {"blanks from right arrow", keys("1", {right, "2", enter}), 12},
      {"hexadecimal", keys("&HFFFF", {enter}), -1},
      {"text that is no number", keys("abc", {enter}), 0},
      {"DEL is no character", keys("4", {"\x7f", "2", enter}), 42},
  };
  for (const ValueCase& row : table) {
    Entry entry(row.keys);
    const std::optional<double> value = entry.run();
    ASSERT_TRUE(value.has_value()) << row.name;
    EXPECT_EQ(*value, row.value) << row.name;
    EXPECT_EQ(entry.host.keysLeft(), 0u) << row.name;
  }
}

struct ScreenCase {
  const char* name;
  int row, column;  // where the prompt starts
  std::vector<std::string> keys;
  std::vector<std::pair<int, std::string>> rows;  // expected screen rows
  int cursorRow, cursorColumn;                    // screen cursor afterwards
  CursorShape shape;
};

void checkScreens(const std::vector<ScreenCase>& table, std::string_view prompt = "delta = ") {
  for (const ScreenCase& row : table) {
    Entry entry(row.keys, row.row, row.column);
    entry.run(prompt);
    for (const auto& [number, text] : row.rows) {
      EXPECT_EQ(entry.console.rowText(number), text) << row.name << ", row " << number << "\n"
                                                     << entry.screen();
    }
    EXPECT_EQ(entry.console.cursorRow(), row.cursorRow) << row.name;
    EXPECT_EQ(entry.console.cursorColumn(), row.cursorColumn) << row.name;
    EXPECT_EQ(entry.console.cursorShape(), row.shape) << row.name;
  }
}

const std::string digits39 = "123456789012345678901234567890123456789";

TEST(NumericEntry, EchoesTheLineFromTheEntryPosition) {
  checkScreens({
      {"prompt alone, cursor after it",
       9,
       34,
       {},
       {{9, rowWith(34, "delta = ")}},
       9,
       42,
       CursorShape::overwrite},
      {"typed text",
       9,
       34,
       keys("0.5"),
       {{9, rowWith(34, "delta = 0.5")}},
       9,
       45,
       CursorShape::overwrite},
      {"insert flag shows the insert cursor",
       9,
       34,
       keys("0.5", {home, insertKey}),
       {{9, rowWith(34, "delta = 0.5")}},
       9,
       42,
       CursorShape::insert},
      {"Enter hides the cursor and breaks the line",
       9,
       34,
       keys("0.5", {left, enter}),
       {{9, rowWith(34, "delta = 0.5")}},
       10,
       1,
       CursorShape::hidden},
      {"deleting in the middle blanks the freed end",
       9,
       34,
       keys("12345", {home, del}),
       {{9, rowWith(34, "delta = 2345")}},
       9,
       42,
       CursorShape::overwrite},
      {"escape blanks the old text",
       9,
       34,
       keys("12345", {escape}),
       {{9, rowWith(34, "delta = ")}},
       9,
       42,
       CursorShape::overwrite},
      {"ctrl+end blanks the tail",
       9,
       34,
       keys("12345", {home, right, ctrlEnd}),
       {{9, rowWith(34, "delta = 1")}},
       9,
       43,
       CursorShape::overwrite},
      {"inserting shifts the rest",
       9,
       34,
       keys("135", {left, left, insertKey, "2"}),
       {{9, rowWith(34, "delta = 1235")}},
       9,
       44,
       CursorShape::insert},
      {"tab enters blanks",
       9,
       34,
       keys("1\x09", {"2"}),
       {{9, rowWith(34, "delta = 1       2")}},
       9,
       51,
       CursorShape::overwrite},
  });
}

TEST(NumericEntry, ContinuesALongEntryOnTheNextRow) {
  checkScreens({
      {"39 characters end wrap pending in column 80",
       9,
       34,
       keys(digits39),
       {{9, rowWith(34, "delta = " + digits39)}, {10, rowWith(1, "")}},
       9,
       81,
       CursorShape::overwrite},
      {"the 40th continues on row 10",
       9,
       34,
       keys(digits39 + "ab"),
       {{9, rowWith(34, "delta = " + digits39)}, {10, rowWith(1, "ab")}},
       10,
       3,
       CursorShape::overwrite},
      {"Enter on row 10 leaves the cursor on row 11",
       9,
       34,
       keys(digits39 + "ab", {enter}),
       {{10, rowWith(1, "ab")}},
       11,
       1,
       CursorShape::hidden},
      {"Enter with the cursor wrap pending on row 9 goes to row 10",
       9,
       34,
       keys(digits39 + "ab", {backspace, backspace, enter}),
       {{9, rowWith(34, "delta = " + digits39)}, {10, rowWith(1, "")}},
       10,
       1,
       CursorShape::hidden},
      {"backspace over the row end blanks row 10",
       9,
       34,
       keys(digits39 + "a", {backspace}),
       {{10, rowWith(1, "")}},
       9,
       81,
       CursorShape::overwrite},
      {"home from row 10 returns to the entry position",
       9,
       34,
       keys(digits39 + "ab", {home}),
       {{10, rowWith(1, "ab")}},
       9,
       42,
       CursorShape::overwrite},
      {"inserting at the start carries the end onto row 10",
       9,
       34,
       keys(digits39, {home, insertKey, "x"}),
       {{9, rowWith(34, "delta = x" + digits39.substr(0, 38))}, {10, rowWith(1, "9")}},
       9,
       43,
       CursorShape::insert},
      {"escape blanks both rows",
       9,
       34,
       keys(digits39 + "abc", {escape}),
       {{9, rowWith(34, "delta = ")}, {10, rowWith(1, "")}},
       9,
       42,
       CursorShape::overwrite},
  });
}

TEST(NumericEntry, ScrollsOnlyWhenTheEntryNeedsARowBelowTheScrollingArea) {
  const std::string ten = "0123456789";
  checkScreens(
      {
          {"no scroll while the entry fits on row 24",
           24,
           60,
           keys("123456"),
           {{23, rowWith(1, "")}, {24, rowWith(60, "x = 123456")}},
           24,
           70,
           CursorShape::overwrite},
          {"spilling over row 24 scrolls once",
           24,
           70,
           keys(ten),
           {{23, rowWith(70, "x = 0123456")}, {24, rowWith(1, "789")}},
           24,
           4,
           CursorShape::overwrite},
          {"an edit at the start goes to the row that scrolled up",
           24,
           70,
           keys(ten, {home, "Z"}),
           {{23, rowWith(70, "x = Z123456")}, {24, rowWith(1, "789")}},
           23,
           75,
           CursorShape::overwrite},
          {"shortening and growing again does not scroll again",
           24,
           70,
           keys(ten, {backspace, backspace, backspace, backspace, "a", "b"}),
           {{22, rowWith(1, "")}, {23, rowWith(70, "x = 012345a")}, {24, rowWith(1, "b")}},
           24,
           2,
           CursorShape::overwrite},
          {"Enter on row 23 breaks to row 24 without scrolling",
           24,
           70,
           keys(ten, {home, enter}),
           {{23, rowWith(70, "x = 0123456")}, {24, rowWith(1, "789")}},
           24,
           1,
           CursorShape::hidden},
          {"an entry on row 25 continues on row 24",
           25,
           1,
           keys(repeated('7', 76) + "88"),
           {{24, rowWith(1, "88")}, {25, rowWith(1, "x = " + repeated('7', 76))}},
           24,
           3,
           CursorShape::overwrite},
          {"row 25 keeps its place when row 24 scrolls",
           25,
           1,
           keys(repeated('7', 76) + repeated('8', 80) + "9", {home, "#"}),
           {{23, repeated('8', 80)},
            {24, rowWith(1, "9")},
            {25, rowWith(1, "x = #" + repeated('7', 75))}},
           25,
           6,
           CursorShape::overwrite},
      },
      "x = ");
}

TEST(NumericEntry, APromptEndingInColumn80LeavesTheEntryWrapPending) {
  checkScreens({
      {"the cursor waits in column 81",
       5,
       73,
       {},
       {{5, rowWith(73, "delta = ")}},
       5,
       81,
       CursorShape::overwrite},
      {"typing starts row 6",
       5,
       73,
       keys("12"),
       {{6, rowWith(1, "12")}},
       6,
       3,
       CursorShape::overwrite},
      {"home returns to column 81 of row 5",
       5,
       73,
       keys("12", {home}),
       {{5, rowWith(73, "delta = ")}, {6, rowWith(1, "12")}},
       5,
       81,
       CursorShape::overwrite},
  });
}

TEST(NumericEntry, BlanksItWritesTakeTheCurrentColours) {
  Entry entry(keys("12345", {home, right, ctrlEnd}));
  entry.console.setColour(14, 4);
  entry.run();
  for (int column = 42; column <= 46; ++column) {
    EXPECT_EQ(entry.console.cell(9, column).foreground, 14) << column;
    EXPECT_EQ(entry.console.cell(9, column).background, 4) << column;
  }
  EXPECT_EQ(entry.console.cell(9, 43).character, ' ');
  // Beyond the entry nothing was touched: the cleared screen's colours remain.
  EXPECT_EQ(entry.console.cell(9, 47).background, 1);
}

TEST(NumericEntry, BeepsForRefusedKeysOnly) {
  struct BeepCase {
    const char* name;
    std::vector<std::string> keys;
    int beeps;
  };
  const std::vector<BeepCase> table = {
      {"editing keys are silent", keys("12", {home, end, left, right, del, backspace, escape}), 0},
      {"vertical keys", {special('H'), special('P'), special('I'), special('Q')}, 4},
      {"Alt+letters", {special(16), special(30), special(50)}, 3},
      {"function keys are ignored silently",
       {special(59), special(68), special(char(133)), special(char(134))},
       0},
      {"the 256th character", keys(repeated('1', 256)), 1},
  };
  for (const BeepCase& row : table) {
    Entry entry(row.keys, 1, 1);
    entry.run("");
    EXPECT_EQ(entry.host.beeps(), row.beeps) << row.name;
  }
}

TEST(NumericEntry, KeepsTheFirst255Characters) {
  Entry entry(keys(repeated('1', 250) + "23456789", {enter}), 1, 1);
  const std::optional<double> value = entry.run("");
  ASSERT_TRUE(value.has_value());
  // 255 digits, of which the first 18 count.
  EXPECT_EQ(*value, 1.11111111111111111e254);
  EXPECT_EQ(entry.host.beeps(), 3);
  EXPECT_EQ(entry.console.rowText(3), repeated('1', 80));
  EXPECT_EQ(entry.console.rowText(4), rowWith(1, repeated('1', 10) + "23456"));
  EXPECT_EQ(entry.console.cursorRow(), 5);
}

// Runs an entry that must end the program; returns the report.
std::string expectStop(Entry& entry, std::string_view prompt = "delta = ") {
  try {
    entry.run(prompt);
    ADD_FAILURE() << "the entry returned\n" << entry.screen();
  } catch (const ProgramEnd& stop) {
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(entry.console.cursorShape(), CursorShape::hidden);
    return stop.report;
  }
  return {};
}

TEST(NumericEntry, StopsTheProgramForAFaultyLine) {
  struct StopCase {
    std::string line;
    std::string message;
  };
  const std::vector<StopCase> table = {
      {"1E400", "Overflow in inputNumber"},
      {"0.5%", "Type mismatch in inputNumber"},
      {"40000%", "Type mismatch in inputNumber"},
      {"5.0%", "Type mismatch in inputNumber"},
  };
  for (const StopCase& row : table) {
    // After Enter: a key that the stop drains as typed before its prompt, then the one it waits
    // for.
    Entry entry(keys(row.line, {enter, "a", "b"}));
    EXPECT_EQ(expectStop(entry), row.message) << row.line;
    EXPECT_EQ(entry.console.rowText(9), rowWith(34, "delta = " + row.line)) << row.line;
    EXPECT_EQ(entry.console.rowText(11), rowWith(1, row.message)) << row.line;
    EXPECT_EQ(entry.console.rowText(13), rowWith(1, "Hit any key to return to system")) << row.line;
    EXPECT_EQ(entry.host.keysLeft(), 0u) << row.line;
  }
}

// Keeps what the entries tell the host as they end.
class RecordingHost : public ScriptedHost {
 public:
  using ScriptedHost::ScriptedHost;
  void entryRead(std::string_view prompt, double value) override {
    entries.emplace_back(std::string(prompt), value);
  }
  std::vector<std::pair<std::string, double>> entries;
};

TEST(NumericEntry, TellsTheHostTheValueOfEachLineEndedByEnter) {
  RecordingHost host(keys("2.5e-1", {enter, backspace, "7", enter}));
  Console console(&host);
  EXPECT_EQ(inputNumber(console, "delta = "), 0.25);
  EXPECT_EQ(inputNumber(console, "ALL D = "), 7);
  EXPECT_EQ(host.entries,
            (std::vector<std::pair<std::string, double>>{{"delta = ", 0.25}, {"ALL D = ", 7}}));
  // A line that stops the program, and the break key, end no entry.
  for (const std::vector<std::string>& script :
       {keys("1E400", {enter, "a", "b"}), keys("0.5", {ctrlC, "a", "b"})}) {
    RecordingHost stopped(script);
    Console stoppedConsole(&stopped);
    EXPECT_THROW(inputNumber(stoppedConsole, "delta = "), ProgramEnd);
    EXPECT_TRUE(stopped.entries.empty());
  }
}

// Delivers its script only while the console's queue is empty, so keys pushed beforehand stand
// for keys typed ahead.
class TypeAheadHost : public ScriptedHost {
 public:
  using ScriptedHost::ScriptedHost;
  void pollInput(Console& console, bool idle) override {
    if (console.waitingKeys() == 0) ScriptedHost::pollInput(console, idle);
  }
};

TEST(NumericEntry, BreakPrintsAtTheEndOfTheTextAndDiscardsTypedAheadKeys) {
  for (const std::string& breakKey : {ctrlC, Console::breakKey}) {
    TypeAheadHost host({"a", "b"});
    Console console(&host);
    console.setColour(7, 1);
    console.clearScreen();
    console.locate(9, 34);
    for (const std::string& key : keys("123", {home, breakKey, "9", "9", enter})) {
      console.pushKey(key);
    }
    try {
      inputNumber(console, "delta = ");
      ADD_FAILURE() << "returned";
    } catch (const ProgramEnd& stop) {
      EXPECT_EQ(stop.status, 1);
      EXPECT_EQ(stop.report, "*Break*");
    }
    EXPECT_EQ(console.rowText(9), rowWith(34, "delta = 123*Break*"));
    // The tail follows on the next row, and its line break after the key ends on the row below.
    EXPECT_EQ(console.rowText(10), rowWith(1, "Hit any key to return to system"));
    EXPECT_EQ(console.cursorRow(), 11);
    EXPECT_EQ(console.cursorShape(), CursorShape::hidden);
    EXPECT_EQ(host.keysLeft(), 0u);
  }
}

TEST(NumericEntry, BreakAtTheRowEndFollowsThePrintingRule) {
  Entry entry(keys(digits39.substr(0, 36), {home, ctrlC, "a", "b"}));
  EXPECT_EQ(expectStop(entry), "*Break*");
  // Four columns are left after the text: "*Break*" goes to the next row.
  EXPECT_EQ(entry.console.rowText(10), rowWith(1, "*Break*"));
  EXPECT_EQ(entry.console.rowText(11), rowWith(1, "Hit any key to return to system"));
}

// Colour numbers of the pixels of text cell (row, column).
std::vector<int> cellPixels(const Console& console, int row, int column) {
  std::vector<int> pixels;
  for (int y = (row - 1) * cellHeight; y < row * cellHeight; ++y) {
    for (int x = (column - 1) * cellWidth; x < column * cellWidth; ++x) {
      pixels.push_back(console.canvas().pixel(x, y));
    }
  }
  return pixels;
}

// A console on the canvas in 7 on 1, with cyan lines through the middle of text rows 9 and 10.
struct CanvasEntry : Entry {
  static constexpr int row9Middle = 8 * cellHeight + 7;
  static constexpr int row10Middle = 9 * cellHeight + 7;
  explicit CanvasEntry(std::vector<std::string> script) : Entry(std::move(script)) {
    console.enterGraphicsMode();
    console.setColour(7, 1);
    console.drawLine(0, row9Middle, 639, row9Middle, 3);
    console.drawLine(0, row10Middle, 639, row10Middle, 3);
    console.locate(9, 34);
  }
};

TEST(NumericEntry, WorksTheSameOnTheCanvas) {
  CanvasEntry entry(keys("0.25" + digits39, {home, insertKey}));
  EXPECT_FALSE(entry.run().has_value());
  EXPECT_EQ(entry.console.rowText(9), rowWith(34, "delta = 0.25" + digits39.substr(0, 35)));
  EXPECT_EQ(entry.console.rowText(10), rowWith(1, digits39.substr(35)));
  EXPECT_EQ(entry.console.cursorRow(), 9);
  EXPECT_EQ(entry.console.cursorColumn(), 42);
  EXPECT_EQ(entry.console.cursorShape(), CursorShape::insert);
  // A glyph stands in the foreground colour.
  const std::vector<int> digit = cellPixels(entry.console, 9, 42);
  EXPECT_NE(std::find(digit.begin(), digit.end(), 7), digit.end());
}

TEST(NumericEntry, BlankingOnTheCanvasErasesTheCellsItLeaves) {
  CanvasEntry entry(keys("0.25" + digits39, {escape, "7", enter}));
  EXPECT_EQ(entry.run(), 7);
  EXPECT_EQ(entry.console.rowText(9), rowWith(34, "delta = 7"));
  EXPECT_EQ(entry.console.rowText(10), rowWith(1, ""));
  EXPECT_EQ(entry.console.cursorRow(), 10);
  EXPECT_EQ(entry.console.cursorColumn(), 1);
  const std::vector<int> blank(static_cast<std::size_t>(cellWidth * cellHeight), 0);
  EXPECT_EQ(cellPixels(entry.console, 9, 43), blank);
  EXPECT_EQ(cellPixels(entry.console, 10, 1), blank);
  EXPECT_EQ(cellPixels(entry.console, 10, 3), blank);
  // The lines stay where the entry never wrote.
  EXPECT_EQ(entry.console.canvas().pixel(4 * cellWidth, CanvasEntry::row10Middle), 3);
  EXPECT_EQ(entry.console.canvas().pixel(10, CanvasEntry::row9Middle), 3);
  EXPECT_EQ(entry.console.canvas().pixel(639, CanvasEntry::row10Middle), 3);
}

TEST(NumericEntry, BlanksTypedOnTheCanvasEraseTheLinesInTheirCells) {
  CanvasEntry entry(keys("1", {right, "\x09", enter}));
  EXPECT_EQ(entry.run(), 1);
  const std::vector<int> blank(static_cast<std::size_t>(cellWidth * cellHeight), 0);
  // The blank of the right arrow and the six of the tab stand in columns 43 to 49.
  for (int column = 43; column <= 49; ++column) {
    EXPECT_EQ(cellPixels(entry.console, 9, column), blank) << column;
  }
  EXPECT_EQ(entry.console.canvas().pixel(49 * cellWidth, CanvasEntry::row9Middle), 3);
}

}  // namespace
}  // namespace console
