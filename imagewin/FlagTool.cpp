/*
 * Lets a person place and drag an image's flags in its view. CFlagTool keeps the image-coordinate
 * flags in m_cache, their number in m_count and their look in m_look; it loads them from the image
 * record (LoadFlagsFromImage, CopyFlagsFromImage, PlaceDefaultFlags) and writes them back through
 * StoreFlag. A press starts either a flag drag, after the pick and lock checks, or a 360 Wrapping
 * guide drag. Each move updates m_last, and ShownFlags lays that drag over the cache for painting
 * and repainting. A release, or DragEnder when the mouse is lost, ends in FinishDrag: it stores
 * the flags, may run FlagAssistant, re-derives wrapped flags and tells the host. FindFlagPosition
 * and CopyFlagToAll work on the project and its open documents for the host.
 */
#include "imagewin/FlagTool.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <map>

#include "core/ErrorStatus.h"
#include "core/RasterImage.h"
#include "imagewin/Globals.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImageView.h"
#include "imagewin/ImageWindowHost.h"
#include "imagewin/StatusBar.h"
#include "imagewin/WaitCursor.h"
#include "registration/ImageMatcher.h"
#include "registration/Sampling.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper stays at global scope; the
// constructor calls it so the ":/flags/" images load.
static void InitImageWindowResources() { Q_INIT_RESOURCE(imagewin); }

namespace rovane {

namespace {

// Where the flag point lies inside its icon.
constexpr int kIconPointX = 23;
// IconBox subtracts these from the zoomed flag position, so the icon is drawn up and to the left
// of the flag point.
constexpr int kIconPointY = 25;
// The matcher's turning range around a dropped flag, in degrees.
constexpr double kAssistantAngleRange = 36.0;
// The least correlation score (signed squared correlation) of a match the
// assistant moves a flag to: a correlation of about 0.92. Below it the best
// place in the search window is only the least bad one, as when the true
// place lies outside the window, and moving the flag there would carry it
// further from the truth. A true match scores near 1; smooth pictures still
// reach about 0.8 a dozen pixels away from it.
constexpr double kAssistantGoodScore = 0.85;

// Linear search by pointer; -1 when the record is not among the project's images.
int PositionOf(const CImage* record) {
  for (int i = 0; i < g_project.GetImageCount(); ++i)
    if (g_project.GetImage(i) == record) return i;
  return -1;
}

CDPointValue Sanitized(CDPointValue p) { return {FlagCoordinate(p.x), FlagCoordinate(p.y)}; }

// The icon box of a flag at `p` in viewport pixels; empty when it lies beyond
// any screen.
QRect IconBox(CImageView& view, CDPointValue p) {
  const QPoint scroll = view.ScrollPosition();
  // Worked in qint64 because RoundedPixel may saturate to INT_MAX, and subtracting the scroll in
  // int would overflow.
  const qint64 left = static_cast<qint64>(RoundedPixel(p.x * view.Zoom() - kIconPointX)) - scroll.x();
  const qint64 top = static_cast<qint64>(RoundedPixel(p.y * view.Zoom() - kIconPointY)) - scroll.y();
  constexpr qint64 kFar = 1 << 24;
  // Boxes beyond 2^24 pixels come back empty, which Paint and RepaintAround skip; this also keeps
  // the narrowing cast to int in range.
  if (left < -kFar || left > kFar || top < -kFar || top > kFar) return QRect();
  return QRect(static_cast<int>(left), static_cast<int>(top), kFlagIconWidth, kFlagIconHeight);
}

// The part of the segment a-b inside `r`; false when none (or not finite).
bool ClipSegment(QPointF& a, QPointF& b, const QRectF& r) {
  // Liang–Barsky clipping. For example, a (-10, 5) to b (10, 5) against a rect from x 0 to 100
  // gives t0 = 0.5, so a becomes (0, 5).
  if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y())) return false;
  double t0 = 0.0, t1 = 1.0;
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
  for (int i = 0; i < 4; ++i) {
    // A segment parallel to an edge and outside it is dropped at once.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  // a is copied because it is overwritten before b is computed from it.
  const QPointF start = a;
  a = start + QPointF(dx, dy) * t0;
  b = start + QPointF(dx, dy) * t1;
  return true;
}

}  // namespace

