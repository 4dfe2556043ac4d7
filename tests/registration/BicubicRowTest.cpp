// The row samplers against the per-point ones they stand for: a turned,
// scaled row of points mapped and sampled at once gives, to the last bit, the
// coordinates AffineMap::MapRounded gives and the samples of the per-point
// bicubic samplers, over the interior, the border forms, the last rows and
// columns (where whole-register reads would pass the end of the pixels) and
// around holes of no data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/RasterImage.h"
#include "registration/BicubicRow.h"
#include "registration/BicubicSample.h"

namespace rovane {
namespace {

// Random pixels with a few pure white ones (no data), sized exactly to its
// pixels so that any read past them is a read past the allocation.
void FillRandom(CRasterImage& image, int width, int height, bool grey, unsigned seed) {
  EXPECT_EQ(image.Create(width, height, !grey), 1);
  std::mt19937 random(seed);
  const int c = image.BytesPerPixel();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.Row(y);
    for (int x = 0; x < width; ++x) {
      const bool hole = random() % 23 == 0;
      for (int k = 0; k < c; ++k) row[x * c + k] = hole ? 255 : static_cast<uint8_t>(random() % 256);
    }
  }
}

// The row sampler, no-data-aware or plain, over the `n` points into a row
// that starts out 7 everywhere (entries left out keep it).
template <int C>
std::vector<uint8_t> SampleRow(bool noData, const PixelView& v, const double* xs, const double* ys,
                               const uint8_t* inside, int n) {
  std::vector<uint8_t> row(static_cast<size_t>(n) * C, 7);
  if (noData) {
    SampleRowBicubicNoData<C>(v, xs, ys, inside, n, row.data());
  } else {
    SampleRowBicubicPlain<C>(v, xs, ys, inside, n, row.data());
  }
  return row;
}

template <int C>
void ExpectRowsMatchPoints(const CRasterImage& image, const AffineMap& m, int x0, int n) {
  const PixelView v(image);
  const double w = image.Width(), h = image.Height();
  for (double y = -3; y < h + 3; y += 0.75) {
    std::vector<double> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
    MapRowRounded(m, y, x0, n, xs.data(), ys.data());
    std::vector<uint8_t> inside(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      const CDPoint p = m.MapRounded(CDPoint(x0 + k, y));
      ASSERT_EQ(std::memcmp(&xs[k], &p.x, sizeof(double)), 0) << k;
      ASSERT_EQ(std::memcmp(&ys[k], &p.y, sizeof(double)), 0) << k;
      inside[k] = xs[k] >= 0 && xs[k] < w && ys[k] >= 0 && ys[k] < h;
    }
    for (const bool noData : {false, true}) {
      const std::vector<uint8_t> row = SampleRow<C>(noData, v, xs.data(), ys.data(), inside.data(), n);
      for (int k = 0; k < n; ++k) {
        uint8_t one[C];
        std::memset(one, 7, C);
        if (inside[k]) {
          if (noData) {
            SampleBicubicNoData<C>(v, xs[k], ys[k], one);
          } else {
            SampleBicubicPlain<C>(v, xs[k], ys[k], one);
          }
        }
        ASSERT_EQ(std::memcmp(one, &row[static_cast<size_t>(k) * C], C), 0)
            << "y " << y << " point " << k << " at " << xs[k] << ", " << ys[k] << (noData ? " no-data-aware" : "");
      }
    }
  }
}

TEST(BicubicRow, RowsGiveThePerPointCoordinatesAndSamples) {
  struct Case {
    const char* name;
    double angle, scale, dx, dy;
  };
  for (const Case& c : {Case{"shift", 0.0, 1.0, 0.37, -0.61}, Case{"turn", 0.21, 1.0, -4.2, 3.3},
                        Case{"turn and shrink", -0.43, 0.63, 6.05, 2.9}, Case{"enlarge", 0.05, 1.9, -1.5, -2.25}}) {
    SCOPED_TRACE(c.name);
    AffineMap m;
    m.a = c.scale * std::cos(c.angle);
    m.b = -c.scale * std::sin(c.angle);
    m.d = -m.b;
    m.e = m.a;
    m.c = c.dx;
    m.f = c.dy;
    for (const bool grey : {false, true}) {
      // Widths whose last pixels end the allocation at every offset within
      // a 16-byte read.
      for (const int width : {29, 30, 31}) {
        CRasterImage image;
        FillRandom(image, width, 19, grey, static_cast<unsigned>(width));
        if (grey) {
          ExpectRowsMatchPoints<1>(image, m, -5, width + 12);
        } else {
          ExpectRowsMatchPoints<3>(image, m, -5, width + 12);
        }
      }
    }
  }
}

// The row's coordinates and which of them fall inside the image, against
// the map of each point and the plain test 0 <= x < w, 0 <= y < h: points
// exactly on the edges (a shift by whole pixels), rows of every length
// around the four points a pass takes, and maps that give no number.
TEST(BicubicRow, RowsTellWhichPointsFallInsideAsEachPointAloneDoes) {
  struct Case {
    const char* name;
    double a, b, c, d, e, f;
    double w, h;
  };
  const double nan = std::nan("");
  for (const Case& c : {Case{"whole shift", 1, 0, -3, 0, 1, -2, 10, 6}, Case{"turn", 0.9, -0.3, 0.4, 0.3, 0.9, -1.7, 9, 7},
                        Case{"mirror", -1, 0, 12, 0, 1, 0.5, 12, 4}, Case{"steep", 0.01, 1, 0, 3, 0, -8, 5, 40},
                        Case{"shrink", 0.5, 0, 0.0005, 0, 0.5, 0, 8, 3}, Case{"not a number", nan, 0, 1, 0, 1, 0, 9, 9},
                        Case{"far", 1e12, 0, 0, 0, 1, 0, 9, 9}}) {
    SCOPED_TRACE(c.name);
    AffineMap m;
    m.a = c.a;
    m.b = c.b;
    m.c = c.c;
    m.d = c.d;
    m.e = c.e;
    m.f = c.f;
    for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 22}) {
      for (int x0 : {-4, 0, 3}) {
        for (double y = -3; y <= c.h + 3; y += 0.5) {
          std::vector<double> xs(static_cast<size_t>(n) + 1, -7.0), ys(static_cast<size_t>(n) + 1, -7.0);
          std::vector<uint8_t> inside(static_cast<size_t>(n) + 1, 9);
          MapRowRoundedInside(m, y, x0, n, c.w, c.h, xs.data(), ys.data(), inside.data());
          for (int k = 0; k < n; ++k) {
            const CDPoint p = m.MapRounded(CDPoint(x0 + k, y));
            ASSERT_EQ(std::memcmp(&xs[k], &p.x, sizeof(double)), 0) << "n " << n << " point " << k;
            ASSERT_EQ(std::memcmp(&ys[k], &p.y, sizeof(double)), 0) << "n " << n << " point " << k;
            const bool in = p.x >= 0 && p.x < c.w && p.y >= 0 && p.y < c.h;
            ASSERT_EQ(inside[k], in ? 1 : 0) << "n " << n << " y " << y << " point " << k << " at " << p.x << ", " << p.y;
          }
          // Nothing past the row is touched.
          EXPECT_EQ(xs[n], -7.0);
          EXPECT_EQ(ys[n], -7.0);
          EXPECT_EQ(inside[n], 9);
        }
      }
    }
  }
}

