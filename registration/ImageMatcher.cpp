#include "registration/ImageMatcher.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/ErrorStatus.h"
#include "registration/BicubicRow.h"
#include "registration/BicubicSample.h"
#include "registration/LinearSolver.h"

namespace rovane {

namespace {

// Exact running sums of a correlation (integers, so any order of addition
// gives the same result).
struct CorrelationSums {
  int64_t n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;

  void Add(int64_t a, int64_t b) {
    ++n;
    sa += a;
    sb += b;
    saa += a * a;
    sbb += b * b;
    sab += a * b;
  }
  double Score() const {
    if (n == 0) return 0.0;
    const double count = static_cast<double>(n);
    const double ma = static_cast<double>(sa) / count;
    const double mb = static_cast<double>(sb) / count;
    const double cov = static_cast<double>(sab) / count - ma * mb;
    const double va = static_cast<double>(saa) / count - ma * ma;
    const double vb = static_cast<double>(sbb) / count - mb * mb;
    if (va * vb != 0.0) {
      const double s = cov * cov / (va * vb);
      return cov <= 0.0 ? -s : s;
    }
    return va == 0.0 && vb == 0.0 ? 1.0 : 0.0;
  }
};

// floor(t), without a library call in the hot loop; identical to std::floor
// for every finite t (apart from the sign of a zero, which no caller sees).
inline double Floor(double t) {
  if (t > -4.0e15 && t < 4.0e15) {
    const double i = static_cast<double>(static_cast<int64_t>(t));
    return i > t ? i - 1.0 : i;
  }
  return std::floor(t);
}

inline double Round3(double v) { return Floor(v * 1000.0 + 0.5) * 0.001; }

// Positions from `from` to `to` in steps of `step` (the last one within `slack`).
std::vector<double> Lattice(double from, double to, double step, double slack) {
  std::vector<double> values;
  for (double v = from; v <= to + slack; v += step) {
    values.push_back(v);
    if (v + step == v) break;  // a step lost in the magnitude of v
  }
  return values;
}

// Positions are scored a block of x positions at a time, sample by sample:
// one sample's reads for neighbouring x positions lie side by side in one
// row of the reference, and its turned y is the same for all of them.
constexpr int kBlock = 64;

struct RowJob {
  const double* xs;            // the x positions of the row
  const double* ox;            // samples turned by one angle: a sx + b sy
  const double* oy;            // d sx + e sy
  const int* sv;               // sample values
  int ns;                      // sample count
  double baseX;                // the shift of the map without the position
  double shiftY;               // the row's y shift for this angle
  const uint8_t* const* rows;  // reference rows counted from the bottom
  PixelView view;              // of the reference
  double W, H;
  int noData;
  bool whiteIsNoData;
};

// Sums of the positions k0..k1-1 into sums[0..k1-k0-1]. Reads that fall
// outside the reference, or on no data, leave their pair out.
template <bool kGrey, bool kSubPixel>
void ScoreBlock(const RowJob& job, int k0, int k1, CorrelationSums* sums) {
  double shift[kBlock];
  const int count = k1 - k0;
  for (int k = 0; k < count; ++k) shift[k] = job.baseX + job.xs[k0 + k];
  for (int i = 0; i < job.ns; ++i) {
    const double Y = Round3(job.oy[i] + job.shiftY);
    const double ox = job.ox[i];
    const int b = job.sv[i];
    if constexpr (!kSubPixel) {
      const double py = Y + 0.5;
      if (!(py >= 0.0 && py < job.H)) continue;
      const uint8_t* q = job.rows[static_cast<int>(py)];
      for (int k = 0; k < count; ++k) {
        const double px = Round3(ox + shift[k]) + 0.5;
        if (!(px >= 0.0 && px < job.W)) continue;
        const int col = static_cast<int>(px);
        const int value = kGrey ? q[col] : q[3 * col] + q[3 * col + 1] + q[3 * col + 2];
        if (value != job.noData) sums[k].Add(value, b);
      }
    } else {
      if (!(Y >= 0.0 && Y < job.H)) continue;
      // The block's reads of this sample lie along one row of the
      // reference: they go through the row samplers together.
      constexpr int C = kGrey ? 1 : 3;
      double xs[kBlock], ys[kBlock];
      uint8_t inside[kBlock], values[kBlock * C];
      for (int k = 0; k < count; ++k) {
        xs[k] = Round3(ox + shift[k]);
        ys[k] = Y;
        inside[k] = xs[k] >= 0.0 && xs[k] < job.W ? 1 : 0;
      }
      if (job.whiteIsNoData) {
        SampleRowBicubicNoData<C>(job.view, xs, ys, inside, count, values);
      } else {
        SampleRowBicubicPlain<C>(job.view, xs, ys, inside, count, values);
      }
      for (int k = 0; k < count; ++k) {
        if (!inside[k]) continue;
        const uint8_t* p = values + k * C;
        const int value = kGrey ? p[0] : p[0] + p[1] + p[2];
        if (value != job.noData) sums[k].Add(value, b);
      }
    }
  }
}

}  // namespace

double CorrelationScore(const int* a, const int* b, int& count, int excluded) {
  CorrelationSums sums;
  for (int i = 0; i < count; ++i) {
    if (a[i] != excluded) sums.Add(a[i], b[i]);
  }
  count = static_cast<int>(sums.n);
  return sums.Score();
}

CImageMatcher::CImageMatcher() = default;

CImageMatcher::CImageMatcher(RunSink* sink) : m_sink(sink), m_progress(sink, WM_MATCH_PROGRESS) {}

CImageMatcher::~CImageMatcher() = default;

AffineMap CImageMatcher::RigidMap(double x, double y, double theta, CDPoint centre) {
  const double c = std::cos(theta), s = std::sin(theta);
  return AffineMap{c, -s, s * centre.y - c * centre.x + x, s, c, y - (c * centre.y + s * centre.x)};
}

double CImageMatcher::AngleRangeRadians(double degrees) {
  return std::floor(degrees * 0.01745329252 * 100000.0 + 0.5) * 0.00001;
}

void CImageMatcher::SetRanges(double xBelow, double xAbove, double yAbove, double yBelow) {
  m_xRangeBelow = xBelow;
  m_xRangeAbove = xAbove;
  m_yRangeAbove = yAbove;
  m_yRangeBelow = yBelow;
}

CImageMatcher::SearchResult CImageMatcher::Search(const CRasterImage& reference, const SamplePoint* samples,
                                                  int sampleCount, bool subPixel, bool whiteIsNoData, Best& best) {
  const bool grey = reference.IsGrey();
  const int noData = whiteIsNoData ? (grey ? 255 : 765) : 1000;
  const int width = reference.IsLoaded() ? reference.Width() : 0;
  const int height = reference.IsLoaded() ? reference.Height() : 0;
  const double minUsed = 0.33 * sampleCount;

  std::vector<double> sx, sy, ys, xs, angles, offX, offY, baseX, baseY, scores;
  std::vector<int> sv;
  std::vector<char> kept;
  std::vector<const uint8_t*> rows;
  int bandRows = 1;
  try {
    // The samples without data never take part.
    for (int i = 0; i < sampleCount; ++i) {
      if (samples[i].value == noData) continue;
      sx.push_back(samples[i].x);
      sy.push_back(samples[i].y);
      sv.push_back(samples[i].value);
    }
    ys = Lattice(m_startY - m_yRangeBelow, m_startY + m_yRangeAbove, m_translationStep, 0.0);
    xs = Lattice(m_startX - m_xRangeBelow, m_startX + m_xRangeAbove, m_translationStep, 0.0);
    angles = Lattice(m_startAngle - m_angleHalfRange, m_startAngle + m_angleHalfRange, m_angleStep, 1e-8);
    // Each angle turns every sample once: the linear part of the map
    // (a sx + b sy, d sx + e sy), to which each position adds its own shift.
    const size_t ns = sv.size(), na = angles.size();
    offX.resize(na * ns);
    offY.resize(na * ns);
    baseX.resize(na);
    baseY.resize(na);
    for (size_t m = 0; m < na; ++m) {
      const AffineMap map = RigidMap(0.0, 0.0, angles[m], {m_centreX, m_centreY});
      // The shift parts of RigidMap without the position, added per position
      // in the same order of operations.
      const double c = std::cos(angles[m]), s = std::sin(angles[m]);
      baseX[m] = s * m_centreY - c * m_centreX;
      baseY[m] = c * m_centreY + s * m_centreX;
      for (size_t i = 0; i < ns; ++i) {
        offX[m * ns + i] = map.a * sx[i] + map.b * sy[i];
        offY[m * ns + i] = map.d * sx[i] + map.e * sy[i];
      }
    }
    // Rows are scored a band at a time, so that the workers are woken once
    // per band rather than once per row; a band holds about 2^24 reads.
    const size_t rowWork = std::max<size_t>(1, xs.size() * na * std::max<size_t>(ns, 1));
    bandRows = static_cast<int>(std::clamp<size_t>((size_t{1} << 24) / rowWork, 1, 64));
    scores.resize(static_cast<size_t>(bandRows) * xs.size() * na);
    kept.resize(scores.size());
    rows.resize(static_cast<size_t>(height));
    for (int r = 0; r < height; ++r) rows[r] = reference.RowFromBottom(r);
  } catch (const std::bad_alloc&) {
    g_errorStatus.Fail(-1);
    return SearchResult::kFailed;
  }

  const int ns = static_cast<int>(sv.size());
  const int na = static_cast<int>(angles.size());
  const int nx = static_cast<int>(xs.size());
  const int positions = nx * na;
  const double W = width, H = height;
  const double yMin = m_startY - m_yRangeBelow, yMax = m_startY + m_yRangeAbove;
  const unsigned progressMessage = m_secondId != 0 ? WM_FLAGASSIST_PROGRESS : WM_MATCH_PROGRESS;
  const uintptr_t wParam = m_secondId != 0
                               ? (static_cast<uintptr_t>(m_secondId) | (static_cast<uintptr_t>(m_stage) << 16))
                               : static_cast<uintptr_t>(m_stage);
  m_progress.SetMessage(progressMessage);

  // The progress call is also where a stop request is seen (never in the
  // Flag Assistant, which runs on the user-interface thread). It is made for
  // each row in order, on this thread, before the row takes part in the choice.
  auto reportRow = [&](double y) {
    if (subPixel) return true;
    const int percent = yMax != yMin ? static_cast<int>(100.0 * (y - yMin) / (yMax - yMin)) : 0;
    return m_progress.ReportWith(m_stage, percent, wParam, m_assistantMode != 0) == 1;
  };

  double bestScore = -1.0;
  bool found = false;
  const int ny = static_cast<int>(ys.size());
  const int blocks = (nx + kBlock - 1) / kBlock;
  for (int r0 = 0; r0 < ny; r0 += bandRows) {
    if (!reportRow(ys[r0])) return SearchResult::kFailed;
    const int rowsInBand = std::min(bandRows, ny - r0);
    // Workers only score positions; the choice of the best stays in loop
    // order below, so the result does not depend on the number of threads.
    const int tasks = rowsInBand * na * blocks;
    const long long work = static_cast<long long>(rowsInBand) * positions * ns;
#pragma omp parallel for schedule(dynamic, 1) if (work > 4096)
    for (int task = 0; task < tasks; ++task) {
      const int row = task / (na * blocks);
      const int m = (task / blocks) % na;
      const int k0 = (task % blocks) * kBlock, k1 = std::min(nx, k0 + kBlock);
      RowJob job{xs.data(),
                 offX.data() + static_cast<size_t>(m) * ns,
                 offY.data() + static_cast<size_t>(m) * ns,
                 sv.data(),
                 ns,
                 baseX[m],
                 ys[r0 + row] - baseY[m],
                 rows.data(),
                 PixelView(reference),
                 W,
                 H,
                 noData,
                 whiteIsNoData};
      CorrelationSums sums[kBlock];
      if (subPixel) {
        if (grey) {
          ScoreBlock<true, true>(job, k0, k1, sums);
        } else {
          ScoreBlock<false, true>(job, k0, k1, sums);
        }
      } else if (grey) {
        ScoreBlock<true, false>(job, k0, k1, sums);
      } else {
        ScoreBlock<false, false>(job, k0, k1, sums);
      }
      double* rowScores = scores.data() + static_cast<size_t>(row) * positions;
      char* rowKept = kept.data() + static_cast<size_t>(row) * positions;
      for (int k = k0; k < k1; ++k) {
        const CorrelationSums& sk = sums[k - k0];
        rowScores[static_cast<size_t>(k) * na + m] = sk.Score();
        rowKept[static_cast<size_t>(k) * na + m] = static_cast<double>(sk.n) > minUsed ? 1 : 0;
      }
    }
    for (int row = 0; row < rowsInBand; ++row) {
      const double y = ys[r0 + row];
      if (row > 0 && !reportRow(y)) return SearchResult::kFailed;
      const double* rowScores = scores.data() + static_cast<size_t>(row) * positions;
      const char* rowKept = kept.data() + static_cast<size_t>(row) * positions;
      for (int p = 0; p < positions; ++p) {
        if (rowKept[p] && rowScores[p] > bestScore) {
          bestScore = rowScores[p];
          best = {xs[p / na], y, angles[p % na], bestScore};
          found = true;
        }
      }
    }
  }
  return found ? SearchResult::kFound : SearchResult::kNotFound;
}

int CImageMatcher::Fail() {
  const auto stage = static_cast<uint32_t>(m_stage);
  // Nothing found: the image cannot be placed (the flag cannot be adjusted).
  return g_errorStatus.Fail(m_secondId != 0 ? kStatusCannotAdjustFlag : kStatusCannotPlace, stage);
}

int CImageMatcher::MatchImages(const CRasterImage& reference, const CRasterImage& moving, CDPoint startPosition,
                               CDPoint centrePoint, double startAngle, int xRangeBelow, int xRangeAbove,
                               int yRangeAbove, int yRangeBelow, double angleRangeDegrees, CQuad& result,
                               const SamplePoint* samples, int sampleCount, int imageNumber) {
  if (!samples) sampleCount = 0;
  m_stage = imageNumber;
  m_secondId = 0;
  m_assistantMode = 0;
  m_startX = startPosition.x;
  m_startY = startPosition.y;
  m_centreX = centrePoint.x;
  m_centreY = centrePoint.y;
  m_startAngle = startAngle;
  SetRanges(xRangeBelow, xRangeAbove, yRangeAbove, yRangeBelow);
  m_translationStep = 1.0;
  const double range = AngleRangeRadians(angleRangeDegrees);
  m_angleHalfRange = range;
  m_angleStep = std::max(range > 7 ? range / 3 : range > 3 ? range / 2 : range, 0.0001);

  Best best;
  SearchResult found = Search(reference, samples, sampleCount, false, true, best);
  if (found == SearchResult::kFound) {
    m_startX = best.x;
    m_startY = best.y;
    m_startAngle = best.angle;
    const double h = range > 7 ? 0.2 * range : range > 3 ? range / 3 : range / 2;
    m_angleHalfRange = h;
    m_angleStep = std::max(h / 2, 0.0001);
    const double r = h != 0.0 ? 1.651 : 0.661;
    SetRanges(r, r, r, r);
    m_translationStep = 0.33;
    found = Search(reference, samples, sampleCount, true, true, best);
  }
  m_bestScore = found == SearchResult::kFound ? best.score : -1.0;
  if (found == SearchResult::kFound) {
    CLinearSolver solver;
    solver.Forward() = RigidMap(best.x, best.y, best.angle, centrePoint);
    if (solver.InvertAffine() == 1) {
      const double w = moving.Width(), h = moving.Height();
      solver.MapPoint({0.0, 0.0}, result.p[0]);
      solver.MapPoint({w, 0.0}, result.p[1]);
      solver.MapPoint({0.0, h}, result.p[2]);
      solver.MapPoint({w, h}, result.p[3]);
      return g_errorStatus.Succeed();
    }
    found = SearchResult::kNotFound;
  }
  if (found == SearchResult::kFailed) return g_errorStatus.FailAtImage(static_cast<uint32_t>(m_stage));
  return Fail();
}

int CImageMatcher::MatchAroundFlag(const CRasterImage& reference, const CRasterImage& /*secondImage*/,
                                   CDPoint startPosition, CDPoint centrePoint, int xRangeBelow, int xRangeAbove,
                                   int yRangeAbove, int yRangeBelow, double angleRangeDegrees, CDPoint& result,
                                   const SamplePoint* samples, int sampleCount, int imageNumber, int flagNumber,
                                   int variant) {
  if (!samples) sampleCount = 0;
  m_stage = imageNumber;
  m_secondId = flagNumber;
  m_assistantMode = 1;
  m_startX = startPosition.x;
  m_startY = startPosition.y;
  m_centreX = centrePoint.x;
  m_centreY = centrePoint.y;
  m_startAngle = 0.0;
  SetRanges(xRangeBelow, xRangeAbove, yRangeAbove, yRangeBelow);
  m_translationStep = 1.0;
  const double range = AngleRangeRadians(angleRangeDegrees);
  m_angleHalfRange = range;
  m_angleStep = std::max(range / 4, 0.0001);
  const bool whiteIsNoData = variant != 0;

  Best best;
  SearchResult found = Search(reference, samples, sampleCount, false, whiteIsNoData, best);
  if (found == SearchResult::kFound) {
    m_startX = best.x;
    m_startY = best.y;
    m_startAngle = best.angle;
    m_angleHalfRange = m_angleStep;
    m_angleStep = m_angleHalfRange / 3;
    SetRanges(1.0, 1.0, 1.0, 1.0);
    m_translationStep = 0.33;
    found = Search(reference, samples, sampleCount, true, whiteIsNoData, best);
  }
  m_bestScore = found == SearchResult::kFound ? best.score : -1.0;
  if (found == SearchResult::kFound) {
    result = {RoundToThousandth(best.x), RoundToThousandth(best.y)};
    return g_errorStatus.Succeed();
  }
  if (found == SearchResult::kFailed) return g_errorStatus.FailAtImage(static_cast<uint32_t>(m_stage));
  return Fail();
}

}  // namespace rovane
