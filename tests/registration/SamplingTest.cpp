#include <gtest/gtest.h>

#include <vector>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "registration/Sampling.h"
#include "registration/TestImages.h"

namespace rovane {
namespace {

using test::MakeColour;
using test::MakeGrey;
using test::StoredValue;

class SamplingTest : public ::testing::Test {
 protected:
  void SetUp() override { g_errorStatus.Succeed(); }
  void TearDown() override { g_errorStatus.Succeed(); }
};

int Texture(int x, int yTop) { return (x * 7 + yTop * 13) % 250; }

TEST_F(SamplingTest, GridCoversTheRectangleRowByRowFromItsCorner) {
  const int W = 20, H = 10;
  auto image = MakeGrey(W, H, Texture);
  std::vector<SamplePoint> records(16, SamplePoint{0, -7, 0, 0});
  COverlapSampler sampler;
  // An 8 x 4 rectangle with 16 samples: step 2, four points per row.
  ASSERT_EQ(sampler.SampleGridPointsAll(*image, {2, 3}, {10, 7}, records.data(), 16), 16);
  int i = 0;
  for (int row = 3; row <= 6; ++row) {
    for (int column = 2; column <= 8; column += 2, ++i) {
      EXPECT_EQ(records[i].x, column);
      EXPECT_EQ(records[i].y, row);
      EXPECT_EQ(records[i].value, StoredValue(*image, column, H - 1 - row));
      EXPECT_EQ(records[i].score, -7);  // grid samples leave the score alone
    }
  }
  // The parallel-array form gives the same samples.
  int values[16], xs[16], ys[16];
  ASSERT_EQ(sampler.SampleGrid(*image, {2, 3}, {10, 7}, values, xs, ys, 16), 16);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(values[k], records[k].value);
    EXPECT_EQ(xs[k], records[k].x);
    EXPECT_EQ(ys[k], records[k].y);
  }
}

TEST_F(SamplingTest, GridStoresAtMostTheRoomAndOnlyInsidePoints) {
  auto image = MakeGrey(20, 10, Texture);
  COverlapSampler sampler;
  std::vector<SamplePoint> records(100);
  EXPECT_EQ(sampler.SampleGridPointsAll(*image, {2, 3}, {10, 7}, records.data(), 5), 5);
  // Room for more than the pixels: step 1, every pixel once.
  EXPECT_EQ(sampler.SampleGridPointsAll(*image, {2, 3}, {10, 7}, records.data(), 100), 32);
  // A rectangle reaching out of the image on the right and the top.
  const int n = sampler.SampleGridPointsAll(*image, {16, 8}, {24, 12}, records.data(), 100);
  EXPECT_EQ(n, 4 * 2);
  for (int k = 0; k < n; ++k) {
    EXPECT_LT(records[k].x, 20);
    EXPECT_LT(records[k].y, 10);
  }
  // Empty and fully outside rectangles.
  EXPECT_EQ(sampler.SampleGridPointsAll(*image, {5, 5}, {5, 9}, records.data(), 100), 0);
  EXPECT_EQ(sampler.SampleGridPointsAll(*image, {30, 0}, {40, 9}, records.data(), 100), 0);
  EXPECT_EQ(sampler.SampleGridPointsAll(*image, {2, 3}, {10, 7}, records.data(), 0), 0);
}

TEST_F(SamplingTest, GridSkipsPixelsWithoutData) {
  // Column 4 is white; in colour, (255,255,254) is data.
  auto grey = MakeGrey(8, 4, [](int x, int) { return x == 4 ? 255 : 10 * x; });
  auto colour = MakeColour(8, 4, [](int x, int) {
    if (x == 4) return test::Bgr{255, 255, 255};
    if (x == 5) return test::Bgr{255, 255, 254};
    return test::Bgr{x, x, x};
  });
  COverlapSampler sampler;
  std::vector<SamplePoint> records(64);
  for (const CRasterImage* image : {grey.get(), colour.get()}) {
    const int kept = sampler.SampleGridPoints(*image, {0, 0}, {8, 4}, records.data(), 64);
    EXPECT_EQ(kept, 28);
    for (int k = 0; k < kept; ++k) EXPECT_NE(records[k].x, 4);
    EXPECT_EQ(sampler.SampleGridPointsAll(*image, {0, 0}, {8, 4}, records.data(), 64), 32);
    int values[64], xs[64], ys[64];
    EXPECT_EQ(sampler.SampleGrid(*image, {0, 0}, {8, 4}, values, xs, ys, 64), 28);
  }
}

TEST_F(SamplingTest, PickerOnAUniformRectangleKeepsTheEarliestCandidatesOnTop) {
  auto image = MakeGrey(30, 30, [](int, int) { return 100; });
  std::vector<SamplePoint> records(7);
  CPointPicker picker;
  ASSERT_EQ(picker.PickContrastPoints(*image, {1, 1}, {29, 29}, records.data(), 7), 7);
  // Candidates of the first blocks (1,1) and (4,1), in offer order; the
  // earliest ends at the highest index.
  const int expected[7][2] = {{1, 1}, {0, 0}, {0, 2}, {2, 0}, {2, 2}, {4, 1}, {3, 0}};
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(records[6 - k].x, expected[k][0]) << k;
    EXPECT_EQ(records[6 - k].y, expected[k][1]) << k;
    EXPECT_EQ(records[6 - k].score, 0);
    EXPECT_EQ(records[6 - k].value, 100);
  }
}

