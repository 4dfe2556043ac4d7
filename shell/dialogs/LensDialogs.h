// The stock-lens dialogs: a new stock lens typed in full, the saving of a
// lens that the Lens Wizard found, and the Lens Wizard's result. Also the
// arithmetic the lens page shares with them.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <string>

#include "shell/dialogs/EditSpin.h"

namespace rovane {

class CProject;

// An arrowed number field named by the ids of the box and of its edit line.
EditSpin* NewLensSpin(int spinId, int editId, QWidget* parent);

// The film formats in the order of their index.
QStringList FilmFormatNames();
// A combo box of the film formats with `format` selected.
QComboBox* NewFilmFormatCombo(int format, QWidget* parent);

// The lowest focal length a lens may have: fisheye lenses start higher.
double LowestFocal(bool fisheye);
double ClampFocal(double focal, bool fisheye);
double ClampTilt(double tilt);
int ClampDistortion(long distortion);
// An arrow step lands on a whole number: up to the one below the sum, down to
// the one above it (35.50 + 1 gives 36, 35.50 - 1 gives 35). Not clamped.
double WholeAfterStep(double value, int steps);
// The focal length of the same field of view on another film, for a photo of
// w x h pixels. Unchanged when the frame width of either is not usable.
double FocalForFilm(double focal, int fromFormat, int toFormat, int w, int h);

// Keeps a multi-line text within `length` characters as it is typed.
void LimitTextLength(QPlainTextEdit* edit, int length);

// A new stock lens: all lens values, a name and a description. OK saves the
// lens into `project` (its stock lens) and ends only when the file was
// written.
class CNewStockLensDlg : public QDialog {
  Q_OBJECT
 public:
  CNewStockLensDlg(CProject& project, QWidget* parent = nullptr);
  void SetName(const QString& name) { m_name->setText(name); }
  void SetDescription(const QString& text) { m_description->setPlainText(text); }
  QString Name() const { return m_name->text(); }
  QString Description() const { return m_description->toPlainText(); }
  QLineEdit* Field(int id) const;

 public slots:
  void accept() override;

 private:
  // The first value out of range, told and focused; false when there is one.
  bool CheckValues();
  CProject& m_project;
  EditSpin* m_focal;
  EditSpin* m_tilt;
  EditSpin* m_distortion;
  EditSpin* m_horizontal;
  EditSpin* m_vertical;
  QCheckBox* m_fisheye;
  QComboBox* m_film;
  QLineEdit* m_name;
  QPlainTextEdit* m_description;
};

// The lens of `lens` shown read-only to be named; a film change converts its
// focal length, written into `lens` at once. The caller saves the lens.
class CSaveStockLensDlg : public QDialog {
  Q_OBJECT
 public:
  CSaveStockLensDlg(CProject& lens, QWidget* parent = nullptr);
  QString Name() const { return m_name->text(); }
  QString Description() const { return m_description->toPlainText(); }
  QComboBox& Film() const { return *m_film; }
  QLineEdit& FocalText() const { return *m_focal; }

 public slots:
  void accept() override;

 private:
  void OnFilmChanged(int format);
  CProject& m_lens;
  QComboBox* m_film;
  QLineEdit* m_focal;
  QLineEdit* m_name;
  QPlainTextEdit* m_description;
};

// After a Lens Wizard run: OK ("New Stock Lens") to save the lens found.
class CLensResultDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CLensResultDlg(QWidget* parent = nullptr);
};

}  // namespace rovane
