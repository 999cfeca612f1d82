// The three kinds of screen of the tournament on the console model: the title and roster, a
// pairing's grid and score line, the results matrix with its means, and the waits that end them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/model/text_screen.h"
#include "pairmatch/match_screen.h"
#include "pairmatch/results_table.h"
#include "pairmatch/title_screen.h"
#include "pairmatch/tournament_core.h"
#include "tests/support/screens.h"
#include "tests/support/scripted_host.h"

namespace pairmatch {
namespace {

using console::Cell;
using console::Console;
using console::theConsole;
using console::testing::KeysExhausted;
using console::testing::ScriptedHost;

// Every cell of the screen, text and colours, for comparing the screen before and after keys.
std::vector<Cell> allCells(const Console& console) {
  std::vector<Cell> cells;
  for (int row = 1; row <= console::screenRows; ++row) {
    for (int column = 1; column <= console::screenColumns; ++column) {
      cells.push_back(console.cell(row, column));
    }
  }
  return cells;
}

using console::testing::padded;
using console::testing::screenText;

// Records the whole screen at every poll, so each wait's screen can be compared before and after
// every key it read.
class ScreenRecordingHost : public ScriptedHost {
 public:
  void pollInput(Console& console, bool idle) override {
    screens.push_back(allCells(console));
    ScriptedHost::pollInput(console, idle);
  }
  std::vector<std::vector<Cell>> screens;
};

class PairmatchScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    theConsole().reset();
    theConsole().attachHost(&host);
    setUpTournament();
  }
  void TearDown() override { theConsole().attachHost(nullptr); }

  // The state the title screen leaves behind: colours 7 on 1, a blank screen.
  static void blueScreen() {
    theConsole().setColour(7, 1);
    theConsole().clearScreen();
  }
  // Runs a screen with no keys to give, so it stops in its wait with the screen as shown.
  template <class Show>
  static void showUntilItWaits(Show show) {
    EXPECT_THROW(show(), KeysExhausted);
  }
  // `expected` lists rows 1..25 (blanks beyond each text); every cell must be 7 on 1.
  static void expectScreen(const std::vector<std::string>& expected) {
    const Console& console = theConsole();
    ASSERT_EQ(expected.size(), 25u);
    for (int row = 1; row <= console::screenRows; ++row) {
      EXPECT_EQ(console.rowText(row), padded(expected[static_cast<std::size_t>(row - 1)]))
          << "row " << row << " of\n"
          << screenText(console);
    }
    expectBlueEverywhere();
  }
  static void expectBlueEverywhere() {
    const Console& console = theConsole();
    for (int row = 1; row <= console::screenRows; ++row) {
      for (int column = 1; column <= console::screenColumns; ++column) {
        const Cell& cell = console.cell(row, column);
        ASSERT_TRUE(cell.foreground == 7 && cell.background == 1)
            << "row " << row << ", column " << column << ": " << int(cell.foreground) << " on "
            << int(cell.background);
      }
    }
  }
  static void expectBlankScreen() {
    std::vector<std::string> blank(25, "");
    expectScreen(blank);
    EXPECT_EQ(theConsole().cursorRow(), 1);
    EXPECT_EQ(theConsole().cursorColumn(), 1);
  }
  // Each key read by the wait (all but the last) left the screen exactly as it was.
  void expectUnchangedWhileWaiting() {
    ASSERT_FALSE(host.screens.empty());
    for (std::size_t k = 1; k < host.screens.size(); ++k) {
      EXPECT_TRUE(host.screens[k] == host.screens[0]) << "the screen changed after key " << k;
    }
  }

  ScreenRecordingHost host;
};

// Keys a wait must drop: letters of both cases, digits, Enter, Escape, Backspace, Tab, Ctrl+A,
// F1, the up arrow, Alt+X, Delete, and the break key (which gives no text at all).
const std::vector<std::string> strayKeys = {"a",
                                            "X",
                                            "x",
                                            "7",
                                            "\r",
                                            "\x1b",
                                            "\b",
                                            "\t",
                                            "\x01",
                                            std::string("\0;", 2),
                                            std::string("\0H", 2),
                                            std::string("\0-", 2),
                                            std::string("\0S", 2),
                                            Console::breakKey};

