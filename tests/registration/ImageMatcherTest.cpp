#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <thread>
#include <vector>

#include "core/ErrorStatus.h"
#include "registration/BicubicSample.h"
#include "registration/ImageMatcher.h"
#include "registration/TestImages.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

using test::MakeColour;
using test::MakeGrey;
using test::RecordingSink;

// A smooth texture (wavelengths of 25 to 50 pixels) for whole-image matches,
// and a finer one for the Flag Assistant's small patch; both stay clear of
// white. Coordinates are (x, y) with y from the bottom.
double Smooth(double x, double y) {
  return 127 + 50 * std::sin(0.21 * x + 0.05 * y) + 40 * std::sin(0.07 * x - 0.23 * y + 1.0) +
         30 * std::cos(0.13 * x + 0.17 * y + 2.0);
}
double Fine(double x, double y) {
  // Six waves of 11 to 18 pixels in unrelated directions: no short period, so
  // a small patch has one clear match.
  static const double waves[6][4] = {{0.35, 0.30, 0.0, 24}, {-0.20, 0.41, 1.0, 22},  {0.52, -0.11, 2.0, 20},
                                     {0.12, 0.50, 3.0, 20}, {-0.44, -0.25, 4.0, 18}, {0.29, -0.43, 5.0, 18}};
  double v = 127;
  for (const auto& w : waves) v += w[3] * std::sin(w[0] * x + w[1] * y + w[2]);
  return v;
}
int ToByte(double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 250); }

// The reference holds the texture at its own pixel positions; the moving
// image holds the texture at the positions where the rigid map of (x0, y0,
// theta) about the moving image's centre puts its pixels: resampled by the
// test's own arithmetic, not by the matcher's.
std::unique_ptr<CRasterImage> Reference(int w, int h, double (*f)(double, double)) {
  return MakeGrey(w, h, [&](int x, int yTop) { return ToByte(f(x, h - 1 - yTop)); });
}
std::unique_ptr<CRasterImage> Moving(int w, int h, double x0, double y0, double theta, double (*f)(double, double)) {
  const double c = std::cos(theta), s = std::sin(theta), cx = w / 2.0, cy = h / 2.0;
  return MakeGrey(w, h, [&](int x, int yTop) {
    const double sx = x, sy = h - 1 - yTop;
    return ToByte(f(c * (sx - cx) - s * (sy - cy) + x0, s * (sx - cx) + c * (sy - cy) + y0));
  });
}

std::vector<SamplePoint> GridSamples(const CRasterImage& image, int n) {
  std::vector<SamplePoint> samples(n);
  COverlapSampler sampler;
  const int got =
      sampler.SampleGridPointsAll(image, {0, 0}, {double(image.Width()), double(image.Height())}, samples.data(), n);
  samples.resize(got);
  return samples;
}

CQuad ExpectedQuad(int w, int h, double x0, double y0, double theta) {
  const AffineMap m = CImageMatcher::RigidMap(x0, y0, theta, {w / 2.0, h / 2.0});
  return CQuad(m.Apply({0, 0}), m.Apply({double(w), 0}), m.Apply({0, double(h)}), m.Apply({double(w), double(h)}));
}

class ImageMatcherTest : public test::InsideRun {};

TEST(CorrelationScore, Cases) {
  struct Case {
    std::vector<int> a, b;
    int excluded;
    double score;
    int used;
  };
  const Case cases[] = {
      {{7, 7, 7}, {7, 7, 7}, 255, 1.0, 3},              // both flat
      {{100, 100, 100}, {1, 5, 9}, 255, 0.0, 3},        // flat reference, textured samples
      {{1, 2, 3, 4}, {10, 20, 30, 40}, 255, 1.0, 4},    // perfectly correlated
      {{1, 2, 3, 4}, {40, 30, 20, 10}, 255, -1.0, 4},   // anti-correlated keeps its sign
      {{1, 255, 3, 4}, {10, 99, 30, 40}, 255, 1.0, 3},  // the excluded read value is left out
      {{1, 1000, 3}, {10, 99, 30}, 1000, 1.0, 2},       // the twins' no-data value
      {{765, 765}, {1, 2}, 765, 0.0, 0},                // nothing left
      {{1, 2, 3, 4}, {10, 30, 20, 40}, 255, 0.64, 4},   // cov 10, variances 1.25 and 125
  };
  for (const Case& c : cases) {
    int n = static_cast<int>(c.a.size());
    EXPECT_NEAR(CorrelationScore(c.a.data(), c.b.data(), n, c.excluded), c.score, 1e-12);
    EXPECT_EQ(n, c.used);
  }
}