// Points on pixels (or within the table's first 200th of them) take the
// shortcut: each must be the pixel itself, and what the per-point samplers
// give, in every form (interior, border, last row and column, holes). Points
// with one fraction whole and the other not must still be interpolated.
template <int C>
void ExpectPixelPointsArePixels(const CRasterImage& image) {
  const PixelView v(image);
  const int w = image.Width(), h = image.Height();
  const double fractions[] = {0.0, 0.001, 0.0049, 0.37};
  for (const double fy : fractions) {
    for (int y = 0; y < h; ++y) {
      std::vector<double> xs, ys;
      for (int x = 0; x < w; ++x) {
        for (const double fx : fractions) {
          xs.push_back(x + fx);
          ys.push_back(y + fy);
        }
      }
      const int n = static_cast<int>(xs.size());
      const std::vector<uint8_t> inside(static_cast<size_t>(n), 1);
      for (const bool noData : {false, true}) {
        const std::vector<uint8_t> row = SampleRow<C>(noData, v, xs.data(), ys.data(), inside.data(), n);
        for (int k = 0; k < n; ++k) {
          const uint8_t* got = &row[static_cast<size_t>(k) * C];
          uint8_t one[C];
          if (noData) {
            SampleBicubicNoData<C>(v, xs[k], ys[k], one);
          } else {
            SampleBicubicPlain<C>(v, xs[k], ys[k], one);
          }
          ASSERT_EQ(std::memcmp(one, got, C), 0)
              << w << " x " << h << " at " << xs[k] << ", " << ys[k] << (noData ? " no-data-aware" : "");
          if (xs[k] - std::floor(xs[k]) < 0.005 && fy < 0.005) {
            // Stored rows go downwards; y counts from the bottom.
            const uint8_t* pixel = image.Row(h - 1 - y) + static_cast<size_t>(std::floor(xs[k])) * C;
            ASSERT_EQ(std::memcmp(pixel, got, C), 0) << w << " x " << h << " at " << xs[k] << ", " << ys[k];
          }
        }
      }
    }
  }
}

