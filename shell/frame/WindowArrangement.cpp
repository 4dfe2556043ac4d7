// The main window's window layout: Arrange Windows, the two tilings that
// follow the image numbers, and the image browser's groups.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <set>

#include "core/Project.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImageView.h"
#include "shell/frame/MainFrame.h"

namespace rovane {

namespace {

// Null, hidden and minimised windows do not count; the image frames, the result frame and the
// fitting after a tiling all go by this.
bool Shown(const QMdiSubWindow* w) { return w && !w->isHidden() && !w->isMinimized(); }

// A document without a record counts as 0, so its window sorts ahead of any positive image number.
int NumberOf(const CImageChildFrame* frame) {
  const CImage* record = frame->Document().Record();
  return record ? record->m_number : 0;
}

// Ascending image number; windows of one number keep their order.
void SortByNumber(std::vector<CImageChildFrame*>& frames) {
  std::stable_sort(frames.begin(), frames.end(),
                   [](const CImageChildFrame* a, const CImageChildFrame* b) { return NumberOf(a) < NumberOf(b); });
}

// The numbers follow the project's image list, so a grid index is the same image index that
// ShowImageGroup hands to GetImage and OpenImageWindow.
BrowserGrid ProjectMosaic(int rows, int columns) {
  BrowserGrid grid;
  for (int i = 0; i < g_project.GetImageCount(); ++i) grid.numbers.push_back(g_project.GetImageNumber(i));
  grid.rows = rows;
  grid.columns = columns;
  return grid;
}

}  // namespace

// Tile Vertically runs OnTileByLayout; each browse lambda keeps its own command id by value.
void CMainFrame::InstallLayoutHandlers() {
  m_handlers[kCmdArrangeWindows] = [this] { OnArrangeWindows(); };
  m_handlers[kCmdTileHorizontally] = [this] { OnTileHorizontally(); };
  m_handlers[kCmdTileVertically] = [this] { OnTileByLayout(); };
  for (int command : {kCmdBrowseHome, kCmdBrowseLeft, kCmdBrowseRight})
    m_handlers[command] = [this, command] { Browse(command); };
}

// Stops once `limit` frames are collected; the tilings ask for one more than their sort limit, so
// a full list means there are too many to reorder.
std::vector<CImageChildFrame*> CMainFrame::ShownImageFrames(size_t limit) const {
  std::vector<CImageChildFrame*> frames;
  for (CImageDoc* d : m_imageDocs) {
    if (frames.size() >= limit) break;
    if (CImageChildFrame* f = d->Frame(); Shown(f)) frames.push_back(f);
  }
  return frames;
}

std::vector<int> CMainFrame::ShownImageNumbers() const {
  std::vector<int> numbers;
  for (CImageChildFrame* f : ShownImageFrames(m_imageDocs.size())) numbers.push_back(NumberOf(f));
  return numbers;
}

bool CMainFrame::ResultWindowShown() const { return Shown(m_resultFrame.data()); }

// A minimised project window drops out of TileSubWindows; the result window is activated first so
// that image windows activated later end above it.
void CMainFrame::PrepareTiling(bool imagesShown) {
  auto minimiseProject = [this] {
    if (m_projectFrame && !m_projectFrame->isMinimized()) m_projectFrame->showMinimized();
  };
  if (imagesShown) minimiseProject();
  if (ResultWindowShown()) {
    minimiseProject();
    m_mdi->setActiveSubWindow(m_resultFrame);
  }
}

// Walking down from the top puts the topmost window first, as TileGeometry expects; minimised
// windows cut the height at their highest top, e.g. a viewport 800 high with an icon at y 770
// tiles into 770.
void CMainFrame::TileSubWindows(TileDirection direction) {
  // Qt lists the topmost window last.
  const QList<QMdiSubWindow*> stack = m_mdi->subWindowList(QMdiArea::StackingOrder);
  std::vector<QMdiSubWindow*> windows;
  int bottom = m_mdi->viewport()->height();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if ((*it)->isHidden()) continue;
    if ((*it)->isMinimized())
      bottom = std::min(bottom, (*it)->y());  // the row of minimised windows stays free
    else
      windows.push_back(*it);
  }
  const std::vector<TileRect> places =
      TileGeometry(direction, static_cast<int>(windows.size()), m_mdi->viewport()->width(), std::max(bottom, 0));
  for (size_t i = 0; i < windows.size(); ++i) {
    if (windows[i]->isMaximized()) windows[i]->showNormal();
    windows[i]->setGeometry(places[i].x, places[i].y, places[i].width, places[i].height);
  }
}

