// The tournament program end to end in a pseudo-terminal: the title screen, a pairing screen cell
// for cell in light grey on blue, keys that must be dropped, a space typed ahead, the results
// screen, and the end with X, status 0, the terminal given back and the table left in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/model/text_screen.h"
#include "tests/harness/program_test.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/screens.h"

namespace {

using harness::Key;
using harness::TerminalSession;
using PairmatchEndToEnd = harness::ProgramTest;

using console::testing::blue;
using console::testing::lightGrey;
using console::testing::padded;
const auto& names = console::testing::rosterLabels;

std::string header(int a, int b) {
  return padded(std::string("  ") + names[a] + "  vs. " + names[b]);
}

using Screen = std::vector<std::string>;  // rows 1..25, each padded to 80 columns

Screen titleScreen() {
  Screen rows(25, padded(""));
  rows[2] = padded("    Orvanek");
  rows[4] = padded("    KORVIST'S MINI-TOURNAMENT");
  rows[6] = padded("    A Wrenfield program, 1998");
  rows[10] = padded("    6 STRATEGIES");
  for (int k = 1; k <= 6; ++k)
    rows[static_cast<std::size_t>(11 + k)] = padded(std::string("    ") + names[k]);
  rows[22] = padded("    Press space to play the tournament");
  return rows;
}

// Always defect against tit for tat: moves 2 and 1 in round 1, then 2 and 2; scores 204 and 199.
Screen pairingOneVersusTwo() {
  Screen rows(25, "");
  rows[0] = header(1, 2);
  for (int round = 1; round <= 200; ++round) {
    char cell[16];
    std::snprintf(cell, sizeof cell, "%3d:%d%d  ", round, 2, round == 1 ? 1 : 2);
    rows[static_cast<std::size_t>((round - 1) % 20 + 2)] += cell;
  }
  rows[23] = "    1: 204  2: 199                Press space";
  for (auto& row : rows) row = padded(row);
  return rows;
}

Screen resultsScreen() {
  Screen rows(25, padded(""));
  rows[1] = padded("  Tournament results");
  for (int a = 1; a <= 6; ++a)
    rows[static_cast<std::size_t>(a + 3)] = padded(std::string("  ") + names[a]);
  rows[11] = padded("     ---1 ---   ---2 ---   ---3 ---   ---4 ---   ---5 ---   ---6 ---    Mean");
  rows[13] =
      padded("  1  200, 200   204, 199   208, 198   200, 200   204, 199   600, 100    269.3");
  rows[14] =
      padded("  2  199, 204   600, 600   600, 600   500, 500   600, 600   500, 500    499.8");
  rows[15] =
      padded("  3  198, 208   600, 600   600, 600   597, 602   600, 600   300, 800    482.5");
  rows[16] =
      padded("  4  200, 200   500, 500   602, 597   200, 200   203, 203   501, 496    367.7");
  rows[17] =
      padded("  5  199, 204   600, 600   600, 600   203, 203   600, 600   599, 104    466.8");
  rows[18] =
      padded("  6  100, 600   500, 500   800, 300   496, 501   104, 599   400, 400    400.0");
  rows[23] = padded("    Press X to exit");
  return rows;
}

bool shows(const TerminalSession& session, const Screen& rows) {
  for (int row = 1; row <= 25; ++row) {
    if (session.rowText(row) != rows[static_cast<std::size_t>(row - 1)]) return false;
  }
  return true;
}

// Waits for the pairing's header and its prompt, the last thing drawn on its screen.
bool waitForPairing(TerminalSession& session, int a, int b) {
  return session.waitUntil([&](const TerminalSession& s) {
    return s.rowText(1) == header(a, b) && s.textAt(24, 35, 11) == "Press space";
  });
}

// Every cell on blue, and every character in light grey.  The foreground of a blank cannot be seen,
// so the terminal may hold any colour there.
void expectWhiteOnBlueEverywhere(const TerminalSession& session) {
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const auto cell = session.cell(row, column);
      const bool blank = cell.text.empty() || cell.text == " ";
      ASSERT_TRUE(cell.background == blue && (blank || cell.foreground == lightGrey))
          << "row " << row << ", column " << column << ": " << int(cell.foreground.red) << ","
          << int(cell.foreground.green) << "," << int(cell.foreground.blue) << " on "
          << int(cell.background.red) << "," << int(cell.background.green) << ","
          << int(cell.background.blue) << "\n"
          << session.screenText();
      ASSERT_FALSE(cell.blink || cell.reverse) << "row " << row << ", column " << column;
    }
  }
}

// The colours and text of every cell, to show that nothing changed.
std::vector<std::string> snapshot(const TerminalSession& session) {
  std::vector<std::string> cells;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const auto cell = session.cell(row, column);
      cells.push_back(cell.text + "/" + std::to_string(cell.foreground.red) + "," +
                      std::to_string(cell.foreground.blue) + "/" +
                      std::to_string(cell.background.red) + "," +
                      std::to_string(cell.background.blue));
    }
  }
  return cells;
}

