#include <gtest/gtest.h>

#include <random>

#include "core/ErrorStatus.h"
#include "registration/LinearSolver.h"

namespace rovane {
namespace {

class LinearSolverTest : public ::testing::Test {
 protected:
  void SetUp() override { g_errorStatus.Succeed(); }
  void TearDown() override {
    SetLinearSolverBindingForTesting(nullptr);
    g_errorStatus.FailSticky(0, 0);
    g_errorStatus.Succeed();
  }
};

// The determinant of the 3x3 matrix with rows (x_i, y_i, 1).
double Det3(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Solves rows (s_i.x, s_i.y, 1) . (u, v, w) = rhs_i by Cramer's rule.
void Cramer(const CDPoint s[3], const double rhs[3], double out[3]) {
  const double m[3][3] = {{s[0].x, s[0].y, 1}, {s[1].x, s[1].y, 1}, {s[2].x, s[2].y, 1}};
  const double det = Det3(m);
  for (int col = 0; col < 3; ++col) {
    double k[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) k[r][c] = c == col ? rhs[r] : m[r][c];
    out[col] = Det3(k) / det;
  }
}

TEST_F(LinearSolverTest, SystemLibraryProvidesTheSolver) {
  const LinearSolverBinding& binding = ActiveLinearSolverBinding();
  EXPECT_TRUE(binding.libraryLoaded);
  EXPECT_NE(binding.dgesv, nullptr);
}

TEST_F(LinearSolverTest, OnePairGivesAPureShift) {
  const CDPoint target[1] = {{110.0, 20.5}};
  const CDPoint source[1] = {{100.0, 20.5}};
  CDPoint extra[2] = {{3.25, 4.0}, {99.0, 49.0}};
  CQuad quad;
  g_errorStatus.Fail(27, 1);
  ASSERT_EQ(FitQuadFromPointPairs(100, 50, target, source, 1, 7, quad, extra, 2), 1);
  EXPECT_EQ(g_errorStatus.GetCode(), 1);
  EXPECT_EQ(quad, CQuad({10, 0}, {110, 0}, {10, 50}, {110, 50}));
  EXPECT_EQ(extra[0], CDPoint(13.25, 4.0));
  EXPECT_EQ(extra[1], CDPoint(109.0, 49.0));
}

TEST_F(LinearSolverTest, TwoPairsTurnedByNinetyDegrees) {
  // t = (-s.y, s.x) + (5, 7)
  const CDPoint s0{10, 0}, s1{0, 20};
  const CDPoint t0{-0.0 + 5, 10 + 7}, t1{-20 + 5, 0 + 7};
  CLinearSolver solver;
  ASSERT_EQ(solver.SimilarityFromPoints(s0, s1, t0, t1), 1);
  const AffineMap& m = solver.Forward();
  EXPECT_NEAR(m.a, 0, 1e-12);
  EXPECT_NEAR(m.e, 0, 1e-12);
  EXPECT_NEAR(m.b, -1, 1e-12);
  EXPECT_NEAR(m.d, 1, 1e-12);
  EXPECT_NEAR(m.c, 5, 1e-12);
  EXPECT_NEAR(m.f, 7, 1e-12);
  const CDPoint back = solver.Inverse().Apply(t1);
  EXPECT_NEAR(back.x, s1.x, 1e-12);
  EXPECT_NEAR(back.y, s1.y, 1e-12);
}

TEST_F(LinearSolverTest, ThreePairsGiveTheAffineMapOfCramersRule) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> coord(-500.0, 500.0);
  for (int trial = 0; trial < 20; ++trial) {
    CDPoint s[3], t[3];
    for (int i = 0; i < 3; ++i) {
      s[i] = {coord(rng), coord(rng)};
      t[i] = {coord(rng), coord(rng)};
    }
    CLinearSolver solver;
    ASSERT_EQ(solver.AffineFromPoints(s[0], s[1], s[2], t[0], t[1], t[2]), 1);
    const double tx[3] = {t[0].x, t[1].x, t[2].x}, ty[3] = {t[0].y, t[1].y, t[2].y};
    double abc[3], def[3];
    Cramer(s, tx, abc);
    Cramer(s, ty, def);
    const AffineMap& m = solver.Forward();
    const double tol = 1e-9;
    EXPECT_NEAR(m.a, abc[0], tol * (1 + std::abs(abc[0])));
    EXPECT_NEAR(m.b, abc[1], tol * (1 + std::abs(abc[1])));
    EXPECT_NEAR(m.c, abc[2], tol * (1 + std::abs(abc[2])));
    EXPECT_NEAR(m.d, def[0], tol * (1 + std::abs(def[0])));
    EXPECT_NEAR(m.e, def[1], tol * (1 + std::abs(def[1])));
    EXPECT_NEAR(m.f, def[2], tol * (1 + std::abs(def[2])));
    for (int i = 0; i < 3; ++i) {
      const CDPoint back = solver.Inverse().Apply(t[i]);
      EXPECT_NEAR(back.x, s[i].x, 1e-7);
      EXPECT_NEAR(back.y, s[i].y, 1e-7);
    }
  }
}

TEST_F(LinearSolverTest, CollinearSourcePointsFailWithTheUnknownCause) {
  CLinearSolver solver;
  EXPECT_EQ(solver.AffineFromPoints({0, 0}, {1, 2}, {2, 4}, {5, 5}, {6, 6}, {9, 1}), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), 100);
  EXPECT_EQ(g_errorStatus.GetImageNumber(), 0u);
  g_errorStatus.Succeed();
  // Two equal source points make the similarity system singular too; the fit
  // marks the failure at the image.
  const CDPoint targets[2] = {{1, 1}, {5, 5}}, sources[2] = {{3, 3}, {3, 3}};
  CQuad quad;
  EXPECT_EQ(FitQuadFromPointPairs(10, 10, targets, sources, 2, 203, quad, nullptr, 0), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), 100);
  EXPECT_EQ(g_errorStatus.GetImageNumber(), 203u);
}

