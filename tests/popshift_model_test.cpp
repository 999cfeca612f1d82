// The payoff matrix and the replicator dynamics of popshift against figures worked out by hand and,
// for the bit-exact rows, by an independent evaluation of the same formulas in plain IEEE doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "popshift/replicator_model.h"

namespace popshift {
namespace {

// Rows and columns run ALL D, TFT, ALL C, which is not the field order of ShareVector (ALL D, ALL
// C, TFT). With delta 0.5 a steady payoff p sums to p / (1 - 0.5) = 2p: mutual defection gives 2,
// mutual cooperation 6. ALL D against TFT earns 5 once and 1 afterwards, 5 + 0.5 / 0.5 = 6.
TEST(PayoffMatrix, DeltaOneHalfGivesTheWholeNumbers) {
  const PayoffMatrix a = payoffMatrix(0.5);
  const double expected[3][3] = {{2, 6, 10}, {1, 6, 6}, {0, 6, 6}};
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      // at() counts from 1, the expected array from 0. EXPECT_EQ on doubles allows no rounding
      // difference.
      EXPECT_EQ(a.at(i, j), expected[i - 1][j - 1]) << "entry (" << i << "," << j << ")";
    }
  }
}

TEST(PayoffMatrix, DeltaNineTenthsIsBitExact) {
  // 1 - 0.9 is 0.09999999999999998, so every entry sits a few units in the last place high.
  const PayoffMatrix a = payoffMatrix(0.9);
  const double expected[3][3] = {{0x1.4000000000001p+3, 0x1.c000000000001p+3, 0x1.9000000000002p+5},
                                 {0x1.2000000000001p+3, 0x1.e000000000002p+4, 0x1.e000000000002p+4},
                                 {0, 0x1.e000000000002p+4, 0x1.e000000000002p+4}};
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(a.at(i, j), expected[i - 1][j - 1]) << "entry (" << i << "," << j << ")";
    }
  }
}

TEST(PayoffMatrix, TinyDeltaLeavesTheFirstRoundPayoffs) {
  // 1 - 1e-300 rounds to exactly 1, so the division changes nothing and 5 + 1e-300 stays 5. Only
  // TFT against ALL D, whose first round pays 0, still shows the tiny later term.
  const PayoffMatrix a = payoffMatrix(1e-300);
  EXPECT_EQ(a.at(matrixAllD, matrixTft), 5.0);
  EXPECT_EQ(a.at(matrixTft, matrixAllD), 1e-300);
  EXPECT_EQ(a.at(matrixAllD, matrixAllD), 1.0);
  EXPECT_EQ(a.at(matrixAllD, matrixAllC), 5.0);
  EXPECT_EQ(a.at(matrixTft, matrixTft), 3.0);
  EXPECT_EQ(a.at(matrixAllC, matrixAllD), 0.0);
}

TEST(PayoffMatrix, DeltaJustBelowOneStaysFinite) {
  // The largest double below 1 is 1 - 2^-53, so 1 - delta is 2^-53 and not zero. The largest entry
  // is then 5 * 2^53, about 4.5e16, just under the bound checked last.
  const double delta = std::nextafter(1.0, 0.0);
  const PayoffMatrix a = payoffMatrix(delta);
  for (const double entry : a.entries) {
    EXPECT_TRUE(std::isfinite(entry));
    EXPECT_GE(entry, 0.0);
  }
  EXPECT_LT(a.at(matrixAllD, matrixAllC), 5e16);
}

TEST(StartShares, TftTakesTheRestWithoutASign) {
  struct Case {
    double allD, allC, tft;
  } const cases[] = {
      {0.2, 0.3, 0.5},
      {1, 0, 0},
      {0, 0, 1},
      {0, 0.25, 0.75},
      // 1 - 0.064 - 0.936 is -1.1102230246251565e-16 in doubles: the residue loses its sign.
      {0.064, 0.936, 0x1p-53},
  };
  for (const Case& c : cases) {
    const ShareVector s = startShares(c.allD, c.allC);
    EXPECT_EQ(s.allD, c.allD);
    EXPECT_EQ(s.allC, c.allC);
    // EXPECT_EQ takes -0.0 and 0.0 as equal, so only the residue row can catch a lost sign rule.
    EXPECT_EQ(s.tft, c.tft) << "ALL D " << c.allD << ", ALL C " << c.allC;
  }
}

