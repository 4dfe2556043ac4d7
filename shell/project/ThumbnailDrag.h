// The mouse side of reordering a thumbnail list by dragging, kept apart from
// any widget: points, item rectangles and the selection go in; the drop
// index, the insertion marker, the cursor and the selection to show come out.
#pragma once

#include <vector>

namespace rovane {

struct DragPoint {
  int x = 0;
  int y = 0;
};

struct DragRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(DragPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
};

// Where the list's items are, as the list currently shows them.
class DragGeometry {
 public:
  virtual ~DragGeometry() = default;
  virtual int Count() const = 0;
  // The item under the point; above or below the items the nearest one, -1
  // only for an empty list.
  virtual int ItemAt(DragPoint p) const = 0;
  virtual DragRect ItemRect(int index) const = 0;
  // The list's visible area.
  virtual DragRect Client() const = 0;
};

class ThumbnailDrag {
 public:
  // At most this many items move in one drag.
  static constexpr int kMaxDragged = 100;
  // The band above and below the list where a drop still counts.
  static constexpr int kBand = 15;

  enum class Cursor { Arrow, Drop, Forbidden };

  // The press. `selection` ascending; `itemUnder` the item under the point
  // (-1 for none). True when the press lands on a selected item without
  // Shift or Ctrl: the selection then stays as it is until the release.
  bool Press(DragPoint p, const std::vector<int>& selection, int itemUnder, bool shiftOrCtrl);

  // A move with the button down. True when the marker moved (repaint).
  bool Move(DragPoint p, const std::vector<int>& selection, const DragGeometry& g);

  struct Outcome {
    bool selectionChanged = false;
    std::vector<int> selection;  // the selection to show when changed
    bool drop = false;           // the dragged items move to dropIndex
    int dropIndex = -2;
    std::vector<int> dragged;
  };
  // The release: the selection to show and whether the items move. The
  // caller moves them, then shows `selection`.
  Outcome Release(DragPoint p, const DragGeometry& g);

  bool Pressed() const { return m_captured; }
  bool Dragging() const { return m_dragging || m_outside; }
  bool Outside() const { return m_outside; }
  int DropIndex() const { return m_dropIndex; }
  Cursor CurrentCursor() const;
  const std::vector<int>& Dragged() const { return m_dragged; }

  struct Marker {
    bool shown = false;
    int y = 0, left = 0, right = 0;
  };
  // The insertion line: at the top of the item at the drop index, or at the
  // bottom of the last item for a drop past it.
  Marker MarkerFor(const DragGeometry& g) const;

  void Reset();

 private:
  bool m_captured = false;
  bool m_pressOnSelection = false;
  bool m_dragging = false;
  bool m_outside = false;
  std::vector<int> m_dragged;
  int m_dropIndex = -2;
  int m_previousDropIndex = -2;
  DragPoint m_press;
};

// The items a drop at `dropIndex` leaves selected: the dragged ones, together
// at their new places.
std::vector<int> SelectionAfterDrop(int dropIndex, const std::vector<int>& dragged);

}  // namespace rovane
