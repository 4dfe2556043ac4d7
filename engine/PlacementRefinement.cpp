// Refinement of an automatic placement over the whole overlap.
//
// The image is the template: grey levels, and the strength of the gradient
// that weighs them, are taken at points of its own pixel grid; the canvas is
// read at the points' placed positions through the bicubic kernel that the
// matcher and the renderer use, and its gradient there steers the steps. The
// placement is a turn about the image's centre and a shift; each step solves
// the Gauss-Newton equations of a least-squares fit in which every block of
// 16 x 16 points has its own gain and offset (the fit of those is eliminated
// in closed form), which makes the fit a locally normalised correlation: it
// holds against brightness and contrast differences between scans, and
// against the different colour corrections of the images already on the
// canvas. Levels of half size each give the steps their reach; the last one
// is the full size. Whether the result is taken is judged on the half-size
// level, whose averaging keeps sensor noise from deciding.
//
// Photos are searched without a turn, yet a photo taken by hand is rarely
// level. Their shift is refined alone, exactly as for a photo on a tripod
// head; then a turn is fitted with the shift from there, on levels that reach
// as far as the largest turn moves the corners, and taken only when it
// removes a clear share of what the shift alone leaves uncorrelated. Noise
// and repeating patterns gain a turn a few thousandths at most, so level
// photos keep the shift-only placement bit for bit.
//
// Every sum is made block by block, each block by one thread in its own
// order, and the blocks are added in a fixed order, so the result does not
// depend on the thread count.
#include "engine/PlacementRefinement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "core/Project.h"
#include "engine/StitchingRun.h"
#include "registration/BicubicSample.h"

namespace rovane {

namespace {

constexpr uint8_t kNoData = 255;
constexpr int kBlock = 16;               // points a side of one photometric block
constexpr double kFlatGradient = 3.0;    // grey levels per pixel at which a point counts half
constexpr double kLeastWeight = 0.02;    // points flatter than this are not taken
constexpr double kMinBlockWeight = 4.0;  // a block needs this much weight to count
constexpr double kMinVariance = 2.0;     // and this much contrast on both sides
constexpr double kMinBlockCorrelation = 0.3;  // blocks that do not look alike do not steer
constexpr int kMinBlocks = 6;
constexpr size_t kMaxPoints = 150000;   // points per level, about
constexpr double kMaxUncertainty = 0.1;  // pixels: the overlap must tell the placement this well
constexpr double kShiftDone = 0.01;      // pixels at full size
constexpr double kTurnDone = 0.001 * 0.01745329252;
constexpr double kWorkingTurnStep = 1.5 * 0.01745329252;
// A turn tried beside the shift must take away at least this share of what
// the shift-only fit leaves uncorrelated, and raise the score by at least
// kLeastTurnGain: fitted to noise alone, a turn gains a few thousandths.
constexpr double kTurnMargin = 0.2;
constexpr double kLeastTurnGain = 0.005;
constexpr double kPhotoTurnLimit = 2.0;  // degrees a hand-held photo is tried turned by
// Below this many pixels or points a loop runs on the calling thread alone:
// waking the other threads would cost more than it saves.
constexpr size_t kParallelWork = 16384;

// A grey plane stored top-down like a raster image, so that the shared
// bicubic kernel reads it through a PixelView.
struct GreyPlane {
  int width = 0, height = 0;
  std::vector<uint8_t> px;

