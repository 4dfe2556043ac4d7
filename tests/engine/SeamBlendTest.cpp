#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/ErrorStatus.h"
#include "engine/BlendAnalyzer.h"
#include "engine/MosaicRenderer.h"
#include "engine/RenderImages.h"
#include "registration/LinearSolver.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

using test::ColourImage;
using test::Grey;
using test::GreyImage;
using test::Identity;
using test::Placed;
using test::Rgb;
using test::WhiteCanvas;

class SeamBlending : public test::InsideRun {};

// Textured scene in canvas coordinates, 60..200.
int Scene(int x, int y) {
  return static_cast<int>(130 + 50 * std::sin(x * 0.23) * std::cos(y * 0.19) + 20 * std::sin((x - y) * 0.05));
}

// A canvas holding image A (x 0..200) of the scene, with a high-contrast
// checkerboard at x 160..190, y 80..120 that only image A shows. Image B (the
// occluder-free scene) is placed at x 100..300 and overlaps A by 100 pixels.
struct Occluded {
  std::unique_ptr<CRasterImage> canvas = GreyImage(300, 200, [](int x, int y) {
    if (x >= 200) return 255;
    if (x >= 160 && x < 190 && y >= 80 && y < 120) return ((x / 2 + y / 2) % 2) ? 250 : 0;
    return Scene(x, y);
  });
  std::unique_ptr<CRasterImage> b = GreyImage(200, 200, [](int x, int y) { return Scene(x + 100, y); });
  CQuad quadA = Placed(0, 0, 200, 200);
  CQuad quadB = Placed(100, 0, 200, 200);
};

TEST_F(SeamBlending, SeamAvoidsWhatOnlyOneImageShows) {
  Occluded scene;
  CLinearSolver solver;
  ASSERT_EQ(solver.AffineFromPoints(scene.quadB.p[0], scene.quadB.p[2], scene.quadB.p[3], CDPoint(0, 0),
                                    CDPoint(0, 200), CDPoint(200, 200)),
            1);
  CBlendAnalyzer analyzer;
  double starts[40], ends[40];
  int bands = 0;
  ASSERT_EQ(
      analyzer.MeasureMismatchLeft(*scene.canvas, *scene.b, scene.quadB, scene.quadA, solver, starts, ends, 0.4, bands),
      1);
  EXPECT_DOUBLE_EQ(analyzer.OverlapWidth(), 100.0);
  ASSERT_EQ(bands, 20);
  ASSERT_EQ(analyzer.CellCount(), 10);
  const double threshold = std::pow(0.4, 4) * 65025;
  // The checkerboard covers source x 60..90 (cells 6 to 8) in bands 8 to 11.
  for (int band = 8; band <= 11; ++band) {
    for (int cell = 6; cell <= 8; ++cell) EXPECT_GE(analyzer.Mismatch(band, cell), threshold) << band << ", " << cell;
    EXPECT_LT(analyzer.SeamCell(band), 6);
    EXPECT_LE(ends[band], 60.0);
  }

  CMosaicRenderer renderer;
  ColourTables tables = Identity();
  ASSERT_EQ(renderer.WarpImage(*scene.canvas, *scene.b, scene.quadB, scene.quadA, scene.quadA, 0.4, tables, 2, 0, 1,
                               BlendSidesOf(2, 0)),
            1);
  // Between the centres of the bands that hold the checkerboard, the result
  // there is image B's, without a trace of the checkerboard.
  for (int y = 85; y <= 115; ++y) {
    for (int x = 160; x < 190; ++x) ASSERT_EQ(Grey(*scene.canvas, x, y), Scene(x, y)) << x << ", " << y;
  }
  // Where both images agree the result is the scene as well.
  for (int x = 100; x < 300; ++x) EXPECT_EQ(Grey(*scene.canvas, x, 30), Scene(x, 30)) << x;
}

