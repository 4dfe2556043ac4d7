// A list of images, each shown as a thumbnail with a text, that the user
// reorders by dragging. Thumbnails are made once, when an item is added, and
// painting only copies them.
#pragma once

#include <QAbstractListModel>
#include <QImage>
#include <QListView>
#include <QPixmap>
#include <QSize>
#include <QStyledItemDelegate>
#include <vector>

#include "shell/project/ThumbnailDrag.h"

namespace rovane {

class ProjectWindowHost;
class CRasterImage;

// The thumbnail size for a W x H image in a BW x BH box (integer arithmetic,
// truncating); an empty size when either side of the image is 0.
QSize ThumbnailSize(int width, int height, int boxWidth, int boxHeight);
// A thumbnail of `image` fitted into the box by area averaging straight from
// its rows; a null QImage for an empty image or one with a zero side.
QImage MakeThumbnail(const CRasterImage& image, int boxWidth, int boxHeight);

// Three parallel arrays: texts, thumbnails and their sizes, one entry per item.
class ThumbnailModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  void Insert(int index, const QString& text, const QPixmap& thumbnail);
  bool Remove(int index);
  bool Move(int from, int to, const QString& text);
  bool SetText(int index, const QString& text);
  const QString& Text(int index) const { return m_texts[static_cast<size_t>(index)]; }
  const QPixmap& Thumbnail(int index) const { return m_thumbnails[static_cast<size_t>(index)]; }
  QSize ThumbnailSizeOf(int index) const { return m_sizes[static_cast<size_t>(index)]; }
  int Count() const { return static_cast<int>(m_texts.size()); }

 private:
  std::vector<QString> m_texts;
  std::vector<QPixmap> m_thumbnails;
  std::vector<QSize> m_sizes;
};

class CThumbnailListBox;

// Paints an item: the thumbnail centred in its box at the left, the text
// beside it, highlighted when selected; no focus rectangle.
class ThumbnailDelegate : public QStyledItemDelegate {
 public:
  explicit ThumbnailDelegate(CThumbnailListBox& list);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  CThumbnailListBox& m_list;
};

class CThumbnailListBox : public QListView {
  Q_OBJECT
 public:
  explicit CThumbnailListBox(QWidget* parent = nullptr);
  ~CThumbnailListBox() override;

  // Refused (false, nothing changed) when the thumbnail box does not fit the item.
  bool SetCellSize(int itemWidth, int itemHeight, int thumbWidth, int thumbHeight);
  // The picture of items whose image has none (or a zero side).
  void SetDefaultThumbnail(const CRasterImage* image);

  // Appends or inserts (before `index`) an item with a thumbnail of `image`.
  bool AddThumbnail(const CRasterImage* image, const QString& text);
  bool InsertThumbnail(const CRasterImage* image, const QString& text, int index);
  // False for an index past the last item.
  bool RemoveItem(int index);
  // Moves an item to stand before the item that was at `to` (ending at
  // `to` when moving up, `to` - 1 when moving down); a target past the end
  // moves it to the end. False for a source past the end.
  bool MoveItem(int from, int to, const QString& text);
  bool SetItemText(int index, const QString& text);

  int Count() const { return m_model.Count(); }
  QString ItemText(int index) const { return m_model.Text(index); }
  QSize ItemThumbnailSize(int index) const { return m_model.ThumbnailSizeOf(index); }
  const ThumbnailModel& Model() const { return m_model; }

  // The selected items, ascending.
  std::vector<int> SelectedItems() const;
  void SelectOnly(const std::vector<int>& items);
  void SelectItem(int index, bool select = true);
  int CaretItem() const;

  int ItemWidth() const { return m_itemWidth; }
  int ItemHeight() const { return m_itemHeight; }
  int ThumbWidth() const { return m_thumbWidth; }
  int ThumbHeight() const { return m_thumbHeight; }
  const ThumbnailDrag& Drag() const { return m_drag; }

 protected:
  // The dragged items were dropped at `dropIndex`; returns where they went.
  virtual int OnDrop(int dropIndex, const std::vector<int>& indices);
  virtual void OnDropDone() {}

  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class Geometry;
  QPixmap ThumbnailFor(const CRasterImage* image, QSize& size) const;
  void ShowCursor();

  ThumbnailModel m_model;
  ThumbnailDelegate m_delegate;
  ThumbnailDrag m_drag;
  QPixmap m_default;
  int m_itemWidth = 400;
  int m_itemHeight = 62;
  int m_thumbWidth = 85;
  int m_thumbHeight = 60;
};

// The Images page's list: a drop moves the project's images.
class CSourceImageListBox : public CThumbnailListBox {
  Q_OBJECT
 public:
  explicit CSourceImageListBox(ProjectWindowHost& frame, QWidget* parent = nullptr);

 protected:
  int OnDrop(int dropIndex, const std::vector<int>& indices) override;
  void OnDropDone() override;

 private:
  ProjectWindowHost& m_frame;
};

}  // namespace rovane