  uint8_t* RowFromBottom(int y) { return px.data() + static_cast<size_t>(height - 1 - y) * width; }
  const uint8_t* RowFromBottom(int y) const { return px.data() + static_cast<size_t>(height - 1 - y) * width; }
  uint8_t At(int x, int y) const { return RowFromBottom(y)[x]; }
  PixelView View() const {
    PixelView v;
    v.data = px.data();
    v.rowBytes = static_cast<size_t>(width);
    v.width = width;
    v.height = height;
    return v;
  }
};

// The grey level of a stored pixel; no data stays no data, any other value
// is at most 254.
inline uint8_t GreyOf(const uint8_t* p, int channels) {
  if (channels == 1) return p[0];
  if (p[0] == 255 && p[1] == 255 && p[2] == 255) return kNoData;
  return static_cast<uint8_t>(std::min(254, PlacementGrey(p)));
}

// The region of `image` from (x0, y0) (y from the bottom), w x h, in grey.
GreyPlane GreyRegion(const CRasterImage& image, int x0, int y0, int w, int h) {
  GreyPlane g;
  g.width = w;
  g.height = h;
  g.px.resize(static_cast<size_t>(w) * h);
  const int c = image.BytesPerPixel();
#pragma omp parallel for schedule(static) if (static_cast<size_t>(w) * h >= kParallelWork)
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = image.RowFromBottom(y0 + y) + static_cast<size_t>(x0) * c;
    uint8_t* dst = g.RowFromBottom(y);
    for (int x = 0; x < w; ++x) dst[x] = GreyOf(src + static_cast<size_t>(x) * c, c);
  }
  return g;
}

// Half the size, rows paired from the bottom: each pixel the mean of four,
// no data where any of the four has none.
GreyPlane Halve(const GreyPlane& s) {
  GreyPlane g;
  g.width = s.width / 2;
  g.height = s.height / 2;
  g.px.resize(static_cast<size_t>(g.width) * g.height);
#pragma omp parallel for schedule(static) if (g.px.size() >= kParallelWork)
  for (int y = 0; y < g.height; ++y) {
    const uint8_t* a = s.RowFromBottom(2 * y);
    const uint8_t* b = s.RowFromBottom(2 * y + 1);
    uint8_t* dst = g.RowFromBottom(y);
    for (int x = 0; x < g.width; ++x) {
      const int p0 = a[2 * x], p1 = a[2 * x + 1], p2 = b[2 * x], p3 = b[2 * x + 1];
      const bool hole = p0 == kNoData || p1 == kNoData || p2 == kNoData || p3 == kNoData;
      dst[x] = hole ? kNoData : static_cast<uint8_t>((p0 + p1 + p2 + p3 + 2) / 4);
    }
  }
  return g;
}

// One level: the image and the canvas region at 1 / scale of full size. A
// level pixel (x, y) stands at full-size position origin + scale x + half.
struct Level {
  int scale = 1;
  double half = 0.0;  // (scale - 1) / 2
  GreyPlane image, canvas;
  double canvasX = 0.0, canvasY = 0.0;  // the canvas region's corner on the canvas
  int imageHeight = 0;                  // the image's full-size height
};

struct Placement {
  double tx = 0.0, ty = 0.0;  // where the image's centre lies on the canvas
  double angle = 0.0;         // radians, image to canvas, counter-clockwise
};

// A point of the image's grid with what the fit needs of it, relative to the
// image's centre and in full-size units.
struct TemplatePoint {
  float u, v;    // position from the image's centre
  float t;       // grey level
  float w;       // weight by the strength of its gradient
};

struct PointSet {
  std::vector<TemplatePoint> points;
  std::vector<int> blockEnd;  // points of block b: blockEnd[b - 1] (0 for b = 0) to blockEnd[b]
  size_t Blocks() const { return blockEnd.size(); }
  int BlockBegin(size_t b) const { return b == 0 ? 0 : blockEnd[b - 1]; }
};

// The canvas level position of the full-size canvas position (x, y).
inline void ToCanvasLevel(const Level& l, double x, double y, double& xl, double& yl) {
  xl = (x - l.canvasX - l.half) / l.scale;
  yl = (y - l.canvasY - l.half) / l.scale;
}

// Whether the central difference at level pixel `index` straddles a border
// of the 8 x 8 blocks in which JPEG codes an image: the blocks start at the
// stored image's first column and its top row (`extent` the full-size height
// for rows, 0 for columns). Compression leaves faint steps there, fixed to
// each image's own grid; where two images' grids nearly line up, those steps
// would pull them into line instead of their content. Coarser levels
// average them away.
bool OnCodingGrid(const Level& l, int index, int extent) {
  if (l.scale > 2) return false;
  double p = l.scale * index + l.half;
  if (extent > 0) p = extent - 1 - p;
  const double d = std::fmod(p + 0.5, 8.0);
  return std::min(d, 8.0 - d) < l.scale;
}

// Points on every `stride`-th pixel of the image level that have a gradient
// and, placed by `p`, fall on canvas data; grouped in blocks of the grid.
bool BuildPoints(const Level& l, const Placement& p, double cx, double cy, int stride, PointSet& out) {
  const GreyPlane& img = l.image;
  const int nx = (img.width - 2 + stride - 1) / stride, ny = (img.height - 2 + stride - 1) / stride;
  out.points.clear();
  out.blockEnd.clear();
  if (nx <= 0 || ny <= 0) return true;
  const int bx = (nx + kBlock - 1) / kBlock, by = (ny + kBlock - 1) / kBlock;
  std::vector<std::vector<TemplatePoint>> rows(static_cast<size_t>(by));
  std::vector<std::vector<int>> ends(static_cast<size_t>(by));
  const double c = std::cos(p.angle), s = std::sin(p.angle);
  bool failed = false;
#pragma omp parallel for schedule(dynamic, 1) if (static_cast<size_t>(nx) * ny >= kParallelWork)
  for (int r = 0; r < by; ++r) {
    try {
      std::vector<TemplatePoint>& pts = rows[static_cast<size_t>(r)];
      for (int b = 0; b < bx; ++b) {
        for (int gy = r * kBlock; gy < std::min(ny, (r + 1) * kBlock); ++gy) {
          const int y = 1 + gy * stride;
          if (OnCodingGrid(l, y, l.imageHeight)) continue;
          for (int gx = b * kBlock; gx < std::min(nx, (b + 1) * kBlock); ++gx) {
            const int x = 1 + gx * stride;
            if (OnCodingGrid(l, x, 0)) continue;
            const uint8_t t = img.At(x, y);
            const uint8_t left = img.At(x - 1, y), right = img.At(x + 1, y);
            const uint8_t below = img.At(x, y - 1), above = img.At(x, y + 1);
            if (t == kNoData || left == kNoData || right == kNoData || below == kNoData || above == kNoData) continue;
            const double gxl = 0.5 * (right - left), gyl = 0.5 * (above - below);
            const double g2 = gxl * gxl + gyl * gyl;
            const double w = g2 / (g2 + kFlatGradient * kFlatGradient);
            if (w < kLeastWeight) continue;
            const double u = l.scale * x + l.half - cx, v = l.scale * y + l.half - cy;
            double xl, yl;
            ToCanvasLevel(l, c * u - s * v + p.tx, s * u + c * v + p.ty, xl, yl);
            if (!(xl >= 0.0 && yl >= 0.0 && xl < l.canvas.width && yl < l.canvas.height)) continue;
            if (l.canvas.At(static_cast<int>(xl), static_cast<int>(yl)) == kNoData) continue;
            pts.push_back({static_cast<float>(u), static_cast<float>(v), static_cast<float>(t), static_cast<float>(w)});
          }
        }
        ends[static_cast<size_t>(r)].push_back(static_cast<int>(pts.size()));
      }
    } catch (const std::bad_alloc&) {
#pragma omp atomic write
      failed = true;
    }
  }
  if (failed) return false;
  for (int r = 0; r < by; ++r) {
    const int base = static_cast<int>(out.points.size());
    int last = 0;
    for (int e : ends[static_cast<size_t>(r)]) {
      if (e > last) out.blockEnd.push_back(base + e);  // empty blocks are dropped
      last = e;
    }
    out.points.insert(out.points.end(), rows[static_cast<size_t>(r)].begin(), rows[static_cast<size_t>(r)].end());
  }
  return true;
}

// The weighted sums of one block: template t, canvas i, and j, the change of
// the canvas value with the placement per unit of gain.
struct BlockSums {
  double w = 0, wt = 0, wtt = 0, wi = 0, wti = 0, wii = 0;
  double jj[3][3] = {};
  double tj[3] = {}, j[3] = {}, ij[3] = {};
};

void Accumulate(const Level& l, const PointSet& set, const Placement& p, std::vector<BlockSums>& sums) {
  const double c = std::cos(p.angle), s = std::sin(p.angle);
  const PixelView view = l.canvas.View();
  const int w = l.canvas.width, h = l.canvas.height;
  const int blocks = static_cast<int>(set.Blocks());
  sums.assign(set.Blocks(), BlockSums{});
#pragma omp parallel for schedule(dynamic, 4) if (set.points.size() >= kParallelWork)
  for (int b = 0; b < blocks; ++b) {
    BlockSums a;
    for (int k = set.BlockBegin(static_cast<size_t>(b)); k < set.blockEnd[static_cast<size_t>(b)]; ++k) {
      const TemplatePoint& q = set.points[static_cast<size_t>(k)];
      double xl, yl;
      ToCanvasLevel(l, c * q.u - s * q.v + p.tx, s * q.u + c * q.v + p.ty, xl, yl);
      // The 4 x 4 form only, and only where all sixteen pixels hold data.
      if (!(xl >= 1.0 && yl >= 1.0 && xl < w - 2 && yl < h - 2)) continue;
      const int ix = static_cast<int>(xl), iy = static_cast<int>(yl);
      const uint8_t* rows[4];
      bool hole = false;
      for (int r = 0; r < 4 && !hole; ++r) {
        const uint8_t* row = rows[r] = l.canvas.RowFromBottom(iy - 1 + r) + ix - 1;
        hole = row[0] == kNoData || row[1] == kNoData || row[2] == kNoData || row[3] == kNoData;
      }
      if (hole) continue;
      const double fx = xl - ix, fy = yl - iy;
      uint8_t sample;
      bicubic::Interpolate4x4<1>(view, ix, iy, static_cast<int>(fx * 200.0), static_cast<int>(fy * 200.0), &sample);
      const double i = sample, t = q.t, wq = q.w;
      // The canvas gradient where the point falls: central differences at
      // the four pixels around it, between them linearly, in grey levels per
      // full-size pixel.
      const uint8_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3];
      const double gx = 0.5 / l.scale *
                        (((r1[2] - r1[0]) * (1 - fx) + (r1[3] - r1[1]) * fx) * (1 - fy) +
                         ((r2[2] - r2[0]) * (1 - fx) + (r2[3] - r2[1]) * fx) * fy);
      const double gy = 0.5 / l.scale *
                        (((r2[1] - r0[1]) * (1 - fx) + (r2[2] - r0[2]) * fx) * (1 - fy) +
                         ((r3[1] - r1[1]) * (1 - fx) + (r3[2] - r1[2]) * fx) * fy);
      // The change of the canvas value with the shift and the turn.
      const double jv[3] = {gx, gy, gx * (-s * q.u - c * q.v) + gy * (c * q.u - s * q.v)};
      a.w += wq;
      a.wt += wq * t;
      a.wtt += wq * t * t;
      a.wi += wq * i;
      a.wti += wq * t * i;
      a.wii += wq * i * i;
      for (int m = 0; m < 3; ++m) {
        const double wj = wq * jv[m];
        for (int n = m; n < 3; ++n) a.jj[m][n] += wj * jv[n];
        a.tj[m] += wj * t;
        a.j[m] += wj;
        a.ij[m] += wj * i;
      }
    }
    sums[static_cast<size_t>(b)] = a;
  }
}

