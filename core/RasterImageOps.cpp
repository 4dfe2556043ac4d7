// Operations on a held raster image: resampling, rotation, grey and colour
// conversion, sharpening. Each builds its result in a new buffer (or in place
// with a few saved rows) and keeps the image untouched when it fails.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/ErrorStatus.h"
#include "core/RasterImage.h"
#include "platform/GreyLevel.h"

namespace rovane {

namespace {

inline uint8_t ClampToByte(float v) {
  // The rounding offset 0.5 and truncation, as the samplers do.
  v += 0.5f;
  if (v <= 0.0f) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}

// ------------------------------------------------------------------ bicubic

// Where output position o of n falls in a source of m samples, as the source
// index before it and the weight-table entry of the fraction.
struct CubicTap {
  int index;  // the pixel at distance t; the taps are index-1 .. index+2
  int entry;  // 0..200
};

std::vector<CubicTap> CubicTaps(int m, int n) {
  std::vector<CubicTap> taps(static_cast<size_t>(n));
  const double scale = static_cast<double>(m) / n;
  for (int o = 0; o < n; ++o) {
    // Pixel centres line up: the outer edges of the two images meet.
    const double s = (o + 0.5) * scale - 0.5;
    const double f = std::floor(s);
    taps[o].index = static_cast<int>(f);
    taps[o].entry = std::min(200, static_cast<int>((s - f) * 200.0));
  }
  return taps;
}

inline int ClampIndex(int i, int m) { return i < 0 ? 0 : (i >= m ? m - 1 : i); }

// Resamples `src` (w x h, c channels, top-down) to `dst` (nw x nh) with the
// cubic-convolution tables, columns first and then rows.
void ResizeBicubic(const uint8_t* src, int w, int h, int c, uint8_t* dst, int nw, int nh) {
  const BicubicWeights& k = GetBicubicWeights();
  const std::vector<CubicTap> xt = CubicTaps(w, nw), yt = CubicTaps(h, nh);
  const size_t srcRow = static_cast<size_t>(w) * c, dstRow = static_cast<size_t>(nw) * c;
  const size_t rowFloats = static_cast<size_t>(nw) * c;

#pragma omp parallel
  {
    // The last four source rows resampled across, keyed by their source row.
    std::vector<float> cache(4 * rowFloats);
    int cachedRow[4] = {-1, -1, -1, -1};
    auto across = [&](int sy) -> const float* {
      const int slot = ((sy % 4) + 4) % 4;
      float* out = cache.data() + slot * rowFloats;
      if (cachedRow[slot] == sy) return out;
      cachedRow[slot] = sy;
      const uint8_t* row = src + static_cast<size_t>(sy) * srcRow;
      for (int x = 0; x < nw; ++x) {
        const CubicTap& t = xt[x];
        const uint8_t* p0 = row + static_cast<size_t>(ClampIndex(t.index - 1, w)) * c;
        const uint8_t* p1 = row + static_cast<size_t>(ClampIndex(t.index, w)) * c;
        const uint8_t* p2 = row + static_cast<size_t>(ClampIndex(t.index + 1, w)) * c;
        const uint8_t* p3 = row + static_cast<size_t>(ClampIndex(t.index + 2, w)) * c;
        const float w0 = k.w0[t.entry], w1 = k.w1[t.entry], w2 = k.w2[t.entry], w3 = k.w3[t.entry];
        for (int ch = 0; ch < c; ++ch)
          out[static_cast<size_t>(x) * c + ch] = w0 * p0[ch] + w1 * p1[ch] + w2 * p2[ch] + w3 * p3[ch];
      }
      return out;
    };
#pragma omp for schedule(static)
    for (int y = 0; y < nh; ++y) {
      const CubicTap& t = yt[y];
      const float* r0 = across(ClampIndex(t.index - 1, h));
      const float* r1 = across(ClampIndex(t.index, h));
      const float* r2 = across(ClampIndex(t.index + 1, h));
      const float* r3 = across(ClampIndex(t.index + 2, h));
      const float w0 = k.w0[t.entry], w1 = k.w1[t.entry], w2 = k.w2[t.entry], w3 = k.w3[t.entry];
      uint8_t* out = dst + static_cast<size_t>(y) * dstRow;
      for (size_t i = 0; i < rowFloats; ++i) out[i] = ClampToByte(w0 * r0[i] + w1 * r1[i] + w2 * r2[i] + w3 * r3[i]);
    }
  }
}

// ------------------------------------------------------------------ area averaging

// Each output sample covers a span of the source; the source samples it
// overlaps count by the length of the overlap.
struct AreaSpan {
  int first;
  std::vector<float> weights;  // for first, first+1, ...; they sum to 1
};

std::vector<AreaSpan> AreaSpans(int m, int n) {
  std::vector<AreaSpan> spans(static_cast<size_t>(n));
  const double scale = static_cast<double>(m) / n;
  for (int o = 0; o < n; ++o) {
    const double a = o * scale, b = (o + 1) * scale;
    int first = static_cast<int>(std::floor(a));
    int last = std::min(m - 1, static_cast<int>(std::ceil(b)) - 1);
    first = std::min(first, last);
    AreaSpan& s = spans[o];
    s.first = first;
    for (int i = first; i <= last; ++i) {
      const double overlap = std::min<double>(b, i + 1) - std::max<double>(a, i);
      s.weights.push_back(static_cast<float>(std::max(0.0, overlap) / scale));
    }
  }
  return spans;
}

void ResizeArea(const uint8_t* src, int w, int h, int c, uint8_t* dst, int nw, int nh) {
  const std::vector<AreaSpan> xs = AreaSpans(w, nw), ys = AreaSpans(h, nh);
  const size_t srcRow = static_cast<size_t>(w) * c, dstRow = static_cast<size_t>(nw) * c;
  const size_t rowFloats = static_cast<size_t>(nw) * c;
#pragma omp parallel
  {
    std::vector<float> across(rowFloats), sum(rowFloats);
#pragma omp for schedule(static)
    for (int y = 0; y < nh; ++y) {
      std::fill(sum.begin(), sum.end(), 0.0f);
      const AreaSpan& sy = ys[y];
      for (size_t j = 0; j < sy.weights.size(); ++j) {
        const uint8_t* row = src + static_cast<size_t>(sy.first + static_cast<int>(j)) * srcRow;
        for (int x = 0; x < nw; ++x) {
          const AreaSpan& sx = xs[x];
          for (int ch = 0; ch < c; ++ch) {
            float v = 0.0f;
            for (size_t i = 0; i < sx.weights.size(); ++i)
              v += sx.weights[i] * row[static_cast<size_t>(sx.first + static_cast<int>(i)) * c + ch];
            across[static_cast<size_t>(x) * c + ch] = v;
          }
        }
        const float wy = sy.weights[j];
        for (size_t i = 0; i < rowFloats; ++i) sum[i] += wy * across[i];
      }
      uint8_t* out = dst + static_cast<size_t>(y) * dstRow;
      for (size_t i = 0; i < rowFloats; ++i) out[i] = ClampToByte(sum[i]);
    }
  }
}

}  // namespace

int CRasterImage::Resize(int width, int height, bool bicubic) {
  if (!IsLoaded()) return g_errorStatus.FailUnknown(0);
  if (width < 1 || height < 1) return g_errorStatus.Fail(-11);
  const int c = BytesPerPixel();
  uint8_t* p = AllocatePixels(width, height, c, false);
  if (!p) return g_errorStatus.FailureValue();
  if (bicubic) {
    ResizeBicubic(m_pixels, m_width, m_height, c, p, width, height);
  } else {
    ResizeArea(m_pixels, m_width, m_height, c, p, width, height);
  }
  Adopt(p, width, height, IsGrey());
  return g_errorStatus.Succeed();
}

int CRasterImage::ResizeInto(CRasterImage& destination, int width, int height, bool bicubic) const {
  if (!IsLoaded()) return g_errorStatus.FailUnknown(0);
  if (&destination == this) return const_cast<CRasterImage*>(this)->Resize(width, height, bicubic);
  // Straight from these rows: a thumbnail of a large picture needs no
  // full-size copy of it.
  destination.Free();
  const int c = BytesPerPixel();
  uint8_t* p = AllocatePixels(width, height, c, false);
  if (!p) return g_errorStatus.FailAtImage(0);
  if (bicubic) {
    ResizeBicubic(m_pixels, m_width, m_height, c, p, width, height);
  } else {
    ResizeArea(m_pixels, m_width, m_height, c, p, width, height);
  }
  destination.Adopt(p, width, height, IsGrey());
  return g_errorStatus.Succeed();
}

// ------------------------------------------------------------------ rotation

int CRasterImage::Rotate(int degrees) {
  if (degrees == 0 || !IsLoaded()) return g_errorStatus.Succeed();
  const int angle = ((degrees % 360) + 360) % 360;
  if (angle == 0) return g_errorStatus.Succeed();
  const int c = BytesPerPixel();
  const int w = m_width, h = m_height;
  const size_t srcRow = RowBytes();

  if (angle % 90 == 0) {
    // Quarter turns move pixels without resampling.
    const int nw = angle == 180 ? w : h, nh = angle == 180 ? h : w;
    uint8_t* p = AllocatePixels(nw, nh, c, false);
    if (!p) return g_errorStatus.FailureValue();
    const size_t dstRow = static_cast<size_t>(nw) * c;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < nh; ++y) {
      uint8_t* out = p + static_cast<size_t>(y) * dstRow;
      for (int x = 0; x < nw; ++x) {
        int sx, sy;
        if (angle == 90) {  // clockwise: the top row becomes the right column
          sx = y;
          sy = h - 1 - x;
        } else if (angle == 180) {
          sx = w - 1 - x;
          sy = h - 1 - y;
        } else {  // 270: counter-clockwise
          sx = w - 1 - y;
          sy = x;
        }
        std::memcpy(out + static_cast<size_t>(x) * c,
                    m_pixels + static_cast<size_t>(sy) * srcRow + static_cast<size_t>(sx) * c, static_cast<size_t>(c));
      }
    }
    Adopt(p, nw, nh, IsGrey());
    if (angle != 180) std::swap(m_xResolution, m_yResolution);
    return g_errorStatus.Succeed();
  }

