// The text screen as a model: printing with the fit rule, the wrap-pending column, line breaks and
// the scrolling area, clearing, colours, the key queue and the illegal function calls.
#include "console/model/text_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/scripted_host.h"

namespace console {
namespace {

std::string repeated(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Fills every row with its own letter so that scrolling shows which row went where.
void fillRowsWithLetters(Console& console) {
  // Row 1 gets 'a', row 24 'x' and row 25 'y'. Each row is filled to column 80, which leaves the
  // wrap pending; the locate for the next row moves the cursor away before another character could
  // trigger a break or a scroll.
  for (int row = 1; row <= screenRows; ++row) {
    console.locate(row, 1);
    console.writeCharacters(repeated(static_cast<char>('a' + row - 1), screenColumns));
  }
}

// One table entry: actions run on a fresh console, then only the rows listed are compared, so a
// row that matters must be listed even when it is expected to be blank.
struct PrintCase {
  const char* name;
  std::function<void(Console&)> actions;
  // Expected text of some rows (columns 1..80, blanks written out) and the cursor afterwards.
  std::vector<std::pair<int, std::string>> rows;
  int cursorRow;
  // 81 means wrap pending: column 80 has been written and the break waits for the next character.
  int cursorColumn;
};

// Makes an expected row as wide as rowText returns it, so padded("") is a row of 80 blanks. The
// text must not exceed 80 characters, since a negative count would turn into a huge size in
// repeated.
std::string padded(const std::string& text) {
  return text + repeated(' ', screenColumns - static_cast<int>(text.size()));
}

TEST(TextScreen, PrintingFollowsTheFitRuleWrapAndScrollRules) {
  const std::vector<PrintCase> cases = {
      {"A in column 80 then B scrolls",
       [](Console& c) {
         // "A" fills column 80 and leaves the cursor at 81 without scrolling. Only "B" forces the
         // break, which moves the "A" up to row 23 and puts "B" in column 1 of row 24.
         c.locate(24, 80);
         c.printText("A");
         c.printText("B");
       },
       {{23, padded(repeated(' ', 79) + "A")}, {24, padded("B")}},
       24,
       2},
      {"AB from column 79 is wrap pending without scrolling",
       [](Console& c) {
         // The last character lands in column 79 + 2 - 1 = 80, so the text still fits.
         c.locate(24, 79);
         c.printText("AB");
       },
       {{23, padded("")}, {24, padded(repeated(' ', 78) + "AB")}},
       24,
       81},
      {"70 blanks on row 25 stay on row 25",
       [](Console& c) {
         // "X" and the gap take columns 1 to 7, and 70 characters from column 8 end in column 77.
         // Dashes are printed because rowText could not tell printed blanks from untouched cells.
         c.locate(25, 1);
         c.printText("X");
         c.locate(25, 8);
         c.printText(std::string(70, '-'));
       },
       {{25, padded("X" + repeated(' ', 6) + repeated('-', 70))}},
       25,
       78},
      {"8 characters at column 75 start on the next row",
       [](Console& c) {
         // Eight characters would end in column 82, so the whole text moves to row 11 before
         // anything is written and row 10 stays blank.
         c.locate(10, 75);
         c.printText("12345678");
       },
       {{10, padded("")}, {11, padded("12345678")}},
       11,
       9},
      {"100 characters at column 1 continue on the next row",
       [](Console& c) {
         // No row can hold 100 characters, but from column 1 there is no break beforehand: 80 go
         // on row 10 and 20 on row 11.
         c.locate(10, 1);
         c.printText(repeated('x', 100));
       },
       {{10, repeated('x', 80)}, {11, padded(repeated('x', 20))}},
       11,
       21},
      {"printLine ending in column 80 breaks only once",
       [](Console& c) {
         // The text fills columns 71 to 80 and leaves the wrap pending. The line's own break takes
         // the place of that wrap, so the cursor ends on row 6 and not on row 7.
         c.locate(5, 71);
         c.printLine("0123456789");
       },
       {{5, padded(repeated(' ', 70) + "0123456789")}, {6, padded("")}},
       6,
       1},
      {"the empty text causes no fit-rule break",
       [](Console& c) {
         // After "Z" the cursor is at column 81, where any character would break to row 4. An
         // empty text needs no room and must leave the wrap pending.
         c.locate(3, 80);
         c.printText("Z");
         c.printText("");
       },
       {{3, padded(repeated(' ', 79) + "Z")}, {4, padded("")}},
       3,
       81},
      {"a text that exactly fits stays on its row",
       [](Console& c) {
         c.locate(7, 76);
         c.printText("abcde");
       },
       {{7, padded(repeated(' ', 75) + "abcde")}},
       7,
       81},
      {"writing characters has no fit rule",
       [](Console& c) {
         // Columns 78 to 80 take "abc" and the rest wraps. Under the fit rule of printText all
         // five characters would have moved to row 8.
         c.locate(7, 78);
         c.writeCharacters("abcde");
       },
       {{7, padded(repeated(' ', 77) + "abc")}, {8, padded("de")}},
       8,
       3},
  };
  for (const auto& test : cases) {
    Console console;
    test.actions(console);
    for (const auto& [row, text] : test.rows) {
      EXPECT_EQ(console.rowText(row), text) << test.name << ", row " << row;
    }
    EXPECT_EQ(console.cursorRow(), test.cursorRow) << test.name;
    EXPECT_EQ(console.cursorColumn(), test.cursorColumn) << test.name;
  }
}

TEST(TextScreen, LineBreaksScrollRowsOneTo24AndLeaveRow25) {
  struct Case {
    const char* name;
    int startRow;
    // The letters rows 1, 23, 24 and 25 show after one line break.
    std::string letters;
    int cursorRow;
  };
  const std::vector<Case> cases = {
      {"from row 23: no scroll", 23, "awxy", 24},
      {"from row 24: rows 2..24 move up, row 24 blank", 24, "bx y", 24},
      {"from row 25: scrolls and lands on row 24", 25, "bx y", 24},
  };
  for (const auto& test : cases) {
    Console console;
    fillRowsWithLetters(console);
    // Starting in column 5 ends the wrap left pending by the fill and makes the return to column 1
    // visible.
    console.locate(test.startRow, 5);
    console.lineBreak();
    const int rows[] = {1, 23, 24, 25};
    for (int i = 0; i < 4; ++i) {
      // Every row was filled with a single letter, so column 40 can stand for the whole row.
      EXPECT_EQ(console.cell(rows[i], 40).character, test.letters[static_cast<std::size_t>(i)])
          << test.name << ", row " << rows[i];
    }
    EXPECT_EQ(console.cursorRow(), test.cursorRow) << test.name;
    EXPECT_EQ(console.cursorColumn(), 1) << test.name;
  }
}

TEST(TextScreen, FullRow25IsWrapPendingAndALineBreakScrollsOnlyTheArea) {
  Console console;
  console.locate(1, 1);
  console.printText("top");
  console.locate(24, 1);
  console.printText("last of area");
  console.locate(25, 1);
  const std::string full = repeated('=', 80);
  console.printText(full);
  EXPECT_EQ(console.cursorRow(), 25);
  EXPECT_EQ(console.cursorColumn(), 81);
  EXPECT_EQ(console.rowText(24), padded("last of area"));
  // The wrap is pending on row 25, yet the area must scroll just once: row 24 moves to row 23,
  // "top" leaves row 1, and row 25 keeps its text.
  console.printLine("");
  EXPECT_EQ(console.rowText(25), full);
  EXPECT_EQ(console.rowText(23), padded("last of area"));
  EXPECT_EQ(console.rowText(24), padded(""));
  EXPECT_EQ(console.rowText(1), padded(""));
  EXPECT_EQ(console.cursorRow(), 24);
  EXPECT_EQ(console.cursorColumn(), 1);
}

TEST(TextScreen, ClearScreenUsesTheCurrentColoursAndColoursStickToCells) {
  Console console;
  console.setColour(7, 1);
  console.clearScreen();
  for (int row = 1; row <= screenRows; ++row) {
    for (int column = 1; column <= screenColumns; ++column) {
      // ASSERT stops at the first wrong cell instead of reporting up to 2000 of them. The
      // parentheses around Cell keep the macro from splitting its arguments at the commas inside
      // the braces.
      ASSERT_EQ(console.cell(row, column), (Cell{' ', 7, 1})) << row << "," << column;
    }
  }
  EXPECT_EQ(console.cursorRow(), 1);
  EXPECT_EQ(console.cursorColumn(), 1);
  console.printText("w");
  console.setColour(28, 9);  // blinking light red on light blue, as stored
  console.printText("r");
  // The first cell keeps 7 on 1 although the current colours have changed since it was written.
  EXPECT_EQ(console.cell(1, 1), (Cell{'w', 7, 1}));
  EXPECT_EQ(console.cell(1, 2), (Cell{'r', 28, 9}));
  // A scroll blanks row 24 in the colours in force.
  console.locate(24, 1);
  console.lineBreak();
  EXPECT_EQ(console.cell(24, 1), (Cell{' ', 28, 9}));
}

TEST(TextScreen, OutOfRangeArgumentsAreIllegalFunctionCalls) {
  const std::vector<std::pair<const char*, std::function<void(Console&)>>> cases = {
      {"row 0", [](Console& c) { c.locate(0, 1); }},
      {"row 26", [](Console& c) { c.locate(26, 1); }},
      {"column 0", [](Console& c) { c.locate(1, 0); }},
      {"column 81", [](Console& c) { c.locate(1, 81); }},
      {"foreground 32", [](Console& c) { c.setColour(32, 1); }},
      {"foreground -1", [](Console& c) { c.setColour(-1, 1); }},
      {"background 16", [](Console& c) { c.setColour(7, 16); }},
  };
  for (const auto& [name, action] : cases) {
    // The first key arrives while the stop drains what was typed before its prompt.
    testing::ScriptedHost host({"early", "k"});
    Console console(&host);
    // Row 5 fixes where the stop must write: the message on row 6 and the prompt on row 8.
    console.locate(5, 10);
    try {
      action(console);
      // ADD_FAILURE records the missing stop and lets the remaining cases run, where FAIL would
      // leave the test.
      ADD_FAILURE() << name << ": returned";
    } catch (const ProgramEnd& end) {
      EXPECT_NE(end.status, 0) << name;
      EXPECT_NE(end.report.find("Illegal function call"), std::string::npos) << name;
      // The message stands on its own row below the cursor, the prompt two rows further.
      EXPECT_EQ(console.rowText(6).substr(0, 21), "Illegal function call") << name;
      EXPECT_EQ(console.rowText(8).substr(0, 31), "Hit any key to return to system") << name;
    }
  }
}

TEST(TextScreen, TheCanvasExistsOnlyInTheGraphicsMode) {
  Console console;
  // Calls through the const reference check the const access to the canvas as well as the mutable
  // one.
  const Console& shown = console;
  EXPECT_THROW(console.canvas(), std::logic_error);
  EXPECT_THROW(shown.canvas(), std::logic_error);
  console.enterGraphicsMode();
  EXPECT_NO_THROW(shown.canvas());
  console.reset();
  EXPECT_THROW(console.canvas(), std::logic_error);
}

TEST(TextScreen, SpacesAndUpperCase) {
  EXPECT_EQ(spaces(0), "");
  EXPECT_EQ(spaces(3), "   ");
  EXPECT_EQ(upperCase("x"), "X");
  EXPECT_EQ(upperCase("y1 z"), "Y1 Z");
  EXPECT_EQ(upperCase(""), "");
  // '`' and '{' are the direct neighbours of 'a' and 'z', so this catches a range that is off by
  // one at either end.
  EXPECT_EQ(upperCase("az{`@AZ"), "AZ{`@AZ");
  // The explicit length keeps the zero byte, at which a plain literal would end.
  EXPECT_EQ(upperCase(std::string("\0H", 2)), std::string("\0H", 2));
  EXPECT_EQ(upperCase("\xe9\x7f"), "\xe9\x7f");
}

TEST(TextScreen, PollKeyHandsOutKeysInOrderAndSkipsTheBreakKey) {
  Console console;
  EXPECT_EQ(console.pollKey(), "");
  console.pushKey("a");
  console.pushKey(std::string("\0M", 2));
  // The break key is queued between two ordinary keys, and polling must pass over it without
  // returning an empty result in its place.
  console.pushKey(Console::breakKey);
  console.pushKey(" ");
  EXPECT_EQ(console.pollKey(), "a");
  EXPECT_EQ(console.pollKey(), std::string("\0M", 2));
  EXPECT_EQ(console.pollKey(), " ");
  EXPECT_EQ(console.pollKey(), "");
  // The queue keeps its capacity's worth and drops the rest.
  for (std::size_t i = 0; i < keyQueueCapacity + 10; ++i) console.pushKey("k");
  // The polls above emptied the queue, so the count comes from this loop alone: ten keys more than
  // fit were pushed.
  EXPECT_EQ(console.waitingKeys(), keyQueueCapacity);
}

TEST(TextScreen, FatalStopDiscardsWaitingKeysAndWaitsForANewOne) {
  // "early" stands for a key already sent by the terminal when the prompt appears: drained too.
  testing::ScriptedHost host({"early", "n"});
  Console console(&host);
  // This key sits in the console's own queue before the stop, unlike the host's keys, which arrive
  // during it. It must not count as the answer to the prompt.
  console.pushKey("typed ahead");
  try {
    console.fatalStop("Overflow", "inputNumber");
    FAIL() << "returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.report, "Overflow in inputNumber");
  }
  // Both scripted keys are used up: "early" by the draining and "n" as the answer.
  EXPECT_EQ(host.keysLeft(), 0u);
  EXPECT_EQ(console.rowText(2).substr(0, 23), "Overflow in inputNumber");
  EXPECT_EQ(console.rowText(4).substr(0, 31), "Hit any key to return to system");
  // The cursor started on row 1, so the message is on row 2, the prompt on row 4, and the line
  // break after the prompt leads to row 5.
  EXPECT_EQ(console.cursorRow(), 5);
  EXPECT_EQ(console.cursorColumn(), 1);
}

}  // namespace
}  // namespace console