// The Gauss-Newton equations of all blocks, each block's gain and offset
// eliminated, and the score: the weighted mean of the blocks' signed squared
// correlation.
struct Equations {
  double h[3][3] = {};
  double g[3] = {};
  double score = 0.0;
  double residual = 0.0;  // weighted squared residual of the steering blocks
  double steering = 0.0;  // their weight
  double fit = 0.0;       // the share of their variance that the fit explains
  int blocks = 0;
};

Equations Combine(const std::vector<BlockSums>& sums, const std::vector<char>* steer = nullptr,
                  std::vector<char>* chosen = nullptr) {
  Equations e;
  double weight = 0.0, total = 0.0;
  if (chosen) chosen->assign(sums.size(), 0);
  for (size_t b = 0; b < sums.size(); ++b) {
    const BlockSums& a = sums[b];
    if (a.w < kMinBlockWeight) continue;
    const double mt = a.wt / a.w, mi = a.wi / a.w;
    const double vt = a.wtt / a.w - mt * mt, vi = a.wii / a.w - mi * mi, cov = a.wti / a.w - mt * mi;
    if (vt < kMinVariance || vi < kMinVariance) continue;
    const double r = cov / std::sqrt(vt * vi);
    e.score += a.w * r * std::fabs(r);
    weight += a.w;
    ++e.blocks;
    if (steer ? !(*steer)[b] : r < kMinBlockCorrelation) continue;
    const double gain = cov / vt, offset = mi - gain * mt;
    const double det = a.wtt * a.w - a.wt * a.wt;
    if (!(det > 0.0)) continue;
    if (chosen) (*chosen)[b] = 1;
    e.residual += a.w * (vi - cov * cov / vt);
    total += a.w * vi;
    e.steering += a.w;
    for (int m = 0; m < 3; ++m) {
      for (int n = m; n < 3; ++n) {
        const double photometric =
            (a.tj[m] * (a.w * a.tj[n] - a.wt * a.j[n]) + a.j[m] * (a.wtt * a.j[n] - a.wt * a.tj[n])) / det;
        e.h[m][n] += a.jj[m][n] - photometric;
      }
      e.g[m] += a.ij[m] - gain * a.tj[m] - offset * a.j[m];
    }
  }
  e.fit = total > 0.0 ? 1.0 - e.residual / total : 0.0;
  for (int m = 0; m < 3; ++m)
    for (int n = 0; n < m; ++n) e.h[m][n] = e.h[n][m];
  if (weight > 0.0) e.score /= weight;
  return e;
}