TEST(ImageMatcherSetup, AngleRangeAndRigidMap) {
  EXPECT_NEAR(CImageMatcher::AngleRangeRadians(6.0), 0.10472, 1e-12);
  EXPECT_NEAR(CImageMatcher::AngleRangeRadians(36.0), 0.62832, 1e-12);
  EXPECT_EQ(CImageMatcher::AngleRangeRadians(0.0), 0.0);
  // The map turns about the centre point and puts it at (x, y).
  const AffineMap m = CImageMatcher::RigidMap(50, 60, 0.3, {10, 20});
  const CDPoint c = m.Apply({10, 20});
  EXPECT_NEAR(c.x, 50, 1e-12);
  EXPECT_NEAR(c.y, 60, 1e-12);
  const CDPoint p = m.Apply({11, 20});
  EXPECT_NEAR(p.x, 50 + std::cos(0.3), 1e-12);
  EXPECT_NEAR(p.y, 60 + std::sin(0.3), 1e-12);
}

TEST_F(ImageMatcherTest, RecoversAKnownShiftAndAngleOfAResampledTexture) {
  const int W = 200, H = 150;
  // Shift (37.4, -12.7) from (180, 140); 4.5 degrees lies on the angle lattice
  // of a 6 degree search (6 degrees less one sub-pixel step of 1.5).
  const double x0 = 180 + 37.4, y0 = 140 - 12.7, theta = 0.10472 - 0.02618;
  auto reference = Reference(360, 280, Smooth);
  auto moving = Moving(W, H, x0, y0, theta, Smooth);
  const std::vector<SamplePoint> samples = GridSamples(*moving, 300);
  CImageMatcher matcher;
  CQuad quad;
  ASSERT_EQ(matcher.MatchImages(*reference, *moving, {215, 130}, {W / 2.0, H / 2.0}, 0.0, 8, 8, 8, 8, 6.0, quad,
                                samples.data(), static_cast<int>(samples.size()), 2),
            1);
  EXPECT_EQ(g_errorStatus.GetCode(), 1);
  const CQuad expected = ExpectedQuad(W, H, x0, y0, theta);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(quad.p[k].x, expected.p[k].x, 0.35) << k;
    EXPECT_NEAR(quad.p[k].y, expected.p[k].y, 0.35) << k;
    // Corners are kept to a thousandth.
    EXPECT_EQ(quad.p[k].x, RoundToThousandth(quad.p[k].x));
  }
  const double angle = std::atan2(quad.p[1].y - quad.p[0].y, quad.p[1].x - quad.p[0].x);
  EXPECT_NEAR(angle, theta, 2e-5);
}

TEST_F(ImageMatcherTest, RecoversAShiftInColour) {
  const int W = 160, H = 120;
  const double x0 = 150 - 21.6, y0 = 110 + 9.2;
  auto colour = [](double (*f)(double, double), int w, int h, double dx, double dy) {
    return MakeColour(w, h, [=](int x, int yTop) {
      const double v = f(x + dx, h - 1 - yTop + dy);
      return test::Bgr{ToByte(v), ToByte(0.6 * v + 40), ToByte(250 - v)};
    });
  };
  auto reference = colour(Smooth, 300, 220, 0, 0);
  auto moving = colour(Smooth, W, H, x0 - W / 2.0, y0 - H / 2.0);
  const std::vector<SamplePoint> samples = GridSamples(*moving, 250);
  CImageMatcher matcher;
  CQuad quad;
  ASSERT_EQ(matcher.MatchImages(*reference, *moving, {130, 115}, {W / 2.0, H / 2.0}, 0.0, 10, 10, 10, 10, 0.0, quad,
                                samples.data(), static_cast<int>(samples.size()), 3),
            1);
  const CQuad expected = ExpectedQuad(W, H, x0, y0, 0.0);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(quad.p[k].x, expected.p[k].x, 0.35) << k;
    EXPECT_NEAR(quad.p[k].y, expected.p[k].y, 0.35) << k;
  }
  // A range of 0 degrees keeps the start angle in both passes.
  EXPECT_EQ(quad.p[0].y, quad.p[1].y);
}