TEST_F(SamplingTest, PickerReturnsTheHighContrastBlocksInAscendingOrder) {
  // Flat 100 with three single-pixel features at block centres (y from the
  // bottom): 200 at (4,4), 150 at (10,10), 20 at (16,16).
  const int H = 30;
  auto image = MakeGrey(30, H, [&](int x, int yTop) {
    const int y = H - 1 - yTop;
    if (x == 4 && y == 4) return 200;
    if (x == 10 && y == 10) return 150;
    if (x == 16 && y == 16) return 20;
    return 100;
  });
  std::vector<SamplePoint> records(15);
  CPointPicker picker;
  ASSERT_EQ(picker.PickContrastPoints(*image, {1, 1}, {29, 29}, records.data(), 15), 15);
  // Block scores: mean (800 + v) / 9 in integers, score the larger square.
  const int s150 = 45 * 45, s20 = 71 * 71, s200 = 89 * 89;
  const struct {
    int cx, cy, score, centreValue;
  } blocks[3] = {{10, 10, s150, 150}, {16, 16, s20, 20}, {4, 4, s200, 200}};
  for (int b = 0; b < 3; ++b) {
    const int order[5][2] = {{0, 0}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (int k = 0; k < 5; ++k) {
      const SamplePoint& r = records[b * 5 + 4 - k];
      EXPECT_EQ(r.score, blocks[b].score);
      EXPECT_EQ(r.x, blocks[b].cx + order[k][0]);
      EXPECT_EQ(r.y, blocks[b].cy + order[k][1]);
      EXPECT_EQ(r.value, k == 0 ? blocks[b].centreValue : 100);
    }
  }
}

TEST_F(SamplingTest, PickerWithFewerCandidatesThanRoomPacksThemFirst) {
  auto image = MakeGrey(30, 30, [](int x, int y) { return (x * 31 + y * 17) % 200; });
  std::vector<SamplePoint> records(20);
  CPointPicker picker;
  // Two blocks (centres x = 1 and 4, y = 1): ten candidates.
  ASSERT_EQ(picker.PickContrastPoints(*image, {1, 1}, {6, 3}, records.data(), 20), 10);
  for (int k = 0; k < 10; ++k) EXPECT_GE(records[k].score, 0);
  for (int k = 1; k < 10; ++k) EXPECT_LE(records[k - 1].score, records[k].score);
  for (int k = 10; k < 20; ++k) EXPECT_EQ(records[k].score, -1);
}

TEST_F(SamplingTest, MaskedPickerStopsEachRowOfBlocksAtAWhiteStripe) {
  auto image = MakeGrey(40, 20, [](int x, int y) { return x == 10 ? 255 : (x * 37 + y * 11) % 200; });
  std::vector<SamplePoint> records(400);
  CPointPicker picker;
  const int masked = picker.PickContrastPointsMasked(*image, {1, 1}, {39, 19}, records.data(), 400);
  // Blocks at x = 1, 4, 7 in each of the rows y = 1, 4, ..., 16.
  EXPECT_EQ(masked, 3 * 6 * 5);
  for (int k = 0; k < masked; ++k) EXPECT_LT(records[k].x, 9);
  const int all = picker.PickContrastPoints(*image, {1, 1}, {39, 19}, records.data(), 400);
  EXPECT_EQ(all, 13 * 6 * 5);
}

TEST_F(SamplingTest, ColourPickerScoresTheChannelSums) {
  auto image = MakeColour(9, 9, [](int x, int yTop) {
    return x == 4 && yTop == 4 ? test::Bgr{250, 250, 250} : test::Bgr{10, 20, 30};
  });
  std::vector<SamplePoint> records(1);
  CPointPicker picker;
  ASSERT_EQ(picker.PickContrastPoints(*image, {4, 4}, {5, 5}, records.data(), 1), 1);
  const int mean = (8 * 60 + 750) / 9;
  EXPECT_EQ(records[0].score, (750 - mean) * (750 - mean));
  EXPECT_EQ(records[0].value, 750);
}

// --- Layouts ---------------------------------------------------------------

struct LayoutCase {
  int type;
  int number;
  int arrangement;
  char layout;  // 'L' left, 'A' above, 'M' mixed
};

// The samplers as a run of `project` calls them for image `number`.
int LayoutFor(const CProject& project, const CRasterImage& image, int number, SamplePoint* samples, int& count) {
  const bool masked = project.m_type == kTypeImageStitching && project.m_previousProject != 0;
  return LayoutOverlapSamples(image, OverlapSideOf(project.Layout(), number), masked, samples, count);
}

int FullSizeLayoutFor(const CProject& project, const CRasterImage& image, int number, SamplePoint* samples, int& count,
                      const CQuad* quads, int quadCount, double scale) {
  return LayoutOverlapSamplesFullSize(image, number, project.FindImage(number), samples, count, quads, quadCount, scale,
                                      OverlapSideOf(project.Layout(), number), false);
}

int LensSearchLayoutFor(const CProject& project, const CRasterImage& image, SamplePoint* samples, int& count) {
  return LayoutLensSearchSamples(image, project.m_arrangement == 0 ? OverlapSide::kLeft : OverlapSide::kAbove, samples,
                                 count);
}

class LayoutTest : public SamplingTest {
 protected:
  void SetUp() override {
    SamplingTest::SetUp();
    project.ResetToDefaults();
  }
  CProject project;
};

TEST_F(LayoutTest, WorkingScaleLayoutFollowsTheNeighbourDirection) {
  const int W = 400, H = 300;
  auto image = MakeGrey(W, H, [](int x, int y) { return (x * 29 + y * 53 + x * y) % 250; });
  const LayoutCase cases[] = {
      {kTypeImageStitching, 2, 0, 'L'},   {kTypeImageStitching, 101, 0, 'A'}, {kTypeImageStitching, 102, 0, 'M'},
      {kTypeImageStitching, 100, 0, 'M'}, {kTypePhotoStitching, 2, 0, 'L'},   {kTypePhotoStitching, 2, 1, 'A'},
      {kTypePhotoStitching, 2, 2, 'M'},   {kTypeLensWizard2, 2, 0, 'M'},      {kType360Wrapping, 1, 0, 'M'},
  };
  for (const LayoutCase& c : cases) {
    project.m_type = c.type;
    project.m_arrangement = c.arrangement;
    std::vector<SamplePoint> records(420, SamplePoint{0, -7, 0, 0});
    int count = 420;
    ASSERT_EQ(LayoutFor(project, *image, c.number, records.data(), count), 1);
    ASSERT_EQ(count, 420);
    // Records 0..34: the grid of the first rectangle. Records 35..69: the grid
    // of the second (left, above) or the picker of the first (mixed).
    auto inRect = [&](const SamplePoint& r, double x0, double x1, double y0, double y1) {
      return r.x >= x0 * W - 1 && r.x <= x1 * W + 1 && r.y >= y0 * H - 1 && r.y <= y1 * H + 1;
    };
    for (int k = 0; k < 70; ++k) {
      const SamplePoint& r = records[k];
      switch (c.layout) {
        case 'L':
          EXPECT_TRUE(inRect(r, 0.02, 0.12, k < 35 ? 0.15 : 0.50, k < 35 ? 0.50 : 0.85)) << c.type << "/" << k;
          EXPECT_EQ(r.score, -7);
          break;
        case 'A':
          EXPECT_TRUE(inRect(r, k < 35 ? 0.15 : 0.50, k < 35 ? 0.50 : 0.85, 0.88, 0.98)) << c.type << "/" << k;
          EXPECT_EQ(r.score, -7);
          break;
        default:
          EXPECT_TRUE(inRect(r, 0.02, 0.12, 0.10, 0.50)) << c.type << "/" << k;
          EXPECT_EQ(r.score >= 0, k >= 35) << c.type << "/" << k;
      }
    }
    // The picker's records come last in the left and above layouts.
    if (c.layout != 'M') {
      for (int k = 210; k < 420; ++k) EXPECT_GE(records[k].score, 0) << k;
    }
  }
}

TEST_F(LayoutTest, TooFewSamplesFailWithTheRecordsKept) {
  // 12 x 10: the rectangles hold only a handful of pixels.
  auto image = MakeGrey(12, 10, [](int x, int y) { return (x * 29 + y * 53) % 250; });
  project.m_type = kTypeImageStitching;
  std::vector<SamplePoint> records(420);
  int count = 420;
  EXPECT_EQ(LayoutFor(project, *image, 2, records.data(), count), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), 27);
  EXPECT_GT(count, 0);
  EXPECT_LE(count, 138);
}

