#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "core/ErrorStatus.h"
#include "engine/ColorMatcher.h"
#include "engine/MosaicRenderer.h"
#include "engine/RenderImages.h"
#include "registration/LinearSolver.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

using test::ColourAt;
using test::ColourImage;
using test::Grey;
using test::GreyImage;
using test::Identity;
using test::Placed;
using test::Rgb;
using test::WhiteCanvas;

class ColourMatching : public test::InsideRun {};

// Values 0..254 spread evenly over a w x h picture (never white).
int Spread(int x, int y, int w, int salt) { return ((y * w + x) * 37 + salt * 101) % 255; }

// trunc(f(v) + 0.5) for a straight tone curve f(v) = gain v + offset.
std::function<int(int)> Curve(double gain, double offset) {
  return [=](int v) { return static_cast<int>(gain * v + offset + 0.5); };
}

// table(f(v)) comes back to v within 2 levels where f(v) is at least 20 (the
// dark end follows its straight line from table[0] / 2 to table[20]).
void ExpectBroughtBack(const uint8_t* table, const std::function<int(int)>& f, const char* what) {
  for (int v = 0; v < 255; ++v) {
    const int i = f(v);
    if (i < 20) continue;
    EXPECT_NEAR(table[i], v, 2) << what << ": value " << v << " seen as " << i;
  }
  if (table[0] > 0) {
    for (int j = 0; j < 20; ++j) {
      EXPECT_EQ(table[j], static_cast<int>(0.025 * (20 - j) * table[0] + 0.05 * j * table[20])) << what << " " << j;
    }
  }
}

TEST_F(ColourMatching, KnownToneCurvesAreUndonePerChannel) {
  const int w = 120, h = 100;
  const auto red = Curve(0.9, 10), green = Curve(1.0, 0), blue = Curve(0.8, 30);
  auto canvas = ColourImage(w, h, [&](int x, int y) {
    return Rgb{Spread(x, y, w, 0), Spread(x, y, w, 1), Spread(x, y, w, 2)};
  });
  auto image = ColourImage(w, h, [&](int x, int y) {
    return Rgb{red(Spread(x, y, w, 0)), green(Spread(x, y, w, 1)), blue(Spread(x, y, w, 2))};
  });
  ColourTables tables;
  CColorMatcher matcher;
  ASSERT_EQ(matcher.MatchOverlap(tables, *canvas, *image, Placed(0, 0, w, h), 2), 1);
  ExpectBroughtBack(ColourTable(tables, kColourTableRed), red, "red");
  ExpectBroughtBack(ColourTable(tables, kColourTableGreen), green, "green");
  ExpectBroughtBack(ColourTable(tables, kColourTableBlue), blue, "blue");
  const ColourTables identity = Identity();
  EXPECT_TRUE(std::equal(tables.begin(), tables.begin() + 256, identity.begin())) << "grey table";
}

TEST_F(ColourMatching, GreyToneCurveIsUndoneInTableZero) {
  const int w = 100, h = 80;
  const auto f = Curve(0.9, 10);
  auto canvas = GreyImage(w, h, [&](int x, int y) { return Spread(x, y, w, 0); });
  auto image = GreyImage(w, h, [&](int x, int y) { return f(Spread(x, y, w, 0)); });
  ColourTables tables;
  CColorMatcher matcher;
  ASSERT_EQ(matcher.MatchOverlap(tables, *canvas, *image, Placed(0, 0, w, h), 2), 1);
  ExpectBroughtBack(ColourTable(tables, kColourTableGrey), f, "grey");
  const ColourTables identity = Identity();
  EXPECT_TRUE(std::equal(tables.begin() + 256, tables.end(), identity.begin() + 256)) << "colour tables";
}

// A canvas that holds data only at `count` pixels of the matched box (columns
// and rows 1 to 98 of a 100 x 100 canvas), plus pixels on its first column
// and row, which lie outside the box.
std::unique_ptr<CRasterImage> SparseCanvas(int count) {
  auto canvas = WhiteCanvas(100, 100, false);
  int placed = 0;
  for (int y = 1; y < 99 && placed < count; ++y) {
    for (int x = 1; x < 99 && placed < count; ++x, ++placed) *canvas->PixelFromBottom(x, y) = (placed * 7) % 200;
  }
  for (int i = 0; i < 100; ++i) {
    *canvas->PixelFromBottom(0, i) = 50;
    *canvas->PixelFromBottom(i, 0) = 60;
  }
  return canvas;
}

