// The six strategy rules, turn by turn: each against a scripted opponent in both slots, and the
// pairings of the roster whose move sequences have a shape worth pinning down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pairmatch/strategy_rules.h"
#include "pairmatch/tournament_core.h"

namespace pairmatch {
namespace {

// Moves written as digits, "1212" for cooperate, defect, cooperate, defect.
std::vector<Move> moves(const std::string& digits) {
  std::vector<Move> result;
  for (char c : digits) result.push_back(static_cast<Move>(c - '0'));
  return result;
}

std::string digitsOf(const std::vector<Move>& list) {
  std::string text;
  for (Move m : list) text += static_cast<char>('0' + m);
  return text;
}

// `prefix`, then `cycle` repeated, cut to `length` moves.
std::string pattern(const std::string& prefix, const std::string& cycle, int length = 200) {
  std::string text = prefix;
  while (static_cast<int>(text.size()) < length) text += cycle;
  return text.substr(0, static_cast<std::size_t>(length));
}

// Plays `strategy` in `slot` against the scripted opponent moves.  Before the first round every
// cell of the opponent's slot holds the opposite of what the script will put there (round 0 a
// defection), as stale moves of an earlier match would: a rule that read the opponent's current
// round, or round 0, would show it.
std::string playAgainstScript(StrategyId strategy, PlayerSlot slot, const std::string& script) {
  const auto opponentMoves = moves(script);
  const PlayerSlot opponent = static_cast<PlayerSlot>(3 - slot);
  moveTable(opponent, 0) = defect;
  for (std::size_t r = 1; r <= opponentMoves.size(); ++r) {
    moveTable(opponent, r) = opponentMoves[r - 1] == cooperate ? defect : cooperate;
  }
  std::vector<Move> played;
  for (std::size_t r = 1; r <= opponentMoves.size(); ++r) {
    const auto round = static_cast<std::int16_t>(r);
    chooseMove(strategy, slot, round);
    played.push_back(moveTable(slot, round));
    moveTable(opponent, round) = opponentMoves[r - 1];
  }
  return digitsOf(played);
}

struct ScriptCase {
  const char* name;
  StrategyId strategy;
  std::string opponent;
  std::string expected;
};

TEST(PairmatchStrategyRules, AnswerScriptedOpponentsTurnByTurnInEitherSlot) {
  const std::vector<ScriptCase> cases = {
      {"always defect", 1, "1211221", "2222222"},
      {"tit for tat copies the previous move", 2, "2112212", "1211221"},
      {"tit for two tats needs two defections in a row", 3, "22122212", "11211221"},
      {"tit for two tats cooperates in rounds 1 and 2 whatever", 3, "2222", "1122"},
      {"suspicious tit for tat opens with a defection", 4, "1121", "2112"},
      {"never forgive turns on the first defection and stays", 5, "1121111", "1112222"},
      {"never forgive cooperates with a cooperator", 5, "111111", "111111"},
      {"alternate ignores the opponent", 6, "222111", "212121"},
  };
  for (const auto& c : cases) {
    for (PlayerSlot slot : {PlayerSlot{1}, PlayerSlot{2}}) {
      setUpTournament();
      EXPECT_EQ(playAgainstScript(c.strategy, slot, c.opponent), c.expected)
          << c.name << ", slot " << slot;
    }
  }
}

TEST(PairmatchStrategyRules, NeverForgiveMemoryBelongsToTheSlotAndIsClearedInRoundOne) {
  setUpTournament();
  // A match in slot 1 that ends with the flag set.
  EXPECT_EQ(playAgainstScript(5, 1, "1211"), "1122");
  EXPECT_EQ(neverForgiveFlag[1], 1);
  EXPECT_EQ(neverForgiveFlag[2], 0) << "the other slot's memory is not touched";

  // The next match in that slot: round 1 cooperates, round 2 looks only at round 1.
  EXPECT_EQ(playAgainstScript(5, 1, "111"), "111");
  EXPECT_EQ(neverForgiveFlag[1], 0);

  // A defection seen in slot 2 leaves slot 1's memory alone.
  neverForgiveFlag[1] = 1;
  EXPECT_EQ(playAgainstScript(5, 2, "21"), "12");
  EXPECT_EQ(neverForgiveFlag[2], 1);
  EXPECT_EQ(neverForgiveFlag[1], 1);
}

TEST(PairmatchStrategyRules, UnknownStrategyWritesNothing) {
  setUpTournament();
  moveTable(1, 5) = 7;
  chooseMove(0, 1, 5);
  chooseMove(7, 1, 5);
  EXPECT_EQ(moveTable(1, 5), 7);
}

struct PairingCase {
  const char* name;
  StrategyId first, second;
  std::string expectedFirst, expectedSecond;
};

// Both strategies chosen round by round exactly as a match does, slot 1 first.
TEST(PairmatchStrategyRules, RosterPairingsPlayTheseMovesForAllTwoHundredRounds) {
  const std::vector<PairingCase> cases = {
      {"tit for two tats against always defect", 1, 3, pattern("", "2"), pattern("11", "2")},
      {"tit for two tats never defects against alternate", 3, 6, pattern("", "1"),
       pattern("", "21")},
      {"suspicious defects once against tit for two tats", 3, 4, pattern("", "1"),
       pattern("2", "1")},
      {"never forgive against alternate", 5, 6, pattern("1", "2"), pattern("", "21")},
      {"suspicious against never forgive", 4, 5, pattern("21", "2"), pattern("1", "2")},
      {"never forgive meets itself", 5, 5, pattern("", "1"), pattern("", "1")},
      {"tit for tat and suspicious out of phase", 2, 4, pattern("", "12"), pattern("", "21")},
      {"alternate meets itself", 6, 6, pattern("", "21"), pattern("", "21")},
  };
  for (const auto& c : cases) {
    setUpTournament();
    std::vector<Move> first, second;
    for (std::int16_t r = 1; r <= roundsPerMatch; ++r) {
      chooseMove(c.first, 1, r);
      chooseMove(c.second, 2, r);
      first.push_back(moveTable(1, r));
      second.push_back(moveTable(2, r));
    }
    EXPECT_EQ(digitsOf(first), c.expectedFirst) << c.name << ", slot 1";
    EXPECT_EQ(digitsOf(second), c.expectedSecond) << c.name << ", slot 2";
    if (c.first == 5 && c.second == 5) {
      EXPECT_EQ(neverForgiveFlag[1], 0);
      EXPECT_EQ(neverForgiveFlag[2], 0);
    }
  }
}

}  // namespace
}  // namespace pairmatch
