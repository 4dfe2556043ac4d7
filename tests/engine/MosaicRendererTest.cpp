#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <tuple>

#include "core/ErrorStatus.h"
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

class Renderer : public test::InsideRun {};

// A smooth picture with detail at several scales, defined everywhere.
double Scene(double x, double y, int channel = 0) {
  return 128.0 + 55.0 * std::sin(x * 0.21 + channel) * std::cos(y * 0.17 - channel) +
         25.0 * std::sin((x + 2.0 * y) * 0.07 + 0.5 * channel);
}

// A source of w x h sampling the scene at its pixel positions, and the canvas
// position of a source point under a turn by `angle`, a scale and a shift.
struct Placement {
  double angle, scale, dx, dy;
  CDPoint ToCanvas(CDPoint s) const {
    const double c = std::cos(angle) * scale, n = std::sin(angle) * scale;
    return {c * s.x - n * s.y + dx, n * s.x + c * s.y + dy};
  }
  CDPoint ToSource(CDPoint p) const {
    const double c = std::cos(angle) / scale, n = std::sin(angle) / scale;
    const double x = p.x - dx, y = p.y - dy;
    return {c * x + n * y, -n * x + c * y};
  }
  CQuad Quad(double w, double h) const {
    return CQuad(ToCanvas({0, 0}), ToCanvas({w, 0}), ToCanvas({0, h}), ToCanvas({w, h}));
  }
};

// PSNR of the canvas against the scene at the source point of each canvas
// pixel, over the pixels whose source point lies clear of the border forms.
double WarpPsnr(bool colour, int antiAliasing) {
  const int w = 160, h = 120;
  auto source = colour ? ColourImage(w, h,
                                     [](int x, int y) {
                                       return Rgb{static_cast<int>(Scene(x, y, 0)), static_cast<int>(Scene(x, y, 1)),
                                                  static_cast<int>(Scene(x, y, 2))};
                                     })
                       : GreyImage(w, h, [](int x, int y) { return static_cast<int>(Scene(x, y)); });
  auto canvas = WhiteCanvas(260, 240, colour);
  const Placement place{0.31, 1.17, 60.0, 8.0};
  ColourTables tables = Identity();
  CMosaicRenderer renderer;
  EXPECT_EQ(renderer.WarpImage(*canvas, *source, place.Quad(w, h), CQuad(), CQuad(), 0.4, tables, 1, 0, antiAliasing,
                               BlendSidesOf(1, 0)),
            1);
  double squared = 0.0;
  long count = 0;
  for (int y = 0; y < canvas->Height(); ++y) {
    for (int x = 0; x < canvas->Width(); ++x) {
      const CDPoint s = place.ToSource(CDPoint(x, y));
      if (s.x < 2.0 || s.y < 2.0 || s.x > w - 3.0 || s.y > h - 3.0) continue;
      const uint8_t* p = canvas->PixelFromBottom(x, y);
      for (int c = 0; c < (colour ? 3 : 1); ++c) {
        // Stored order is blue, green, red; the scene's channel 0 is red.
        const double want = std::floor(Scene(s.x, s.y, colour ? 2 - c : 0));
        const double d = p[c] - want;
        squared += d * d;
        ++count;
      }
    }
  }
  EXPECT_GT(count, 10000);
  return 10.0 * std::log10(255.0 * 255.0 / (squared / count));
}

TEST_F(Renderer, WarpThroughAKnownMapReproducesTheScene) {
  EXPECT_GE(WarpPsnr(false, 1), 35.0);
  EXPECT_GE(WarpPsnr(true, 1), 35.0);
  EXPECT_GE(WarpPsnr(false, 0), 28.0);
  EXPECT_GE(WarpPsnr(true, 0), 28.0);
}

