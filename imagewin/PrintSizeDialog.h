// "Print Size": how many pages the printed part of an image extends over,
// with the print size and resolution that follow.
#pragma once

#include <QDialog>

#include "imagewin/PrintLayout.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace rovane {

class CPrintSizeDlg : public QDialog {
  Q_OBJECT
 public:
  // With `cancellable` the dialog offers Cancel beside OK: the person who
  // asked for a preview may still go back.
  CPrintSizeDlg(const PrintLayout& layout, QWidget* parent = nullptr, bool cancellable = false);
  const PrintLayout& Layout() const { return m_layout; }
  // Recomputes and shows the resolution and the sizes that follow the pages.
  void UpdateResolution();

  QLineEdit* PagesEdit() const { return m_pages; }
  QLineEdit* WidthEdit() const { return m_width; }
  QLineEdit* HeightEdit() const { return m_height; }
  QLineEdit* ResolutionEdit() const { return m_resolution; }
  QComboBox* UnitBox() const { return m_unit; }
  QLabel* PagesLabel() const { return m_pagesLabel; }

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PrintUnit Unit() const;
  void Edited(QLineEdit* edit);
  // Holds the pages within range when an edit is left; false when it told the user.
  bool CheckPages(QLineEdit* left);

  PrintLayout m_layout;
  double m_shownWidth = 0, m_shownHeight = 0, m_shownResolution = 0;
  QLineEdit* m_width = nullptr;
  QLineEdit* m_height = nullptr;
  QLineEdit* m_resolution = nullptr;
  QLineEdit* m_pages = nullptr;
  QComboBox* m_unit = nullptr;
  QLabel* m_pageWidth = nullptr;
  QLabel* m_pageHeight = nullptr;
  QLabel* m_pagesLabel = nullptr;
  // The unit after the page width, the page height and the print height.
  QLabel* m_unitLabels[3] = {};
  bool m_showing = false;
};

}  // namespace rovane
