#include "pairmatch/strategy_rules.h"

namespace pairmatch {

std::array<std::int16_t, 3> neverForgiveFlag{0, 0, 0};

namespace {
PlayerSlot opponentOf(PlayerSlot slot) { return static_cast<PlayerSlot>(3 - slot); }
}  // namespace

void resetStrategyMemory() { neverForgiveFlag = {0, 0, 0}; }

// Defects in every round.
void alwaysDefect(PlayerSlot slot, std::int16_t round) { moveTable(slot, round) = defect; }

// Cooperates in round 1, then copies the opponent's previous move.
void titForTat(PlayerSlot slot, std::int16_t round) {
  moveTable(slot, round) = round == 1 ? cooperate : moveTable(opponentOf(slot), round - 1);
}

// Cooperates in rounds 1 and 2; later defects only when the opponent defected in both of the two
// previous rounds.
void titForTwoTats(PlayerSlot slot, std::int16_t round) {
  const PlayerSlot opponent = opponentOf(slot);
  const bool twoDefections = round > 2 && moveTable(opponent, round - 1) == defect &&
                             moveTable(opponent, round - 2) == defect;
  moveTable(slot, round) = twoDefections ? defect : cooperate;
}

// Defects in round 1, then plays tit for tat.
void suspiciousTitForTat(PlayerSlot slot, std::int16_t round) {
  if (round == 1) {
    moveTable(slot, round) = defect;
  } else {
    titForTat(slot, round);
  }
}

// Cooperates until the opponent's first defection, then defects for the rest of the match.  The
// memory belongs to the slot and is cleared in round 1, so an earlier match leaves no trace.
void neverForgive(PlayerSlot slot, std::int16_t round) {
  std::int16_t seenDefection = 0;
  if (round == 1) {
    moveTable(slot, 1) = cooperate;
  } else {
    seenDefection = neverForgiveFlag[slot];
    if (moveTable(opponentOf(slot), round - 1) == defect) seenDefection = 1;
    moveTable(slot, round) = seenDefection == 1 ? defect : cooperate;
  }
  neverForgiveFlag[slot] = seenDefection;
}

// Defects in odd rounds and cooperates in even ones, whatever the opponent does.
void alternateDefectCooperate(PlayerSlot slot, std::int16_t round) {
  moveTable(slot, round) = round % 2 == 0 ? cooperate : defect;
}

void chooseMove(StrategyId strategy, PlayerSlot slot, std::int16_t round) {
  switch (strategy) {
    case 1:
      alwaysDefect(slot, round);
      break;
    case 2:
      titForTat(slot, round);
      break;
    case 3:
      titForTwoTats(slot, round);
      break;
    case 4:
      suspiciousTitForTat(slot, round);
      break;
    case 5:
      neverForgive(slot, round);
      break;
    case 6:
      alternateDefectCooperate(slot, round);
      break;
    default:
      break;
  }
}

}  // namespace pairmatch
