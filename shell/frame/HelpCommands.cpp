#include "shell/frame/HelpCommands.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "shell/dialogs/AboutDialog.h"
#include "shell/dialogs/HelpService.h"
#include "shell/frame/Commands.h"
#include "shell/frame/MainFrame.h"

namespace rovane {

namespace {

// The topic of each tool bar command (and of the commands whose dialogs have
// no template of their own): the page that tells what the command does.
const struct {
  int command;
  const char* page;
} kCommandTopics[] = {
    {kCmdNewProject, "new-project.html"},
    {kCmdOpenProject, "saving.html"},
    {kCmdSaveProject, "saving.html"},
    {kCmdSaveProjectAs, "saving.html"},
    {kCmdAddImages, "images-page.html"},
    {kCmdSaveImageAs, "saving.html"},
    {kCmdRemoveImage, "images-page.html"},
    {kCmdAcquire, "scanner.html"},
    {kCmdSelectSource, "scanner.html"},
    {kCmdBrowseLeft, "main-window.html"},
    {kCmdBrowseHome, "main-window.html"},
    {kCmdBrowseRight, "main-window.html"},
    {kCmdArrangeWindows, "main-window.html"},
    {kCmdProjectManager, "project-window.html"},
    {kCmdZoomIn, "image-windows.html"},
    {kCmdZoomOut, "image-windows.html"},
    {kCmdFitToWindow, "image-windows.html"},
    {kCmdRotateAllCcw, "main-window.html"},
    {kCmdRotateAllCw, "main-window.html"},
    {kCmdFlagAssistant, "flag-assistant.html"},
    {kCmdPreviewRun, "running.html"},
    {kCmdFullRun, "running.html"},
    {kCmdStopRunning, "running.html"},
    {kCmdPrintSetup, "printing.html"},
    {kCmdAbout, "main-window.html"},
    {kCmdContextHelp, "index.html"},
};

}  // namespace

HelpCommands::HelpCommands(CMainFrame& frame)
    : CommandGroup(frame, {kCmdContactUs, kCmdTips, kCmdAbout, kCmdHelpTopics, kCmdContextHelp, kCmdHelp}) {
  HelpService& help = HelpService::Instance();
  for (const auto& topic : kCommandTopics) help.AddPage(kHelpCommandBase + topic.command, topic.page);
  help.AddPage(kHelpStatusBar, "running.html");
  Handle(kCmdContactUs, [this] { OnContactUs(); });
  Handle(kCmdTips, [] { HelpService::Instance().ShowContext(kHelpTips); });
  Handle(kCmdHelpTopics, [] { HelpService::Instance().ShowContext(kHelpContents); });
  Handle(kCmdContextHelp, [] { HelpService::Instance().EnterContextHelpMode(); });
  Handle(kCmdHelp, [this] { OnHelpForActiveWindow(); });
  Handle(kCmdAbout, [&frame] {
    CAboutDlg about(&frame);
    HelpService::SetContext(&about, kHelpCommandBase + kCmdAbout);
    about.exec();
  });
}

void HelpCommands::OnHelpForActiveWindow() {
  // The topic of the active window: of the field with the keyboard when it
  // is in that window (a project page), else of the window itself (an image
  // window, the project window's page shown); without one, the main window.
  QWidget* focus = QApplication::focusWidget();
  QWidget* active = m_frame.MdiArea()->activeSubWindow();
  QWidget* asked = active ? (focus && active->isAncestorOf(focus) ? focus : active) : focus;
  int context = HelpService::ContextOf(asked);
  if (!context) context = kHelpMainWindow;
  HelpService::Instance().ShowContext(context);
}

void HelpCommands::OnContactUs() {
  const QString page = QDir(HelpService::HelpFolder()).absoluteFilePath("../Links/Contact.html");
  if (!QFileInfo(page).isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::cleanPath(page))))
    HelpService::Instance().ShowContext(kHelpNoBrowser);
}

}  // namespace rovane