TEST_F(ImageMatcherTest, ResultDoesNotDependOnTheNumberOfThreads) {
  const int W = 200, H = 150;
  auto reference = Reference(360, 280, Smooth);
  auto moving = Moving(W, H, 211.3, 133.8, 0.05, Smooth);
  const std::vector<SamplePoint> samples = GridSamples(*moving, 300);
  CQuad quads[2];
  const int threads[2] = {1, 4};
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    CImageMatcher matcher;
    ASSERT_EQ(matcher.MatchImages(*reference, *moving, {208, 136}, {W / 2.0, H / 2.0}, 0.0, 8, 8, 8, 8, 6.0, quads[t],
                                  samples.data(), static_cast<int>(samples.size()), 2),
              1);
  }
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_EQ(quads[0], quads[1]);
}

// On a flat reference every position scores 0: the first position in loop
// order (smallest y, then smallest x, then smallest angle) wins each pass.
TEST_F(ImageMatcherTest, TiesKeepTheFirstPositionInLoopOrder) {
  const int W = 60, H = 40;
  auto reference = MakeGrey(300, 200, [](int, int) { return 100; });
  auto moving = Moving(W, H, 0, 0, 0, Smooth);
  const std::vector<SamplePoint> samples = GridSamples(*moving, 100);
  CImageMatcher matcher;
  CQuad quad;
  // x from 50 - 3 to 50 + 4, y from 40 - 6 to 40 + 5, angles -6..6 degrees.
  ASSERT_EQ(matcher.MatchImages(*reference, *moving, {50, 40}, {W / 2.0, H / 2.0}, 0.0, 3, 4, 5, 6, 6.0, quad,
                                samples.data(), static_cast<int>(samples.size()), 2),
            1);
  // Whole pixel: (47, 34, -0.10472); sub-pixel: 1.651 and half of the range
  // (0.05236) further down.
  const double x = 47 - 1.651, y = 34 - 1.651, theta = -0.10472 - 0.05236;
  const CQuad expected = ExpectedQuad(W, H, x, y, theta);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(quad.p[k].x, expected.p[k].x, 0.0011) << k;
    EXPECT_NEAR(quad.p[k].y, expected.p[k].y, 0.0011) << k;
  }
}

// A texture constant along the diagonal ties every shift (a, -a): the one
// with the smallest y wins, not the one with the smallest x.
TEST_F(ImageMatcherTest, TiesPreferTheSmallerYOverTheSmallerX) {
  auto diagonal = [](double x, double y) { return 127 + 60 * std::sin(0.3 * (x + y)) + 30 * std::sin(0.11 * (x + y)); };
  auto reference = MakeGrey(200, 200, [&](int x, int yTop) { return ToByte(diagonal(x, 199 - yTop)); });
  auto moving = MakeGrey(40, 40, [&](int x, int yTop) { return ToByte(diagonal(x + 80, 39 - yTop + 80)); });
  const std::vector<SamplePoint> samples = GridSamples(*moving, 200);
  CImageMatcher matcher;
  CQuad quad;
  // The true centre lies at (100, 100); search +-6 around it.
  ASSERT_EQ(matcher.MatchImages(*reference, *moving, {100, 100}, {20, 20}, 0.0, 6, 6, 6, 6, 0.0, quad, samples.data(),
                                static_cast<int>(samples.size()), 2),
            1);
  const CDPoint centre = quad.Centre();
  EXPECT_NEAR(centre.x, 106, 2.0);
  EXPECT_NEAR(centre.y, 94, 2.0);
}