TEST(ReplicatorStep, FirstStepAtDeltaOneHalf) {
  // Fitnesses 6.4 (ALL D), 5.0 (TFT), 4.8 (ALL C); mean 5.22.
  const ShareVector next = replicatorStep(payoffMatrix(0.5), ShareVector{0.2, 0.3, 0.5});
  // Each new share is the old share times its fitness over the mean: 0.2 * 6.4 = 1.28 for ALL D,
  // 0.3 * 4.8 = 1.44 for ALL C.
  EXPECT_NEAR(next.allD, 1.28 / 5.22, 1e-15);
  EXPECT_NEAR(next.allC, 1.44 / 5.22, 1e-15);
  EXPECT_NEAR(next.tft, 2.5 / 5.22, 1e-15);
  // The parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(next, (ShareVector{0x1.f6310aca0dbb6p-3, 0x1.1a7b9611a7b95p-2, 0x1.ea6be4895168ep-2}));
}

TEST(ShareTrajectory, BitExactAgainstPlainDoubleEvaluation) {
  struct Case {
    double delta;
    ShareVector start, first, last;
  } const cases[] = {
      {0.5,
       {0.2, 0.3, 0.5},
       {0x1.f6310aca0dbb6p-3, 0x1.1a7b9611a7b95p-2, 0x1.ea6be4895168ep-2},
       {0x1.ffffffffff580p-1, 0x1.6d920c234aa2ep-792, 0x1.4fefeadbaf401p-42}},
      {0.9,
       {0.2, 0.3, 0.5},
       {0x1.8acb90f6bf3aap-3, 0x1.2818acb90f6bfp-2, 0x1.0940c565c87b6p-1},
       {0x1.16621c6f1c55bp-19, 0x1.026b15ac5f129p-2, 0x1.7eca2f91495afp-1}},
      {0.9, {0, 0.25, 0.75}, {0, 0.25, 0x1.8000000000001p-1}, {0, 0.25, 0x1.8000000000001p-1}},
  };
  for (const Case& c : cases) {
    const ShareTrajectory t = shareTrajectory(c.delta, c.start);
    SCOPED_TRACE(testing::Message() << "delta " << c.delta << ", start ALL D " << c.start.allD
                                    << ", ALL C " << c.start.allC);
    // Entry 0 is the start itself, so entry 50 is the result of fifty steps.
    EXPECT_EQ(t[0], c.start);
    EXPECT_EQ(t[1], c.first);
    EXPECT_EQ(t[50], c.last);
  }
}

TEST(ShareTrajectory, FiguresOfFiftyGenerations) {
  const ShareTrajectory half = shareTrajectory(0.5, ShareVector{0.2, 0.3, 0.5});
  EXPECT_NEAR(half[50].allD, 1.0, 1e-12);
  EXPECT_LT(half[50].allC, 1e-12);
  EXPECT_LT(half[50].tft, 1e-12);

  const ShareTrajectory nine = shareTrajectory(0.9, ShareVector{0.2, 0.3, 0.5});
  // The tolerance is half a unit in the seventh decimal, the last digit given.
  EXPECT_NEAR(nine[50].allD, 0.0000021, 5e-8);
  EXPECT_NEAR(nine[50].allC, 0.2523616, 5e-8);
  EXPECT_NEAR(nine[50].tft, 0.7476363, 5e-8);
}

// A strategy that holds the whole population has the mean fitness as its own, so its share is
// multiplied by exactly 1 and the absent ones stay at 0.
TEST(ShareTrajectory, PureStartsAreFixedPoints) {
  const ShareVector pure[] = {{1, 0, 0}, {0, 0, 1}};
  for (const double delta : {0.0001, 0.5, 0.9, 0.9999}) {
    for (const ShareVector& start : pure) {
      const ShareTrajectory t = shareTrajectory(delta, start);
      for (int g = 0; g <= generationCount; ++g) {
        ASSERT_EQ(t[static_cast<unsigned>(g)], start)
            << "delta " << delta << ", generation " << g << ", ALL D " << start.allD;
      }
    }
  }
}

TEST(ShareTrajectory, CooperatorsWithoutDefectorsStayPut) {
  for (const double delta : {0.1, 0.5, 0.95}) {
    // Without ALL D, TFT and ALL C earn the same, so neither gains. The tolerance is needed
    // because rounding may move a share by a last-place unit, as TFT does at delta 0.9 in the
    // bit-exact cases.
    const ShareTrajectory t = shareTrajectory(delta, ShareVector{0, 0.25, 0.75});
    for (const ShareVector& s : t) {
      EXPECT_EQ(s.allD, 0.0);
      EXPECT_NEAR(s.allC, 0.25, 1e-15);
      EXPECT_NEAR(s.tft, 0.75, 1e-15);
    }
  }
}

}  // namespace
}  // namespace popshift
