// The dialogs through which a new project gets its kind and arrangement and
// each added image its number, and the shell's dialogs as the desktop
// program shows them.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <array>

#include "shell/dialogs/DialogTexts.h"
#include "shell/dialogs/ShellDialogs.h"

class QButtonGroup;
class QLabel;
class QRadioButton;

namespace rovane {

class CProject;
class EditSpin;

// A dialog made from one of the program's templates: F1 (through the help's
// keys) and its Help button open the help of that template.
class CTemplateDialog : public QDialog {
  Q_OBJECT
 public:
  CTemplateDialog(int templateId, QWidget* parent);
  int TemplateId() const { return m_templateId; }
  int HelpContext() const { return kDialogHelpBase + m_templateId; }
  void ShowHelp();

 private:
  int m_templateId;
};

class CNewProjectDlg : public CTemplateDialog {
  Q_OBJECT
 public:
  explicit CNewProjectDlg(QWidget* parent = nullptr);
  // The selected radio index (0 to 4, ProjectKindTexts order); read on OK.
  int m_kind = 0;

  QRadioButton* Radio(int kind) const;
  QLabel* Description() const { return m_description; }
  QLabel* Picture() const { return m_picture; }
  // The id of the picture shown.
  int ShownPicture() const { return m_shownPicture; }

 public slots:
  void accept() override;

 private:
  void ShowKind(int kind);

  QButtonGroup* m_group;
  QLabel* m_description;
  QLabel* m_picture;
  int m_shownPicture = 0;
  std::array<QPixmap, kProjectKindCount> m_pictures;
};

// The Lens Wizard's questions. Made, it already gives `project` the Lens
// Wizard of two photos in a row; OK takes the answers, Escape leaves that.
class CInfoGatheringDlg : public CTemplateDialog {
  Q_OBJECT
 public:
  CInfoGatheringDlg(CProject& project, QWidget* parent = nullptr);
  int m_arrangement = 0;  // 0 in a row, 1 in a column
  int m_photoCount = 1;   // 0 two photos, 1 three photos

 public slots:
  void accept() override;

 private:
  CProject& m_project;
  QButtonGroup* m_countGroup;
  QButtonGroup* m_arrangementGroup;
};

// Photo Stitching's question. Made, it gives `project` photos in a row; OK
// takes the answer.
class CPhotoOrganizationDlg : public CTemplateDialog {
  Q_OBJECT
 public:
  CPhotoOrganizationDlg(CProject& project, QWidget* parent = nullptr);
  int m_arrangement = 0;

 public slots:
  void accept() override;

 private:
  CProject& m_project;
  QButtonGroup* m_arrangementGroup;
};

// One of the numbering dialogs. OK takes a number within 1 and the dialog's
// largest; a number some image of `project` already has needs the user's
// Yes, since the others will move to make room.
class CNumberingDlg : public CTemplateDialog {
  Q_OBJECT
 public:
  CNumberingDlg(const NumberingDialogText& text, const CProject& project, int proposed, QWidget* parent = nullptr);
  int m_number = 0;

  EditSpin* NumberField() const { return m_field; }
  QLabel* PictureLabel() const { return m_picture; }

 public slots:
  void accept() override;

 private:
  const NumberingDialogText& m_text;
  const CProject& m_project;
  EditSpin* m_field;
  QLabel* m_picture;
};

// The shell's dialogs shown to the user.
class DesktopShellDialogs : public ShellDialogs {
 public:
  bool AskNewProjectKind(QWidget* parent, NewProjectKind& kind) override;
  void AskPhotoOrganisation(QWidget* parent, CProject& project) override;
  void AskInformationGathering(QWidget* parent, CProject& project) override;
  bool AskImageNumber(QWidget* parent, const NumberingRequest& request, int& number) override;
  // These two are the stock-lens dialogs (LensDialogs.cpp).
  bool ShowLensWizardResult(QWidget* parent, const CProject& runProject) override;
  bool SaveStockLens(QWidget* parent, CProject& project, std::string& name, std::string& description) override;
};

// Adds the help pages of these dialogs and of the scheduler to the help.
void AddDialogHelpPages();

}  // namespace rovane
