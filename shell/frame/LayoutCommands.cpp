/*
 * Arranges the main window's subwindows: tiling both ways, cascade, icon arrangement, the project
 * window toggle, and browsing the project's mosaic a group of images at a time. It reads and
 * drives the main frame's MDI area, image documents, result window and project window directly.
 * The tiling commands collect the shown image windows, sort them by image number and activate them
 * in an order that sets the stacking, and TileSubWindows then hands out places from the topmost
 * window down. Browsing opens one group, minimises the other windows and arranges the rest, and
 * after the first browse the tiling commands also fit each shown view to its window.
 */
#include "shell/frame/LayoutCommands.h"

#include <QAction>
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

// Null counts as not shown, so callers can pass a frame that does not exist.
bool Shown(const QMdiSubWindow* w) { return w && !w->isHidden() && !w->isMinimized(); }

// An image document with no record sorts as number 0, ahead of every numbered image.
int NumberOf(const CImageChildFrame* frame) {
  const CImage* record = frame->Document().Record();
  return record ? record->m_number : 0;
}

// Ascending image number; windows of one number keep their order.
void SortByNumber(std::vector<CImageChildFrame*>& frames) {
  std::stable_sort(frames.begin(), frames.end(),
                   [](const CImageChildFrame* a, const CImageChildFrame* b) { return NumberOf(a) < NumberOf(b); });
}

// Image numbers listed in project index order, with the grid size the browser functions work on.
BrowserGrid ProjectMosaic(int rows, int columns) {
  BrowserGrid grid;
  for (int i = 0; i < g_project.GetImageCount(); ++i) grid.numbers.push_back(g_project.GetImageNumber(i));
  grid.rows = rows;
  grid.columns = columns;
  return grid;
}

}  // namespace

// Tile Vertically runs OnTileByLayout; the three browse commands share Browse, which tells them
// apart by the captured command.
LayoutCommands::LayoutCommands(CMainFrame& frame)
    : CommandGroup(frame, {kCmdArrangeWindows, kCmdTileHorizontally, kCmdTileVertically, kCmdCascade, kCmdArrangeIcons,
                           kCmdProjectManager, kCmdBrowseLeft, kCmdBrowseHome, kCmdBrowseRight}) {
  frame.Action(kCmdProjectManager)->setCheckable(true);
  Handle(kCmdCascade, [this] { OnCascade(); });
  Handle(kCmdArrangeIcons, [this] { OnArrangeIcons(); });
  Handle(kCmdProjectManager, [this] { OnProjectManager(); });
  Handle(kCmdArrangeWindows, [this] { OnArrangeWindows(); });
  Handle(kCmdTileHorizontally, [this] { OnTileHorizontally(); });
  Handle(kCmdTileVertically, [this] { OnTileByLayout(); });
  for (int command : {kCmdBrowseHome, kCmdBrowseLeft, kCmdBrowseRight})
    Handle(command, [this, command] { Browse(command); });
}

// Follows the order of m_imageDocs and stops once `limit` shown frames are collected; hidden and
// minimised windows are skipped.
std::vector<CImageChildFrame*> LayoutCommands::ShownImageFrames(size_t limit) const {
  std::vector<CImageChildFrame*> frames;
  for (CImageDoc* d : m_frame.m_imageDocs) {
    if (frames.size() >= limit) break;
    if (CImageChildFrame* f = d->Frame(); Shown(f)) frames.push_back(f);
  }
  return frames;
}

std::vector<int> LayoutCommands::ShownImageNumbers() const {
  std::vector<int> numbers;
  for (CImageChildFrame* f : ShownImageFrames(m_frame.m_imageDocs.size())) numbers.push_back(NumberOf(f));
  return numbers;
}

bool LayoutCommands::ResultWindowShown() const { return Shown(m_frame.m_resultFrame.data()); }