// Ends a drag when the window stops getting the mouse: no capture-lost
// message here, so deactivation, lost focus and hiding stand in for it.
class CFlagTool::DragEnder : public QObject {
 public:
  // Parented to the view; the tool's destructor still deletes it first.
  DragEnder(CFlagTool& tool, CImageView& view) : QObject(&view), m_tool(tool), m_view(view) {}
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::WindowDeactivate:
      case QEvent::FocusOut:
      case QEvent::Hide:
        if (m_tool.Dragging()) m_tool.EndDrag(m_view);
        break;
      default: break;
    }
    // Events are only watched, never consumed.
    return false;
  }

 private:
  CFlagTool& m_tool;
  CImageView& m_view;
};

// Every icon starts as unused until LoadFlagIcons runs. The filter goes on both the view and its
// viewport, so deactivation, focus and hide events reach it from either.
CFlagTool::CFlagTool(CImageView& view) : m_doc(view.Document()) {
  InitImageWindowResources();
  m_look.icon.fill(kIconUnused);
  m_ender = new DragEnder(*this, view);
  view.installEventFilter(m_ender);
  view.viewport()->installEventFilter(m_ender);
  // Hovering over a guide line changes the cursor.
  view.viewport()->setMouseTracking(true);
}

// The filter goes with the tool: the view outlives it by its own destructor,
// which still sends events (hiding) to its filters.
CFlagTool::~CFlagTool() { delete m_ender.data(); }

const QPixmap& CFlagTool::IconPixmap(int id) {
  // Loaded on first use and kept for the program's life. A missing resource is cached as a null
  // pixmap, which draws nothing.
  static std::map<int, QPixmap> pixmaps;
  auto it = pixmaps.find(id);
  if (it == pixmaps.end()) it = pixmaps.emplace(id, QPixmap(QStringLiteral(":/flags/%1.png").arg(id))).first;
  return it->second;
}

bool CFlagTool::ShowsRectangle() const {
  // The outline needs flags 0, 1 and 3, so fewer than four flags draw no rectangle.
  return (g_project.m_type == kTypeCropping || g_project.m_type == kType360Wrapping) && m_count > 3;
}

std::array<CDPointValue, kMaxFlags> CFlagTool::ShownFlags() const {
  std::array<CDPointValue, kMaxFlags> flags = m_cache;
  // Until the pointer has moved, the dragged flag is drawn at its stored place.
  if (m_flagDrag && m_moved && m_index >= 0 && m_index < kMaxFlags) {
    const double z = m_doc.GetZoom();
    flags[m_index] = {m_last.x() / z, m_last.y() / z};
    // Moving flag 4 or 5 turns a copy of the frame. The gaps are restored after Build because
    // Build measures them against the unmoved flags 0 and 3; DeriveFlags then keeps the gaps the
    // person set.
    if (g_project.m_type == kType360Wrapping && m_count > 5 && (m_index == 4 || m_index == 5)) {
      WrapFrame frame = m_frame;
      frame.Build(flags.data());
      frame.topGap = m_frame.topGap;
      frame.bottomGap = m_frame.bottomGap;
      frame.DeriveFlags(flags.data());
    }
  } else if (m_guide != 0) {
    const double z = m_doc.GetZoom();
    // The pointer's v coordinate; the guide's flags move to it and keep their own u.
    const double v = m_frame.ToFrame({m_last.x() / z, m_last.y() / z}).y;
    // The top line carries flags 0 and 1, the bottom one flag 3.
    for (int k : {0, 1, 3}) {
      // Guide 1 (bottom) moves only flag 3, and guide 2 (top) moves only flags 0 and 1.
      if ((k == 3) != (m_guide == 1)) continue;
      const CDPointValue q = m_frame.ToFrame(m_cache[k]);
      flags[k] = m_frame.FromFrame({q.x, v});
    }
  }
  return flags;
}

