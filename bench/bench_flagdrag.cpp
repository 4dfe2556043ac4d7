// One step of a flag drag in an image window: a mouse move reaching the
// view until the frame is painted, over a 20000 x 15000 colour image at zoom
// 1 and 1/8, for a corner flag (two icon boxes repainted) and a crop flag
// (the rectangle's sides run across the window, so it all repaints). Beside
// it, in the same run, the peer: a repaint of the whole window.
// Usage: bench_flagdrag [WIDTH HEIGHT]
#include <QApplication>
#include <QMdiArea>
#include <QMouseEvent>
#include <cstdio>
#include <cstdlib>

#include "bench/BenchImageHost.h"
#include "bench/BenchSupport.h"
#include "core/Project.h"
#include "core/RasterImage.h"
#include "imagewin/FlagTool.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImageView.h"
#include "imagewin/ImageWindowHost.h"
#include "imagewin/StatusBar.h"

using namespace rovane;

namespace {

void SendMouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int width = argc > 2 ? std::atoi(argv[1]) : 20000;
  const int height = argc > 2 ? std::atoi(argv[2]) : 15000;
  SetImageViewToolFactory([](CImageView& v) { return std::make_unique<CFlagTool>(v); });

  bench::BenchHost host;
  CImage record;
  record.m_number = 1;
  record.SetSize(width, height);
  CImageDoc doc(host, &record);
  if (!bench::CreatePatterned(doc.Bitmap(), width, height)) return 1;
  CImageView view(doc);
  view.resize(1600, 1000);
  view.show();
  QCoreApplication::processEvents();
  QWidget* viewport = view.viewport();
  std::printf("image %d x %d, viewport %d x %d, ms per drag step (mean of 60)\n", width, height, viewport->width(),
              viewport->height());
  std::printf("%-6s %-10s %10s %14s\n", "zoom", "flag", "step ms", "full repaint ms");

  for (int type : {kTypeImageStitching, kTypeCropping}) {
    g_project.Clear();
    g_project.m_type = type;
    g_project.m_autoStitch = 2;
    for (double zoom : {1.0, 1.0 / 8}) {
      view.SetZoom(zoom);
      view.ScrollTo({0, 0});
      // Flags around the middle of the window.
      const double cx = 800 / zoom, cy = 500 / zoom;
      const CDPointValue flags[4] = {{cx - 300 / zoom, cy - 200 / zoom}, {cx + 300 / zoom, cy - 200 / zoom},
                                     {cx - 300 / zoom, cy + 200 / zoom}, {cx + 300 / zoom, cy + 200 / zoom}};
      for (int k = 0; k < 4; ++k) {
        record.SetFlagA(k, flags[k]);
        record.SetFlagB(k, flags[k]);
      }
      record.m_flagCount = 4;
      view.LoadFlagIcons();
      // Every flag takes part here, whatever its neighbours.
      for (int k = 0; k < 4; ++k) doc.SetFlagSkip(k, 0);
      view.LoadFlagsFromImage();
      view.viewport()->repaint();
      QCoreApplication::processEvents();

      const QPoint start(500, 300);
      SendMouse(viewport, QEvent::MouseButtonPress, start, Qt::LeftButton);
      QCoreApplication::processEvents();
      constexpr int kSteps = 60;
      auto t0 = std::chrono::steady_clock::now();
      for (int i = 1; i <= kSteps; ++i) {
        SendMouse(viewport, QEvent::MouseMove, start + QPoint(i * 3, i * 2), Qt::LeftButton);
        QCoreApplication::processEvents();
      }
      const double step = bench::Seconds(t0) * 1000 / kSteps;
      SendMouse(viewport, QEvent::MouseButtonRelease, start + QPoint(kSteps * 3, kSteps * 2), Qt::NoButton);
      QCoreApplication::processEvents();
      if (record.GetFlagA(0).x == flags[0].x) {
        std::fprintf(stderr, "the flag did not move\n");
        return 1;
      }

      t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < kSteps; ++i) viewport->repaint();
      const double full = bench::Seconds(t0) * 1000 / kSteps;
      std::printf("%-6s %-10s %10.2f %14.2f\n", zoom < 1 ? "1/8" : "1", type == kTypeCropping ? "crop" : "corner", step,
                  full);
    }
  }
  std::printf("peak resident %ld MB\n", bench::PeakResidentKb() / 1024);
  g_project.Clear();
  return 0;
}