TEST_F(Renderer, FirstImageIsDrawnUnchangedWithIdentityTables) {
  auto source = ColourImage(30, 20, [](int x, int y) { return Rgb{(7 * x + y) % 250, (3 * y) % 250, (x * y) % 250}; });
  source->PixelFromBottom(4, 4)[0] = 255;  // one white pixel, no data when the flag says so
  source->PixelFromBottom(4, 4)[1] = 255;
  source->PixelFromBottom(4, 4)[2] = 255;
  for (int noData : {0, 1}) {
    auto canvas = WhiteCanvas(50, 40, true);
    ColourTables tables = Identity();
    for (int v = 0; v < 256; ++v) tables[256 * kColourTableRed + v] = static_cast<uint8_t>(255 - v);
    CMosaicRenderer renderer;
    ASSERT_EQ(renderer.WarpImage(*canvas, *source, Placed(10, 5, 30, 20), CQuad(), CQuad(), 0.4, tables, 1, noData, 1,
                                 BlendSidesOf(1, 0)),
              1);
    EXPECT_EQ(tables, Identity());
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 30; ++x) {
        if (x == 4 && y == 4) continue;
        ASSERT_EQ(ColourAt(*canvas, x + 10, y + 5), ColourAt(*source, x, y)) << x << ", " << y;
      }
    }
    // Without the flag white is written as white with red at 254; with it the canvas stays.
    EXPECT_EQ(ColourAt(*canvas, 14, 9), noData ? (Rgb{255, 255, 255}) : (Rgb{254, 255, 255}));
    // Outside the quad the canvas is untouched.
    EXPECT_EQ(ColourAt(*canvas, 9, 5), (Rgb{255, 255, 255}));
    EXPECT_EQ(ColourAt(*canvas, 40, 5), (Rgb{255, 255, 255}));
  }
}

TEST_F(Renderer, GreyWhiteIsWrittenAs254) {
  auto source = GreyImage(10, 10, [](int x, int) { return x < 5 ? 255 : 90; });
  auto canvas = WhiteCanvas(10, 10, false);
  ColourTables tables = Identity();
  CMosaicRenderer renderer;
  ASSERT_EQ(renderer.WarpImage(*canvas, *source, Placed(0, 0, 10, 10), CQuad(), CQuad(), 0, tables, 1, 0, 0,
                               BlendSidesOf(1, 0)),
            1);
  EXPECT_EQ(Grey(*canvas, 2, 3), 254);
  EXPECT_EQ(Grey(*canvas, 7, 3), 90);
}

TEST_F(Renderer, QuadMustLieWithinTheCanvas) {
  struct Case {
    CQuad quad;
    bool passes;
  };
  const Case cases[] = {
      {Placed(10, 0, 40, 30), true},       // right corners exactly on the canvas width, top on its height
      {Placed(10.001, 0, 40, 30), false},  // 0.001 beyond the width
      {Placed(-0.001, 0, 40, 30), false}, {Placed(10, -0.001, 40, 30), false},
      {Placed(10, 0.001, 40, 30), false}, {CQuad({0, 0}, {NAN, 0}, {0, 30}, {40, 30}), false},
  };
  for (const Case& c : cases) {
    auto source = GreyImage(40, 30, [](int x, int y) { return x + y; });
    auto canvas = WhiteCanvas(50, 30, false);
    ColourTables tables = Identity();
    CMosaicRenderer renderer;
    g_errorStatus.Succeed();
    const int result =
        renderer.WarpImage(*canvas, *source, c.quad, CQuad(), CQuad(), 0, tables, 7, 0, 1, BlendSidesOf(7, 0));
    EXPECT_EQ(result, c.passes ? 1 : 0);
    EXPECT_EQ(g_errorStatus.GetCode(), c.passes ? 1 : 100);
    if (!c.passes) {
      EXPECT_EQ(g_errorStatus.GetImageNumber(), 7u);
      EXPECT_EQ(g_errorStatus.GetMessageText(),
                "The following error has been detected:\nFailure from unknown cause\nError occurred at image number 7");
    }
  }
}

