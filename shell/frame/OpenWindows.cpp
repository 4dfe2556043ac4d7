// The main window's open windows: the project window and the windows of the
// source images and of the result, as the project's images come and go.
#include "shell/frame/MainFrame.h"

#include <QApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Project.h"
#include "core/RunState.h"
#include "imagewin/DimensionsDialog.h"
#include "imagewin/FileChooser.h"
#include "imagewin/FlagTool.h"
#include "imagewin/Globals.h"
#include "imagewin/ImageChildFrame.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImageView.h"
#include "imagewin/StatusBarWidget.h"
#include "imagewin/WaitCursor.h"
#include "imagewin/WindowFit.h"
#include "platform/CodecIO.h"
#include "platform/ImageCodec.h"
#include "shell/dialogs/HelpService.h"
#include "shell/dialogs/ShellDialogs.h"
#include "shell/dialogs/WorkingFolder.h"
#include "shell/frame/SchedulerCommands.h"
#include "shell/project/ProjectWindow.h"

namespace rovane {

namespace {

// The stored resolutions of a PhotoCD or FlashPix file; empty for others.
bool MultiResolutionSizes(const std::string& path, std::vector<std::pair<int, int>>& sizes, int& bits) {
  FileInputStream in(path);
  if (!in.Ok()) return false;
  int code = 0;
  auto decoder = OpenDecoder(in, code);
  if (!decoder) return false;
  ImageInfo info;
  if (decoder->ReadHeader(info) != kImgSuccess) return false;
  // Only PhotoCD and the two FlashPix formats count as multi-resolution. Any other format, and any
  // file that fails to open or decode, returns false, so the caller reads it at its own size
  // without asking.
  if (info.format != kFormatPhotoCD && info.format != kFormatFlashPix && info.format != kFormatFlashPixJPEG)
    return false;
  sizes = info.sizes;
  // A multi-resolution header that lists no sizes still offers its own width by height as the
  // single choice, so the size dialog never gets an empty list.
  if (sizes.empty()) sizes.push_back({info.width, info.height});
  bits = info.bitsPerPixel;
  return true;
}

}  // namespace

// The size a file is to be read at: its own (0, 0), or the resolution the
// user picks for a multi-resolution file; false when the user cancelled.
bool ChooseLoadSize(QWidget* parent, const std::string& path, int& width, int& height) {
  // Zero for both means the file's own size. They are set before anything else, so every return
  // leaves a defined pair.
  width = height = 0;
  std::vector<std::pair<int, int>> sizes;
  int bits = 24;
  // A file that is not multi-resolution returns true with (0, 0), so no dialog appears.
  if (!MultiResolutionSizes(path, sizes, bits)) return true;
  // The dialog gets only the file's name, not its folder, along with the stored sizes and bit
  // depth. Its false on cancel becomes this function's result.
  return ChooseDimensions(parent, QFileInfo(QString::fromStdString(path)).fileName(), sizes, bits, width, height);
}

namespace {

// The title always reads "@ 100%". UpdateImageTitles later rewrites it with the view's actual
// zoom.
QString ImageTitle(int number, const std::string& name) {
  return QString("image #%1: %2 @ 100%").arg(number).arg(QString::fromStdString(name));
}

// The highest image number each capped type allows. AddSourceImage clamps its proposed number to
// it, and DropImagesBeyond trims to it. For example, Lens Wizard 3 with images 1 to 3 proposes
// min(4, 3) = 3. Types not listed get 9999.
int LargestNumberOf(int type) {
  switch (type) {
    case kTypePhotoStitching: return 99;
    case kTypeLensWizard2: return 2;
    case kTypeLensWizard3: return 3;
    default: return 9999;
  }
}

}  // namespace

// ---------------------------------------------------------- project window

CProjectChildFrame* CMainFrame::CreateProjectWindow(std::unique_ptr<CProjectDoc> doc) {
  // The frame takes ownership of the document.
  auto* frame = new CProjectChildFrame(std::move(doc), *this);
  CProjectView* view = &frame->View();
  // The project window's pages follow every change of the project.
  connect(&m_project, &ProjectDocument::optionsChanged, view, [view] { view->RefreshPages(RefreshCode::Options); });
  connect(&m_project, &ProjectDocument::imagesChanged, view,
          [view](const ImageChange& c) { view->RefreshPages(c.code, c.index, c.arg, c.image); });
  // Closing the project window first asks about the result, then about the project. Refusing
  // either keeps the window open.
  frame->mayClose = [this] { return AskToCloseResultAndProject(); };
  frame->ended = [this, frame] {
    // A window on its way out hears no more of the project.
    m_project.disconnect(&frame->View());
    // Only the frame that is the current project window tears the project down. Any other frame
    // only disconnects.
    if (m_projectFrame != frame) return;
    // The scheduler is stopped before the image windows and the global project go, so nothing
    // scheduled finds them half gone.
    m_schedulerCommands->StopScheduler();
    for (CImageChildFrame* f : ImageFrames()) f->DestroyWindow();
    m_imageDocs.clear();
    g_project.Clear();
    g_lastMovedFlag = -1;
    m_projectFrame = nullptr;
    m_resultFrame = nullptr;
    // While the main window itself is closing, menus, title and command states are left as they
    // are.
    if (m_closing) return;
    ShowMenusFor(false);
    UpdateTitle();
    UpdateCommandStates();
  };
  frame->View().contextMenuRequested = [this](QPoint pos) { ShowProjectPopup(pos); };
  connect(&frame->Document(), &CProjectDoc::titleChanged, this, &CMainFrame::UpdateTitle);
  connect(frame, &QMdiSubWindow::windowStateChanged, this, [this] { UpdateCommandStates(); });
  m_mdi->addSubWindow(frame);
  frame->move(0, 0);
  frame->show();
  // Fitted once its frame and title bar are known.
  frame->adjustSize();
  m_mdi->setActiveSubWindow(frame);
  // The new frame is now the active subwindow, so FindProjectFrame picks it up as the project
  // window.
  FindProjectFrame();
  return frame;
}

// The active subwindow wins if it is a project window. Otherwise the last project window in the
// MDI list is taken. With none, the function returns false and m_projectFrame stays as it was.
bool CMainFrame::FindProjectFrame() {
  auto* frame = qobject_cast<CProjectChildFrame*>(m_mdi->currentSubWindow());
  if (!frame) {
    for (QMdiSubWindow* w : m_mdi->subWindowList())
      if (auto* p = qobject_cast<CProjectChildFrame*>(w)) frame = p;
  }
  if (!frame) return false;
  m_projectFrame = frame;
  // Adopting a project window resets the flag assistant and forgets the image document list. Their
  // windows are not closed here.
  g_flagAssistant = 0;
  m_imageDocs.clear();
  ShowMenusFor(true);
  UpdateTitle();
  UpdateCommandStates();
  return true;
}

// Both return null when there is no project window.
CProjectView* CMainFrame::ProjectView() const { return m_projectFrame ? &m_projectFrame->View() : nullptr; }
CProjectDoc* CMainFrame::ProjectDoc() const { return m_projectFrame ? &m_projectFrame->Document() : nullptr; }

bool CMainFrame::ProjectWindowActive() const {
  return m_projectFrame && m_mdi->currentSubWindow() == m_projectFrame.data();
}

// With no result window there is nothing to ask. Otherwise a zero from the result document's
// SaveModified vetoes the close.
bool CMainFrame::CloseResultAsked() {
  if (!m_resultFrame) return true;
  return m_resultFrame->Document().SaveModified() != 0;
}

// The result is asked about before the project. With no project document, only the result is asked
// about.
bool CMainFrame::AskToCloseResultAndProject() {
  if (!CloseResultAsked()) return false;
  if (CProjectDoc* doc = ProjectDoc(); doc && !doc->SaveModified()) return false;
  return true;
}

void CMainFrame::UpdateTitle() {
  if (m_closing) return;
  QString title = "Orvanta Kelvaro";
  // For example, a project titled "Map" gives the base title followed by " - Map".
  if (CProjectDoc* doc = ProjectDoc()) title += " - " + doc->Title();
  setWindowTitle(title);
}

// ------------------------------------------------------------------- close

void CMainFrame::CloseProject() {
  // CloseProject asks nothing. Callers such as OnNewProject, OnCloseProject and BringResultTo360
  // ask about saving first.
  m_schedulerCommands->StopScheduler();
  for (CImageChildFrame* f : ImageFrames()) f->DestroyWindow();
  m_imageDocs.clear();
  // The result window is a CImageChildFrame, so it was destroyed in the loop above. Only the
  // pointer remains to clear.
  m_resultFrame = nullptr;
  if (m_projectFrame) {
    m_projectFrame->DestroyWindow();  // clears the project
  } else {
    // With no project window, no ended callback will run, so the global project is cleared
    // directly.
    g_project.Clear();
  }
  m_projectFrame = nullptr;
  ShowMenusFor(false);
  UpdateTitle();
  UpdateCommandStates();
}

// Every CImageChildFrame in the MDI area is collected, the result window included. The snapshot
// lets callers destroy windows while they loop over it.
std::vector<CImageChildFrame*> CMainFrame::ImageFrames() const {
  std::vector<CImageChildFrame*> frames;
  for (QMdiSubWindow* w : m_mdi->subWindowList())
    if (auto* f = qobject_cast<CImageChildFrame*>(w)) frames.push_back(f);
  return frames;
}

CImageChildFrame* CMainFrame::ActiveImageFrame() const {
  return qobject_cast<CImageChildFrame*>(m_mdi->currentSubWindow());
}

// A linear search by record pointer. A null record returns null at once, and the result document,
// created with no record, is never matched.
CImageDoc* CMainFrame::DocumentFor(const CImage* record) const {
  if (!record) return nullptr;
  for (CImageDoc* d : m_imageDocs)
    if (d->Record() == record) return d;
  return nullptr;
}

// ------------------------------------------------------------ image windows

bool CMainFrame::AddSourceImage(const std::string& path, const std::string& name, int width, int height) {
  // Nothing can be added without a project type.
  const int type = g_project.m_type;
  if (type == kTypeNone) return false;
  const int highest = g_project.GetLastImageNumber();
  const int largest = LargestNumberOf(type);
  int number = 1;
  switch (type) {
    case kTypeImageStitching:
      // A single column with more than one row numbers by hundreds: if the highest is 101, the new
      // image is 201. Otherwise it is highest plus one. Cropping is not capped, 360 Wrapping is
      // always 1, and the other types are clamped to LargestNumberOf.
      number = (g_project.GetColumnCount() == 1 && g_project.GetRowCount() > 1) ? highest + 100 : highest + 1;
      break;
    case kTypeCropping: number = highest + 1; break;
    case kType360Wrapping: number = 1; break;
    default: number = std::min(highest + 1, largest); break;
  }
  // The record is owned here until InsertImage takes it. Every early return frees it along with
  // any half-made window.
  auto record = std::make_unique<CImage>();
  // The chosen load size is kept on the record, so OpenImageWindow can reread the same resolution
  // later.
  record->SetLoadSize(width, height);
  CImageDoc* doc = nullptr;
  {
    // The wait cursor covers only the file load, not the numbering dialog that follows.
    WaitCursor wait;
    // A cropping window gets its numbered title at once. Other types show only the name until the
    // number is confirmed.
    const QString title = type == kTypeCropping ? ImageTitle(number, name)
                                                : QString::fromStdString(name) + " @ 100%";
    doc = CImageDoc::CreateImageWindow(*this, record.get(), title);
    // On a failed read the error is reported and the new window destroyed. The project is
    // unchanged.
    if (doc->OpenImageFile(path, width, height, &record->m_block, static_cast<uint32_t>(number), 0) !=
        g_errorStatus.SuccessValue()) {
      g_errorStatus.Report();
      doc->Frame()->DestroyWindow();
      return false;
    }
  }
  // Types whose value is at most kTypeLensWizard3 let the user confirm or change the proposed
  // number. Cancelling destroys the window and adds nothing.
  if (type <= kTypeLensWizard3) {
    const NumberingRequest request = [&] {
      NumberingRequest r = NumberingFor(g_project, number);
      r.imageName = name;
      return r;
    }();
    if (!GetShellDialogs().AskImageNumber(this, request, number)) {
      doc->Frame()->DestroyWindow();
      return false;
    }
  }
  CImage* raw = record.get();
  // The document joins m_imageDocs only once the file has loaded and the number is settled.
  m_imageDocs.push_back(doc);
  doc->SetTitle(ImageTitle(number, name));
  raw->m_number = number;
  // Image Stitching sets the A value of every one of the kMaxFlags flags to (20, 20).
  if (type == kTypeImageStitching)
    for (int k = 0; k < kMaxFlags; ++k) raw->SetFlagA(k, {20.0, 20.0});
  // A 360 Wrapping image needs its wrap flags, frame and guide lines as much
  // as any other type needs its flags: without them it cannot run.
  if (doc->View()) doc->View()->PlaceDefaultFlags();
  raw->m_path = path;
  raw->m_name = name;
  raw->m_runtimeValue = 1;
  // A 360 Wrapping project holds one image. The old one at index 0 is removed only after the new
  // one has loaded, so a failed load keeps it.
  if (type == kType360Wrapping && g_project.GetImageCount() > 0) {
    // Only once the new image has loaded does the old one go.
    RemoveImageAt(0);
  }
  g_project.InsertImage(std::move(record));
  // Removing the old image can leave documents whose records are no longer in the project. Their
  // windows are closed here.
  CloseOrphanImageWindows();
  RefreshImageViews();
  UpdateImageTitles();
  // The index is searched for after the insert, because InsertImage decides where the record goes.
  RefreshPages(RefreshCode::ImageAdded, IndexOfRecord(raw), 0, &doc->Bitmap());
  // For the capped types, any image numbered above the cap, for example one whose number was
  // raised in the numbering dialog, leaves from the end of the list.
  if (type == kTypePhotoStitching || type == kTypeLensWizard2 || type == kTypeLensWizard3) DropImagesBeyond(largest);
  UpdateCommandStates();
  return true;
}

// The photo numbered above the type's largest number leaves the project,
// its window first.
void CMainFrame::DropImagesBeyond(int largest) {
  // The loop stops when the project is empty or its last number is within the cap.
  while (g_project.GetImageCount() > 0 && g_project.GetLastImageNumber() > largest)
    RemoveImageAt(g_project.GetImageCount() - 1);
}

bool CMainFrame::OpenImageWindow(int index) {
  CImage* record = g_project.GetImage(index);
  if (!record) return false;
  // An image that already has a window is only brought forward.
  if (RestoreImageWindow(record)) return true;
  WaitCursor wait;
  CImageDoc* doc = CImageDoc::CreateImageWindow(*this, record, ImageTitle(record->m_number, record->m_name));
  // The load size is the one the run reads; the displayed pair is swapped
  // when the project is turned and would pick another resolution.
  if (doc->OpenImageFile(record->m_path, record->LoadWidth(), record->LoadHeight(), &record->m_block,
                         static_cast<uint32_t>(record->m_number), 0) != g_errorStatus.SuccessValue()) {
    g_errorStatus.Report();
    doc->Frame()->DestroyWindow();
    return false;
  }
  record->m_runtimeValue = 1;
  m_imageDocs.push_back(doc);
  UpdateImageTitles();
  // The pages hear of the opened window at the image's project index, with its bitmap.
  RefreshPages(RefreshCode::WindowOpened, index, 0, &doc->Bitmap());
  UpdateCommandStates();
  return true;
}

bool CMainFrame::RestoreImageWindow(const CImage* record) {
  CImageDoc* doc = DocumentFor(record);
  // False when the record has no document or its document has no frame, so the caller can open a
  // new window.
  if (!doc || !doc->Frame()) return false;
  CImageChildFrame* frame = doc->Frame();
  // A minimized or maximized window is shown normal before being scrolled into view.
  if (frame->isMinimized() || frame->isMaximized()) frame->showNormal();
  BringIntoView(frame);
  // The view rereads its flags from the record, so it shows the record's current flag positions.
  if (doc->View()) doc->View()->LoadFlagsFromImage();
  m_mdi->setActiveSubWindow(frame);
  return true;
}

bool CMainFrame::CloseImageWindowFor(const CImage* record) {
  CImageDoc* doc = DocumentFor(record);
  if (!doc || !doc->Frame()) return false;
  doc->Frame()->DestroyWindow();
  // The document leaves the array as it closes; make sure of it.
  m_imageDocs.erase(std::remove(m_imageDocs.begin(), m_imageDocs.end(), doc), m_imageDocs.end());
  return true;
}

void CMainFrame::CloseResultWindow() {
  if (!m_resultFrame) return;
  CImageChildFrame* frame = m_resultFrame;
  // The pointer is cleared before the window is destroyed, so no code run during destruction sees
  // a result window.
  m_resultFrame = nullptr;
  frame->DestroyWindow();
  // The result's slot on the pages comes right after the sources: with three source images, that
  // is index 3.
  RefreshPages(RefreshCode::WindowClosed, g_project.GetImageCount());
  UpdateCommandStates();
}

void CMainFrame::CloseAllImageWindows() {
  for (CImageChildFrame* f : ImageFrames()) f->DestroyWindow();
  // The windows destroyed include the result window, hence the cleared pointer.
  m_imageDocs.clear();
  m_resultFrame = nullptr;
  RefreshPages(RefreshCode::AllWindowsClosed);
  UpdateCommandStates();
}

void CMainFrame::CloseOrphanImageWindows() {
  // Orphans are gathered first and erased afterwards, so the loop over m_imageDocs is never erased
  // from while it runs.
  std::vector<CImageDoc*> orphans;
  for (CImageDoc* d : m_imageDocs) {
    bool found = false;
    for (int i = 0; i < g_project.GetImageCount() && !found; ++i) found = g_project.GetImage(i) == d->Record();
    if (!found) orphans.push_back(d);
  }
  for (CImageDoc* d : orphans) {
    // The record is no longer in the project, so the document is detached from it before its
    // window goes.
    d->SetRecord(nullptr);
    if (d->Frame()) d->Frame()->DestroyWindow();
    m_imageDocs.erase(std::remove(m_imageDocs.begin(), m_imageDocs.end(), d), m_imageDocs.end());
  }
}

int CMainFrame::IndexOfRecord(const CImage* record) {
  for (int i = 0; i < g_project.GetImageCount(); ++i)
    if (g_project.GetImage(i) == record) return i;
  // -1 when the record is not in the project.
  return -1;
}

void CMainFrame::RemoveImageAt(int index) {
  // The window is found through the record, so it must close before RemoveImage takes the record
  // out.
  CloseImageWindowFor(g_project.GetImage(index));
  g_project.RemoveImage(index);
  RefreshPages(RefreshCode::ImageRemoved, index);
  RefreshImageViews();
  UpdateImageTitles();
}

void CMainFrame::DropResult(bool refreshOverview) {
  CImageChildFrame* frame = m_resultFrame;
  m_resultFrame = nullptr;
  if (frame) frame->DestroyWindow();
  // The window is destroyed in every case. The saved result's path, suffix and folder are cleared,
  // and the pages refreshed, only when there was a saved path.
  if (g_project.m_resultPath.empty()) return;
  g_project.m_resultPath.clear();
  g_project.m_suffix.clear();
  g_project.m_resultFolder.clear();
  // The pages drop the result's slot, which comes after the last source image.
  RefreshPages(RefreshCode::ImageRemoved, g_project.GetImageCount());
  if (refreshOverview) RefreshPages(RefreshCode::Options);
}

void CMainFrame::RemoveSourceImage(CImage* record) {
  // An image with an open window is only brought forward. Only an image without a window is
  // removed here.
  if (RestoreImageWindow(record)) return;
  const int index = IndexOfRecord(record);
  if (index < 0) return;
  RemoveImageAt(index);
  SetProjectModified(true);
  UpdateCommandStates();
}

void CMainFrame::CloseActiveImage() {
  CImageChildFrame* frame = ActiveImageFrame();
  if (!frame) return;
  WaitCursor wait;
  // Three cases: the result is dropped without an overview refresh; a project image is removed
  // from the project; any other image window is only destroyed. The project is marked modified in
  // all three.
  if (frame == m_resultFrame) {
    DropResult(false);
  } else if (const int index = IndexOfRecord(frame->Document().Record()); index >= 0) {
    RemoveImageAt(index);
  } else {
    frame->DestroyWindow();
  }
  SetProjectModified(true);
  UpdateCommandStates();
}

void CMainFrame::RemoveResultImage() {
  if (!m_resultFrame) return;
  // The result window is activated first, so the user sees the image the question is about.
  m_mdi->setActiveSubWindow(m_resultFrame);
  if (!GetNotifier().AskYesNo("Do you want to remove the resulting image from the project?")) return;
  DropResult(true);
  SetProjectModified(true);
  UpdateCommandStates();
}

void CMainFrame::ForEachView(const std::function<void(CImageDoc&)>& each) {
  // A copy, with the result document added, so the callback can change m_imageDocs. Documents
  // without a view are skipped.
  std::vector<CImageDoc*> docs = m_imageDocs;
  if (m_resultFrame) docs.push_back(&m_resultFrame->Document());
  for (CImageDoc* d : docs)
    if (d->View()) each(*d);
}

void CMainFrame::RefreshImageViews() {
  // Only source image documents are refreshed; the result window is not touched.
  for (CImageDoc* d : m_imageDocs)
    if (d->View()) {
      d->View()->LoadFlagIcons();
      d->View()->LoadFlagsFromImage();
      d->View()->viewport()->update();
    }
}

void CMainFrame::UpdateImageTitles() {
  for (CImageDoc* d : m_imageDocs) {
    const CImage* r = d->Record();
    if (!r) continue;
    // A document without a view counts as 100%. For example, a zoom of 0.333 gives "@ 33%", with
    // no decimals.
    const double zoom = d->View() ? d->View()->Zoom() : 1.0;
    d->SetTitle(QString("image #%1: %2 @ %3%")
                    .arg(r->m_number)
                    .arg(QString::fromStdString(r->m_name))
                    .arg(QString::number(zoom * 100.0, 'f', 0)));
  }
}

void CMainFrame::ActivateResult() {
  if (m_resultFrame) {
    if (m_resultFrame->isMinimized() || m_resultFrame->isMaximized()) m_resultFrame->showNormal();
    BringIntoView(m_resultFrame);
    m_mdi->setActiveSubWindow(m_resultFrame);
    return;
  }
  // ShowResultWindow has already reported its failure. Setting the status back to success keeps it
  // from being reported again.
  if (!ShowResultWindow(true)) g_errorStatus.Succeed();
}

bool CMainFrame::ShowResultWindow(bool fromFile, std::unique_ptr<CRasterImage> result) {
  WaitCursor wait;
  // A run's result has no name of its own yet: "Resulting Image @ 100%".
  const QString title = fromFile ? "Resulting Image: " + QString::fromStdString(g_project.m_suffix) + " @ 100%"
                                 : "Resulting Image @ 100%";
  CImageDoc* doc = CImageDoc::CreateImageWindow(*this, nullptr, title);
  // The status starts as failure, so only a successful read or adoption counts.
  int r = g_errorStatus.FailureValue();
  if (fromFile) {
    // A saved result is read at its saved size. It has no record, block or number, and its last
    // argument is 1, where source images pass 0.
    r = doc->OpenImageFile(g_project.m_resultPath, g_project.ResultSavedWidth(), g_project.ResultSavedHeight(),
                           nullptr, 0, 1);
  } else {
    r = doc->AdoptRunResult(std::move(result));
    // Closing it asks whether to save it.
    if (r == g_errorStatus.SuccessValue()) doc->SetModifiedFlag(true);
  }
  // Progress is cleared whether the window opened or not.
  m_statusBar->ClearProgress();
  if (r != g_errorStatus.SuccessValue()) {
    g_errorStatus.Report();
    if (doc->Frame()) doc->Frame()->DestroyWindow();
    m_resultFrame = nullptr;
    UpdateCommandStates();
    return false;
  }
  m_resultFrame = doc->Frame();
  UpdateCommandStates();
  m_statusBar->RepaintNow();
  RefreshPages(RefreshCode::Options);
  // Only a result read from file is announced to the pages with its bitmap, at the slot after the
  // sources. A run result refreshes only the options.
  if (fromFile) RefreshPages(RefreshCode::WindowOpened, g_project.GetImageCount(), 0, &doc->Bitmap());
  return true;
}

void CMainFrame::MoveImages(int dropPosition, std::vector<int> indices) {
  // Sorted ascending, so each earlier move shifts later indices in a known way.
  std::sort(indices.begin(), indices.end());
  int j = std::min(dropPosition, g_project.GetImageCount());
  int movedFromBefore = 0;
  for (int s : indices) {
    // Each image taken from before j pulls the later ones back by one. An image taken from after j
    // makes the next one land one further on. For example, with images 0 to 4, dropping {0, 1} at
    // 4 moves index 0, then index 1 (now at 0), to 4. Dropping {3, 4} at 1 moves 3 to 1, then 4 to
    // 2.
    const int from = s < j ? s - movedFromBefore : s;
    // Indices that fall outside the project are skipped.
    if (from < 0 || from >= g_project.GetImageCount()) continue;
    g_project.MoveImage(from, j);
    RefreshPages(RefreshCode::ImageMoved, from, j);
    if (from < j)
      ++movedFromBefore;
    else
      ++j;
  }
  RefreshImageViews();
  UpdateImageTitles();
  SetProjectModified(true);
}

void CMainFrame::NotifyProjectManager() { RefreshPages(RefreshCode::Reselect); }

int CMainFrame::TotalImageMegabytes() const {
  if (g_project.m_type == kTypeNone || g_project.GetImageCount() == 0) return 0;
  double total = 0.0;
  for (int i = 0; i < g_project.GetImageCount(); ++i) {
    const CImage* img = g_project.GetImage(i);
    // Doubles keep width times height from overflowing int for large images.
    total += static_cast<double>(img->Width()) * static_cast<double>(img->Height());
  }
  // Bytes per pixel come from the first image alone: 1 if its m_byteFlag is set, else 3. For
  // example, two 2048×1024 images without the flag give 2 × 2,097,152 × 3 / 1,048,576 = 12
  // megabytes, truncated.
  total *= g_project.GetImage(0)->m_byteFlag ? 1.0 : 3.0;
  return static_cast<int>(total / 1048576.0);
}

void CMainFrame::ChooseCropFolder() {
  if (g_project.m_type != kTypeCropping) return;
  FileDialogRequest request;
  request.title = "Folder for resulting cropped images";
  // The topic of the page whose button asked.
  request.helpContext = HelpService::ContextOf(QApplication::focusWidget());
  // The chooser starts at the saved result folder, or at the working folder when none is saved.
  request.startFolder = g_project.m_resultFolder.empty() ? WorkingFolder()
                                                         : QString::fromStdString(g_project.m_resultFolder);
  const FileDialogResult chosen = GetFileChooser().ChooseFolder(this, request);
  // Cancelling, or choosing an empty path, leaves the saved folder and the modified state
  // unchanged.
  if (!chosen.accepted || chosen.path().isEmpty()) return;
  g_project.m_resultFolder = chosen.path().toStdString();
  RefreshPages(RefreshCode::Options);
  SetProjectModified(true);
}

const CRasterImage* CMainFrame::GetImageBitmap(int index, std::unique_ptr<CRasterImage>& owned) {
  // owned is empty whenever the returned bitmap is borrowed from an open window. When the bitmap
  // is read from file, owned holds it, and the caller must keep owned alive as long as it uses the
  // pointer.
  owned.reset();
  if (index < 0 || index >= g_runProject.GetImageCount()) return nullptr;
  // A window that has its pixels loaded lends them. Otherwise the image is read through
  // WorkingCopyBitmaps.
  if (CImageDoc* doc = DocumentFor(g_project.GetImage(index)); doc && doc->Bitmap().Data()) return &doc->Bitmap();
  WorkingCopyBitmaps fromFiles;
  return fromFiles.GetImageBitmap(index, owned);
}

bool BringResultTo360(CMainFrame& frame) {
  // The flag stays set for the whole call. ClearFlag's destructor resets it on every return path.
  g_bringResultTo360 = 1;
  struct ClearFlag {
    ~ClearFlag() { g_bringResultTo360 = 0; }
  } clearFlag;
  if (CImageChildFrame* result = frame.ResultFrame())
    if (!result->Document().SaveModified()) return false;
  if (g_project.m_resultPath.empty()) return false;
  if (CProjectDoc* doc = frame.ProjectDoc())
    if (!doc->SaveModified()) return false;
  // The path is copied because CloseProject clears the project that holds it.
  const std::string path = g_project.m_resultPath;
  frame.CloseProject();
  g_project.m_type = kType360Wrapping;
  g_project.ResetToDefaults();
  g_project.LoadOptions();
  g_project.LoadAdvancedOptions();
  frame.CreateProjectWindow(std::make_unique<CProjectDoc>());
  frame.FindProjectFrame();
  int width = 0, height = 0;
  // Cancelling the size dialog leaves the new, empty 360 Wrapping project open and returns false.
  if (!ChooseLoadSize(&frame, path, width, height)) return false;
  const std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
  // The former result becomes the new project's only source image. A failed load still returns
  // true.
  frame.AddSourceImage(path, name, width, height);
  if (g_twainAcquiring) frame.UpdateCommandStates();
  return true;
}

bool CMainFrame::GetFlagPosition(int number, int index, const CRasterImage*& bitmap, CDPointValue& point) {
  return FindFlagPosition(m_imageDocs, number, index, bitmap, point);
}

void CMainFrame::CopyFlagToAllImages(int sourceIndex, int k) { CopyFlagToAll(m_imageDocs, sourceIndex, k); }

void CMainFrame::FlagsChanged(int imageIndex) { emit m_project.flagsChanged(imageIndex); }

void CMainFrame::LockCropFlags() {
  if (g_project.m_type != kTypeCropping) return;
  // In a cropping project, flags 0, 1 and 3 of the first image are copied to every open image.
  for (int k : {0, 1, 3}) CopyFlagToAllImages(0, k);
}

}  // namespace rovane
