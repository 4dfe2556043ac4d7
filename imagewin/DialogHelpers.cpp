/*
 * Keeps the installed dialog helpers in a file-level pointer; TieHelp forwards to them and does
 * nothing while none are installed.
 */
#include "imagewin/DialogHelpers.h"

namespace rovane {

namespace {
DialogHelpers* g_dialogHelpers = nullptr;
}

DialogHelpers* GetDialogHelpers() { return g_dialogHelpers; }

void SetDialogHelpers(DialogHelpers* helpers) { g_dialogHelpers = helpers; }

void TieHelp(QWidget* dialog, int context) {
  if (g_dialogHelpers) g_dialogHelpers->TieHelp(dialog, context);
}

}  // namespace rovane