// Solves h x = b for the first `n` unknowns (2 or 3) by elimination with
// pivoting; false when the system is singular.
bool Solve(const double h[3][3], const double b[3], int n, double x[3]) {
  double m[3][4];
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) m[r][c] = h[r][c];
    m[r][n] = b[r];
  }
  double scale = 0.0;
  for (int r = 0; r < n; ++r) scale = std::max(scale, std::fabs(h[r][r]));
  if (!(scale > 0.0)) return false;
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r)
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    if (!(std::fabs(m[pivot][col]) > 1e-12 * scale)) return false;
    if (pivot != col)
      for (int c = 0; c <= n; ++c) std::swap(m[col][c], m[pivot][c]);
    for (int r = col + 1; r < n; ++r) {
      const double f = m[r][col] / m[col][col];
      for (int c = col; c <= n; ++c) m[r][c] -= f * m[col][c];
    }
  }
  for (int r = n - 1; r >= 0; --r) {
    double v = m[r][n];
    for (int c = r + 1; c < n; ++c) v -= m[r][c] * x[c];
    x[r] = v / m[r][r];
  }
  for (int r = n; r < 3; ++r) x[r] = 0.0;
  return true;
}

// Gauss-Newton steps on one level from `p`, which ends at the best-scoring
// placement reached: a step that lowers the score is halved and tried again.
// False when the level could not steer (too few blocks, or singular
// equations); `p` is then left as it was.
bool RefineOnLevel(const Level& l, const PointSet& set, int unknowns, int maxSteps, Placement& p) {
  std::vector<BlockSums> sums;
  std::vector<char> steer;  // the blocks that steer, chosen once for the level
  const double reach = 2.0 * l.scale;  // no step goes further than the level can see
  Placement at = p;
  for (int step = 0; step < maxSteps; ++step) {
    Accumulate(l, set, at, sums);
    const Equations e = step == 0 ? Combine(sums, nullptr, &steer) : Combine(sums, &steer);
    if (e.blocks < kMinBlocks) return false;
    const double rhs[3] = {-e.g[0], -e.g[1], -e.g[2]};
    double d[3];
    if (!Solve(e.h, rhs, unknowns, d)) return false;
    const double shift = std::hypot(d[0], d[1]);
    if (shift > reach)
      for (double& v : d) v *= reach / shift;
    at = {at.tx + d[0], at.ty + d[1], at.angle + d[2]};
    if (std::fabs(d[0]) < kShiftDone * l.scale && std::fabs(d[1]) < kShiftDone * l.scale &&
        std::fabs(d[2]) < kTurnDone * l.scale)
      break;
  }
  p = at;
  return true;
}