// Rows placed by whole pixels: runs of points one pixel apart on one stored
// row, broken by points left out, by a step that is not a whole pixel, by a
// change of row, and ending at the image's last column. Each point against
// the stored pixel itself and the per-point samplers; entries left out keep
// what they held.
TEST(BicubicRow, WholePixelRunsGiveThePixelsThemselves) {
  struct Case {
    const char* name;
    int width, height;
    int x0, y;        // the first point
    int count;        // points
    int outEvery;     // every outEvery-th point is left out (0: none)
    int breakAt;      // from this point on the step is 1.5 (-1: never)
    int rowChangeAt;  // from this point on the row is y + 1 (-1: never)
  };
  const Case cases[] = {
      {"whole row", 13, 5, 0, 2, 13, 0, -1, -1},      {"to the last column", 31, 4, 7, 3, 24, 0, -1, -1},
      {"one point", 1, 1, 0, 0, 1, 0, -1, -1},        {"single column", 1, 6, 0, 4, 1, 0, -1, -1},
      {"gaps", 30, 5, 1, 0, 29, 4, -1, -1},           {"gaps every other", 29, 6, 0, 5, 29, 2, -1, -1},
      {"then half steps", 30, 7, 2, 3, 20, 0, 9, -1}, {"then the next row", 17, 9, 0, 1, 17, 0, -1, 6},
      {"border rows", 9, 3, 0, 2, 9, 5, -1, -1},      {"last row to the end", 16, 4, 3, 3, 13, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool grey : {false, true}) {
      CRasterImage image;
      FillRandom(image, c.width, c.height, grey, static_cast<unsigned>(c.width * 7 + c.count));
      const PixelView v(image);
      const int C = grey ? 1 : 3;
      std::vector<double> xs, ys;
      std::vector<uint8_t> inside;
      double x = c.x0;
      for (int k = 0; k < c.count; ++k) {
        xs.push_back(x);
        ys.push_back(c.rowChangeAt >= 0 && k >= c.rowChangeAt ? c.y + 1 : c.y);
        inside.push_back(c.outEvery > 0 && k % c.outEvery == c.outEvery - 1 ? 0 : 1);
        x += c.breakAt >= 0 && k + 1 >= c.breakAt ? 1.5 : 1.0;
        if (x >= c.width) x = c.width - 1;  // the last column again
      }
      const int n = c.count;
      for (const bool noData : {false, true}) {
        const std::vector<uint8_t> row = grey ? SampleRow<1>(noData, v, xs.data(), ys.data(), inside.data(), n)
                                              : SampleRow<3>(noData, v, xs.data(), ys.data(), inside.data(), n);
        for (int k = 0; k < n; ++k) {
          const uint8_t* got = &row[static_cast<size_t>(k) * C];
          uint8_t one[3] = {7, 7, 7};
          if (inside[k]) {
            if (grey) {
              noData ? SampleBicubicNoData<1>(v, xs[k], ys[k], one) : SampleBicubicPlain<1>(v, xs[k], ys[k], one);
            } else {
              noData ? SampleBicubicNoData<3>(v, xs[k], ys[k], one) : SampleBicubicPlain<3>(v, xs[k], ys[k], one);
            }
          }
          ASSERT_EQ(std::memcmp(one, got, static_cast<size_t>(C)), 0)
              << (grey ? "grey" : "colour") << " point " << k << " at " << xs[k] << ", " << ys[k]
              << (noData ? " no-data-aware" : "");
          if (inside[k] && xs[k] == std::floor(xs[k])) {
            // Stored rows go downwards; y counts from the bottom.
            const uint8_t* pixel =
                image.Row(c.height - 1 - static_cast<int>(ys[k])) + static_cast<size_t>(xs[k]) * C;
            ASSERT_EQ(std::memcmp(pixel, got, static_cast<size_t>(C)), 0) << "point " << k;
          }
        }
      }
    }
  }
}

TEST(BicubicRow, PointsOnPixelsGiveThePixelsThemselves) {
  struct Size {
    int width, height;
  };
  // Single pixels, single rows and columns, the border forms alone, and odd
  // widths whose last pixels end the allocation at each offset of a read.
  for (const Size size : {Size{1, 1}, Size{1, 6}, Size{7, 1}, Size{2, 2}, Size{3, 3}, Size{4, 4}, Size{5, 7},
                          Size{13, 9}, Size{29, 6}, Size{30, 5}, Size{31, 4}}) {
    for (const bool grey : {false, true}) {
      CRasterImage image;
      FillRandom(image, size.width, size.height, grey, static_cast<unsigned>(size.width * 31 + size.height));
      if (grey) {
        ExpectPixelPointsArePixels<1>(image);
      } else {
        ExpectPixelPointsArePixels<3>(image);
      }
    }
  }
}

}  // namespace
}  // namespace rovane