// Image windows or a shown result window minimise the project window, so it takes no tile; the
// result window is then activated so it is on top.
void LayoutCommands::PrepareTiling(bool imagesShown) {
  auto minimiseProject = [this] {
    if (m_frame.m_projectFrame && !m_frame.m_projectFrame->isMinimized()) m_frame.m_projectFrame->showMinimized();
  };
  if (imagesShown) minimiseProject();
  if (ResultWindowShown()) {
    minimiseProject();
    m_frame.m_mdi->setActiveSubWindow(m_frame.m_resultFrame);
  }
}

void LayoutCommands::TileSubWindows(TileDirection direction) {
  // Qt lists the topmost window last.
  const QList<QMdiSubWindow*> stack = m_frame.m_mdi->subWindowList(QMdiArea::StackingOrder);
  std::vector<QMdiSubWindow*> windows;
  int bottom = m_frame.m_mdi->viewport()->height();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if ((*it)->isHidden()) continue;
    if ((*it)->isMinimized())
      bottom = std::min(bottom, (*it)->y());  // the row of minimised windows stays free
    else
      windows.push_back(*it);
  }
  const std::vector<TileRect> places = TileGeometry(direction, static_cast<int>(windows.size()),
                                                    m_frame.m_mdi->viewport()->width(), std::max(bottom, 0));
  for (size_t i = 0; i < windows.size(); ++i) {
    // Restored first so the new geometry applies to a normal window.
    if (windows[i]->isMaximized()) windows[i]->showNormal();
    windows[i]->setGeometry(places[i].x, places[i].y, places[i].width, places[i].height);
  }
}

void LayoutCommands::FitAfterTile() {
  // Set only by a browse, so tiling fits the views only after the user has browsed once.
  if (!m_fitAfterTile) return;
  m_frame.ForEachView([](CImageDoc& d) {
    if (Shown(d.Frame())) d.View()->FitToWindow();
  });
}

void LayoutCommands::OnTileHorizontally() {
  std::vector<CImageChildFrame*> frames = ShownImageFrames(kHorizontalCollectLimit);
  PrepareTiling(!frames.empty());
  // Beyond the sort limit the windows keep their current stacking order.
  if (frames.size() <= static_cast<size_t>(kHorizontalSortLimit)) {
    SortByNumber(frames);
    // The lowest number is activated last and so ends on top.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) m_frame.m_mdi->setActiveSubWindow(*it);
  }
  TileSubWindows(TileDirection::Horizontal);
  FitAfterTile();
}

void LayoutCommands::OnTileByLayout() {
  std::vector<CImageChildFrame*> frames = ShownImageFrames(kVerticalCollectLimit);
  PrepareTiling(!frames.empty());
  if (frames.size() <= static_cast<size_t>(kVerticalSortLimit)) {
    SortByNumber(frames);
    std::vector<QMdiSubWindow*> order(frames.begin(), frames.end());
    // The result window joins the ordering only when there are few enough image windows, and it
    // goes after them.
    if (ResultWindowShown() && frames.size() <= static_cast<size_t>(kVerticalResultLimit))
      order.push_back(m_frame.m_resultFrame);
    // VerticalActivationOrder gives positions in `order`; the last one activated ends on top and
    // so gets the first tile.
    if (order.size() >= 2)
      for (int p : VerticalActivationOrder(static_cast<int>(order.size())))
        m_frame.m_mdi->setActiveSubWindow(order[p]);
  }
  TileSubWindows(TileDirection::Vertical);
  FitAfterTile();
}

void LayoutCommands::OnArrangeWindows() {
  // The project layout and the shown numbers choose between horizontal tiling and tiling by
  // layout.
  if (ArrangeStacksWindows(g_project.Layout(), ShownImageNumbers()))
    OnTileHorizontally();
  else
    OnTileByLayout();
}

