#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/ErrorStatus.h"
#include "core/RasterImage.h"

namespace rovane {
namespace {

// Fills an image from top-down rows of grey levels or of B, G, R triples.
void Fill(CRasterImage& img, int width, int height, bool colour, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(img.Create(width, height, colour), 1);
  ASSERT_EQ(bytes.size(), img.ByteSize());
  std::memcpy(img.Data(), bytes.data(), bytes.size());
}

std::vector<uint8_t> Bytes(const CRasterImage& img) { return {img.Data(), img.Data() + img.ByteSize()}; }

TEST(BicubicWeights, TableValuesAtTheKnownPoints) {
  const BicubicWeights& w = GetBicubicWeights();
  EXPECT_FLOAT_EQ(w.w0[0], 0.0f);
  EXPECT_FLOAT_EQ(w.w1[0], 1.0f);
  EXPECT_FLOAT_EQ(w.w2[0], 0.0f);
  EXPECT_NEAR(w.w3[0], 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(w.w0[100], -0.09375f);
  EXPECT_FLOAT_EQ(w.w1[100], 0.59375f);
  EXPECT_FLOAT_EQ(w.w2[100], 0.59375f);
  EXPECT_NEAR(w.w3[100], -0.09375f, 1e-6);
  EXPECT_EQ(w.w0[200], 0.0f);
  EXPECT_EQ(w.w1[200], 0.0f);
  EXPECT_EQ(w.w2[200], 1.0f);
  EXPECT_EQ(w.w3[200], 0.0f);
}

TEST(CopyRect, MarginsGrowWhiteCropOrFail) {
  CRasterImage src;
  Fill(src, 3, 2, false, {1, 2, 3, 4, 5, 6});
  src.SetFileName("a.bmp");
  CRasterImage dst;
  ASSERT_EQ(src.CopyRect(dst, 1, 0, 2, 1), 1);  // top, bottom, left, right
  EXPECT_EQ(dst.Width(), 6);
  EXPECT_EQ(dst.Height(), 3);
  EXPECT_EQ(Bytes(dst), (std::vector<uint8_t>{255, 255, 255, 255, 255, 255,  //
                                              255, 255, 1, 2, 3, 255,        //
                                              255, 255, 4, 5, 6, 255}));
  EXPECT_EQ(dst.FileName(), "a.bmp");
  // Negative margins crop: drop the top row and the left column.
  ASSERT_EQ(src.CopyRect(dst, -1, 0, -1, 0), 1);
  EXPECT_EQ(Bytes(dst), (std::vector<uint8_t>{5, 6}));
  // A side below 1 fails and says nothing more than "unknown".
  EXPECT_EQ(src.CopyRect(dst, -2, 0, 0, 0), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), kStatusUnknown);
  EXPECT_EQ(src.CopyRect(dst, 0, 0, -2, -1), 0);
  g_errorStatus.Succeed();
}

// The asymmetric 3 x 2 picture
//   1 2 3
//   4 5 6
// turned by a positive angle goes clockwise on screen.
TEST(Rotate, QuarterTurnsPinTheSense) {
  struct Case {
    int degrees;
    int width, height;
    std::vector<uint8_t> pixels;
  } cases[] = {
      {90, 2, 3, {4, 1, 5, 2, 6, 3}},  {180, 3, 2, {6, 5, 4, 3, 2, 1}}, {270, 2, 3, {3, 6, 2, 5, 1, 4}},
      {-90, 2, 3, {3, 6, 2, 5, 1, 4}}, {450, 2, 3, {4, 1, 5, 2, 6, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    CRasterImage img;
    Fill(img, 3, 2, false, {1, 2, 3, 4, 5, 6});
    img.SetResolution(100, 200);
    ASSERT_EQ(img.Rotate(c.degrees), 1);
    EXPECT_EQ(img.Width(), c.width);
    EXPECT_EQ(img.Height(), c.height);
    EXPECT_EQ(Bytes(img), c.pixels);
    EXPECT_EQ(img.XResolution(), c.width == 3 ? 100 : 200);
  }
  // Colour pixels move as whole triples.
  CRasterImage colour;
  Fill(colour, 2, 1, true, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(colour.Rotate(90), 1);
  EXPECT_EQ(Bytes(colour), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(colour.Rotate(90), 1);
  EXPECT_EQ(Bytes(colour), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
}

TEST(Rotate, OtherAnglesEnlargeAndLeaveWhiteCorners) {
  CRasterImage img;
  const int n = 40;
  ASSERT_EQ(img.Create(n, n, false), 1);  // black square
  ASSERT_EQ(img.Rotate(45), 1);
  // The diagonal of the square: 40 * sqrt(2) = 56.6.
  EXPECT_EQ(img.Width(), 57);
  EXPECT_EQ(img.Height(), 57);
  EXPECT_EQ(img.Row(0)[0], 255);
  EXPECT_EQ(img.Row(56)[56], 255);
  EXPECT_EQ(img.Row(0)[56], 255);
  EXPECT_EQ(img.Row(56)[0], 255);
  EXPECT_EQ(img.Row(28)[28], 0);
  EXPECT_EQ(img.Row(28)[2], 0);  // the diamond's left tip
  EXPECT_EQ(img.Row(2)[28], 0);  // and its top
  // Only black and white: no blending of picture and corners.
  for (int y = 0; y < img.Height(); ++y)
    for (int x = 0; x < img.Width(); ++x) ASSERT_TRUE(img.Row(y)[x] == 0 || img.Row(y)[x] == 255);

  // Clockwise: the top-left quarter of a square marked there moves to the top-right.
  CRasterImage marked;
  ASSERT_EQ(marked.Create(n, n, false), 1);
  for (int y = 0; y < n; ++y) std::memset(marked.Row(y), y < n / 2 ? 100 : 0, n / 2);
  ASSERT_EQ(marked.Rotate(30), 1);
  const int cx = marked.Width() / 2, cy = marked.Height() / 2;
  EXPECT_EQ(marked.Row(cy - 12)[cx + 3], 100);
  EXPECT_EQ(marked.Row(cy - 3)[cx - 12], 0);

  CRasterImage unchanged;
  Fill(unchanged, 3, 2, false, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(unchanged.Rotate(0), 1);
  ASSERT_EQ(unchanged.Rotate(360), 1);
  EXPECT_EQ(Bytes(unchanged), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  CRasterImage empty;
  EXPECT_EQ(empty.Rotate(90), 1);
  EXPECT_FALSE(empty.IsLoaded());
}

// The cubic-convolution kernel with a = -0.75, written out independently.
double Kernel(double d) {
  d = std::fabs(d);
  const double a = -0.75;
  if (d <= 1) return (a + 2) * d * d * d - (a + 3) * d * d + 1;
  if (d < 2) return a * d * d * d - 5 * a * d * d + 8 * a * d - 4 * a;
  return 0;
}

TEST(Resize, BicubicFollowsTheKernel) {
  // A step 0 0 100 100 doubled: output x samples the source at (x + 0.5) / 2 - 0.5.
  CRasterImage img;
  Fill(img, 4, 1, false, {0, 0, 100, 100});
  ASSERT_EQ(img.Resize(8, 1, true), 1);
  ASSERT_EQ(img.Width(), 8);
  for (int x = 0; x < 8; ++x) {
    const double s = (x + 0.5) / 2 - 0.5;
    const int i = static_cast<int>(std::floor(s));
    const double t = std::floor((s - i) * 200) / 200;  // the table's step
    double v = 0;
    for (int k = -1; k <= 2; ++k) v += Kernel(k - t) * (std::clamp(i + k, 0, 3) >= 2 ? 100 : 0);
    EXPECT_NEAR(img.Row(0)[x], std::clamp(v, 0.0, 255.0), 0.51) << x;
  }
  // The same size changes nothing; a flat picture stays flat.
  CRasterImage same;
  Fill(same, 3, 2, true, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180});
  const std::vector<uint8_t> before = Bytes(same);
  ASSERT_EQ(same.Resize(3, 2, true), 1);
  EXPECT_EQ(Bytes(same), before);
  CRasterImage flat;
  ASSERT_EQ(flat.Create(7, 5, true), 1);
  std::memset(flat.Data(), 77, flat.ByteSize());
  ASSERT_EQ(flat.Resize(19, 3, true), 1);
  EXPECT_EQ(Bytes(flat), std::vector<uint8_t>(19 * 3 * 3, 77));
}

TEST(Resize, AreaAveragingTakesTheMeanOfEachBlock) {
  CRasterImage img;
  Fill(img, 4, 2, false, {0, 10, 100, 200, 20, 30, 50, 250});
  ASSERT_EQ(img.Resize(2, 1, false), 1);
  EXPECT_EQ(Bytes(img), (std::vector<uint8_t>{15, 150}));
  // A third of the way: 3 -> 2 weighs the middle pixel half to each side.
  Fill(img, 3, 1, false, {0, 90, 180});
  ASSERT_EQ(img.Resize(2, 1, false), 1);
  EXPECT_EQ(Bytes(img), (std::vector<uint8_t>{30, 150}));
  EXPECT_EQ(img.Resize(0, 1, false), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), -11);
  g_errorStatus.Succeed();
}

TEST(Resize, IntoLeavesTheSourceAlone) {
  CRasterImage src, dst;
  Fill(src, 4, 2, false, {0, 10, 100, 200, 20, 30, 50, 250});
  ASSERT_EQ(src.ResizeInto(dst, 2, 1, false), 1);
  EXPECT_EQ(Bytes(src), (std::vector<uint8_t>{0, 10, 100, 200, 20, 30, 50, 250}));
  EXPECT_EQ(dst.Width(), 2);
  EXPECT_EQ(dst.Height(), 1);
  EXPECT_TRUE(dst.IsGrey());
  EXPECT_EQ(Bytes(dst), (std::vector<uint8_t>{15, 150}));
  CRasterImage empty;
  EXPECT_EQ(empty.ResizeInto(dst, 2, 2, true), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), kStatusUnknown);
  g_errorStatus.Succeed();
}

TEST(Conversions, GreyAndColourBothWays) {
  CRasterImage img;
  // B, G, R: pure red, pure green, pure blue, white.
  Fill(img, 4, 1, true, {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255});
  ASSERT_EQ(img.ToGrey(), 1);
  EXPECT_TRUE(img.IsGrey());
  EXPECT_EQ(Bytes(img), (std::vector<uint8_t>{76, 150, 29, 255}));
  ASSERT_EQ(img.ToGrey(), 1);  // a grey image is not touched
  EXPECT_EQ(Bytes(img), (std::vector<uint8_t>{76, 150, 29, 255}));
  ASSERT_EQ(img.To24Bit(), 1);
  EXPECT_FALSE(img.IsGrey());
  EXPECT_EQ(Bytes(img), (std::vector<uint8_t>{76, 76, 76, 150, 150, 150, 29, 29, 29, 255, 255, 255}));
  CRasterImage empty;
  EXPECT_EQ(empty.ToGrey(), 0);
  EXPECT_EQ(empty.To24Bit(), 0);
  g_errorStatus.Succeed();
}

TEST(Sharpen, StrengthScaleOnASinglePoint) {
  // A dot of 100 on black: its 3 x 3 binomial blur is 25, its detail 75.
  struct Case {
    int strength;
    int centre, side;  // the dot and its right neighbour afterwards
  } cases[] = {
      {500, 175, 0},                    // + 1.0 x detail; the neighbour's detail (-12.5) clamps at 0
      {250, 138, 0},                    // + 0.5 x 75 = 37.5, rounded up
      {-1000, 25, 13},                  // the blur itself (12.5 rounds up)
      {-500, 62, 6},                    // half-way: 62.5 and 6.25, halves rounded away from the start
      {0, 100, 0},     {5000, 250, 0},  // clamped to 1000: + 2 x 75
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strength);
    CRasterImage img;
    ASSERT_EQ(img.Create(5, 5, false), 1);
    img.Row(2)[2] = 100;
    ASSERT_EQ(img.Sharpen(c.strength), 1);
    EXPECT_EQ(img.Row(2)[2], c.centre);
    EXPECT_EQ(img.Row(2)[3], c.side);
  }
}

TEST(Sharpen, FlatAreasAndWhiteStayAndEdgesGainContrast) {
  CRasterImage img;
  // Left half 60, right half white, in colour.
  ASSERT_EQ(img.Create(8, 4, true), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) std::memset(img.Row(y) + 3 * x, x < 4 ? 60 : 255, 3);
  ASSERT_EQ(img.Sharpen(675), 1);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(img.Row(y)[0], 60);       // flat stays flat
    EXPECT_LT(img.Row(y)[3 * 3], 60);   // the dark side of the edge darkens
    EXPECT_EQ(img.Row(y)[3 * 4], 255);  // white stays white
    EXPECT_EQ(img.Row(y)[3 * 7 + 2], 255);
  }
  ASSERT_EQ(img.Sharpen(-675), 1);
  EXPECT_GT(img.Row(0)[3 * 4], img.Row(0)[3 * 3]);
  EXPECT_LT(img.Row(0)[3 * 4], 255);  // softening blends across the edge
  CRasterImage empty;
  EXPECT_EQ(empty.Sharpen(700), 0);
  g_errorStatus.Succeed();
}

// The sharpening as a single pass over the rows would do it, pixel by pixel
// in 64-bit arithmetic, into a new buffer: what the banded one must give.
std::vector<uint8_t> SharpenedOnePixelAtATime(const CRasterImage& img, int strength) {
  const int s = std::clamp(strength, -1000, 1000);
  const int w = img.Width(), h = img.Height(), c = img.BytesPerPixel();
  std::vector<uint8_t> out = Bytes(img);
  if (s == 0) return out;
  auto at = [&](int x, int y, int ch) {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return static_cast<long long>(img.Row(y)[static_cast<size_t>(x) * c + ch]);
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int ch = 0; ch < c; ++ch) {
        const long long centre = at(x, y, ch);
        long long blur16 = 0;
        const int weights[3] = {1, 2, 1};
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) blur16 += weights[dy + 1] * weights[dx + 1] * at(x + dx, y + dy, ch);
        // |s| / 500 (sharpening) or |s| / 1000 (softening) of the detail
        // (16 centre - blur16) / 16, as the fraction num / den rounded with
        // halves away from zero: floor((2 |num| + den) / (2 den)).
        const long long detail = s > 0 ? 16 * centre - blur16 : blur16 - 16 * centre;
        const long long num = std::abs(s) * detail, den = 16LL * (s > 0 ? 500 : 1000);
        const long long size = (2 * std::llabs(num) + den) / (2 * den);
        const long long delta = num < 0 ? -size : size;
        out[static_cast<size_t>(y) * img.RowBytes() + static_cast<size_t>(x) * c + ch] =
            static_cast<uint8_t>(std::clamp<long long>(centre + delta, 0, 255));
      }
    }
  }
  return out;
}

TEST(Sharpen, BandsGiveWhatOnePassPixelByPixelGivesForAnyThreadCount) {
  struct Size {
    int width, height;
  };
  // Single pixels, rows and columns, odd widths, and heights that cut into
  // several bands with a short last one.
  const Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {17, 33}, {31, 70}, {129, 161}, {250, 301}};
  const int strengths[] = {700, 675, 600, 1, -1, -675, -1000, 1000};
  const int previous = omp_get_max_threads();
  for (const Size size : sizes) {
    for (const bool colour : {false, true}) {
      CRasterImage img;
      ASSERT_EQ(img.Create(size.width, size.height, colour), 1);
      // Random levels with runs of black and white, so that both clamps and
      // every rounding case are reached.
      std::mt19937 random(static_cast<unsigned>(size.width * 1000 + size.height));
      for (size_t k = 0; k < img.ByteSize(); ++k) {
        const unsigned r = random();
        img.Data()[k] = r % 7 == 0 ? 0 : r % 7 == 1 ? 255 : static_cast<uint8_t>(r >> 8);
      }
      for (const int strength : strengths) {
        const std::vector<uint8_t> expected = SharpenedOnePixelAtATime(img, strength);
        for (const int threads : {1, 2, 8}) {
          omp_set_num_threads(threads);
          CRasterImage copy;
          ASSERT_EQ(copy.Create(size.width, size.height, colour), 1);
          std::memcpy(copy.Data(), img.Data(), img.ByteSize());
          ASSERT_EQ(copy.Sharpen(strength), 1);
          ASSERT_EQ(Bytes(copy), expected) << size.width << " x " << size.height << (colour ? " colour" : " grey")
                                           << ", strength " << strength << ", " << threads << " threads";
        }
      }
    }
  }
  omp_set_num_threads(previous);
}

}  // namespace
}  // namespace rovane
