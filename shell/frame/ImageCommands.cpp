/*
 * Turns the image commands into actions on the main frame and the global project. The constructor
 * ties each command to a handler: zoom, fit and rotate act on every image window, while sharpen,
 * size, copy, save and print act only on the active image window and do nothing without one.
 * Adding images reads the chosen files into the project through the main frame, and removing or
 * rotating images marks the project modified. The filter the user last picked in the Add Images
 * dialog is kept between calls in this object.
 */
#include "shell/frame/ImageCommands.h"

#include <QAction>
#include <algorithm>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Project.h"
#include "imagewin/FileChooser.h"
#include "imagewin/Globals.h"
#include "imagewin/ImageChildFrame.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImagePrinting.h"
#include "imagewin/ImageView.h"
#include "imagewin/WaitCursor.h"
#include "shell/dialogs/HelpService.h"
#include "shell/dialogs/WorkingFolder.h"
#include "shell/frame/Commands.h"
#include "shell/frame/KelvaroApp.h"
#include "shell/frame/MainFrame.h"

namespace rovane {

namespace {

// Filter entries are separated by ";;"; the chooser's filter index counts these entries.
constexpr const char* kAddImagesFilter =
    "Windows Bitmap (*.bmp);;JPEG (*.jpg *.jpeg *.jpe);;TIFF, not LZW (*.tif *.tiff);;Portable Network Graphics "
    "(*.png);;Targa (*.tga);;ZSoft PCX (*.pcx);;Photoshop 3.0 (*.psd);;Sun Raster (*.ras);;Macintosh PICT (*.pct "
    "*.pict);;Kodak PhotoCD (*.pcd);;Kodak FlashPix (*.fpx);;All Files (*)";
// All Files is the twelfth entry of the filter above, counted from 1, because 0 in the stored
// index means no choice has been made yet.
constexpr int kAllFilesFilterIndex = 12;

}  // namespace

ImageCommands::ImageCommands(CMainFrame& frame)
    : CommandGroup(frame, {kCmdCopy, kCmdPrintSetup, kCmdPrint, kCmdPrintDirect, kCmdPrintPreview, kCmdAddImages,
                           kCmdCloseImage, kCmdRemoveImage, kCmdOpenAllImages, kCmdSaveImageAs, kCmdZoomIn,
                           kCmdZoomOut, kCmdFitToWindow, kCmdZoomInSingle, kCmdZoomOutSingle, kCmdSharpen,
                           kCmdUnsharpen, kCmdImageSize, kCmdFlagAssistant, kCmdRotateAllCcw, kCmdRotateAllCw}) {
  // Checkable so the action shows the on/off state that the kCmdFlagAssistant handler toggles in
  // g_flagAssistant.
  frame.Action(kCmdFlagAssistant)->setCheckable(true);
  Handle(kCmdAddImages, [this] { OnAddImages(); });
  Handle(kCmdCloseImage, [this] { OnCloseImage(); });
  Handle(kCmdRemoveImage, [this] { OnRemoveImage(); });
  Handle(kCmdOpenAllImages, [this] { OnOpenAllImages(); });
  // The plain zoom and fit commands go to every image view through ForEachView; the "Single" forms
  // below touch only the active image window.
  Handle(kCmdZoomIn, [&frame] { frame.ForEachView([](CImageDoc& d) { d.View()->OnZoomIn(); }); });
  Handle(kCmdZoomOut, [&frame] { frame.ForEachView([](CImageDoc& d) { d.View()->OnZoomOut(); }); });
  Handle(kCmdFitToWindow, [&frame] { frame.ForEachView([](CImageDoc& d) { d.View()->FitToWindow(); }); });
  Handle(kCmdZoomInSingle, [&frame] {
    if (CImageChildFrame* f = frame.ActiveImageFrame()) f->View().OnZoomIn();
  });
  Handle(kCmdZoomOutSingle, [&frame] {
    if (CImageChildFrame* f = frame.ActiveImageFrame()) f->View().OnZoomOut();
  });
  Handle(kCmdSaveImageAs, [&frame] {
    if (CImageChildFrame* f = frame.ActiveImageFrame()) f->View().Document().OnSaveImageAs();
  });
  Handle(kCmdSharpen, [&frame] {
    if (CImageChildFrame* f = frame.ActiveImageFrame()) f->View().OnSharpen();
  });
  Handle(kCmdUnsharpen, [&frame] {
    if (CImageChildFrame* f = frame.ActiveImageFrame()) f->View().OnUnsharpen();
  });
  Handle(kCmdImageSize, [&frame] {
    if (CImageChildFrame* f = frame.ActiveImageFrame()) f->View().OnImageSize();
  });
  // Print and Print Direct differ only in the flag they pass to PrintImage.
  Handle(kCmdPrint, [&frame] {
    if (CImageChildFrame* f = frame.ActiveImageFrame()) PrintImage(f->View(), CKelvaroApp::Printer(), true);
  });
  Handle(kCmdPrintDirect, [&frame] {
    if (CImageChildFrame* f = frame.ActiveImageFrame()) PrintImage(f->View(), CKelvaroApp::Printer(), false);
  });
  Handle(kCmdCopy, [&frame] {
    if (CImageChildFrame* f = frame.ActiveImageFrame()) f->View().OnEditCopy();
  });
  Handle(kCmdPrintPreview, [&frame] {
    if (CImageChildFrame* f = frame.ActiveImageFrame()) PreviewImage(f->View(), CKelvaroApp::Printer());
  });
  // Toggles between 0 and 1 only; any other nonzero value also becomes 0.
  Handle(kCmdFlagAssistant, [] { g_flagAssistant = g_flagAssistant ? 0 : 1; });
  Handle(kCmdRotateAllCcw, [this] { OnRotateAll(true); });
  Handle(kCmdRotateAllCw, [this] { OnRotateAll(false); });
}

// Without a project type nothing can be added, so no dialog is shown.
void ImageCommands::OnAddImages() {
  if (g_project.m_type == kTypeNone) return;
  FileDialogRequest request;
  request.title = "Add Images";
  request.helpContext = kHelpCommandBase + kCmdAddImages;
  request.filter = kAddImagesFilter;
  // First use opens on All Files; after that, the filter last picked in this dialog.
  request.filterIndex = m_addImagesFilterIndex == 0 ? kAllFilesFilterIndex : m_addImagesFilterIndex;
  request.startFolder = WorkingFolder();
  // A 360 wrapping project takes one image, so it uses the single-file dialog and keeps only the
  // first path.
  const bool single = g_project.m_type == kType360Wrapping;
  const FileDialogResult chosen =
      single ? GetFileChooser().OpenFile(&m_frame, request) : GetFileChooser().OpenFiles(&m_frame, request);
  if (!chosen.accepted || chosen.paths.isEmpty()) return;
  // A zero index from the dialog leaves the remembered filter unchanged.
  if (chosen.filterIndex > 0) m_addImagesFilterIndex = chosen.filterIndex;
  FollowChosenFile(chosen.path());

  std::vector<std::string> paths;
  for (const QString& p : chosen.paths) paths.push_back(p.toStdString());
  // Only the first path is kept in a 360 wrapping project, even if the dialog returned more.
  if (single) paths.resize(1);
  // Byte order of the full path, whatever order the dialog gave.
  std::sort(paths.begin(), paths.end());
  bool added = false;
  for (const std::string& path : paths) {
    // The image's name is the text after the last '/', e.g. "/scans/img2.png" gives "img2.png"; a
    // path with no '/' stops the loop, and the paths after it are skipped.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) break;
    int width = 0, height = 0;
    // The load size is chosen per image; declining skips that image and moves on to the next.
    if (!ChooseLoadSize(&m_frame, path, width, height)) continue;
    if (m_frame.AddSourceImage(path, path.substr(slash + 1), width, height)) added = true;
  }
  // The project is marked modified only if at least one image was actually added.
  if (added) m_frame.SetProjectModified(true);
}

void ImageCommands::OnCloseImage() {
  CImageChildFrame* frame = m_frame.ActiveImageFrame();
  if (!frame) return;
  // The window's own close asks the result's question.
  frame->close();
  // Refreshed after the close because the active window, and with it which commands are enabled,
  // may have changed.
  m_frame.UpdateCommandStates();
}

void ImageCommands::OnRemoveImage() {
  CImageChildFrame* frame = m_frame.ActiveImageFrame();
  if (!frame) return;
  // The result window has no project record, so it goes through its own removal path with no
  // question asked here.
  if (frame == m_frame.ResultFrame()) {
    m_frame.RemoveResultImage();
    return;
  }
  const int index = m_frame.IndexOfRecord(frame->Document().Record());
  // A window whose record is not in the project is left alone.
  if (index < 0) return;
  if (!GetNotifier().AskYesNo("Do you want to remove this image from the project?")) return;
  WaitCursor wait;
  m_frame.RemoveImageAt(index);
  m_frame.SetProjectModified(true);
}

void ImageCommands::OnOpenAllImages() {
  for (int i = 0; i < g_project.GetImageCount(); ++i) m_frame.OpenImageWindow(i);
}

void ImageCommands::OnRotateAll(bool counterClockwise) {
  if (g_project.m_type == kType360Wrapping) return;
  WaitCursor wait;
  // A counterclockwise turn adds 90 and a clockwise turn adds 270, which equals -90 modulo 360:
  // starting from 0, a clockwise turn gives 270 and a counterclockwise turn then brings it back to
  // 0.
  g_project.m_imageRotation = (g_project.m_imageRotation + (counterClockwise ? 90 : 270)) % 360;
  // Loops over a copy of the document list, so changes to the frame's list during the loop do not
  // affect it; a failed rotation is reported, and the loop goes on with the next image.
  for (CImageDoc* d : std::vector<CImageDoc*>(m_frame.ImageDocuments()))
    if (d->RotateImage(counterClockwise ? 90 : -90) != g_errorStatus.SuccessValue()) g_errorStatus.Report();
  m_frame.SetProjectModified(true);
}

}  // namespace rovane
