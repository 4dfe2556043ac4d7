// The about box: the program, its version and its licence.
#pragma once

#include <QDialog>

namespace rovane {

// The version the build gives the program.
const char* ProgramVersion();

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  // The no-warranty notice shown under the licence.
  QString m_warningText;
};

}  // namespace rovane
