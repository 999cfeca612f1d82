// The tournament's tables after set-up, the match engine's scores and stores, and a whole run of
// the schedule: the order of the pairings and every final score in resultTable.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "console/model/text_screen.h"
#include "pairmatch/match_engine.h"
#include "pairmatch/tournament_core.h"
#include "tests/support/screens.h"
#include "tests/support/scripted_host.h"

namespace pairmatch {
namespace {

using console::testing::ScriptedHost;

// Records row 1 of the screen at every poll: with one scripted key per poll, that is the header of
// each screen at its wait.
class HeaderRecordingHost : public ScriptedHost {
 public:
  using ScriptedHost::ScriptedHost;
  // Reads the row before the base class handles the poll, so each entry is the screen the program
  // left waiting, not one drawn after the scripted key was taken.
  void pollInput(console::Console& console, bool idle) override {
    headers.push_back(console.rowText(1));
    ScriptedHost::pollInput(console, idle);
  }
  // One entry per poll, in order. Index 0 is the title screen, so pairing n, counted from 1, sits
  // at index n.
  std::vector<std::string> headers;
};

// rowText pads a row with blanks to the full width, so headers are compared without their trailing
// spaces. A row of blanks becomes the empty string.
std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The console is one object shared by the whole test process, so each test resets it before
// attaching its own host.
class PairmatchTournament : public ::testing::Test {
 protected:
  void SetUp() override {
    console::theConsole().reset();
    console::theConsole().attachHost(&host);
  }
  // The host is a member of the fixture and dies with it. Detaching it here keeps the shared
  // console from holding a pointer to a destroyed host.
  void TearDown() override { console::theConsole().attachHost(nullptr); }
  // The whole program with a space for every wait but the last, and an x for that one.
  void runWholeTournament() {
    // 22 spaces cover the title and the 21 pairings (6 * 7 / 2, self-pairings included); the x
    // answers the results screen. A schedule of another length would shift every later key.
    std::vector<std::string> keys(22, " ");
    keys.push_back("x");
    host.addKeys(keys);
    runTournament();
  }
  HeaderRecordingHost host;
};

TEST_F(PairmatchTournament, SetUpCreatesZeroTablesWithTheirBoundsPayoffsAndRoster) {
  // Dirty the tables first: set-up must recreate them.
  setUpTournament();
  // The marks sit in different parts of the tables, one of them in the last cell (2, 200), so a
  // set-up that cleared only the low indexes would still be caught below.
  scoreTable(1, 5) = 9;
  resultTable(2, 3, 4) = 9;
  moveTable(2, 200) = 2;
  setUpTournament();

  EXPECT_EQ(strategyCount, 6);
  EXPECT_EQ(roundsPerMatch, 200);
  // A bound is the highest valid index, not a size: moveTable has 3 x 201 cells, because index 0
  // exists in both dimensions.
  EXPECT_EQ(moveTable.bound(0), 2);
  EXPECT_EQ(moveTable.bound(1), 200);
  EXPECT_EQ(scoreTable.bound(0), 2);
  EXPECT_EQ(scoreTable.bound(1), 200);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(payoffTable.bound(k), 2);
  EXPECT_EQ(resultTable.bound(0), 2);
  EXPECT_EQ(resultTable.bound(1), 6);
  EXPECT_EQ(resultTable.bound(2), 6);

  for (int s = 0; s <= 2; ++s) {
    for (int r = 0; r <= 200; ++r) {
      // ASSERT stops the test at the first dirty cell instead of reporting up to 603 of them.
      ASSERT_EQ(moveTable(s, r), 0) << s << "," << r;
      ASSERT_EQ(scoreTable(s, r), 0) << s << "," << r;
    }
  }
  for (int k = 0; k <= 2; ++k) {
    for (int a = 0; a <= 6; ++a) {
      for (int b = 0; b <= 6; ++b) ASSERT_EQ(resultTable(k, a, b), 0) << k << a << b;
    }
  }

  // receiver, move of slot 1, move of slot 2 -> payoff; every other cell is 0.
  const int payoffs[3][3][3] = {
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {{0, 0, 0}, {0, 3, 0}, {0, 5, 1}},
      {{0, 0, 0}, {0, 3, 5}, {0, 0, 1}},
  };
  // With slot 1 defecting (2) and slot 2 cooperating (1), receiver 1 gets payoffs[1][2][1] = 5 and
  // receiver 2 gets payoffs[2][2][1] = 0.
  for (int k = 0; k <= 2; ++k) {
    for (int m1 = 0; m1 <= 2; ++m1) {
      for (int m2 = 0; m2 <= 2; ++m2) {
        EXPECT_EQ(payoffTable(k, m1, m2), payoffs[k][m1][m2]) << k << m1 << m2;
      }
    }
  }
  // Swapping the moves must swap the receivers, so neither slot has an advantage: payoffTable(2,
  // 1, 2) and payoffTable(1, 2, 1) are both 5.
  for (int m1 = 1; m1 <= 2; ++m1) {
    for (int m2 = 1; m2 <= 2; ++m2) EXPECT_EQ(payoffTable(2, m1, m2), payoffTable(1, m2, m1));
  }

  const auto& roster = console::testing::rosterLabels;
  for (std::size_t id = 0; id < roster.size(); ++id) EXPECT_EQ(strategyNames[id], roster[id]);
}

// Each table is tried just outside one of its dimensions, below zero as well as above the bound.
// The last line takes the highest corner of resultTable, which must still be valid.
TEST_F(PairmatchTournament, TableIndexOutsideItsRangeThrowsInsteadOfTouchingMemory) {
  setUpTournament();
  EXPECT_THROW(moveTable(3, 1), std::out_of_range);
  EXPECT_THROW(moveTable(1, 201), std::out_of_range);
  EXPECT_THROW(scoreTable(-1, 0), std::out_of_range);
  EXPECT_THROW(resultTable(1, 7, 1), std::out_of_range);
  EXPECT_THROW(payoffTable(1, 1, 3), std::out_of_range);
  EXPECT_NO_THROW(resultTable(2, 6, 6));
}

// Alternate defects in odd rounds and cooperates in even ones. Always defect therefore earns 100 *
// 1 + 100 * 5 = 600, and alternate 100 * 1 + 100 * 0 = 100.
TEST_F(PairmatchTournament, MatchOfAlwaysDefectAgainstAlternateScoresRoundByRound) {
  setUpTournament();
  playMatch(console::theConsole(), 1, 6, roundsPerMatch);
  EXPECT_EQ(moveTable(1, 1), 2);
  EXPECT_EQ(moveTable(2, 1), 2);
  EXPECT_EQ(moveTable(1, 2), 2);
  EXPECT_EQ(moveTable(2, 2), 1);
  EXPECT_EQ(moveTable(1, 3), 2);
  EXPECT_EQ(moveTable(2, 3), 2);
  EXPECT_EQ(scoreTable(1, 1), 1);
  EXPECT_EQ(scoreTable(2, 1), 1);
  // scoreTable holds running totals, not points per round: 1 from round 1 plus 5 from round 2.
  EXPECT_EQ(scoreTable(1, 2), 6);
  EXPECT_EQ(scoreTable(2, 2), 1);
  EXPECT_EQ(scoreTable(1, 200), 600);
  EXPECT_EQ(scoreTable(2, 200), 100);
  // The pairing and its mirror, and nothing else.
  EXPECT_EQ(resultTable(1, 1, 6), 600);
  EXPECT_EQ(resultTable(2, 1, 6), 100);
  EXPECT_EQ(resultTable(1, 6, 1), 100);
  EXPECT_EQ(resultTable(2, 6, 1), 600);
  // Both scores are non-zero, so counting non-zero cells finds each cell written: two receivers
  // for (1, 6) and two for (6, 1).
  int written = 0;
  for (int k = 0; k <= 2; ++k) {
    for (int a = 0; a <= 6; ++a) {
      for (int b = 0; b <= 6; ++b) written += resultTable(k, a, b) != 0;
    }
  }
  EXPECT_EQ(written, 4);
}

TEST_F(PairmatchTournament, ScoresStartFromZeroInEveryMatchAndStaleMovesNeverCount) {
  setUpTournament();
  playMatch(console::theConsole(), 2, 2,
            roundsPerMatch);  // leaves 600 in the running scores and cooperations behind
  // Round 0 is where a running sum would begin. If playMatch took it over instead of starting at
  // zero, both totals below would be 50 too high.
  scoreTable(1, 0) = 50;
  scoreTable(2, 0) = 50;
  playMatch(console::theConsole(), 1, 2, roundsPerMatch);
  // Tit for tat cooperates once and then defects: 5 + 199 * 1 = 204 against 0 + 199 * 1 = 199.
  EXPECT_EQ(resultTable(1, 1, 2), 204);
  EXPECT_EQ(resultTable(2, 1, 2), 199);
  EXPECT_EQ(resultTable(1, 2, 1), 199);
  EXPECT_EQ(resultTable(2, 2, 1), 204);
  // The earlier self-pairing keeps its cells.
  EXPECT_EQ(resultTable(1, 2, 2), 600);
}

TEST_F(PairmatchTournament, ScheduleShowsTheTwentyOnePairingsInOrder) {
  runWholeTournament();
  const std::vector<std::pair<int, int>> schedule = {
      {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6},
      {3, 3}, {3, 4}, {3, 5}, {3, 6}, {4, 4}, {4, 5}, {4, 6}, {5, 5}, {5, 6}, {6, 6}};
  const auto& names = console::testing::rosterLabels;
  // One poll for the title, one per pairing, one for the results screen.
  ASSERT_EQ(host.headers.size(), 23u);
  EXPECT_EQ(trimmed(host.headers[0]), "");
  for (std::size_t n = 0; n < schedule.size(); ++n) {
    const auto [a, b] = schedule[n];
    EXPECT_EQ(trimmed(host.headers[n + 1]), std::string("  ") + names[a] + "  vs. " + names[b])
        << "pairing " << n + 1;
  }
  // No key may be left over: the run has to end on the x, not on an earlier wait.
  EXPECT_EQ(host.keysLeft(), 0u);
}

TEST_F(PairmatchTournament, FinalScoresOfEveryPairingAndTheirMirrors) {
  runWholeTournament();
  struct Score {
    int a, b, first, second;
  };
  const std::vector<Score> scores = {
      {1, 1, 200, 200}, {1, 2, 204, 199}, {1, 3, 208, 198}, {1, 4, 200, 200}, {1, 5, 204, 199},
      {1, 6, 600, 100}, {2, 2, 600, 600}, {2, 3, 600, 600}, {2, 4, 500, 500}, {2, 5, 600, 600},
      {2, 6, 500, 500}, {3, 3, 600, 600}, {3, 4, 597, 602}, {3, 5, 600, 600}, {3, 6, 300, 800},
      {4, 4, 200, 200}, {4, 5, 203, 203}, {4, 6, 501, 496}, {5, 5, 600, 600}, {5, 6, 599, 104},
      {6, 6, 400, 400}};
  // 4 against 6 shows the sums: round 1 is 1 to 1, then the 100 even rounds give 5 to 0 and the 99
  // odd ones 0 to 5, so 501 to 496.
  for (const auto& s : scores) {
    EXPECT_EQ(resultTable(1, s.a, s.b), s.first) << s.a << " vs " << s.b;
    EXPECT_EQ(resultTable(2, s.a, s.b), s.second) << s.a << " vs " << s.b;
    EXPECT_EQ(resultTable(1, s.b, s.a), s.second) << "mirror of " << s.a << " vs " << s.b;
    EXPECT_EQ(resultTable(2, s.b, s.a), s.first) << "mirror of " << s.a << " vs " << s.b;
  }
  for (int k = 0; k <= 2; ++k) {
    for (int a = 0; a <= 6; ++a) {
      for (int b = 0; b <= 6; ++b) {
        // Receivers and strategies count from 1, so the cells with a zero index must stay
        // untouched through all 21 matches.
        if (k == 0 || a == 0 || b == 0) {
          EXPECT_EQ(resultTable(k, a, b), 0) << k << a << b;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pairmatch
