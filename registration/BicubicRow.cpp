#include "registration/BicubicRow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ROVANE_WIDE_BICUBIC 1
#endif

namespace rovane {

namespace {

void MapRowPortable(const AffineMap& m, double y, int x0, int n, double* xs, double* ys) {
  const double by = m.b * y, ey = m.e * y;
  for (int k = 0; k < n; ++k) {
    const double x = x0 + k;
    xs[k] = RoundToThousandthInline(m.a * x + by + m.c);
    ys[k] = RoundToThousandthInline(m.d * x + ey + m.f);
  }
}

inline uint8_t InsideImage(double x, double y, double w, double h) {
  return x >= 0.0 && x < w && y >= 0.0 && y < h ? 1 : 0;
}

#ifdef ROVANE_WIDE_BICUBIC
// The rounded mapping four points at a time; with `inside`, also whether each
// point lies in the w x h image, worked out in the same pass.
__attribute__((target("avx2"))) void MapRowWide(const AffineMap& m, double y, int x0, int n, double* xs, double* ys,
                                                uint8_t* inside = nullptr, double w = 0.0, double h = 0.0) {
  const double by = m.b * y, ey = m.e * y;
  const __m256d a = _mm256_set1_pd(m.a), c = _mm256_set1_pd(m.c), d = _mm256_set1_pd(m.d), f = _mm256_set1_pd(m.f);
  const __m256d bY = _mm256_set1_pd(by), eY = _mm256_set1_pd(ey);
  const __m256d thousand = _mm256_set1_pd(1000.0), half = _mm256_set1_pd(0.5), thousandth = _mm256_set1_pd(0.001);
  const __m256d zero = _mm256_setzero_pd(), width = _mm256_set1_pd(w), height = _mm256_set1_pd(h);
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d x = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x0 + k), _mm_setr_epi32(0, 1, 2, 3)));
    const __m256d u = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, x), bY), c);
    const __m256d v = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d, x), eY), f);
    const __m256d xr = _mm256_mul_pd(_mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(u, thousand), half)), thousandth);
    const __m256d yr = _mm256_mul_pd(_mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(v, thousand), half)), thousandth);
    _mm256_storeu_pd(xs + k, xr);
    _mm256_storeu_pd(ys + k, yr);
    if (!inside) continue;
    // Ordered comparisons: a coordinate that is not a number is outside.
    const __m256d in = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(xr, zero, _CMP_GE_OQ), _mm256_cmp_pd(xr, width, _CMP_LT_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(yr, zero, _CMP_GE_OQ), _mm256_cmp_pd(yr, height, _CMP_LT_OQ)));
    const int bits = _mm256_movemask_pd(in);
    inside[k] = static_cast<uint8_t>(bits & 1);
    inside[k + 1] = static_cast<uint8_t>((bits >> 1) & 1);
    inside[k + 2] = static_cast<uint8_t>((bits >> 2) & 1);
    inside[k + 3] = static_cast<uint8_t>((bits >> 3) & 1);
  }
  for (; k < n; ++k) {
    const double x = x0 + k;
    xs[k] = std::floor((m.a * x + by + m.c) * 1000.0 + 0.5) * 0.001;
    ys[k] = std::floor((m.d * x + ey + m.f) * 1000.0 + 0.5) * 0.001;
    if (inside) inside[k] = InsideImage(xs[k], ys[k], w, h);
  }
}
#endif


void MapRowInsidePortable(const AffineMap& m, double y, int x0, int n, double w, double h, double* xs, double* ys,
                          uint8_t* inside) {
  MapRowPortable(m, y, x0, n, xs, ys);
  for (int k = 0; k < n; ++k) inside[k] = InsideImage(xs[k], ys[k], w, h);
}


// Where a point falls: its pixel and its fraction in 200ths, as the
// per-point samplers compute them.
struct Cell {
  int ix, iy, fx, fy;
};

inline Cell CellOf(double x, double y) {
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  return {ix, iy, static_cast<int>((x - ix) * 200.0), static_cast<int>((y - iy) * 200.0)};
}

inline bool Interior(const PixelView& v, const Cell& c) {
  return c.ix > 0 && c.ix < v.width - 2 && c.iy > 0 && c.iy < v.height - 2;
}

