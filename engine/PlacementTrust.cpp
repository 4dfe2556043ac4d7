// The overlap is sampled on the image's own grid, at most a few hundred
// thousand points, and cut into blocks of 16 x 16 points. Each block is
// normalised on its own (its mean and contrast on each side), so that the
// different brightness of two scans, or the colour corrections of the images
// already on the canvas, do not count; a block whose either side is flat
// (paper, sky) says nothing and is left out of the score but counted in the
// overlap. The canvas is read bilinearly where the point falls.
#include "engine/PlacementTrust.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace rovane {

namespace {

constexpr int kBlock = 16;                 // points a side of a block
constexpr int kMinBlockPoints = 64;        // a block with fewer is left out
constexpr double kMinVariance = 9.0;       // grey levels squared: texture on a side
constexpr double kMaxPoints = 250000.0;    // points sampled, about

// The grey level of a stored pixel, or -1 for no data.
inline int GreyAt(const CRasterImage& image, int x, int y) {
  const uint8_t* p = image.RowFromBottom(y) + static_cast<size_t>(x) * image.BytesPerPixel();
  if (image.BytesPerPixel() == 1) return p[0] == 255 ? -1 : p[0];
  if (p[0] == 255 && p[1] == 255 && p[2] == 255) return -1;
  return (29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8;
}

struct Sums {
  double n = 0, t = 0, tt = 0, c = 0, cc = 0, tc = 0;
};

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
      s.n += 1;
      s.t += t;
      s.tt += static_cast<double>(t) * t;
      s.c += c;
      s.cc += c * c;
      s.tc += t * c;
    }
  }
  double overlap = 0.0, textured = 0.0, weighted = 0.0;
  for (const Sums& s : blocks) {
    if (s.n < kMinBlockPoints) continue;
    overlap += s.n;
    const double mt = s.t / s.n, mc = s.c / s.n;
    const double vt = s.tt / s.n - mt * mt, vc = s.cc / s.n - mc * mc, cov = s.tc / s.n - mt * mc;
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
