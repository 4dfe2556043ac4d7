// The shell's small dialogs behind one interface: the new-project kind, the
// photo organisation, the Lens Wizard's information gathering, the image
// numbering, the Lens Wizard's result and the saving of a stock lens. Tests
// install scripted answers; the stand-ins answer as a user pressing OK at
// once would.
#pragma once

#include <string>

class QWidget;

namespace rovane {

class CProject;

// The radio order of the New Project dialog.
enum class NewProjectKind { ImageStitching = 0, PhotoStitching = 1, Wrapping360 = 2, LensWizard = 3, Cropping = 4 };

// Which numbering dialog a project type and arrangement use.
struct NumberingRequest {
  int dialog = 141;         // its template: 141, 326, 329, 204, 330, 220, 331
  int largest = 9999;       // the largest number it accepts
  int proposed = 1;
  std::string imageName;    // the image being numbered
};

class ShellDialogs {
 public:
  virtual ~ShellDialogs();
  // False on Cancel.
  virtual bool AskNewProjectKind(QWidget* parent, NewProjectKind& kind);
  // Photo Stitching: sets the project's arrangement (0 in a row, 1 in a column).
  virtual void AskPhotoOrganisation(QWidget* parent, CProject& project);
  // Lens Wizard: sets the project's type (2 or 3 photos) and arrangement.
  virtual void AskInformationGathering(QWidget* parent, CProject& project);
  // The image's number; false on Cancel.
  virtual bool AskImageNumber(QWidget* parent, const NumberingRequest& request, int& number);
  // The lens the Lens Wizard found; true when the user wants to keep it.
  virtual bool ShowLensWizardResult(QWidget* parent, const CProject& runProject);
  // Shows the lens of `project` to be saved as a stock lens and asks its
  // name and description (its film format may change there, converting the
  // focal length); false on Cancel. The caller saves the lens.
  virtual bool SaveStockLens(QWidget* parent, CProject& project, std::string& name, std::string& description);
};

// The installed dialogs: the stand-ins until others are installed.
ShellDialogs& GetShellDialogs();
// Installs `dialogs` (not owned); null restores the stand-ins.
void SetShellDialogs(ShellDialogs* dialogs);

// The numbering dialog for an image of `project` (type 0 to 3).
NumberingRequest NumberingFor(const CProject& project, int proposed);

}  // namespace rovane