// The placement's corners, rounded as the matcher rounds them.
CQuad QuadOf(const Placement& p, double width, double height) {
  const double c = std::cos(p.angle), s = std::sin(p.angle);
  const double cx = width / 2.0, cy = height / 2.0;
  auto map = [&](double x, double y) {
    const double u = x - cx, v = y - cy;
    return CDPoint(RoundToThousandth(c * u - s * v + p.tx), RoundToThousandth(s * u + c * v + p.ty));
  };
  return CQuad(map(0, 0), map(width, 0), map(0, height), map(width, height));
}

// The image and the canvas region it can reach, at full size and halved
// again and again down to the coarsest level asked for.
struct Pyramid {
  std::vector<Level> levels;
  double cx = 0.0, cy = 0.0;  // the image's centre
  int Coarsest() const { return static_cast<int>(levels.size()) - 1; }
};

// Levels coarse enough to reach `spanned` pixels, while both sides keep some
// size, over the canvas region within `margin` of `quad`; the image's levels
// are taken over from `earlier` where it has them. False when the image
// reaches too little of the canvas.
bool BuildPyramid(const CRasterImage& canvas, const CRasterImage& image, const CQuad& quad, double margin,
                  double spanned, Pyramid& out, Pyramid* earlier = nullptr) {
  const int width = image.Width(), height = image.Height();
  out.cx = width / 2.0;
  out.cy = height / 2.0;
  double minX = quad.p[0].x, maxX = minX, minY = quad.p[0].y, maxY = minY;
  for (const CDPoint& q : quad.p) {
    minX = std::min(minX, q.x);
    maxX = std::max(maxX, q.x);
    minY = std::min(minY, q.y);
    maxY = std::max(maxY, q.y);
  }
  const double cw = canvas.Width(), ch = canvas.Height();
  const int x0 = static_cast<int>(std::clamp(std::floor(minX - margin), 0.0, cw));
  const int y0 = static_cast<int>(std::clamp(std::floor(minY - margin), 0.0, ch));
  const int x1 = static_cast<int>(std::clamp(std::ceil(maxX + margin), 0.0, cw));
  const int y1 = static_cast<int>(std::clamp(std::ceil(maxY + margin), 0.0, ch));
  if (x1 - x0 < 8 || y1 - y0 < 8) return false;
  int coarsest = 0;
  while (coarsest < 4 && (2 << coarsest) <= std::max(2.0, 0.5 * spanned) &&
         std::min({width, height, x1 - x0, y1 - y0}) / (2 << coarsest) >= 32)
    ++coarsest;
  out.levels.assign(static_cast<size_t>(coarsest) + 1, Level{});
  std::vector<Level>& levels = out.levels;
  const size_t kept = earlier ? std::min(levels.size(), earlier->levels.size()) : 0;
  for (size_t k = 0; k < kept; ++k) levels[k].image = std::move(earlier->levels[k].image);
  if (kept == 0) levels[0].image = GreyRegion(image, 0, 0, width, height);
  levels[0].canvas = GreyRegion(canvas, x0, y0, x1 - x0, y1 - y0);
  for (size_t k = 0; k < levels.size(); ++k) {
    Level& l = levels[k];
    l.scale = 1 << k;
    l.half = (l.scale - 1) / 2.0;
    l.canvasX = x0;
    l.canvasY = y0;
    l.imageHeight = height;
    if (k > 0) {
      if (k >= std::max<size_t>(kept, 1)) l.image = Halve(levels[k - 1].image);
      l.canvas = Halve(levels[k - 1].canvas);
    }
  }
  return true;
}

