// The about box: the program, its version and its licence.
#pragma once

#include <QDialog>
#include <QIcon>

namespace rovane {

// The version the build gives the program.
const char* ProgramVersion();

// The program's icon at the sizes drawn for it: 20, 48, 128 and 256 pixels.
QIcon ProgramIcon();
// The About box shows the icon at this size, one of those drawn.
constexpr int kAboutIconSize = 48;

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  // The no-warranty notice shown under the licence.
  QString m_warningText;
};

}  // namespace rovane
