#include "popshift/replicator_model.h"

#include <cmath>

namespace popshift {

PayoffMatrix payoffMatrix(double delta) {
  // Each entry is evaluated in its own form; the two where TFT meets ALL D pay the first round and
  // then P for the expected delta / (1 - delta) rounds after it.
  PayoffMatrix matrix;
  matrix.at(matrixAllD, matrixAllD) = punishment / (1 - delta);
  matrix.at(matrixAllD, matrixTft) = (delta / (1 - delta)) * punishment + temptation;
  matrix.at(matrixAllD, matrixAllC) = temptation / (1 - delta);
  matrix.at(matrixTft, matrixAllD) = (delta / (1 - delta)) * punishment + sucker;
  matrix.at(matrixTft, matrixTft) = reward / (1 - delta);
  matrix.at(matrixTft, matrixAllC) = reward / (1 - delta);
  matrix.at(matrixAllC, matrixAllD) = sucker / (1 - delta);
  matrix.at(matrixAllC, matrixTft) = reward / (1 - delta);
  matrix.at(matrixAllC, matrixAllC) = reward / (1 - delta);
  return matrix;
}

ShareVector startShares(double allD, double allC) {
  return ShareVector{allD, allC, std::fabs(1 - allD - allC)};
}

ShareVector replicatorStep(const PayoffMatrix& matrix, ShareVector shares) {
  const double xD = shares.allD;
  const double xC = shares.allC;
  const double xT = shares.tft;
  // Partners in the order ALL D, TFT, ALL C, summed left to right.
  const auto fitness = [&](int strategy) {
    return xD * matrix.at(strategy, matrixAllD) + xT * matrix.at(strategy, matrixTft) +
           xC * matrix.at(strategy, matrixAllC);
  };
  const double fD = fitness(matrixAllD);
  const double fT = fitness(matrixTft);
  const double fC = fitness(matrixAllC);
  const double mean = xD * fD + xT * fT + xC * fC;
  return ShareVector{fD * xD / mean, fC * xC / mean, fT * xT / mean};
}

ShareTrajectory shareTrajectory(double delta, ShareVector start) {
  const PayoffMatrix matrix = payoffMatrix(delta);
  ShareTrajectory trajectory;
  trajectory[0] = start;
  for (int g = 1; g <= generationCount; ++g) {
    trajectory[static_cast<unsigned>(g)] =
        replicatorStep(matrix, trajectory[static_cast<unsigned>(g - 1)]);
  }
  return trajectory;
}

}  // namespace popshift
