// Warping and blending a mosaic of four 5 MP colour tiles (2 x 2, numbered 1,
// 2, 101, 102) into a 20 MP canvas, as a run stitches them: colour matching
// of every tile after the first, bicubic sampling, blending fraction 0.4.
// Prints seconds and megapixels of canvas per second on one thread and on
// all cores, the time of the plain warp (the same tiles and placements
// without colour tables or seams: what a plain remap does), and the peak
// resident memory. --threads N times N threads alone.
//
// With --emit DIR it also writes what the peers need to do the same work:
// the tiles as uncompressed TIFF files, a project file for Hugin's nona with
// the same placements, the placements as affine maps (canvas from tile,
// top-down pixel coordinates) for the plain remap, and the canvas drawn here
// as "ours.ppm". With --stitch DIR OUT it is a whole process like the
// peers': it reads the emitted tiles, stitches them once and writes the
// canvas to OUT as an uncompressed TIFF. bench/run_render_bench.sh runs it
// beside the peers.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "core/ErrorStatus.h"
#include "core/RasterImage.h"
#include "core/RunState.h"
#include "engine/ColorMatcher.h"
#include "engine/MosaicRenderer.h"
#include "platform/ImageCodec.h"

using namespace rovane;
using rovane::bench::Byte;
using rovane::bench::Seconds;

namespace {

constexpr int kTileWidth = 2592, kTileHeight = 1944;  // 5.04 MP
constexpr int kCanvasWidth = 5000, kCanvasHeight = 4000;

// A tile's place: canvas = R(angle) * tile + (dx, dy), y from the bottom.
struct Placement {
  unsigned number;
  double angle, dx, dy;
  double gain;  // exposure of the tile, for the colour matcher to undo
  CDPoint ToCanvas(double x, double y) const {
    const double c = std::cos(angle), s = std::sin(angle);
    return {c * x - s * y + dx, s * x + c * y + dy};
  }
  CQuad Quad() const {
    return CQuad(ToCanvas(0, 0), ToCanvas(kTileWidth, 0), ToCanvas(0, kTileHeight), ToCanvas(kTileWidth, kTileHeight));
  }
};

// Row 1 (images 1, 2) on top, row 2 (101, 102) below; about 18 % overlap
// across and 24 % down, small turns.
// The first tile too is turned and lies between pixels, so that comparing
// it with a peer's remap compares two resamplings.
const Placement kPlaces[4] = {
    {1, 0.004, 70.35, 1950.62, 1.00},
    {2, 0.006, 2190.5, 1990.25, 0.92},
    {101, -0.004, 90.25, 440.5, 1.06},
    {102, 0.003, 2230.75, 470.0, 0.95},
};
// Neighbours by index: left, above (as the stitching run passes them).
const int kLeft[4] = {0, 0, 0, 2}, kAbove[4] = {0, 0, 0, 1};

constexpr bench::ValueNoise kTexture{{211, 73, 23, 7}, {90, 50, 30, 20}, 25};

// The scene seen through one tile's placement and exposure.
bool MakeTile(CRasterImage& tile, const Placement& place) {
  if (tile.Create(kTileWidth, kTileHeight, true) != 1) return false;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < kTileHeight; ++y) {
    uint8_t* row = tile.PixelFromBottom(0, y);
    for (int x = 0; x < kTileWidth; ++x) {
      const CDPoint c = place.ToCanvas(x, y);
      const double v = kTexture(c.x, c.y);
      row[3 * x] = Byte(place.gain * (0.6 * v + 40));
      row[3 * x + 1] = Byte(place.gain * (0.9 * v + 10));
      row[3 * x + 2] = Byte(place.gain * v);
    }
  }
  return true;
}

// One stitch of the four tiles into a white canvas, and the share of its
// time spent matching colours. False on failure.
bool Stitch(CRasterImage& canvas, const CRasterImage* tiles, double& seconds, double& matching) {
  std::memset(canvas.Data(), 0xFF, canvas.ByteSize());
  CQuad quads[4];
  for (int i = 0; i < 4; ++i) quads[i] = kPlaces[i].Quad();
  const auto start = std::chrono::steady_clock::now();
  matching = 0;
  for (int i = 0; i < 4; ++i) {
    ColourTables tables;
    InitIdentityLuts(tables);
    if (kPlaces[i].number != 1) {
      const auto matchStart = std::chrono::steady_clock::now();
      CColorMatcher matcher;
      if (matcher.MatchOverlap(tables, canvas, tiles[i], quads[i], kPlaces[i].number) != 1 &&
          g_errorStatus.GetCode() != kStatusCannotAdjustColours) {
        return false;
      }
      matching += Seconds(matchStart);
    }
    CMosaicRenderer renderer;
    if (renderer.WarpImage(canvas, tiles[i], quads[i], quads[kLeft[i]], quads[kAbove[i]], 0.4, tables,
                           kPlaces[i].number, 0, 1, BlendSidesOf(kPlaces[i].number, 0)) != 1) {
      return false;
    }
  }
  seconds = Seconds(start);
  return true;
}

