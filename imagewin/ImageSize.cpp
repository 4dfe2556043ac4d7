/*
 * Keeps an image's starting size and a new size with the same proportions, and lets a dialog edit
 * and show it in pixels or percent. SetSize loads the model and shows both rows in pixels. Typing
 * in one row edits the model, then rewrites the other row and the memory line. Changing a row's
 * unit only reshows that row. OK checks both rows' text, as whole numbers, before closing.
 */
#include "imagewin/ImageSize.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

#include "core/Notifier.h"
#include "core/Numbers.h"
#include "imagewin/DialogHelpers.h"

namespace rovane {

namespace {

constexpr double kMegabyte = 1048576.0;

// Above one megabyte the amount is shown in M with one decimal, else in K rounded half up: 307200
// bytes gives "300 K", 2000000 gives "1.9 M", and exactly 1048576 gives "1024 K".
std::string MemoryPart(double bytes) {
  if (bytes > kMegabyte) return FormatFixed(bytes / kMegabyte, 1) + " M";
  return FormatInteger(static_cast<long>(std::floor(bytes / 1024.0 + 0.5))) + " K";
}

}  // namespace

// Sides are held at 1 or more, so Edit and Shown never divide by zero.
void ImageSizeModel::SetSize(int width, int height, bool grey) {
  m_width = width < 1 ? 1 : width;
  m_height = height < 1 ? 1 : height;
  m_grey = grey;
  m_newWidth = m_width;
  m_newHeight = m_height;
}

void ImageSizeModel::EditWidth(double value, SizeUnit unit) { Edit(value, unit, true); }

void ImageSizeModel::EditHeight(double value, SizeUnit unit) { Edit(value, unit, false); }

void ImageSizeModel::Edit(double value, SizeUnit unit, bool width) {
  // A percent applies to both sides; pixels set one side and scale the other.
  const double factor = unit == SizeUnit::Percent ? value / 100.0 : value / (width ? m_width : m_height);
  // Both sides scale by one factor: from 400 x 300, typing 200 pixels in the width gives a factor
  // of 0.5 and 200 x 150, as does typing 50 percent in either row.
  m_newWidth = factor * m_width;
  m_newHeight = factor * m_height;
}

int ImageSizeModel::Shown(bool width, SizeUnit unit) const {
  const double v = width ? m_newWidth : m_newHeight;
  const double start = width ? m_width : m_height;
  // Percent is measured against the starting side: a new width of 200 from 400 shows 50.
  return static_cast<int>(std::floor((unit == SizeUnit::Percent ? v / start * 100.0 : v) + 0.5));
}

std::string ImageSizeModel::MemoryText() const {
  // In doubles: three bytes a pixel of a 100000-pixel square overflow 32 bits.
  const double depth = m_grey ? 1.0 : 3.0;
  const double now = depth * m_newWidth * m_newHeight;
  const double was = depth * m_width * m_height;
  // An unchanged size shows one amount, without the "was" part.
  if (now == was) return MemoryPart(now);
  return MemoryPart(now) + " (was " + MemoryPart(was) + ")";
}

bool ImageSizeModel::Valid(long value, SizeUnit unit) {
  return unit == SizeUnit::Percent ? value >= 1 && value <= 1000 : value >= 1 && value <= 100000;
}

CImageSizeDlg::CImageSizeDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Image Size");
  TieHelp(this, kHelpImageSize);
  auto* form = new QFormLayout(this);
  auto row = [&](const char* label, QLineEdit*& edit, QComboBox*& unit) {
    auto* line = new QHBoxLayout;
    edit = new QLineEdit(this);
    unit = new QComboBox(this);
    unit->addItems({"pixels", "percent"});
    line->addWidget(edit);
    line->addWidget(unit);
    form->addRow(label, line);
  };
  row("Width:", m_width, m_widthUnit);
  row("Height:", m_height, m_heightUnit);
  m_memory = new QLabel(this);
  form->addRow("Pixel Dimensions:", m_memory);
  m_colour = new QLabel(this);
  form->addRow(m_colour);
  form->addRow(new QLabel("Resamples image with constrained proportions.", this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CImageSizeDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);

  auto edited = [this](bool width) {
    // Set while the code itself writes into the rows, so those writes are not taken as typed
    // input.
    if (m_showing) return;
    QLineEdit* edit = width ? m_width : m_height;
    const auto unit = static_cast<SizeUnit>((width ? m_widthUnit : m_heightUnit)->currentIndex());
    const double value = LeadingReal(edit->text().toStdString());
    if (width)
      m_model.EditWidth(value, unit);
    else
      m_model.EditHeight(value, unit);
    // Only the other row is rewritten, so the typed row keeps its text as typed.
    ShowRow(!width);
    UpdateMemorySize();
  };
  connect(m_width, &QLineEdit::textEdited, this, [edited] { edited(true); });
  connect(m_height, &QLineEdit::textEdited, this, [edited] { edited(false); });
  // A unit change leaves the model alone and only reshows that row's value in the new unit.
  connect(m_widthUnit, &QComboBox::currentIndexChanged, this, [this] { ShowRow(true); });
  connect(m_heightUnit, &QComboBox::currentIndexChanged, this, [this] { ShowRow(false); });
}

void CImageSizeDlg::SetSize(int width, int height, bool grey) {
  m_model.SetSize(width, height, grey);
  m_showing = true;
  m_widthUnit->setCurrentIndex(0);
  m_heightUnit->setCurrentIndex(0);
  m_showing = false;
  // Both rows are shown here because resetting an index that is already 0 emits no change signal.
  ShowRow(true);
  ShowRow(false);
  m_colour->setText(grey ? "(for a 8-bit grayscale image)" : "(for a 24-bit color image)");
  UpdateMemorySize();
}

void CImageSizeDlg::UpdateMemorySize() { m_memory->setText(QString::fromStdString(m_model.MemoryText())); }

void CImageSizeDlg::ShowRow(bool width) {
  const auto unit = static_cast<SizeUnit>((width ? m_widthUnit : m_heightUnit)->currentIndex());
  m_showing = true;
  (width ? m_width : m_height)->setText(QString::fromStdString(FormatInteger(m_model.Shown(width, unit))));
  m_showing = false;
}

void CImageSizeDlg::accept() {
  // Each row is checked as its text stands, not from the model. At the first row that fails, the
  // message is shown, that row takes the focus and the dialog stays open.
  for (bool width : {true, false}) {
    QLineEdit* edit = width ? m_width : m_height;
    const auto unit = static_cast<SizeUnit>((width ? m_widthUnit : m_heightUnit)->currentIndex());
    long value = 0;
    if (!ParseWholeInteger(edit->text().toStdString(), value) || !ImageSizeModel::Valid(value, unit)) {
      GetNotifier().ShowMessage("toto", Notifier::Icon::Exclamation);
      edit->setFocus();
      return;
    }
  }
  QDialog::accept();
}

}  // namespace rovane
