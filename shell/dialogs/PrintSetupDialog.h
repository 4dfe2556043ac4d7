// Print Setup: the printer the program prints on, its paper and the paper's
// orientation, written into the one printer the program keeps when the
// person presses OK.
#pragma once

#include <QDialog>

class QComboBox;
class QPrinter;
class QRadioButton;

namespace rovane {

class CPrintSetupDialog : public QDialog {
  Q_OBJECT
 public:
  CPrintSetupDialog(QPrinter& printer, QWidget* parent = nullptr);

  QComboBox& PrinterChoice() const { return *m_printers; }
  QComboBox& PaperChoice() const { return *m_papers; }
  QRadioButton& Portrait() const { return *m_portrait; }
  QRadioButton& Landscape() const { return *m_landscape; }

  // The entry that stands for a PDF file when there is no printer, or when
  // the person prefers a file.
  static QString PdfEntry();

  void accept() override;

 private:
  void FillPapers();
  QPrinter& m_printer;
  QComboBox* m_printers;
  QComboBox* m_papers;
  QRadioButton* m_portrait;
  QRadioButton* m_landscape;
};

}  // namespace rovane
