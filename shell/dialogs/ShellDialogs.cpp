/*
 * Gives each ShellDialogs question a default answer that is shown to nobody, and picks either the
 * installed dialogs or these defaults through GetShellDialogs; NumberingFor chooses the numbering
 * dialog for a project's type and arrangement.
 */
#include "shell/dialogs/ShellDialogs.h"

#include "core/Project.h"
#include "shell/dialogs/DialogTexts.h"

namespace rovane {

ShellDialogs::~ShellDialogs() = default;

bool ShellDialogs::AskNewProjectKind(QWidget*, NewProjectKind& kind) {
  kind = NewProjectKind::ImageStitching;
  return true;
}

void ShellDialogs::AskPhotoOrganisation(QWidget*, CProject& project) { project.m_arrangement = 0; }

void ShellDialogs::AskInformationGathering(QWidget*, CProject& project) {
  // The dialog opens on "in a row" and three photos.
  project.m_arrangement = 0;
  // This matches what OK gives on the unchanged dialog, where three photos start checked.
  project.m_type = kTypeLensWizard3;
}

bool ShellDialogs::AskImageNumber(QWidget*, const NumberingRequest& request, int& number) {
  number = request.proposed;
  return true;
}

bool ShellDialogs::ShowLensWizardResult(QWidget*, const CProject&) { return true; }

bool ShellDialogs::SaveStockLens(QWidget*, CProject&, std::string&, std::string&) { return true; }

namespace {
ShellDialogs g_standIns;
ShellDialogs* g_installed = nullptr;
}  // namespace

// With nothing installed, or after SetShellDialogs(nullptr), the defaults answer.
ShellDialogs& GetShellDialogs() { return g_installed ? *g_installed : g_standIns; }
void SetShellDialogs(ShellDialogs* dialogs) { g_installed = dialogs; }

NumberingRequest NumberingFor(const CProject& project, int proposed) {
  NumberingRequest r;
  r.proposed = proposed;
  // Arrangement 1 is a column and any other value counts as a row; an unlisted type gets numbering
  // dialog 141.
  const bool column = project.m_arrangement == 1;
  switch (project.m_type) {
    case kTypePhotoStitching: r.dialog = column ? 329 : 326; break;
    case kTypeLensWizard2: r.dialog = column ? 330 : 204; break;
    case kTypeLensWizard3: r.dialog = column ? 331 : 220; break;
    default: r.dialog = 141; break;
  }
  r.largest = NumberingDialogFor(r.dialog)->largest;
  return r;
}

}  // namespace rovane