// The resampling alone, as the plain remap does it: every tile drawn at its
// placement with bicubic sampling, no colour matching and no seam (each
// later tile overwrites the one before it). False on failure.
bool WarpPlain(CRasterImage& canvas, const CRasterImage* tiles, double& seconds) {
  std::memset(canvas.Data(), 0xFF, canvas.ByteSize());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) {
    ColourTables tables;
    CMosaicRenderer renderer;
    const CQuad quad = kPlaces[i].Quad();
    if (renderer.WarpImage(canvas, tiles[i], quad, quad, quad, 0.0, tables, kPlaces[i].number, 0, 1,
                           BlendSides::kNone) != 1) {
      return false;
    }
  }
  seconds = Seconds(start);
  return true;
}

std::string TilePath(const std::string& dir, int i) { return dir + "/tile" + std::to_string(i) + ".tif"; }

bool WritePpm(const std::string& path, const CRasterImage& image) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", image.Width(), image.Height());
  std::unique_ptr<uint8_t[]> rgb(new uint8_t[image.RowBytes()]);
  bool ok = true;
  for (int y = 0; y < image.Height() && ok; ++y) {
    const uint8_t* row = image.Row(y);
    for (int x = 0; x < image.Width(); ++x) {
      rgb[3 * x] = row[3 * x + 2];
      rgb[3 * x + 1] = row[3 * x + 1];
      rgb[3 * x + 2] = row[3 * x];
    }
    ok = std::fwrite(rgb.get(), 1, image.RowBytes(), f) == image.RowBytes();
  }
  return std::fclose(f) == 0 && ok;
}

// The placement in top-down pixel coordinates (row 0 at the top), where the
// peers work: canvas = A * tile + t.
struct TopDownMap {
  double a, b, c, d, e, f;  // X = a x + b y + c, Y = d x + e y + f
};

TopDownMap TopDown(const Placement& p) {
  // Engine rows count from the bottom: y_b = H - 1 - y_t, and likewise on the canvas.
  const double co = std::cos(p.angle), si = std::sin(p.angle);
  const double h1 = kTileHeight - 1.0, hc1 = kCanvasHeight - 1.0;
  return {co, si, p.dx - si * h1, -si, co, hc1 - co * h1 - p.dy};
}

bool Emit(const std::string& dir, CRasterImage* tiles, const CRasterImage& canvas) {
  for (int i = 0; i < 4; ++i) {
    if (tiles[i].SaveToFile(TilePath(dir, i), kFormatTIFF, 24, 0, 0, 0, 0) != 1) return false;
  }
  if (!WritePpm(dir + "/ours.ppm", canvas)) return false;
  FILE* maps = std::fopen((dir + "/placements.txt").c_str(), "w");
  if (!maps) return false;
  std::fprintf(maps, "%d %d %d %d\n", kCanvasWidth, kCanvasHeight, kTileWidth, kTileHeight);
  for (int i = 0; i < 4; ++i) {
    const TopDownMap m = TopDown(kPlaces[i]);
    std::fprintf(maps, "tile%d.tif %.17g %.17g %.17g %.17g %.17g %.17g\n", i, m.a, m.b, m.c, m.d, m.e, m.f);
  }
  std::fclose(maps);

  // Hugin: rectilinear tiles and panorama with one focal length (scale 1);
  // each tile turned by its roll about its centre and moved by its centre
  // shift (d, e) so that its centre lands where the placement puts it.
  FILE* pto = std::fopen((dir + "/mosaic.pto").c_str(), "w");
  if (!pto) return false;
  const double focal = 20000.0, degrees = 180.0 / M_PI;
  const double hfov = 2 * std::atan(kTileWidth / 2.0 / focal) * degrees;
  const double panoHfov = 2 * std::atan(kCanvasWidth / 2.0 / focal) * degrees;
  std::fprintf(pto, "p f0 w%d h%d v%.12f E0 R0 n\"TIFF_m c:NONE r:CROP\"\n", kCanvasWidth, kCanvasHeight, panoHfov);
  std::fprintf(pto, "m i0\n");  // poly3 (bicubic) interpolation
  for (int i = 0; i < 4; ++i) {
    const TopDownMap m = TopDown(kPlaces[i]);
    // Where the tile's centre lands, relative to the canvas centre.
    const double cx = (kTileWidth - 1) / 2.0, cy = (kTileHeight - 1) / 2.0;
    const double ox = m.a * cx + m.b * cy + m.c - (kCanvasWidth - 1) / 2.0;
    const double oy = m.d * cx + m.e * cy + m.f - (kCanvasHeight - 1) / 2.0;
    // The centre shift is in tile pixels, before the roll.
    const double roll = std::atan2(m.d, m.a);
    const double d = -(std::cos(roll) * ox + std::sin(roll) * oy), e = -(-std::sin(roll) * ox + std::cos(roll) * oy);
    std::fprintf(pto,
                 "i w%d h%d f0 v%.12f Ra0 Rb0 Rc0 Rd0 Re0 Eev0 Er1 Eb1 r%.12f p0 y0 TrX0 TrY0 TrZ0 j0 a0 b0 c0 "
                 "d%.6f e%.6f g0 t0 Va1 Vb0 Vc0 Vd0 Vx0 Vy0 Vm5 n\"tile%d.tif\"\n",
                 kTileWidth, kTileHeight, hfov, roll * degrees, d, e, i);
  }
  return std::fclose(pto) == 0;
}

