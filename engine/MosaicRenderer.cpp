#include "engine/MosaicRenderer.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "core/ErrorStatus.h"
#include "engine/BlendAnalyzer.h"
#include "engine/ParallelRows.h"
#include "registration/BicubicRow.h"
#include "registration/BicubicSample.h"
#include "registration/LinearSolver.h"

namespace rovane {

namespace {

enum class Sampling { Nearest, Bicubic, BicubicNoData };

// trunc(v) for a v first limited to lo..hi (not a number gives lo).
int TruncWithin(double v, int lo, int hi) {
  if (!(v > lo)) return lo;
  if (v > hi) return hi;
  return static_cast<int>(v);
}

struct CanvasView {
  uint8_t* data;
  size_t rowBytes;
  int height;
  explicit CanvasView(CRasterImage& image) : data(image.Data()), rowBytes(image.RowBytes()), height(image.Height()) {}
  uint8_t* RowFromBottom(int y) const { return data + static_cast<size_t>(height - 1 - y) * rowBytes; }
};

// The colour tables of one warp per stored channel: blue, green and red use
// tables 3, 2 and 1, grey table 0.
template <int C>
struct ChannelTables {
  const uint8_t* table[C];
  bool identity[C];
  bool allIdentity = true;

  explicit ChannelTables(const ColourTables& tables) {
    for (int c = 0; c < C; ++c) {
      table[c] = ColourTable(tables, C == 1 ? kColourTableGrey : kColourTableBlue - c);
      identity[c] = true;
      for (int v = 0; v < 256; ++v) identity[c] = identity[c] && table[c][v] == v;
      allIdentity = allIdentity && identity[c];
    }
  }

