// Reprojects a 24 MP colour photo (6000 x 4000, 28 mm lens tilted 10
// degrees, distortion 8) onto the sphere and onto the cylinder, with
// nearest-pixel and bicubic sampling, on one thread and on all cores.
// Prints seconds and megapixels of output per second. bench/lens.sh runs it
// beside OpenCV's spherical and cylindrical warpers doing the same work.
#include <omp.h>

#include <chrono>
#include <cstdio>

#include "BenchSupport.h"
#include "core/ErrorStatus.h"
#include "core/RasterImage.h"
#include "core/RunState.h"
#include "registration/LensModel.h"

using namespace rovane;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// The same picture bench/peer_opencv_warp.cpp draws: smooth gradients with a
// fine texture, no pure white.
void Draw(CRasterImage& photo) {
  photo.Create(kWidth, kHeight, true);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = photo.Row(y);
    for (int x = 0; x < kWidth; ++x) {
      row[3 * x] = static_cast<uint8_t>((x / 24) % 250);
      row[3 * x + 1] = static_cast<uint8_t>((y / 16) % 250);
      row[3 * x + 2] = static_cast<uint8_t>(((x ^ y) & 63) + 100);
    }
  }
}

}  // namespace

int main() {
  SetRunStateRunning();
  CRasterImage photo;
  Draw(photo);
  const int cores = omp_get_max_threads();
  std::printf("rovane  lens reprojection of a %d x %d photo (%.1f MP), 28 mm, tilt 10, distortion 8\n", kWidth, kHeight,
              kWidth * kHeight / 1e6);
  std::printf("%-9s %-8s %7s %10s %10s %9s\n", "surface", "sampling", "threads", "output MP", "seconds", "MP/s");
  for (const int kind : {kSurfaceSphere, kSurfaceCylinder}) {
    for (const int bicubic : {0, 1}) {
      for (const int threads : {1, cores}) {
        omp_set_num_threads(threads);
        CLensModel model;
        CRasterImage out;
        const auto start = std::chrono::steady_clock::now();
        const int status = kind == kSurfaceSphere
                               ? model.ProjectPhotoMode1(photo, out, LensParameters{28.0, 10.0, 0, 0, kFilm35mm, 0, 8},
                                                         1, nullptr, 0, nullptr, 0, bicubic, 0)
                               : model.ProjectPhotoMode2(photo, out, LensParameters{28.0, 10.0, 0, 0, kFilm35mm, 0, 8},
                                                         1, nullptr, 0, nullptr, 0, bicubic, 0);
        const double seconds = bench::Seconds(start);
        if (status != 1) {
          std::printf("failed with status %d\n", g_errorStatus.GetCode());
          return 1;
        }
        const double mp = out.Width() * static_cast<double>(out.Height()) / 1e6;
        std::printf("%-9s %-8s %7d %10.1f %10.3f %9.1f\n", kind == kSurfaceSphere ? "sphere" : "cylinder",
                    bicubic ? "bicubic" : "nearest", threads, mp, seconds, mp / seconds);
      }
    }
  }
  std::printf("peak resident memory %.0f MB\n", bench::PeakResidentKb() / 1024.0);
  return 0;
}
