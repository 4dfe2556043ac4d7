// What the image windows ask of the main window. The main window implements
// it; the image windows never see the shell.
#pragma once

#include <vector>

#include "core/ProjectTypes.h"
#include "imagewin/RefreshCode.h"

class QMdiArea;
class QMenu;
class QWidget;

namespace rovane {

class CImageDoc;
class CImageChildFrame;
class CRasterImage;
class CZelStatusBar;
class RunSink;

class ImageWindowHost {
 public:
  virtual ~ImageWindowHost();

  // The area the image windows live in, and the window that owns dialogs.
  virtual QMdiArea* MdiArea() = 0;
  virtual QWidget* MainWindow() = 0;

  // The open source-image documents in the order they were opened; its size
  // is the count of open image windows. The result's document is never in it.
  virtual std::vector<CImageDoc*>& ImageDocuments() = 0;

  // The window of the resulting image, null when none.
  virtual CImageChildFrame* ResultFrame() const = 0;
  virtual void SetResultFrame(CImageChildFrame* frame) = 0;

  // Asks the project window to refresh its pages (nothing without one); for
  // the resulting image the position is the image count.
  virtual void RefreshPages(RefreshCode code, int position = 0, int extra = 0, const CRasterImage* bitmap = nullptr) = 0;

  // The project's own save commands, offered in image windows too.
  virtual void SaveProject() = 0;
  virtual void SaveProjectAs() = 0;
  virtual void SetProjectModified(bool modified) = 0;

  // Brings the commands' enabled and checked states up to date at once.
  virtual void RefreshCommands() = 0;

  virtual CZelStatusBar& StatusBar() = 0;
  // Where image loads report their progress; null while none listens.
  virtual RunSink* ProgressSink() = 0;

  // Flag `index` of image `number` for the Flag Assistant: its point (y from
  // the bottom) and its open window's bitmap; false when it cannot serve.
  virtual bool GetFlagPosition(int number, int index, const CRasterImage*& bitmap, CDPointValue& point) = 0;
  // The flags of the image at list position `imageIndex` were edited.
  virtual void FlagsChanged(int imageIndex);
  // The crop flag lock: every other image takes flag k of the image at
  // `sourceIndex`.
  virtual void CopyFlagToAllImages(int sourceIndex, int k) = 0;

  // A new image window, just made (nothing by default): the host may tie it
  // to its help.
  virtual void ImageWindowMade(CImageChildFrame& frame);

  // Fills an image window's context menu with the main window's actions
  // (close, save as, remove, zoom, sharpen, size, Flag Assistant).
  virtual void FillImageContextMenu(QMenu& menu) = 0;
};

}  // namespace rovane
