#include "imagewin/DialogHelpers.h"

namespace rovane {

namespace {
DialogHelpers* g_dialogHelpers = nullptr;
}

DialogHelpers* GetDialogHelpers() { return g_dialogHelpers; }

void SetDialogHelpers(DialogHelpers* helpers) { g_dialogHelpers = helpers; }

}  // namespace rovane