  // Any other angle: the bitmap grows to hold the whole turned picture; each
  // new pixel takes the source pixel under its centre (no blending, so that
  // the picture's values stay as they were and the white corners stay pure
  // white, which means "no data"), and pixels outside the source are white.
  const double rad = angle * 0.01745329252;
  const double cs = std::cos(rad), sn = std::sin(rad);
  const double fw = std::fabs(w * cs) + std::fabs(h * sn), fh = std::fabs(w * sn) + std::fabs(h * cs);
  const long long nwl = static_cast<long long>(std::ceil(fw - 1e-6)),
                  nhl = static_cast<long long>(std::ceil(fh - 1e-6));
  if (nwl > 0x7FFFFFFF || nhl > 0x7FFFFFFF) return g_errorStatus.Fail(-1);
  const int nw = static_cast<int>(nwl), nh = static_cast<int>(nhl);
  uint8_t* p = AllocatePixels(nw, nh, c, false);
  if (!p) return g_errorStatus.FailureValue();
  const size_t dstRow = static_cast<size_t>(nw) * c;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < nh; ++y) {
    uint8_t* out = p + static_cast<size_t>(y) * dstRow;
    const double v = y + 0.5 - nh / 2.0;
    for (int x = 0; x < nw; ++x) {
      const double u = x + 0.5 - nw / 2.0;
      // Screen rows go down, so this inverse turns the picture clockwise.
      const double sxf = u * cs + v * sn + w / 2.0;
      const double syf = -u * sn + v * cs + h / 2.0;
      uint8_t* q = out + static_cast<size_t>(x) * c;
      if (sxf >= 0.0 && syf >= 0.0 && sxf < w && syf < h) {
        const int sx = static_cast<int>(sxf), sy = static_cast<int>(syf);
        std::memcpy(q, m_pixels + static_cast<size_t>(sy) * srcRow + static_cast<size_t>(sx) * c,
                    static_cast<size_t>(c));
      } else {
        std::memset(q, 0xFF, static_cast<size_t>(c));
      }
    }
  }
  Adopt(p, nw, nh, IsGrey());
  return g_errorStatus.Succeed();
}

