// The overview page of each project type and the options pages. The options
// pages edit g_project as the user works them: each change is stored at once
// and marks the project modified; filling a page writes nothing.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <functional>
#include <vector>

#include "shell/dialogs/EditSpin.h"
#include "shell/project/ProjectWindow.h"

namespace rovane {

class ProjectWindowHost;
class CProject;

// Buttons whose work lies with other parts of the program, replaceable (the
// tests count the calls); an empty hook does the main window's own work.
struct OptionPageHooks {
  // Cropping's "Apply flag lock now": every image's flags where image 1 has them.
  std::function<void(ProjectWindowHost&)> applyFlagLock;
};
OptionPageHooks& GetOptionPageHooks();


// Adds the overview and options pages and their help topics to the project
// window's page makers.
void RegisterOptionPages();

// The hint texts of the options pages, by their string number.
QString HintText(int id);

// An arrowed number field whose edit line the page reads as the user types.
using PageSpin = EditSpin;

// ------------------------------------------------------------- overview

class CPropOvervw : public CProjectPage {
  Q_OBJECT
 public:
  CPropOvervw(CProjectView& view, const PageEntry& entry);
  void Refresh(RefreshCode code, int index, int arg, const CRasterImage* image) override;
  QLabel& TitleLine() const { return *m_title; }
  QLabel& Description() const { return *m_description; }
  QLabel& Picture() const { return *m_picture; }
  QLabel& SchedulerIcon() const { return *m_schedulerIcon; }
  QLabel& SchedulerText() const { return *m_schedulerText; }
  // "Scheduler set at: " and the time in the user's long date-and-time form.
  static QString SchedulerLine(uint32_t scheduledTime);

 private:
  void ShowScheduler();
  QLabel* m_title;
  QLabel* m_description;
  QLabel* m_picture;
  QLabel* m_schedulerIcon;
  QLabel* m_schedulerText;
};

// ------------------------------------------------------- options pages

// What the options pages share: the hint beside its icon, "Save as default
// options", "Reset", and the controls that store a project field.
class COptionsPage : public CProjectPage {
  Q_OBJECT
 public:
  COptionsPage(CProjectView& view, const PageEntry& entry);
  QLabel& Hint() const { return *m_hint; }
  QPushButton& SaveDefaults() const { return *m_saveDefaults; }
  QPushButton& Reset() const { return *m_reset; }
  // The blending field of the pages that have one.
  PageSpin* Blending() const { return m_blending; }
  // A control by its number (1151, 1220, ...), or null.
  QWidget* Control(int id) const;
  template <class T>
  T* ControlAs(int id) const {
    return qobject_cast<T*>(Control(id));
  }

  void OnSaveDefaults();
  void OnReset();
  // Whether the user may leave the page: the blending field holds a whole
  // percent (else the range message, the focus back there).
  bool MayLeave();

 protected:
  // Shows the project's values in the controls.
  virtual void Fill();
  void SetHint(int id);
  // The hint a control shows when it gets the focus or is clicked.
  void HintOn(QWidget* control, int hint);
  void Register(int id, QWidget* control);
  QCheckBox* AddCheck(int id, const QString& label, int32_t CProject::*field, int hint);
  void AddBlending(const QString& label, int hint);
  QRadioButton* AddRadio(int id, const QString& label, int hint);
  // Stored and shown: the project is modified.
  void Modified();
  // The bottom row: hint, save as default, reset.
  void Finish(const QString& saveLabel = "Save as default options");
  bool eventFilter(QObject* watched, QEvent* event) override;
  ProjectWindowHost& Frame() const;

  QWidget* m_body;
  QVBoxLayout* m_column;

 private:
  QLabel* m_hint = nullptr;
  QPushButton* m_saveDefaults = nullptr;
  QPushButton* m_reset = nullptr;
  PageSpin* m_blending = nullptr;
  std::vector<std::pair<int, QWidget*>> m_controls;
  std::vector<std::pair<QObject*, int>> m_hints;
  std::vector<std::pair<QCheckBox*, int32_t CProject::*>> m_checks;
  int m_leftIndex = -1;
  bool m_returning = false;
};

// Image Stitching and Photo Stitching: the stitching mode radios and the
// "search area" button of automatic stitching.
class CStitchingOptionsPage : public COptionsPage {
  Q_OBJECT
 public:
  using COptionsPage::COptionsPage;
  QPushButton& SearchArea() const { return *m_searchArea; }
  void OnSearchArea();

 protected:
  void AddSearchArea();
  void SetStitchMode(int mode, QRadioButton* clicked);
  QPushButton* m_searchArea = nullptr;
};

class CPropOptLin : public CStitchingOptionsPage {
  Q_OBJECT
 public:
  CPropOptLin(CProjectView& view, const PageEntry& entry);
  PageSpin& Distortion() const { return *m_distortion; }

 protected:
  void Fill() override;

 private:
  void ShowDistortion();
  PageSpin* m_distortion;
};

class CPropOptOrtho : public CStitchingOptionsPage {
  Q_OBJECT
 public:
  CPropOptOrtho(CProjectView& view, const PageEntry& entry);

 protected:
  void Fill() override;
};

class CPropOpt360Wrapping : public COptionsPage {
  Q_OBJECT
 public:
  CPropOpt360Wrapping(CProjectView& view, const PageEntry& entry);
};

class CPropOptCrop : public COptionsPage {
  Q_OBJECT
 public:
  CPropOptCrop(CProjectView& view, const PageEntry& entry);
  void Refresh(RefreshCode code, int index, int arg, const CRasterImage* image) override;
  QLineEdit& Suffix() const { return *m_suffix; }
  QLineEdit& Folder() const { return *m_folder; }
  QPushButton& ApplyFlagLock() const { return *m_applyLock; }

 protected:
  void Fill() override;

 private:
  QLineEdit* m_suffix;
  QLineEdit* m_folder;
  QPushButton* m_applyLock;
};

class CPropOptWizard : public COptionsPage {
  Q_OBJECT
 public:
  CPropOptWizard(CProjectView& view, const PageEntry& entry);
  QPushButton& SaveLens() const { return *m_saveLens; }
  void OnSaveLens();

 private:
  QPushButton* m_saveLens;
};

// Photo Stitching's last page: one command that carries the result on.
class CPropOpt2Ortho : public CProjectPage {
  Q_OBJECT
 public:
  CPropOpt2Ortho(CProjectView& view, const PageEntry& entry);
  void Refresh(RefreshCode code, int index, int arg, const CRasterImage* image) override;
  QPushButton& BringTo360() const { return *m_bring; }

 private:
  void UpdateButton();
  QPushButton* m_bring;
};

}  // namespace rovane