// Keys the space bar's waits drop; the X wait drops them too, but for the X itself.
void typeStrayKeys(TerminalSession& session, bool withX = true) {
  session.type("a");
  if (withX) session.type("X");
  session.type("7");
  session.pressKey(Key::enter);
  session.pressKey(Key::tab);
  session.pressKey(Key::f1);
  session.pressKey(Key::up);
  session.pressKey(Key::del);
  session.pressKey(Key::pageDown);
  session.pressKey(Key::escape);
  session.type("q");
}

TEST_F(PairmatchEndToEnd, TitleScreenInWhiteOnBlue) {
  ASSERT_TRUE(startPairmatch()) << program().screenText();
  TerminalSession& session = program();
  const Screen expected = titleScreen();
  ASSERT_TRUE(session.waitUntil([&](const TerminalSession& s) { return shows(s, expected); }))
      << session.screenText();
  expectWhiteOnBlueEverywhere(session);
  EXPECT_TRUE(session.altScreen());
  EXPECT_FALSE(session.cursorVisible());
}

TEST_F(PairmatchEndToEnd, PairingScreenCellForCellDropsStrayKeys) {
  ASSERT_TRUE(startPairmatch()) << program().screenText();
  TerminalSession& session = program();
  session.type(" ");
  ASSERT_TRUE(waitForPairing(session, 1, 1)) << session.screenText();
  session.type(" ");
  const Screen expected = pairingOneVersusTwo();
  ASSERT_TRUE(session.waitUntil([&](const TerminalSession& s) { return shows(s, expected); }))
      << session.screenText();
  expectWhiteOnBlueEverywhere(session);

  const auto before = snapshot(session);
  typeStrayKeys(session);
  session.settle();
  EXPECT_TRUE(snapshot(session) == before) << session.screenText();

  // The stray keys were read and dropped: one space moves on by exactly one pairing.
  session.type(" ");
  ASSERT_TRUE(waitForPairing(session, 1, 3)) << session.screenText();
  session.settle();
  EXPECT_EQ(session.rowText(1), header(1, 3));
}

TEST_F(PairmatchEndToEnd, SpaceTypedAheadEndsTheNextWaitAtOnce) {
  ASSERT_TRUE(startPairmatch()) << program().screenText();
  TerminalSession& session = program();
  session.type(" ");
  ASSERT_TRUE(waitForPairing(session, 1, 1)) << session.screenText();
  // Two spaces: the first ends pairing (1, 1), the second pairing (1, 2) as soon as it waits.
  session.type("  ");
  ASSERT_TRUE(waitForPairing(session, 1, 3)) << session.screenText();
  session.settle();
  EXPECT_EQ(session.rowText(1), header(1, 3));
  EXPECT_EQ(session.textAt(24, 5, 14), "1: 208  3: 198");
}

TEST_F(PairmatchEndToEnd, ResultsScreenEndsWithXAndGivesTheTerminalBack) {
  ASSERT_TRUE(startPairmatch()) << program().screenText();
  TerminalSession& session = program();
  session.type(" ");
  for (int a = 1; a <= 6; ++a) {
    for (int b = a; b <= 6; ++b) {
      ASSERT_TRUE(waitForPairing(session, a, b)) << session.screenText();
      session.type(" ");
    }
  }
  const Screen expected = resultsScreen();
  ASSERT_TRUE(session.waitUntil([&](const TerminalSession& s) { return shows(s, expected); }))
      << session.screenText();
  expectWhiteOnBlueEverywhere(session);

  const auto before = snapshot(session);
  session.type(" ");
  typeStrayKeys(session, false);
  session.settle();
  EXPECT_TRUE(snapshot(session) == before) << session.screenText();
  EXPECT_TRUE(session.running());

  session.type("x");
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_FALSE(session.altScreen());
  EXPECT_TRUE(session.cursorVisible());
  EXPECT_TRUE(session.echoOn());
  EXPECT_TRUE(session.canonicalOn());
  // The results stay in the terminal once it is given back: the table's lines as the console
  // held them, from its first line on, below what the terminal showed before (here nothing),
  // without the prompt for X, which no one can press any more.
  for (int row = 1; row <= 25; ++row) {
    const std::string line = row <= 18 ? expected[static_cast<std::size_t>(row)] : padded("");
    EXPECT_EQ(session.rowText(row), line) << "row " << row;
  }
  EXPECT_EQ(session.cursorRow(), 19) << "the shell's prompt goes right below the table";
}

TEST_F(PairmatchEndToEnd, CapitalXEndsTheProgramToo) {
  ASSERT_TRUE(startPairmatch()) << program().screenText();
  TerminalSession& session = program();
  // Every space typed ahead at once: the waits take them one by one.
  session.type(std::string(22, ' '));
  ASSERT_TRUE(session.waitForText(24, 5, "Press X to exit")) << session.screenText();
  EXPECT_EQ(session.textAt(19, 71, 7), "  400.0");
  session.type("X");
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_FALSE(session.altScreen());
  EXPECT_TRUE(session.cursorVisible());
}

}  // namespace