TEST_F(Renderer, SamplePointOnTheSourceEdgeIsOutside) {
  // The canvas column 10 maps to source x = 10 (outside), column 9 to 9.
  auto source = GreyImage(10, 4, [](int, int) { return 80; });
  auto canvas = WhiteCanvas(12, 4, false);
  ColourTables tables = Identity();
  CMosaicRenderer renderer;
  ASSERT_EQ(renderer.WarpImagePlain(*canvas, *source, Placed(0, 0, 11, 4), Placed(0, 0, 11, 4), 0, tables, 1, 0, 0), 1);
  EXPECT_EQ(Grey(*canvas, 9, 1), 80);
  EXPECT_EQ(Grey(*canvas, 10, 1), 255);
}

// Which warp draws an image: the canvas holds 100 everywhere, the source 200;
// neighbours that do not overlap make each blend use its default ramp (source
// x or y from 1 to 7). The pixel nearest the source's corner (0, 0) and one
// in its middle tell the paths apart.
TEST_F(Renderer, PathIsChosenByImageNumberAndArrangement) {
  enum Path { kPlain, kLeft, kAbove, kBoth };
  const std::tuple<unsigned, int, Path> cases[] = {
      {1, 0, kPlain},  {2, 0, kLeft},  {100, 0, kLeft},  {101, 0, kAbove}, {201, 0, kAbove},
      {102, 0, kBoth}, {2, 1, kAbove}, {102, 1, kAbove}, {1, 1, kPlain},
  };
  // corner pixel, middle pixel per path
  const int expected[4][2] = {{200, 200}, {100, 200}, {200, 100}, {100, 100}};
  for (const auto& [number, arrangement, path] : cases) {
    auto canvas = GreyImage(80, 80, [](int, int) { return 100; });
    auto source = GreyImage(60, 60, [](int, int) { return 200; });
    const CQuad far = Placed(-500, 500, 10, 10);  // neither left of nor above the image
    ColourTables tables = Identity();
    CMosaicRenderer renderer;
    ASSERT_EQ(renderer.WarpImage(*canvas, *source, Placed(10, 10, 60, 60), far, far, 0.4, tables, number, 0, 1,
                                 BlendSidesOf(number, arrangement)),
              1);
    EXPECT_EQ(Grey(*canvas, 10, 10), expected[path][0]) << "image " << number << " arrangement " << arrangement;
    EXPECT_EQ(Grey(*canvas, 40, 40), expected[path][1]) << "image " << number << " arrangement " << arrangement;
  }
}

TEST_F(Renderer, ProgressCountsUpOncePerPercentWithTheImageNumber) {
  test::RecordingSink sink;
  auto source = GreyImage(60, 250, [](int x, int y) { return (x + y) % 200; });
  auto canvas = WhiteCanvas(100, 300, false);
  ColourTables tables = Identity();
  CMosaicRenderer renderer(&sink);
  SetRunStateRunning();
  ASSERT_EQ(renderer.WarpImage(*canvas, *source, Placed(20, 20, 60, 250), CQuad(), CQuad(), 0, tables, 1, 0, 1,
                               BlendSidesOf(1, 0)),
            1);
  const auto messages = sink.Messages();
  ASSERT_FALSE(messages.empty());
  ASSERT_LE(messages.size(), 101u);
  EXPECT_EQ(messages.front().lParam, 0);
  for (size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].msg, WM_RUN_PROGRESS);
    EXPECT_EQ(messages[i].wParam, 1u);
    if (i > 0) {
      EXPECT_GT(messages[i].lParam, messages[i - 1].lParam);
    }
    EXPECT_LE(messages[i].lParam, 100);
  }
  // A new image on the same renderer starts its progress afresh.
  ASSERT_EQ(
      renderer.WarpImagePlain(*canvas, *source, Placed(20, 20, 60, 250), Placed(0, 0, 60, 250), 0, tables, 2, 0, 0), 1);
  bool sawStage2AtZero = false;
  for (const auto& m : sink.Messages()) sawStage2AtZero = sawStage2AtZero || (m.wParam == 2 && m.lParam == 0);
  EXPECT_TRUE(sawStage2AtZero);
}

