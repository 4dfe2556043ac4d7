/*
 * Shows a column of thumbnails with one label each. ThumbnailModel keeps texts, pixmaps and pixmap
 * sizes in three parallel vectors that each insert, remove and move changes together, and
 * ThumbnailDelegate paints every row from them at the list's fixed cell size. CThumbnailListBox
 * turns mouse events into ThumbnailDrag calls and gives it a Geometry view of its rows. On a drop
 * it asks the virtual OnDrop where the items land before selecting them there, and
 * CSourceImageListBox hands that drop to the main window's MoveImages.
 */
#include "shell/project/ThumbnailList.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "core/RasterImage.h"
#include "imagewin/RasterQImage.h"
#include "shell/project/ProjectWindowHost.h"

namespace rovane {

QSize ThumbnailSize(int width, int height, int boxWidth, int boxHeight) {
  // Any zero or negative side gives an empty size, which MakeThumbnail treats as no thumbnail.
  if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return QSize(0, 0);
  const long long w = width, h = height;
  // The image is fitted into the box with its aspect ratio kept, using 64-bit values so width
  // times box height cannot overflow; 4000 x 3000 in a 120 x 80 box gives min(120, 106) by min(80,
  // 90), which is 106 x 80.
  const long long tw = std::min<long long>(boxWidth, w * boxHeight / h);
  const long long th = std::min<long long>(boxHeight, h * boxWidth / w);
  // A sliver of an image still shows as a line.
  return QSize(static_cast<int>(std::max(1LL, tw)), static_cast<int>(std::max(1LL, th)));
}

QImage MakeThumbnail(const CRasterImage& image, int boxWidth, int boxHeight) {
  const QSize size = ThumbnailSize(image.Width(), image.Height(), boxWidth, boxHeight);
  // An unloaded image or an empty size returns a null image, and the caller falls back to the
  // default picture.
  if (!image.IsLoaded() || size.isEmpty()) return {};
  CRasterImage small;
  if (image.ResizeInto(small, size.width(), size.height(), false) != g_errorStatus.SuccessValue()) {
    // A thumbnail that cannot be made shows the default picture; nothing to report.
    g_errorStatus.Succeed();
    return {};
  }
  // copy() gives the returned image its own pixels, apart from the local `small` that ends here.
  return WrapRaster(small).copy();
}

// ------------------------------------------------------------------ model

int ThumbnailModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant ThumbnailModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  // Each row gives its text for display and its pixmap as decoration.
  if (role == Qt::DisplayRole) return Text(index.row());
  if (role == Qt::DecorationRole) return Thumbnail(index.row());
  return {};
}

void ThumbnailModel::Insert(int index, const QString& text, const QPixmap& thumbnail) {
  // An index out of range is clamped, so the row is prepended or appended instead of failing.
  index = std::clamp(index, 0, Count());
  beginInsertRows({}, index, index);
  m_texts.insert(m_texts.begin() + index, text);
  m_thumbnails.insert(m_thumbnails.begin() + index, thumbnail);
  m_sizes.insert(m_sizes.begin() + index, thumbnail.size());
  endInsertRows();
}

bool ThumbnailModel::Remove(int index) {
  if (index < 0 || index >= Count()) return false;
  beginRemoveRows({}, index, index);
  m_texts.erase(m_texts.begin() + index);
  m_thumbnails.erase(m_thumbnails.begin() + index);
  m_sizes.erase(m_sizes.begin() + index);
  endRemoveRows();
  return true;
}

bool ThumbnailModel::Move(int from, int to, const QString& text) {
  // Equal indices change nothing, not even the text.
  if (from == to) return true;
  if (from < 0 || from >= Count() || to < 0) return false;
  // Past the end means to the end: the arrays never get a gap.
  to = std::min(to, Count());
  // Qt counts the destination row in the old numbering, and a move to from + 1 leaves the row
  // where it is, which beginMoveRows refuses, so that case only sets the text. Removing the row
  // first shifts later places up by one, so a move from 1 to 4 inserts at 3.
  if (to != from + 1) {
    beginMoveRows({}, from, from, {}, to);
    const int target = to > from ? to - 1 : to;
    auto shift = [&](auto& v) {
      auto item = std::move(v[static_cast<size_t>(from)]);
      v.erase(v.begin() + from);
      v.insert(v.begin() + target, std::move(item));
    };
    shift(m_texts);
    shift(m_thumbnails);
    shift(m_sizes);
    endMoveRows();
    from = target;
  }
  return SetText(from, text);
}

