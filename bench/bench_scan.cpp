// Scans one page through the scanner helper as Acquire does: helper, pipe,
// frame reader and raster image. The whole process is what the benchmark
// script times; the helper's own memory is not counted in ours.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>

#include "core/RasterImage.h"
#include "shell/scan/ScanSession.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_scan HELPER RESOLUTION\n");
    return 2;
  }
  rovane::ScanSession session;
  session.SetHelperPath(argv[1]);
  rovane::CRasterImage image;
  session.SetPageHandler([&](rovane::ScanFrame& f) {
    image.Adopt(f.pixels, f.width, f.height, f.grey);
    f.pixels = nullptr;
  });
  const auto t0 = std::chrono::steady_clock::now();
  const int outcome = session.Run({"--scan", "--mode", "Color", "--resolution", argv[2]});
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (outcome != rovane::kScanSuccess || !image.IsLoaded()) {
    std::fprintf(stderr, "scan failed: %d\n", outcome);
    return 1;
  }
  std::printf("%d x %d (%.0f MB) in %.2f s\n", image.Width(), image.Height(), image.ByteSize() / 1e6, s);
  return 0;
}
