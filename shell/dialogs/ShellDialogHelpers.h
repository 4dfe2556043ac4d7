// The shared dialog helpers as the image windows' dialogs reach them: the
// program's help window and its integer range check.
#pragma once

#include "imagewin/DialogHelpers.h"

namespace rovane {

// Installs itself for its lifetime and adds the help pages of the image
// windows' dialogs.
class ShellDialogHelpers : public DialogHelpers {
 public:
  ShellDialogHelpers();
  ~ShellDialogHelpers() override;
  ShellDialogHelpers(const ShellDialogHelpers&) = delete;
  ShellDialogHelpers& operator=(const ShellDialogHelpers&) = delete;

  void ShowHelp(int context) override;
  void TieHelp(QWidget* dialog, int context) override;
  bool CheckIntegerRange(QAbstractSpinBox* field, int lowest, int highest, int& value) override;
};

}  // namespace rovane