// Once ShowImageGroup has set the flag, each tiling also fits the shown images to their windows.
void CMainFrame::FitAfterTile() {
  if (!m_fitAfterTile) return;
  ForEachView([](CImageDoc& d) {
    if (Shown(d.Frame())) d.View()->FitToWindow();
  });
}

void CMainFrame::OnTileHorizontally() {
  std::vector<CImageChildFrame*> frames = ShownImageFrames(kHorizontalCollectLimit);
  PrepareTiling(!frames.empty());
  if (frames.size() <= static_cast<size_t>(kHorizontalSortLimit)) {
    SortByNumber(frames);
    // The lowest number is activated last and so ends on top.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) m_mdi->setActiveSubWindow(*it);
  }
  TileSubWindows(TileDirection::Horizontal);
  FitAfterTile();
}

// The result window joins last beside at most 20 images; activating in VerticalActivationOrder
// leaves a z-order whose vertical tiling reads row by row in ascending number.
void CMainFrame::OnTileByLayout() {
  std::vector<CImageChildFrame*> frames = ShownImageFrames(kVerticalCollectLimit);
  PrepareTiling(!frames.empty());
  if (frames.size() <= static_cast<size_t>(kVerticalSortLimit)) {
    SortByNumber(frames);
    std::vector<QMdiSubWindow*> order(frames.begin(), frames.end());
    if (ResultWindowShown() && frames.size() <= static_cast<size_t>(kVerticalResultLimit))
      order.push_back(m_resultFrame);
    if (order.size() >= 2)
      for (int p : VerticalActivationOrder(static_cast<int>(order.size()))) m_mdi->setActiveSubWindow(order[p]);
  }
  TileSubWindows(TileDirection::Vertical);
  FitAfterTile();
}

void CMainFrame::OnArrangeWindows() {
  if (ArrangeStacksWindows(g_project.Layout(), ShownImageNumbers()))
    OnTileHorizontally();
  else
    OnTileByLayout();
}

// A start outside the list yields no group and changes nothing; otherwise the group is opened and
// every other shown image window and the result minimised, so the arrangement tiles the group
// alone.
void CMainFrame::ShowImageGroup(int start, int rows, int columns) {
  const std::vector<int> group = BrowserGroup(ProjectMosaic(rows, columns), start);
  if (group.empty()) return;
  std::set<const CImage*> members;
  for (int index : group) {
    members.insert(g_project.GetImage(index));
    OpenImageWindow(index);
  }
  for (CImageDoc* d : std::vector<CImageDoc*>(m_imageDocs))
    if (Shown(d->Frame()) && !members.count(d->Record())) d->Frame()->showMinimized();
  if (ResultWindowShown()) m_resultFrame->showMinimized();
  OnArrangeWindows();
  m_fitAfterTile = true;
}

// Home starts at index 0; Right and Left reckon the next start from the smallest image number
// shown.
void CMainFrame::Browse(int command) {
  const int rows = g_project.GetRowCount();
  const int columns = g_project.GetColumnCount();
  const BrowserGrid grid = ProjectMosaic(rows, columns);
  int start = 0;
  if (command == kCmdBrowseRight) start = BrowserRightStart(grid, ShownImageNumbers());
  if (command == kCmdBrowseLeft) start = BrowserLeftStart(grid, ShownImageNumbers());
  ShowImageGroup(start, rows, columns);
}

}  // namespace rovane
