// popshift end to end: the real program in a pseudo-terminal, once in a terminal without pixel
// graphics (the canvas shown as characters, lines as braille) and once in a sixel terminal (the
// last image decoded and read pixel by pixel).  Every wait is for what the screen must show.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/png/png_image.h"
#include "popshift/run_loop.h"
#include "tests/harness/program_test.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/graphics_decoding.h"
#include "tests/support/screens.h"
#include "tests/support/scripted_host.h"

namespace {

using harness::GraphicsAnswer;
using harness::Key;
using harness::TerminalSession;
using PopshiftCharacters = harness::ProgramTest;

using console::testing::blue;
using console::testing::cyan;
using console::testing::lightCyan;
using console::testing::lightGrey;
using console::testing::lightRed;
using console::testing::white;

const char* const banner = "Orvanek. June 2005. Popshift in IPD systems with ALL D, ALL C and TFT";

harness::TerminalOptions terminal(GraphicsAnswer graphics) {
  harness::TerminalOptions options;
  options.graphics = graphics;
  return options;
}

std::string padded(int column, const std::string& text) {
  return console::testing::rowWith(column, text);
}

// A cell showing nothing, braille dots (the lines of the canvas) or the entry's insert cursor.
bool blankOrLines(const TerminalSession& s, int row, int column) {
  const std::string text = s.cell(row, column).text;
  // U+2800 to U+28FF: E2 A0 80 to E2 A3 BF in UTF-8.
  const bool braille = text.size() == 3 && static_cast<unsigned char>(text[0]) == 0xE2 &&
                       static_cast<unsigned char>(text[1]) >= 0xA0 &&
                       static_cast<unsigned char>(text[1]) <= 0xA3;
  return braille || text.empty() || (text.size() == 1 && text[0] == ' ') || text == "\u2584";
}

// The prompt in column 34 and no other character on its row (the frame's sides cross it).
bool promptWaiting(const TerminalSession& s, int row, const std::string& prompt) {
  if (s.textAt(row, 34, static_cast<int>(prompt.size())) != prompt) return false;
  for (int column = 1; column <= 80; ++column) {
    if ((column < 34 || column >= 34 + static_cast<int>(prompt.size())) &&
        !blankOrLines(s, row, column)) {
      return false;
    }
  }
  return true;
}

// No typed character is left on the four rows below `row`, which a long entry wraps onto.
bool onlyLinesBelow(const TerminalSession& s, int row) {
  for (int r = row + 1; r <= row + 4; ++r) {
    for (int column = 1; column <= 80; ++column) {
      if (!blankOrLines(s, r, column)) return false;
    }
  }
  return true;
}

void expectPrompt(TerminalSession& s, int row, const std::string& prompt) {
  EXPECT_TRUE(s.waitUntil([&](const TerminalSession& t) { return promptWaiting(t, row, prompt); }))
      << "waiting for " << prompt << " on row " << row << "\n"
      << s.screenText();
}

// Types the three entries, each once its prompt is shown.
void enterRun(TerminalSession& s, const std::string& delta, const std::string& allD,
              const std::string& allC) {
  expectPrompt(s, 9, "delta = ");
  s.type(delta + "\r");
  expectPrompt(s, 12, "ALL D = ");
  s.type(allD + "\r");
  expectPrompt(s, 14, "ALL C = ");
  s.type(allC + "\r");
}

bool questionShown(const TerminalSession& s) { return s.textAt(25, 32, 15) == "Continue (Y/N)?"; }

void expectQuestion(TerminalSession& s) {
  ASSERT_TRUE(s.waitUntil(questionShown)) << s.screenText();
}

void expectNormalEnd(TerminalSession& s) {
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_FALSE(s.altScreen());
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_TRUE(s.echoOn());
  EXPECT_TRUE(s.canonicalOn());
  // The text screen comes back empty, and nothing is printed on the terminal given back.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(s.rowText(row), std::string(80, ' ')) << "row " << row;
  }
}

const char* const startLine = "delta=.900   ALL D: 20.0%   All C: 30.0%  TFT: 50.0%   t=0";
const char* const finalLine = "  0.0%          25.2%       74.8%   t=50";