  // Each channel v becomes trunc(T[v] wTable + v wValue). A value its table
  // leaves alone stays exactly as it is: the weighted sum of two equal values
  // can fall just below the value and truncate one level down. With no weight
  // on the tables (wValue is then 1) every value stays as it is.
  void Apply(uint8_t* p, double wTable, double wValue) const {
    if (wTable == 0.0) return;
    for (int c = 0; c < C; ++c) {
      if (identity[c]) continue;
      const int v = p[c], t = table[c][v];
      if (t == v) continue;
      p[c] = static_cast<uint8_t>(std::min(255.0, t * wTable + v * wValue));
    }
  }
};

// A written pixel never reads as no data.
template <int C>
inline void MarkWritten(uint8_t* p) {
  if (bicubic::IsNoData<C>(p)) p[C - 1] = 254;
}

template <int C>
inline void Mix(uint8_t* p, const uint8_t* q, double w) {
  for (int c = 0; c < C; ++c) p[c] = static_cast<uint8_t>(q[c] * (1.0 - w) + p[c] * w + 0.5);
}

inline bool InsideSource(double xs, double ys, double w, double h) {
  return xs >= 0.0 && xs < w && ys >= 0.0 && ys < h;
}

thread_local RowPoints t_rowPoints;

// Maps the columns [begin, end) of canvas row yd into the w x h source and
// samples the points that fall inside it: the row's points, with
// samples[(x - begin) * C] the sample of column x where inside[x - begin].
template <int C, Sampling S>
RowPoints& SampleSpan(const PixelView& source, const AffineMap& m, double yd, int begin, int end, double w,
                      double h) {
  RowPoints& r = t_rowPoints;
  const int n = end - begin;
  if (n <= 0) return r;
  r.Reserve(n);
  double* xs = r.xs.data();
  double* ys = r.ys.data();
  uint8_t* inside = r.inside.data();
  uint8_t* samples = r.samples.data();
  MapRowRoundedInside(m, yd, begin, n, w, h, xs, ys, inside);
  if constexpr (S == Sampling::Nearest) {
    for (int k = 0; k < n; ++k)
      if (inside[k]) SampleNearest<C>(source, xs[k], ys[k], samples + static_cast<size_t>(k) * C);
  } else if constexpr (S == Sampling::Bicubic) {
    SampleRowBicubicPlain<C>(source, xs, ys, inside, n, samples);
  } else {
    SampleRowBicubicNoData<C>(source, xs, ys, inside, n, samples);
  }
  return r;
}

struct CanvasBox {
  int x0, x1, y0, y1;  // upper bounds exclusive
};

CanvasBox BoxOf(const CQuad& q, int wc, int hc) {
  double ymin = q.p[0].y, ymax = q.p[0].y;
  for (int i = 1; i < 4; ++i) {
    ymin = std::fmin(ymin, q.p[i].y);
    ymax = std::fmax(ymax, q.p[i].y);
  }
  return {TruncWithin(std::fmin(q.p[0].x, q.p[2].x), 0, wc), TruncWithin(std::fmax(q.p[1].x, q.p[3].x) + 1.0, 0, wc),
          TruncWithin(ymin, 0, hc), TruncWithin(ymax + 1.0, 0, hc)};
}

bool SameKind(const CRasterImage& canvas, const CRasterImage& source) {
  return canvas.IsLoaded() && source.IsLoaded() && canvas.IsGrey() == source.IsGrey();
}

// Calls `draw` with the source's channel count as a compile-time constant
// (std::integral_constant 1 for grey, 3 for colour), so that each row loop
// is built for its pixel size.
template <class Draw>
bool ForChannels(const CRasterImage& source, Draw&& draw) {
  return source.IsGrey() ? draw(std::integral_constant<int, 1>{}) : draw(std::integral_constant<int, 3>{});
}

// ---- the plain warp ----

template <int C>
struct PlainJob {
  PixelView source;
  CanvasView canvas;
  AffineMap map;
  int x0, x1;
  double width, height;  // of the source
  bool noData;
  ChannelTables<C> tables;
  double topEdge;    // the image's width in the canvas (top edge of its outline)
  double seamLeft;   // the left end blends with the far side below this column
  double seamRight;  // the right end blends with the far side above this column
  double ramp;       // width of each end's blend ramp (0: no blending)
};

template <int C>
double PlainSeamWeight(const PlainJob<C>& j, double x) {
  if (x <= j.seamLeft) return j.ramp == 0.0 ? 1.0 : Clamp01(1.0 - (j.seamLeft - x) / j.ramp);
  if (x < j.seamRight) return 1.0;
  return j.ramp == 0.0 ? 1.0 : Clamp01(1.0 - (x - j.seamRight) / j.ramp);
}

template <int C, Sampling S>
void PlainRow(const PlainJob<C>& j, int y) {
  const AffineMap& m = j.map;
  const double yd = y;
  uint8_t* row = j.canvas.RowFromBottom(y);
  const ColumnSpan span = ColumnsMappedNear(m, yd, j.x0, j.x1, j.width, j.height);
  const RowPoints& points = SampleSpan<C, S>(j.source, m, yd, span.begin, span.end, j.width, j.height);
  for (int x = span.begin; x < span.end; ++x) {
    const size_t k = static_cast<size_t>(x - span.begin);
    if (!points.inside[k]) continue;
    const double xd = x;
    uint8_t p[C];
    bicubic::CopyPixel<C>(&points.samples[k * C], p);
    if (j.noData && bicubic::IsNoData<C>(p)) continue;
    if (!j.tables.allIdentity) {
      const double alpha = 1.0 - Clamp01((xd - 0.78 * j.topEdge) / (0.2 * j.topEdge));
      j.tables.Apply(p, 1.0 - alpha, alpha);
    }
    if (xd < j.seamLeft || xd > j.seamRight) {
      const double w = PlainSeamWeight(j, xd);
      if (w != 1.0) {
        const bool leftEnd = xd < j.seamLeft;
        const double xo = leftEnd ? xd + j.topEdge : xd - j.topEdge;
        const double xs2 = RoundToThousandthInline(m.a * xo + m.b * yd + m.c);
        const double ys2 = RoundToThousandthInline(m.d * xo + m.e * yd + m.f);
        if (InsideSource(xs2, ys2, j.width, j.height)) {
          uint8_t s[C];
          if (C == 1 && leftEnd && j.noData) {
            SampleBicubicNoData<C>(j.source, xs2, ys2, s);
          } else {
            SampleBicubicPlain<C>(j.source, xs2, ys2, s);
          }
          if (!bicubic::IsNoData<C>(s)) {
            if (leftEnd) {
              for (int c = 0; c < C; ++c) s[c] = j.tables.table[c][s[c]];
            }
            Mix<C>(p, s, w);
          }
        }
      }
    }
    MarkWritten<C>(p);
    uint8_t* out = row + static_cast<size_t>(x) * C;
    for (int c = 0; c < C; ++c) out[c] = p[c];
  }
}

// ---- the blending warps ----

enum class Kind { Left, Above, Both };

// Where the colour tables fade out along one seam, in source pixels counted
// from the neighbour's side into the image: full at `from`, none from `to` on.
struct TableFade {
  double from, to;
};

template <int C>
struct BlendJob {
  PixelView source;
  CanvasView canvas;
  AffineMap map;
  int x0, x1;
  double width, height;  // of the source
  bool noData;
  bool blend;
  ChannelTables<C> tables;
  const BandTable* left;
  const BandTable* above;
  // Beyond every zone of the left table (u = 1) and short of every zone of
  // the upper table (u = 0) the ramps need not be worked out.
  double leftBeyond;
  double aboveShort;
  // Where the colour tables fade out: across source columns for the left
  // neighbour; for the upper one across rows counted down from the top.
  TableFade leftFade, aboveFade;
};

// The weight of the colour tables along one seam whose overlap is narrower
// than the tables' own fade across the image (full on the neighbour's third,
// none from two thirds on), given the new image's share `share` of the pixel
// there (the seam weight, 1 where nothing is mixed). The tables bring the
// image to what the canvas shows across the overlap; the image's own values
// must come back by the neighbour's far edge, for beyond it the image alone
// covers the scene and no part of the result may be brighter or darker than
// every image that covers it. As the tables' own fade, the weight stays full
// over the near half of the overlap (and through the blend zone, which must
// show one brightness on both sides of the seam); from there the share of the
// difference the image keeps, share x (1 - weight), grows evenly up to the
// neighbour's edge.
// Short of the fade the weight is full even where the canvas is kept: a hole
// in the canvas there takes the image matched to what surrounds it.
inline double TableWeight(double along, const TableFade& fade, double share) {
  const double kept = Clamp01((along - fade.from) / std::max(fade.to - fade.from, 1.0));
  if (kept <= 0.0) return 1.0;
  return share > kept ? 1.0 - kept / share : 0.0;
}

// The bands of one table for the pixels of a row, found once for each run
// of pixels over which they stay the same: the position along the seam only
// grows or only shrinks along a row, so bands that agree at the two ends of
// a run hold for all of it.
class RowBands {
 public:
  RowBands(const BandTable& table, const double* positions, int n) : m_table(table), m_positions(positions), m_n(n) {}

