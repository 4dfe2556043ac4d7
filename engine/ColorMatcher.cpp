#include "engine/ColorMatcher.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/ErrorStatus.h"
#include "engine/ParallelRows.h"
#include "registration/BicubicRow.h"
#include "registration/BicubicSample.h"
#include "registration/LinearSolver.h"

namespace rovane {

namespace {

// Fewer pairs than this cannot be matched.
constexpr uint64_t kMinimumPairs = 2000;

// trunc(v) for a v first limited to lo..hi (not a number gives lo).
int TruncWithin(double v, double lo, double hi) {
  if (!(v > lo)) return static_cast<int>(lo);
  if (v > hi) return static_cast<int>(hi);
  return static_cast<int>(v);
}

// Per-thread histograms, zeroed; null with "Not enough memory" recorded.
std::unique_ptr<ColourPairHistograms[]> AllocateHistograms(int count) {
  std::unique_ptr<ColourPairHistograms[]> h(new (std::nothrow) ColourPairHistograms[count]);
  if (!h) {
    g_errorStatus.Fail(-1);
    return h;
  }
  std::memset(h.get(), 0, sizeof(ColourPairHistograms) * static_cast<size_t>(count));
  return h;
}

void MergeHistograms(const ColourPairHistograms* parts, int count, ColourPairHistograms& total) {
  std::memset(&total, 0, sizeof total);
  for (int t = 0; t < count; ++t) {
    total.pairs += parts[t].pairs;
    for (int c = 0; c < 3; ++c) {
      for (int v = 0; v < 256; ++v) {
        total.reference[c][v] += parts[t].reference[c][v];
        total.corrected[c][v] += parts[t].corrected[c][v];
      }
    }
  }
}

template <int C>
void CountPair(ColourPairHistograms& h, const uint8_t* reference, const uint8_t* corrected) {
  ++h.pairs;
  for (int c = 0; c < C; ++c) {
    ++h.reference[c][reference[c]];
    ++h.corrected[c][corrected[c]];
  }
}

// The pixel of `v` under a mapped point, or null when the point lies outside
// the image or its pixel holds no data.
template <int C>
const uint8_t* PixelWithData(const PixelView& v, const CDPoint& p) {
  if (!(p.x >= 0.0 && p.x < v.width && p.y >= 0.0 && p.y < v.height)) return nullptr;
  const uint8_t* q = v.RowFromBottom(static_cast<int>(p.y)) + static_cast<size_t>(static_cast<int>(p.x)) * C;
  return bicubic::IsNoData<C>(q) ? nullptr : q;
}

// The cubic y(x) = c0 + c1 v + c2 v^2 + c3 v^3 with v = x - 128, limited to 0..255.
double CurveValue(const double c[4], int x) {
  const double v = x - 128.0;
  const double y = c[0] + c[1] * v + c[2] * v * v + c[3] * v * v * v;
  return std::clamp(y, 0.0, 255.0);
}

double CurveError(const double c[4], const double target[256], int first, int last) {
  double e = 0.0;
  for (int x = first; x <= last; ++x) {
    const double d = CurveValue(c, x) - target[x];
    e += d * d;
  }
  return e;
}

// One channel: the target table from the quantiles, the cubic fitted to it
// by coordinate descent, and the table from the cubic with its dark end
// straightened. False when the image's values span fewer than 4 levels.
bool FitChannel(uint8_t* table, const QuantileTable& canvas, const QuantileTable& image) {
  double target[256] = {};
  bool present[256] = {};
  for (int k = 1; k <= 1000;) {
    const int i = image[k];
    double sum = 0.0;
    int count = 0;
    for (; k <= 1000 && image[k] == i; ++k) {
      sum += canvas[k];
      ++count;
    }
    target[i] = std::trunc(sum / count + 0.49);
    present[i] = true;
  }
  const int first = image[1], last = image[1000];
  for (int i = first + 1, previous = first; i <= last; ++i) {
    if (!present[i]) continue;
    const int j = i - previous;
    for (int l = 1; l < j; ++l) {
      target[previous + l] = std::trunc((target[previous] * (j - l) + target[i] * l) / j + 0.49);
    }
    previous = i;
  }
  if (last - first < 4) return false;

  static constexpr double kStep[4] = {0.2, 0.0015, 1.25e-5, 1.5e-7};
  static constexpr double kLower[4] = {68.0, 0.5, -0.004, -3e-5};
  static constexpr double kUpper[4] = {188.0, 1.5, 0.004, 3e-5};
  double c[4] = {128.0, 1.0, 0.0, 0.0};
  double previousError = CurveError(c, target, first, last);
  for (int round = 0; round < 60; ++round) {
    for (int i = 0; i < 4; ++i) {
      const double h = kStep[i];
      for (int iteration = 0; iteration < 5; ++iteration) {
        const double ci = c[i];
        c[i] = ci + h;
        const double ePlus = CurveError(c, target, first, last);
        c[i] = ci;
        const double eZero = CurveError(c, target, first, last);
        c[i] = ci - h;
        const double eMinus = CurveError(c, target, first, last);
        double next = ci;
        if (ePlus != eMinus) next = ci - h * (ePlus - eMinus) / (2.0 * (ePlus - 2.0 * eZero + eMinus));
        if (std::isnan(next)) next = ci;
        next = std::clamp(next, kLower[i], kUpper[i]);
        c[i] = next;
        if (!(std::fabs(next - ci) > h)) break;
      }
    }
    const double error = CurveError(c, target, first, last);
    if (error == 0.0) break;
    if (std::fabs(previousError / error - 1.0) <= 0.001) break;
    previousError = error;
  }

  for (int x = 0; x < 256; ++x) table[x] = static_cast<uint8_t>(CurveValue(c, x) + 0.5);
  if (table[0] > 0) {
    const double t0 = table[0], t20 = table[20];
    for (int j = 0; j < 20; ++j) table[j] = static_cast<uint8_t>(0.025 * (20 - j) * t0 + 0.05 * j * t20);
  }
  return true;
}

}  // namespace

void InitIdentityLuts(ColourTables& tables) {
  for (int c = 0; c < 4; ++c) {
    for (int v = 0; v < 256; ++v) tables[256 * c + v] = static_cast<uint8_t>(v);
  }
}

void QuantilesFromHistogram(const uint64_t histogram[256], uint64_t total, QuantileTable& quantiles) {
  quantiles.fill(0);
  if (total == 0) return;
  uint64_t below = 0;
  for (int v = 0; v < 256; ++v) {
    const uint64_t from = below * 1000 / total + 1;
    const uint64_t to = std::min<uint64_t>((below + histogram[v]) * 1000 / total + 1, 1001);
    for (uint64_t k = from; k < to; ++k) quantiles[k] = static_cast<uint8_t>(v);
    below += histogram[v];
  }
}

CColorMatcher::CColorMatcher() : m_progress(nullptr, WM_COLOR_PROGRESS) {}

CColorMatcher::CColorMatcher(RunSink* window) : m_progress(window, WM_COLOR_PROGRESS) {}

CColorMatcher::~CColorMatcher() = default;

int CColorMatcher::ReportProgress(int phase, int percent) { return m_progress.Report(phase, percent); }

int CColorMatcher::FitCurve(ColourTables& tables, const QuantileTable& canvasQuantiles,
                            const QuantileTable& imageQuantiles) {
  if (!FitChannel(ColourTable(tables, kColourTableGrey), canvasQuantiles, imageQuantiles)) {
    return g_errorStatus.Fail(kStatusCannotAdjustColours, 0);
  }
  return g_errorStatus.Succeed();
}

int CColorMatcher::FitCurves(ColourTables& tables, const QuantileTable canvasQuantiles[3],
                             const QuantileTable imageQuantiles[3]) {
  static constexpr int kTable[3] = {kColourTableRed, kColourTableGreen, kColourTableBlue};
  // The channels are fitted independently of each other, side by side, on
  // the whole team: a smaller one makes the runtime end the other threads
  // and start them again for the next loop over all cores.
  bool fitted[3];
#pragma omp parallel for schedule(static, 1)
  for (int i = 0; i < 3; ++i) {
    fitted[i] = FitChannel(ColourTable(tables, kTable[i]), canvasQuantiles[i], imageQuantiles[i]);
  }
  if (!fitted[0] || !fitted[1] || !fitted[2]) return g_errorStatus.Fail(kStatusCannotAdjustColours, 0);
  return g_errorStatus.Succeed();
}

int CColorMatcher::FitFromHistograms(ColourTables& tables, const ColourPairHistograms& h, bool grey,
                                     unsigned imageNumber) {
  if (h.pairs < kMinimumPairs) {
    InitIdentityLuts(tables);
    return g_errorStatus.Fail(kStatusCannotAdjustColours, imageNumber);
  }
  int fitted;
  if (grey) {
    QuantileTable reference, corrected;
    QuantilesFromHistogram(h.reference[0], h.pairs, reference);
    QuantilesFromHistogram(h.corrected[0], h.pairs, corrected);
    fitted = FitCurve(tables, reference, corrected);
  } else {
    // Stored channels are blue, green, red; the fit takes red, green, blue.
    QuantileTable reference[3], corrected[3];
    for (int i = 0; i < 3; ++i) {
      QuantilesFromHistogram(h.reference[2 - i], h.pairs, reference[i]);
      QuantilesFromHistogram(h.corrected[2 - i], h.pairs, corrected[i]);
    }
    fitted = FitCurves(tables, reference, corrected);
  }
  if (fitted != g_errorStatus.SuccessValue()) {
    InitIdentityLuts(tables);
    return g_errorStatus.Fail(kStatusCannotAdjustColours, imageNumber);
  }
  return g_errorStatus.Succeed();
}

namespace {

template <int C>
bool CollectOverlapPairs(CColorMatcher& matcher, const CRasterImage& canvas, const CRasterImage& image,
                         const AffineMap& toImage, int x0, int x1, int y0, int y1, ColourPairHistograms* perThread) {
  const PixelView cv(canvas), iv(image);
  const int n = x1 - x0 + 1;
  return ForEachRow(
      y0, y1 + 1, [&](int percent) { return matcher.ReportProgress(0, percent) == 1; },
      [&](int y, int thread) {
        if (n <= 0) return;
        ColourPairHistograms& h = perThread[thread];
        const uint8_t* row = cv.RowFromBottom(y) + static_cast<size_t>(x0) * C;
        // Only the columns that can map into the image can give a pair.
        const ColumnSpan span = ColumnsMappedNear(toImage, y, x0, x1 + 1, iv.width, iv.height);
        // Rows that hold no drawn pixel there (most of a new image's box)
        // are passed over before anything is mapped.
        int first = span.begin - x0;
        const int end = span.end - x0;
        while (first < end && bicubic::IsNoData<C>(row + static_cast<size_t>(first) * C)) ++first;
        if (first >= end) return;
        int last = end - 1;
        while (bicubic::IsNoData<C>(row + static_cast<size_t>(last) * C)) --last;
        thread_local std::vector<double> xs, ys;
        if (static_cast<int>(xs.size()) < n) {
          xs.resize(static_cast<size_t>(n));
          ys.resize(static_cast<size_t>(n));
        }
        MapRowRounded(toImage, y, x0 + first, last - first + 1, xs.data(), ys.data());
        const double* px = xs.data() - first;
        const double* py = ys.data() - first;
        for (int k = first; k <= last;) {
          const double sx = px[k], sy = py[k];
          if (sx >= 0.0 && sx < iv.width && sy >= 0.0 && sy < iv.height && sx == static_cast<int>(sx) &&
              sy == static_cast<int>(sy)) {
            // Exactly on a pixel (a placement by whole pixels), the points
            // that follow it one pixel apart along its row fall on the pixels
            // beside it while they stay in the image: no need to place each.
            const int ix = static_cast<int>(sx);
            int run = 1;
            while (k + run <= last && ix + run < iv.width && px[k + run] == sx + run && py[k + run] == sy) ++run;
            const uint8_t* corrected = iv.RowFromBottom(static_cast<int>(sy)) + static_cast<size_t>(ix) * C;
            const uint8_t* reference = row + static_cast<size_t>(k) * C;
            for (int j = 0; j < run; ++j, corrected += C, reference += C) {
              if (!bicubic::IsNoData<C>(reference) && !bicubic::IsNoData<C>(corrected)) {
                CountPair<C>(h, reference, corrected);
              }
            }
            k += run;
            continue;
          }
          const uint8_t* reference = row + static_cast<size_t>(k) * C;
          if (!bicubic::IsNoData<C>(reference)) {
            const uint8_t* corrected = PixelWithData<C>(iv, CDPoint(sx, sy));
            if (corrected) CountPair<C>(h, reference, corrected);
          }
          ++k;
        }
      });
}

template <int C>
bool CollectEndPairs(CColorMatcher& matcher, const CRasterImage& source, const AffineMap& toSource, int width,
                     int height, int left, int right, ColourPairHistograms* perThread) {
  const PixelView sv(source);
  return ForEachRow(
      0, height, [&](int percent) { return matcher.ReportProgress(0, percent) == 1; },
      [&](int y, int thread) {
        ColourPairHistograms& h = perThread[thread];
        for (int x = -left; x < right; ++x) {
          const uint8_t* leftEnd = PixelWithData<C>(sv, toSource.MapRounded(CDPoint(x, y)));
          if (!leftEnd) continue;
          const uint8_t* rightEnd = PixelWithData<C>(sv, toSource.MapRounded(CDPoint(x + width, y)));
          if (rightEnd) CountPair<C>(h, leftEnd, rightEnd);
        }
      });
}

}  // namespace

int CColorMatcher::MatchOverlap(ColourTables& tables, const CRasterImage& canvas, const CRasterImage& image,
                                const CQuad& quad, unsigned imageNumber) {
  InitIdentityLuts(tables);
  if (!canvas.IsLoaded() || !image.IsLoaded() || canvas.IsGrey() != image.IsGrey()) {
    return g_errorStatus.FailUnknown(imageNumber);
  }
  const double wc = canvas.Width(), hc = canvas.Height();
  const double left = std::min(quad.p[0].x, quad.p[2].x), right = std::max(quad.p[1].x, quad.p[3].x);
  const int x0 = TruncWithin(std::max(0.0, left), 0.0, wc) + 1;
  const int x1 = TruncWithin(std::min(wc, right), 0.0, wc) - 1;
  const int y0 = TruncWithin(std::max(0.0, quad.MinY()), 0.0, hc) + 1;
  const int y1 = TruncWithin(std::min(hc, quad.MaxY()), 0.0, hc) - 1;

  CLinearSolver solver;
  const double w = image.Width(), h = image.Height();
  if (solver.AffineFromPoints(quad.p[0], quad.p[2], quad.p[3], CDPoint(0, 0), CDPoint(0, h), CDPoint(w, h)) != 1) {
    return g_errorStatus.FailAtImage(imageNumber);
  }
  if (ReportProgress(0, 0) != 1) return g_errorStatus.FailureValue();

  const int threads = omp_get_max_threads();
  auto perThread = AllocateHistograms(threads);
  if (!perThread) return g_errorStatus.FailureValue();
  const bool go = canvas.IsGrey()
                      ? CollectOverlapPairs<1>(*this, canvas, image, solver.Forward(), x0, x1, y0, y1, perThread.get())
                      : CollectOverlapPairs<3>(*this, canvas, image, solver.Forward(), x0, x1, y0, y1, perThread.get());
  if (!go) return g_errorStatus.FailureValue();
  ColourPairHistograms total;
  MergeHistograms(perThread.get(), threads, total);
  return FitFromHistograms(tables, total, canvas.IsGrey(), imageNumber);
}

int CColorMatcher::MatchExtremities(ColourTables& tables, const CRasterImage& result, const CRasterImage& source,
                                    const CQuad& rectangle) {
  InitIdentityLuts(tables);
  if (!result.IsLoaded() || !source.IsLoaded() || result.IsGrey() != source.IsGrey()) {
    return g_errorStatus.FailUnknown(0);
  }
  const int width = result.Width(), height = result.Height();
  const double tenth = 0.1 * width, limit = -(width + 1.0);
  const int left = TruncWithin(std::min(tenth, std::min(rectangle.p[0].x, rectangle.p[2].x)), limit, tenth);
  const int right =
      TruncWithin(std::min(tenth, source.Width() - std::max(rectangle.p[1].x, rectangle.p[3].x)), limit, tenth);

  CLinearSolver solver;
  if (solver.AffineFromPoints(CDPoint(0, 0), CDPoint(0, height), CDPoint(width, height), rectangle.p[0], rectangle.p[2],
                              rectangle.p[3]) != 1) {
    return g_errorStatus.FailAtImage(0);
  }
  const int threads = omp_get_max_threads();
  auto perThread = AllocateHistograms(threads);
  if (!perThread) return g_errorStatus.FailureValue();
  const bool go =
      result.IsGrey()
          ? CollectEndPairs<1>(*this, source, solver.Forward(), width, height, left, right, perThread.get())
          : CollectEndPairs<3>(*this, source, solver.Forward(), width, height, left, right, perThread.get());
  if (!go) return g_errorStatus.FailureValue();
  ColourPairHistograms total;
  MergeHistograms(perThread.get(), threads, total);
  return FitFromHistograms(tables, total, result.IsGrey(), 0);
}

}  // namespace rovane