// Where the steps from the coarsest level down ended, with the points of the
// last level reached and of the level that gives the verdict.
struct Descent {
  Placement p;
  PointSet last, verdict;
  int verdictLevel = 0;
  int next = 0;       // the level to step on next; -1 once full size is done
  double area = 0.0;  // the overlap's textured area on the last level, in its pixels

  Descent(const Pyramid& pyramid, const Placement& start)
      : p(start),
        // The verdict is given on the half-size level where there is one:
        // its averaging keeps sensor noise from deciding between placements
        // a hundredth of a pixel apart.
        verdictLevel(std::min(1, pyramid.Coarsest())),
        next(pyramid.Coarsest()) {}
};

// Steps on each level from the descent's next one down to level `to`.
bool Descend(const Pyramid& pyramid, int unknowns, int to, Descent& d) {
  for (; d.next >= to; --d.next) {
    const int k = d.next;
    const Level& l = pyramid.levels[static_cast<size_t>(k)];
    const int stride =
        d.area > 0.0 ? std::max(1, static_cast<int>(std::ceil(std::sqrt(4.0 * d.area / kMaxPoints)))) : 1;
    if (!BuildPoints(l, d.p, pyramid.cx, pyramid.cy, stride, d.last)) return false;
    d.area = static_cast<double>(d.last.points.size()) * stride * stride;
    RefineOnLevel(l, d.last, unknowns, k == 0 ? 8 : 10, d.p);
    if (k == d.verdictLevel) d.verdict = d.last;
  }
  return true;
}