// Presses Stop when the warp reports a given percent.
class StoppingSink : public test::RecordingSink {
 public:
  explicit StoppingSink(int percent) : m_percent(percent) {}
  void notify(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
    RecordingSink::notify(msg, wParam, lParam);
    if (msg == WM_RUN_PROGRESS && lParam >= m_percent) g_stopRequested = 1;
  }

 private:
  int m_percent;
};

TEST_F(Renderer, StopDuringAWarpEndsItSilently) {
  test::RecordingNotifier notifier;
  // One thread: rows go in chunks of 64 between progress calls.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  for (unsigned number : {1u, 2u}) {
    StoppingSink sink(10);
    auto source = GreyImage(200, 400, [](int x, int y) { return (x * y) % 200; });
    auto canvas = WhiteCanvas(220, 420, false);
    ColourTables tables = Identity();
    CMosaicRenderer renderer(&sink);
    SetRunStateRunning();
    g_errorStatus.Succeed();
    EXPECT_EQ(renderer.WarpImage(*canvas, *source, Placed(10, 10, 200, 400), Placed(-300, 10, 200, 400),
                                 Placed(-300, 10, 200, 400), 0.4, tables, number, 0, 1, BlendSidesOf(number, 0)),
              0);
    EXPECT_EQ(g_errorStatus.GetCode(), 2);
    EXPECT_EQ(g_errorStatus.GetImageNumber(), number);
    EXPECT_EQ(g_stopAcknowledged.load(), 1);
    EXPECT_EQ(sink.Ids().back(), WM_RUN_STOPPED);
    // Not all rows were drawn.
    int untouched = 0;
    for (int y = 10; y < 410; ++y) untouched += Grey(*canvas, 100, y) == 255;
    EXPECT_GT(untouched, 0);
    g_errorStatus.Report();
    EXPECT_TRUE(notifier.shown.empty());
    SetRunStateIdle();
    g_errorStatus.Succeed();
  }
  omp_set_num_threads(threads);
}

// A mosaic of three colour images whose exposures differ, stitched as a run
// does it (colour matching, bicubic sampling, blending), with 1 and with 8
// threads.
std::unique_ptr<CRasterImage> DrawMosaic(int threads) {
  const int previous = omp_get_max_threads();
  omp_set_num_threads(threads);
  auto canvas = WhiteCanvas(320, 310, true);
  // Image 2 right of image 1, image 101 below it (rows count from the bottom).
  const Placement places[3] = {{0.0, 1.0, 0.0, 130.0}, {0.03, 1.02, 120.5, 133.25}, {-0.02, 0.98, 4.75, 5.0}};
  const unsigned numbers[3] = {1, 2, 101};
  CQuad quads[3];
  CMosaicRenderer renderer;
  for (int i = 0; i < 3; ++i) {
    auto source = ColourImage(180, 160, [&](int x, int y) {
      const CDPoint c = places[i].ToCanvas(CDPoint(x, y));
      return Rgb{static_cast<int>(Scene(c.x, c.y, 0)) + 6 * i, static_cast<int>(Scene(c.x, c.y, 1)),
                 static_cast<int>(Scene(c.x, c.y, 2)) - 5 * i};
    });
    quads[i] = places[i].Quad(180, 160);
    ColourTables tables = Identity();
    if (i > 0) {
      CColorMatcher matcher;
      EXPECT_EQ(matcher.MatchOverlap(tables, *canvas, *source, quads[i], numbers[i]), 1);
      EXPECT_NE(tables, Identity());
    }
    EXPECT_EQ(renderer.WarpImage(*canvas, *source, quads[i], quads[0], quads[0], 0.4, tables, numbers[i], 1, 1,
                                 BlendSidesOf(numbers[i], 0)),
              1);
  }
  omp_set_num_threads(previous);
  return canvas;
}

TEST_F(Renderer, ResultDoesNotDependOnTheThreadCount) {
  auto one = DrawMosaic(1);
  auto eight = DrawMosaic(8);
  EXPECT_TRUE(test::SamePixels(*one, *eight));
}

