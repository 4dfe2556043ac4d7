// The view of an image window: shows the bitmap at a zoom inside a scrolling
// area, over a grey background, and offers zoom, fit and the context menu.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <map>
#include <memory>

namespace rovane {

class CImageDoc;
class ImageViewTool;

// The limits of the zoom steps.
constexpr double kMinZoom = 1.0 / 16.0;
constexpr double kMaxZoom = 16.0;

// The next zoom step in and out from `zoom` (powers of two, within the limits).
double NextZoomIn(double zoom);
double NextZoomOut(double zoom);
// The zoom that fits an image into a window rectangle of `windowWidth` x
// `windowHeight` (less a 2-pixel margin, at least 30 pixels each way).
double FitZoom(int imageWidth, int imageHeight, int windowWidth, int windowHeight);
// A window title with its zoom: up to the last blank, then the zoom in percent
// ("image #1: a.jpg @ 200%"); without a blank " @ n%" is appended.
QString ZoomTitle(const QString& title, double zoom);

class CImageView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit CImageView(CImageDoc& doc, QWidget* parent = nullptr);
  ~CImageView() override;

  CImageDoc& Document() const { return m_doc; }
  double Zoom() const { return m_zoom; }
  // Sets the zoom as it stands (a fit may lie outside the steps' limits),
  // retitles and repaints.
  void SetZoom(double zoom);
  QPoint ScrollPosition() const;
  void ScrollTo(QPoint position);

  void FitToWindow();
  // Scroll ranges for the zoomed image; then shrinks the window around the
  // view when the image is smaller (it never grows the window).
  void UpdateScrollSizes();
  void OnZoomIn();
  void OnZoomOut();
  void UpdateZoomTitle();

  // The flag tool's operations (nothing without a tool).
  void DrawFlags();
  void LoadFlagIcons();
  void PlaceDefaultFlags();
  void LoadFlagsFromImage();
  void CopyFlagsFromImage();
  void MoveFlagTo(int index, double x, double y);
  void OnActivateImage();
  void OnDeactivateImage();
  ImageViewTool* Tool() const { return m_tool.get(); }

  // The image commands: Image Size, Sharpen, Unsharpen and Copy.
  void OnImageSize();
  void OnSharpen();
  void OnUnsharpen();
  void OnEditCopy();
  // Scales the flags of the view's image by `factor` after a resample, from
  // where the view shows them, into the image record.
  void ScaleFlags(double factor);

  // Forgets what was drawn from the bitmap (after it changed).
  void ImageChanged();

  // Viewport position of an image point, and back (no rounding).
  QPointF ImageToViewport(QPointF imagePoint) const;
  QPointF ViewportToImage(QPointF viewportPoint) const;

  // Paints the part `exposed` (viewport pixels) of the zoomed image with the
  // background around it. The paint event's body; benchmarks call it directly.
  void PaintImage(QPainter& painter, const QRect& exposed);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Scroll ranges and steps for the current zoom and viewport.
  void UpdateScrollBars();
  // The image reduced by `factor` (a power of two), built once and kept.
  const QImage& Reduction(int factor);

  CImageDoc& m_doc;
  double m_zoom = 1.0;
  std::unique_ptr<ImageViewTool> m_tool;
  std::map<int, QImage> m_reductions;
};

}  // namespace rovane
