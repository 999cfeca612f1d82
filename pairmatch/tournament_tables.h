// The tournament's ground floor: the move, slot and strategy types, the two counts and the
// program-wide tables (moves, running scores, final results, payoffs, roster labels) that the
// rules, the engine and the screens share.  Plain data: the set-up that fills them is the core's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pairmatch {

// 1 = cooperate, 2 = defect.
using Move = std::int16_t;
// 1 or 2, the side of a match; the opponent of slot s is 3 - s.
using PlayerSlot = std::int16_t;
// 1..6, the position of a strategy in the roster.
using StrategyId = std::int16_t;

constexpr Move cooperate = 1;
constexpr Move defect = 2;

// A table of 16-bit signed cells whose every index runs from 0 to its own bound.  An index outside
// its range is a programming error and throws std::out_of_range rather than touching other memory.
template <std::size_t Rank>
class Int16Table {
 public:
  Int16Table() { extents_.fill(0); }
  // Index k runs over 0..bounds[k]; every cell starts at 0.
  explicit Int16Table(const std::array<int, Rank>& bounds) {
    std::size_t size = 1;
    for (std::size_t k = 0; k < Rank; ++k) {
      extents_[k] = static_cast<std::size_t>(bounds[k]) + 1;
      size *= extents_[k];
    }
    cells_.assign(size, 0);
  }

  template <class... Indices>
  std::int16_t& operator()(Indices... indices) {
    return cells_[offset({static_cast<int>(indices)...})];
  }
  template <class... Indices>
  std::int16_t operator()(Indices... indices) const {
    return cells_[offset({static_cast<int>(indices)...})];
  }
  // The largest index of dimension k (0-based dimension number).
  int bound(std::size_t k) const { return static_cast<int>(extents_[k]) - 1; }

 private:
  std::size_t offset(const std::array<int, Rank>& indices) const {
    std::size_t position = 0;
    for (std::size_t k = 0; k < Rank; ++k) {
      if (indices[k] < 0 || static_cast<std::size_t>(indices[k]) >= extents_[k]) {
        throw std::out_of_range("tournament table index out of range");
      }
      position = position * extents_[k] + static_cast<std::size_t>(indices[k]);
    }
    return position;
  }

  std::array<std::size_t, Rank> extents_;
  std::vector<std::int16_t> cells_;
};

// The number of strategies in the roster, 6.
extern std::int16_t strategyCount;
// The number of rounds of every match, 200.
extern std::int16_t roundsPerMatch;
// (slot 0..2, round 0..roundsPerMatch): the move each slot played in each round of the current
// match.  Never cleared between matches: every match writes a round before reading it.
extern Int16Table<2> moveTable;
// (slot 0..2, round 0..roundsPerMatch): each slot's score over rounds 1..r of the current match.
extern Int16Table<2> scoreTable;
// (k 0..2, a 0..strategyCount, b 0..strategyCount): k = 1 the final score of a against b, k = 2
// the final score of b in that match.
extern Int16Table<3> resultTable;
// (receiver 0..2, move of slot 1 0..2, move of slot 2 0..2): the payoff of one round.
extern Int16Table<3> payoffTable;
// The roster labels, 1..6; entry 0 stays empty.
extern std::array<std::string, 7> strategyNames;

}  // namespace pairmatch