TEST_F(ColourMatching, TwoThousandPairsAreEnoughAndOneFewerIsNot) {
  auto image = GreyImage(100, 100, [](int x, int y) { return (x * 3 + y) % 200; });
  for (int count : {2000, 1999}) {
    auto canvas = SparseCanvas(count);
    ColourTables tables;
    tables.fill(9);
    CColorMatcher matcher;
    g_errorStatus.Succeed();
    const int result = matcher.MatchOverlap(tables, *canvas, *image, Placed(0, 0, 100, 100), 5);
    if (count == 2000) {
      EXPECT_EQ(result, 1);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(g_errorStatus.GetCode(), 13);
      EXPECT_EQ(g_errorStatus.GetImageNumber(), 5u);
      EXPECT_EQ(tables, Identity());
    }
  }
}

// A turned or scaled placement, with the canvas drawn only at the pixels
// whose mapped points lie closest to the image's edges: each of them counts
// (2000 are enough, 1999 are not), found here point by point with the map of
// a single point.
TEST_F(ColourMatching, PairsAtTheImageEdgesOfATurnedPlacementAllCount) {
  struct Case {
    double angle, scale;  // the image's turn (radians) and size on the canvas
    bool colour;
  };
  const int w = 120, h = 90;
  for (const Case c : {Case{0.0, 1.0, false}, Case{0.3, 1.0, true}, Case{-0.25, 0.8, false}, Case{0.12, 1.3, true},
                       Case{-0.6, 1.1, true}, Case{0.7, 0.9, false}}) {
    // Image point (u, v) to the canvas, around the canvas centre (150, 150).
    const double ca = std::cos(c.angle) * c.scale, sa = std::sin(c.angle) * c.scale;
    auto place = [&](double u, double v) {
      const double du = u - w / 2.0, dv = v - h / 2.0;
      return CDPoint(150 + ca * du - sa * dv, 150 + sa * du + ca * dv);
    };
    CQuad quad;
    quad.p[0] = place(0, 0);
    quad.p[1] = place(w, 0);
    quad.p[2] = place(0, h);
    quad.p[3] = place(w, h);
    CLinearSolver solver;
    ASSERT_EQ(solver.AffineFromPoints(quad.p[0], quad.p[2], quad.p[3], CDPoint(0, 0), CDPoint(0, h), CDPoint(w, h)),
              1);
    const AffineMap toImage = solver.Forward();
    // The canvas pixels MatchOverlap looks at (its box goes by the left and
    // right corners), nearest the image's edges first.
    const int x0 = static_cast<int>(std::min(quad.p[0].x, quad.p[2].x)) + 1;
    const int x1 = static_cast<int>(std::max(quad.p[1].x, quad.p[3].x)) - 1;
    const int y0 = static_cast<int>(quad.MinY()) + 1, y1 = static_cast<int>(quad.MaxY()) - 1;
    std::vector<std::pair<double, std::pair<int, int>>> near;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const CDPoint q = toImage.MapRounded(CDPoint(x, y));
        if (!(q.x >= 0 && q.x < w && q.y >= 0 && q.y < h)) continue;
        near.push_back({std::min({q.x, w - q.x, q.y, h - q.y}), {x, y}});
      }
    }
    std::sort(near.begin(), near.end());
    ASSERT_GT(near.size(), 2000u);
    auto image = c.colour ? ColourImage(w, h, [&](int x, int y) { return Rgb{Spread(x, y, w, 1), Spread(x, y, w, 2),
                                                                              Spread(x, y, w, 3)}; })
                          : GreyImage(w, h, [&](int x, int y) { return Spread(x, y, w, 0); });
    for (int count : {2000, 1999}) {
      auto canvas = WhiteCanvas(300, 300, c.colour);
      for (int k = 0; k < count; ++k) {
        uint8_t* p = canvas->PixelFromBottom(near[k].second.first, near[k].second.second);
        for (int b = 0; b < (c.colour ? 3 : 1); ++b) p[b] = static_cast<uint8_t>((k * 7 + b * 50) % 200);
      }
      ColourTables tables;
      CColorMatcher matcher;
      g_errorStatus.Succeed();
      EXPECT_EQ(matcher.MatchOverlap(tables, *canvas, *image, quad, 5), count == 2000 ? 1 : 0)
          << "angle " << c.angle << " scale " << c.scale << " pairs " << count
          << " (the farthest " << near[count - 1].first << " px from an edge)";
    }
  }
}

