// The advanced settings of automatic stitching: the resolution of position
// finding and the area and rotation searched. It edits the project it is
// given; OK stores, Cancel keeps what an earlier refused OK stored.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <vector>

#include "shell/dialogs/EditSpin.h"

namespace rovane {

class CProject;

class CAutoStitchSettingsDlg : public QDialog {
  Q_OBJECT
 public:
  // `modified` is called whenever the dialog changes the project.
  CAutoStitchSettingsDlg(CProject& project, std::function<void()> modified, QWidget* parent = nullptr);

  // The integer fields by control number (1306 to 1309, 1318), or null.
  EditSpin* Field(int id) const;
  QLineEdit& Rotation() const { return *m_rotation; }
  QLabel& Hint() const { return *m_hint; }

  void OnSaveDefaults();
  void OnReset();
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill();
  CProject& m_project;
  std::function<void()> m_modified;
  std::vector<EditSpin*> m_fields;
  QLineEdit* m_rotation;
  QLabel* m_hint;
};

}  // namespace rovane