TEST_F(SeamBlending, BlendFractionZeroTakesTheNewImage) {
  auto canvas = GreyImage(300, 200, [](int x, int) { return x < 200 ? 100 : 255; });
  auto b = GreyImage(200, 200, [](int x, int y) { return Scene(x, y); });
  const int marked = Scene(0, 0);
  ColourTables tables = Identity();
  tables[marked] = 7;
  CMosaicRenderer renderer;
  ASSERT_EQ(
      renderer.WarpImageBlendLeft(*canvas, *b, Placed(100, 0, 200, 200), Placed(0, 0, 200, 200), 0.0, tables, 2, 0, 1),
      1);
  int marks = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 100; x < 300; ++x) {
      const double xs = x - 100;
      const int v = Scene(x - 100, y);
      // The tables still act: fully over the first half of the overlap,
      // fading out across the second half up to where image A ends (source x 100).
      const double t = 1.0 - std::clamp((xs - 50) / 50, 0.0, 1.0);
      const int want = v == marked ? static_cast<int>(7 * t + v * (1.0 - t)) : v;
      marks += v == marked;
      ASSERT_EQ(Grey(*canvas, x, y), want) << x << ", " << y;
    }
  }
  EXPECT_GT(marks, 50);
}

// Canvas 100 where image A lies, new image 200: the mixed values follow the
// ramp across the zone that the analysis found or the default one.
TEST_F(SeamBlending, ConstantOverlapsGiveTheRampAcrossTheZone) {
  struct Case {
    int overlap;       // how far image A reaches into the new image
    double zoneStart;  // expected ramp in source x
    double zoneEnd;
  };
  // An overlap of 100 is analysed (zone 0..100); one of 15 is too narrow for
  // two cells and gets the default ramp from 1 to 7.
  for (const Case c : {Case{100, 0.0, 100.0}, Case{15, 1.0, 7.0}}) {
    auto canvas = GreyImage(300, 200, [&](int x, int) { return x < 100 + c.overlap ? 100 : 255; });
    auto b = GreyImage(200, 200, [](int, int) { return 200; });
    ColourTables tables = Identity();
    CMosaicRenderer renderer;
    ASSERT_EQ(renderer.WarpImageBlendLeft(*canvas, *b, Placed(100, 0, 200, 200), Placed(0, 0, 100 + c.overlap, 200),
                                          0.4, tables, 2, 0, 1),
              1);
    for (int x = 100; x < 300; ++x) {
      const double xs = x - 100;
      const double u = std::clamp((xs - c.zoneStart) / (c.zoneEnd - c.zoneStart), 0.0, 1.0);
      const int want = xs < c.overlap ? static_cast<int>(100 * (1 - u) + 200 * u + 0.5) : 200;
      ASSERT_EQ(Grey(*canvas, x, 57), want) << "overlap " << c.overlap << " x " << x;
    }
  }
}

// The neighbour above overlaps the new image's top 100 rows (rows count from
// the bottom): the new image holds up to the zone's start and gives way to
// the canvas across it.
TEST_F(SeamBlending, ConstantOverlapWithTheImageAboveRampsTowardsIt) {
  auto canvas = GreyImage(200, 300, [](int, int y) { return y >= 100 ? 100 : 255; });
  auto b = GreyImage(200, 200, [](int, int) { return 200; });
  ColourTables tables = Identity();
  CMosaicRenderer renderer;
  ASSERT_EQ(renderer.WarpImage(*canvas, *b, Placed(0, 0, 200, 200), CQuad(), Placed(0, 100, 200, 200), 0.4, tables, 101,
                               0, 1, BlendSidesOf(101, 0)),
            1);
  for (int y = 0; y < 200; ++y) {
    const double w = 1.0 - std::clamp((y - 100.0) / 100.0, 0.0, 1.0);
    const int want = y < 100 ? 200 : static_cast<int>(100 * (1 - w) + 200 * w + 0.5);
    ASSERT_EQ(Grey(*canvas, 77, y), want) << y;
  }
}

