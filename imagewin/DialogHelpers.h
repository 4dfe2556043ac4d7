// What the image windows' dialogs ask of the program's shared dialog helpers
// (the help window and the integer range check), which live with the main
// window; it installs them at start-up.
#pragma once

class QAbstractSpinBox;

namespace rovane {

class DialogHelpers {
 public:
  virtual ~DialogHelpers() = default;
  // Shows the help topic `context` in the program's help window.
  virtual void ShowHelp(int context) = 0;
  // Reads `field` as an integer in [lowest, highest]; when it is not one,
  // tells the user, puts the focus back on the field and returns false.
  virtual bool CheckIntegerRange(QAbstractSpinBox* field, int lowest, int highest, int& value) = 0;
};

// The installed helpers, or null before start-up installed them.
DialogHelpers* GetDialogHelpers();
// Installs `helpers` (not owned; must outlive their use); null removes them.
void SetDialogHelpers(DialogHelpers* helpers);

}  // namespace rovane