TEST_F(LayoutTest, PreviousProjectMasksAWhiteStripe) {
  const int W = 400, H = 300;
  // A white stripe at x = 20..23 across the first two rectangles (x 8..48) of
  // a nearly flat picture: the stripe holds the highest contrast.
  auto image = MakeGrey(W, H, [](int x, int y) { return x >= 20 && x < 24 ? 255 : 100 + (x + y) % 7; });
  project.m_type = kTypeImageStitching;
  for (int previous : {0, 1}) {
    project.m_previousProject = previous;
    std::vector<SamplePoint> records(420);
    int count = 420;
    ASSERT_EQ(LayoutFor(project, *image, 2, records.data(), count), 1);
    int white = 0, atOrPastStripe = 0;
    for (int k = 0; k < count; ++k) {
      if (records[k].value == 255) ++white;
      // The picker's records of the first two rectangles.
      if (k >= 210 && k < 280 && records[k].x >= 19) ++atOrPastStripe;
    }
    if (previous) {
      EXPECT_EQ(white, 0);
      EXPECT_EQ(atOrPastStripe, 0);
    } else {
      EXPECT_GT(white, 0);
      EXPECT_GT(atOrPastStripe, 0);
    }
  }
}

TEST_F(LayoutTest, FullSizeLayoutUsesOneRectangleFromTheWorkingQuad) {
  const int W = 800, H = 600;
  auto image = MakeGrey(W, H, [](int x, int y) { return (x * 29 + y * 53 + x * y) % 250; });
  project.m_type = kTypeImageStitching;
  auto img1 = std::make_unique<CImage>();
  img1->m_number = 1;
  auto img2 = std::make_unique<CImage>();
  img2->m_number = 2;
  auto img3 = std::make_unique<CImage>();
  img3->m_number = 101;
  project.AddImage(std::move(img1));
  project.AddImage(std::move(img2));
  project.AddImage(std::move(img3));
  // Working scale 0.25: the working quads are the full images scaled.
  const CQuad quads[3] = {CQuad::FromSize(200, 150), CQuad::FromSize(200, 150), CQuad::FromSize(200, 150)};
  std::vector<SamplePoint> records(840);
  int count = 840;
  ASSERT_EQ(FullSizeLayoutFor(project, *image, 2, records.data(), count, quads, 3, 0.25), 1);
  ASSERT_GT(count, 800);
  // Left: x 8..min(208, 88), y max(200, 198)..min(400, 396).
  for (int k = 0; k < count; ++k) {
    EXPECT_GE(records[k].x, 7);
    EXPECT_LE(records[k].x, 88);
    EXPECT_GE(records[k].y, 199);
    EXPECT_LE(records[k].y, 396);
  }
  count = 840;
  ASSERT_EQ(FullSizeLayoutFor(project, *image, 101, records.data(), count, quads, 3, 0.25), 1);
  // Above: x max(300, 264)..min(500, 528), y max(394, 534)..594.
  for (int k = 0; k < count; ++k) {
    EXPECT_GE(records[k].x, 299);
    EXPECT_LE(records[k].x, 500);
    EXPECT_GE(records[k].y, 533);
    EXPECT_LE(records[k].y, 594);
  }
  // An image number not in the project fails with that number.
  count = 840;
  EXPECT_EQ(FullSizeLayoutFor(project, *image, 5, records.data(), count, quads, 3, 0.25), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), 100);
  EXPECT_EQ(g_errorStatus.GetImageNumber(), 5u);
}