// Short of the ramp the canvas stays as it is; where it holds no data there
// the new image is drawn all the same.
TEST_F(SeamBlending, HolesShortOfTheRampTakeTheNewImage) {
  // Image A reaches 15 pixels into the new image: the default ramp from 1 to
  // 7, so source columns 0 and 1 keep the canvas. Every third row has a hole
  // there, in one column or the other or both.
  auto hole = [](int x, int y) {
    return (y % 3 == 0 && (x == 100 || (y % 2 == 0 && x == 101))) || (y % 3 == 1 && y % 5 == 0 && x == 101);
  };
  auto canvas = GreyImage(300, 200, [&](int x, int y) { return hole(x, y) ? 255 : x < 115 ? 100 : 255; });
  auto b = GreyImage(200, 200, [](int x, int y) { return 150 + (x + 3 * y) % 50; });
  ColourTables tables = Identity();
  CMosaicRenderer renderer;
  ASSERT_EQ(
      renderer.WarpImageBlendLeft(*canvas, *b, Placed(100, 0, 200, 200), Placed(0, 0, 115, 200), 0.4, tables, 2, 0, 1),
      1);
  int holes = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 100; x < 102; ++x) {
      const int image = 150 + (x - 100 + 3 * y) % 50;
      holes += hole(x, y);
      ASSERT_EQ(Grey(*canvas, x, y), hole(x, y) ? image : 100) << x << ", " << y;
    }
  }
  EXPECT_GT(holes, 60);
}

TEST_F(SeamBlending, ShortSourceWithoutAnalysisUsesItsFirstBand) {
  // 30 rows: the default band length H div 40 is 0.
  auto canvas = GreyImage(100, 30, [](int x, int) { return x < 55 ? 100 : 255; });
  auto b = GreyImage(50, 30, [](int, int) { return 200; });
  ColourTables tables = Identity();
  CMosaicRenderer renderer;
  ASSERT_EQ(renderer.WarpImageBlendLeft(*canvas, *b, Placed(50, 0, 50, 30), Placed(0, 0, 55, 30), 0.4, tables, 2, 0, 1),
            1);
  // The canvas has data up to source x 5; the ramp runs from 1 to 7.
  for (int xs = 0; xs < 9; ++xs) {
    const double u = std::clamp((xs - 1.0) / 6.0, 0.0, 1.0);
    const int want = xs < 5 ? static_cast<int>(100 * (1 - u) + 200 * u + 0.5) : 200;
    EXPECT_EQ(Grey(*canvas, 50 + xs, 12), want) << xs;
  }
}

TEST(BandRamp, InterpolatesBetweenBandCentresAndHoldsBeyondThem) {
  BandTable t;
  t.count = 2;
  t.length = 10;
  t.centre[0] = 5;
  t.centre[1] = 15;
  t.start[0] = 0;
  t.end[0] = 10;
  t.start[1] = 10;
  t.end[1] = 20;
  EXPECT_DOUBLE_EQ(t.Ramp(10, 10), 0.5);  // halfway: 1 in band 0, 0 in band 1
  EXPECT_DOUBLE_EQ(t.Ramp(2, 5), 0.5);    // before the first centre: band 0 alone
  EXPECT_DOUBLE_EQ(t.Ramp(19, 15), 0.5);  // after the last centre: band 1 alone
  EXPECT_DOUBLE_EQ(t.Ramp(2, -3), 0.0);
  EXPECT_DOUBLE_EQ(t.Ramp(2, 30), 1.0);
  // A default table of 40 bands of length 1 on a source 79 rows high: the
  // rows past the last band stay in the table.
  BandTable d;
  d.count = 40;
  d.length = 1;
  for (int k = 0; k < 40; ++k) {
    d.centre[k] = k + 0.5;
    d.start[k] = 1;
    d.end[k] = 7;
  }
  EXPECT_DOUBLE_EQ(d.Ramp(78.5, 4), 0.5);
}

