/*
 * Implements DialogHelpers on the program's help service: construction registers the image
 * windows' help pages and installs the object, and destruction uninstalls it.
 */
#include "shell/dialogs/ShellDialogHelpers.h"

#include "imagewin/MovieDialogs.h"
#include "shell/dialogs/EditSpin.h"
#include "shell/dialogs/HelpService.h"

namespace rovane {

ShellDialogHelpers::ShellDialogHelpers() {
  HelpService& help = HelpService::Instance();
  help.AddPage(kHelpMovieFailure, "movie-failure.html");
  help.AddPage(kHelpMovieOptions, "start-360-wrapping.html");
  help.AddPage(kHelpSaveOptions, "saving.html");
  help.AddPage(kHelpDithering, "saving.html");
  help.AddPage(kHelpDimensions, "saving.html");
  help.AddPage(kHelpImageSize, "image-windows.html");
  help.AddPage(kHelpPrintSize, "printing.html");
  help.AddPage(kHelpMessageBox, "messages.html");
  SetDialogHelpers(this);
}

ShellDialogHelpers::~ShellDialogHelpers() {
  // Uninstalls only while this object is still the installed one, so a later-installed object is
  // not dropped.
  if (GetDialogHelpers() == this) SetDialogHelpers(nullptr);
}

void ShellDialogHelpers::ShowHelp(int context) { HelpService::Instance().ShowContext(context); }

void ShellDialogHelpers::TieHelp(QWidget* dialog, int context) { HelpService::SetContext(dialog, context); }

bool ShellDialogHelpers::CheckIntegerRange(QAbstractSpinBox* field, int lowest, int highest, int& value) {
  // Qualified so the free function is called; unqualified, the name would find this member and
  // recurse.
  return rovane::CheckIntegerRange(field, lowest, highest, value);
}

}  // namespace rovane