TEST_F(PopshiftCharacters, ARunFromTheFirstPromptToN) {
  ASSERT_TRUE(startPopshift(terminal(GraphicsAnswer::none))) << program().screenText();
  TerminalSession& s = program();
  ASSERT_TRUE(s.waitForText(2, 3, banner)) << s.screenText();
  expectPrompt(s, 9, "delta = ");
  // The frame in braille before the first entry: the top edge (pixel row 35) in the third dot
  // row of text row 3, the bottom edge (285) in the second of row 21, the left edge (x 60) in
  // the right dot column of column 8, the right edge (x 560) in the left one of column 71.
  const struct {
    int row, column;
    const char* glyph;
  } frame[] = {{3, 9, "\u2824"},  {3, 40, "\u2824"},  {3, 70, "\u2824"},
               {21, 9, "\u2812"}, {21, 70, "\u2812"}, {4, 8, "\u28B8"},
               {20, 8, "\u28B8"}, {4, 71, "\u2847"},  {20, 71, "\u2847"}};
  for (const auto& f : frame) {
    EXPECT_EQ(s.cell(f.row, f.column).text, f.glyph) << f.row << "," << f.column;
    EXPECT_EQ(s.cell(f.row, f.column).foreground, cyan) << f.row << "," << f.column;
  }
  EXPECT_EQ(s.cell(2, 3).foreground, lightGrey);
  EXPECT_EQ(s.cell(2, 3).background, blue);

  // Rejected entries are blanked and asked again at the same place.
  for (const char* rejected : {"0", "1", "-0.5", "", "abc"}) {
    s.type(std::string(rejected) + "\r");
    expectPrompt(s, 9, "delta = ");
  }
  s.type("0.9\r");
  expectPrompt(s, 12, "ALL D = ");
  s.type("1.01\r");
  expectPrompt(s, 12, "ALL D = ");
  s.type("0.2\r");
  expectPrompt(s, 14, "ALL C = ");
  s.type("-1\r");
  expectPrompt(s, 14, "ALL C = ");
  s.type("0.3\r");
  expectQuestion(s);

  EXPECT_EQ(s.rowText(22), padded(10, startLine));
  EXPECT_EQ(s.rowText(23), padded(29, finalLine));
  for (const int row : {9, 12, 14}) EXPECT_EQ(s.textAt(row, 34, 20), std::string(20, ' ')) << row;
  EXPECT_EQ(s.cell(22, 20 + 3).foreground, lightRed);   // "ALL D"
  EXPECT_EQ(s.cell(22, 35 + 3).foreground, lightCyan);  // "All C"
  EXPECT_EQ(s.cell(22, 50 + 2).foreground, white);      // "TFT"
  EXPECT_EQ(s.cell(22, 30).foreground, lightGrey);
  EXPECT_EQ(s.cell(23, 31).foreground, lightGrey);
  EXPECT_EQ(s.cell(23, 31).background, blue);
  // At the right edge the trajectories end on pixel rows 285 (ALL D over the bottom edge), 222
  // (ALL C, text row 16) and 98 (TFT, text row 8).
  EXPECT_EQ(s.cell(21, 70).foreground, lightRed);
  EXPECT_NE(s.cell(16, 70).text, "\u2800");
  EXPECT_EQ(s.cell(16, 70).foreground, lightCyan);
  EXPECT_EQ(s.cell(8, 70).foreground, white);

  // Nothing but Y or N answers the question.
  s.type("x 1");
  s.pressKey(Key::up);
  s.pressKey(Key::f1);
  s.settle();
  EXPECT_TRUE(questionShown(s));
  EXPECT_TRUE(s.running());
  s.type("n");
  expectNormalEnd(s);
}

TEST_F(PopshiftCharacters, YStartsAFreshRunAndTheCapShows) {
  ASSERT_TRUE(startPopshift(terminal(GraphicsAnswer::none))) << program().screenText();
  TerminalSession& s = program();
  enterRun(s, "0.5", "1", "0");
  expectQuestion(s);
  EXPECT_EQ(s.rowText(22),
            padded(10, "delta=.500   ALL D:100.0%   All C:  0.0%  TFT:  0.0%   t=0"));
  EXPECT_EQ(s.rowText(23), padded(29, "100.0%           0.0%        0.0%   t=50"));
  // ALL D alone runs along the top edge, TFT over ALL C along the bottom.
  for (int column = 9; column <= 70; ++column) {
    ASSERT_EQ(s.cell(3, column).foreground, lightRed) << column;
    ASSERT_EQ(s.cell(21, column).foreground, white) << column;
  }

  s.type("y");
  expectPrompt(s, 9, "delta = ");
  EXPECT_EQ(s.textAt(2, 3, 69), banner);
  for (const int row : {22, 23, 25}) EXPECT_EQ(s.rowText(row), std::string(80, ' ')) << row;
  EXPECT_EQ(s.cell(3, 40).foreground, cyan);
  EXPECT_EQ(s.cell(21, 40).foreground, cyan);

  s.type("0.9\r");
  expectPrompt(s, 12, "ALL D = ");
  s.type("0.7\r");
  expectPrompt(s, 14, "ALL C = ");
  s.type("0.6\r");
  expectQuestion(s);
  EXPECT_EQ(s.rowText(22),
            padded(10, "delta=.900   ALL D: 70.0%   All C: 30.0%  TFT:  0.0%   t=0"));
  s.type("N");
  expectNormalEnd(s);
}

