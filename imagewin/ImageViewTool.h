// The flag tools of an image view, installed by the code that edits flags.
// Each view gets its own tool from the installed factory; without one the
// view shows the image alone.
#pragma once

#include <functional>
#include <memory>

class QMouseEvent;
class QPainter;
class QRect;

namespace rovane {

class CImageView;
class CImageDoc;

class ImageViewTool {
 public:
  virtual ~ImageViewTool();
  // Paints over the image (flags, overlay lines); `exposed` in viewport pixels.
  virtual void Paint(CImageView& view, QPainter& painter, const QRect& exposed);
  // Chooses icons, left-out flags and drag locks for the project's options.
  virtual void LoadFlagIcons(CImageView& view);
  // Places the flags where a new or turned image has them by default.
  virtual void PlaceDefaultFlags(CImageView& view);
  // Takes the flags from the image record again and redraws them.
  virtual void LoadFlagsFromImage(CImageView& view);
  // The same without holding them within the image.
  virtual void CopyFlagsFromImage(CImageView& view);
  // Moves flag `index` to an image point (the crop flag lock).
  virtual void MoveFlagTo(CImageView& view, int index, double x, double y);
  virtual void OnActivateImage(CImageView& view);
  virtual void OnDeactivateImage(CImageView& view);
  // The shown position of flag `index` in image pixels; false when the view
  // shows no such flag.
  virtual bool FlagPoint(int index, double& x, double& y) const;
  // Mouse handling; true when the tool used the event.
  virtual bool MousePress(CImageView& view, QMouseEvent& event);
  virtual bool MouseMove(CImageView& view, QMouseEvent& event);
  virtual bool MouseRelease(CImageView& view, QMouseEvent& event);
};

using ImageViewToolFactory = std::function<std::unique_ptr<ImageViewTool>(CImageView&)>;
// Installs the factory every new view takes its tool from (empty: no tool).
void SetImageViewToolFactory(ImageViewToolFactory factory);
std::unique_ptr<ImageViewTool> MakeImageViewTool(CImageView& view);

// Save Image As of an image window: sets the document's saved flag when a
// file was written. Installed by the code that saves images.
using SaveImageAsHandler = std::function<void(CImageDoc&)>;
void SetSaveImageAsHandler(SaveImageAsHandler handler);
const SaveImageAsHandler& GetSaveImageAsHandler();

}  // namespace rovane
