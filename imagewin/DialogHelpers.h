// What the image windows' dialogs ask of the program's shared dialog helpers
// (the help window and the integer range check), which live with the main
// window; it installs them at start-up.
#pragma once

class QAbstractSpinBox;
class QWidget;

namespace rovane {

// The help topics of the image windows' dialogs (a dialog's topic is its
// template's number above the resource base) and of the message boxes.
constexpr int kHelpSaveOptions = 0x20000 + 193;
constexpr int kHelpDimensions = 0x20000 + 194;
constexpr int kHelpMovieOptions = 0x20000 + 300;
constexpr int kHelpDithering = 0x20000 + 332;
constexpr int kHelpImageSize = 0x20000 + 362;
constexpr int kHelpPrintSize = 0x20000 + 365;
constexpr int kHelpMessageBox = 0x30000;

class DialogHelpers {
 public:
  virtual ~DialogHelpers() = default;
  // Shows the help topic `context` in the program's help window.
  virtual void ShowHelp(int context) = 0;
  // Ties a dialog to its help topic: F1 and context help in it open the
  // topic. Helpers without a help window tie nothing.
  virtual void TieHelp(QWidget* /*dialog*/, int /*context*/) {}
  // Reads `field` as an integer in [lowest, highest]; when it is not one,
  // tells the user, puts the focus back on the field and returns false.
  virtual bool CheckIntegerRange(QAbstractSpinBox* field, int lowest, int highest, int& value) = 0;
};

// The installed helpers, or null before start-up installed them.
DialogHelpers* GetDialogHelpers();
// Installs `helpers` (not owned; must outlive their use); null removes them.
void SetDialogHelpers(DialogHelpers* helpers);
// Ties `dialog` to its help topic through the installed helpers (nothing
// without them).
void TieHelp(QWidget* dialog, int context);

}  // namespace rovane
