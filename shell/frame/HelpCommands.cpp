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

HelpCommands::HelpCommands(CMainFrame& frame)
    : CommandGroup(frame, {kCmdContactUs, kCmdTips, kCmdAbout, kCmdHelpTopics, kCmdContextHelp, kCmdHelp}) {
  Handle(kCmdContactUs, [this] { OnContactUs(); });
  Handle(kCmdTips, [] { HelpService::Instance().ShowContext(kHelpTips); });
  Handle(kCmdHelpTopics, [] { HelpService::Instance().ShowContext(kHelpContents); });
  Handle(kCmdContextHelp, [] { HelpService::Instance().EnterContextHelpMode(); });
  Handle(kCmdHelp, [this] { OnHelpForActiveWindow(); });
  Handle(kCmdAbout, [&frame] {
    CAboutDlg about(&frame);
    about.exec();
  });
}

void HelpCommands::OnHelpForActiveWindow() {
  // The topic of the window holding the focus: the active page of the
  // project window, an image window, or the main window itself.
  int context = HelpService::ContextOf(QApplication::focusWidget());
  if (!context && m_frame.MdiArea()->activeSubWindow())
    context = HelpService::ContextOf(m_frame.MdiArea()->activeSubWindow());
  if (!context) context = m_frame.ActiveImageFrame() ? kHelpImageWindow : kHelpMainWindow;
  HelpService::Instance().ShowContext(context);
}

void HelpCommands::OnContactUs() {
  const QString page = QDir(HelpService::HelpFolder()).absoluteFilePath("../Links/Contact.html");
  if (!QFileInfo(page).isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::cleanPath(page))))
    HelpService::Instance().ShowContext(kHelpNoBrowser);
}

}  // namespace rovane