template <int C>
bool HoleAround(const PixelView& v, const Cell& c) {
  const size_t col = static_cast<size_t>(c.ix - 1) * C;
  for (int k = -1; k <= 2; ++k) {
    const uint8_t* p = v.RowFromBottom(c.iy + k) + col;
    for (int j = 0; j < 4; ++j)
      if (bicubic::IsNoData<C>(p + j * C)) return true;
  }
  return false;
}

#ifdef ROVANE_WIDE_BICUBIC
// Four pixels of one row (12 bytes) as 32-bit integers, pixel j's channels
// in lanes 0..2 of the j-th result, for one 128-bit half.
__attribute__((target("avx2"))) inline __m128i RowBytes(const uint8_t* p) {
  int64_t low;
  int32_t high;
  std::memcpy(&low, p, 8);
  std::memcpy(&high, p + 8, 4);
  return _mm_unpacklo_epi64(_mm_cvtsi64_si128(low), _mm_cvtsi32_si128(high));
}

// The bicubic weights of each fraction side by side (w0, w1, w2, w3), so
// that one load brings all four; built from the table a view samples with.
struct WeightQuads {
  const BicubicWeights* from = nullptr;
  alignas(16) float w[201][4];
  const float* Of(const BicubicWeights& t, int f) {
    if (from != &t) {
      for (int i = 0; i < 201; ++i) {
        w[i][0] = t.w0[i];
        w[i][1] = t.w1[i];
        w[i][2] = t.w2[i];
        w[i][3] = t.w3[i];
      }
      from = &t;
    }
    return w[f];
  }
};
thread_local WeightQuads t_weightQuads;

// Byte j * 3 + c of a row's four pixels to lane c of the j-th result (lane 3
// zero), in each 128-bit half.
#define ROVANE_TAP_SHUFFLE(j) 3 * (j), -1, -1, -1, 3 * (j) + 1, -1, -1, -1, 3 * (j) + 2, -1, -1, -1, -1, -1, -1, -1

// Two colour samples of the 4 x 4 form, one in each 128-bit half, with the
// products and sums of bicubic::Interpolate4x4<3> in its order. `whole`:
// the 16 bytes from the first pixel of each of their rows may be read (the
// four pixels and what follows them in the buffer), else exactly their 12.
__attribute__((target("avx2"))) inline void Interpolate4x4Pair(const PixelView& v, const Cell& a, const Cell& b,
                                                               bool whole, uint8_t* outA, uint8_t* outB) {
  WeightQuads& wq = t_weightQuads;
  const BicubicWeights& t = *v.weights;
  const __m256 wx = _mm256_loadu2_m128(wq.Of(t, b.fx), wq.Of(t, a.fx));
  const __m256 x0 = _mm256_permute_ps(wx, 0x00), x1 = _mm256_permute_ps(wx, 0x55);
  const __m256 x2 = _mm256_permute_ps(wx, 0xAA), x3 = _mm256_permute_ps(wx, 0xFF);
  const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
  const __m256i s0 = _mm256_setr_epi8(ROVANE_TAP_SHUFFLE(0), ROVANE_TAP_SHUFFLE(0));
  const __m256i s1 = _mm256_setr_epi8(ROVANE_TAP_SHUFFLE(1), ROVANE_TAP_SHUFFLE(1));
  const __m256i s2 = _mm256_setr_epi8(ROVANE_TAP_SHUFFLE(2), ROVANE_TAP_SHUFFLE(2));
  const __m256i s3 = _mm256_setr_epi8(ROVANE_TAP_SHUFFLE(3), ROVANE_TAP_SHUFFLE(3));
  // Each pixel's four rows, from the lowest up (stored rows go downwards).
  const uint8_t* pa = v.RowFromBottom(a.iy - 1) + static_cast<size_t>(a.ix - 1) * 3;
  const uint8_t* pb = v.RowFromBottom(b.iy - 1) + static_cast<size_t>(b.ix - 1) * 3;
  __m256 h[4];
  for (int k = 0; k < 4; ++k) {
    if (k > 0) {
      pa -= v.rowBytes;
      pb -= v.rowBytes;
    }
    const __m256i bytes =
        whole ? _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(pb), reinterpret_cast<const __m128i*>(pa))
              : _mm256_setr_m128i(RowBytes(pa), RowBytes(pb));
    const __m256 p0 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bytes, s0));
    const __m256 p1 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bytes, s1));
    const __m256 p2 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bytes, s2));
    const __m256 p3 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bytes, s3));
    const __m256 sum = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p0, x0), _mm256_mul_ps(p1, x1)), _mm256_mul_ps(p2, x2)),
                      _mm256_mul_ps(p3, x3)),
        half);
    h[k] = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(sum, zero), top)));
  }
  const __m256 wy = _mm256_loadu2_m128(wq.Of(t, b.fy), wq.Of(t, a.fy));
  const __m256 y0 = _mm256_permute_ps(wy, 0x00), y1 = _mm256_permute_ps(wy, 0x55);
  const __m256 y2 = _mm256_permute_ps(wy, 0xAA), y3 = _mm256_permute_ps(wy, 0xFF);
  const __m256 sum = _mm256_add_ps(
      _mm256_add_ps(
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(h[0], y0), _mm256_mul_ps(h[1], y1)), _mm256_mul_ps(h[2], y2)),
          _mm256_mul_ps(h[3], y3)),
      half);
  const __m256i result = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(sum, zero), top));
  // Lanes hold 0..255: the low byte of each is the channel.
  const __m256i packed =
      _mm256_shuffle_epi8(result, _mm256_setr_epi8(0, 4, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const uint32_t first = static_cast<uint32_t>(_mm256_cvtsi256_si32(packed));
  const uint32_t second = static_cast<uint32_t>(_mm256_extract_epi32(packed, 4));
  outA[0] = static_cast<uint8_t>(first);
  outA[1] = static_cast<uint8_t>(first >> 8);
  outA[2] = static_cast<uint8_t>(first >> 16);
  outB[0] = static_cast<uint8_t>(second);
  outB[1] = static_cast<uint8_t>(second >> 8);
  outB[2] = static_cast<uint8_t>(second >> 16);
}
#undef ROVANE_TAP_SHUFFLE

bool WideBicubic() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}
#endif