bool ThumbnailModel::SetText(int index, const QString& text) {
  if (index < 0 || index >= Count()) return false;
  m_texts[static_cast<size_t>(index)] = text;
  // Only the display role is announced as changed, so views redraw the text.
  emit dataChanged(this->index(index), this->index(index), {Qt::DisplayRole});
  return true;
}

// --------------------------------------------------------------- delegate

ThumbnailDelegate::ThumbnailDelegate(CThumbnailListBox& list) : m_list(list) {}

QSize ThumbnailDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return QSize(m_list.ItemWidth(), m_list.ItemHeight());
}

void ThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const ThumbnailModel& model = m_list.Model();
  if (!index.isValid() || index.row() >= model.Count()) return;
  const QRect r = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette& pal = option.palette;
  painter->fillRect(r, selected ? pal.highlight() : pal.base());
  const QPixmap& thumb = model.Thumbnail(index.row());
  const QSize ts = model.ThumbnailSizeOf(index.row());
  // The thumbnail is centred in the thumbnail box, 4 pixels from the row's left edge, and centred
  // in the row's height; a 106-wide thumbnail in a 120-wide box starts 4 + 7 pixels in.
  painter->drawPixmap(r.left() + 4 + (m_list.ThumbWidth() - ts.width()) / 2, r.top() + (r.height() - ts.height()) / 2,
                      thumb);
  // The text starts 12 pixels past the thumbnail box, clamped to the row; the Images page sizes
  // its minimum width with the same 12.
  const int textLeft = r.left() + std::min(m_list.ThumbWidth() + 12, r.width());
  painter->setPen(selected ? pal.highlightedText().color() : pal.text().color());
  painter->drawText(QRect(textLeft, r.top(), std::max(0, r.right() - textLeft), r.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, model.Text(index.row()));
}

// ------------------------------------------------------------------- list

class CThumbnailListBox::Geometry : public DragGeometry {
 public:
  explicit Geometry(const CThumbnailListBox& list) : m_list(list) {}
  int Count() const override { return m_list.Count(); }
  int ItemAt(DragPoint p) const override {
    const int count = Count();
    if (count == 0) return -1;
    // The point is clamped into the viewport and the item column, so points above, below or beside
    // the items still find the nearest row. A point below the last row finds no index and maps to
    // that last row.
    const int y = std::clamp(p.y, 0, std::max(0, m_list.viewport()->height() - 1));
    const QModelIndex i = m_list.indexAt(QPoint(std::clamp(p.x, 0, m_list.ItemWidth() - 1), y));
    if (i.isValid()) return i.row();
    // Below the last item.
    return count - 1;
  }
  DragRect ItemRect(int index) const override {
    const QRect r = m_list.visualRect(m_list.model()->index(index, 0));
    // QRect's right and bottom edges are inclusive and DragRect's are exclusive, hence the +1.
    return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  }
  DragRect Client() const override {
    const QRect r = m_list.viewport()->rect();
    return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  }

 private:
  const CThumbnailListBox& m_list;
};