TEST_F(ImageMatcherTest, NoOverlapFailsWith27OrWith14ForAFlag) {
  auto reference = Reference(120, 100, Smooth);
  auto moving = Moving(60, 40, 0, 0, 0, Smooth);
  const std::vector<SamplePoint> samples = GridSamples(*moving, 100);
  CImageMatcher matcher;
  CQuad quad;
  const CQuad untouched({1, 1}, {2, 2}, {3, 3}, {4, 4});
  quad = untouched;
  EXPECT_EQ(matcher.MatchImages(*reference, *moving, {-300, -300}, {30, 20}, 0.0, 5, 5, 5, 5, 6.0, quad, samples.data(),
                                static_cast<int>(samples.size()), 102),
            0);
  EXPECT_EQ(g_errorStatus.GetCode(), 27);
  EXPECT_EQ(g_errorStatus.GetImageNumber(), 102u);
  EXPECT_EQ(quad, untouched);
  EXPECT_EQ(g_errorStatus.GetMessageText(),
            "The following error has been detected:\nOrvanta Kelvaro cannot automatically place the image(s).\nYou "
            "can however do a manual stitch\nand rerun the project.\nError occurred at image number 102");

  g_errorStatus.Succeed();
  CDPoint point{7, 7};
  EXPECT_EQ(matcher.MatchAroundFlag(*reference, *moving, {-300, -300}, {30, 20}, 10, 10, 10, 10, 36.0, point,
                                    samples.data(), static_cast<int>(samples.size()), 3, 2, 1),
            0);
  EXPECT_EQ(g_errorStatus.GetCode(), 14);
  EXPECT_EQ(point, CDPoint(7, 7));
}

TEST_F(ImageMatcherTest, MostSamplesOffTheReferenceFailWith27) {
  // The moving image overlaps the reference by a strip of about a quarter of
  // its width at every searched position.
  auto reference = Reference(120, 100, Smooth);
  auto moving = Moving(80, 60, 0, 0, 0, Smooth);
  const std::vector<SamplePoint> samples = GridSamples(*moving, 200);
  CImageMatcher matcher;
  CQuad quad;
  EXPECT_EQ(matcher.MatchImages(*reference, *moving, {-20, 50}, {40, 30}, 0.0, 2, 2, 2, 2, 0.0, quad, samples.data(),
                                static_cast<int>(samples.size()), 5),
            0);
  EXPECT_EQ(g_errorStatus.GetCode(), 27);
}

TEST_F(ImageMatcherTest, WhiteReferenceIsNoDataOnlyInTheFirstVariant) {
  auto reference = MakeGrey(100, 100, [](int, int) { return 255; });
  auto partner = Reference(60, 60, Fine);
  std::vector<SamplePoint> samples(81);
  int count = 0;
  CFlagSearchContext ctx;
  ASSERT_EQ(ctx.FlagPatternSamples(*partner, {30.5, 30.5}, samples.data(), 81, count), 1);
  CImageMatcher matcher;
  CDPoint point;
  EXPECT_EQ(matcher.MatchAroundFlag(*reference, *partner, {50, 50}, {30.5, 30.5}, 10, 10, 10, 10, 36.0, point,
                                    samples.data(), count, 2, 4, 1),
            0);
  EXPECT_EQ(g_errorStatus.GetCode(), 14);
  g_errorStatus.Succeed();
  // The twin reads white as a value: a flat reference scores 0 everywhere
  // and the first position wins.
  ASSERT_EQ(matcher.MatchAroundFlag(*reference, *partner, {50, 50}, {30.5, 30.5}, 10, 10, 10, 10, 36.0, point,
                                    samples.data(), count, 2, 4, 0),
            1);
  EXPECT_NEAR(point.x, 40 - 1, 1e-9);
  EXPECT_NEAR(point.y, 40 - 1, 1e-9);
}

TEST_F(ImageMatcherTest, FlagAssistantFindsTheFlagInBothVariants) {
  // The partner's content appears in the reference shifted by (20.4, -7.3).
  const double dx = 20.4, dy = -7.3;
  auto reference = Reference(120, 100, Fine);
  auto partner = MakeGrey(80, 70, [&](int x, int yTop) { return ToByte(Fine(x + dx, 69 - yTop + dy)); });
  const CDPoint partnerFlag{40.5, 35.5};
  std::vector<SamplePoint> samples(81);
  int count = 0;
  CFlagSearchContext ctx;
  ASSERT_EQ(ctx.FlagPatternSamples(*partner, partnerFlag, samples.data(), 81, count), 1);
  ASSERT_EQ(count, 81);
  for (int variant : {0, 1}) {
    CImageMatcher matcher;
    CDPoint point;
    ASSERT_EQ(matcher.MatchAroundFlag(*reference, *partner, {58, 30}, partnerFlag, 10, 10, 10, 10, 36.0, point,
                                      samples.data(), count, 2, 3, variant),
              1);
    EXPECT_NEAR(point.x, partnerFlag.x + dx, 0.35) << variant;
    EXPECT_NEAR(point.y, partnerFlag.y + dy, 0.35) << variant;
    EXPECT_EQ(point.x, RoundToThousandth(point.x));
  }
}

