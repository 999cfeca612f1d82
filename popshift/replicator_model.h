// The population model of popshift: the payoff matrix of the repeated game between ALL D, TFT and
// ALL C for a continuation probability delta, and the discrete replicator step that advances the
// shares of the three strategies by one generation.  No screen, no input.
#pragma once

#include <array>

namespace popshift {

// The payoffs of one round, fixed for the whole program.
constexpr double temptation = 5;  // T: defector against a cooperator
constexpr double reward = 3;      // R: mutual cooperation
constexpr double punishment = 1;  // P: mutual defection
constexpr double sucker = 0;      // S: cooperator against a defector

// Generations in one run.
constexpr int generationCount = 50;

// Strategy numbers of the payoff matrix.  Not the order of ShareVector.
constexpr int matrixAllD = 1;
constexpr int matrixTft = 2;
constexpr int matrixAllC = 3;

// Expected total payoffs of the repeated game: at(i, j) is what strategy i collects against
// strategy j, with i and j numbered 1 to 3 as above.
struct PayoffMatrix {
  std::array<double, 9> entries{};
  double at(int i, int j) const { return entries[static_cast<unsigned>((i - 1) * 3 + (j - 1))]; }
  double& at(int i, int j) { return entries[static_cast<unsigned>((i - 1) * 3 + (j - 1))]; }
};

// The population shares, in the order ALL D, ALL C, TFT.
struct ShareVector {
  double allD = 0;
  double allC = 0;
  double tft = 0;
  friend bool operator==(const ShareVector&, const ShareVector&) = default;
};

// Generations 0 (the start) to generationCount of one run.
using ShareTrajectory = std::array<ShareVector, generationCount + 1>;

// The payoff matrix for 0 < delta < 1.
PayoffMatrix payoffMatrix(double delta);
// The starting shares; TFT takes |1 - allD - allC|, so a rounding residue cannot make it negative.
ShareVector startShares(double allD, double allC);
// The shares of the next generation, computed from the old shares only.
ShareVector replicatorStep(const PayoffMatrix& matrix, ShareVector shares);
// Element 0 is `start`; element g is replicatorStep of element g - 1 with payoffMatrix(delta).
ShareTrajectory shareTrajectory(double delta, ShareVector start);

}  // namespace popshift
