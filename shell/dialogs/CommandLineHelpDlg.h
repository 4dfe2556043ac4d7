// The command-line help in a window, for a start from a desktop launcher or a
// file manager, where nobody would see the printed texts.
#pragma once

#include <QDialog>

namespace rovane {

// Shows every text of the command-line help, the ones ending in a colon as
// headings; scrolls when taller than the screen.
class CCommandLineHelpDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CCommandLineHelpDlg(QWidget* parent = nullptr);
};

// The help switch prints the texts; the window comes too only when a display
// is named and none of the three standard streams is a terminal.
bool HelpRoadShowsDialog(bool displayNamed, bool inputIsTerminal, bool outputIsTerminal, bool errorIsTerminal);

// The help road: prints the texts, shows the window when the start came from
// the desktop, and returns the exit code (always 0).
int RunHelpRoad(int argc, char** argv);

}  // namespace rovane
