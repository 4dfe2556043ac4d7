// The bicubic samples of many points at once: a warp maps a run of canvas
// pixels first and then samples them here, where two colour samples of the
// 4 x 4 form go through the arithmetic side by side. Every value is the one
// the per-point samplers of BicubicSample.h give, to the last bit: the same
// single-precision products and sums in the same order, only in more lanes.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "registration/BicubicSample.h"

namespace rovane {

// RoundToThousandth to the last bit, without the library call that x86-64's
// baseline (no rounding instruction) makes of std::floor in inner loops.
inline double RoundToThousandthInline(double v) {
  v = v * 1000.0 + 0.5;
  if (std::fabs(v) < 4503599627370496.0) {  // 2^52 and beyond are whole; NaN stays NaN
    const double t = static_cast<double>(static_cast<long long>(v));
    v = t > v ? t - 1.0 : t;
  }
  return v * 0.001;
}

// The images of the points (x0 + k, y), k = 0 .. n - 1, under `m`, each
// coordinate kept to a thousandth exactly as AffineMap::MapRounded keeps it
// (the same sums and products in the same order), into xs[k] and ys[k].
// Several points go through at a time where the processor allows.
void MapRowRounded(const AffineMap& m, double y, int x0, int n, double* xs, double* ys);

// MapRowRounded, and inside[k] = 1 where the point lies in the w x h image
// (0 <= xs[k] < w and 0 <= ys[k] < h), else 0; worked out in the same pass.
void MapRowRoundedInside(const AffineMap& m, double y, int x0, int n, double w, double h, double* xs, double* ys,
                         uint8_t* inside);

// The columns [begin, end) of row y, within [x0, x1), outside which no point
// (x, y) maps under `m` into the w x h image. Generous by an image pixel and
// two columns, so that the exact test of each mapped point decides.
struct ColumnSpan {
  int begin;
  int end;
};
ColumnSpan ColumnsMappedNear(const AffineMap& m, double y, int x0, int x1, double w, double h);

// For each k < n with inside[k] != 0 (the point lies in the image:
// 0 <= xs[k] < width, 0 <= ys[k] < height), the plain bicubic sample at
// (xs[k], ys[k]) into out[k * C .. k * C + C - 1]; other entries are left.
// A point whose fractions are both below a 200th of a pixel (the table's
// first step) is the pixel itself, and is copied without the arithmetic.
template <int C>
void SampleRowBicubicPlain(const PixelView& v, const double* xs, const double* ys, const uint8_t* inside, int n,
                           uint8_t* out);
// The same with the no-data-aware sample.
template <int C>
void SampleRowBicubicNoData(const PixelView& v, const double* xs, const double* ys, const uint8_t* inside, int n,
                            uint8_t* out);

// A row's mapped points, which of them fall inside the image, and their
// samples (up to three channels a point): the buffers a row warp fills
// before sampling, one per thread and kept from row to row.
struct RowPoints {
  std::vector<double> xs, ys;
  std::vector<uint8_t> inside, samples;
  void Reserve(int n) {
    if (static_cast<int>(xs.size()) < n) {
      xs.resize(static_cast<size_t>(n));
      ys.resize(static_cast<size_t>(n));
      inside.resize(static_cast<size_t>(n));
      samples.resize(static_cast<size_t>(n) * 3);
    }
  }
};

}  // namespace rovane