// Placed by whole pixels, the pairs are those of the same placement nudged
// by two thousandths of a pixel (every point then falls on the same pixel,
// but no longer exactly on it, so each is placed on its own): the tables are
// the same. Shifts, shears whose rows step a whole row in the image from one
// column to the next, holes in the canvas and white pixels in the image.
TEST_F(ColourMatching, WholePixelPlacementsPairAsTheirNudgedTwins) {
  struct Case {
    const char* name;
    double shear;  // canvas rows the image's row climbs per column
    bool colour;
  };
  const int w = 90, h = 70;
  for (const Case c : {Case{"shift", 0.0, false}, Case{"shift", 0.0, true}, Case{"shear up", 1.0, true},
                       Case{"shear down", -1.0, false}}) {
    SCOPED_TRACE(c.name);
    auto place = [&](double u, double v) { return CDPoint(37 + u, 120 + v + c.shear * u); };
    auto quadFrom = [&](double nudge) {
      CQuad q;
      q.p[0] = place(-nudge, -nudge);
      q.p[1] = place(w - nudge, -nudge);
      q.p[2] = place(-nudge, h - nudge);
      q.p[3] = place(w - nudge, h - nudge);
      return q;
    };
    auto image = c.colour ? ColourImage(w, h,
                                        [&](int x, int y) {
                                          if ((x * 7 + y * 3) % 41 == 0) return Rgb{255, 255, 255};
                                          return Rgb{Spread(x, y, w, 1), Spread(x, y, w, 2), Spread(x, y, w, 3)};
                                        })
                          : GreyImage(w, h, [&](int x, int y) { return (x * 7 + y * 3) % 41 == 0 ? 255 : Spread(x, y, w, 0); });
    // Drawn only well inside the box the match looks at (which the nudge
    // moves by a column and a row), so that both look at the same pixels.
    auto drawn = [&](int x, int y) {
      return x >= 40 && x < 125 && y >= 120 + 90 * std::min(0.0, c.shear) + 3 &&
             y < 120 + 70 + 90 * std::max(0.0, c.shear) - 3 && (x + 2 * y) % 13 != 0;
    };
    auto canvas = c.colour ? ColourImage(300, 400,
                                         [&](int x, int y) {
                                           if (!drawn(x, y)) return Rgb{255, 255, 255};
                                           return Rgb{(x * 5 + y) % 250, (x + y * 3) % 240, (x * y) % 230};
                                         })
                           : GreyImage(300, 400, [&](int x, int y) { return drawn(x, y) ? (x * 5 + y) % 250 : 255; });
    ColourTables exact, nudged;
    CColorMatcher matcher;
    ASSERT_EQ(matcher.MatchOverlap(exact, *canvas, *image, quadFrom(0.0), 5), 1);
    ASSERT_EQ(matcher.MatchOverlap(nudged, *canvas, *image, quadFrom(0.002), 5), 1);
    EXPECT_EQ(exact, nudged);
    EXPECT_NE(exact, Identity());
  }
}

TEST_F(ColourMatching, WhiteImagePixelsAreNotPaired) {
  auto canvas = SparseCanvas(2000);
  auto image = GreyImage(100, 100, [](int x, int y) { return (x * 3 + y) % 200; });
  *image->PixelFromBottom(1, 1) = 255;  // under one of the canvas's data pixels
  ColourTables tables;
  CColorMatcher matcher;
  EXPECT_EQ(matcher.MatchOverlap(tables, *canvas, *image, Placed(0, 0, 100, 100), 5), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), 13);
}

TEST_F(ColourMatching, ImageValuesSpanningFewerThanFourLevelsCannotBeMatched) {
  for (int span : {3, 4}) {
    auto canvas = GreyImage(80, 80, [](int x, int y) { return (x + y) % 200; });
    auto image = GreyImage(80, 80, [&](int x, int y) { return 100 + (x + y) % (span + 1); });
    ColourTables tables;
    CColorMatcher matcher;
    g_errorStatus.Succeed();
    EXPECT_EQ(matcher.MatchOverlap(tables, *canvas, *image, Placed(0, 0, 80, 80), 3), span >= 4 ? 1 : 0) << span;
    if (span < 4) {
      EXPECT_EQ(g_errorStatus.GetCode(), 13);
      EXPECT_EQ(tables, Identity());
    }
  }
}

TEST_F(ColourMatching, MidGreyMovesAtMostSixtyLevels) {
  auto canvas = GreyImage(100, 100, [](int x, int y) { return (x + 100 * y) % 150; });
  auto image = GreyImage(100, 100, [](int x, int y) { return (x + 100 * y) % 150 + 100; });
  ColourTables tables;
  CColorMatcher matcher;
  ASSERT_EQ(matcher.MatchOverlap(tables, *canvas, *image, Placed(0, 0, 100, 100), 2), 1);
  EXPECT_EQ(tables[128], 68);
}

