// The desktop program's side of writing a panorama movie: the options dialog,
// the dialog that reports a movie that could not be written, and the entry
// Save Image As calls for the QuickTime VR type.
#pragma once

#include <QDialog>
#include <string>

#include "engine/PanoMovie.h"
#include "imagewin/MovieOptions.h"

class QAbstractButton;
class QAbstractSpinBox;
class QButtonGroup;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace rovane {

// The help topic of the dialog that reports a failed movie.
constexpr int kHelpMovieFailure = 0x20000 + 301;

// "QuickTime VR File Saving Options": starts from the remembered values and
// remembers the chosen ones on OK.
class CQtvrOptionsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CQtvrOptionsDlg(QWidget* parent = nullptr);

  // The values on screen; after OK the accepted ones.
  QtvrOptionsModel::Values Values() const { return m_values; }

  QSlider* QualitySlider() const { return m_slider; }
  QLineEdit* QualityNumber() const { return m_qualityNumber; }
  QAbstractSpinBox* WidthEdit() const { return m_width; }
  QAbstractSpinBox* StartEdit() const { return m_start; }
  QAbstractSpinBox* ViewWidthEdit() const { return m_viewWidth; }
  QAbstractSpinBox* ViewHeightEdit() const { return m_viewHeight; }
  QAbstractButton* CodecButton(int codec) const;
  QPushButton* OkButton() const { return m_ok; }

 public slots:
  void accept() override;

 private:
  QAbstractSpinBox* AddEdit(QFormLayout* form, const char* label, int QtvrOptionsModel::Values::*field, int lowest,
                            int highest);
  QtvrOptionsModel::Values m_values;
  QSlider* m_slider = nullptr;
  QLineEdit* m_qualityNumber = nullptr;
  QButtonGroup* m_codecs = nullptr;
  QAbstractSpinBox* m_width = nullptr;
  QAbstractSpinBox* m_start = nullptr;
  QAbstractSpinBox* m_viewWidth = nullptr;
  QAbstractSpinBox* m_viewHeight = nullptr;
  QPushButton* m_ok = nullptr;
};

// Tells the user that the movie could not be written, with the writer's
// result code and what it means.
class CQuickTimeMissingDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CQuickTimeMissingDlg(QWidget* parent = nullptr);
  void SetErrorCode(int code);
  // The movie that could not be written, shown as "File: path".
  void SetMoviePath(const std::string& path);

  QString CodeText() const;
  QString MeaningText() const;
  bool MeaningShown() const;
  QString FileText() const;
  QPushButton* HelpButton() const { return m_help; }

 private:
  QLabel* m_code = nullptr;
  QLabel* m_meaning = nullptr;
  QLabel* m_file = nullptr;
  QPushButton* m_help = nullptr;
};

// The export's questions answered by the dialogs above, under a wait cursor.
class QtPanoMovieDialogs : public PanoMovieDialogs {
 public:
  explicit QtPanoMovieDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
  bool AskOptions(PanoMovieSettings& settings) override;
  void ShowExportFailure(int code, const std::string& path) override;
  void BeginBusy() override;
  void EndBusy() override;

  bool Cancelled() const { return m_cancelled; }
  int FailureShown() const { return m_failureShown; }

 private:
  QWidget* m_parent;
  bool m_cancelled = false;
  int m_failureShown = 0;
};

enum class MovieSaveOutcome {
  Written,       // the movie is on disk
  Cancelled,     // the options dialog was cancelled: nothing written, nothing shown
  FailureShown,  // the writer failed and the user has been told
  Failed         // the error status holds the failure; the caller reports it
};

// Writes `settings.image` as a QuickTime VR movie at `settings.outputPath`.
// A panorama width of 0 asks for the options first. `library` null loads the
// program's own movie writer.
MovieSaveOutcome SaveQuickTimeVRMovie(const PanoMovieSettings& settings, QWidget* parent = nullptr,
                                      const CPanoMovieLibrary* library = nullptr);

}  // namespace rovane
