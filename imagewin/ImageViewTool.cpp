/*
 * Gives the host and tool interfaces empty default bodies, so a subclass overrides only what it
 * uses. Also holds two process-wide hooks: the factory that makes each view's tool and the Save
 * Image As handler. Each hook lives in a function-local static, is replaced by its Set function
 * and is read on every call.
 */
#include "imagewin/ImageViewTool.h"

#include "imagewin/ImageWindowHost.h"

namespace rovane {

ImageWindowHost::~ImageWindowHost() = default;
void ImageWindowHost::FlagsChanged(int) {}
void ImageWindowHost::ImageWindowMade(CImageChildFrame&) {}

ImageViewTool::~ImageViewTool() = default;
void ImageViewTool::Paint(CImageView&, QPainter&, const QRect&) {}
void ImageViewTool::LoadFlagIcons(CImageView&) {}
void ImageViewTool::PlaceDefaultFlags(CImageView&) {}
void ImageViewTool::CopyFlagsFromImage(CImageView&) {}
void ImageViewTool::MoveFlagTo(CImageView&, int, double, double) {}
void ImageViewTool::LoadFlagsFromImage(CImageView&) {}
void ImageViewTool::OnActivateImage(CImageView&) {}
void ImageViewTool::OnDeactivateImage(CImageView&) {}
// The base tool shows no flag and leaves x and y as they were passed. The mouse handlers report
// every event unused.
bool ImageViewTool::FlagPoint(int, double&, double&) const { return false; }
bool ImageViewTool::MousePress(CImageView&, QMouseEvent&) { return false; }
bool ImageViewTool::MouseMove(CImageView&, QMouseEvent&) { return false; }
bool ImageViewTool::MouseRelease(CImageView&, QMouseEvent&) { return false; }

namespace {
ImageViewToolFactory& ToolFactory() {
  // A function-local static is built on first use, so a setter called during static start-up still
  // finds it constructed.
  static ImageViewToolFactory factory;
  return factory;
}
SaveImageAsHandler& SaveHandler() {
  static SaveImageAsHandler handler;
  return handler;
}
}  // namespace

void SetImageViewToolFactory(ImageViewToolFactory factory) { ToolFactory() = std::move(factory); }

std::unique_ptr<ImageViewTool> MakeImageViewTool(CImageView& view) {
  // An empty factory gives a null tool, and the view then shows the image alone.
  return ToolFactory() ? ToolFactory()(view) : nullptr;
}

void SetSaveImageAsHandler(SaveImageAsHandler handler) { SaveHandler() = std::move(handler); }
const SaveImageAsHandler& GetSaveImageAsHandler() { return SaveHandler(); }

}  // namespace rovane
