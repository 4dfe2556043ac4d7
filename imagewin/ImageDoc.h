// The document of an image window: owns the image's bitmap and points at the
// project's record of the image (none for the resulting image of a run).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Project.h"
#include "core/RasterImage.h"

namespace rovane {

class CImageChildFrame;
class CImageView;
class ImageWindowHost;

class CImageDoc : public QObject {
  Q_OBJECT

 public:
  CImageDoc(ImageWindowHost& host, CImage* record);
  ~CImageDoc() override;

  // Makes a document with its view in a new, hidden window of the host's
  // window area; the window shows once the image is loaded. The window owns
  // the document.
  static CImageDoc* CreateImageWindow(ImageWindowHost& host, CImage* record, const QString& title);

  // Loads `path` into the bitmap and shows the window. `requestedWidth` and
  // `requestedHeight` pick a resolution of a multi-resolution file;
  // `sizeBlock` (may be null) takes the loaded and displayed size and the
  // bits per pixel; `progressId` goes with the load progress; a non-zero
  // `resultFlag` reports it as the result's load. Success or failure value of
  // g_errorStatus; on failure the window stays hidden.
  int OpenImageFile(const std::string& path, int requestedWidth, int requestedHeight, InfoBlock* sizeBlock,
                    uint32_t progressId, int resultFlag);
  // Loads the record's file at the size the run reads (its load size) and
  // shows it; the image number goes with the progress.
  int OpenSourceImage();
  // Takes a run's resulting image as the bitmap and shows the window.
  int AdoptRunResult(std::unique_ptr<CRasterImage> result);
  // A quarter turn: 90 turns counter-clockwise, anything else clockwise.
  int RotateImage(int angle);

  double GetZoom() const;
  // Bitmap size times the zoom (truncated); the default size without pixels.
  void GetZoomedSize(int& width, int& height) const;
  int SetFlagSkip(int index, int value);
  int FlagSkip(int index) const { return index >= 0 && index < kMaxFlags ? m_flagSkip[index] : 0; }
  // The flag of the record whose icon covers the zoomed point (x, y); -1 for
  // none. Flags left out are never hit.
  int HitTestFlag(int x, int y, double zoom) const;

  // The end of the document: the record and the host forget it, then the
  // window goes. Runs however the window ends.
  void OnCloseDocument();
  // Asked before a modified window (the resulting image) closes: 1 to close,
  // 0 to stay open.
  int SaveModified();
  // Save Image As through the installed handler.
  void OnSaveImageAs();
  // The project's save and save-as, offered in image windows.
  void OnFileSave();
  void OnFileSaveAs();

  bool IsModified() const { return m_modified; }
  void SetModifiedFlag(bool modified = true) { m_modified = modified; }
  int SavedFlag() const { return m_saved; }
  void SetSavedFlag(int saved) { m_saved = saved; }

  const QString& Title() const { return m_title; }
  // Also the window's title.
  void SetTitle(const QString& title);

  CImage* Record() const { return m_record; }
  // A document made without a record shows the resulting image; a source
  // image's document stays one when its record is taken away.
  bool IsResult() const { return m_isResult; }
  void SetRecord(CImage* record) {
    m_record = record;
    m_recordGone = false;
  }
  // The record is leaving the project while the window still shows it: the
  // window's end no longer touches it.
  void ForgetRecord() { m_recordGone = true; }
  CRasterImage& Bitmap() { return *m_bitmap; }
  const CRasterImage& Bitmap() const { return *m_bitmap; }
  ImageWindowHost& Host() const { return m_host; }
  CImageView* View() const { return m_view; }
  CImageChildFrame* Frame() const;
  void AttachView(CImageView* view) { m_view = view; }
  void AttachFrame(CImageChildFrame* frame);

  // Image Size's pending resample for the next Save Image As.
  int m_pendingResize = 0;
  double m_resizeFactor = 1.0;

 signals:
  // The bitmap's pixels or size changed: views drop what they drew from it.
  void imageChanged();

 private:
  // Fit, scroll sizes, show and activate, refresh: the end of every load.
  void ShowLoadedImage();

  ImageWindowHost& m_host;
  int m_defaultWidth = 1000;
  int m_defaultHeight = 1000;
  std::array<int, kMaxFlags> m_flagSkip{};
  CImage* m_record;
  bool m_isResult;
  std::unique_ptr<CRasterImage> m_bitmap;
  int m_saved = 0;
  bool m_modified = false;
  bool m_closed = false;
  bool m_recordGone = false;
  QString m_title;
  CImageView* m_view = nullptr;
  QPointer<CImageChildFrame> m_frame;
};

}  // namespace rovane
