// Rovane: chooses the road a start takes. With a project and a result file on
// its command line it runs the project without a window and exits with the
// status code; "/help" prints the syntax (and shows it in a window when
// started from the desktop); anything else is the desktop program.
#include <QApplication>
#include <string>
#include <vector>

#include "core/Notifier.h"
#include "core/RunState.h"
#include "engine/PanoMovie.h"
#include "imagewin/QtNotifier.h"
#include "platform/Environment.h"
#include "platform/TempRegistry.h"
#include "shell/batch/Batch.h"
#include "shell/batch/CommandLine.h"
#include "shell/dialogs/CommandLineHelpDlg.h"
#include "shell/dialogs/HelpWindow.h"
#include "shell/dialogs/ProjectDialogs.h"
#include "shell/dialogs/ShellDialogHelpers.h"
#include "shell/dialogs/SplashWindow.h"
#include "shell/frame/KelvaroApp.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/TerminationWatch.h"

namespace {

// The desktop program; the only road that starts the GUI toolkit.
int RunInteractiveRoad(int argc, char** argv, rovane::CProjectCommandLineInfo& info) {
  // Until the main window watches them, the termination signals end the
  // program at once (removing any temporary).
  rovane::CatchTerminationSignals(nullptr);
  QApplication app(argc, argv);
  rovane::RemoveOrphanedHelpCopies();
  QApplication::setApplicationName("Orvanta Kelvaro");
  QApplication::setOrganizationName("Orvanta");
  rovane::QtNotifier notifier;
  rovane::SetNotifier(&notifier);
  struct RestoreNotifier {
    ~RestoreNotifier() { rovane::SetNotifier(nullptr); }
  } restore;
  const rovane::ShellDialogHelpers dialogHelpers;
  rovane::DesktopShellDialogs dialogs;
  rovane::SetShellDialogs(&dialogs);
  struct RestoreDialogs {
    ~RestoreDialogs() { rovane::SetShellDialogs(nullptr); }
  } restoreDialogs;
  rovane::CKelvaroApp::SetSplashHook(rovane::ShowStartupSplash);
  rovane::CKelvaroApp kelvaro;
  const int early = kelvaro.InitInstance(info);
  if (early >= 0) return early;
  notifier.SetParent(kelvaro.MainFrame());
  new rovane::TerminationWatch(kelvaro.MainFrame());
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  rovane::ConfigureOpenMpWaitPolicy(argv);
  // Read before any thread exists; never set to be read.
  rovane::ProcessUmask();
  rovane::RemoveOrphanedMovieTemporaries();
  const std::vector<std::string> args(argv + 1, argv + argc);
  rovane::CProjectCommandLineInfo info;
  info.ParseArguments(args);
  if (info.help) return rovane::RunHelpRoad(argc, argv);
  if (info.resultGiven) return rovane::RunBatchRoad(info);
  rovane::g_batchMode.store(0);
  return RunInteractiveRoad(argc, argv, info);
}
