#include "imagewin/ImagePrinting.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <cmath>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImageView.h"
#include "imagewin/PrintSizeDialog.h"
#include "imagewin/RasterQImage.h"

namespace rovane {

namespace {
// The printer refused to start the job.
constexpr int kPrinterNotStarted = 25;

void ReportPrinterNotStarted() {
  g_errorStatus.Fail(kPrinterNotStarted);
  g_errorStatus.Report();
}

DirectPrinterChooser& InstalledChooser() {
  static DirectPrinterChooser chooser;
  return chooser;
}

// Where a job without the dialog goes; false when there is nowhere.
bool DirectTarget(QPrinter& printer) {
  if (printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty()) return true;
  const DirectPrinterChooser& chooser = InstalledChooser();
  return chooser ? chooser(printer) : UseDefaultPrinter(printer);
}

}  // namespace

bool UseDefaultPrinter(QPrinter& printer) {
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) return false;
  printer.setOutputFileName(QString());
  printer.setOutputFormat(QPrinter::NativeFormat);
  printer.setPrinterName(info.printerName());
  return printer.outputFormat() == QPrinter::NativeFormat;
}

void SetDirectPrinterChooser(DirectPrinterChooser chooser) { InstalledChooser() = std::move(chooser); }

bool LayoutForPrinter(const CImageView& view, const QPrinter& printer, PrintLayout& layout) {
  const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
  const int dpi = printer.resolution();
  const CRasterImage& bitmap = view.Document().Bitmap();
  const QPoint scroll = view.ScrollPosition();
  const QRect client = view.viewport()->rect();
  const PrintRect visible{scroll.x(), scroll.y(), scroll.x() + client.width(), scroll.y() + client.height()};
  const PrintRect part = PrintLayout::PartFromView(visible, view.Zoom(), bitmap.Width(), bitmap.Height());
  if (!layout.SetPage(page.width(), page.height(), dpi, dpi) || part.Empty()) {
    GetNotifier().ShowMessage("Printer error", Notifier::Icon::Exclamation);
    return false;
  }
  layout.SetPart(part);
  return true;
}

bool PrintPages(const CRasterImage& bitmap, QPrinter& printer, const PrintLayout& layout) {
  QPainter painter;
  if (!painter.begin(&printer)) {
    ReportPrinterNotStarted();
    return false;
  }
  // Wrapped, not copied: the bitmap stays as it is while the job runs.
  const QImage picture = WrapRaster(bitmap);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (int n = 1; n <= layout.PageCount(); ++n) {
    if (n > 1) printer.newPage();
    const PrintRect s = layout.Slice(n);
    const PrintRect d = layout.Destination(n);
    painter.drawImage(QRect(d.left, d.top, d.Width(), d.Height()), picture,
                      QRect(s.left, s.top, s.Width(), s.Height()));
  }
  painter.end();
  return true;
}

namespace {

// The layout for the printer with the pages the user chose; false when the
// job cannot go on, or when a `cancellable` dialog was cancelled.
bool AskLayout(CImageView& view, const QPrinter& printer, PrintLayout& layout, bool cancellable) {
  if (!LayoutForPrinter(view, printer, layout)) return false;
  CPrintSizeDlg size(layout, &view, cancellable);
  if (size.exec() != QDialog::Accepted && cancellable) return false;
  layout = size.Layout();
  return true;
}

}  // namespace

void PrintImage(CImageView& view, QPrinter& printer, bool askPrinter) {
  if (askPrinter) {
    QPrintDialog dialog(&printer, &view);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (dialog.exec() != QDialog::Accepted) return;
  } else if (!DirectTarget(printer)) {
    ReportPrinterNotStarted();
    return;
  }
  PrintLayout layout;
  if (!AskLayout(view, printer, layout, false)) return;
  PrintPages(view.Document().Bitmap(), printer, layout);
}

void PreviewImage(CImageView& view, QPrinter& printer) {
  PrintLayout layout;
  // Nothing is printed yet: Cancel goes back with no preview.
  if (!AskLayout(view, printer, layout, true)) return;
  QPrintPreviewDialog preview(&printer, &view);
  // One page, or the two a wider print can spread over side by side, each
  // whole in the window. (Facing pages would start the first page alone on
  // the right, as a book's first page.)
  if (auto* widget = preview.findChild<QPrintPreviewWidget*>()) {
    widget->setViewMode(layout.MaximumPages() > 1.0 ? QPrintPreviewWidget::AllPagesView
                                                    : QPrintPreviewWidget::SinglePageView);
    widget->setZoomMode(QPrintPreviewWidget::FitInView);
  }
  const CRasterImage& bitmap = view.Document().Bitmap();
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                   [&](QPrinter* target) { PrintPages(bitmap, *target, layout); });
  preview.exec();
}

}  // namespace rovane
