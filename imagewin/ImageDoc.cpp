#include "imagewin/ImageDoc.h"

#include <QMdiArea>
#include <algorithm>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "imagewin/FlagRules.h"
#include "imagewin/Globals.h"
#include "imagewin/ImageChildFrame.h"
#include "imagewin/ImageView.h"
#include "imagewin/ImageViewTool.h"
#include "imagewin/ImageWindowHost.h"
#include "imagewin/SaveImageAs.h"
#include "imagewin/StatusBar.h"
#include "imagewin/WindowFit.h"

namespace rovane {

namespace {

const char kSaveResultQuestion[] = "Save Resulting Image?";
const char kMustSaveFor360[] =
    "In order to bring the resulting image to 360\u00b0 Wrapping project, you must save it in a file.";

// The list position of `record` in the current project, -1 when absent.
int PositionOf(const CImage* record) {
  for (int i = 0; i < g_project.GetImageCount(); ++i)
    if (g_project.GetImage(i) == record) return i;
  return -1;
}

bool Succeeded(int status) { return status == g_errorStatus.SuccessValue(); }

}  // namespace

CImageDoc::CImageDoc(ImageWindowHost& host, CImage* record)
    : m_host(host), m_record(record), m_isResult(record == nullptr), m_bitmap(std::make_unique<CRasterImage>()) {}

CImageDoc::~CImageDoc() = default;

CImageDoc* CImageDoc::CreateImageWindow(ImageWindowHost& host, CImage* record, const QString& title) {
  auto doc = std::make_unique<CImageDoc>(host, record);
  CImageDoc* d = doc.get();
  auto* view = new CImageView(*d);
  auto* frame = new CImageChildFrame(std::move(doc), view);
  host.ImageWindowMade(*frame);
  d->SetTitle(title);
  QSize size(800, 600);
  if (QMdiArea* area = host.MdiArea()) {
    area->addSubWindow(frame);
    const QSize room = area->viewport()->size();
    if (room.width() > 200 && room.height() > 150) size = room * 3 / 4;
  }
  frame->resize(size);
  frame->hide();
  PlaceNewChild(frame);
  return d;
}

CImageChildFrame* CImageDoc::Frame() const { return m_frame.data(); }

void CImageDoc::AttachFrame(CImageChildFrame* frame) { m_frame = frame; }

void CImageDoc::SetTitle(const QString& title) {
  m_title = title;
  if (m_frame) m_frame->setWindowTitle(title);
}

int CImageDoc::OpenSourceImage() {
  if (!m_record) return g_errorStatus.FailUnknown(0);
  return OpenImageFile(m_record->m_path, m_record->LoadWidth(), m_record->LoadHeight(), &m_record->m_block,
                       static_cast<uint32_t>(m_record->m_number), 0);
}

int CImageDoc::OpenImageFile(const std::string& path, int requestedWidth, int requestedHeight, InfoBlock* sizeBlock,
                             uint32_t progressId, int resultFlag) {
  m_bitmap->SetOwner(m_host.ProgressSink());
  const int status =
      m_bitmap->LoadFromFile(path, progressId, requestedWidth, requestedHeight, resultFlag ? 1 : 0, false);
  CZelStatusBar& bar = m_host.StatusBar();
  bar.ClearProgress();
  bar.RepaintNow();
  if (!Succeeded(status)) return g_errorStatus.FailAtImage(0);

  if (sizeBlock) {
    const int w = m_bitmap->Width();
    const int h = m_bitmap->Height();
    const bool quarter = g_project.m_imageRotation == 90 || g_project.m_imageRotation == 270;
    sizeBlock->SetLoadSize(w, h);
    sizeBlock->SetSize(quarter ? h : w, quarter ? w : h);
    sizeBlock->SetBitsPerPixel(m_bitmap->BitsPerPixel());
  }
  if (m_record) {
    if (g_project.m_imageRotation % 360 != 0 && !Succeeded(m_bitmap->Rotate(-g_project.m_imageRotation))) {
      m_bitmap->Free();
      return g_errorStatus.FailAtImage(0);
    }
    m_record->m_byteFlag = m_bitmap->IsGrey() ? 1 : 0;
  }
  emit imageChanged();
  ShowLoadedImage();
  return g_errorStatus.Succeed();
}

int CImageDoc::AdoptRunResult(std::unique_ptr<CRasterImage> result) {
  if (!result) return g_errorStatus.FailUnknown(0);
  m_bitmap = std::move(result);
  // The run's sink may end with the run; the window's saves report here.
  m_bitmap->SetOwner(m_host.ProgressSink());
  if (m_record) m_record->m_byteFlag = m_bitmap->IsGrey() ? 1 : 0;
  emit imageChanged();
  ShowLoadedImage();
  return g_errorStatus.Succeed();
}

void CImageDoc::ShowLoadedImage() {
  // A window that comes up for a record with flags shows them at once: the
  // view's cache is what is drawn and what a press may grab. Loaded before the
  // window activates, which shows the crop or wrap rectangle's size.
  if (m_view && m_record) {
    m_view->LoadFlagIcons();
    m_view->LoadFlagsFromImage();
  }
  // Shown before fitting: the fit reads the window's size, which a hidden
  // window in the window area has not settled yet. Nothing paints between.
  if (CImageChildFrame* frame = Frame()) {
    frame->show();
    if (QMdiArea* area = frame->mdiArea()) area->setActiveSubWindow(frame);
  }
  if (m_view) {
    m_view->FitToWindow();
    m_view->UpdateScrollSizes();
    m_view->viewport()->update();
  }
  if (g_twainAcquiring) m_host.RefreshCommands();
}

int CImageDoc::RotateImage(int angle) {
  if (!Succeeded(m_bitmap->Rotate(angle == 90 ? -90 : 90))) return g_errorStatus.FailAtImage(0);
  if (m_record) m_record->SetSize(m_record->Height(), m_record->Width());
  emit imageChanged();
  if (m_view) {
    m_view->FitToWindow();
    m_view->PlaceDefaultFlags();
    m_view->viewport()->update();
  }
  if (const int position = PositionOf(m_record); m_record && position >= 0)
    m_host.RefreshPages(RefreshCode::WindowOpened, position, 0, m_bitmap.get());
  return g_errorStatus.Succeed();
}

double CImageDoc::GetZoom() const { return m_view ? m_view->Zoom() : 1.0; }

void CImageDoc::GetZoomedSize(int& width, int& height) const {
  if (!m_bitmap->IsLoaded()) {
    width = m_defaultWidth;
    height = m_defaultHeight;
    return;
  }
  const double zoom = GetZoom();
  width = static_cast<int>(m_bitmap->Width() * zoom);
  height = static_cast<int>(m_bitmap->Height() * zoom);
}

int CImageDoc::SetFlagSkip(int index, int value) {
  if (index >= 0 && index < kMaxFlags) m_flagSkip[index] = value;
  return index;
}

int CImageDoc::HitTestFlag(int x, int y, double zoom) const {
  if (!m_record) return -1;
  CDPointValue flags[kMaxFlags];
  int count = 0;
  if (const ImageViewTool* tool = m_view ? m_view->Tool() : nullptr) {
    // Only a drawn flag can be grabbed, and the drag starts from where it is
    // drawn: the view's points, never the record's behind its back.
    while (count < kMaxFlags && tool->FlagPoint(count, flags[count].x, flags[count].y)) ++count;
  } else {
    count = std::min(m_record->FlagsInUse(), kMaxFlags);
    for (int i = 0; i < count; ++i) {
      const CDPointValue p = m_record->GetFlagA(i);
      flags[i] = {FlagCoordinate(p.x), FlagCoordinate(p.y)};
    }
  }
  return HitTestFlags(flags, m_flagSkip.data(), count, zoom, x, y, g_project.m_type == kType360Wrapping);
}

void CImageDoc::OnCloseDocument() {
  if (m_closed) return;
  m_closed = true;
  // Without a project the records are gone already: nothing to update there.
  if (g_project.m_type != kTypeNone) {
    if (m_isResult) {
      g_project.SetResultShownSize(g_project.ResultSavedWidth(), g_project.ResultSavedHeight());
      if (!g_project.m_resultPath.empty()) m_host.RefreshPages(RefreshCode::WindowClosed, g_project.GetImageCount());
    } else if (m_record && !m_recordGone) {
      // A record that has left the project is not touched.
      if (const int position = PositionOf(m_record); position >= 0) {
        m_record->m_runtimeValue = 0;
        m_host.RefreshPages(RefreshCode::WindowClosed, position);
      }
    }
  }
  // The count of open windows goes down only for a document that was counted,
  // and no pointer to this document outlives it.
  std::vector<CImageDoc*>& docs = m_host.ImageDocuments();
  docs.erase(std::remove(docs.begin(), docs.end(), this), docs.end());
  if (CImageChildFrame* frame = Frame()) frame->EndFrame();
  if (g_twainAcquiring) m_host.RefreshCommands();
}

int CImageDoc::SaveModified() {
  if (!IsModified()) return 1;
  Notifier& notifier = GetNotifier();
  Notifier::Answer answer = notifier.AskYesNoCancel(kSaveResultQuestion, Notifier::Icon::Exclamation);
  if (g_bringResultTo360) {
    if (answer == Notifier::Answer::No) {
      notifier.ShowMessage(kMustSaveFor360, Notifier::Icon::Exclamation);
      answer = notifier.AskYesNoCancel(kSaveResultQuestion, Notifier::Icon::Exclamation);
    }
    if (answer != Notifier::Answer::Yes) return 0;
  }
  switch (answer) {
    case Notifier::Answer::Yes:
      OnSaveImageAs();
      // A cancelled or failed save keeps the window, and the result, open.
      if (!m_saved) return 0;
      SetModifiedFlag(false);
      return 1;
    case Notifier::Answer::No: SetModifiedFlag(false); return 1;
    case Notifier::Answer::Cancel: break;
  }
  return 0;
}

void CImageDoc::OnSaveImageAs() {
  m_saved = 0;
  if (const SaveImageAsHandler& handler = GetSaveImageAsHandler())
    handler(*this);
  else
    SaveImageAs(*this);
}

void CImageDoc::OnFileSave() { m_host.SaveProject(); }

void CImageDoc::OnFileSaveAs() { m_host.SaveProjectAs(); }

}  // namespace rovane
