// Save Image As: the choice of file, type and colour options, the dithering
// question, and the save of an image window's bitmap.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

#include "imagewin/SaveOptions.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace rovane {

class CImageDoc;
class CPanoMovieLibrary;

// The colour and compression options of one save, shown for the final name.
class CFormatOptionsDlg : public QDialog {
  Q_OBJECT
 public:
  CFormatOptionsDlg(const SaveOptionsModel& model, const QString& fileName, QWidget* parent = nullptr);
  const SaveOptionsModel& Model() const { return m_model; }

  QRadioButton* Radio(int bits) const;
  QLineEdit* QualityEdit() const { return m_quality; }
  QSlider* QualitySlider() const { return m_slider; }
  QCheckBox* CompressionBox() const { return m_compression; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows the model in the controls.
  void ShowModel();

  SaveOptionsModel m_model;
  QButtonGroup* m_bits = nullptr;
  QLineEdit* m_quality = nullptr;
  QSlider* m_slider = nullptr;
  QCheckBox* m_compression = nullptr;
  bool m_showing = false;
};

// "Dithering": starts on `choice` (0 Floyd-Steinberg, 1 Stevenson-Arce, 2 none).
class CDitheringDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CDitheringDlg(int choice, QWidget* parent = nullptr);
  int Choice() const;
  QRadioButton* Radio(int choice) const;

 private:
  QButtonGroup* m_group = nullptr;
};

struct SaveTarget {
  bool accepted = false;
  std::string path;
  std::string fileTitle;  // the file's name without its folder
  int filterIndex = 1;
  SaveSettings settings;  // the choices made for this save
};

// Asks where and how to save: the file dialog (its own overwrite question
// off), the extension fixed for the chosen type, the format options (not for
// the movie entry) and our overwrite question for the final name (No asks
// again). `settings` gives the remembered choices; `withMovie` offers the
// QuickTime VR entry. The dialog opens in `startFolder`, or in the current
// directory when it is empty.
SaveTarget AskSaveTarget(QWidget* parent, const std::string& defaultName, const SaveSettings& settings,
                         bool withMovie, const QString& startFolder = QString());

// Save Image As of `doc`: sets its saved flag when a file was written.
void SaveImageAs(CImageDoc& doc);

// The movie writer the movie entry loads; null loads the program's own (tests
// install a stand-in).
void SetSaveMovieLibrary(const CPanoMovieLibrary* library);

}  // namespace rovane
