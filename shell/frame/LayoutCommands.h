// The window layout commands: Arrange Windows, the two tilings that follow
// the image numbers, Cascade, Arrange Icons, the Project Manager and the
// image browser's groups.
#pragma once

#include <cstddef>
#include <vector>

#include "shell/frame/CommandGroup.h"
#include "shell/frame/WindowLayout.h"

namespace rovane {

class CImageChildFrame;

class LayoutCommands : public CommandGroup {
 public:
  explicit LayoutCommands(CMainFrame& frame);

  void OnArrangeWindows();
  void OnTileHorizontally();
  void OnTileByLayout();
  // Shows the group of the image browser that starts at list index `start`
  // of a mosaic of `rows` x `columns`, minimising every other image window.
  void ShowImageGroup(int start, int rows, int columns);

 private:
  void OnProjectManager();
  void OnCascade();
  void OnArrangeIcons();
  // The image windows that are neither hidden nor minimised, in the order
  // of the main window's image documents, at most `limit`.
  std::vector<CImageChildFrame*> ShownImageFrames(size_t limit) const;
  std::vector<int> ShownImageNumbers() const;
  bool ResultWindowShown() const;
  // Before a tiling: the project window makes room, the result window first.
  void PrepareTiling(bool imagesShown);
  void TileSubWindows(TileDirection direction);
  void FitAfterTile();
  void Browse(int command);

  bool m_fitAfterTile = true;
};

}  // namespace rovane