// A 360-degree source: the flag rectangle covers x 10..110 of a 120-wide
// source whose left margin holds 50, the rectangle 100 and the right margin
// 150. With blending the output's ends mix in the content one width away.
TEST_F(Renderer, PanoramaEndsBlendWithTheContentOneWidthAway) {
  auto source = GreyImage(120, 8, [](int x, int) { return x < 10 ? 50 : x < 110 ? 100 : 150; });
  const CQuad rectangle = Placed(10, 0, 100, 8);
  // L = 100, margins A = R = 6, E = 94; with f = 1: Rf = 6, E' = 94, Z = 12.
  auto expected = [](int x) {
    if (x <= 6) {
      const double w = std::clamp(1.0 - (6.0 - x) / 12.0, 0.0, 1.0);
      return x < 6 ? static_cast<int>(150 * (1 - w) + 100 * w + 0.5) : 100;
    }
    if (x <= 94) return 100;
    const double w = std::clamp(1.0 - (x - 94.0) / 12.0, 0.0, 1.0);
    return static_cast<int>(50 * (1 - w) + 100 * w + 0.5);
  };
  for (double f : {1.0, 0.0}) {
    auto output = WhiteCanvas(100, 8, false);
    ColourTables tables = Identity();
    CMosaicRenderer renderer;
    ASSERT_EQ(renderer.WarpImagePlain(*output, *source, Placed(0, 0, 100, 8), rectangle, f, tables, 1, 0, 1), 1);
    for (int x = 0; x < 100; ++x) {
      EXPECT_EQ(Grey(*output, x, 3), f == 0.0 ? 100 : expected(x)) << "x " << x << " f " << f;
    }
  }
}

TEST_F(Renderer, TablesTakeEffectTowardsTheRightEndOfAPlainWarp) {
  auto source = GreyImage(100, 4, [](int, int) { return 100; });
  auto canvas = WhiteCanvas(100, 4, false);
  ColourTables tables = Identity();
  tables[100] = 200;
  CMosaicRenderer renderer;
  ASSERT_EQ(renderer.WarpImagePlain(*canvas, *source, Placed(0, 0, 100, 4), Placed(0, 0, 100, 4), 0, tables, 1, 0, 0),
            1);
  for (int x = 0; x < 100; ++x) {
    const double alpha = 1.0 - std::clamp((x - 0.78 * 100.0) / (0.2 * 100.0), 0.0, 1.0);
    EXPECT_EQ(Grey(*canvas, x, 1), static_cast<int>(200 * (1 - alpha) + 100 * alpha)) << x;
  }
}

TEST_F(Renderer, MismatchedOrMissingImagesFail) {
  auto grey = GreyImage(10, 10, [](int, int) { return 1; });
  auto colour = WhiteCanvas(20, 20, true);
  CRasterImage empty;
  ColourTables tables = Identity();
  CMosaicRenderer renderer;
  EXPECT_EQ(renderer.WarpImage(*colour, *grey, Placed(0, 0, 10, 10), CQuad(), CQuad(), 0, tables, 3, 0, 1,
                               BlendSidesOf(3, 0)),
            0);
  EXPECT_EQ(g_errorStatus.GetCode(), 100);
  EXPECT_EQ(renderer.WarpImagePlain(*colour, empty, Placed(0, 0, 10, 10), Placed(0, 0, 10, 10), 0, tables, 3, 0, 1), 0);
  // A source rectangle with a top edge of length 0.
  auto canvas = WhiteCanvas(20, 20, false);
  g_errorStatus.Succeed();
  EXPECT_EQ(renderer.WarpImagePlain(*canvas, *grey, Placed(0, 0, 10, 10), CQuad({2, 2}, {2, 2}, {2, 8}, {2, 8}), 0,
                                    tables, 4, 0, 1),
            0);
  EXPECT_EQ(g_errorStatus.GetCode(), 100);
  EXPECT_EQ(g_errorStatus.GetImageNumber(), 4u);
}

}  // namespace
}  // namespace rovane
