#include "shell/dialogs/ShellDialogHelpers.h"

#include "imagewin/MovieDialogs.h"
#include "shell/dialogs/EditSpin.h"
#include "shell/dialogs/HelpService.h"

namespace rovane {

ShellDialogHelpers::ShellDialogHelpers() {
  HelpService::Instance().AddPage(kHelpMovieFailure, "movie-failure.html");
  SetDialogHelpers(this);
}

ShellDialogHelpers::~ShellDialogHelpers() {
  if (GetDialogHelpers() == this) SetDialogHelpers(nullptr);
}

void ShellDialogHelpers::ShowHelp(int context) { HelpService::Instance().ShowContext(context); }

bool ShellDialogHelpers::CheckIntegerRange(QAbstractSpinBox* field, int lowest, int highest, int& value) {
  return rovane::CheckIntegerRange(field, lowest, highest, value);
}

}  // namespace rovane