// The ramp worked out the long way, every division made, as the blend has
// always defined it: band i0 alone, or the two bands mixed by distance to
// their centres, limited to 0..1.
double PlainRamp(const BandTable& t, double a, double b) {
  int i0 = 0, i1 = 0;
  if (t.length > 0.0) {
    const int last = t.count - 1;
    auto band = [&](double v) {
      if (!(v > 0)) return 0;
      if (v > last) return last;
      return static_cast<int>(v);
    };
    i0 = band((a - t.length / 2) / t.length);
    i1 = band((a + t.length / 2) / t.length);
  }
  const double r0 = (b - t.start[i0]) / (t.end[i0] - t.start[i0]);
  double u = r0;
  if (i0 != i1) {
    const double r1 = (b - t.start[i1]) / (t.end[i1] - t.start[i1]);
    u = ((a - t.centre[i0]) / t.length) * r1 + ((t.centre[i1] - a) / t.length) * r0;
  }
  return u > 0.0 ? (u < 1.0 ? u : 1.0) : 0.0;
}

TEST(BandRamp, GivesTheValueOfEveryDivisionToTheLastBit) {
  // Band tables as the analysis builds them (zones at least 5 wide, bands of
  // a whole or fractional length, one band or forty) and some it never
  // builds (a zone of no width, one turned round).
  struct Case {
    int count;
    double length;
    double firstStart, step, width;
  };
  const Case cases[] = {
      {1, 0.0, 1.0, 0.0, 6.0},       {2, 10.0, 0.0, 10.0, 10.0}, {7, 13.7, 3.25, -1.5, 5.0},
      {40, 2.5, 12.0, 0.37, 21.0},   {40, 1.0, 1.0, 0.0, 6.0},   {5, 100.0, 40.0, 17.0, 5.0},
      {3, 8.0, 5.0, 0.0, 0.0},       {4, 6.0, 9.0, 2.0, -3.0},
  };
  for (const Case& c : cases) {
    BandTable t;
    t.count = c.count;
    t.length = c.length;
    for (int k = 0; k < c.count; ++k) {
      t.centre[k] = k * c.length + c.length / 2;
      t.start[k] = c.firstStart + k * c.step;
      t.end[k] = t.start[k] + c.width;
    }
    const double top = std::max(1.0, c.count * c.length);
    // Positions along the seam: every band centre and its neighbours in the
    // last bit, and a fine sweep; across: each zone's start and end exactly,
    // a bit either side, and a sweep.
    std::vector<double> along, across;
    for (int k = 0; k < c.count; ++k) {
      for (double v : {t.centre[k], t.start[k], t.end[k]}) {
        for (double w : {v, std::nextafter(v, -HUGE_VAL), std::nextafter(v, HUGE_VAL)}) {
          (v == t.centre[k] ? along : across).push_back(w);
        }
      }
    }
    for (double a = -2.0; a <= top + 2.0; a += top / 97.0) along.push_back(a);
    for (double b = -5.0; b <= 60.0; b += 0.173) across.push_back(b);
    for (double a : along) {
      for (double b : across) {
        const double want = PlainRamp(t, a, b), got = t.Ramp(a, b);
        // The same bits, not just a near value: a blend weight a bit off
        // can change a byte of the result.
        ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0)
            << "count " << c.count << " length " << c.length << " a " << a << " b " << b << ": " << got << " for "
            << want;
      }
    }
  }
}

