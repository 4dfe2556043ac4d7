/*
 * Tracks one press, move and release cycle of a thumbnail reorder as plain data. Press decides
 * whether the press begins on the selection, and Move turns pointer positions into a drop index
 * through the DragGeometry the caller passes in. Release reports either a drop or a plain click
 * and then resets. A drop index of -2 means no drop place yet, and Reset restores it together with
 * every flag.
 */
#include "shell/project/ThumbnailDrag.h"

#include <algorithm>
#include <cstdlib>

namespace rovane {

namespace {
// This keeps at most kMaxDragged (100) items of the ascending selection, lowest first.
std::vector<int> Bounded(const std::vector<int>& selection) {
  std::vector<int> v(selection.begin(),
                     selection.begin() + std::min<size_t>(selection.size(), ThumbnailDrag::kMaxDragged));
  return v;
}
}  // namespace

void ThumbnailDrag::Reset() {
  m_captured = m_pressOnSelection = m_dragging = m_outside = false;
  m_dragged.clear();
  m_dropIndex = m_previousDropIndex = -2;
}

bool ThumbnailDrag::Press(DragPoint p, const std::vector<int>& selection, int itemUnder, bool shiftOrCtrl) {
  Reset();
  // Nothing to drag without a selection.
  if (selection.empty()) return false;
  m_captured = true;
  m_press = p;
  if (itemUnder >= 0 && !shiftOrCtrl && std::binary_search(selection.begin(), selection.end(), itemUnder)) {
    m_dragged = Bounded(selection);
    m_pressOnSelection = true;
  }
  return m_pressOnSelection;
}

bool ThumbnailDrag::Move(DragPoint p, const std::vector<int>& selection, const DragGeometry& g) {
  if (!m_captured) return false;
  // A hand's tremor is not a drag.
  if (std::abs(p.x - m_press.x) <= 4 && std::abs(p.y - m_press.y) < 5) return false;
  // A press off the selection let the list change the selection first, so the selection at the
  // first real move is what gets dragged.
  if (m_dragged.empty()) {
    m_dragged = Bounded(selection);
    m_pressOnSelection = true;
  }
  if (m_dragged.empty()) return false;
  DragRect band = g.Client();
  band.top -= kBand;
  band.bottom += kBand;
  // Outside the list widened by kBand above and below, the drag shows the forbidden cursor and
  // cannot drop.
  m_outside = !band.Contains(p);
  m_dragging = !m_outside;
  int drop = g.ItemAt(p);
  if (drop >= 0) {
    const DragRect r = g.ItemRect(drop);
    // The lower half of an item drops after it; for an item spanning y 246 to 328 the middle is
    // 287, so y 300 gives the next index.
    if (p.y >= (r.top + r.bottom) / 2) ++drop;
  } else {
    drop = 0;
  }
  // This returns true only when the drop index changed, so the caller repaints the marker only
  // then.
  if (drop == m_dropIndex) return false;
  m_previousDropIndex = m_dropIndex;
  m_dropIndex = drop;
  return true;
}

ThumbnailDrag::Outcome ThumbnailDrag::Release(DragPoint p, const DragGeometry& g) {
  Outcome out;
  if (!m_captured) return out;
  if (m_dragging && !m_dragged.empty() && m_dropIndex >= 0) {
    out.drop = true;
    out.dropIndex = m_dropIndex;
    out.dragged = m_dragged;
    out.selectionChanged = true;
    out.selection = SelectionAfterDrop(m_dropIndex, m_dragged);
  } else if (m_pressOnSelection && !m_outside) {
    // A click on a selected item: only that one stays selected.
    const int item = g.ItemAt(p);
    out.selectionChanged = true;
    // A point off every item leaves the selection empty, and the caller then clears it.
    if (item >= 0 && g.ItemRect(item).Contains(p)) out.selection = {item};
  }
  // A drop outside the list changes nothing.
  Reset();
  return out;
}

ThumbnailDrag::Cursor ThumbnailDrag::CurrentCursor() const {
  if (m_outside) return Cursor::Forbidden;
  return m_dragging ? Cursor::Drop : Cursor::Arrow;
}

ThumbnailDrag::Marker ThumbnailDrag::MarkerFor(const DragGeometry& g) const {
  Marker m;
  if (!Dragging() || m_dropIndex < 0) return m;
  const int count = g.Count();
  if (m_dropIndex < count) {
    const DragRect r = g.ItemRect(m_dropIndex);
    m = {true, r.top, r.left, r.right};
  } else if (count > 0) {
    const DragRect r = g.ItemRect(count - 1);
    m = {true, r.bottom, r.left, r.right};
  }
  return m;
}

std::vector<int> SelectionAfterDrop(int dropIndex, const std::vector<int>& dragged) {
  const int below = static_cast<int>(std::count_if(dragged.begin(), dragged.end(), [&](int i) { return i < dropIndex; }));
  std::vector<int> selection;
  // The dragged rows land together, starting at dropIndex minus the number that were above it;
  // dragging {1, 2, 7} to 5 gives {3, 4, 5}.
  for (size_t i = 0; i < dragged.size(); ++i) selection.push_back(dropIndex - below + static_cast<int>(i));
  return selection;
}

}  // namespace rovane
