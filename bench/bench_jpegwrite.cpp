// Loads an image once and writes it as JPEG through the imaging layer, as the
// command line writes a result, several times on a given number of threads;
// prints the fastest and the median wall time of the writes and the processor
// time they took (all threads).
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/ErrorStatus.h"
#include "core/RasterImage.h"

using rovane::bench::ProcessorSeconds;

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: bench_jpegwrite INPUT OUTPUT QUALITY-FACTOR THREADS REPEAT\n");
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  rovane::CRasterImage image;
  if (image.LoadFromFile(argv[1], 0, 0, 0, 0, false) != 1) {
    std::fprintf(stderr, "load failed: %s\n", rovane::g_errorStatus.GetMessageText().c_str());
    return 1;
  }
  const int factor = std::atoi(argv[3]);
  omp_set_num_threads(std::max(1, std::atoi(argv[4])));
  const int repeat = std::max(1, std::atoi(argv[5]));
  std::vector<double> walls;
  const double cpu0 = ProcessorSeconds();
  for (int i = 0; i < repeat; ++i) {
    const auto t0 = Clock::now();
    if (image.SaveToFile(argv[2], 10, 24, factor, 0, 0, 0) != 1) {
      std::fprintf(stderr, "save failed: %s\n", rovane::g_errorStatus.GetMessageText().c_str());
      return 1;
    }
    walls.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  const double cpu = (ProcessorSeconds() - cpu0) / repeat;
  std::sort(walls.begin(), walls.end());
  const double mp = image.Width() * static_cast<double>(image.Height()) / 1e6;
  std::printf("%.1f MP threads %s best %.3f s median %.3f s cpu %.3f s\n", mp, argv[4], walls.front(),
              walls[walls.size() / 2], cpu);
  return 0;
}