TEST(BlendAnalysis, OverlapWidthIsMeasuredAcrossTheLeftSide) {
  CBlendAnalyzer analyzer;
  ASSERT_EQ(analyzer.OverlapWidthLeft(Placed(120, 10, 200, 100), Placed(0, 0, 200, 150)), 1);
  EXPECT_DOUBLE_EQ(analyzer.OverlapWidth(), 80.0);
  // A new image turned by 30 degrees about its lower left corner: across its
  // left side the overlap reaches to the neighbour's right side.
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  const CQuad turned({120, 10}, {120 + 200 * c, 10 + 200 * s}, {120 - 100 * s, 10 + 100 * c},
                     {120 + 200 * c - 100 * s, 10 + 200 * s + 100 * c});
  ASSERT_EQ(analyzer.OverlapWidthLeft(turned, Placed(0, 0, 200, 150)), 1);
  // The shortest of the four: from the neighbour's lower right corner (200, 0)
  // along y = 0 to the new image's left line, times cos 30.
  EXPECT_NEAR(analyzer.OverlapWidth(), 80 * c - 10 * s, 1e-9);
  // Not overlapping, and a degenerate left side.
  g_errorStatus.Succeed();
  EXPECT_EQ(analyzer.OverlapWidthLeft(Placed(210, 0, 100, 100), Placed(0, 0, 200, 100)), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), 100);
  g_errorStatus.Succeed();
  EXPECT_EQ(analyzer.OverlapWidthLeft(CQuad({50, 50}, {150, 0}, {50, 50}, {150, 100}), Placed(0, 0, 200, 100)), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), 100);
  g_errorStatus.Succeed();
  ASSERT_EQ(analyzer.OverlapWidthAbove(Placed(0, 0, 200, 150), Placed(10, 110, 200, 100)), 1);
  EXPECT_DOUBLE_EQ(analyzer.OverlapHeight(), 40.0);
}

TEST(BlendAnalysis, CellsTheCanvasDoesNotCoverGetTheSentinel) {
  for (bool colour : {false, true}) {
    // The canvas covers only the overlap's lower half.
    auto canvas = colour ? ColourImage(300, 200,
                                       [](int x, int y) {
                                         return x < 200 && y < 100 ? Rgb{90, 100, 110} : Rgb{255, 255, 255};
                                       })
                         : GreyImage(300, 200, [](int x, int y) { return x < 200 && y < 100 ? 100 : 255; });
    auto b = colour ? ColourImage(200, 200,
                                  [](int, int) {
                                    return Rgb{90, 100, 110};
                                  })
                    : GreyImage(200, 200, [](int, int) { return 100; });
    CLinearSolver solver;
    ASSERT_EQ(solver.AffineFromPoints(CDPoint(100, 0), CDPoint(100, 200), CDPoint(300, 200), CDPoint(0, 0),
                                      CDPoint(0, 200), CDPoint(200, 200)),
              1);
    CBlendAnalyzer analyzer;
    double starts[40], ends[40];
    int bands = 0;
    ASSERT_EQ(analyzer.MeasureMismatchLeft(*canvas, *b, Placed(100, 0, 200, 200), Placed(0, 0, 200, 200), solver,
                                           starts, ends, 1.0, bands),
              1);
    EXPECT_EQ(analyzer.Mismatch(5, 3), 0.0);
    EXPECT_EQ(analyzer.Mismatch(15, 3), colour ? 590000.0 : 66000.0);
    EXPECT_EQ(analyzer.Mismatch(0, 3), 100.0);
    EXPECT_EQ(analyzer.Mismatch(19, 3), 100.0);
    // Even at blend fraction 1 a band without canvas has no zone.
    EXPECT_LE(ends[15], starts[15]);
    EXPECT_GT(ends[5] - starts[5], 0.0);
  }
}

TEST(BlendAnalysis, TooNarrowAnOverlapGivesNoGrid) {
  auto canvas = GreyImage(300, 200, [](int, int) { return 100; });
  auto b = GreyImage(200, 200, [](int, int) { return 100; });
  CLinearSolver solver;
  ASSERT_EQ(solver.AffineFromPoints(CDPoint(100, 0), CDPoint(100, 200), CDPoint(300, 200), CDPoint(0, 0),
                                    CDPoint(0, 200), CDPoint(200, 200)),
            1);
  CBlendAnalyzer analyzer;
  double starts[40], ends[40];
  int bands = 0;
  g_errorStatus.Succeed();
  EXPECT_EQ(analyzer.MeasureMismatchLeft(*canvas, *b, Placed(100, 0, 200, 200), Placed(0, 0, 119, 200), solver, starts,
                                         ends, 0.4, bands),
            0);
  EXPECT_EQ(g_errorStatus.GetCode(), 100);
  EXPECT_EQ(bands, 20);  // written before the check
}

}  // namespace
}  // namespace rovane
