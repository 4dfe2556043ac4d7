// Loads an image once and writes it as PNG through the imaging layer, as the
// command line writes a result, several times on a given number of threads;
// prints the fastest and the median wall time of the saves, the processor
// time one save took (all threads, user and system) and the file's size. A
// save ends by flushing the file to the disk; the same figures for the PNG
// encoding alone, into memory, follow on a second line.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/ErrorStatus.h"
#include "core/RasterImage.h"
#include "platform/ImageCodec.h"
#include "platform/LibraryCodecs.h"

using rovane::bench::ProcessorSeconds;

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: bench_pngwrite INPUT OUTPUT THREADS REPEAT [BITS]\n");
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  rovane::CRasterImage image;
  if (image.LoadFromFile(argv[1], 0, 0, 0, 0, false) != 1) {
    std::fprintf(stderr, "load failed: %s\n", rovane::g_errorStatus.GetMessageText().c_str());
    return 1;
  }
  omp_set_num_threads(std::max(1, std::atoi(argv[3])));
  const int repeat = std::max(1, std::atoi(argv[4]));
  const int bits = argc == 6 ? std::atoi(argv[5]) : 24;
  std::vector<double> walls;
  const double cpu0 = ProcessorSeconds();
  for (int i = 0; i < repeat; ++i) {
    const auto t0 = Clock::now();
    if (image.SaveToFile(argv[2], 75, bits, 0, 0, 0, 0) != 1) {
      std::fprintf(stderr, "save failed: %s\n", rovane::g_errorStatus.GetMessageText().c_str());
      return 1;
    }
    walls.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  const double cpu = (ProcessorSeconds() - cpu0) / repeat;
  std::sort(walls.begin(), walls.end());
  const double mp = image.Width() * static_cast<double>(image.Height()) / 1e6;
  std::printf("%.1f MP threads %s save:   best %.3f s median %.3f s cpu %.3f s size %ju bytes\n", mp, argv[3],
              walls.front(), walls[walls.size() / 2], cpu,
              static_cast<std::uintmax_t>(std::filesystem::file_size(argv[2])));

  rovane::ImageView view;
  view.pixels = image.Data();
  view.width = image.Width();
  view.height = image.Height();
  view.grey = image.IsGrey();
  view.stride = image.RowBytes();
  view.xResolution = image.XResolution();
  view.yResolution = image.YResolution();
  rovane::SaveOptions options;
  options.format = 75;
  options.bitsPerPixel = bits;
  options.dithering = 0;
  walls.clear();
  size_t bytes = 0;
  const double cpu1 = ProcessorSeconds();
  for (int i = 0; i < repeat; ++i) {
    rovane::MemoryOutputStream memory;
    const auto t0 = Clock::now();
    if (rovane::kPngCodec.encode(memory, view, options, nullptr) != rovane::kImgSuccess) {
      std::fprintf(stderr, "encoding failed\n");
      return 1;
    }
    walls.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    bytes = memory.Data().size();
  }
  const double cpuEncode = (ProcessorSeconds() - cpu1) / repeat;
  std::sort(walls.begin(), walls.end());
  std::printf("%.1f MP threads %s encode: best %.3f s median %.3f s cpu %.3f s size %zu bytes (in memory)\n", mp,
              argv[3], walls.front(), walls[walls.size() / 2], cpuEncode, bytes);
  return 0;
}
