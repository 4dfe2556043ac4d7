#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ErrorStatus.h"
#include "registration/LensModel.h"
#include "registration/LensTestSupport.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

using test::Camera;
using test::Direction;

using Directions = std::vector<std::pair<double, double>>;

// Flag pairs of scene directions (longitude, latitude in degrees) seen by two cameras.
void PhotographPairs(const Camera& one, const Camera& two, const Directions& directions, std::vector<CDPoint>& a,
                     std::vector<CDPoint>& b) {
  for (const auto& [lon, lat] : directions) {
    CDPoint p, q;
    ASSERT_TRUE(one.Photograph(Direction(lon, lat), p)) << lon << " " << lat;
    ASSERT_TRUE(two.Photograph(Direction(lon, lat), q)) << lon << " " << lat;
    a.push_back(p);
    b.push_back(q);
  }
}

const Directions kSevenDirections = {{8, 0}, {12, 20}, {15, -8}, {20, 28}, {24, 5}, {27, -5}, {18, 14}};

class LensSolverTest : public ::testing::Test {
 protected:
  test::RunningState running;
};

struct PinholeCase {
  const char* name;
  int cameraWidth, cameraHeight;  // the photo as the lens saw it
  double film;                    // its 35 mm frame width
  double pan;                     // between the two photos, degrees
  int portrait;                   // the photos are handed over turned by +90 degrees
};

class LensSolverPinholeTest : public LensSolverTest, public ::testing::WithParamInterface<PinholeCase> {};