CThumbnailListBox::CThumbnailListBox(QWidget* parent) : QListView(parent), m_delegate(*this) {
  setModel(&m_model);
  setItemDelegate(&m_delegate);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Uniform sizes match the delegate, which gives every row the same size hint.
  setUniformItemSizes(true);
  // Qt's own drag is turned off, and reordering goes through ThumbnailDrag in the mouse handlers.
  setDragEnabled(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// m_model is a member and is destroyed before the QListView base, so the view is detached from it
// first.
CThumbnailListBox::~CThumbnailListBox() { setModel(nullptr); }

bool CThumbnailListBox::SetCellSize(int itemWidth, int itemHeight, int thumbWidth, int thumbHeight) {
  // A thumbnail box larger than the cell is refused, and nothing changes.
  if (itemHeight < thumbHeight || itemWidth < thumbWidth) return false;
  m_itemWidth = itemWidth;
  m_itemHeight = itemHeight;
  m_thumbWidth = thumbWidth;
  m_thumbHeight = thumbHeight;
  // The rows are laid out again later with the new size hint.
  scheduleDelayedItemsLayout();
  return true;
}

void CThumbnailListBox::SetDefaultThumbnail(const CRasterImage* image) {
  m_default = image ? QPixmap::fromImage(WrapRaster(*image).copy()) : QPixmap();
}

QPixmap CThumbnailListBox::ThumbnailFor(const CRasterImage* image, QSize& size) const {
  QImage thumb = image ? MakeThumbnail(*image, m_thumbWidth, m_thumbHeight) : QImage();
  if (!thumb.isNull()) {
    size = thumb.size();
    return QPixmap::fromImage(thumb);
  }
  if (m_default.isNull()) {
    size = QSize(0, 0);
    return {};
  }
  // The default picture is scaled to fit the box, and kept as it is when it already fits exactly.
  size = ThumbnailSize(m_default.width(), m_default.height(), m_thumbWidth, m_thumbHeight);
  return m_default.size() == size ? m_default
                                  : m_default.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool CThumbnailListBox::AddThumbnail(const CRasterImage* image, const QString& text) {
  return InsertThumbnail(image, text, Count());
}

bool CThumbnailListBox::InsertThumbnail(const CRasterImage* image, const QString& text, int index) {
  QSize size;
  const QPixmap thumb = ThumbnailFor(image, size);
  m_model.Insert(index, text, thumb);
  return true;
}

bool CThumbnailListBox::RemoveItem(int index) { return m_model.Remove(index); }

bool CThumbnailListBox::MoveItem(int from, int to, const QString& text) { return m_model.Move(from, to, text); }

bool CThumbnailListBox::SetItemText(int index, const QString& text) { return m_model.SetText(index, text); }

std::vector<int> CThumbnailListBox::SelectedItems() const {
  std::vector<int> rows;
  for (const QModelIndex& i : selectionModel()->selectedIndexes()) rows.push_back(i.row());
  // The rows are sorted ascending, which the binary_search calls in ThumbnailDrag::Press and on
  // the Images page rely on.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void CThumbnailListBox::SelectOnly(const std::vector<int>& items) {
  QItemSelection selection;
  for (int i : items)
    if (i >= 0 && i < Count()) selection.select(m_model.index(i), m_model.index(i));
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  // The first listed row becomes current without changing the selection again, which moves the
  // caret there.
  if (!items.empty() && items.front() >= 0 && items.front() < Count())
    selectionModel()->setCurrentIndex(m_model.index(items.front()), QItemSelectionModel::NoUpdate);
  viewport()->update();
}

void CThumbnailListBox::SelectItem(int index, bool select) {
  if (index < 0 || index >= Count()) return;
  selectionModel()->select(m_model.index(index), select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

int CThumbnailListBox::CaretItem() const {
  const QModelIndex i = selectionModel()->currentIndex();
  return i.isValid() ? i.row() : -1;
}

// The base list moves nothing and lands the items at the drop index as given.
int CThumbnailListBox::OnDrop(int dropIndex, const std::vector<int>&) { return dropIndex; }

void CThumbnailListBox::ShowCursor() {
  switch (m_drag.CurrentCursor()) {
    case ThumbnailDrag::Cursor::Arrow: viewport()->unsetCursor(); break;
    case ThumbnailDrag::Cursor::Drop:
      viewport()->setCursor(QCursor(QPixmap(":/rovane/icons/drop-cursor.png"), 0, 0));
      break;
    case ThumbnailDrag::Cursor::Forbidden: viewport()->setCursor(Qt::ForbiddenCursor); break;
  }
}

void CThumbnailListBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QListView::mousePressEvent(event);
    return;
  }
  const QPoint p = event->position().toPoint();
  const QModelIndex under = indexAt(p);
  const bool modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
  // A press on the selection keeps it: it may be the start of a drag.
  if (m_drag.Press({p.x(), p.y()}, SelectedItems(), under.isValid() ? under.row() : -1, modifiers)) {
    setFocus(Qt::MouseFocusReason);
    event->accept();
    return;
  }
  QListView::mousePressEvent(event);
}

void CThumbnailListBox::mouseMoveEvent(QMouseEvent* event) {
  // While a drag is captured, moves with the button up are swallowed; without a capture, the list
  // handles them as usual.
  if (!m_drag.Pressed() || !(event->buttons() & Qt::LeftButton)) {
    if (!m_drag.Pressed()) QListView::mouseMoveEvent(event);
    return;
  }
  const QPoint p = event->position().toPoint();
  if (m_drag.Move({p.x(), p.y()}, SelectedItems(), Geometry(*this))) viewport()->update();
  ShowCursor();
  event->accept();
}

// A press on the selection goes to the drag, so the list never sees the press
// its double-click pairs with and would drop the double-click: an entry that
// was already selected could not be opened that way.
void CThumbnailListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex under = indexAt(event->position().toPoint());
  if (event->button() != Qt::LeftButton || !under.isValid()) {
    QListView::mouseDoubleClickEvent(event);
    return;
  }
  event->accept();
  emit doubleClicked(under);
}

void CThumbnailListBox::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_drag.Pressed() || event->button() != Qt::LeftButton) {
    QListView::mouseReleaseEvent(event);
    return;
  }
  const QPoint p = event->position().toPoint();
  // This is read before Release, because Release resets the drag state.
  const bool wasDragging = m_drag.Dragging();
  const ThumbnailDrag::Outcome outcome = m_drag.Release({p.x(), p.y()}, Geometry(*this));
  ShowCursor();
  if (outcome.drop) {
    // The subclass may land the items somewhere other than the drop index, so the new selection is
    // built from where they actually went; OnDropDone runs after that selection is shown.
    const int where = OnDrop(outcome.dropIndex, outcome.dragged);
    SelectOnly(SelectionAfterDrop(where, outcome.dragged));
    OnDropDone();
  } else if (outcome.selectionChanged) {
    SelectOnly(outcome.selection);
  }
  // The repaint removes the insertion marker that the drag was showing.
  if (wasDragging) viewport()->update();
  event->accept();
}

