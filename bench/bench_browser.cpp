// The image browser's Right across a 4 x 4 mosaic of 12 MP JPEG tiles: each
// step timed from the command to the last window of the new group painted
// (loads, minimising, tiling, fitting), beside the time the step's newly
// opened images take to load alone, and beside Arrange Windows run again over
// the open group (the tiling and fitting alone, with the repaint).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
// Usage: bench_browser [TILE-WIDTH TILE-HEIGHT]
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <set>

#include "bench/BenchSupport.h"
#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "core/RasterImage.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImageView.h"
#include "platform/ImageCodec.h"
#include "shell/batch/CommandLine.h"
#include "shell/dialogs/ShellDialogs.h"
#include "shell/frame/KelvaroApp.h"
#include "shell/frame/MainFrame.h"

using namespace rovane;

namespace {

// Numbers the tiles as the mosaic's grid.
class MosaicNumbering : public ShellDialogs {
 public:
  bool AskNewProjectKind(QWidget*, NewProjectKind& kind) override {
    kind = NewProjectKind::ImageStitching;
    return true;
  }
  bool AskImageNumber(QWidget*, const NumberingRequest&, int& number) override {
    number = numbers.front();
    numbers.pop_front();
    return true;
  }
  std::deque<int> numbers;
};

void MakeTile(const std::string& path, int width, int height, int seed) {
  CRasterImage tile;
  tile.Create(width, height, true);
  const bench::ValueNoise noise{{600, 90, 17, 3}, {60, 40, 25, 12}, 70 + 10.0 * seed};
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    uint8_t* row = tile.Row(y);
    for (int x = 0; x < width; ++x) {
      const double v = noise(x + seed * 3000.0, y);
      row[3 * x] = bench::Byte(v);
      row[3 * x + 1] = bench::Byte(v * 0.9 + 10);
      row[3 * x + 2] = bench::Byte(v * 0.8 + 30);
    }
  }
  if (tile.SaveToFile(path, kFormatJPEG, 24, 80, 0, 0, 2) != 1) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::set<int> OpenNumbers(CMainFrame& frame) {
  std::set<int> numbers;
  for (CImageDoc* d : frame.ImageDocuments())
    if (d->Record()) numbers.insert(d->Record()->m_number);
  return numbers;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int width = argc > 2 ? std::atoi(argv[1]) : 4000;
  const int height = argc > 2 ? std::atoi(argv[2]) : 3000;
  char folderTemplate[] = "/tmp/rovane-browser-XXXXXX";
  if (!mkdtemp(folderTemplate)) return 1;
  const std::filesystem::path folder = folderTemplate;
  setenv("ROVANE_PROFILE", (folder / "profile.ini").c_str(), 1);
  setenv("ROVANE_HELP_DIR", folder.c_str(), 1);

  QApplication app(argc, argv);
  std::vector<std::pair<int, std::string>> tiles;
  for (int row = 0; row < 4; ++row)
    for (int column = 1; column <= 4; ++column) {
      const int number = row * 100 + column;
      const std::string path = folder / ("tile" + std::to_string(number) + ".jpg");
      MakeTile(path, width, height, number);
      tiles.push_back({number, path});
    }

  MosaicNumbering dialogs;
  SetShellDialogs(&dialogs);
  CKelvaroApp kelvaro;
  CProjectCommandLineInfo info;
  kelvaro.InitInstance(info, true);
  CMainFrame& frame = *kelvaro.MainFrame();
  frame.resize(1600, 1000);
  QCoreApplication::processEvents();
  frame.RunCommand(kCmdNewProject);
  for (const auto& [number, path] : tiles) {
    dialogs.numbers.push_back(number);
    frame.AddSourceImage(path, std::filesystem::path(path).filename().string(), 0, 0);
  }
  frame.CloseAllImageWindows();
  QCoreApplication::processEvents();

  std::printf("image browser over a 4 x 4 mosaic of %d x %d JPEG tiles (%.1f MP each)\n", width, height,
              width * height / 1e6);
  std::printf("%-6s %-22s %10s %12s %12s %12s\n", "step", "group", "step ms", "load ms", "step - load", "arrange ms");
  double layoutSum = 0;
  int steps = 0;
  for (int step = 0; step <= 9; ++step) {
    const std::set<int> before = OpenNumbers(frame);
    const auto start = std::chrono::steady_clock::now();
    frame.RunCommand(step == 0 ? kCmdBrowseHome : kCmdBrowseRight);
    QString group;
    for (CImageDoc* d : frame.ImageDocuments()) {
      if (d->Frame()->isMinimized()) continue;
      d->View()->viewport()->repaint();
      group += QString::number(d->Record()->m_number) + " ";
    }
    const double stepMs = bench::Seconds(start) * 1000.0;
    // The same step's new images, loaded alone.
    double loadMs = 0;
    for (int number : OpenNumbers(frame)) {
      if (before.count(number)) continue;
      CRasterImage alone;
      const auto t = std::chrono::steady_clock::now();
      alone.LoadFromFile(tiles[(number / 100) * 4 + number % 100 - 1].second, 0, 0, 0, 0, false);
      loadMs += bench::Seconds(t) * 1000.0;
    }
    const double layout = stepMs - loadMs;
    // The layout alone: Arrange Windows again over the open group (tiling
    // and fitting), its windows painted.
    const auto again = std::chrono::steady_clock::now();
    frame.RunCommand(kCmdArrangeWindows);
    for (CImageDoc* d : frame.ImageDocuments())
      if (!d->Frame()->isMinimized()) d->View()->viewport()->repaint();
    const double arrangeMs = bench::Seconds(again) * 1000.0;
    std::printf("%-6d %-22s %10.1f %12.1f %12.1f %12.1f\n", step, group.toStdString().c_str(), stepMs, loadMs, layout,
                arrangeMs);
    layoutSum += layout;
    ++steps;
  }
  std::printf("step less its loads, mean: %.1f ms; peak memory %ld KB\n", layoutSum / steps, bench::PeakResidentKb());
  SetShellDialogs(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