// The score of the kept position tells a true match from the least bad place
// of a window that does not hold the truth, even on a smooth picture whose
// waves still correlate well away from the truth (the Flag Assistant draws
// its line at 0.85).
TEST_F(ImageMatcherTest, TheKeptScoreTellsAGoodMatchFromAPoorBest) {
  const double dx = 20.4, dy = -7.3;
  auto reference = Reference(120, 100, Fine);
  auto partner = MakeGrey(80, 70, [&](int x, int yTop) { return ToByte(Fine(x + dx, 69 - yTop + dy)); });
  const CDPoint partnerFlag{40.5, 35.5};
  std::vector<SamplePoint> samples(81);
  int count = 0;
  CFlagSearchContext ctx;
  ASSERT_EQ(ctx.FlagPatternSamples(*partner, partnerFlag, samples.data(), 81, count), 1);
  struct Case {
    double startX;  // the truth lies at x = 60.9
    bool good;
  } cases[] = {{58, true}, {60.9 + 26, false}, {60.9 - 26, false}};
  for (const Case& c : cases) {
    CImageMatcher matcher;
    EXPECT_EQ(matcher.BestScore(), -1.0);
    CDPoint point;
    ASSERT_EQ(matcher.MatchAroundFlag(*reference, *partner, {c.startX, 30}, partnerFlag, 10, 10, 10, 10, 36.0, point,
                                      samples.data(), count, 2, 3, 1),
              1)
        << c.startX;
    if (c.good) {
      EXPECT_GT(matcher.BestScore(), 0.95) << c.startX;
    } else {
      EXPECT_LT(matcher.BestScore(), 0.85) << c.startX;
      EXPECT_GT(std::fabs(point.x - (partnerFlag.x + dx)), 5.0) << c.startX;
    }
  }
}

// The Flag Assistant's flags come in display coordinates and are turned to y
// from the bottom with height - y: a flag at the centre of a pixel finds the
// centre of the matching pixel, and turned back it is that pixel's centre.
TEST_F(ImageMatcherTest, FlagAtAPixelCentreMatchesThatPixelAfterTheFlip) {
  const int H = 90, Hp = 70;
  auto texture = [](int x, int yTop) { return ToByte(Fine(x, -yTop)); };  // display coordinates
  // Reference display pixel (c, r) shows partner display pixel (c - 3, r - 2).
  auto reference = MakeGrey(110, H, [&](int x, int yTop) { return texture(x - 3, yTop - 2); });
  auto partner = MakeGrey(80, Hp, texture);
  const CDPoint partnerDisplay{20.5, 15.5};
  const CDPoint partnerEngine{partnerDisplay.x, Hp - partnerDisplay.y};
  std::vector<SamplePoint> samples(81);
  int count = 0;
  CFlagSearchContext ctx;
  ASSERT_EQ(ctx.FlagPatternSamples(*partner, partnerEngine, samples.data(), 81, count), 1);
  EXPECT_EQ(samples[0].value, texture(20, 15));
  const CDPoint droppedDisplay{25.2, 19.7};
  CImageMatcher matcher;
  CDPoint point;
  ASSERT_EQ(matcher.MatchAroundFlag(*reference, *partner, {droppedDisplay.x, H - droppedDisplay.y}, partnerEngine, 10,
                                    10, 10, 10, 36.0, point, samples.data(), count, 2, 1, 1),
            1);
  EXPECT_NEAR(point.x, 23.5, 0.35);
  EXPECT_NEAR(H - point.y, 17.5, 0.35);
}

TEST_F(ImageMatcherTest, StopInTheWholePixelPassEndsTheMatch) {
  auto reference = Reference(200, 160, Smooth);
  auto moving = Moving(100, 80, 100, 80, 0, Smooth);
  const std::vector<SamplePoint> samples = GridSamples(*moving, 200);
  RecordingSink sink;
  CImageMatcher matcher(&sink);
  CQuad quad;
  g_stopRequested.store(1);  // requested, not yet seen
  EXPECT_EQ(matcher.MatchImages(*reference, *moving, {100, 80}, {50, 40}, 0.0, 5, 5, 5, 5, 6.0, quad, samples.data(),
                                static_cast<int>(samples.size()), 7),
            0);
  EXPECT_EQ(g_errorStatus.GetCode(), 2);
  EXPECT_EQ(g_errorStatus.GetStickyCode(), 1);
  EXPECT_EQ(g_errorStatus.GetImageNumber(), 7u);
  EXPECT_EQ(g_stopAcknowledged.load(), 1);
  EXPECT_EQ(sink.Ids(), std::vector<unsigned>{WM_RUN_STOPPED});
}

