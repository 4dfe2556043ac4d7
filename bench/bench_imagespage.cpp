// The Images page of the project window: its first show for a project of 200
// images of which 30 have open 8-MP windows (the page then makes their
// thumbnails from the windows' bitmaps), and one repaint of the list scrolled
// to its end. Beside them, in the same run, the same thumbnails made by Qt's
// own smooth QImage::scaled from the same bitmaps.
// Usage: bench_imagespage [IMAGES OPEN-WINDOWS WIDTH HEIGHT]
#include <QApplication>
#include <QMdiArea>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/BenchSupport.h"
#include "core/Project.h"
#include "core/RasterImage.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/RasterQImage.h"
#include "shell/frame/MainFrame.h"
#include "shell/project/PropImages.h"
#include "shell/project/ThumbnailList.h"

using namespace rovane;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int images = argc > 4 ? std::atoi(argv[1]) : 200;
  const int open = argc > 4 ? std::atoi(argv[2]) : 30;
  const int width = argc > 4 ? std::atoi(argv[3]) : 3264;
  const int height = argc > 4 ? std::atoi(argv[4]) : 2448;
  const bench::ValueNoise noise{{7, 31, 120, 500}, {30, 40, 50, 60}, 20};

  CMainFrame frame;
  frame.resize(1400, 1000);
  frame.show();
  g_project.Clear();
  g_project.m_type = kTypeCropping;
  for (int n = 1; n <= images; ++n) {
    auto record = std::make_unique<CImage>();
    record->m_number = n;
    record->m_path = "/photos/" + std::to_string(n) + ".jpg";
    record->SetSize(width, height);
    g_project.InsertImage(std::move(record));
  }
  frame.CreateProjectWindow(std::make_unique<CProjectDoc>());

  // The open windows' bitmaps, spread over the list.
  std::vector<const CRasterImage*> bitmaps;
  for (int k = 0; k < open; ++k) {
    CImage* record = g_project.GetImage(k * images / std::max(1, open));
    CImageDoc* doc = CImageDoc::CreateImageWindow(frame, record, "bench");
    CRasterImage& bitmap = doc->Bitmap();
    if (bitmap.Create(width, height, true) != 1) {
      std::fprintf(stderr, "cannot allocate %d x %d\n", width, height);
      return 1;
    }
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        std::fill_n(bitmap.Row(y) + 3 * x, 3, bench::Byte(noise(x + 977.0 * k, y)));
    record->m_runtimeValue = 1;
    frame.ImageDocuments().push_back(doc);
    bitmaps.push_back(&bitmap);
  }

  CProjectView& view = *frame.ProjectView();
  CPropImages* page = view.ImagesPage();
  auto start = std::chrono::steady_clock::now();
  view.Sheet()->setCurrentWidget(page);
  QCoreApplication::processEvents();
  const double firstShow = bench::Seconds(start) * 1000;
  if (!page->Filled() || page->List().Count() != images) {
    std::fprintf(stderr, "the page was not filled\n");
    return 1;
  }

  CSourceImageListBox& list = page->List();
  list.scrollToBottom();
  QCoreApplication::processEvents();
  constexpr int kRepaints = 20;
  start = std::chrono::steady_clock::now();
  // Drawn into an image, so the paint runs whether or not a screen shows it.
  QImage target(list.viewport()->size(), QImage::Format_RGB32);
  for (int i = 0; i < kRepaints; ++i) list.viewport()->render(&target);
  const double repaint = bench::Seconds(start) * 1000 / kRepaints;

  // The peer: Qt's smooth scaling of the same bitmaps to the same sizes.
  start = std::chrono::steady_clock::now();
  for (const CRasterImage* b : bitmaps) {
    const QSize size = ThumbnailSize(b->Width(), b->Height(), 120, 80);
    const QImage thumb = WrapRaster(*b).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (thumb.isNull()) return 1;
  }
  const double peer = bench::Seconds(start) * 1000;

  std::printf("%d images, %d open windows of %d x %d\n", images, open, width, height);
  std::printf("first show of the Images page: %.1f ms (goal under 1000)\n", firstShow);
  std::printf("  peer, QImage::scaled of the %d bitmaps alone: %.1f ms\n", open, peer);
  std::printf("repaint of the scrolled list: %.2f ms (goal under 16)\n", repaint);
  std::printf("peak resident %ld MB\n", bench::PeakResidentKb() / 1024);
  return 0;
}
