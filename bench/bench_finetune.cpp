// Lens fine tuning from the lens page of a Photo Stitching project of two
// 12 MP photos, with their image windows closed (the photos are read from
// their files) and open (the windows' bitmaps are used). Beside it, in the
// same run, the peer: the engine's RunLensFineTuning called directly with
// WorkingCopyBitmaps and no window to report to. The photos were taken with
// a 35 mm lens tilted 5 degrees; each search starts from 38 mm and 0.
// Usage: bench_finetune [WIDTH HEIGHT [REPEATS]]
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "engine/LensSearch.h"
#include "platform/ImageCodec.h"
#include "samples/SyntheticScenes.h"
#include "shell/frame/MainFrame.h"
#include "shell/project/LensPage.h"

using namespace rovane;

namespace {

constexpr double kStartFocal = 38.0;

struct Outcome {
  double seconds = 0.0;
  double focal = 0.0;
  double tilt = 0.0;
};

// Runs `tune` from the starting lens; the time and the lens it found.
template <class Tune>
Outcome Timed(Tune tune) {
  g_project.m_focalLength = kStartFocal;
  g_project.m_tilt = 0.0;
  const auto start = std::chrono::steady_clock::now();
  if (!tune()) {
    std::fprintf(stderr, "the fine tuning failed\n");
    std::exit(1);
  }
  QCoreApplication::processEvents();
  return {bench::Seconds(start), g_runProject.m_focalLength, g_runProject.m_tilt};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int width = argc > 2 ? std::atoi(argv[1]) : 4240;
  const int height = argc > 2 ? std::atoi(argv[2]) : 2832;
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

  char folder[] = "/tmp/rovane-finetune-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  g_project.Clear();
  g_project.m_type = kTypePhotoStitching;
  g_project.ResetToDefaults();
  g_project.m_arrangement = 0;
  {
    synthetic::PinholeCamera camera;
    camera.width = width;
    camera.height = height;
    camera.focal = width * 35.0 / 36.0;
    camera.tilt = 5.0 * 0.017453292519943295;
    // Detail where the search looks: at its reduced size.
    const synthetic::SphereScene scene{synthetic::Texture(7), camera.focal / 4};
    const std::vector<synthetic::Photo> photos =
        synthetic::ShootPhotoRow(scene, camera, 2, 30.0 * 0.017453292519943295, true);
    if (!synthetic::WritePhotoProject(photos, folder, kFormatJPEG, ".jpg", g_project)) {
      std::fprintf(stderr, "cannot write the photos\n");
      return 1;
    }
  }

  CMainFrame frame;
  frame.resize(1400, 1000);
  frame.show();
  frame.CreateProjectWindow(std::make_unique<CProjectDoc>());
  CProjectView& view = *frame.ProjectView();
  CPropLensSettings* page = nullptr;
  for (int i = 0; i < view.Sheet()->count() && !page; ++i)
    if ((page = dynamic_cast<CPropLensSettings*>(view.Sheet()->widget(i)))) view.Sheet()->setCurrentIndex(i);
  if (!page) return 1;
  QCoreApplication::processEvents();

  const auto direct = [&frame] {
    WorkingCopyBitmaps files;
    return RunLensFineTuning(frame.Runs(), nullptr, files) == g_errorStatus.SuccessValue();
  };
  const auto fromPage = [page] {
    page->OnFineTuning();
    // The page takes the lens found; a failure leaves the starting one.
    return g_project.m_focalLength != kStartFocal;
  };
  std::vector<double> directTimes, pageClosed, pageOpen;
  Outcome lastDirect, lastPage;
  Timed(direct);  // the photos into the page cache
  // Alternated, so that neither always runs first.
  for (int r = 0; r < 2 * repeats; ++r) {
    if ((r + r / 2) % 2 == 0) {
      lastDirect = Timed(direct);
      directTimes.push_back(lastDirect.seconds);
    } else {
      lastPage = Timed(fromPage);
      pageClosed.push_back(lastPage.seconds);
    }
  }
  if (!frame.OpenImageWindow(0) || !frame.OpenImageWindow(1)) {
    std::fprintf(stderr, "cannot open the image windows\n");
    return 1;
  }
  QCoreApplication::processEvents();
  Outcome lastOpen;
  for (int r = 0; r < repeats; ++r) {
    lastOpen = Timed(fromPage);
    pageOpen.push_back(lastOpen.seconds);
  }

  const double peer = Median(directTimes), closed = Median(pageClosed), open = Median(pageOpen);
  std::printf("two photos of %d x %d (%.1f MP), medians of %d\n", width, height, width * double(height) / 1e6, repeats);
  std::printf("page, windows closed: %.2f s (overhead %+.1f %%, goal under 5 %%)\n", closed, (closed / peer - 1) * 100);
  std::printf("page, windows open:   %.2f s\n", open);
  std::printf("  peer, RunLensFineTuning with WorkingCopyBitmaps: %.2f s\n", peer);
  std::printf("lens found: direct %.2f mm %.2f deg, page %.2f mm %.2f deg, windows open %.2f mm %.2f deg\n",
              lastDirect.focal, lastDirect.tilt, lastPage.focal, lastPage.tilt, lastOpen.focal, lastOpen.tilt);
  std::printf("peak resident %ld MB\n", bench::PeakResidentKb() / 1024);
  frame.SetProjectModified(false);
  std::filesystem::remove_all(folder);
  return 0;
}
