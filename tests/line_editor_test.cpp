// The line editor as a table: keys in, the buffer, the entry cursor and the beeps out.
#include "console/model/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

// The first character is a NUL, so the string is built from a count and a char: a literal starting
// with "\0" would be cut to an empty string on its conversion to std::string.
std::string special(char scanCode) { return std::string(1, '\0') + scanCode; }
const std::string left = special('K'), right = special('M'), home = special('G'),
                  end = special('O'), del = special('S'), insertKey = special('R'),
                  ctrlLeft = special('s'), ctrlRight = special('t'), ctrlEnd = special('u'),
                  up = special('H'), down = special('P'), pageUp = special('I'),
                  pageDown = special('Q');
const std::string backspace = "\x08", tab = "\x09", escape = "\x1b";

// Typed characters as separate keys, so a table row reads like what the user typed.
std::vector<std::string> typed(const std::string& text) {
  std::vector<std::string> keys;
  for (const char c : text) keys.emplace_back(1, c);
  return keys;
}

// One row of the table: the keys to press on a fresh editor and the state expected after the last
// of them. The cursor counts from 0 and may equal the text's length, which is the place after the
// last character.
struct EditCase {
  const char* name;
  // The grouping only keeps typed text and special keys apart for the reader; play() presses the
  // groups one after another as a single sequence.
  std::vector<std::vector<std::string>> keys;
  std::string text;
  std::size_t cursor;
  int beeps = 0;
};

struct Outcome {
  std::string text;
  std::size_t cursor;
  int beeps;
};

// Presses all keys on the caller's editor without resetting it, so the insert flag and the cursor
// carry over from group to group. Beeps are added up over the whole sequence, while text and
// cursor are read once at the end.
Outcome play(LineEditor& editor, const std::vector<std::vector<std::string>>& groups) {
  int beeps = 0;
  for (const auto& group : groups) {
    for (const std::string& key : group) beeps += editor.press(key).beep ? 1 : 0;
  }
  return {editor.text(), editor.cursor(), beeps};
}