// ------------------------------------------------------------------ conversions

int CRasterImage::ToGrey() {
  if (!IsLoaded()) return g_errorStatus.FailUnknown(0);
  if (IsGrey()) return g_errorStatus.Succeed();
  uint8_t* p = AllocatePixels(m_width, m_height, 1, false);
  if (!p) return g_errorStatus.FailureValue();
  const size_t n = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
  const uint8_t* s = m_pixels;
#pragma omp parallel for schedule(static)
  for (long long i = 0; i < static_cast<long long>(n); ++i) p[i] = GreyLevel(s[3 * i + 2], s[3 * i + 1], s[3 * i]);
  Adopt(p, m_width, m_height, true);
  return g_errorStatus.Succeed();
}

int CRasterImage::To24Bit() {
  if (!IsLoaded()) return g_errorStatus.FailUnknown(0);
  if (!IsGrey()) return g_errorStatus.Succeed();
  uint8_t* p = AllocatePixels(m_width, m_height, 3, false);
  if (!p) return g_errorStatus.FailureValue();
  const size_t n = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
  const uint8_t* s = m_pixels;
#pragma omp parallel for schedule(static)
  for (long long i = 0; i < static_cast<long long>(n); ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = s[i];
  Adopt(p, m_width, m_height, false);
  return g_errorStatus.Succeed();
}

// ------------------------------------------------------------------ sharpening

namespace {

// The greatest detail, 16 times a pixel less its sixteenths-weighted blur.
constexpr int kMaxDetail16 = 16 * 255;

// One row of the sharpening: `prev`, `cur` and `next` are the untouched rows
// above, at and below it; `delta[d]` is the change for the detail d (16 times
// the pixel less its blur sum, -kMaxDetail16 .. kMaxDetail16). Edges repeat.
void SharpenRow(const uint8_t* prev, const uint8_t* cur, const uint8_t* next, uint8_t* out, int w, int c,
                const int16_t* delta) {
  auto one = [&](size_t i, size_t l, size_t r) {
    const int centre = cur[i];
    const int blur16 =
        prev[l] + 2 * prev[i] + prev[r] + 2 * cur[l] + 4 * centre + 2 * cur[r] + next[l] + 2 * next[i] + next[r];
    out[i] = static_cast<uint8_t>(std::clamp(centre + delta[16 * centre - blur16], 0, 255));
  };
  const size_t cc = static_cast<size_t>(c), last = static_cast<size_t>(w - 1) * cc;
  for (size_t ch = 0; ch < cc; ++ch) one(ch, ch, w > 1 ? cc + ch : ch);
  for (size_t i = cc; i < last; ++i) one(i, i - cc, i + cc);
  if (w > 1)
    for (size_t i = last; i < last + cc; ++i) one(i, i - cc, i);
}

}  // namespace

int CRasterImage::Sharpen(int strength) { return Sharpen(strength, ImageWindow{0, 0, m_width, m_height}); }

int CRasterImage::Sharpen(int strength, const ImageWindow& window) {
  if (!IsLoaded() || window.width < 1 || window.height < 1 || window.top < 0 || window.left < 0 ||
      window.width > m_width - window.left || window.height > m_height - window.top)
    return g_errorStatus.FailUnknown(0);
  const int s = std::clamp(strength, -1000, 1000);
  if (s == 0) return g_errorStatus.Succeed();
  const int c = BytesPerPixel();
  const int w = window.width, h = window.height;
  // The bytes of one of the window's rows; its rows lie the picture's row apart.
  const size_t row = static_cast<size_t>(w) * static_cast<size_t>(c);
  uint8_t* const origin = m_pixels + static_cast<size_t>(window.top) * RowBytes() +
                          static_cast<size_t>(window.left) * static_cast<size_t>(c);
  const size_t stride = RowBytes();
  const auto rowAt = [&](int y) { return origin + static_cast<size_t>(y) * stride; };
  // Sharpening adds s/500 of the detail (the pixel less its 3 x 3 binomial
  // blur); softening moves |s|/1000 of the way to the blur; halves round away
  // from zero. The change depends on the detail alone, so it is worked out
  // once for each of its values.
  const int divisor = s > 0 ? 500 * 16 : 1000 * 16;
  std::vector<int16_t> deltas(2 * kMaxDetail16 + 1);
  for (int d = -kMaxDetail16; d <= kMaxDetail16; ++d) {
    const int num = std::abs(s) * (s > 0 ? d : -d);
    deltas[static_cast<size_t>(d + kMaxDetail16)] =
        static_cast<int16_t>(num >= 0 ? (num + divisor / 2) / divisor : -((-num + divisor / 2) / divisor));
  }
  const int16_t* delta = deltas.data() + kMaxDetail16;

  // The rows go in bands side by side. Each band keeps the untouched rows
  // above, at and below the one it writes; the rows just outside a band
  // belong to its neighbours, which may already have written them, so they
  // are copied for it before any band starts. Every row sees the rows it saw
  // when one band went through them all.
  const int threads = std::max(1, omp_get_max_threads());
  const int bandRows = std::max(16, (h + 4 * threads - 1) / (4 * threads));
  const int bands = (h + bandRows - 1) / bandRows;
  std::vector<uint8_t> edges, work;
  try {
    edges.resize(2 * static_cast<size_t>(bands) * row);
    work.resize(3 * static_cast<size_t>(threads) * row);
  } catch (const std::bad_alloc&) {
    return g_errorStatus.Fail(-1);
  }
  for (int b = 0; b < bands; ++b) {
    const int y0 = b * bandRows, y1 = std::min(h, y0 + bandRows);
    std::memcpy(&edges[2 * static_cast<size_t>(b) * row], rowAt(std::max(0, y0 - 1)), row);
    std::memcpy(&edges[(2 * static_cast<size_t>(b) + 1) * row], rowAt(std::min(h - 1, y1)), row);
  }
  const bool parallel = static_cast<long long>(w) * h * c >= (1 << 16);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (parallel)
  for (int b = 0; b < bands; ++b) {
    const int y0 = b * bandRows, y1 = std::min(h, y0 + bandRows);
    // Three row copies in turn: the row above (once the band's first row is
    // written), the row being written, and the one taken in next.
    uint8_t* mine = &work[3 * static_cast<size_t>(omp_get_thread_num()) * row];
    uint8_t* copies[3] = {mine, mine + row, mine + 2 * row};
    const uint8_t* above = &edges[2 * static_cast<size_t>(b) * row];
    const uint8_t* below = above + row;
    const uint8_t* prev = above;
    int at = 0;
    std::memcpy(copies[at], rowAt(y0), row);
    for (int y = y0; y < y1; ++y) {
      // The rows below this one within the band are still untouched.
      const uint8_t* next = y + 1 < y1 ? rowAt(y + 1) : below;
      SharpenRow(prev, copies[at], next, rowAt(y), w, c, delta);
      if (y + 1 < y1) {
        const int following = (at + 1) % 3;
        std::memcpy(copies[following], next, row);
        prev = copies[at];
        at = following;
      }
    }
  }
  return g_errorStatus.Succeed();
}

}  // namespace rovane
