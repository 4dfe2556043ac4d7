#include "imagewin/ImageView.h"

#include <QContextMenuEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/RasterImage.h"
#include "imagewin/Globals.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImageViewTool.h"
#include "imagewin/ImageWindowHost.h"
#include "imagewin/RasterQImage.h"

namespace rovane {

namespace {

const QColor kBackground(110, 110, 110);

// The nearest power of two to `zoom` held within the limits.
double NearestPowerOfTwo(double zoom) {
  const double z = std::clamp(zoom, kMinZoom, kMaxZoom);
  return std::pow(2.0, std::floor(std::log2(z) + 0.5));
}

// The power-of-two reduction drawn from at `zoom`: the largest whose pixels
// are still no larger than a screen pixel (zoom x factor <= 1); 1 at zoom 1
// and above.
int ReductionFactor(double zoom) {
  if (zoom >= 1.0 || zoom <= 0.0) return 1;
  int factor = 1;
  while (factor < (1 << 20) && zoom * factor * 2 <= 1.0 + 1e-9) factor *= 2;
  return factor;
}

// Halves one row pair of `w` pixels into `out`: each new pixel the mean of
// the (up to four) pixels it covers. The two rows are summed first in one
// straight pass the compiler vectorises; the column pairs are then added
// without bounds checks, the odd last column counting twice as the mean of four
// asks. `sums` holds at least w x bpp entries.
void HalveRowPair(const uchar* r0, const uchar* r1, int w, int bpp, uint16_t* sums, uchar* out) {
  const int n = w * bpp;
  for (int i = 0; i < n; ++i) sums[i] = static_cast<uint16_t>(r0[i] + r1[i]);
  const int pairs = w / 2;
  if (bpp == 1) {
    for (int x = 0; x < pairs; ++x) out[x] = static_cast<uchar>((sums[2 * x] + sums[2 * x + 1] + 2) >> 2);
  } else {
    for (int x = 0; x < pairs; ++x) {
      const uint16_t* p = sums + 6 * x;
      out[3 * x] = static_cast<uchar>((p[0] + p[3] + 2) >> 2);
      out[3 * x + 1] = static_cast<uchar>((p[1] + p[4] + 2) >> 2);
      out[3 * x + 2] = static_cast<uchar>((p[2] + p[5] + 2) >> 2);
    }
  }
  if (w % 2 != 0)
    for (int c = 0; c < bpp; ++c) out[pairs * bpp + c] = static_cast<uchar>((2 * sums[(w - 1) * bpp + c] + 2) >> 2);
}

// `source` halved `halvings` times over, each halving rounding its means (the
// odd last row, like the odd last column, counting twice). The halvings run
// row by row in small buffers rather than one whole image after the other, so
// the large source is read once and no intermediate image is written.
QImage Reduce(const QImage& source, int halvings) {
  const int bpp = source.format() == QImage::Format_Grayscale8 ? 1 : 3;
  std::vector<int> widths{source.width()}, heights{source.height()};
  for (int k = 1; k <= halvings; ++k) {
    widths.push_back((widths.back() + 1) / 2);
    heights.push_back((heights.back() + 1) / 2);
  }
  QImage out(widths.back(), heights.back(), source.format());
  if (out.isNull() || halvings < 1) return out;
  // Taken once here: scanLine() on a shared-capable image checks for a
  // detach at every call.
  uchar* const outBits = out.bits();
  const qsizetype outStride = out.bytesPerLine();
#pragma omp parallel
  {
    std::vector<uint16_t> sums(static_cast<size_t>(widths[0]) * bpp);
    // Two rows of each level between the source and the result.
    std::vector<std::vector<uchar>> rows(2 * static_cast<size_t>(halvings));
    for (int k = 1; k < halvings; ++k)
      for (int i = 0; i < 2; ++i) rows[2 * k + i].resize(static_cast<size_t>(widths[k]) * bpp);
    // Row y of level k, computed into `into` unless it is a source row.
    auto rowAt = [&](auto&& self, int k, int y, uchar* into) -> const uchar* {
      if (k == 0) return source.constScanLine(y);
      const uchar* r0 = self(self, k - 1, 2 * y, rows[2 * (k - 1)].data());
      const uchar* r1 =
          2 * y + 1 < heights[k - 1] ? self(self, k - 1, 2 * y + 1, rows[2 * (k - 1) + 1].data()) : r0;
      HalveRowPair(r0, r1, widths[k - 1], bpp, sums.data(), into);
      return into;
    };
    // Small chunks handed out as threads come free: on a busy machine one
    // late thread would otherwise hold up the paint.
#pragma omp for schedule(dynamic, 4)
    for (int y = 0; y < heights.back(); ++y) rowAt(rowAt, halvings, y, outBits + y * outStride);
  }
  return out;
}

}  // namespace

double NextZoomIn(double zoom) {
  if (zoom >= kMaxZoom) return zoom;
  const double z = std::clamp(zoom, kMinZoom, kMaxZoom);
  const double p = NearestPowerOfTwo(zoom);
  return std::clamp(p > z + 0.0001 ? p : 2 * p, kMinZoom, kMaxZoom);
}

double NextZoomOut(double zoom) {
  if (zoom <= kMinZoom) return zoom;
  const double z = std::clamp(zoom, kMinZoom, kMaxZoom);
  const double p = NearestPowerOfTwo(zoom);
  return std::clamp(p >= z - 0.0001 ? p / 2 : p, kMinZoom, kMaxZoom);
}

double FitZoom(int imageWidth, int imageHeight, int windowWidth, int windowHeight) {
  if (imageWidth <= 0 || imageHeight <= 0) return 1.0;
  const double w = windowWidth - 4 <= 30 ? 30 : windowWidth - 4;
  const double h = windowHeight - 4 <= 30 ? 30 : windowHeight - 4;
  const double zx = w / imageWidth;
  const double zy = h / imageHeight;
  return zx > zy ? zy : zx;
}

QString ZoomTitle(const QString& title, double zoom) {
  char percent[64];
  std::snprintf(percent, sizeof percent, "%.0f%%", zoom * 100.0);
  const qsizetype blank = title.lastIndexOf(QLatin1Char(' '));
  if (blank < 0) return title + QStringLiteral(" @ ") + QLatin1String(percent);
  return title.left(blank + 1) + QLatin1String(percent);
}

CImageView::CImageView(CImageDoc& doc, QWidget* parent) : QAbstractScrollArea(parent), m_doc(doc) {
  viewport()->setAutoFillBackground(false);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  m_doc.AttachView(this);
  m_tool = MakeImageViewTool(*this);
  connect(&m_doc, &CImageDoc::imageChanged, this, &CImageView::ImageChanged);
}

CImageView::~CImageView() {
  if (m_doc.View() == this) m_doc.AttachView(nullptr);
}

void CImageView::SetZoom(double zoom) {
  if (!(zoom > 0.0)) return;
  m_zoom = zoom;
  UpdateZoomTitle();
  UpdateScrollBars();
  viewport()->update();
}

QPoint CImageView::ScrollPosition() const {
  return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CImageView::ScrollTo(QPoint position) {
  horizontalScrollBar()->setValue(position.x());
  verticalScrollBar()->setValue(position.y());
}

QPointF CImageView::ImageToViewport(QPointF p) const { return p * m_zoom - QPointF(ScrollPosition()); }

QPointF CImageView::ViewportToImage(QPointF p) const { return (p + QPointF(ScrollPosition())) / m_zoom; }

void CImageView::UpdateScrollBars() {
  int zw = 0, zh = 0;
  m_doc.GetZoomedSize(zw, zh);
  // The page from the room inside the frame, not from the viewport as it now
  // is: bars shown for a larger zoom would otherwise keep themselves (and
  // cut the image) after a zoom that fits the room without them. A bar is
  // taken only where the image is larger than the room, and taking one can
  // make the other needed.
  const QSize room = contentsRect().size();
  const int barWidth = verticalScrollBar()->sizeHint().width();
  const int barHeight = horizontalScrollBar()->sizeHint().height();
  bool across = zw > room.width();
  bool down = zh > room.height();
  if (across && !down) down = zh > room.height() - barHeight;
  if (down && !across) across = zw > room.width() - barWidth;
  const QSize page(std::max(0, room.width() - (down ? barWidth : 0)),
                   std::max(0, room.height() - (across ? barHeight : 0)));
  horizontalScrollBar()->setRange(0, across ? std::max(0, zw - page.width()) : 0);
  verticalScrollBar()->setRange(0, down ? std::max(0, zh - page.height()) : 0);
  horizontalScrollBar()->setPageStep(page.width());
  verticalScrollBar()->setPageStep(page.height());
  horizontalScrollBar()->setSingleStep(std::max(1, page.width() / 8));
  verticalScrollBar()->setSingleStep(std::max(1, page.height() / 8));
}

void CImageView::FitToWindow() {
  const CRasterImage& bitmap = m_doc.Bitmap();
  if (!bitmap.IsLoaded()) return;
  m_zoom = FitZoom(bitmap.Width(), bitmap.Height(), width(), height());
  UpdateZoomTitle();
  UpdateScrollBars();
  viewport()->update();
}

void CImageView::UpdateScrollSizes() {
  UpdateScrollBars();
  auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
  if (!frame || !frame->isVisible()) return;
  int zw = 0, zh = 0;
  m_doc.GetZoomedSize(zw, zh);
  const int border = 2 * frameWidth();
  // The view the whole zoomed image needs, with a scroll bar where the image
  // is still larger than the view.
  QSize wanted(zw + border, zh + border);
  const bool needsHorizontal = zw > width() - border;
  const bool needsVertical = zh > height() - border;
  if (needsHorizontal) wanted.rheight() += horizontalScrollBar()->sizeHint().height();
  if (needsVertical) wanted.rwidth() += verticalScrollBar()->sizeHint().width();
  const QSize shrunk = size().boundedTo(wanted);
  if (shrunk == size()) return;
  frame->resize((frame->size() - (size() - shrunk)).expandedTo(frame->minimumSizeHint()));
}

void CImageView::OnZoomIn() {
  if (m_zoom >= kMaxZoom) return;
  const QPoint old = ScrollPosition();
  const QSize client = viewport()->size();
  m_zoom = NextZoomIn(m_zoom);
  UpdateZoomTitle();
  QPoint target((old.x() + client.width() / 4) * 2, (old.y() + client.height() / 4) * 2);
  double fx = 0.0, fy = 0.0;
  if (m_tool && m_doc.Record() && g_lastMovedFlag >= 0 && m_tool->FlagPoint(g_lastMovedFlag, fx, fy)) {
    target = QPoint(static_cast<int>(std::max(0.0, fx * m_zoom - client.width() / 2)),
                    static_cast<int>(std::max(0.0, fy * m_zoom - client.height() / 2)));
  }
  UpdateScrollBars();
  ScrollTo(target);
  viewport()->update();
}

void CImageView::OnZoomOut() {
  if (m_zoom <= kMinZoom) return;
  const QPoint old = ScrollPosition();
  const QSize client = viewport()->size();
  m_zoom = NextZoomOut(m_zoom);
  UpdateZoomTitle();
  UpdateScrollBars();
  ScrollTo(QPoint((old.x() - client.width() / 2) / 2, (old.y() - client.height() / 2) / 2));
  viewport()->update();
}

void CImageView::UpdateZoomTitle() { m_doc.SetTitle(ZoomTitle(m_doc.Title(), m_zoom)); }

void CImageView::DrawFlags() { viewport()->update(); }

void CImageView::LoadFlagIcons() {
  if (m_tool) m_tool->LoadFlagIcons(*this);
}

void CImageView::CopyFlagsFromImage() {
  if (m_tool) m_tool->CopyFlagsFromImage(*this);
}

void CImageView::MoveFlagTo(int index, double x, double y) {
  if (m_tool) m_tool->MoveFlagTo(*this, index, x, y);
}

void CImageView::PlaceDefaultFlags() {
  if (m_tool) m_tool->PlaceDefaultFlags(*this);
}

void CImageView::LoadFlagsFromImage() {
  if (m_tool) m_tool->LoadFlagsFromImage(*this);
}

void CImageView::OnActivateImage() {
  if (m_tool) m_tool->OnActivateImage(*this);
}

void CImageView::OnDeactivateImage() {
  if (m_tool) m_tool->OnDeactivateImage(*this);
}

void CImageView::ImageChanged() {
  m_reductions.clear();
  viewport()->update();
}

const QImage& CImageView::Reduction(int factor) {
  auto it = m_reductions.find(factor);
  if (it != m_reductions.end()) return it->second;
  // From the nearest finer copy already built, else from the image itself;
  // only the copy asked for is kept. Every road gives the same pixels.
  int from = factor / 2;
  while (from > 1 && m_reductions.find(from) == m_reductions.end()) from /= 2;
  int halvings = 0;
  for (int f = from; f < factor; f *= 2) ++halvings;
  QImage reduced = from == 1 ? Reduce(WrapRaster(m_doc.Bitmap()), halvings) : Reduce(m_reductions[from], halvings);
  return m_reductions.emplace(factor, std::move(reduced)).first->second;
}

void CImageView::PaintImage(QPainter& painter, const QRect& exposed) {
  painter.fillRect(exposed, kBackground);
  const CRasterImage& bitmap = m_doc.Bitmap();
  if (!bitmap.IsLoaded()) return;
  int zw = 0, zh = 0;
  m_doc.GetZoomedSize(zw, zh);
  const QPoint scroll = ScrollPosition();
  const QRect target = exposed & QRect(-scroll.x(), -scroll.y(), zw, zh);
  if (target.isEmpty()) return;

  const int factor = ReductionFactor(m_zoom);
  const QImage full = factor == 1 ? WrapRaster(bitmap) : QImage();
  const QImage& source = factor == 1 ? full : Reduction(factor);
  if (source.isNull()) return;
  // Whole source pixels covering the target, drawn unsmoothed: each screen
  // pixel shows the one source pixel under it.
  const double scale = m_zoom * factor;
  const int x0 = std::max(0, static_cast<int>(std::floor((target.left() + scroll.x()) / scale)));
  const int y0 = std::max(0, static_cast<int>(std::floor((target.top() + scroll.y()) / scale)));
  const int x1 = std::min(source.width(), static_cast<int>(std::ceil((target.right() + 1 + scroll.x()) / scale)));
  const int y1 = std::min(source.height(), static_cast<int>(std::ceil((target.bottom() + 1 + scroll.y()) / scale)));
  if (x1 <= x0 || y1 <= y0) return;
  const QRectF destination(x0 * scale - scroll.x(), y0 * scale - scroll.y(), (x1 - x0) * scale, (y1 - y0) * scale);
  const QRect imageRect(-scroll.x(), -scroll.y(), zw, zh);
  painter.save();
  // The last image pixel may reach past the truncated zoomed size: clip it
  // there, and only there (a clip slows the raster engine's scaling).
  if (!QRectF(imageRect).contains(destination)) painter.setClipRect(imageRect, Qt::IntersectClip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(destination, source, QRectF(x0, y0, x1 - x0, y1 - y0));
  painter.restore();
}

void CImageView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  PaintImage(painter, event->rect());
  if (m_tool) m_tool->Paint(*this, painter, event->rect());
}

void CImageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void CImageView::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

void CImageView::contextMenuEvent(QContextMenuEvent* event) {
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    if (QMdiArea* area = frame->mdiArea()) area->setActiveSubWindow(frame);
  }
  viewport()->repaint();
  QMenu menu(this);
  m_doc.Host().FillImageContextMenu(menu);
  if (!menu.isEmpty()) menu.exec(event->globalPos());
}

void CImageView::mousePressEvent(QMouseEvent* event) {
  if (!m_tool || !m_tool->MousePress(*this, *event)) QAbstractScrollArea::mousePressEvent(event);
}

void CImageView::mouseMoveEvent(QMouseEvent* event) {
  if (!m_tool || !m_tool->MouseMove(*this, *event)) QAbstractScrollArea::mouseMoveEvent(event);
}

void CImageView::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_tool || !m_tool->MouseRelease(*this, *event)) QAbstractScrollArea::mouseReleaseEvent(event);
}

}  // namespace rovane