TEST_P(LensSolverPinholeTest, FindsFocalLengthAndTiltOfA28mmLensTilted10Degrees) {
  const PinholeCase& c = GetParam();
  const double f = c.cameraWidth * 28.0 / c.film;
  const Camera one{f, 0.0, 10.0, c.cameraWidth, c.cameraHeight}, two{f, c.pan, 10.0, c.cameraWidth, c.cameraHeight};
  std::vector<CDPoint> a, b;
  const double k = c.pan / 35.0;  // keep the directions inside the overlap
  Directions directions;
  for (const auto& [lon, lat] : kSevenDirections) directions.push_back({lon * k, lat});
  PhotographPairs(one, two, directions, a, b);
  int width = c.cameraWidth, height = c.cameraHeight;
  if (c.portrait) {
    // The run turns such photos by -90 degrees before solving: hand over
    // what the camera saw turned back by +90.
    CLensModel::RotatePoints(a.data(), 7, 0, c.cameraWidth, 90);
    CLensModel::RotatePoints(b.data(), 7, 0, c.cameraWidth, 90);
    std::swap(width, height);
  }
  const std::vector<CDPoint> givenA = a, givenB = b;
  CLensModel model;
  LensParameters lens;
  ASSERT_EQ(model.SolveLensFromFlags(lens, a.data(), b.data(), nullptr, 7, 2, width, height, c.portrait), 1)
      << g_errorStatus.GetCode();
  EXPECT_NEAR(lens.focalLength, 28.0, 0.5);
  EXPECT_NEAR(lens.tilt, 10.0, 0.5);
  EXPECT_EQ(lens.fisheye, 0);
  EXPECT_EQ(lens.distortion, 0);
  EXPECT_EQ(lens.misalignmentH, 0);
  EXPECT_EQ(lens.misalignmentV, 0);
  // The caller's flags are left as they were.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(a[i], givenA[i]);
    EXPECT_EQ(b[i], givenB[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Orientations, LensSolverPinholeTest,
                         ::testing::Values(PinholeCase{"Landscape", 1500, 1000, 36.0, 35.0, 0},
                                           PinholeCase{"Portrait", 1000, 1500, 24.0, 25.0, 0},
                                           PinholeCase{"PortraitColumn", 1000, 1500, 24.0, 25.0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Level photos of a pinhole camera, flags on exact scene points spread over
// the overlap: the camera's focal length within 0.5 %, level, no distortion.
// Narrow overlaps are where Newton steps from the shortest lens once ran to
// its bound and a distortion took the lens's place.
struct LevelCase {
  const char* name;
  int width, height;
  double focal;  // mm, "35 mm" film
  double pan;    // degrees between the photos
  friend void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }
};

class LensSolverLevelTest : public LensSolverTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LensSolverLevelTest, FindsTheFocalLengthOfALevelCamera) {
  const LevelCase& c = GetParam();
  const double f = std::max(c.width, c.height) * c.focal / 36.0;
  const Camera one{f, 0.0, 0.0, c.width, c.height}, two{f, c.pan, 0.0, c.width, c.height};
  const double fov = 2.0 * std::atan(c.width / 2.0 / f) * 57.29577951308232;
  const double halfHeight = std::atan(c.height / 2.0 / f);
  const double across[7] = {-0.9, -0.5, 0.0, 0.45, 0.9, -0.2, 0.7};
  const double up[7] = {-0.8, 0.85, -0.15, 0.6, 0.05, 0.35, -0.55};
  Directions directions;
  for (int k = 0; k < 7; ++k) {
    const double longitude = c.pan / 2.0 + across[k] * 0.4 * (fov - c.pan);
    // A latitude inside both photos: at most that of the upper or lower
    // edge of the photo that sees the point further from its axis.
    const double offAxis = std::max(std::fabs(longitude), std::fabs(longitude - c.pan)) / 57.29577951308232;
    directions.push_back(
        {longitude, std::atan(up[k] * 0.8 * std::tan(halfHeight) * std::cos(offAxis)) * 57.29577951308232});
  }
  std::vector<CDPoint> a, b;
  PhotographPairs(one, two, directions, a, b);
  CLensModel model;
  LensParameters lens;
  ASSERT_EQ(model.SolveLensFromFlags(lens, a.data(), b.data(), nullptr, 7, 2, c.width, c.height, 0), 1);
  EXPECT_NEAR(lens.focalLength, c.focal, 0.005 * c.focal);
  EXPECT_NEAR(lens.tilt, 0.0, 0.2);
  EXPECT_EQ(lens.distortion, 0);
  EXPECT_EQ(lens.fisheye, 0);
  EXPECT_EQ(lens.misalignmentH, 0);
  EXPECT_EQ(lens.misalignmentV, 0);
}

INSTANTIATE_TEST_SUITE_P(Cameras, LensSolverLevelTest,
                         ::testing::Values(LevelCase{"At50mm640Pan24", 640, 427, 50.0, 24.0},
                                           LevelCase{"At50mm640Pan30", 640, 427, 50.0, 30.0},
                                           LevelCase{"At50mm640Pan34", 640, 427, 50.0, 34.0},
                                           LevelCase{"At25_7mm800Pan40", 800, 533, 25.7, 40.0},
                                           LevelCase{"At25_7mm800Pan55", 800, 533, 25.7, 55.0},
                                           LevelCase{"At25_7mm800Pan62", 800, 533, 25.7, 62.0},
                                           LevelCase{"PortraitAt35mm427Pan20", 427, 640, 35.0, 20.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LensSolverTest, BothOverlapsOfThreePhotosCountInOneError) {
  const double f = 1500 * 35.0 / 36.0;
  const Camera one{f, 0.0, -5.0, 1500, 1000}, two{f, 30.0, -5.0, 1500, 1000}, three{f, 60.0, -5.0, 1500, 1000};
  std::vector<CDPoint> a, b12, b23, c;
  PhotographPairs(one, two, {{6, -10}, {12, 10}, {18, -2}, {23, 9}}, a, b12);
  PhotographPairs(two, three, {{37, 8}, {42, -12}, {47, 3}, {53, 8}}, b23, c);
  std::vector<CDPoint> b = b12;
  b.insert(b.end(), b23.begin(), b23.end());
  CLensModel model;
  LensParameters lens;
  ASSERT_EQ(model.SolveLensFromFlags(lens, a.data(), b.data(), c.data(), 4, 3, 1500, 1000, 0), 1);
  EXPECT_NEAR(lens.focalLength, 35.0, 0.5);
  EXPECT_NEAR(lens.tilt, -5.0, 0.5);
  EXPECT_EQ(lens.fisheye, 0);
}

TEST_F(LensSolverTest, RecognisesAnEquisolidFisheye) {
  const double f = 1500 * 16.0 / 36.0;  // 16 mm
  Camera one{f, 0.0, 0.0, 1500, 1000}, two{f, 60.0, 0.0, 1500, 1000};
  one.fisheye = two.fisheye = true;
  std::vector<CDPoint> a, b;
  PhotographPairs(one, two, {{14, 0}, {20, 30}, {28, -25}, {34, 12}, {40, -8}, {46, 24}, {30, 40}}, a, b);
  CLensModel model;
  LensParameters lens;
  ASSERT_EQ(model.SolveLensFromFlags(lens, a.data(), b.data(), nullptr, 7, 2, 1500, 1000, 0), 1);
  EXPECT_EQ(lens.fisheye, 1);
  EXPECT_NEAR(lens.focalLength, 16.0, 0.5);
  EXPECT_NEAR(lens.tilt, 0.0, 0.5);
}

TEST_F(LensSolverTest, TooFewFlagPairsCannotGiveALens) {
  const double f = 1500 * 28.0 / 36.0;
  const Camera one{f, 0.0, 10.0, 1500, 1000}, two{f, 35.0, 10.0, 1500, 1000};
  std::vector<CDPoint> a, b;
  PhotographPairs(one, two, kSevenDirections, a, b);
  std::vector<CDPoint> b3 = b;
  b3.insert(b3.end(), b.begin(), b.end());
  struct Case {
    int n, type;
  };
  // One pair; two photos with three pairs (their error would mean nothing);
  // three photos with one pair per overlap.
  for (const Case& k : {Case{1, 2}, Case{3, 2}, Case{1, 3}}) {
    g_errorStatus.Succeed();
    CLensModel model;
    LensParameters lens;
    lens.focalLength = -7;
    EXPECT_EQ(model.SolveLensFromFlags(lens, a.data(), k.type == 3 ? b3.data() : b.data(), a.data(), k.n, k.type, 1500,
                                       1000, 0),
              0);
    EXPECT_EQ(g_errorStatus.GetCode(), kStatusNoLensSetting);
    EXPECT_EQ(lens.focalLength, -7);
    EXPECT_EQ(g_errorStatus.GetMessageText(),
              "The following error has been detected:\nUnable to find the lens setting for these photos.\nVerify that "
              "you have not placed flags on points situated above 90 degree or below -90 degrees from horizon line. "
              "Also note that fisheye lenses with more than 180 degrees field of view are not supported.");
  }
  // No pairs at all, or a project type without a lens to solve.
  for (const Case& k : {Case{0, 2}, Case{7, 4}}) {
    g_errorStatus.Succeed();
    CLensModel model;
    LensParameters lens;
    EXPECT_EQ(model.SolveLensFromFlags(lens, a.data(), b.data(), a.data(), k.n, k.type, 1500, 1000, 0), 0);
    EXPECT_EQ(g_errorStatus.GetCode(), kStatusUnknown);
  }
}

TEST_F(LensSolverTest, ReadsAtMostSevenPairsWhateverTheFlagCount) {
  const double f = 1500 * 28.0 / 36.0;
  const Camera one{f, 0.0, 10.0, 1500, 1000}, two{f, 35.0, 10.0, 1500, 1000};
  std::vector<CDPoint> a, b;
  PhotographPairs(one, two, kSevenDirections, a, b);
  // Twelve flags counted, seven points handed over: the rest would be
  // outside the arrays (the sanitizer build catches a read there).
  CLensModel model;
  LensParameters lens;
  ASSERT_EQ(model.SolveLensFromFlags(lens, a.data(), b.data(), nullptr, 12, 2, 1500, 1000, 0), 1);
  EXPECT_NEAR(lens.focalLength, 28.0, 0.5);
}

TEST_F(LensSolverTest, SmallPhotosGetNoMisalignment) {
  // 90 x 60 pixels: a hundredth of a side is no whole pixel.
  const double f = 90 * 28.0 / 36.0;
  const Camera one{f, 0.0, 10.0, 90, 60}, two{f, 35.0, 10.0, 90, 60};
  std::vector<CDPoint> a, b;
  PhotographPairs(one, two, kSevenDirections, a, b);
  // Disturb the flags so that the misalignment search would be tried.
  for (size_t i = 0; i < a.size(); ++i) a[i].x += (i % 2 ? 1.5 : -1.5);
  CLensModel model;
  LensParameters lens;
  ASSERT_EQ(model.SolveLensFromFlags(lens, a.data(), b.data(), nullptr, 7, 2, 90, 60, 0), 1);
  EXPECT_EQ(lens.misalignmentH, 0);
  EXPECT_EQ(lens.misalignmentV, 0);
  EXPECT_TRUE(std::isfinite(lens.focalLength));
}

TEST_F(LensSolverTest, ProgressCountsTheFactorsUpTo100) {
  const double f = 1500 * 28.0 / 36.0;
  const Camera one{f, 0.0, 10.0, 1500, 1000}, two{f, 35.0, 10.0, 1500, 1000};
  std::vector<CDPoint> a, b;
  PhotographPairs(one, two, kSevenDirections, a, b);
  test::RecordingSink sink;
  CLensModel model(&sink);
  LensParameters lens;
  ASSERT_EQ(model.SolveLensFromFlags(lens, a.data(), b.data(), nullptr, 7, 2, 1500, 1000, 0), 1);
  std::vector<intptr_t> percents;
  for (const auto& m : sink.Messages()) {
    EXPECT_EQ(m.msg, WM_WARPFACTORS_PROGRESS);
    EXPECT_EQ(m.wParam, 0u);
    percents.push_back(m.lParam);
  }
  // 42 factors (27 rectilinear, 15 fisheye), 100 k / 40 each, repeats not sent.
  std::vector<intptr_t> expected;
  for (int k = 0; k < 42; ++k) {
    const intptr_t p = std::min(100, 100 * k / 40);
    if (expected.empty() || expected.back() != p) expected.push_back(p);
  }
  EXPECT_EQ(percents, expected);
  EXPECT_EQ(percents.back(), 100);
}

// Stops the run when the solver reports a given percent.
class StoppingSink : public test::RecordingSink {
 public:
  explicit StoppingSink(intptr_t at) : m_at(at) {}
  void notify(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
    RecordingSink::notify(msg, wParam, lParam);
    if (msg != WM_RUN_STOPPED && lParam >= m_at) g_stopRequested.store(1);
  }

 private:
  intptr_t m_at;
};

TEST_F(LensSolverTest, AStopRequestEndsTheSweepWithTheStopStatus) {
  const double f = 1500 * 28.0 / 36.0;
  const Camera one{f, 0.0, 10.0, 1500, 1000}, two{f, 35.0, 10.0, 1500, 1000};
  std::vector<CDPoint> a, b;
  PhotographPairs(one, two, kSevenDirections, a, b);
  StoppingSink sink(20);
  CLensModel model(&sink);
  LensParameters lens;
  EXPECT_EQ(model.SolveLensFromFlags(lens, a.data(), b.data(), nullptr, 7, 2, 1500, 1000, 0), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), kStatusStopped);
  EXPECT_EQ(g_stopAcknowledged.load(), 1);
  const auto ids = sink.Ids();
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.back(), WM_RUN_STOPPED);
  EXPECT_EQ(sink.Messages()[ids.size() - 2].lParam, 20);
}

}  // namespace
}  // namespace rovane
