// What the project window, its pages and the scanner ask of the main window.
// The main window implements it; nothing below the main window's room sees
// the main window itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "imagewin/ImageWindowHost.h"

class QObject;

namespace rovane {

class CImage;
class ImageBitmapProvider;
class RunController;

class ProjectWindowHost : public ImageWindowHost {
 public:
  // ---- The image windows
  // Opens (or brings forward) the window of the source image at `index`.
  virtual bool OpenImageWindow(int index) = 0;
  // Brings forward the window showing `record`; false when none shows it.
  virtual bool RestoreImageWindow(const CImage* record) = 0;
  virtual bool CloseImageWindowFor(const CImage* record) = 0;
  virtual void CloseResultWindow() = 0;
  // The active window's image leaves the project without a question.
  virtual void CloseActiveImage() = 0;
  // The result's window forward, or the saved result opened.
  virtual void ActivateResult() = 0;
  // The document whose window shows `record`, or null.
  virtual CImageDoc* DocumentFor(const CImage* record) const = 0;
  // Every image view reloads its flags and redraws.
  virtual void RefreshImageViews() = 0;

  // ---- The project's images
  virtual void OnAddImages() = 0;
  // Adds a source image from `path`; width and height 0 read the file's own size.
  virtual bool AddSourceImage(const std::string& path, const std::string& name, int width, int height) = 0;
  virtual void RemoveSourceImage(CImage* record) = 0;
  virtual void RemoveResultImage() = 0;
  // The images at list `indices` move together to `dropPosition`.
  virtual void MoveImages(int dropPosition, std::vector<int> indices) = 0;
  // The images page's list finished a drag-and-drop move.
  virtual void NotifyProjectManager() = 0;

  // ---- Cropping
  virtual void ChooseCropFolder() = 0;
  // Flags 0, 1 and 3 of the first image go to every image.
  virtual void LockCropFlags() = 0;

  // ---- Photo Stitching's result carried into a new 360 Wrapping project
  virtual bool BringResultTo360() = 0;

  // ---- Runs
  virtual RunController& Runs() = 0;
  // False while a run is active or its worker still unwinds.
  virtual bool RunIdle() const = 0;
  // Where a run started from a page reports.
  virtual RunSink& RunMessageSink() = 0;
  // The source images' bitmaps for the lens fine tuning.
  virtual ImageBitmapProvider& ImageBitmaps() = 0;
  // Calls `changed` each time the commands were enabled anew (a run started
  // or ended, a window or the project changed), for as long as `context` lives.
  virtual void WatchCommandStates(QObject* context, std::function<void()> changed) = 0;
};

}  // namespace rovane
