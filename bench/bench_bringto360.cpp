// Bring to 360 of a saved Photo Stitching result: from the button's command to
// the new 360 Wrapping project's window with the result shown in its image
// window. Beside it, in the same run, the peer: one CRasterImage::LoadFromFile
// of the same file, before and after, with the file already in the page cache.
// Usage: bench_bringto360 [WIDTH HEIGHT [FORMAT]]   (FORMAT: bmp, tif or png)
#include <QApplication>
#include <QMdiSubWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "core/Project.h"
#include "core/RasterImage.h"
#include "imagewin/ImageDoc.h"
#include "platform/ImageCodec.h"
#include "shell/frame/MainFrame.h"
#include "shell/project/OptionPages.h"

using namespace rovane;

namespace {

// One load of the file as an image window's would do it; seconds.
double PeerLoad(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  CRasterImage image;
  if (image.LoadFromFile(path, 0, 0, 0, 0, false) != 1) {
    std::fprintf(stderr, "cannot load %s\n", path.c_str());
    std::exit(1);
  }
  return bench::Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int width = argc > 2 ? std::atoi(argv[1]) : 12500;
  const int height = argc > 2 ? std::atoi(argv[2]) : 8000;
  const std::string kind = argc > 3 ? argv[3] : "bmp";
  const int format = kind == "tif" ? kFormatTIFF : kind == "png" ? kFormatPNG : kFormatBMP;

  char folder[] = "/tmp/rovane-bring360-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string path = std::string(folder) + "/panorama." + kind;
  {
    CRasterImage result;
    if (!bench::CreatePatterned(result, width, height)) return 1;
    if (result.SaveToFile(path, format, 24, 0, 0, 0, 2) != 1) {
      std::fprintf(stderr, "cannot save %s\n", path.c_str());
      return 1;
    }
  }
  PeerLoad(path);  // into the page cache
  const double peerBefore = PeerLoad(path);

  CMainFrame frame;
  frame.resize(1400, 1000);
  frame.show();
  g_project.Clear();
  g_project.m_type = kTypePhotoStitching;
  g_project.ResetToDefaults();
  g_project.m_resultPath = path;
  frame.CreateProjectWindow(std::make_unique<CProjectDoc>());
  QCoreApplication::processEvents();

  const auto start = std::chrono::steady_clock::now();
  const bool brought = BringResultTo360(frame);
  const double command = bench::Seconds(start);
  QCoreApplication::processEvents();
  const double bring = bench::Seconds(start);
  if (!brought || g_project.m_type != kType360Wrapping || g_project.GetImageCount() != 1 ||
      frame.ImageDocuments().size() != 1 || frame.ImageDocuments()[0]->Bitmap().Width() != width) {
    std::fprintf(stderr, "the result did not reach a 360 Wrapping project\n");
    return 1;
  }
  const double peerAfter = PeerLoad(path);
  const double peer = (peerBefore + peerAfter) / 2;

  std::printf("%d x %d result (%.0f MP), %s of %.0f MB\n", width, height, width * double(height) / 1e6, kind.c_str(),
              std::filesystem::file_size(path) / 1e6);
  std::printf("Bring to 360, command to the image shown: %.2f s (the command %.2f, the first paint %.2f)\n", bring,
              command, bring - command);
  std::printf("  peer, one LoadFromFile of the file: %.2f s (before %.2f, after %.2f)\n", peer, peerBefore, peerAfter);
  std::printf("  ratio %.2fx (goal within 1.2x)\n", bring / peer);
  std::printf("peak resident %ld MB\n", bench::PeakResidentKb() / 1024);
  frame.SetProjectModified(false);
  std::filesystem::remove_all(folder);
  return 0;
}
