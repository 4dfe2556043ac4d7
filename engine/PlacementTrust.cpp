// The overlap is sampled on the image's own grid, at most a few hundred
// thousand points, and cut into blocks of 32 x 32 points. In each block the
// plane that fits each side best (its mean and its slope across the block)
// is taken away before the two sides are correlated: the brightness of two
// scans, the colour corrections of the images already on the canvas, and the
// smooth fall of light across a sky or a page, which looks alike wherever
// along the horizon a photo is put, do not count. A block whose either side
// is flat after that (paper, sky) says nothing and is left out of the score
// but counted in the overlap. The canvas is read bilinearly where the point
// falls.
#include "engine/PlacementTrust.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/PlacementRefinement.h"

namespace rovane {

namespace {

constexpr int kBlock = 32;                 // points a side of a block
constexpr int kMinBlockPoints = 256;       // a block with fewer is left out
constexpr double kMinVariance = 9.0;       // grey levels squared: texture on a side
constexpr double kMaxPoints = 250000.0;    // points sampled, about

// The grey level of a stored pixel, or -1 for no data.
inline int GreyAt(const CRasterImage& image, int x, int y) {
  const uint8_t* p = image.RowFromBottom(y) + static_cast<size_t>(x) * image.BytesPerPixel();
  if (image.BytesPerPixel() == 1) return p[0] == 255 ? -1 : p[0];
  if (p[0] == 255 && p[1] == 255 && p[2] == 255) return -1;
  return PlacementGrey(p);
}

// The sums of one block: its points' positions u, v within the block, the
// image's value t and the canvas's value c.
struct Sums {
  double n = 0, u = 0, v = 0, uu = 0, uv = 0, vv = 0;
  double t = 0, c = 0, ut = 0, vt = 0, uc = 0, vc = 0;
  double tt = 0, cc = 0, tc = 0;
};

// a' M^-1 b for the symmetric 3 x 3 matrix m; false when m is singular.
bool Quadratic(const double m[3][3], const double a[3], const double b[3], double& out) {
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  if (!(std::fabs(det) > 1e-9)) return false;
  const double inv[3][3] = {
      {c00, m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][1] * m[1][2] - m[0][2] * m[1][1]},
      {c01, m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2]},
      {c02, m[0][1] * m[2][0] - m[0][0] * m[2][1], m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
  out = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out += a[i] * inv[i][j] * b[j];
  out /= det;
  return true;
}

}  // namespace

PlacementTrust MeasurePlacementTrust(const CRasterImage& canvas, const CRasterImage& image, const CQuad& quad) {
  PlacementTrust trust;
  const int w = image.Width(), h = image.Height();
  const int cw = canvas.Width(), ch = canvas.Height();
  if (!canvas.IsLoaded() || !image.IsLoaded() || w < 2 || h < 2 || cw < 2 || ch < 2) return trust;
  const int stride = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(w) * h / kMaxPoints))));
  const int nx = (w + stride - 1) / stride, ny = (h + stride - 1) / stride;
  const int bx = (nx + kBlock - 1) / kBlock, by = (ny + kBlock - 1) / kBlock;
  std::vector<Sums> blocks(static_cast<size_t>(bx) * by);
  // Image (x, y) lies at corner 0 + x / w (corner 1 - corner 0) + y / h (corner 2 - corner 0).
  const CDPoint o = quad.p[0];
  const CDPoint ex = (quad.p[1] - quad.p[0]) / static_cast<double>(w);
  const CDPoint ey = (quad.p[2] - quad.p[0]) / static_cast<double>(h);
  for (int gy = 0; gy < ny; ++gy) {
    const int y = gy * stride;
    for (int gx = 0; gx < nx; ++gx) {
      const int x = gx * stride;
      const int t = GreyAt(image, x, y);
      if (t < 0) continue;
      // Where the matcher reads pixel (x, y) of the image on the canvas.
      const double X = o.x + x * ex.x + y * ey.x, Y = o.y + x * ex.y + y * ey.y;
      if (!(X >= 0.0 && Y >= 0.0 && X < cw - 1 && Y < ch - 1)) continue;
      const int ix = static_cast<int>(X), iy = static_cast<int>(Y);
      const int c00 = GreyAt(canvas, ix, iy), c10 = GreyAt(canvas, ix + 1, iy);
      const int c01 = GreyAt(canvas, ix, iy + 1), c11 = GreyAt(canvas, ix + 1, iy + 1);
      if (c00 < 0 || c10 < 0 || c01 < 0 || c11 < 0) continue;
      const double fx = X - ix, fy = Y - iy;
      const double c = (c00 * (1 - fx) + c10 * fx) * (1 - fy) + (c01 * (1 - fx) + c11 * fx) * fy;
      Sums& s = blocks[static_cast<size_t>(gy / kBlock) * bx + gx / kBlock];
      const double u = gx % kBlock, v = gy % kBlock;
      s.n += 1;
      s.u += u;
      s.v += v;
      s.uu += u * u;
      s.uv += u * v;
      s.vv += v * v;
      s.t += t;
      s.c += c;
      s.ut += u * t;
      s.vt += v * t;
      s.uc += u * c;
      s.vc += v * c;
      s.tt += static_cast<double>(t) * t;
      s.cc += c * c;
      s.tc += t * c;
    }
  }
  double overlap = 0.0, textured = 0.0, weighted = 0.0;
  for (const Sums& s : blocks) {
    if (s.n < kMinBlockPoints) continue;
    overlap += s.n;
    // What is left of each side once its best plane a + b u + c v is taken
    // away: the residuals' sums of squares and products.
    const double m[3][3] = {{s.n, s.u, s.v}, {s.u, s.uu, s.uv}, {s.v, s.uv, s.vv}};
    const double xt[3] = {s.t, s.ut, s.vt}, xc[3] = {s.c, s.uc, s.vc};
    double pt, pc, ptc;
    if (!Quadratic(m, xt, xt, pt) || !Quadratic(m, xc, xc, pc) || !Quadratic(m, xt, xc, ptc)) continue;
    const double vt = (s.tt - pt) / s.n, vc = (s.cc - pc) / s.n, cov = (s.tc - ptc) / s.n;
    if (vt < kMinVariance || vc < kMinVariance) continue;
    textured += s.n;
    weighted += s.n * cov / std::sqrt(vt * vc);
    ++trust.blocks;
  }
  if (textured > 0.0) trust.score = weighted / textured;
  if (overlap > 0.0) trust.texturedShare = textured / overlap;
  return trust;
}

}  // namespace rovane