void CThumbnailListBox::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  const ThumbnailDrag::Marker m = m_drag.MarkerFor(Geometry(*this));
  if (!m.shown) return;
  QPainter painter(viewport());
  // The marker is a 4-pixel black line across the row at the marker's y, with short upright ticks
  // at both ends.
  painter.setPen(QPen(Qt::black, 4));
  painter.drawLine(m.right, m.y, m.left, m.y);
  painter.drawLine(m.right - 2, m.y - 2, m.right - 2, m.y + 2);
  painter.drawLine(m.left, m.y - 2, m.left, m.y + 2);
}

// ------------------------------------------------------ source-image list

CSourceImageListBox::CSourceImageListBox(ProjectWindowHost& frame, QWidget* parent)
    : CThumbnailListBox(parent), m_frame(frame) {}

int CSourceImageListBox::OnDrop(int dropIndex, const std::vector<int>& indices) {
  // The main window moves the images. The returned place, which decides the selection, is clamped,
  // so with 5 images a drop at 6, below the result row, selects from 5.
  m_frame.MoveImages(dropIndex, indices);
  // The images land before the resulting image's row, never after it.
  return std::min(dropIndex, g_project.GetImageCount());
}

// The main window hears that a move finished only after the drop's selection is shown.
void CSourceImageListBox::OnDropDone() { m_frame.NotifyProjectManager(); }

}  // namespace rovane