// The row loops. `Pairs` is called with two interior cells (and their
// outputs) at a time where the pair kernel serves, else with one.
// Interior samples wait for a partner so that two go through the arithmetic
// together; samples near the border are taken one by one as they come.
template <int C, bool NoData, bool Wide>
inline void SampleRowLoop(const PixelView& v, const double* xs, const double* ys, const uint8_t* inside, int n,
                          uint8_t* out) {
  bool waiting = false;
  Cell waitingCell{};
  uint8_t* waitingOut = nullptr;
  // An interpolated no-data-aware sample that came out white is 254.
  auto settle = [](uint8_t* o) {
    if (NoData && bicubic::IsNoData<C>(o)) o[C - 1] = 254;
  };
  for (int k = 0; k < n; ++k) {
    if (!inside[k]) continue;
    const Cell c = CellOf(xs[k], ys[k]);
    uint8_t* o = out + static_cast<size_t>(k) * C;
    if (c.fx == 0 && c.fy == 0) {
      // On a pixel every form weighs it alone (weights 0, 1, 0, 0; folded
      // 1, 0), so each gives the pixel itself; and no-data-aware, a white
      // one is copied as it is while any other cannot come out white.
      const uint8_t* from = v.RowFromBottom(c.iy) + static_cast<size_t>(c.ix) * C;
      const double x = xs[k], y = ys[k];
      if (x == c.ix && y == c.iy) {
        // Exactly on a pixel, the points that follow it one pixel apart
        // along its row (a placement by whole pixels) are its neighbours
        // exactly, and inside: one copy takes them all.
        int run = 1;
        while (k + run < n && inside[k + run] && xs[k + run] == x + run && ys[k + run] == y) ++run;
        std::memcpy(o, from, static_cast<size_t>(run) * C);
        k += run - 1;
        continue;
      }
      bicubic::CopyPixel<C>(from, o);
      continue;
    }
    if (!Interior(v, c)) {
      if constexpr (NoData) {
        SampleBicubicNoData<C>(v, xs[k], ys[k], o);
      } else {
        SampleBicubicPlain<C>(v, xs[k], ys[k], o);
      }
      continue;
    }
    if (NoData && HoleAround<C>(v, c)) {
      bicubic::CopyPixel<C>(v.RowFromBottom(c.iy) + static_cast<size_t>(c.ix) * C, o);
      continue;
    }
    if constexpr (Wide) {
      if (!waiting) {
        waitingCell = c;
        waitingOut = o;
        waiting = true;
        continue;
      }
#ifdef ROVANE_WIDE_BICUBIC
      // 16-byte reads pass the end of the pixels only from the last rows.
      const bool whole = waitingCell.iy > 1 && c.iy > 1;
      Interpolate4x4Pair(v, waitingCell, c, whole, waitingOut, o);
#endif
      settle(waitingOut);
      settle(o);
      waiting = false;
    } else {
      bicubic::Interpolate4x4<C>(v, c.ix, c.iy, c.fx, c.fy, o);
      settle(o);
    }
  }
  if (waiting) {
    bicubic::Interpolate4x4<C>(v, waitingCell.ix, waitingCell.iy, waitingCell.fx, waitingCell.fy, waitingOut);
    settle(waitingOut);
  }
}