TEST_F(PairmatchScreens, TitleScreenShowsTitlesAndRosterInWhiteOnBlue) {
  showUntilItWaits([] { showTitleScreen(theConsole()); });
  std::vector<std::string> expected(25, "");
  expected[2] = "    Orvanek";
  expected[4] = "    KORVIST'S MINI-TOURNAMENT";
  expected[6] = "    A Wrenfield program, 1998";
  expected[10] = "    6 STRATEGIES";
  expected[12] = "    1: ALWAYS D";
  expected[13] = "    2: TIT FOR TAT";
  expected[14] = "    3: TIT FOR 2 TATS";
  expected[15] = "    4: SUSPICIOUS TFT";
  expected[16] = "    5: NEVER FORGIVE";
  expected[17] = "    6: ALTERNATE DC";
  expected[22] = "    Press space to play the tournament";
  expectScreen(expected);
  EXPECT_EQ(theConsole().cursorRow(), 24);
  EXPECT_EQ(theConsole().cursorColumn(), 1);
  EXPECT_EQ(theConsole().foreground(), 7);
  EXPECT_EQ(theConsole().background(), 1);
}

TEST_F(PairmatchScreens, TitleScreenDropsEveryKeyButTheSpaceBarThenClears) {
  host.addKeys(strayKeys);
  host.addKeys({" ", "left for later"});
  showTitleScreen(theConsole());
  expectUnchangedWhileWaiting();
  EXPECT_EQ(host.screens.size(), strayKeys.size() + 1);
  EXPECT_EQ(host.keysLeft(), 1u);
  expectBlankScreen();
}

std::string roundCell(int round, int move1, int move2) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d:%d%d  ", round, move1, move2);
  return text;
}

TEST_F(PairmatchScreens, PairingScreenShowsHeaderGridAndScoreLineCellForCell) {
  blueScreen();
  showUntilItWaits([] { showPairing(theConsole(), 1, 2); });

  std::vector<std::string> expected(25, "");
  expected[0] = "  1: ALWAYS D  vs. 2: TIT FOR TAT";
  // Always defect against tit for tat: 2 and 1 in round 1, then 2 and 2.
  for (int round = 1; round <= 200; ++round) {
    expected[static_cast<std::size_t>((round - 1) % 20 + 2)] +=
        roundCell(round, 2, round == 1 ? 1 : 2);
  }
  expected[23] = "    1: 204  2: 199                Press space";
  expectScreen(expected);

  // The corners of the grid, written out.
  EXPECT_EQ(theConsole().rowText(3),
            "  1:21   21:22   41:22   61:22   81:22  101:22  121:22  141:22  161:22  181:22  ");
  EXPECT_EQ(theConsole().rowText(22),
            " 20:22   40:22   60:22   80:22  100:22  120:22  140:22  160:22  180:22  200:22  ");
  EXPECT_EQ(theConsole().cursorRow(), 24);
  EXPECT_EQ(theConsole().cursorColumn(), 46);
}

struct ScoreLineCase {
  StrategyId a, b;
  const char* header;
  const char* scoreLine;
};

TEST_F(PairmatchScreens, PairingHeadersAndScoreLines) {
  const std::vector<ScoreLineCase> cases = {
      {1, 1, "  1: ALWAYS D  vs. 1: ALWAYS D", "    1: 200  1: 200"},
      {1, 6, "  1: ALWAYS D  vs. 6: ALTERNATE DC", "    1: 600  6: 100"},
      {3, 4, "  3: TIT FOR 2 TATS  vs. 4: SUSPICIOUS TFT", "    3: 597  4: 602"},
      {6, 6, "  6: ALTERNATE DC  vs. 6: ALTERNATE DC", "    6: 400  6: 400"},
  };
  for (const auto& c : cases) {
    blueScreen();
    showUntilItWaits([&] { showPairing(theConsole(), c.a, c.b); });
    EXPECT_EQ(theConsole().rowText(1), padded(c.header)) << c.a << " vs " << c.b;
    EXPECT_EQ(theConsole().rowText(24),
              padded(std::string(c.scoreLine) + "                Press space"))
        << c.a << " vs " << c.b;
    theConsole().discardKeys();
  }
}