void LayoutCommands::ShowImageGroup(int start, int rows, int columns) {
  // The group holds project indexes, used here for both GetImage and OpenImageWindow.
  const std::vector<int> group = BrowserGroup(ProjectMosaic(rows, columns), start);
  if (group.empty()) return;
  std::set<const CImage*> members;
  for (int index : group) {
    members.insert(g_project.GetImage(index));
    m_frame.OpenImageWindow(index);
  }
  // A copy of the list is walked, since opening windows above may have changed m_imageDocs; shown
  // windows outside the group are minimised.
  for (CImageDoc* d : std::vector<CImageDoc*>(m_frame.m_imageDocs))
    if (Shown(d->Frame()) && !members.count(d->Record())) d->Frame()->showMinimized();
  if (ResultWindowShown()) m_frame.m_resultFrame->showMinimized();
  OnArrangeWindows();
  // Set after the arrangement, so only later tilings fit the views, not this one.
  m_fitAfterTile = true;
}

void LayoutCommands::Browse(int command) {
  const int rows = g_project.GetRowCount();
  const int columns = g_project.GetColumnCount();
  const BrowserGrid grid = ProjectMosaic(rows, columns);
  int start = 0;
  // Home always starts at 0; Left and Right work from the numbers shown now.
  if (command == kCmdBrowseRight) start = BrowserRightStart(grid, ShownImageNumbers());
  if (command == kCmdBrowseLeft) start = BrowserLeftStart(grid, ShownImageNumbers());
  ShowImageGroup(start, rows, columns);
}

void LayoutCommands::OnProjectManager() {
  if (!m_frame.m_projectFrame) return;
  // A minimised or maximised project window is restored and activated; a normal one is minimised.
  if (m_frame.m_projectFrame->isMinimized() || m_frame.m_projectFrame->isMaximized()) {
    m_frame.m_projectFrame->showNormal();
    m_frame.m_mdi->setActiveSubWindow(m_frame.m_projectFrame);
  } else {
    m_frame.m_projectFrame->showMinimized();
  }
}

void LayoutCommands::OnCascade() {
  // Each window a title bar lower and to the right of the one before, all of
  // one size that leaves the last one inside the area.
  std::vector<QMdiSubWindow*> windows;
  for (QMdiSubWindow* w : m_frame.m_mdi->subWindowList(QMdiArea::StackingOrder))
    if (w->isVisible() && !w->isMinimized()) windows.push_back(w);
  if (windows.empty()) return;
  const QSize area = m_frame.m_mdi->viewport()->size();
  // The step is the title bar height, the frame minus its widget, and never less than 20.
  const int step = std::max(20, windows.front()->height() - windows.front()->widget()->height());
  const int n = static_cast<int>(windows.size());
  // Example: an area of 900 x 600, step 30 and 4 windows give 810 x 510; with 20 windows the size
  // stops at two thirds, 600 x 400.
  const int w = std::max(area.width() - step * (n - 1), area.width() * 2 / 3);
  const int h = std::max(area.height() - step * (n - 1), area.height() * 2 / 3);
  // Past the room left the cascade starts again at the top.
  const int room = std::max(1, std::min(area.width() - w, area.height() - h) / step + 1);
  for (int i = 0; i < n; ++i) {
    if (windows[i]->isMaximized()) windows[i]->showNormal();
    const int offset = step * (i % room);
    windows[i]->setGeometry(offset, offset, w, h);
    // Raising in stacking order, bottom first, keeps the windows' relative order; the topmost one
    // is made active after the loop.
    windows[i]->raise();
  }
  m_frame.m_mdi->setActiveSubWindow(windows.back());
}

void LayoutCommands::OnArrangeIcons() {
  // Minimised windows in a row along the bottom of the window area.
  int x = 0;
  const int bottom = m_frame.m_mdi->viewport()->height();
  // The list follows the default creation order; windows are placed left to right with no
  // wrapping, however wide the row gets.
  for (QMdiSubWindow* w : m_frame.m_mdi->subWindowList()) {
    if (!w->isMinimized()) continue;
    w->move(x, bottom - w->height());
    x += w->width();
  }
}

}  // namespace rovane
