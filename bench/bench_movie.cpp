// The desktop movie road for a 12000 x 1500 panorama: the options answered
// with the given codec, then Rovane's part (resample to a multiple of 24, turn,
// BMP) and the movie writer's call, timed apart, and the whole road.
// Usage: bench_movie LIBMIRVEX OUTDIR CODEC(0 Sorenson, 1 Cinepak, 2 Jpeg)
// Prints "prepare_s writer_s road_s" and leaves OUTDIR/source.bmp and
// OUTDIR/turned.bmp for the peers.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "core/ErrorStatus.h"
#include "core/RunState.h"
#include "engine/PanoMovie.h"
#include "imagewin/MovieOptions.h"
#include "platform/ImageCodec.h"

namespace {

using rovane::bench::Seconds;
using Clock = std::chrono::steady_clock;

// Answers the options as a user choosing `codec` would; times the busy part.
class BenchDialogs : public rovane::PanoMovieDialogs {
 public:
  explicit BenchDialogs(int codec) : m_codec(codec) {}
  bool AskOptions(rovane::PanoMovieSettings& settings) override {
    rovane::QtvrOptionsModel::Values v = rovane::QtvrOptionsModel::FirstValues();
    v.codec = m_codec;
    rovane::QtvrOptionsModel::Apply(v, settings);
    return true;
  }
  void ShowExportFailure(int code, const std::string&) override { std::fprintf(stderr, "movie writer failed: %d\n", code); }
  void BeginBusy() override { m_start = Clock::now(); }
  void EndBusy() override { busySeconds = Seconds(m_start); }
  double busySeconds = 0;

 private:
  int m_codec;
  Clock::time_point m_start;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_movie LIBMIRVEX OUTDIR CODEC\n");
    return 2;
  }
  const std::string out = argv[2];
  const int codec = std::atoi(argv[3]);
  rovane::g_batchMode = 0;
  rovane::CPanoMovieLibrary library(argv[1]);
  if (!library.IsLoaded()) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }

  const int W = 12000, H = 1500;
  rovane::CRasterImage pano;
  if (pano.Create(W, H, true) != 1) return 1;
  const rovane::bench::ValueNoise noise{{600, 120, 30, 6}, {120, 60, 30, 15}, 20};
  for (int y = 0; y < H; ++y) {
    uint8_t* row = pano.Row(y);
    for (int x = 0; x < W; ++x) {
      const double v = noise(x, y);
      row[3 * x] = rovane::bench::Byte(v * 0.8);
      row[3 * x + 1] = rovane::bench::Byte(v);
      row[3 * x + 2] = rovane::bench::Byte(v * 1.1);
    }
  }

  // The panorama as a file, for the peers.
  if (pano.SaveToFile(out + "/source.bmp", rovane::kFormatBMP, 24, 2, 10002, 0, 0) != 1) return 1;

  // Rovane's part alone, as the road does it, leaving the picture for the writer.
  const std::string bmp = out + "/turned.bmp";
  auto t0 = Clock::now();
  int w = 0, h = 0;
  rovane::PanoramaSendSize(W, H, w, h);
  rovane::CRasterImage picture;
  if (pano.ResizeInto(picture, w, h, true) != 1 || picture.Rotate(-90) != 1 ||
      picture.SaveToFile(bmp, rovane::kFormatBMP, 24, 2, 10002, 0, 0) != 1) {
    std::fprintf(stderr, "preparing the picture failed: %d\n", rovane::g_errorStatus.GetCode());
    return 1;
  }
  const double prepare = Seconds(t0);
  picture.Free();

  // The writer's call alone, with the road's arguments.
  rovane::PanoMovieSettings settings;
  BenchDialogs chosen(codec);
  chosen.AskOptions(settings);
  t0 = Clock::now();
  const int code = library.Export()(bmp.c_str(), nullptr, (out + "/tiles.til").c_str(), (out + "/alone.mov").c_str(),
                                    settings.movieQuality, settings.codec, 1, settings.panoramaWidth, 0.0,
                                    settings.viewWidth, settings.viewHeight, 1);
  const double writer = Seconds(t0);
  if (code != 0) {
    std::fprintf(stderr, "movie writer failed: %d\n", code);
    return 1;
  }

  // The whole road under the wait cursor: options, picture, writer, clean-up.
  settings = rovane::PanoMovieSettings();
  settings.image = &pano;
  settings.outputPath = out + "/road.mov";
  settings.panoramaWidth = 0.0;
  BenchDialogs dialogs(codec);
  if (rovane::ExportQuickTimeVRMovie(library, settings, nullptr, &dialogs) != 1) return 1;
  std::printf("%.3f %.3f %.3f\n", prepare, writer, dialogs.busySeconds);
  return 0;
}