void CFlagTool::Paint(CImageView& view, QPainter& painter, const QRect& exposed) {
  if (!m_doc.Record() || m_count <= 0) return;
  const std::array<CDPointValue, kMaxFlags> flags = ShownFlags();
  const int count = std::min(m_count, kMaxFlags);
  // Drawn from the last flag to the first, so flag 0 ends on top; skip flags are read from the
  // document, where LoadFlagIcons puts them.
  for (int i = count - 1; i >= 0; --i) {
    if (m_doc.FlagSkip(i)) continue;
    const QRect box = IconBox(view, flags[i]);
    if (box.isEmpty() || !box.intersects(exposed)) continue;
    painter.drawPixmap(box.topLeft(), IconPixmap(m_look.icon[i]));
  }
  if (!ShowsRectangle()) return;
  const CropOutline outline = CropOutlineOf(flags[0], flags[1], flags[3]);
  const double z = view.Zoom();
  const QPointF scroll(view.ScrollPosition());
  // One pixel of slack beyond the viewport keeps edge lines; clipping first avoids drawing with
  // huge coordinates at high zoom.
  const QRectF visible = QRectF(view.viewport()->rect()).adjusted(-1, -1, 2, 2);
  painter.save();
  // A white cosmetic pen in Difference mode inverts the pixels beneath, so the outline shows on
  // light and dark images alike.
  painter.setCompositionMode(QPainter::CompositionMode_Difference);
  painter.setPen(QPen(Qt::white, 0));
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (int i = 0; i < 4; ++i) {
    const CDPointValue p = outline.corners[i];
    const CDPointValue q = outline.corners[(i + 1) % 4];
    QPointF a = QPointF(p.x * z, p.y * z) - scroll;
    QPointF b = QPointF(q.x * z, q.y * z) - scroll;
    if (ClipSegment(a, b, visible)) painter.drawLine(QLineF(a, b));
  }
  painter.restore();
}

void CFlagTool::LoadFlagIcons(CImageView& view) {
  CImage* record = m_doc.Record();
  if (!record) return;
  m_look = FlagLookOf(g_project, *record);
  // The document's skip flags are the ones Paint and the document's hit test read.
  for (int k = 0; k < kMaxFlags; ++k) m_doc.SetFlagSkip(k, m_look.skip[k]);
  view.viewport()->update();
}

void CFlagTool::StoreFlag(int k, CDPointValue p) {
  if (k < 0 || k >= kMaxFlags) return;
  // Out-of-range indices are ignored; the cache is updated even when no record is open.
  m_cache[k] = p;
  if (CImage* record = m_doc.Record()) record->SetFlagA(k, p);
}

void CFlagTool::PlaceDefaultFlags(CImageView& view) {
  CImage* record = m_doc.Record();
  if (!record) return;
  int zw = 0, zh = 0;
  m_doc.GetZoomedSize(zw, zh);
  // The visible part of the zoomed image; the defaults are computed in zoomed pixels and divided
  // by the zoom to give image coordinates.
  const QRect visible = QRect(view.ScrollPosition(), view.viewport()->size()) & QRect(0, 0, zw, zh);
  const DefaultFlags d =
      DefaultFlagsOf(g_project, record->m_number, visible.left(), visible.top(), visible.width(), visible.height());
  const double z = view.Zoom();
  for (int k = 0; k < d.count; ++k) {
    const CDPointValue p{d.points[k].x / z, d.points[k].y / z};
    m_cache[k] = p;
    record->SetFlagA(k, p);
    // A and B are set equal, so FindFlagPosition treats each new flag as unplaced until it is
    // moved.
    record->SetFlagB(k, p);
  }
  record->m_flagCount = d.count;
  m_count = d.count;
  if (const int position = PositionOf(record); position >= 0) m_doc.Host().FlagsChanged(position);
  // The wrap frame needs flags 4 and 5, so it is built only with six or more flags.
  if (g_project.m_type == kType360Wrapping && m_count > 5) m_frame.Build(m_cache.data());
  if (g_project.m_type == kTypeCropping || g_project.m_type == kType360Wrapping) OnActivateImage(view);
  view.viewport()->update();
}

