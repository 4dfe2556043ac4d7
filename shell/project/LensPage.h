// The lens page of a Photo Stitching project: a custom lens typed in, or a
// stock lens picked from the stock-lens folders, and the stock lenses made,
// edited and deleted there. Filling the page writes nothing; each edit of the
// user is stored in the project and the settings at once.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "shell/dialogs/EditSpin.h"
#include "shell/project/ProjectWindow.h"

namespace rovane {

class CPropLensSettings : public CProjectPage {
  Q_OBJECT
 public:
  CPropLensSettings(CProjectView& view, const PageEntry& entry);

  // 0 custom, 1 stock, -1 none.
  int Choice() const { return m_choice; }
  QWidget* Control(int id) const;
  EditSpin& FocalSpin() const { return *m_focal; }
  EditSpin& TiltSpin() const { return *m_tilt; }
  EditSpin& DistortionSpin() const { return *m_distortion; }
  QComboBox& Film() const { return *m_film; }
  QCheckBox& Fisheye() const { return *m_fisheye; }
  QListWidget& List() const { return *m_list; }
  QPlainTextEdit& Description() const { return *m_description; }
  QRadioButton& CustomRadio() const { return *m_customRadio; }
  QRadioButton& StockRadio() const { return *m_stockRadio; }
  QPushButton& FineTuning() const { return *m_fineTuning; }

  void OnCustom();
  void OnStock();
  void OnFineTuning();
  void OnAdd();
  void OnEdit();
  void OnDelete();
  // Fine tuning is offered while no run is active.
  void UpdateFineTuning();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void EnableControls();
  void ShowLensValues();
  void Modified();
  // The selected stock lens becomes the project's and is loaded.
  void LoadSelected();
  // Add and Edit: the dialog, then the list follows what it saved.
  void NewStockLens(bool edit);
  void SelectName(const QString& name);

  int m_choice = -1;
  double m_focalLength = 0.0;
  double m_tiltAngle = 0.0;
  int m_distortionValue = 0;
  int m_filmFormat = 0;
  int m_fisheyeOn = 0;
  QRadioButton* m_customRadio;
  QRadioButton* m_stockRadio;
  QGroupBox* m_custom;
  QGroupBox* m_stock;
  EditSpin* m_focal;
  EditSpin* m_tilt;
  EditSpin* m_distortion;
  QComboBox* m_film;
  QCheckBox* m_fisheye;
  QPushButton* m_fineTuning;
  QListWidget* m_list;
  QPlainTextEdit* m_description;
  QPushButton* m_editButton;
  QPushButton* m_add;
  QPushButton* m_delete;
};

// Adds the lens page and its help topic to the project window's page makers.
void RegisterLensPage();

}  // namespace rovane
