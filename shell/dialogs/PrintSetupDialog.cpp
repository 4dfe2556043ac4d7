/*
 * Builds the Print Setup dialog over a printer the caller owns. The constructor lists the system's
 * printers plus a PDF entry, and FillPapers refills the paper list whenever the printer choice
 * changes. Only accept writes the format, printer, paper and orientation back into that printer,
 * so Cancel leaves it untouched. Each printer entry carries its name as item data and the PDF
 * entry an empty string, which is how FillPapers and accept tell the two apart.
 */
#include "shell/dialogs/PrintSetupDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace rovane {

namespace {

// The papers a PDF file offers: the common office sizes.
QList<QPageSize> PdfPapers() {
  // Used for the PDF entry and as the fallback when a printer reports no sizes; A4 sits at index
  // 1, which FillPapers relies on.
  QList<QPageSize> sizes;
  for (QPageSize::PageSizeId id : {QPageSize::A3, QPageSize::A4, QPageSize::A5, QPageSize::B5, QPageSize::Letter,
                                   QPageSize::Legal, QPageSize::Executive, QPageSize::Tabloid})
    sizes << QPageSize(id);
  return sizes;
}

}  // namespace

QString CPrintSetupDialog::PdfEntry() { return QStringLiteral("PDF file"); }

CPrintSetupDialog::CPrintSetupDialog(QPrinter& printer, QWidget* parent)
    : QDialog(parent),
      m_printer(printer),
      m_printers(new QComboBox(this)),
      m_papers(new QComboBox(this)),
      m_portrait(new QRadioButton("Po&rtrait", this)),
      m_landscape(new QRadioButton("&Landscape", this)) {
  setWindowTitle("Print Setup");
  m_printers->setObjectName("PrinterChoice");
  m_papers->setObjectName("PaperChoice");

  auto* printerGroup = new QGroupBox("Printer", this);
  auto* printerForm = new QFormLayout(printerGroup);
  printerForm->addRow("&Name:", m_printers);
  auto* paperGroup = new QGroupBox("Paper", this);
  auto* paperForm = new QFormLayout(paperGroup);
  paperForm->addRow("Si&ze:", m_papers);
  auto* orientationGroup = new QGroupBox("Orientation", this);
  auto* orientationRow = new QHBoxLayout(orientationGroup);
  orientationRow->addWidget(m_portrait);
  orientationRow->addWidget(m_landscape);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* column = new QVBoxLayout(this);
  column->addWidget(printerGroup);
  auto* row = new QHBoxLayout;
  row->addWidget(paperGroup, 1);
  row->addWidget(orientationGroup);
  column->addLayout(row);
  column->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // Every printer the system knows, the default one first, then a PDF file.
  const QString defaultName = QPrinterInfo::defaultPrinterName();
  QStringList names = QPrinterInfo::availablePrinterNames();
  // The default name is moved to the front only when it was listed, so an empty or unknown default
  // adds no entry.
  if (names.removeAll(defaultName) > 0) names.prepend(defaultName);
  for (const QString& n : names) m_printers->addItem(n, n);
  m_printers->addItem(PdfEntry(), QString());
  // With no printers at all, or a printer already set to PDF output, the PDF entry (always last)
  // is chosen; a printer name not in the list gives -1 from findData, which falls back to the
  // first entry.
  const bool toFile = printer.outputFormat() == QPrinter::PdfFormat || names.isEmpty();
  const int current = toFile ? m_printers->count() - 1 : m_printers->findData(printer.printerName());
  m_printers->setCurrentIndex(current < 0 ? 0 : current);
  FillPapers();
  // Connected only after the explicit first fill, so setting the index above does not trigger a
  // second one.
  connect(m_printers, &QComboBox::currentIndexChanged, this, [this] { FillPapers(); });

  const bool landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
  m_landscape->setChecked(landscape);
  m_portrait->setChecked(!landscape);
}

void CPrintSetupDialog::FillPapers() {
  // The paper chosen stays chosen when the new printer has it.
  const QPageSize kept =
      m_papers->count() > 0 ? m_papers->currentData().value<QPageSize>() : m_printer.pageLayout().pageSize();
  const QString name = m_printers->currentData().toString();
  QList<QPageSize> sizes = name.isEmpty() ? PdfPapers() : QPrinterInfo::printerInfo(name).supportedPageSizes();
  if (sizes.isEmpty()) sizes = PdfPapers();
  m_papers->clear();
  int chosen = -1;
  for (const QPageSize& s : sizes) {
    if (s.isEquivalentTo(kept)) chosen = m_papers->count();
    m_papers->addItem(s.name(), QVariant::fromValue(s));
  }
  // For the PDF entry with no matching paper, index 1 of PdfPapers is A4; for a printer with no
  // match, the first size is taken.
  if (chosen < 0 && name.isEmpty()) chosen = 1;  // A4
  m_papers->setCurrentIndex(std::max(chosen, 0));
}

void CPrintSetupDialog::accept() {
  const QString name = m_printers->currentData().toString();
  if (name.isEmpty()) {
    m_printer.setOutputFormat(QPrinter::PdfFormat);
  } else {
    m_printer.setOutputFormat(QPrinter::NativeFormat);
    m_printer.setPrinterName(name);
  }
  m_printer.setPageSize(m_papers->currentData().value<QPageSize>());
  m_printer.setPageOrientation(m_landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
  QDialog::accept();
}

}  // namespace rovane
