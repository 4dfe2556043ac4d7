// Flag editing in an image view: draws the flags of the image's record and
// the crop or wrap rectangle, lets the user drag flags and the guide lines of
// a 360 Wrapping image, and asks the Flag Assistant to refine a dropped flag.
// The one place that turns view positions (zoom, scroll) into image points.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <array>
#include <vector>

#include "core/Project.h"
#include "imagewin/FlagRules.h"
#include "imagewin/ImageViewTool.h"

class QPixmap;

namespace rovane {

class CImageDoc;
class CRasterImage;

class CFlagTool : public ImageViewTool {
 public:
  explicit CFlagTool(CImageView& view);
  ~CFlagTool() override;

  void Paint(CImageView& view, QPainter& painter, const QRect& exposed) override;
  void LoadFlagIcons(CImageView& view) override;
  void PlaceDefaultFlags(CImageView& view) override;
  void LoadFlagsFromImage(CImageView& view) override;
  void CopyFlagsFromImage(CImageView& view) override;
  void MoveFlagTo(CImageView& view, int index, double x, double y) override;
  void OnActivateImage(CImageView& view) override;
  void OnDeactivateImage(CImageView& view) override;
  bool FlagPoint(int index, double& x, double& y) const override;
  bool MousePress(CImageView& view, QMouseEvent& event) override;
  bool MouseMove(CImageView& view, QMouseEvent& event) override;
  bool MouseRelease(CImageView& view, QMouseEvent& event) override;

  // Looks for the dropped flag's twin on an open neighbour and moves the flag
  // onto the best match near where it was dropped: 1 when it moved, 0 when not
  // (silently, whatever the reason).
  int FlagAssistant(CImageView& view);

  // Ends a drag where it was last drawn (the window lost the mouse).
  void EndDrag(CImageView& view);

  int FlagCount() const { return m_count; }
  int Icon(int index) const { return m_look.icon[index]; }
  int Lock(int index) const { return m_look.lock[index]; }
  bool Dragging() const { return m_flagDrag || m_guide != 0; }
  const WrapFrame& Frame() const { return m_frame; }
  // The crop or wrap rectangle's size as last shown.
  QSize RectangleSize() const { return m_rectSize; }

  // The picture of a flag icon (empty for an unknown id).
  static const QPixmap& IconPixmap(int id);

 private:
  // The flags as they are drawn now: the cache with a drag applied.
  std::array<CDPointValue, kMaxFlags> ShownFlags() const;
  bool ShowsRectangle() const;
  // The zoomed-image rectangle the pointer is held in during a drag.
  QRect PointerRange(CImageView& view) const;
  QPoint ZoomedPoint(CImageView& view, QPoint viewportPos) const;
  // Follows the pointer to `viewportPos` during a drag.
  void FollowPointer(CImageView& view, QPoint viewportPos);
  // Flag k of the record and the cache take `p` (the one place flags are written).
  void StoreFlag(int k, CDPointValue p);
  void ShowRectangleSize();
  void RepaintAround(CImageView& view, const std::array<CDPointValue, kMaxFlags>& flags);
  void FinishDrag(CImageView& view, bool assistant);

  class DragEnder;
  CImageDoc& m_doc;
  QPointer<DragEnder> m_ender;
  FlagLook m_look;
  std::array<CDPointValue, kMaxFlags> m_cache{};
  int m_count = 0;
  WrapFrame m_frame;
  QSize m_rectSize;

  // The drag under way.
  bool m_flagDrag = false;
  int m_guide = 0;  // 2 the top guide line, 1 the bottom one
  int m_index = -1;
  bool m_moved = false;
  QPoint m_pressPos;    // viewport
  QPoint m_pressPoint;  // zoomed image pixels of the flag at the press
  QPoint m_last;        // zoomed image pixels
};

// The main window's flag operations over its open image documents.
// The point of flag `index` of image `number` (y from the bottom) and the
// bitmap of its open window; false without such an image or window, with the
// index not below its flag count, or while the flag has not left its
// default place (both flag sets hold one point).
bool FindFlagPosition(const std::vector<CImageDoc*>& docs, int number, int index, const CRasterImage*& bitmap,
                      CDPointValue& point);
// Every other image with a flag k takes flag k of the image at `sourceIndex`;
// open windows move it there, held within the image.
void CopyFlagToAll(const std::vector<CImageDoc*>& docs, int sourceIndex, int k);

}  // namespace rovane