TEST_F(LinearSolverTest, ThreeUnmovedPointsNeedNoSolve) {
  static int calls = 0;
  calls = 0;
  const LinearSolverBinding counting{
      true, [](const int*, const int*, double*, const int*, int*, double*, const int*, int* info) {
        ++calls;
        *info = 0;
      }};
  SetLinearSolverBindingForTesting(&counting);
  CLinearSolver solver;
  solver.Forward() = AffineMap{2, 0, 1, 0, 2, 1};
  ASSERT_EQ(solver.AffineFromPoints({1, 2}, {3, 4}, {5, 7}, {1, 2}, {3, 4}, {5, 7}), 1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(solver.Forward(), AffineMap::Identity());
  EXPECT_EQ(solver.Inverse(), AffineMap::Identity());
}

TEST_F(LinearSolverTest, MissingLibraryFailsWithCode7EvenWithoutASolve) {
  const LinearSolverBinding missing = LoadLinearSolverBinding("liborvanta-no-such-solver.so.3");
  EXPECT_FALSE(missing.libraryLoaded);
  SetLinearSolverBindingForTesting(&missing);
  CLinearSolver solver;
  EXPECT_EQ(solver.AffineFromPoints({1, 2}, {3, 4}, {5, 7}, {1, 2}, {3, 4}, {5, 7}), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), 7);
  EXPECT_EQ(g_errorStatus.GetMessageText(),
            "The following error has been detected:\nCannot find liblapack.so.3, the system LAPACK library\nInstall "
            "the package liblapack3 (sudo apt-get install liblapack3) or contact Orvanta to get this file.");
  g_errorStatus.Succeed();
  const CDPoint t[1] = {{5, 5}}, s[1] = {{0, 0}};
  CQuad quad;
  EXPECT_EQ(FitQuadFromPointPairs(10, 10, t, s, 1, 4, quad, nullptr, 0), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), 7);
  EXPECT_EQ(g_errorStatus.GetImageNumber(), 4u);
}

TEST_F(LinearSolverTest, LibraryWithoutTheEntryFailsWithTheUnknownCause) {
  const LinearSolverBinding noEntry = LoadLinearSolverBinding("libm.so.6");
  ASSERT_TRUE(noEntry.libraryLoaded);
  EXPECT_EQ(noEntry.dgesv, nullptr);
  SetLinearSolverBindingForTesting(&noEntry);
  CLinearSolver solver;
  EXPECT_EQ(solver.SimilarityFromPoints({0, 0}, {1, 0}, {2, 0}, {3, 0}), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), 100);
}

TEST_F(LinearSolverTest, LibraryIsLoadedOnlyByBareSoname) {
  EXPECT_FALSE(LoadLinearSolverBinding("/lib/x86_64-linux-gnu/liblapack.so.3").libraryLoaded);
  EXPECT_FALSE(LoadLinearSolverBinding("./liblapack.so.3").libraryLoaded);
  EXPECT_FALSE(LoadLinearSolverBinding(nullptr).libraryLoaded);
  EXPECT_TRUE(LoadLinearSolverBinding(kSolverLibrary).libraryLoaded);
}

TEST_F(LinearSolverTest, UnsupportedPairCountsFailAtTheImage) {
  const CDPoint p[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  CQuad quad;
  for (int count : {0, 4, -1}) {
    g_errorStatus.Succeed();
    EXPECT_EQ(FitQuadFromPointPairs(10, 10, p, p, count, 102, quad, nullptr, 0), 0);
    EXPECT_EQ(g_errorStatus.GetCode(), 100);
    EXPECT_EQ(g_errorStatus.GetImageNumber(), 102u);
  }
}

TEST_F(LinearSolverTest, ThreePairsPlaceTheCornersRounded) {
  // A scale by 1.5 and a shift by (0.0004, -0.0006): the corners are rounded.
  const CDPoint s[3] = {{0, 0}, {10, 0}, {0, 10}};
  CDPoint t[3];
  for (int i = 0; i < 3; ++i) t[i] = s[i] * 1.5 + CDPoint{0.0004, -0.0006};
  CQuad quad;
  ASSERT_EQ(FitQuadFromPointPairs(20, 30, t, s, 3, 2, quad, nullptr, 0), 1);
  const double k = 0.001;
  EXPECT_EQ(quad, CQuad({0, -1 * k}, {30000 * k, -1 * k}, {0, 44999 * k}, {30000 * k, 44999 * k}));
}

TEST_F(LinearSolverTest, MapPointRounds) {
  CLinearSolver solver;
  solver.Forward() = AffineMap{1, 0, 0.0625, 0, 1, -0.0625};
  CDPoint out;
  solver.MapPoint({1, 1}, out);
  EXPECT_EQ(out, CDPoint(1063 * 0.001, 938 * 0.001));
}

TEST_F(LinearSolverTest, InvertAffineOfASingularForwardMapReturnsZero) {
  CLinearSolver solver;
  solver.Forward() = AffineMap{1, 2, 0, 2, 4, 0};
  EXPECT_EQ(solver.InvertAffine(), 0);
  EXPECT_EQ(solver.Inverse(), AffineMap::Identity());
  EXPECT_EQ(g_errorStatus.GetCode(), 1);
}

}  // namespace
}  // namespace rovane
