// The image matcher on a pair of 4000 x 3000 colour images, as a row
// neighbour is placed: the samples of the expected-overlap layout, the search
// extents of overlap 12 to 70 % and 7 % across, a rotation range of 6
// degrees. Prints seconds and samples x positions per second at resolution 1
// and 5, on one thread and on all cores, beside a plain reference
// implementation of the whole-pixel pass (one map and one score per position,
// as the search is first written down) on a slice of the rows.
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "core/RasterImage.h"
#include "core/RunState.h"
#include "registration/ImageMatcher.h"
#include "registration/Sampling.h"

using namespace rovane;
using rovane::bench::Byte;
using rovane::bench::Seconds;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr double kTrueX = 3617.4, kTrueY = 1487.3, kTrueAngle = 0.0;
constexpr bench::ValueNoise kTexture{{97, 41, 17, 7}, {90, 60, 40, 25}, 20};

void Fill(CRasterImage& image, double x0, double y0, double theta, bool moving) {
  const double c = std::cos(theta), s = std::sin(theta), cx = kWidth / 2.0, cy = kHeight / 2.0;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = image.PixelFromBottom(0, y);
    for (int x = 0; x < kWidth; ++x) {
      double px = x, py = y;
      if (moving) {
        px = c * (x - cx) - s * (y - cy) + x0;
        py = s * (x - cx) + c * (y - cy) + y0;
      }
      const double v = kTexture(px, py);
      row[3 * x] = Byte(v);
      row[3 * x + 1] = Byte(0.7 * v + 30);
      row[3 * x + 2] = Byte(250 - v);
    }
  }
}

// The whole-pixel pass written plainly: per position a map, every sample
// mapped and rounded, read, gathered and scored.
double PlainWholePixelRows(const CRasterImage& ref, const std::vector<SamplePoint>& samples, double yFrom, int rows,
                           double xFrom, double xTo, const std::vector<double>& angles, long long& positions) {
  std::vector<int> a(samples.size()), b(samples.size());
  double best = -1;
  positions = 0;
  for (int r = 0; r < rows; ++r) {
    const double y = yFrom + r;
    for (double x = xFrom; x <= xTo; x += 1.0) {
      for (double theta : angles) {
        const AffineMap m = CImageMatcher::RigidMap(x, y, theta, {kWidth / 2.0, kHeight / 2.0});
        for (size_t i = 0; i < samples.size(); ++i) {
          const CDPoint p = m.MapRounded({samples[i].x, samples[i].y});
          const double px = p.x + 0.5, py = p.y + 0.5;
          int v = 765;
          if (px >= 0 && px < kWidth && py >= 0 && py < kHeight) {
            const uint8_t* q = ref.PixelFromBottom(static_cast<int>(px), static_cast<int>(py));
            v = q[0] + q[1] + q[2];
          }
          a[i] = v;
          b[i] = samples[i].value;
        }
        int n = static_cast<int>(samples.size());
        const double score = CorrelationScore(a.data(), b.data(), n, 765);
        if (n > 0.33 * samples.size() && score > best) best = score;
        ++positions;
      }
    }
  }
  return best;
}

}  // namespace

int main() {
  // The program's own policy: threads waiting for work sleep rather than spin.
  setenv("OMP_WAIT_POLICY", "passive", 0);
  const int cores = omp_get_num_procs();
  std::printf("matcher benchmark: %d x %d colour pair, %d cores\n", kWidth, kHeight, cores);

  CRasterImage reference, moving;
  if (reference.Create(kWidth, kHeight, true) != 1 || moving.Create(kWidth, kHeight, true) != 1) {
    std::printf("cannot allocate the images\n");
    return 1;
  }
  Fill(reference, 0, 0, 0, false);
  Fill(moving, kTrueX, kTrueY, kTrueAngle, true);

  CProject project;
  project.m_type = kTypePhotoStitching;
  project.m_arrangement = 0;
  SetRunStateRunning();

  // Extents of a row neighbour: t W below, f W above, p H across.
  const int xBelow = static_cast<int>(0.20 * kWidth), xAbove = static_cast<int>(0.38 * kWidth);
  const int across = static_cast<int>(0.07 * kHeight);
  const double startX = kWidth, startY = kHeight / 2.0;
  const long long wholePositions = (xBelow + xAbove + 1LL) * (2LL * across + 1) * 3;

  std::printf("%-10s %-8s %8s %10s %14s %s\n", "resolution", "threads", "samples", "seconds", "samples*pos/s",
              "result centre (true 3617.4, 1487.3)");
  for (int resolution : {1, 5}) {
    std::vector<SamplePoint> samples(OverlapSampleCount(resolution));
    int count = static_cast<int>(samples.size());
    if (LayoutOverlapSamples(moving, OverlapSideOf(project.Layout(), 2), false, samples.data(), count) != 1) {
      std::printf("layout failed: %d\n", g_errorStatus.GetCode());
      return 1;
    }
    samples.resize(count);
    for (int threads : {1, cores}) {
      omp_set_num_threads(threads);
      CImageMatcher matcher;
      CQuad quad;
      const auto t0 = std::chrono::steady_clock::now();
      const int ok = matcher.MatchImages(reference, moving, {startX, startY}, {kWidth / 2.0, kHeight / 2.0}, 0.0,
                                         xBelow, xAbove, across, across, 6.0, quad, samples.data(), count, 2);
      const double s = Seconds(t0);
      const CDPoint c = quad.Centre();
      std::printf("%-10d %-8d %8d %10.3f %14.3e %s (%.3f, %.3f)\n", resolution, threads, count, s,
                  static_cast<double>(count) * wholePositions / s, ok == 1 ? "" : "FAILED", c.x, c.y);
      g_errorStatus.Succeed();
    }
    // The plain whole-pixel pass over 4 rows, one thread.
    const std::vector<double> angles = {-0.10472, 0.0, 0.10472};
    long long positions = 0;
    const auto t0 = std::chrono::steady_clock::now();
    PlainWholePixelRows(reference, samples, startY - across, 4, startX - xBelow, startX + xAbove, angles, positions);
    const double s = Seconds(t0);
    std::printf("%-10d %-8s %8d %10.3f %14.3e (plain whole-pixel pass, 4 of %d rows)\n", resolution, "1", count, s,
                static_cast<double>(count) * positions / s, 2 * across + 1);
  }
  omp_set_num_threads(cores);
  return 0;
}