void CFlagTool::LoadFlagsFromImage(CImageView& view) {
  CImage* record = m_doc.Record();
  if (!record) return;
  m_count = record->FlagsInUse();
  const CRasterImage& bitmap = m_doc.Bitmap();
  // Flags are clamped to the bitmap and written back to the record, except in 360 Wrapping or
  // while the bitmap is not loaded.
  const bool clamp = g_project.m_type != kType360Wrapping && bitmap.IsLoaded();
  for (int k = 0; k < m_count; ++k) {
    CDPointValue p = Sanitized(record->GetFlagA(k));
    if (clamp) {
      p = {std::clamp(p.x, 0.0, static_cast<double>(bitmap.Width())),
           std::clamp(p.y, 0.0, static_cast<double>(bitmap.Height()))};
      record->SetFlagA(k, p);
    }
    m_cache[k] = p;
  }
  if (g_project.m_type == kType360Wrapping && m_count > 5) m_frame.Build(m_cache.data());
  view.viewport()->update();
}

void CFlagTool::CopyFlagsFromImage(CImageView& view) {
  CImage* record = m_doc.Record();
  if (!record) return;
  m_count = record->FlagsInUse();
  // Unlike LoadFlagsFromImage, this does not clamp, write back or rebuild the wrap frame.
  for (int k = 0; k < m_count; ++k) m_cache[k] = Sanitized(record->GetFlagA(k));
  view.viewport()->update();
}

void CFlagTool::MoveFlagTo(CImageView& view, int index, double x, double y) {
  // Only Cropping moves flags this way; other types ignore the call.
  if (g_project.m_type != kTypeCropping || index < 0 || index >= kMaxFlags) return;
  StoreFlag(index, {x, y});
  m_doc.Host().FlagsChanged(PositionOf(m_doc.Record()));
  if (ShowsRectangle()) ShowRectangleSize();
  view.viewport()->update();
}

void CFlagTool::ShowRectangleSize() {
  // Uses ShownFlags, so the size follows a drag still in progress.
  const std::array<CDPointValue, kMaxFlags> flags = ShownFlags();
  const CropOutline outline = CropOutlineOf(flags[0], flags[1], flags[3]);
  m_rectSize = QSize(outline.width, outline.height);
  m_doc.Host().StatusBar().ShowImageSize(outline.width, outline.height);
}

void CFlagTool::OnActivateImage(CImageView&) {
  if (m_doc.Record() && ShowsRectangle()) ShowRectangleSize();
}

void CFlagTool::OnDeactivateImage(CImageView&) {
  if (m_doc.Record()) m_doc.Host().StatusBar().ClearImageSize();
}

bool CFlagTool::FlagPoint(int index, double& x, double& y) const {
  // Valid indices are 0 up to m_count - 1, capped at kMaxFlags.
  if (index < 0 || index >= std::min(m_count, kMaxFlags)) return false;
  x = m_cache[index].x;
  y = m_cache[index].y;
  return true;
}

QPoint CFlagTool::ZoomedPoint(CImageView& view, QPoint viewportPos) const { return viewportPos + view.ScrollPosition(); }

QRect CFlagTool::PointerRange(CImageView& view) const {
  int zw = 0, zh = 0;
  m_doc.GetZoomedSize(zw, zh);
  // Empty when no part of the image is on screen, which stops FollowPointer.
  return QRect(view.ScrollPosition(), view.viewport()->size()) & QRect(0, 0, zw, zh);
}

bool CFlagTool::MousePress(CImageView& view, QMouseEvent& event) {
  CImage* record = m_doc.Record();
  if (!record || event.button() != Qt::LeftButton) return false;
  // Another press during a drag is consumed without effect.
  if (Dragging()) return true;
  const double z = view.Zoom();
  const QPoint zp = ZoomedPoint(view, event.position().toPoint());
  // In 360 Wrapping a guide line takes the press before any flag.
  if (g_project.m_type == kType360Wrapping && m_count > 5) {
    const int guide = m_frame.GuideAt({zp.x() / z, zp.y() / z}, z);
    if (guide != 0) {
      m_guide = guide;
      m_last = zp;
      view.viewport()->setCursor(Qt::SizeVerCursor);
      return true;
    }
  }
  const int hit = m_doc.HitTestFlag(zp.x(), zp.y(), z);
  // A miss still consumes the press.
  if (hit < 0 || hit >= kMaxFlags) return true;
  if (!FlagPickAllowed(g_project, record->m_number, hit) || (hit < 4 && m_look.lock[hit])) return true;
  g_lastMovedFlag = hit;
  const CDPointValue f = m_cache[hit];
  m_doc.Host().StatusBar().ShowCoordinates(f.x, f.y);
  m_flagDrag = true;
  m_index = hit;
  m_moved = false;
  m_pressPos = event.position().toPoint();
  // The drag starts from the flag's own zoomed position, not the pointer's, so the flag moves by
  // the pointer's offset and does not jump to it.
  m_pressPoint = QPoint(RoundedPixel(f.x * z), RoundedPixel(f.y * z));
  m_last = m_pressPoint;
  // The cursor is hidden so the icon's point marks the position.
  view.viewport()->setCursor(Qt::BlankCursor);
  return true;
}