// The verdict level's score of placement `p`.
Equations Verdict(const Pyramid& pyramid, const Descent& d, const Placement& p) {
  std::vector<BlockSums> sums;
  Accumulate(pyramid.levels[static_cast<size_t>(d.verdictLevel)], d.verdict, p, sums);
  return Combine(sums);
}

// Whether the descent's end may replace `from`: it correlates better, the
// overlap has texture enough to tell, and it stays inside the window.
bool Acceptable(const Pyramid& pyramid, const Descent& d, const Placement& from, int unknowns, double maxShift,
                double maxTurn, RefinementOutcome& outcome) {
  const Placement& p = d.p;
  const Equations atStart = Verdict(pyramid, d, from);
  const Equations atEnd = Verdict(pyramid, d, p);
  outcome.startScore = atStart.score;
  outcome.endScore = atEnd.score;
  if (atEnd.blocks < kMinBlocks || !(atEnd.score > atStart.score)) return false;

  // Too little texture: the placement is not known well enough from the
  // overlap to move it. The spread of the estimate is the residual's
  // variance through the inverse of the full-size equations.
  std::vector<BlockSums> sums;
  Accumulate(pyramid.levels[0], d.last, p, sums);
  const Equations full = Combine(sums);
  if (full.blocks < kMinBlocks || !(full.steering > 0.0)) return false;
  const double variance = full.residual / full.steering;
  double spread[3] = {};
  for (int m = 0; m < unknowns; ++m) {
    double unit[3] = {}, column[3];
    unit[m] = 1.0;
    if (!Solve(full.h, unit, unknowns, column)) return false;
    spread[m] = std::sqrt(std::max(0.0, column[m] * variance));
  }
  const double cornerReach = std::hypot(pyramid.cx, pyramid.cy);
  if (std::hypot(spread[0], spread[1]) > kMaxUncertainty || spread[2] * cornerReach > kMaxUncertainty) return false;

  // The window: how far the overlap's middle may move, and the turn's limit.
  double su = 0.0, sv = 0.0, sw = 0.0;
  for (const TemplatePoint& q : d.verdict.points) {
    su += q.w * q.u;
    sv += q.w * q.v;
    sw += q.w;
  }
  if (!(sw > 0.0)) return false;
  const double mu = su / sw, mv = sv / sw;
  auto place = [](const Placement& pl, double u, double v) {
    const double c = std::cos(pl.angle), s = std::sin(pl.angle);
    return CDPoint(c * u - s * v + pl.tx, s * u + c * v + pl.ty);
  };
  if (!(Distance(place(from, mu, mv), place(p, mu, mv)) <= maxShift)) return false;
  if (unknowns == 3 && !(std::fabs(p.angle) <= maxTurn)) return false;
  return true;
}

// The rigid placement that `quad` stands for; false when it is not one.
bool PlacementOf(const CQuad& quad, double width, double height, Placement& p) {
  p.angle = std::atan2(quad.p[1].y - quad.p[0].y, quad.p[1].x - quad.p[0].x);
  const CDPoint centre = quad.Centre();
  p.tx = centre.x;
  p.ty = centre.y;
  const CQuad rigid = QuadOf(p, width, height);
  for (int k = 0; k < 4; ++k)
    if (!(Distance(rigid.p[k], quad.p[k]) < 0.01)) return false;
  return true;
}