TEST_F(PairmatchScreens, PairingWaitDropsEveryKeyButTheSpaceBarThenClears) {
  blueScreen();
  host.addKeys(strayKeys);
  host.addKeys({" "});
  showPairing(theConsole(), 2, 5);
  expectUnchangedWhileWaiting();
  EXPECT_EQ(host.screens.size(), strayKeys.size() + 1);
  EXPECT_EQ(theConsole().rowText(1), padded(""));
  expectBlankScreen();
  EXPECT_EQ(resultTable(1, 2, 5), 600);
}

TEST_F(PairmatchScreens, SpacesTypedAheadEndTheNextWaitsAtOnce) {
  blueScreen();
  // Typed during the title screen: a stray key, then a space for each of the next two pairings.
  theConsole().pushKey("q");
  theConsole().pushKey(" ");
  theConsole().pushKey(" ");
  showPairing(theConsole(), 1, 1);
  showPairing(theConsole(), 1, 2);
  EXPECT_EQ(theConsole().waitingKeys(), 0u);
  expectBlankScreen();
  EXPECT_EQ(resultTable(1, 1, 2), 204);
}

// The scores of every match as the schedule leaves them: cell (a, b) holds a's score, then b's.
void fillResults() {
  const int scores[6][6][2] = {
      {{200, 200}, {204, 199}, {208, 198}, {200, 200}, {204, 199}, {600, 100}},
      {{199, 204}, {600, 600}, {600, 600}, {500, 500}, {600, 600}, {500, 500}},
      {{198, 208}, {600, 600}, {600, 600}, {597, 602}, {600, 600}, {300, 800}},
      {{200, 200}, {500, 500}, {602, 597}, {200, 200}, {203, 203}, {501, 496}},
      {{199, 204}, {600, 600}, {600, 600}, {203, 203}, {600, 600}, {599, 104}},
      {{100, 600}, {500, 500}, {800, 300}, {496, 501}, {104, 599}, {400, 400}}};
  for (int a = 1; a <= 6; ++a) {
    for (int b = 1; b <= 6; ++b) {
      resultTable(1, a, b) = static_cast<std::int16_t>(scores[a - 1][b - 1][0]);
      resultTable(2, a, b) = static_cast<std::int16_t>(scores[a - 1][b - 1][1]);
    }
  }
}

TEST_F(PairmatchScreens, ResultsScreenShowsTheMatrixAndMeans) {
  blueScreen();
  fillResults();
  showUntilItWaits([] { showResultsTable(theConsole()); });
  std::vector<std::string> expected(25, "");
  expected[1] = "  Tournament results";
  expected[4] = "  1: ALWAYS D";
  expected[5] = "  2: TIT FOR TAT";
  expected[6] = "  3: TIT FOR 2 TATS";
  expected[7] = "  4: SUSPICIOUS TFT";
  expected[8] = "  5: NEVER FORGIVE";
  expected[9] = "  6: ALTERNATE DC";
  expected[11] = "     ---1 ---   ---2 ---   ---3 ---   ---4 ---   ---5 ---   ---6 ---    Mean";
  expected[13] = "  1  200, 200   204, 199   208, 198   200, 200   204, 199   600, 100    269.3";
  expected[14] = "  2  199, 204   600, 600   600, 600   500, 500   600, 600   500, 500    499.8";
  expected[15] = "  3  198, 208   600, 600   600, 600   597, 602   600, 600   300, 800    482.5";
  expected[16] = "  4  200, 200   500, 500   602, 597   200, 200   203, 203   501, 496    367.7";
  expected[17] = "  5  199, 204   600, 600   600, 600   203, 203   600, 600   599, 104    466.8";
  expected[18] = "  6  100, 600   500, 500   800, 300   496, 501   104, 599   400, 400    400.0";
  expected[23] = "    Press X to exit";
  expectScreen(expected);
  EXPECT_EQ(theConsole().cursorRow(), 24);
  EXPECT_EQ(theConsole().cursorColumn(), 20);
}