TEST_F(LayoutTest, LensSearchLayoutByArrangement) {
  const int W = 400, H = 300;
  auto image = MakeGrey(W, H, [](int x, int y) { return (x * 29 + y * 53 + x * y) % 250; });
  for (int arrangement : {0, 1}) {
    project.m_arrangement = arrangement;
    std::vector<SamplePoint> records(420, SamplePoint{0, -7, 0, 0});
    int count = 420;
    ASSERT_EQ(LensSearchLayoutFor(project, *image, records.data(), count), 1);
    EXPECT_EQ(count, 420);
    // Grid share 420 - 280 = 140: 48 + 46 + 46; the first grid rectangle is
    // x 0.02-0.12, y 0.15-0.85 (row) or its transpose along the top (column).
    for (int k = 0; k < 48; ++k) {
      const double along = arrangement == 0 ? records[k].x : records[k].y;
      const double across = arrangement == 0 ? records[k].y : records[k].x;
      const double alongSize = arrangement == 0 ? W : H, acrossSize = arrangement == 0 ? H : W;
      if (arrangement == 0) {
        EXPECT_GE(along, 0.02 * alongSize - 1);
        EXPECT_LE(along, 0.12 * alongSize);
      } else {
        EXPECT_GE(along, 0.88 * alongSize - 1);
        EXPECT_LE(along, 0.98 * alongSize);
      }
      EXPECT_GE(across, 0.15 * acrossSize - 1);
      EXPECT_LE(across, 0.85 * acrossSize);
      EXPECT_EQ(records[k].score, -7);
    }
    for (int k = 140; k < 420; ++k) EXPECT_GE(records[k].score, 0);
  }
  auto tiny = MakeGrey(12, 10, [](int x, int y) { return (x + y) % 200; });
  int count = 420;
  std::vector<SamplePoint> records(420);
  EXPECT_EQ(LensSearchLayoutFor(project, *tiny, records.data(), count), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), 31);
}