// Some rows worth tracing: after "12" and left the cursor is at 1, so typing "abc" replaces the 2
// and appends the rest, giving "1abc" with the cursor at 4. A tab from 3 enters five blanks to
// reach 8. With the insert flag off, a tab from 0 over "123456789" turns eight characters into
// blanks and leaves the 9.
TEST(LineEditor, EditsByTheKeyTable) {
  const std::vector<EditCase> table = {
      {"typing appends", {typed("123")}, "123", 3},
      {"overwrite is the default", {typed("123"), {home}, typed("9")}, "923", 1},
      {"insert flag inserts", {typed("123"), {home, insertKey}, typed("9")}, "9123", 1},
      {"insert toggles back", {typed("123"), {home, insertKey, insertKey}, typed("9")}, "923", 1},
      {"Ctrl+R is Insert", {typed("123"), {home, "\x12"}, typed("9")}, "9123", 1},
      {"overwrite past the end appends", {typed("12"), {left}, typed("abc")}, "1abc", 4},
      {"insert in the middle", {typed("15"), {left, insertKey}, typed("234")}, "12345", 4},
      {"backspace deletes to the left", {typed("123"), {backspace}}, "12", 2},
      {"backspace in the middle", {typed("123"), {left, backspace}}, "13", 1},
      {"backspace at 0 deletes under the cursor", {typed("123"), {home, backspace}}, "23", 0},
      {"backspace on an empty line", {{backspace}}, "", 0},
      {"delete under the cursor", {typed("123"), {home, del}}, "23", 0},
      {"delete at the end does nothing", {typed("123"), {del}}, "123", 3},
      {"left stops at 0", {typed("12"), {left, left, left}}, "12", 0},
      {"right moves", {typed("123"), {home, right}}, "123", 1},
      {"right at the end appends a blank", {typed("12"), {right, right}}, "12  ", 4},
      {"right then typing", {typed("1"), {right}, typed("2")}, "1 2", 3},
      {"home and end", {typed("123"), {home, end}}, "123", 3},
      {"Ctrl+K is Home", {typed("123"), {"\x0b"}}, "123", 0},
      {"Ctrl+N is End", {typed("123"), {home, "\x0e"}}, "123", 3},
      {"Ctrl+End deletes to the end", {typed("12345"), {left, left, left, ctrlEnd}}, "12", 2},
      {"Ctrl+E is Ctrl+End", {typed("12345"), {home, right, "\x05"}}, "1", 1},
      {"Ctrl+End at the end", {typed("12"), {ctrlEnd}}, "12", 2},
      {"escape empties", {typed("123"), {escape}}, "", 0},
      {"Ctrl+U empties", {typed("123"), {left, "\x15"}}, "", 0},
      {"escape then typing", {typed("123"), {escape}, typed("4")}, "4", 1},
      {"tab to 8 from 0", {{tab}}, "        ", 8},
      {"tab to 8 from 3", {typed("123"), {tab}}, "123     ", 8},
      {"tab from 8 goes to 16", {typed("12345678"), {tab}}, "12345678        ", 16},
      {"tab overwrites with the flag off", {typed("123456789"), {home, tab}}, "        9", 8},
      {"tab inserts with the flag on", {typed("12"), {home, insertKey, tab}}, "        12", 8},
      {"enter and break change nothing", {typed("12"), {"\x0d", "\x03"}}, "12", 2},
      {"function keys are ignored",
       {typed("1"), {special(59), special(68), special(char(133)), special(char(134))}},
       "1",
       1},
      {"vertical keys beep", {typed("1"), {up, down, pageUp, pageDown}}, "1", 1, 4},
      {"Alt+letters beep",
       {typed("1"), {special(16), special(25), special(30), special(38), special(44), special(50)}},
       "1",
       1,
       6},
      {"other control keys beep", {typed("1"), {"\x01", "\x0a", "\x7f"}}, "1", 1, 3},
      {"unknown key texts are ignored", {typed("1"), {"", "abc"}}, "1", 1},
  };
  for (const EditCase& row : table) {
    // A new editor for each row keeps an insert flag left on by one row from changing the next.
    LineEditor editor;
    const Outcome outcome = play(editor, row.keys);
    // These checks do not stop the test, so one wrong row still lets the rest of the table run and
    // report.
    EXPECT_EQ(outcome.text, row.text) << row.name;
    EXPECT_EQ(outcome.cursor, row.cursor) << row.name;
    EXPECT_EQ(outcome.beeps, row.beeps) << row.name;
  }
}

// Forward goes to the start of the next word, or to the end of the text when none follows;
// backward goes to the start of the word at or before the cursor's left. Letters and digits form
// one word, so 2 goes to 6, while the point separates 9 from 5, so 10 goes to 12.
TEST(LineEditor, MovesByWordsOfLettersAndDigits) {
  // Positions: a=0 b=1 1=2 blanks 3,4 +=5 c=6 d=7 ,=8 blank=9 9=10 .=11 5=12 blank=13 x=14.
  const std::string line = "ab1  +cd, 9.5 x";
  struct WordCase {
    std::size_t from;
    bool forward;
    std::size_t to;
  };
  const std::vector<WordCase> table = {
      {0, true, 6},    {2, true, 6},    {6, true, 10},   {10, true, 12},
      {12, true, 14},  {14, true, 15},  {15, true, 15},  {15, false, 14},
      {14, false, 12}, {12, false, 10}, {11, false, 10}, {10, false, 6},
      {7, false, 6},   {6, false, 0},   {1, false, 0},   {0, false, 0},
  };
  for (const WordCase& row : table) {
    LineEditor editor;
    for (const char c : line) editor.press(std::string(1, c));
    editor.press(home);
    // The start is reached by home and single steps to the right. That works up to 15, the length
    // of the line; one step more would append a blank and change the text.
    for (std::size_t i = 0; i < row.from; ++i) editor.press(right);
    ASSERT_EQ(editor.cursor(), row.from);
    // Each direction has two keys, a control character and an extended key. Odd starts use the
    // first and even starts the second, so one table covers both: from 15 backward sends "\x02",
    // from 14 backward sends ctrlLeft.
    const std::string key =
        row.forward ? (row.from % 2 ? "\x06" : ctrlRight) : (row.from % 2 ? "\x02" : ctrlLeft);
    editor.press(key);
    EXPECT_EQ(editor.cursor(), row.to) << "from " << row.from << (row.forward ? " right" : " left");
    // Moving by words must leave the text alone even at its end, where the plain right arrow would
    // add a blank.
    EXPECT_EQ(editor.text(), line);
  }
}