// Printable characters and editing keys, but neither Enter nor Ctrl+C.
void typeStorm(TerminalSession& s, std::mt19937& random, int count) {
  const Key keys[] = {Key::left,   Key::right,     Key::home, Key::end,    Key::del,
                      Key::insert, Key::up,        Key::down, Key::pageUp, Key::pageDown,
                      Key::tab,    Key::backspace, Key::f1,   Key::f5,     Key::f12};
  std::uniform_int_distribution<int> kind(0, 3), printable(32, 126),
      key(0, static_cast<int>(std::size(keys)) - 1);
  std::string run;
  for (int i = 0; i < count; ++i) {
    if (kind(random) > 0) {
      run += static_cast<char>(printable(random));
      continue;
    }
    s.type(run);
    run.clear();
    s.pressKey(keys[key(random)]);
  }
  s.type(run);
}

// The colours every cell shows: its background, and its foreground where it shows a character.
std::string colourMap(const TerminalSession& s) {
  const auto rgb = [](const console::Rgb& c) {
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
  };
  std::string map;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const harness::ScreenCell cell = s.cell(row, column);
      map += rgb(cell.background);
      if (!cell.text.empty() && cell.text != " ") map += "/" + rgb(cell.foreground);
      map += ' ';
    }
    map += '\n';
  }
  return map;
}

// An Escape typed ahead of the next key is the Escape key and that key, not one Alt combination:
// here it clears the 9 typed before it, and delta is 0.5.
TEST_F(PopshiftCharacters, AnEscapeTypedAheadStaysAKeyOfItsOwn) {
  ASSERT_TRUE(startPopshift(terminal(GraphicsAnswer::none))) << program().screenText();
  TerminalSession& s = program();
  s.type(
      "9\x1b"
      "0.5\r0.2\r0.3\r");
  expectQuestion(s);
  EXPECT_EQ(s.textAt(22, 10, 10), "delta=.500") << s.screenText();
  s.type("n");
  expectNormalEnd(s);
}

// Alt with a digit, '.', '-' or '+' at an entry arrives as Escape and the key in one read (Alt
// sends Escape), and Alt with ], _, ^ or [ as Escape and the key with nothing after it: an Alt
// combination, refused, and what was typed stays.
TEST_F(PopshiftCharacters, AltWithADigitOrAPointLeavesTheEntryAlone) {
  ASSERT_TRUE(startPopshift(terminal(GraphicsAnswer::none))) << program().screenText();
  TerminalSession& s = program();
  const int bells = s.bellCount();
  s.type(
      "0.25\x1b"
      "5\x1b.\x1b"
      "0\x1b-\x1b+\x1b]\x1b_\x1b^\x1b[");
  // Refused with the bell (one a frame), and nothing else changes.
  ASSERT_TRUE(s.waitUntil([&](const TerminalSession& t) { return t.bellCount() > bells; }))
      << s.screenText();
  ASSERT_TRUE(s.settle());
  EXPECT_EQ(s.textAt(9, 34, 13), "delta = 0.25 ") << s.screenText();
  s.type("\r0.2\r0.3\r");
  expectQuestion(s);
  EXPECT_EQ(s.textAt(22, 10, 10), "delta=.250") << s.screenText();
  s.type("n");
  expectNormalEnd(s);
}

TEST_F(PopshiftCharacters, AKeyStormAtThePromptsLeavesNoTrace) {
  TerminalSession clean(POPSHIFT_PROGRAM, terminal(GraphicsAnswer::none));
  enterRun(clean, "0.9", "0.2", "0.3");
  expectQuestion(clean);

  TerminalSession s(POPSHIFT_PROGRAM, terminal(GraphicsAnswer::none));
  std::mt19937 random(7);
  const struct {
    int row;
    const char* prompt;
    const char* value;
  } entries[] = {{9, "delta = ", "0.9"}, {12, "ALL D = ", "0.2"}, {14, "ALL C = ", "0.3"}};
  for (const auto& e : entries) {
    expectPrompt(s, e.row, e.prompt);
    typeStorm(s, random, 300);
    // Ctrl+U empties the entry too; the "~" behind it shows once the program has taken every key
    // of the storm.
    s.type("\x15~");
    ASSERT_TRUE(s.waitUntil([&](const TerminalSession& t) {
      return promptWaiting(t, e.row, std::string(e.prompt) + "~") && onlyLinesBelow(t, e.row);
    })) << s.screenText();
    s.pressKey(Key::escape);
    // The value goes in once the emptied line shows, so that the terminal cannot take Escape and
    // the first digit for one Alt key.
    ASSERT_TRUE(s.waitUntil([&](const TerminalSession& t) {
      return promptWaiting(t, e.row, e.prompt) && onlyLinesBelow(t, e.row);
    })) << s.screenText();
    s.type(std::string(e.value) + "\r");
  }
  expectQuestion(s);
  // The storm reached the program: its up and down arrows are refused with a beep.
  EXPECT_GT(s.bellCount(), 0);
  EXPECT_EQ(s.screenText(), clean.screenText());
  EXPECT_EQ(colourMap(s), colourMap(clean));
  s.type("N");
  expectNormalEnd(s);
  clean.type("n");
  expectNormalEnd(clean);
}