long PeakMegabytes() { return bench::PeakResidentKb() / 1024; }

}  // namespace

// The whole-process form: the emitted tiles in, the canvas out.
int StitchFiles(const std::string& dir, const std::string& out) {
  CRasterImage tiles[4];
  for (int i = 0; i < 4; ++i) {
    if (tiles[i].LoadFromFile(TilePath(dir, i), 0, 0, 0, 0, false) != 1) {
      std::fprintf(stderr, "cannot read %s\n", TilePath(dir, i).c_str());
      return 1;
    }
  }
  CRasterImage canvas;
  if (canvas.Create(kCanvasWidth, kCanvasHeight, true) != 1) return 1;
  SetRunStateRunning();
  double seconds = 0, matching = 0;
  if (!Stitch(canvas, tiles, seconds, matching)) return 1;
  return canvas.SaveToFile(out, kFormatTIFF, 24, 0, 0, 0, 0) == 1 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--stitch") == 0) return StitchFiles(argv[2], argv[3]);
  std::string emitDir;
  int only = 0;  // --threads N: time that count alone
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--emit") == 0 && i + 1 < argc) emitDir = argv[++i];
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) only = std::atoi(argv[++i]);
  }
  const int cores = omp_get_max_threads();
  std::printf(
      "render benchmark: 4 colour tiles of %d x %d into a %d x %d canvas, bicubic, blending 0.4, colour "
      "matching, %d cores\n",
      kTileWidth, kTileHeight, kCanvasWidth, kCanvasHeight, cores);
  CRasterImage tiles[4];
  for (int i = 0; i < 4; ++i) {
    if (!MakeTile(tiles[i], kPlaces[i])) {
      std::printf("cannot allocate the tiles\n");
      return 1;
    }
  }
  CRasterImage canvas;
  if (canvas.Create(kCanvasWidth, kCanvasHeight, true) != 1) {
    std::printf("cannot allocate the canvas\n");
    return 1;
  }
  SetRunStateRunning();
  const double megapixels = static_cast<double>(kCanvasWidth) * kCanvasHeight / 1e6;
  std::printf("%-8s %10s %12s %18s %13s\n", "threads", "seconds", "MP/s", "of which matching", "plain warp");
  for (int threads : {1, cores}) {
    if (only > 0 && threads != only) continue;
    omp_set_num_threads(threads);
    double bestPlain = 1e30;
    for (int repeat = 0; repeat < 3; ++repeat) {
      double seconds = 0;
      if (!WarpPlain(canvas, tiles, seconds)) {
        std::printf("plain warp failed: status %d\n", g_errorStatus.GetCode());
        return 1;
      }
      bestPlain = std::min(bestPlain, seconds);
    }
    double best = 1e30, bestMatching = 0;
    for (int repeat = 0; repeat < 3; ++repeat) {
      double seconds = 0, matching = 0;
      if (!Stitch(canvas, tiles, seconds, matching)) {
        std::printf("stitch failed: status %d at image %u\n", g_errorStatus.GetCode(), g_errorStatus.GetImageNumber());
        return 1;
      }
      if (seconds < best) {
        best = seconds;
        bestMatching = matching;
      }
    }
    std::printf("%-8d %10.3f %12.2f %17.3fs %12.3fs\n", threads, best, megapixels / best, bestMatching, bestPlain);
    const char* which = threads == 1 ? "1" : "all";
    std::printf("ours_threads_%s_seconds=%.4f\n", which, best);
    std::printf("ours_threads_%s_warp_seconds=%.4f\n", which, best - bestMatching);
    std::printf("ours_threads_%s_plain_seconds=%.4f\n", which, bestPlain);
  }
  std::printf("peak resident memory: %ld MB\n", PeakMegabytes());
  std::printf("ours_peak_mb=%ld\n", PeakMegabytes());
  if (!emitDir.empty() && !Emit(emitDir, tiles, canvas)) {
    std::printf("cannot write to %s\n", emitDir.c_str());
    return 1;
  }
  return 0;
}
