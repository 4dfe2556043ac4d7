// Printing an image window seen whole to a PDF file, and its print preview,
// over a number of pages: one mode per process so that bench/print.sh can
// read each one's time and peak memory.
//   none     only makes the picture (the baseline of qtpdf)
//   view     makes it and shows it in an image window (the baseline of ours)
//   pdf      prints the view's visible part to OUT through the print code
//   preview  renders the print preview of it, facing pages above one page
//   qtpdf    the peer: a plain QPainter on a QPrinter drawing the same slices
//            from a QImage of its own to OUT
//   qtpreview  the peer of preview: the same preview drawn that way
//   ppm      writes the picture to OUT for the outside peers
// Usage: bench_print MODE PAGES OUT [WIDTH HEIGHT]
#include <QApplication>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "bench/BenchImageHost.h"
#include "bench/BenchSupport.h"
#include "core/RasterImage.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImagePrinting.h"
#include "imagewin/ImageView.h"

using namespace rovane;

namespace {

void SetUpPdf(QPrinter& printer, const char* out) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setOutputFileName(QString::fromLocal8Bit(out));
}

bool WritePpm(const CRasterImage& image, const char* out) {
  std::ofstream file(out, std::ios::binary);
  file << "P6\n" << image.Width() << " " << image.Height() << "\n255\n";
  std::string rgb(static_cast<size_t>(image.Width()) * 3, '\0');
  for (int y = 0; y < image.Height(); ++y) {
    const uint8_t* row = image.Row(y);
    for (int x = 0; x < image.Width(); ++x) {
      rgb[3 * x] = static_cast<char>(row[3 * x + 2]);
      rgb[3 * x + 1] = static_cast<char>(row[3 * x + 1]);
      rgb[3 * x + 2] = static_cast<char>(row[3 * x]);
    }
    file.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
  }
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_print none|view|pdf|preview|qtpdf|qtpreview|ppm PAGES OUT [WIDTH HEIGHT]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::string mode = argv[1];
  const double pages = std::atof(argv[2]);
  const char* out = argv[3];
  const int width = argc > 5 ? std::atoi(argv[4]) : 20000;
  const int height = argc > 5 ? std::atoi(argv[5]) : 15000;

  // The print step, timed; `print` draws the pages on the printer it is given.
  auto run = [&](QPrinter& printer, const PrintLayout& layout, const std::function<bool(QPrinter&)>& print) {
    const auto start = std::chrono::steady_clock::now();
    if (mode == "pdf" || mode == "qtpdf") {
      if (!print(printer)) return false;
    } else {
      // What the preview dialog holds: the pages recorded, then drawn on screen.
      QPrintPreviewWidget preview(&printer);
      if (layout.MaximumPages() > 1.0 && pages > 1.0) preview.setViewMode(QPrintPreviewWidget::FacingPagesView);
      QObject::connect(&preview, &QPrintPreviewWidget::paintRequested, &preview,
                       [&](QPrinter* target) { print(*target); });
      preview.resize(1200, 900);
      preview.show();
      preview.updatePreview();
      QCoreApplication::processEvents();
      const QPixmap shown = preview.grab();
      if (shown.isNull() || preview.pageCount() != layout.PageCount()) return false;
    }
    std::printf("%s %.2f pages: %.2f s in the step\n", mode.c_str(), pages, bench::Seconds(start));
    return true;
  };

  if (mode == "qtpdf" || mode == "qtpreview") {
    // The same pixels in a QImage that Qt owns, drawn in the same slices.
    QImage picture(width, height, QImage::Format_BGR888);
    if (picture.isNull()) return 1;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) bench::NoiseRow(picture.scanLine(y), width, y);
    QPrinter printer(QPrinter::HighResolution);
    SetUpPdf(printer, out);
    PrintLayout layout;
    const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
    layout.SetPage(page.width(), page.height(), printer.resolution(), printer.resolution());
    layout.SetPart({0, 0, width, height});
    layout.SetPages(pages);
    const bool done = run(printer, layout, [&](QPrinter& target) {
      QPainter painter(&target);
      for (int n = 1; n <= layout.PageCount(); ++n) {
        if (n > 1) target.newPage();
        const PrintRect s = layout.Slice(n);
        const PrintRect d = layout.Destination(n);
        painter.drawImage(QRect(d.left, d.top, d.Width(), d.Height()), picture,
                          QRect(s.left, s.top, s.Width(), s.Height()));
      }
      return painter.end();
    });
    return done ? 0 : 1;
  }

  bench::BenchHost host;
  CImageDoc doc(host, nullptr);
  if (!bench::CreatePatterned(doc.Bitmap(), width, height)) return 1;
  if (mode == "none") return 0;
  if (mode == "ppm") return WritePpm(doc.Bitmap(), out) ? 0 : 1;

  // The window shows the whole picture at 1/16.
  CImageView view(doc);
  view.resize(1400, 1000);
  view.show();
  QCoreApplication::processEvents();
  view.SetZoom(1.0 / 16);
  view.ScrollTo(QPoint(0, 0));
  // Drawn once, as on screen: the view keeps what it draws from.
  view.repaint();
  QPrinter printer(QPrinter::HighResolution);
  SetUpPdf(printer, out);
  PrintLayout layout;
  if (!LayoutForPrinter(view, printer, layout)) return 1;
  const PrintRect part = layout.Part();
  if (part.Width() != width || part.Height() != height) {
    std::fprintf(stderr, "the view shows %d x %d of the picture\n", part.Width(), part.Height());
    return 1;
  }
  if (mode == "view") return 0;
  layout.SetPages(pages);

  if (mode != "pdf" && mode != "preview") {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  return run(printer, layout, [&](QPrinter& target) { return PrintPages(doc.Bitmap(), target, layout); }) ? 0 : 1;
}