RefinementOutcome Refine(const CRasterImage& canvas, const CRasterImage& image, CQuad& quad,
                         const RefinementWindow& window) {
  RefinementOutcome outcome;
  const int width = image.Width(), height = image.Height();
  if (!canvas.IsLoaded() || !image.IsLoaded() || width < 8 || height < 8) return outcome;
  // The matcher's placement as a turn and a shift; anything else is left alone.
  Placement start;
  if (!PlacementOf(quad, width, height, start)) return outcome;
  const double cornerReach = std::hypot(width / 2.0, height / 2.0);

  // Levels coarse enough to reach across the window and across what a turn
  // one step of the working-scale search (1.5 degrees) off moves the corners.
  const double margin = window.maxShift + 8.0 + (window.turn ? window.maxTurn * cornerReach : 0.0);
  const double spanned = std::max(window.maxShift, window.turn ? kWorkingTurnStep * cornerReach : 0.0);
  Pyramid pyramid;
  if (!BuildPyramid(canvas, image, quad, margin, spanned, pyramid)) return outcome;
  const int unknowns = window.turn ? 3 : 2;
  Descent descent(pyramid, start);
  if (!Descend(pyramid, unknowns, 0, descent)) return outcome;
  if (Acceptable(pyramid, descent, start, unknowns, window.maxShift, window.maxTurn, outcome)) {
    quad = QuadOf(descent.p, width, height);
    outcome.accepted = true;
  }
  if (window.turn || !(window.trialTurn > 0.0)) return outcome;

  // A turn tried beside the shift: it starts where the shift-only fit ended
  // and replaces it only by a clear margin, so that a level image keeps the
  // shift-only placement to the last bit.
  Placement level;
  if (!PlacementOf(quad, width, height, level)) return outcome;
  const double turnReach = window.trialTurn * cornerReach;
  Pyramid turnPyramid;
  if (!BuildPyramid(canvas, image, quad, window.maxShift + 8.0 + turnReach, std::max(window.maxShift, turnReach),
                    turnPyramid, &pyramid))
    return outcome;
  // Down to the verdict level first: a turn that gains nothing there is
  // refused without the work at full size.
  Descent turned(turnPyramid, level);
  if (!Descend(turnPyramid, 3, turned.verdictLevel, turned)) return outcome;
  if (!TurnEarnsItsPlace(Verdict(turnPyramid, turned, turned.p).score, Verdict(turnPyramid, turned, level).score))
    return outcome;
  if (!Descend(turnPyramid, 3, 0, turned)) return outcome;
  RefinementOutcome trial;
  const bool acceptable = Acceptable(turnPyramid, turned, start, 3, window.maxShift, window.trialTurn, trial);
  const double levelScore = Verdict(turnPyramid, turned, level).score;
  if (!acceptable || !TurnEarnsItsPlace(trial.endScore, levelScore)) return outcome;
  quad = QuadOf(turned.p, width, height);
  outcome.accepted = true;
  outcome.turned = true;
  outcome.startScore = levelScore;
  outcome.endScore = trial.endScore;
  return outcome;
}

}  // namespace

bool TurnEarnsItsPlace(double turnedScore, double levelScore) {
  const double gain = turnedScore - levelScore;
  return gain > kTurnMargin * (1.0 - levelScore) && gain > kLeastTurnGain;
}

RefinementOutcome RefinePlacement(const CRasterImage& canvas, const CRasterImage& image, CQuad& quad,
                                  const RefinementWindow& window) {
  try {
    return Refine(canvas, image, quad, window);
  } catch (const std::bad_alloc&) {
    return {};  // without room to refine, the matcher's placement stands
  }
}

double RefinementReach(const CRasterImage& image, const RefinementWindow& window) {
  const double cornerReach = std::hypot(image.Width() / 2.0, image.Height() / 2.0);
  const double turns = (window.turn ? window.maxTurn : 0.0) + std::max(window.trialTurn, 0.0);
  // Each level's region is rounded outwards: two pixels to spare.
  return 2.0 * window.maxShift + 8.0 + 2.0 + turns * cornerReach;
}

RefinementWindow AutomaticRefinementWindow(double ws) {
  const CProject& p = g_runProject;
  RefinementWindow window;
  window.maxShift = std::max(2.0, ws > 0.0 ? 3.0 / ws : 2.0);
  const double limit = StitchSettings::From(p).rotationLimit;
  window.turn = p.m_type == kTypeImageStitching && !p.m_alignImages && limit > 0.0;
  window.maxTurn = window.turn ? limit * 0.01745329252 : 0.0;
  if (p.m_type == kTypePhotoStitching) window.trialTurn = std::min(kPhotoTurnLimit, limit) * 0.01745329252;
  return window;
}

}  // namespace rovane
