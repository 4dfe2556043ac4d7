#include "shell/frame/HelpCommands.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QWhatsThis>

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
  Handle(kCmdContextHelp, [] { QWhatsThis::enterWhatsThisMode(); });
  Handle(kCmdHelp, [this] { OnHelpForActiveWindow(); });
  Handle(kCmdAbout, [&frame] {
    CAboutDlg about(&frame);
    about.exec();
  });
}

void HelpCommands::OnHelpForActiveWindow() {
  HelpService::Instance().ShowContext(m_frame.ActiveImageFrame() ? kHelpImageWindow : kHelpMainWindow);
}

void HelpCommands::OnContactUs() {
  const QString page = QDir(HelpService::HelpFolder()).absoluteFilePath("../Links/Contact.html");
  if (!QFileInfo(page).isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::cleanPath(page))))
    HelpService::Instance().ShowContext(kHelpNoBrowser);
}

}  // namespace rovane
