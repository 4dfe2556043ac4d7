// Repaint of an image window's view: a 1600 x 1000 viewport over a 20000 x
// 15000 colour image at zoom 1/16, 1 and 16, scrolled across the image. The
// view's paint body (the wrapped rows, or below zoom 1 its cached halvings)
// is timed beside a plain QPainter::drawImage of the same rectangle from the
// full image, drawn into the same target.
// Usage: bench_imageview [WIDTH HEIGHT]
#include <QApplication>
#include <QMdiArea>
#include <QPainter>
#include <cstdio>
#include <cstdlib>

#include "bench/BenchImageHost.h"
#include "bench/BenchSupport.h"
#include "core/RasterImage.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImageView.h"
#include "imagewin/ImageWindowHost.h"
#include "imagewin/RasterQImage.h"
#include "imagewin/StatusBar.h"

using namespace rovane;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int width = argc > 2 ? std::atoi(argv[1]) : 20000;
  const int height = argc > 2 ? std::atoi(argv[2]) : 15000;
  const QSize viewportSize(1600, 1000);

  bench::BenchHost host;
  CImageDoc doc(host, nullptr);
  if (!bench::CreatePatterned(doc.Bitmap(), width, height)) return 1;
  CImageView view(doc);
  view.resize(viewportSize);
  view.show();
  for (int i = 0; i < 3 && view.viewport()->size() != viewportSize; ++i) {
    QCoreApplication::processEvents();
    view.resize(view.size() + (viewportSize - view.viewport()->size()));
    QCoreApplication::processEvents();
  }
  if (view.viewport()->size() != viewportSize) {
    std::fprintf(stderr, "viewport is %d x %d\n", view.viewport()->width(), view.viewport()->height());
    return 1;
  }

  QImage target(viewportSize, QImage::Format_RGB32);
  const QImage full = WrapRaster(doc.Bitmap());
  const QRect exposed(QPoint(0, 0), viewportSize);
  std::printf("image %d x %d, viewport %d x %d, ms per repaint (mean over the positions)\n", width, height,
              viewportSize.width(), viewportSize.height());
  std::printf("%-8s %10s %12s %12s\n", "zoom", "first ms", "view ms", "drawImage ms");

  for (double zoom : {1.0 / 16, 1.0, 16.0}) {
    view.SetZoom(zoom);
    int zw = 0, zh = 0;
    doc.GetZoomedSize(zw, zh);
    const int maxX = std::max(0, zw - viewportSize.width());
    const int maxY = std::max(0, zh - viewportSize.height());
    constexpr int kPositions = 24;

    // The first repaint builds what the view keeps (the halvings below zoom 1).
    view.ScrollTo(QPoint(maxX / 2, maxY / 2));
    auto start = std::chrono::steady_clock::now();
    {
      QPainter painter(&target);
      view.PaintImage(painter, exposed);
    }
    const double first = bench::Seconds(start) * 1000;

    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPositions; ++i) {
      view.ScrollTo(QPoint(maxX * i / (kPositions - 1), maxY * (kPositions - 1 - i) / (kPositions - 1)));
      QPainter painter(&target);
      view.PaintImage(painter, exposed);
    }
    const double ours = bench::Seconds(start) * 1000 / kPositions;

    // The peer: the same rectangle drawn straight from the full image.
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPositions; ++i) {
      const QPointF scroll(maxX * i / (kPositions - 1), maxY * (kPositions - 1 - i) / (kPositions - 1));
      QPainter painter(&target);
      painter.fillRect(exposed, QColor(110, 110, 110));
      const QRectF source(scroll / zoom, QSizeF(viewportSize) / zoom);
      const QRectF clipped = source & QRectF(0, 0, width, height);
      painter.drawImage(QRectF((clipped.topLeft() - source.topLeft()) * zoom, clipped.size() * zoom), full, clipped);
    }
    const double peer = bench::Seconds(start) * 1000 / kPositions;
    std::printf("%-8s %10.1f %12.2f %12.2f\n", zoom < 1 ? "1/16" : zoom == 1 ? "1" : "16", first, ours, peer);
  }
  std::printf("peak resident %ld MB\n", bench::PeakResidentKb() / 1024);
  return 0;
}
