// The image commands of an image view: Image Size, Sharpen, Unsharpen, Copy.
#include <QApplication>
#include <QClipboard>
#include <cmath>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImageSize.h"
#include "imagewin/ImageView.h"
#include "imagewin/ImageViewTool.h"
#include "imagewin/ImageWindowHost.h"
#include "imagewin/RasterQImage.h"
#include "imagewin/WaitCursor.h"

namespace rovane {

namespace {

constexpr int kSharpenStep = 675;
// The clipboard could not take the picture's copy.
constexpr int kClipboardMemory = 9;

// Does nothing without a loaded bitmap. The bitmap's Sharpen runs under a wait cursor, and a
// status other than success is reported through the global error status. imageChanged is emitted
// only after a success. Unsharpen passes the same step negated.
void SharpenBy(CImageDoc& doc, int strength) {
  if (!doc.Bitmap().IsLoaded()) return;
  int status;
  {
    // The inner block ends the wait cursor before any error report is shown.
    WaitCursor wait;
    status = doc.Bitmap().Sharpen(strength);
  }
  if (status != g_errorStatus.SuccessValue()) {
    g_errorStatus.Report();
    return;
  }
  emit doc.imageChanged();
}

}  // namespace

void CImageView::OnSharpen() { SharpenBy(m_doc, kSharpenStep); }

void CImageView::OnUnsharpen() { SharpenBy(m_doc, -kSharpenStep); }

void CImageView::OnEditCopy() {
  if (!m_doc.Bitmap().IsLoaded()) return;
  // QImage::copy() makes a deep copy, so the clipboard holds its own pixels. A null result is
  // reported as the clipboard failure.
  const QImage picture = WrapRaster(m_doc.Bitmap()).copy();
  if (picture.isNull()) {
    g_errorStatus.Fail(kClipboardMemory);
    g_errorStatus.Report();
    return;
  }
  QApplication::clipboard()->setImage(picture);
}

void CImageView::OnImageSize() {
  CRasterImage& bitmap = m_doc.Bitmap();
  if (!bitmap.IsLoaded()) return;
  const int oldWidth = bitmap.Width();
  CImageSizeDlg dialog(this);
  dialog.SetSize(bitmap.Width(), bitmap.Height(), bitmap.IsGrey());
  if (dialog.exec() != QDialog::Accepted) return;
  // Rounds half up: a width of 799.5 becomes 800.
  const int newWidth = static_cast<int>(std::floor(dialog.Model().NewWidth() + 0.5));
  const int newHeight = static_cast<int>(std::floor(dialog.Model().NewHeight() + 0.5));
  // Only a new width goes on, and a size under one pixel is refused.
  if (newWidth == oldWidth || newWidth < 1 || newHeight < 1) return;
  ImageWindowHost& host = m_doc.Host();

  // For a source image with a record, the resize goes through Save Image As. The factor is handed
  // over in m_pendingResize and m_resizeFactor. A pending value still set afterwards means no file
  // was written. Otherwise the record's size and its flags take the same factor.
  if (!m_doc.IsResult() && m_doc.Record()) {
    // Taken from the unrounded width: an old width of 1000 and a new width of 500.4 give 0.5004.
    const double factor = dialog.Model().NewWidth() / oldWidth;
    m_doc.m_pendingResize = 1;
    m_doc.m_resizeFactor = factor;
    m_doc.OnSaveImageAs();
    if (m_doc.m_pendingResize != 0) {
      // Nothing was written: the image stays as it was.
      m_doc.m_pendingResize = 0;
      return;
    }
    m_doc.Record()->SetSize(newWidth, newHeight);
    ScaleFlags(factor);
  } else {
    // The result image, or an image without a record, is resized in place. The project's shown
    // result size follows, and the document is marked modified.
    int status;
    {
      WaitCursor wait;
      status = bitmap.Resize(newWidth, newHeight, true);
    }
    if (status != g_errorStatus.SuccessValue()) {
      g_errorStatus.Report();
      return;
    }
    g_project.SetResultShownSize(bitmap.Width(), bitmap.Height());
    m_doc.SetModifiedFlag(true);
    emit m_doc.imageChanged();
  }
  // The picture keeps its size on screen.
  SetZoom(m_zoom * oldWidth / bitmap.Width());
  // The scroll range follows the new zoom. The pages and the project flag are refreshed after both
  // branches.
  UpdateScrollSizes();
  host.RefreshPages(RefreshCode::Reselect);
  host.SetProjectModified(true);
}

// Each flag's A point starts from the record, and the tool may replace it with the position the
// view shows. It is then multiplied by the factor: (200, 100) at 0.5 becomes (100, 50). B follows
// only when it sat exactly on A. The flags are then reloaded into the view.
void CImageView::ScaleFlags(double factor) {
  CImage* record = m_doc.Record();
  if (!record) return;
  // The flags as this view shows them go with the picture; a second point
  // that sat on the first moves with it.
  for (int k = 0; k < record->FlagsInUse(); ++k) {
    const CDPointValue a = record->GetFlagA(k);
    const CDPointValue b = record->GetFlagB(k);
    CDPointValue shown = a;
    if (m_tool) m_tool->FlagPoint(k, shown.x, shown.y);
    const CDPointValue scaled{shown.x * factor, shown.y * factor};
    if (b.x == a.x && b.y == a.y) record->SetFlagB(k, scaled);
    record->SetFlagA(k, scaled);
  }
  LoadFlagsFromImage();
}

}  // namespace rovane