TEST_F(ImageMatcherTest, FlagAssistantIgnoresAStopRequest) {
  auto reference = Reference(120, 100, Fine);
  std::vector<SamplePoint> samples(81);
  int count = 0;
  CFlagSearchContext ctx;
  ASSERT_EQ(ctx.FlagPatternSamples(*reference, {50.5, 50.5}, samples.data(), 81, count), 1);
  SetRunStateIdle();  // outside a run the stop flag reads as requested
  RecordingSink sink;
  CImageMatcher matcher(&sink);
  CDPoint point;
  ASSERT_EQ(matcher.MatchAroundFlag(*reference, *reference, {52, 49}, {50.5, 50.5}, 10, 10, 10, 10, 36.0, point,
                                    samples.data(), count, 2, 1, 1),
            1);
  EXPECT_NEAR(point.x, 50.5, 0.35);
  EXPECT_NEAR(point.y, 50.5, 0.35);
  for (unsigned id : sink.Ids()) EXPECT_EQ(id, WM_FLAGASSIST_PROGRESS);
}

TEST_F(ImageMatcherTest, ProgressOfTheWholePixelPass) {
  auto reference = Reference(200, 160, Smooth);
  auto moving = Moving(100, 80, 100, 80, 0, Smooth);
  const std::vector<SamplePoint> samples = GridSamples(*moving, 100);
  RecordingSink sink;
  CImageMatcher matcher(&sink);
  CQuad quad;
  ASSERT_EQ(matcher.MatchImages(*reference, *moving, {100, 80}, {50, 40}, 0.0, 2, 2, 3, 4, 0.0, quad, samples.data(),
                                static_cast<int>(samples.size()), 7),
            1);
  // Rows y = 76..83: trunc(100 (y - 76) / 7), once per row, nothing from the
  // sub-pixel pass.
  std::vector<test::RecordedMessage> expected;
  for (int k = 0; k <= 7; ++k) expected.push_back({WM_MATCH_PROGRESS, 7, 100 * k / 7});
  EXPECT_EQ(sink.Messages(), expected);

  // A range of no rows across (perpendicular 0 %): percent 0, no division by zero.
  RecordingSink flat;
  CImageMatcher second(&flat);
  ASSERT_EQ(second.MatchImages(*reference, *moving, {100, 80}, {50, 40}, 0.0, 2, 2, 0, 0, 0.0, quad, samples.data(),
                               static_cast<int>(samples.size()), 8),
            1);
  EXPECT_EQ(flat.Messages(), (std::vector<test::RecordedMessage>{{WM_MATCH_PROGRESS, 8, 0}}));
}

TEST_F(ImageMatcherTest, FlagAssistantProgressCarriesTheFlagNumber) {
  auto reference = Reference(120, 100, Fine);
  std::vector<SamplePoint> samples(81);
  int count = 0;
  CFlagSearchContext ctx;
  ASSERT_EQ(ctx.FlagPatternSamples(*reference, {50.5, 50.5}, samples.data(), 81, count), 1);
  RecordingSink sink;
  CImageMatcher matcher(&sink);
  CDPoint point;
  ASSERT_EQ(matcher.MatchAroundFlag(*reference, *reference, {50, 50}, {50.5, 50.5}, 1, 1, 1, 1, 36.0, point,
                                    samples.data(), count, 203, 4, 1),
            1);
  const uintptr_t w = (203u << 16) | 4u;
  EXPECT_EQ(sink.Messages(),
            (std::vector<test::RecordedMessage>{
                {WM_FLAGASSIST_PROGRESS, w, 0}, {WM_FLAGASSIST_PROGRESS, w, 50}, {WM_FLAGASSIST_PROGRESS, w, 100}}));
}