void CFlagTool::FollowPointer(CImageView& view, QPoint viewportPos) {
  const QRect range = PointerRange(view);
  if (range.isEmpty()) return;
  const std::array<CDPointValue, kMaxFlags> before = ShownFlags();
  // A flag follows the pointer's offset from the press: pressing at viewport (100, 100) on a flag
  // at (90, 95) and moving to (110, 104) gives (100, 99). A guide follows the pointer directly.
  QPoint p = m_guide != 0 ? ZoomedPoint(view, viewportPos) : m_pressPoint + (viewportPos - m_pressPos);
  // Kept within the visible part of the image.
  p.setX(std::clamp(p.x(), range.left(), range.right()));
  p.setY(std::clamp(p.y(), range.top(), range.bottom()));
  // Once moved, the coordinates keep updating even when the pointer returns to the same point.
  if (m_flagDrag && (p != m_last || m_moved)) {
    m_moved = m_moved || p != m_last;
    const double z = view.Zoom();
    m_doc.Host().StatusBar().SetCoordinates(p.x() / z, p.y() / z);
  }
  m_last = p;
  // Repainting around both the old and the new positions erases the old drawing.
  RepaintAround(view, before);
  RepaintAround(view, ShownFlags());
  if (ShowsRectangle()) ShowRectangleSize();
}

void CFlagTool::RepaintAround(CImageView& view, const std::array<CDPointValue, kMaxFlags>& flags) {
  // Only a flag drag has a dragged icon to repaint.
  if (m_index >= 0 && m_index < kMaxFlags && m_flagDrag) {
    const QRect box = IconBox(view, flags[m_index]);
    if (!box.isEmpty()) view.viewport()->update(box);
  }
  if (!ShowsRectangle()) return;
  // The derived flags of a wrapping frame move with flags 4 and 5.
  for (int k : {0, 1, 3}) {
    const QRect box = IconBox(view, flags[k]);
    if (!box.isEmpty()) view.viewport()->update(box);
  }
  // The strips along the rectangle's sides.
  const CropOutline outline = CropOutlineOf(flags[0], flags[1], flags[3]);
  const double z = view.Zoom();
  const QPointF scroll(view.ScrollPosition());
  const QRectF visible = QRectF(view.viewport()->rect()).adjusted(-1, -1, 2, 2);
  for (int i = 0; i < 4; ++i) {
    const CDPointValue p = outline.corners[i];
    const CDPointValue q = outline.corners[(i + 1) % 4];
    QPointF a = QPointF(p.x * z, p.y * z) - scroll;
    QPointF b = QPointF(q.x * z, q.y * z) - scroll;
    if (!ClipSegment(a, b, visible)) continue;
    // Each clipped side is repainted as its bounding box, padded by 2 pixels.
    view.viewport()->update(QRectF(a, b).normalized().adjusted(-2, -2, 2, 2).toAlignedRect());
  }
}

bool CFlagTool::MouseMove(CImageView& view, QMouseEvent& event) {
  if (!m_doc.Record()) return false;
  if (Dragging()) {
    FollowPointer(view, event.position().toPoint());
    return true;
  }
  // Hovering over a guide line shows the resize cursor.
  if (g_project.m_type == kType360Wrapping && m_count > 5) {
    const double z = view.Zoom();
    const QPoint zp = ZoomedPoint(view, event.position().toPoint());
    if (m_frame.GuideAt({zp.x() / z, zp.y() / z}, z) != 0)
      view.viewport()->setCursor(Qt::SizeVerCursor);
    else
      view.viewport()->unsetCursor();
  }
  return false;
}