TEST_F(ColourMatching, ProgressGoesOutAsColourProgressAndAStopEndsTheMatch) {
  auto canvas = GreyImage(100, 100, [](int x, int y) { return (x + y) % 200; });
  test::RecordingSink sink;
  ColourTables tables;
  CColorMatcher matcher(&sink);
  ASSERT_EQ(matcher.MatchOverlap(tables, *canvas, *canvas, Placed(0, 0, 100, 100), 2), 1);
  ASSERT_FALSE(sink.Messages().empty());
  for (const auto& m : sink.Messages()) {
    EXPECT_EQ(m.msg, WM_COLOR_PROGRESS);
    EXPECT_EQ(m.wParam, 0u);
  }
  g_stopRequested = 1;
  EXPECT_EQ(matcher.MatchOverlap(tables, *canvas, *canvas, Placed(0, 0, 100, 100), 2), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), 2);
  EXPECT_EQ(sink.Ids().back(), WM_RUN_STOPPED);
}

// A new image whose red channel is 20 levels too high: after matching, the
// renderer brings red back and leaves green and blue exactly as they were.
TEST_F(ColourMatching, RedOnlyShiftCorrectedThroughTheRendererChangesOnlyRed) {
  const int w = 90, h = 80;
  auto scene = [&](int x, int y) {
    return Rgb{Spread(x, y, w, 0) * 200 / 255, Spread(x, y, w, 1), Spread(x, y, w, 2)};
  };
  auto canvas = ColourImage(150, h, [&](int x, int y) { return x < w ? scene(x, y) : Rgb{255, 255, 255}; });
  // The new image covers canvas columns 0..89 too (same place, shifted red).
  auto image = ColourImage(w, h, [&](int x, int y) {
    Rgb c = scene(x, y);
    c.r += 20;
    return c;
  });
  ColourTables tables;
  CColorMatcher matcher;
  ASSERT_EQ(matcher.MatchOverlap(tables, *canvas, *image, Placed(0, 0, w, h), 2), 1);
  // The image before it reaches half-way into the new one (canvas column
  // 45): the tables act fully over the first half of that overlap and fade
  // out across the second, up to the neighbour's right edge.
  CMosaicRenderer renderer;
  const CQuad neighbour = Placed(-45, 0, w, h);
  ASSERT_EQ(renderer.WarpImage(*canvas, *image, Placed(0, 0, w, h), neighbour, neighbour, 0.0, tables, 2, 0, 1,
                               BlendSidesOf(2, 0)),
            1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb got = ColourAt(*canvas, x, y), was = scene(x, y);
      ASSERT_EQ(got.g, was.g) << x << ", " << y;
      ASSERT_EQ(got.b, was.b) << x << ", " << y;
      // Red keeps the share of its 20 levels that the fade leaves: none up to
      // column 22.5, all from the neighbour's edge on.
      if (was.r >= 20) {
        ASSERT_NEAR(got.r, was.r + 20.0 * std::clamp((x - 22.5) / 22.5, 0.0, 1.0), 2) << x << ", " << y;
      }
    }
  }
}

// A 360-degree source: the flag rectangle spans x 20..220 of a 240-wide
// source whose content repeats every 200 columns, but whose right part is
// darker. The tables bring the right end's values to the left end's.
TEST_F(ColourMatching, PanoramaRightEndIsMatchedToItsLeftEnd) {
  const auto darker = Curve(0.85, 5);
  auto content = [](int x, int y) { return ((x % 200) * 13 + y * 41) % 255; };
  auto source = GreyImage(240, 60, [&](int x, int y) { return x >= 120 ? darker(content(x, y)) : content(x, y); });
  auto result = WhiteCanvas(200, 60, false);
  ColourTables tables;
  CColorMatcher matcher;
  ASSERT_EQ(matcher.MatchExtremities(tables, *result, *source, Placed(20, 0, 200, 60)), 1);
  ExpectBroughtBack(ColourTable(tables, kColourTableGrey), darker, "right end");
  // Strips too narrow for 2000 pairs: status 13 with no image number.
  g_errorStatus.Succeed();
  EXPECT_EQ(matcher.MatchExtremities(tables, *result, *source, Placed(2, 0, 200, 60)), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), 13);
  EXPECT_EQ(g_errorStatus.GetImageNumber(), 0u);
  EXPECT_EQ(tables, Identity());
}

TEST(Quantiles, EveryEntryHoldsTheValueBelowWhichItsShareLies) {
  uint64_t histogram[256] = {};
  histogram[10] = 1;
  histogram[20] = 2;
  histogram[30] = 1;
  QuantileTable q;
  QuantilesFromHistogram(histogram, 4, q);
  EXPECT_EQ(q[1], 10);
  EXPECT_EQ(q[250], 10);
  EXPECT_EQ(q[251], 20);
  EXPECT_EQ(q[750], 20);
  EXPECT_EQ(q[751], 30);
  EXPECT_EQ(q[1000], 30);
}

}  // namespace
}  // namespace rovane