  double Ramp(int k, double b) {
    if (k < m_from || k >= m_to) Find(k);
    return m_table.RampIn(m_positions[k], b, m_i0, m_i1);
  }
  // Where the zone starts and ends across the seam at pixel k.
  double Start(int k) {
    if (k < m_from || k >= m_to) Find(k);
    return m_table.Between(m_table.start, m_positions[k], m_i0, m_i1);
  }
  double End(int k) {
    if (k < m_from || k >= m_to) Find(k);
    return m_table.Between(m_table.end, m_positions[k], m_i0, m_i1);
  }

 private:
  static constexpr int kRun = 32;
  void Find(int k) {
    m_table.Bands(m_positions[k], m_i0, m_i1);
    m_from = k;
    m_to = k + 1;
    const int last = std::min(m_n, k + kRun) - 1;
    int i0, i1;
    m_table.Bands(m_positions[last], i0, i1);
    if (i0 == m_i0 && i1 == m_i1) m_to = last + 1;
  }
  const BandTable& m_table;
  const double* m_positions;
  int m_n;
  int m_from = 0, m_to = 0;
  int m_i0 = 0, m_i1 = 0;
};

template <int C, Sampling S, Kind K>
void BlendRow(const BlendJob<C>& j, int y) {
  const AffineMap& m = j.map;
  const double yd = y;
  const double w = j.width, h = j.height;
  uint8_t* row = j.canvas.RowFromBottom(y);
  const ColumnSpan span = ColumnsMappedNear(m, yd, j.x0, j.x1, w, h);
  const RowPoints& points = SampleSpan<C, S>(j.source, m, yd, span.begin, span.end, w, h);
  // Along the left seam the position is ys, along the upper one xs.
  RowBands leftBands(*j.left, points.ys.data(), span.end - span.begin);
  RowBands aboveBands(*j.above, points.xs.data(), span.end - span.begin);
  for (int x = span.begin; x < span.end; ++x) {
    const size_t k = static_cast<size_t>(x - span.begin);
    if (!points.inside[k]) continue;
    const double xs = points.xs[k], ys = points.ys[k];
    const int ki = static_cast<int>(k);
    uint8_t p[C];
    bicubic::CopyPixel<C>(&points.samples[k * C], p);
    if (j.noData && bicubic::IsNoData<C>(p)) continue;
    // The new image's share of the pixel along each seam.
    double leftShare = 1.0, aboveShare = 1.0;
    if (j.blend) {
      if constexpr (K != Kind::Above) leftShare = xs >= j.leftBeyond ? 1.0 : leftBands.Ramp(ki, xs);
      if constexpr (K != Kind::Left) aboveShare = ys <= j.aboveShort ? 1.0 : 1.0 - aboveBands.Ramp(ki, ys);
    }
    if (!j.tables.allIdentity) {
      // The fade starts half-way across the overlap, or where the blend zone
      // of this pixel's band begins when that lies further in.
      TableFade left = j.leftFade, above = j.aboveFade;
      if (j.blend) {
        if constexpr (K != Kind::Above) left.from = std::clamp(leftBands.Start(ki), left.from, left.to);
        if constexpr (K != Kind::Left) above.from = std::clamp(h - aboveBands.End(ki), above.from, above.to);
      }
      // Where the overlap reaches two thirds into the image, the tables' own
      // fade across the image ends inside it and holds; a narrower overlap
      // takes the fade into itself.
      const bool leftWide = j.leftFade.to >= 2.0 * w / 3.0, aboveWide = j.aboveFade.to >= 2.0 * h / 3.0;
      const double tl = leftWide ? 1.0 - Clamp01((3.0 * xs - w) / w) : TableWeight(xs, left, leftShare);
      const double ta = aboveWide ? Clamp01((3.0 * ys - h) / h) : TableWeight(h - ys, above, aboveShare);
      double t;
      if constexpr (K == Kind::Left) {
        t = tl;
      } else if constexpr (K == Kind::Above) {
        t = ta;
      } else {
        t = leftWide && aboveWide ? 1.0 - (xs / w) * (1.0 - ys / h) : 1.0 - (1.0 - tl) * (1.0 - ta);
      }
      j.tables.Apply(p, t, 1.0 - t);
    }
    uint8_t* out = row + static_cast<size_t>(x) * C;
    if (j.blend) {
      const double seam = leftShare * aboveShare;
      if (seam < 1.0 && !bicubic::IsNoData<C>(out)) Mix<C>(p, out, seam);
    }
    MarkWritten<C>(p);
    for (int c = 0; c < C; ++c) out[c] = p[c];
  }
}

// Runs `row` over the rows of the box; false after a stop request.
template <class RowFn>
bool DrawRows(CMosaicRenderer& renderer, unsigned stage, int y0, int y1, RowFn&& row) {
  return ForEachRow(
      y0, y1, [&](int percent) { return renderer.ReportProgress(static_cast<int>(stage), percent) == 1; },
      [&](int y, int) { row(y); });
}

template <int C>
bool RunPlain(CMosaicRenderer& renderer, const PlainJob<C>& job, unsigned stage, int y0, int y1, bool bicubic) {
  if (!bicubic) return DrawRows(renderer, stage, y0, y1, [&](int y) { PlainRow<C, Sampling::Nearest>(job, y); });
  if (job.noData)
    return DrawRows(renderer, stage, y0, y1, [&](int y) { PlainRow<C, Sampling::BicubicNoData>(job, y); });
  return DrawRows(renderer, stage, y0, y1, [&](int y) { PlainRow<C, Sampling::Bicubic>(job, y); });
}

template <int C, Kind K>
bool RunBlendKind(CMosaicRenderer& renderer, const BlendJob<C>& job, unsigned stage, int y0, int y1, bool bicubic) {
  if (!bicubic) return DrawRows(renderer, stage, y0, y1, [&](int y) { BlendRow<C, Sampling::Nearest, K>(job, y); });
  if (job.noData) {
    return DrawRows(renderer, stage, y0, y1, [&](int y) { BlendRow<C, Sampling::BicubicNoData, K>(job, y); });
  }
  return DrawRows(renderer, stage, y0, y1, [&](int y) { BlendRow<C, Sampling::Bicubic, K>(job, y); });
}

template <int C>
bool RunBlend(CMosaicRenderer& renderer, const BlendJob<C>& job, Kind kind, unsigned stage, int y0, int y1,
              bool bicubic) {
  switch (kind) {
    case Kind::Left: return RunBlendKind<C, Kind::Left>(renderer, job, stage, y0, y1, bicubic);
    case Kind::Above: return RunBlendKind<C, Kind::Above>(renderer, job, stage, y0, y1, bicubic);
    default: return RunBlendKind<C, Kind::Both>(renderer, job, stage, y0, y1, bicubic);
  }
}

// The band table of one seam from the blend analysis, or the default ramp
// from 1 to 7 source pixels when the analysis found no usable overlap.
void BuildBandTable(BandTable& table, bool analysed, int count, const double* starts, const double* ends, int extent) {
  if (analysed) {
    table.count = std::clamp(count, 1, 40);
    table.length = static_cast<double>(extent) / table.count;
  } else {
    table.count = 40;
    table.length = extent / 40;
  }
  for (int k = 0; k < table.count; ++k) {
    table.centre[k] = k * table.length + table.length / 2;
    if (analysed) {
      table.start[k] = starts[k];
      table.end[k] = std::max(ends[k], starts[k] + 5);
    } else {
      table.start[k] = 1.0;
      table.end[k] = 7.0;
    }
  }
}

}  // namespace

void BandTable::Bands(double a, int& i0, int& i1) const {
  i0 = i1 = 0;
  // A band length of 0 (a default table on a source under 40 pixels) has
  // only band 0 to go by.
  if (length > 0.0) {
    const int last = count - 1;
    i0 = std::min(last, TruncWithin((a - length / 2) / length, 0, last));
    i1 = std::min(last, TruncWithin((a + length / 2) / length, 0, last));
  }
}

double BandTable::Ramp(double a, double b) const {
  int i0, i1;
  Bands(a, i0, i1);
  return RampIn(a, b, i0, i1);
}

CMosaicRenderer::CMosaicRenderer() : m_progress(nullptr, WM_RUN_PROGRESS) {}

CMosaicRenderer::CMosaicRenderer(RunSink* window) : m_progress(window, WM_RUN_PROGRESS) {}

CMosaicRenderer::~CMosaicRenderer() = default;

int CMosaicRenderer::ReportProgress(int stage, int percent) { return m_progress.Report(stage, percent); }

int CMosaicRenderer::WarpImage(CRasterImage& canvas, const CRasterImage& source, const CQuad& quad,
                               const CQuad& leftQuad, const CQuad& aboveQuad, double blendFraction,
                               ColourTables& tables, unsigned imageNumber, int noDataFlag, int antiAliasing,
                               BlendSides sides) {
  if (!SameKind(canvas, source)) return g_errorStatus.FailUnknown(imageNumber);
  const double wc = canvas.Width(), hc = canvas.Height();
  bool inside = true;
  for (const CDPoint& p : quad.p) inside = inside && std::isfinite(p.x) && std::isfinite(p.y) && p.y >= 0 && p.y <= hc;
  inside = inside && std::min(quad.p[0].x, quad.p[2].x) >= 0 && std::max(quad.p[1].x, quad.p[3].x) <= wc;
  if (!inside) return g_errorStatus.FailUnknown(imageNumber);

  if (sides == BlendSides::kNone) {
    InitIdentityLuts(tables);
    const CQuad whole = CQuad::FromSize(source.Width(), source.Height());
    return WarpImagePlain(canvas, source, quad, whole, 0.0, tables, 1, noDataFlag, antiAliasing);
  }
  if (sides == BlendSides::kLeft) {
    return WarpImageBlendLeft(canvas, source, quad, leftQuad, blendFraction, tables, imageNumber, noDataFlag,
                              antiAliasing);
  }
  if (sides == BlendSides::kAbove) {
    return WarpImageBlendAbove(canvas, source, quad, aboveQuad, blendFraction, tables, imageNumber, noDataFlag,
                               antiAliasing);
  }
  return WarpImageBlendBoth(canvas, source, quad, leftQuad, aboveQuad, blendFraction, tables, imageNumber, noDataFlag,
                            antiAliasing);
}

int CMosaicRenderer::WarpImagePlain(CRasterImage& canvas, const CRasterImage& source, const CQuad& quad,
                                    const CQuad& sourceQuad, double blendFraction, const ColourTables& tables,
                                    unsigned stage, int noDataFlag, int antiAliasing) {
  if (!SameKind(canvas, source)) return g_errorStatus.FailUnknown(stage);
  const double f = Clamp01(blendFraction);
  const double topEdge = sourceQuad.TopEdgeLength();
  const double width = source.Width();
  const CDPoint* s = sourceQuad.p;
  const double marginLeft = std::min(0.06 * topEdge, std::max(0.0, std::min(s[0].x, s[2].x)));
  const double marginRight = std::min(0.06 * topEdge, std::max(0.0, std::min(width - s[1].x, width - s[3].x)));
  double e = topEdge - marginLeft;
  if (e <= marginRight + 1) e = marginRight + 1;
  if (!(topEdge > 0.0)) return g_errorStatus.FailAtImage(stage);
  const double seamLeft = marginRight * f;
  const double seamRight = e + (1 - f) * (topEdge - e);
  const double ramp = topEdge + seamLeft - seamRight;

  CLinearSolver solver;
  if (solver.AffineFromPoints(quad.p[0], quad.p[2], quad.p[3], s[0], s[2], s[3]) != 1) {
    return g_errorStatus.FailAtImage(stage);
  }
  const CanvasBox box = BoxOf(quad, canvas.Width(), canvas.Height());
  const double canvasTopEdge = quad.TopEdgeLength();

  const bool done = ForChannels(source, [&](auto channels) {
    constexpr int C = decltype(channels)::value;
    const PlainJob<C> job{PixelView(source),
                          CanvasView(canvas),
                          solver.Forward(),
                          box.x0,
                          box.x1,
                          width,
                          1.0 * source.Height(),
                          noDataFlag != 0,
                          ChannelTables<C>(tables),
                          canvasTopEdge,
                          seamLeft,
                          seamRight,
                          ramp};
    return RunPlain<C>(*this, job, stage, box.y0, box.y1, antiAliasing != 0);
  });
  if (!done) return g_errorStatus.FailAtImage(stage);
  return g_errorStatus.Succeed();
}

int CMosaicRenderer::WarpBlend(Neighbours neighbours, CRasterImage& canvas, const CRasterImage& source,
                               const CQuad& quad, const CQuad& leftQuad, const CQuad& aboveQuad, double blendFraction,
                               const ColourTables& tables, unsigned imageNumber, int noDataFlag, int antiAliasing) {
  if (!SameKind(canvas, source)) return g_errorStatus.FailUnknown(imageNumber);
  const int width = source.Width(), height = source.Height();
  CLinearSolver solver;
  if (solver.AffineFromPoints(quad.p[0], quad.p[2], quad.p[3], CDPoint(0, 0), CDPoint(0, height),
                              CDPoint(width, height)) != 1) {
    return g_errorStatus.FailAtImage(imageNumber);
  }

  const bool useLeft = neighbours != Neighbours::Above, useAbove = neighbours != Neighbours::Left;
  const bool blend = blendFraction != 0.0;
  BandTable left, above;
  if (blend) {
    CBlendAnalyzer analyzer;
    double starts[CBlendAnalyzer::kMaxBands], ends[CBlendAnalyzer::kMaxBands];
    if (useLeft) {
      int count = 0;
      const bool ok = analyzer.MeasureMismatchLeft(canvas, source, quad, leftQuad, solver, starts, ends, blendFraction,
                                                   count) == g_errorStatus.SuccessValue();
      BuildBandTable(left, ok, count, starts, ends, height);
    }
    if (useAbove) {
      int count = 0;
      const bool ok = analyzer.MeasureMismatchAbove(canvas, source, quad, aboveQuad, solver, starts, ends,
                                                    blendFraction, count) == g_errorStatus.SuccessValue();
      BuildBandTable(above, ok, count, starts, ends, width);
    }
  }

  // The neighbours' far edges in source coordinates: the left one's right
  // edge (corners 1 and 3), the upper one's lower edge (corners 0 and 1); the
  // nearer end of each where the edge runs slanted, so that the tables never
  // act beyond the overlap.
  const AffineMap& toSource = solver.Forward();
  const double leftOverlapEnd =
      useLeft ? std::fmin(toSource.MapRounded(leftQuad.p[1]).x, toSource.MapRounded(leftQuad.p[3]).x) : 0.0;
  const double aboveOverlapStart =
      useAbove ? std::fmax(toSource.MapRounded(aboveQuad.p[0]).y, toSource.MapRounded(aboveQuad.p[1]).y) : 1.0 * height;
  // A neighbour whose outline gives no number leaves no overlap to fade over.
  const double leftEnd = std::isfinite(leftOverlapEnd) ? leftOverlapEnd : 0.0;
  const double aboveStart = std::isfinite(aboveOverlapStart) ? aboveOverlapStart : 1.0 * height;

  double leftBeyond = -HUGE_VAL, aboveShort = HUGE_VAL;
  for (int k = 0; k < left.count; ++k) leftBeyond = std::max(leftBeyond, left.end[k]);
  for (int k = 0; k < above.count; ++k) aboveShort = std::min(aboveShort, above.start[k]);
  // Where a narrow overlap fades the tables out: from half-way across it to
  // the neighbour's far edge. The upper seam counts rows down from the top.
  const TableFade leftFade{0.5 * std::max(leftEnd, 0.0), std::max(leftEnd, 0.0)};
  const TableFade aboveFade{0.5 * std::max(height - aboveStart, 0.0), std::max(height - aboveStart, 0.0)};

  const CanvasBox box = BoxOf(quad, canvas.Width(), canvas.Height());
  const Kind kind = neighbours == Neighbours::Left    ? Kind::Left
                    : neighbours == Neighbours::Above ? Kind::Above
                                                      : Kind::Both;
  const bool done = ForChannels(source, [&](auto channels) {
    constexpr int C = decltype(channels)::value;
    const BlendJob<C> job{PixelView(source),
                          CanvasView(canvas),
                          solver.Forward(),
                          box.x0,
                          box.x1,
                          1.0 * width,
                          1.0 * height,
                          noDataFlag != 0,
                          blend,
                          ChannelTables<C>(tables),
                          &left,
                          &above,
                          leftBeyond,
                          aboveShort,
                          leftFade,
                          aboveFade};
    return RunBlend<C>(*this, job, kind, imageNumber, box.y0, box.y1, antiAliasing != 0);
  });
  if (!done) return g_errorStatus.FailAtImage(imageNumber);
  return g_errorStatus.Succeed();
}

int CMosaicRenderer::WarpImageBlendLeft(CRasterImage& canvas, const CRasterImage& source, const CQuad& quad,
                                        const CQuad& leftQuad, double blendFraction, const ColourTables& tables,
                                        unsigned imageNumber, int noDataFlag, int antiAliasing) {
  return WarpBlend(Neighbours::Left, canvas, source, quad, leftQuad, leftQuad, blendFraction, tables, imageNumber,
                   noDataFlag, antiAliasing);
}

int CMosaicRenderer::WarpImageBlendAbove(CRasterImage& canvas, const CRasterImage& source, const CQuad& quad,
                                         const CQuad& aboveQuad, double blendFraction, const ColourTables& tables,
                                         unsigned imageNumber, int noDataFlag, int antiAliasing) {
  return WarpBlend(Neighbours::Above, canvas, source, quad, aboveQuad, aboveQuad, blendFraction, tables, imageNumber,
                   noDataFlag, antiAliasing);
}

int CMosaicRenderer::WarpImageBlendBoth(CRasterImage& canvas, const CRasterImage& source, const CQuad& quad,
                                        const CQuad& leftQuad, const CQuad& aboveQuad, double blendFraction,
                                        const ColourTables& tables, unsigned imageNumber, int noDataFlag,
                                        int antiAliasing) {
  return WarpBlend(Neighbours::Both, canvas, source, quad, leftQuad, aboveQuad, blendFraction, tables, imageNumber,
                   noDataFlag, antiAliasing);
}

}  // namespace rovane