bool CFlagTool::MouseRelease(CImageView& view, QMouseEvent& event) {
  if (!m_doc.Record() || event.button() != Qt::LeftButton) return false;
  if (!Dragging()) return true;
  // The release point gives the final position before the drag is finished.
  FollowPointer(view, event.position().toPoint());
  FinishDrag(view, true);
  return true;
}

void CFlagTool::EndDrag(CImageView& view) { FinishDrag(view, true); }

void CFlagTool::FinishDrag(CImageView& view, bool assistant) {
  CImage* record = m_doc.Record();
  // A snapshot is taken before the state is cleared, because ShownFlags reads m_flagDrag and
  // m_guide.
  const bool flagDrag = m_flagDrag;
  const int guide = m_guide;
  const int index = m_index;
  const std::array<CDPointValue, kMaxFlags> shown = ShownFlags();
  m_flagDrag = false;
  m_guide = 0;
  view.viewport()->unsetCursor();
  if (!record) return;
  const bool wrapping = g_project.m_type == kType360Wrapping && m_count > 5;
  if (guide != 0) {
    const double z = view.Zoom();
    const double v = m_frame.ToFrame({m_last.x() / z, m_last.y() / z}).y;
    if (guide == 2) {
      StoreFlag(0, shown[0]);
      StoreFlag(1, shown[1]);
      // The new gap is measured in frame v from the guide line to flag 4 (top) or flag 5 (bottom).
      m_frame.topGap = m_frame.f4.y - v;
    } else {
      StoreFlag(3, shown[3]);
      m_frame.bottomGap = v - m_frame.f5.y;
    }
  }
  if (flagDrag) {
    m_doc.Host().StatusBar().ClearCoordinates();
    // An unmoved flag is not stored, but the assistant below still runs for it.
    if (m_moved) StoreFlag(index, shown[index]);
    if (assistant && g_flagAssistant) {
      const WaitCursor wait;
      FlagAssistant(view);
    }
  }
  if (wrapping) {
    const double topGap = m_frame.topGap;
    const double bottomGap = m_frame.bottomGap;
    // The rotation is rebuilt from the stored flags with the gaps kept, flags 0, 1 and 3 are
    // derived and stored, then Build runs again so f0 to f5 and both gaps match what was stored.
    m_frame.Build(m_cache.data());
    m_frame.topGap = topGap;
    m_frame.bottomGap = bottomGap;
    std::array<CDPointValue, kMaxFlags> derived = m_cache;
    m_frame.DeriveFlags(derived.data());
    for (int k : {0, 1, 3}) StoreFlag(k, derived[k]);
    m_frame.Build(m_cache.data());
  }
  m_moved = false;
  view.viewport()->update();
  if (ShowsRectangle()) ShowRectangleSize();
  const int position = PositionOf(record);
  m_doc.Host().FlagsChanged(position);
  // With the flag lock on, a Cropping drag copies the dragged flag to every image.
  if (flagDrag && g_project.m_type == kTypeCropping && g_project.m_flagLock)
    m_doc.Host().CopyFlagToAllImages(position, index);
  m_doc.Host().SetProjectModified(true);
}