// The limit of 255 concerns the length and not the key: a full line refuses whatever would make it
// longer, with a beep, and still accepts replacements. The steps share one editor, so their order
// matters.
TEST(LineEditor, HoldsAtMost255Characters) {
  LineEditor editor;
  int beeps = 0;
  // The beep flag counts as 0 or 1 in the sum. Only the last of the 256 keys is refused.
  for (int i = 0; i < 256; ++i) beeps += editor.press(std::string(1, char('0' + i % 10))).beep;
  EXPECT_EQ(editor.text().size(), 255u);
  EXPECT_EQ(editor.text().back(), '4');  // the 255th key was '0' + 254 % 10
  EXPECT_EQ(beeps, 1);

  // A full line still takes overwriting, but nothing that would lengthen it.
  EXPECT_TRUE(editor.press(right).beep);
  editor.press(home);
  // The insert flag is still off here, so "x" replaces the leading 0 and the length stays 255.
  EXPECT_FALSE(editor.press("x").beep);
  EXPECT_EQ(editor.text().substr(0, 2), "x1");
  editor.press(insertKey);
  // With the flag on, the same kind of key would need a 256th place.
  EXPECT_TRUE(editor.press("y").beep);
  EXPECT_EQ(editor.text().size(), 255u);

  // Tab near the end enters the blanks that fit and beeps for the rest.
  LineEditor nearlyFull;
  // From 250 the next tab stop is 256, which takes six blanks, but only five places are left.
  for (int i = 0; i < 250; ++i) nearlyFull.press("7");
  const KeyResult tabResult = nearlyFull.press(tab);
  // The outcome and the beep are independent: a tab that is cut short reports an edit and beeps as
  // well.
  EXPECT_EQ(tabResult.outcome, KeyOutcome::edited);
  EXPECT_TRUE(tabResult.beep);
  EXPECT_EQ(nearlyFull.text(), std::string(250, '7') + "     ");
}

// The keys build on each other. The first left moves from 1 to 0; the second finds nothing to do
// and stays silent, whereas the up key also does nothing but beeps. Enter and the break key are
// only reported, so acting on them is left to the caller.
TEST(LineEditor, ReportsWhatAKeyDid) {
  LineEditor editor;
  EXPECT_EQ(editor.press("1"), (KeyResult{KeyOutcome::edited, false}));
  EXPECT_EQ(editor.press(left), (KeyResult{KeyOutcome::moved, false}));
  EXPECT_EQ(editor.press(left), (KeyResult{KeyOutcome::nothing, false}));
  EXPECT_EQ(editor.press(insertKey), (KeyResult{KeyOutcome::insertToggled, false}));
  EXPECT_TRUE(editor.insertMode());
  EXPECT_EQ(editor.press(up), (KeyResult{KeyOutcome::nothing, true}));
  EXPECT_EQ(editor.press("\x0d"), (KeyResult{KeyOutcome::enter, false}));
  EXPECT_EQ(editor.press("\x03"), (KeyResult{KeyOutcome::interrupt, false}));
}

}  // namespace
}  // namespace console