TEST(SampleCount, ResolutionIsClampedToTheDialogRange) {
  EXPECT_EQ(OverlapSampleCount(1), 420);
  EXPECT_EQ(OverlapSampleCount(5), 1020);
  EXPECT_EQ(OverlapSampleCount(0), 420);
  EXPECT_EQ(OverlapSampleCount(-3), 420);
  EXPECT_EQ(OverlapSampleCount(1000000), 1020);
}

TEST(ReplaceNoDataValues, MovesWhiteOneStepDown) {
  SamplePoint s[3] = {{255, 0, 0, 0}, {765, 0, 0, 0}, {254, 0, 0, 0}};
  ReplaceNoDataValues(s, 3, true);
  EXPECT_EQ(s[0].value, 254);
  EXPECT_EQ(s[1].value, 765);
  ReplaceNoDataValues(s, 3, false);
  EXPECT_EQ(s[1].value, 764);
  EXPECT_EQ(s[2].value, 254);
}

// --- The Flag Assistant's pattern --------------------------------------------

TEST_F(SamplingTest, FlagPatternNeedsRoomFor81) {
  auto image = MakeGrey(50, 50, Texture);
  CFlagSearchContext ctx;
  std::vector<SamplePoint> records(81);
  int count = -5;
  EXPECT_EQ(ctx.FlagPatternSamples(*image, {25, 25}, records.data(), 80, count), 0);
  EXPECT_EQ(count, -5);
  EXPECT_EQ(ctx.FlagPatternSamples(*image, {25, 25}, records.data(), 81, count), 1);
  EXPECT_EQ(count, 81);
}