int CFlagTool::FlagAssistant(CImageView& view) {
  CImage* record = m_doc.Record();
  const int k = m_index;
  // Cropping has no assistant.
  if (!record || g_project.m_type == kTypeCropping || k < 0 || k >= kMaxFlags) return 0;
  ImageWindowHost& host = m_doc.Host();
  const FlagPartners partners = FlagPartnersOf(g_project.Layout(), record->m_number, k);
  const CRasterImage* partnerBitmap = nullptr;
  CDPointValue partnerPoint;
  bool found = false;
  // The first partner image whose flag has been placed is used.
  for (int i = 0; i < partners.count && !found; ++i)
    found = host.GetFlagPosition(partners.candidates[i].number, partners.candidates[i].flag, partnerBitmap,
                                 partnerPoint);
  if (!found || !partnerBitmap) return 0;

  SamplePoint samples[CFlagSearchContext::kPatternSize]{};
  int count = 0;
  CFlagSearchContext context;
  context.FlagPatternSamples(*partnerBitmap, partnerPoint, samples, CFlagSearchContext::kPatternSize, count);
  // Fewer than 50 pattern samples are too few to match, so the drop stands without a report.
  if (count < 50) return 0;

  const CRasterImage& bitmap = m_doc.Bitmap();
  const double height = bitmap.Height();
  const int size = FlagSearchSize(view.Zoom());
  // The matcher's y runs up from the bottom, so y is flipped with the bitmap height here and
  // flipped back on success.
  const CDPoint dropped(m_cache[k].x, height - m_cache[k].y);
  CDPoint result;
  CImageMatcher matcher(host.ProgressSink());
  const bool variant = g_project.m_type == kTypeImageStitching && g_project.m_previousProject;
  const int status = matcher.MatchAroundFlag(bitmap, *partnerBitmap, dropped, partnerPoint, size, size, size, size,
                                             kAssistantAngleRange, result, samples, count, record->m_number,
                                             FlagPartnerCode(g_project.Layout(), k), variant ? 1 : 0);
  host.StatusBar().HideSizePane();
  if (status != g_errorStatus.SuccessValue() || matcher.BestScore() < kAssistantGoodScore) {
    // The drop stands, and the person is told that it was not adjusted, so
    // that a flag left a few pixels off is not taken for an adjusted one. A
    // match that was merely poor says so with the assistant's own status; a
    // failure the search recorded keeps its own.
    if (status == g_errorStatus.SuccessValue() || g_errorStatus.GetCode() == kStatusSuccess)
      g_errorStatus.Fail(kStatusCannotAdjustFlag, static_cast<uint32_t>(record->m_number));
    g_errorStatus.Report();
    return 0;
  }
  StoreFlag(k, {result.x, height - result.y});
  // The cache takes the value back as the record holds it.
  m_cache[k] = record->GetFlagA(k);
  return 1;
}

bool FindFlagPosition(const std::vector<CImageDoc*>& docs, int number, int index, const CRasterImage*& bitmap,
                      CDPointValue& point) {
  const int position = g_project.FindImage(number);
  if (position < 0) return false;
  const CImage* record = g_project.GetImage(position);
  auto doc = std::find_if(docs.begin(), docs.end(), [&](CImageDoc* d) { return d->Record() == record; });
  if (doc == docs.end() || !(*doc)->Bitmap().IsLoaded()) return false;
  // The image must be in the project, open with a loaded bitmap, and have the flag in use.
  if (index < 0 || index >= record->FlagsInUse()) return false;
  const CDPointValue a = record->GetFlagA(index);
  const CDPointValue b = record->GetFlagB(index);
  // A flag whose A still equals B has not been moved since it was placed, so it is no partner.
  if (a.x == b.x && a.y == b.y) return false;
  bitmap = &(*doc)->Bitmap();
  point = {FlagCoordinate(a.x), bitmap->Height() - FlagCoordinate(a.y)};
  return true;
}

void CopyFlagToAll(const std::vector<CImageDoc*>& docs, int sourceIndex, int k) {
  if (k < 0 || k >= kMaxFlags || sourceIndex < 0 || sourceIndex >= g_project.GetImageCount()) return;
  const CImage* source = g_project.GetImage(sourceIndex);
  const CDPointValue p = source->GetFlagA(k);
  for (int i = 0; i < g_project.GetImageCount(); ++i) {
    CImage* image = g_project.GetImage(i);
    // The source and any image with k or fewer flags are left alone.
    if (i == sourceIndex || image->FlagsInUse() <= k) continue;
    image->SetFlagA(k, p);
    for (CImageDoc* d : docs) {
      if (d->Record() != image || !d->View()) continue;
      // Open views also move the flag, clamped to the image's size; MoveFlagTo acts only in
      // Cropping, and then the clamped point replaces the one just set.
      d->View()->MoveFlagTo(k, std::clamp(FlagCoordinate(p.x), 0.0, static_cast<double>(image->Width())),
                            std::clamp(FlagCoordinate(p.y), 0.0, static_cast<double>(image->Height())));
    }
  }
}

}  // namespace rovane