// The Flag Assistant runs on the user-interface thread: its failure lands in
// that thread's status, never in the run's.
TEST_F(ImageMatcherTest, FlagAssistantFailureStaysOnTheCallingThread) {
  auto reference = MakeGrey(60, 60, [](int, int) { return 255; });
  std::vector<SamplePoint> samples(81, SamplePoint{100, 0, 30, 30});
  int code = 0;
  std::thread ui([&] {
    CImageMatcher matcher;
    CDPoint point;
    matcher.MatchAroundFlag(*reference, *reference, {30, 30}, {30, 30}, 5, 5, 5, 5, 36.0, point, samples.data(), 81, 2,
                            1, 1);
    code = g_errorStatus.GetCode();
  });
  ui.join();
  EXPECT_EQ(code, 14);
  EXPECT_EQ(g_errorStatus.GetCode(), 1);
}

// --- The bicubic sample ---------------------------------------------------------

TEST(BicubicSample, ReproducesALinearRampInside) {
  auto ramp = MakeGrey(20, 20, [](int x, int yTop) { return 2 * x + 3 * (19 - yTop); });
  for (double x : {1.0, 3.25, 7.5, 16.9}) {
    for (double y : {1.0, 2.75, 10.5, 16.1}) {
      const int v = SampleBicubicGrey(*ramp, x, y, true);
      EXPECT_NEAR(v, 2 * x + 3 * y, 1.0) << x << "," << y;
      EXPECT_EQ(v, SampleBicubicGrey(*ramp, x, y, false));
    }
  }
  // The last pixel reads as it stands, the last row and column along one axis.
  EXPECT_EQ(SampleBicubicGrey(*ramp, 19.5, 19.5, true), 2 * 19 + 3 * 19);
  EXPECT_NEAR(SampleBicubicGrey(*ramp, 10.5, 19.5, true), 2 * 10.5 + 3 * 19, 1.0);
  EXPECT_NEAR(SampleBicubicGrey(*ramp, 19.5, 10.5, true), 2 * 19 + 3 * 10.5, 1.0);
  EXPECT_NEAR(SampleBicubicGrey(*ramp, 0.5, 0.5, true), 2 * 0.5 + 3 * 0.5, 1.0);
}

TEST(BicubicSample, NeighbourhoodWithoutDataGivesThePixelItself) {
  // White at (6, 5) from the bottom; the sample at (5.5, 5.5) reaches it.
  auto image = MakeGrey(12, 12, [](int x, int yTop) { return x == 6 && 11 - yTop == 5 ? 255 : 10 * x; });
  EXPECT_EQ(SampleBicubicGrey(*image, 5.5, 5.5, true), 50);
  EXPECT_NE(SampleBicubicGrey(*image, 5.5, 5.5, false), 50);
  // Reading at the white pixel itself gives white (no data).
  EXPECT_EQ(SampleBicubicGrey(*image, 6.2, 5.2, true), 255);
  // Away from it the neighbourhood is clean.
  EXPECT_EQ(SampleBicubicGrey(*image, 2.0, 2.0, true), 20);
}

TEST(BicubicSample, AnInterpolatedWhiteIsWrittenAsData) {
  // Columns 100, 254, 254, 100 overshoot above 255 half-way.
  auto grey = MakeGrey(8, 8, [](int x, int) { return x % 4 == 1 || x % 4 == 2 ? 254 : 100; });
  EXPECT_EQ(SampleBicubicGrey(*grey, 1.5, 3.5, false), 255);
  EXPECT_EQ(SampleBicubicGrey(*grey, 1.5, 3.5, true), 254);
  auto colour = MakeColour(8, 8, [](int x, int) {
    const int v = x % 4 == 1 || x % 4 == 2 ? 254 : 100;
    return test::Bgr{v, v, v};
  });
  uint8_t bgr[3];
  SampleBicubicColour(*colour, 1.5, 3.5, true, bgr);
  EXPECT_EQ(bgr[0], 255);
  EXPECT_EQ(bgr[1], 255);
  EXPECT_EQ(bgr[2], 254);
  SampleBicubicColour(*colour, 1.5, 3.5, false, bgr);
  EXPECT_EQ(bgr[2], 255);
  // Outside the image: no data.
  EXPECT_EQ(SampleBicubicGrey(*grey, 8.0, 1.0, true), 255);
  EXPECT_EQ(SampleBicubicGrey(*grey, -0.1, 1.0, true), 255);
}

}  // namespace
}  // namespace rovane