TEST_F(SamplingTest, FlagPatternKeepsTheOffsetsInsideTheImage) {
  const int H = 50;
  auto image = MakeGrey(50, H, Texture);
  CFlagSearchContext ctx;
  std::vector<SamplePoint> records(81);
  int count = 0;
  ASSERT_EQ(ctx.FlagPatternSamples(*image, {0.4, 0.4}, records.data(), 81, count), 1);
  ASSERT_EQ(count, 24);
  EXPECT_EQ(records[0].x, 0);
  EXPECT_EQ(records[0].y, 0);
  for (int k = 0; k < count; ++k) {
    EXPECT_GE(records[k].x, 0);
    EXPECT_GE(records[k].y, 0);
    EXPECT_EQ(records[k].value,
              StoredValue(*image, static_cast<int>(records[k].x), H - 1 - static_cast<int>(records[k].y)));
  }
  // (10.9, 10.9) samples around pixel (10, 10); the last offset is (-3, -6).
  ASSERT_EQ(ctx.FlagPatternSamples(*image, {10.9, 10.9}, records.data(), 81, count), 1);
  ASSERT_EQ(count, 81);
  EXPECT_EQ(records[0].x, 10);
  EXPECT_EQ(records[0].y, 10);
  EXPECT_EQ(records[80].x, 7);
  EXPECT_EQ(records[80].y, 4);
  EXPECT_EQ(records[80].value, StoredValue(*image, 7, H - 1 - 4));
  // Close to the top right corner.
  ASSERT_EQ(ctx.FlagPatternSamples(*image, {49.5, 49.5}, records.data(), 81, count), 1);
  EXPECT_EQ(count, 24);
}

TEST_F(SamplingTest, FlagPatternReadsColourAsTheChannelSum) {
  auto image = MakeColour(20, 20, [](int x, int y) { return test::Bgr{x, y, 100}; });
  CFlagSearchContext ctx;
  std::vector<SamplePoint> records(81);
  int count = 0;
  ASSERT_EQ(ctx.FlagPatternSamples(*image, {10.5, 5.5}, records.data(), 81, count), 1);
  EXPECT_EQ(records[0].value, 10 + (20 - 1 - 5) + 100);
}

TEST_F(SamplingTest, SampleBitmapPixelPacksTheStoredBytes) {
  auto image = MakeColour(4, 3, [](int x, int y) { return test::Bgr{x, y, 200}; });
  EXPECT_EQ(SampleBitmapPixel(*image, {2.7, 0.2}), 2 * 65536 + 2 * 256 + 200);  // row 0 from the bottom
  EXPECT_EQ(SampleBitmapPixel(*image, {4.0, 0.0}), 0xFFFFFF);
  EXPECT_EQ(SampleBitmapPixel(*image, {-0.5, 0.0}), 0xFFFFFF);
  auto grey = MakeGrey(2, 2, [](int, int) { return 9; });
  EXPECT_EQ(SampleBitmapPixel(*grey, {1, 1}), 9 * 65536 + 9 * 256 + 9);
}

// A flag is kept in pixel-corner coordinates, and the run turns its y into
// height - y: a flag at the centre of a pixel then addresses that very pixel.
TEST_F(SamplingTest, FlagAtAPixelCentreAddressesThatPixelAfterTheFlip) {
  const int W = 30, H = 20;
  const int px = 11, pyTop = 4;  // the pixel as displayed, row from the top
  auto image = MakeGrey(W, H, [&](int x, int y) { return x == px && y == pyTop ? 222 : 50; });
  const CDPoint display{px + 0.5, pyTop + 0.5};
  const CDPoint engine{display.x, H - display.y};

  CFlagSearchContext ctx;
  std::vector<SamplePoint> records(81);
  int count = 0;
  ASSERT_EQ(ctx.FlagPatternSamples(*image, engine, records.data(), 81, count), 1);
  EXPECT_EQ(records[0].value, 222);
  EXPECT_EQ(records[0].x, px);
  EXPECT_EQ(records[0].y, H - 1 - pyTop);
  EXPECT_EQ(SampleBitmapPixel(*image, engine) & 0xFF, 222);
}

}  // namespace
}  // namespace rovane