bool near(const console::Rgb& shown, const console::Rgb& wanted) {
  return console::testing::withinOneStep(shown, wanted);
}

// Whether the glyph of the cell (row, column) in the image shows any pixel of `colour`.
bool cellShows(const console::RgbImage& image, int row, int column, const console::Rgb& colour) {
  for (int y = (row - 1) * 14; y < row * 14; ++y) {
    for (int x = (column - 1) * 8; x < column * 8; ++x) {
      if (near(image.at(x, y), colour)) return true;
    }
  }
  return false;
}

// The same keys on the console model, stopped at the question: what the image must show.
console::RgbImage modelImage(const std::string& typed) {
  console::testing::ScriptedHost host;
  for (const char c : typed) host.addKeys({std::string(1, c)});
  console::Console model(&host);
  try {
    popshift::runProgram(model);
  } catch (const console::testing::KeysExhausted&) {
  }
  return console::canvasImage(model);
}

TEST(PopshiftSixel, TheRunAsImages) {
  TerminalSession s(POPSHIFT_PROGRAM, terminal(GraphicsAnswer::sixel));
  harness::WatchedPicture picture(8, 14);
  // The frame is shown before the first prompt.
  ASSERT_TRUE(s.waitUntil([&](const TerminalSession& t) {
    picture.update(t);
    const console::RgbImage image = picture.image();
    return near(image.at(300, 35), cyan) && cellShows(image, 9, 34, lightGrey);
  })) << "no image of the frame and the first prompt";

  // Rejected entries, the cap and a finished run, typed ahead in one go.
  const std::string typed = "0\r1\r0.9\r1.01\r0.7\r-1\r0.6\r";
  const int before = picture.images();
  s.type(typed);
  ASSERT_TRUE(s.waitUntil([&](const TerminalSession& t) {
    picture.update(t);
    return t.textAt(25, 32, 15) == "Continue (Y/N)?" &&
           cellShows(picture.image(), 23, 33, lightGrey);
  })) << "no picture of the finished run";
  std::printf("[ figure   ] sixel images for one run from the first prompt to the question: %d\n",
              picture.images() - before);
  const console::RgbImage image = picture.image();

  // Pixel for pixel what the console model shows after the same keys, rows 1 to 24; row 25 is
  // text.
  const console::RgbImage expected = modelImage(typed);
  ASSERT_EQ(expected.width, 640);
  int different = 0;
  for (int y = 0; y < 24 * 14; ++y) {
    for (int x = 0; x < 640; ++x) different += !near(image.at(x, y), expected.at(x, y));
  }
  EXPECT_EQ(different, 0);
  EXPECT_EQ(s.cell(25, 32).foreground, lightGrey);
  EXPECT_EQ(s.cell(25, 32).background, blue);

  // And by the figures of the run: colour 0 shows blue; ALL D 0.7, ALL C 0.3 capped from 0.6
  // and TFT 0 start on rows 110, 210 and 285; the frame's sides stay cyan.
  EXPECT_TRUE(near(image.at(0, 0), blue));
  EXPECT_TRUE(near(image.at(60, 100), cyan));
  EXPECT_TRUE(near(image.at(560, 100), cyan));
  EXPECT_TRUE(near(image.at(60, 110), lightRed));
  EXPECT_TRUE(near(image.at(60, 210), lightCyan));
  EXPECT_TRUE(near(image.at(60, 285), white));
  EXPECT_TRUE(cellShows(image, 22, 23, lightRed));   // "ALL D"
  EXPECT_TRUE(cellShows(image, 22, 38, lightCyan));  // "All C"
  EXPECT_TRUE(cellShows(image, 22, 52, white));      // "TFT"
  EXPECT_TRUE(cellShows(image, 23, 33, lightGrey));  // the final ALL D value
  for (const int row : {9, 12, 14}) {
    for (int column = 34; column <= 53; ++column) {
      EXPECT_FALSE(cellShows(image, row, column, lightGrey)) << row << "," << column;
    }
  }

  s.type("N");
  expectNormalEnd(s);
}

}  // namespace