struct MeanCase {
  std::vector<int> ownScores;  // the row strategy's score against 1..6
  const char* shown;           // columns 71 to 77
};

TEST_F(PairmatchScreens, RowMeansCountOnlyTheRowStrategysOwnScores) {
  const std::vector<MeanCase> cases = {
      {{200, 204, 208, 200, 204, 600}, "  269.3"},        // 1616 / 6
      {{200, 500, 602, 200, 203, 501}, "  367.7"},        // 2206 / 6
      {{100, 500, 800, 496, 104, 400}, "  400.0"},        // a whole mean keeps its decimal
      {{198, 600, 600, 597, 600, 300}, "  482.5"},        // an exact half
      {{0, 0, 0, 0, 0, 0}, "    0.0"},                    // leading zero
      {{1, 0, 0, 0, 0, 0}, "    0.2"},                    // 1 / 6
      {{1000, 1000, 1000, 1000, 1000, 1000}, " 1000.0"},  // the widest
  };
  for (const auto& c : cases) {
    theConsole().reset();
    blueScreen();
    setUpTournament();
    for (int b = 1; b <= 6; ++b) {
      resultTable(1, 3, b) =
          static_cast<std::int16_t>(c.ownScores[static_cast<std::size_t>(b - 1)]);
      // The opponents' scores must not count.
      resultTable(2, 3, b) = 999;
    }
    showUntilItWaits([] { showResultsTable(theConsole()); });
    EXPECT_EQ(theConsole().rowText(16).substr(70, 7), c.shown) << screenText(theConsole());
    EXPECT_EQ(theConsole().rowText(16).substr(77), "   ");
  }
}

TEST_F(PairmatchScreens, ResultsWaitEndsOnXInEitherCaseOnly) {
  for (const char* exitKey : {"X", "x"}) {
    theConsole().reset();
    blueScreen();
    fillResults();
    host.screens.clear();
    host.addKeys({" ", "a", "Y", "\r", "\x1b", std::string("\0-", 2), std::string("\0;", 2),
                  Console::breakKey, "xx"});
    host.addKeys({exitKey});
    showResultsTable(theConsole());
    expectUnchangedWhileWaiting();
    EXPECT_EQ(host.screens.size(), 10u) << exitKey;
    expectBlankScreen();
  }
}

// The table as the program leaves it at its end, taken while the results screen waits: the lines
// the results screen leaves after its X, without the prompt; the program's console, its screen
// and its keys untouched.
TEST_F(PairmatchScreens, ResultsTableLinesAreTheResultsScreenLeftAtTheEnd) {
  blueScreen();
  fillResults();
  showUntilItWaits([] { showResultsTable(theConsole()); });
  const std::vector<Cell> waiting = allCells(theConsole());
  const std::size_t polls = host.screens.size();
  theConsole().pushKey("a");

  const std::vector<std::string> lines = resultsTableLines();
  EXPECT_TRUE(allCells(theConsole()) == waiting);
  EXPECT_EQ(host.screens.size(), polls);
  EXPECT_EQ(theConsole().waitingKeys(), 1u);
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines.front(), "  Tournament results");
  EXPECT_EQ(lines[12],
            "  1  200, 200   204, 199   208, 198   200, 200   204, 199   600, 100    269.3");
  EXPECT_EQ(lines.back(),
            "  6  100, 600   500, 500   800, 300   496, 501   104, 599   400, 400    400.0");

  theConsole().reset();
  host.addKeys({"X"});
  showResultsTable(theConsole());
  EXPECT_EQ(theConsole().lastShownLines(), lines);
}

}  // namespace
}  // namespace pairmatch