#ifdef ROVANE_WIDE_BICUBIC
template <bool NoData>
__attribute__((target("avx2"), flatten)) void SampleRowWide(const PixelView& v, const double* xs, const double* ys,
                                                            const uint8_t* inside, int n, uint8_t* out) {
  SampleRowLoop<3, NoData, true>(v, xs, ys, inside, n, out);
}
#endif

template <int C, bool NoData>
void SampleRow(const PixelView& v, const double* xs, const double* ys, const uint8_t* inside, int n, uint8_t* out) {
#ifdef ROVANE_WIDE_BICUBIC
  if constexpr (C == 3) {
    if (WideBicubic()) {
      SampleRowWide<NoData>(v, xs, ys, inside, n, out);
      return;
    }
  }
#endif
  SampleRowLoop<C, NoData, false>(v, xs, ys, inside, n, out);
}

}  // namespace

template <int C>
void SampleRowBicubicPlain(const PixelView& v, const double* xs, const double* ys, const uint8_t* inside, int n,
                           uint8_t* out) {
  SampleRow<C, false>(v, xs, ys, inside, n, out);
}

template <int C>
void SampleRowBicubicNoData(const PixelView& v, const double* xs, const double* ys, const uint8_t* inside, int n,
                            uint8_t* out) {
  SampleRow<C, true>(v, xs, ys, inside, n, out);
}

void MapRowRounded(const AffineMap& m, double y, int x0, int n, double* xs, double* ys) {
#ifdef ROVANE_WIDE_BICUBIC
  if (WideBicubic()) {
    MapRowWide(m, y, x0, n, xs, ys);
    return;
  }
#endif
  MapRowPortable(m, y, x0, n, xs, ys);
}

void MapRowRoundedInside(const AffineMap& m, double y, int x0, int n, double w, double h, double* xs, double* ys,
                         uint8_t* inside) {
#ifdef ROVANE_WIDE_BICUBIC
  if (WideBicubic()) {
    MapRowWide(m, y, x0, n, xs, ys, inside, w, h);
    return;
  }
#endif
  MapRowInsidePortable(m, y, x0, n, w, h, xs, ys, inside);
}

ColumnSpan ColumnsMappedNear(const AffineMap& m, double y, int x0, int x1, double w, double h) {
  if (x1 <= x0) return {x0, x0};
  double lo = x0, hi = x1 - 1;
  auto limit = [&](double slope, double offset, double top) {
    if (slope == 0.0) return offset >= -1.0 && offset <= top + 1.0;
    double p = (-1.0 - offset) / slope, q = (top + 1.0 - offset) / slope;
    if (p > q) std::swap(p, q);
    if (p > lo) lo = p;
    if (q < hi) hi = q;
    return true;
  };
  if (!limit(m.a, m.b * y + m.c, w) || !limit(m.d, m.e * y + m.f, h) || !(lo <= hi)) return {x0, x0};
  return {std::max(x0, static_cast<int>(std::floor(lo)) - 1), std::min(x1, static_cast<int>(std::ceil(hi)) + 2)};
}

template void SampleRowBicubicPlain<1>(const PixelView&, const double*, const double*, const uint8_t*, int, uint8_t*);
template void SampleRowBicubicPlain<3>(const PixelView&, const double*, const double*, const uint8_t*, int, uint8_t*);
template void SampleRowBicubicNoData<1>(const PixelView&, const double*, const double*, const uint8_t*, int, uint8_t*);
template void SampleRowBicubicNoData<3>(const PixelView&, const double*, const double*, const uint8_t*, int, uint8_t*);

}  // namespace rovane
