/*
 * Builds the resolution-choice dialog and keeps its chosen width and height in step with the size
 * list. SetChoices fills the list and selects the first size, and each later selection change
 * updates the size and the file-size line through OnSelection. ChooseDimensions fills a dialog,
 * runs it modally and copies the size out only on OK.
 */
#include "imagewin/DimensionsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <cstdint>

#include "imagewin/DialogHelpers.h"

namespace rovane {

QString DimensionsFileSizeText(int width, int height, int bitsPerPixel) {
  // A large scan overflows 32 bits: 8000 x 6000 x 24 is 1.15e9 bits.
  const int64_t kilobytes = int64_t{width} * height * bitsPerPixel / 8192;
  // The division truncates toward zero: 1920 x 1080 x 24 is 49766400 bits, shown as 6075 K.
  return QStringLiteral("File Size : %1 K").arg(kilobytes);
}

CDimensionsDlg::CDimensionsDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Dimensions"));
  TieHelp(this, kHelpDimensions);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Select the appropriate dimensions for this Kodak PhotoCD or FlashPix image file:")));
  layout->addWidget(new QLabel(tr("Filename:")));
  m_fileName = new QLabel;
  layout->addWidget(m_fileName);
  m_list = new QComboBox;
  layout->addWidget(m_list);
  m_fileSize = new QLabel;
  layout->addWidget(m_fileSize);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_list, &QComboBox::currentIndexChanged, this, &CDimensionsDlg::OnSelection);
}

void CDimensionsDlg::SetChoices(const std::vector<std::pair<int, int>>& sizes, int bitsPerPixel) {
  m_sizes = sizes;
  m_bits = bitsPerPixel;
  // Blocks the list's signals while it is refilled, so clear and addItem do not call OnSelection
  // on a half-built list; the call below updates the selection once.
  QSignalBlocker block(m_list);
  m_list->clear();
  for (const auto& [w, h] : m_sizes) m_list->addItem(QStringLiteral(" %1 x %2 pixels").arg(w).arg(h));
  // With no sizes the index is -1, so OnSelection sets width and height to 0 and clears the size
  // line.
  m_list->setCurrentIndex(m_sizes.empty() ? -1 : 0);
  OnSelection(m_list->currentIndex());
}

void CDimensionsDlg::SetFileName(const QString& name) { m_fileName->setText(name); }

QString CDimensionsDlg::FileSizeText() const { return m_fileSize->text(); }

void CDimensionsDlg::OnSelection(int index) {
  // Also covers -1 from an emptied list, so m_sizes is never indexed out of range.
  if (index < 0 || index >= static_cast<int>(m_sizes.size())) {
    m_width = m_height = 0;
    m_fileSize->clear();
    return;
  }
  m_width = m_sizes[index].first;
  m_height = m_sizes[index].second;
  m_fileSize->setText(DimensionsFileSizeText(m_width, m_height, m_bits));
}

bool ChooseDimensions(QWidget* parent, const QString& fileName, const std::vector<std::pair<int, int>>& sizes,
                      int bitsPerPixel, int& width, int& height) {
  CDimensionsDlg dialog(parent);
  dialog.SetFileName(fileName);
  dialog.SetChoices(sizes, bitsPerPixel);
  // On Cancel width and height keep whatever values the caller passed in.
  if (dialog.exec() != QDialog::Accepted) return false;
  width = dialog.GetWidth();
  height = dialog.GetHeight();
  return true;
}

}  // namespace rovane
