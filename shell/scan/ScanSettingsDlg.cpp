#include "shell/scan/ScanSettingsDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "shell/dialogs/HelpService.h"

namespace rovane {

namespace {

struct SettingRow {
  const char* name;
  const char* label;
};
constexpr SettingRow kRows[] = {{"mode", "&Mode:"}, {"resolution", "&Resolution (dpi):"}, {"source", "&Source:"}};

bool WholeNumber(const std::string& text, long* value) {
  if (text.empty()) return false;
  size_t used = 0;
  try {
    *value = std::stol(text, &used);
  } catch (...) {
    return false;
  }
  return used == text.size();
}

}  // namespace

bool ScannerSetting::Offers(const std::string& value) const {
  if (!range) return std::find(values.begin(), values.end(), value) != values.end();
  long v = 0;
  return WholeNumber(value, &v) && v >= minimum && v <= maximum;
}

std::vector<ScannerSetting> ParseScannerSettings(const QByteArray& text) {
  std::vector<ScannerSetting> settings;
  for (const QByteArray& line : text.split('\n')) {
    const QList<QByteArray> f = line.split('\t');
    if (f.size() < 2 || f[0].isEmpty()) continue;
    ScannerSetting s;
    s.name = f[0].toStdString();
    s.current = f[1].toStdString();
    if (f.size() == 6 && f[2] == "range") {
      long n[3] = {0, 0, 0};
      bool ok = true;
      for (int i = 0; i < 3; ++i) ok = ok && WholeNumber(f[3 + i].toStdString(), &n[i]);
      if (!ok || n[0] > n[1] || n[0] < INT_MIN || n[1] > INT_MAX || n[2] < 0 || n[2] > INT_MAX) continue;
      s.range = true;
      s.minimum = static_cast<int>(n[0]);
      s.maximum = static_cast<int>(n[1]);
      s.step = static_cast<int>(n[2]);
    } else {
      for (qsizetype i = 2; i < f.size(); ++i) s.values.push_back(f[i].toStdString());
      if (s.values.empty()) continue;
    }
    settings.push_back(std::move(s));
  }
  return settings;
}

void CScanSettingsDlg::TieHelp(QWidget* dialog) {
  HelpService::Instance().AddPage(kDialogHelpBase + kDialogId, "scanner.html");
  HelpService::SetContext(dialog, kDialogHelpBase + kDialogId);
}

CScanSettingsDlg::CScanSettingsDlg(const std::vector<ScannerSetting>& offered, const ScanChoices& last,
                                   QWidget* parent)
    : CTemplateDialog(kDialogId, parent) {
  setWindowTitle("Scanner Settings");
  TieHelp(this);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  const std::string lastOf[] = {last.mode, last.resolution, last.source};
  for (size_t r = 0; r < std::size(kRows); ++r) {
    const auto it = std::find_if(offered.begin(), offered.end(),
                                 [&](const ScannerSetting& s) { return s.name == kRows[r].name; });
    if (it == offered.end()) continue;
    // The last choice where the scanner still offers it, else its own value.
    const std::string preset = it->Offers(lastOf[r]) ? lastOf[r] : it->current;
    QWidget* control = nullptr;
    if (it->range) {
      auto* spin = new QSpinBox(this);
      spin->setRange(it->minimum, it->maximum);
      spin->setSingleStep(std::max(1, it->step));
      long v = it->minimum;
      WholeNumber(preset, &v);
      spin->setValue(static_cast<int>(std::clamp<long>(v, it->minimum, it->maximum)));
      control = spin;
    } else {
      auto* combo = new QComboBox(this);
      for (const std::string& v : it->values) combo->addItem(QString::fromStdString(v));
      const int at = combo->findText(QString::fromStdString(preset), Qt::MatchExactly);
      combo->setCurrentIndex(at < 0 ? 0 : at);
      control = combo;
    }
    control->setObjectName(kRows[r].name);
    form->addRow(kRows[r].label, control);
  }
  auto* buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, &CTemplateDialog::ShowHelp);
  layout->addWidget(buttons);
}

QWidget* CScanSettingsDlg::Control(const std::string& name) const {
  return findChild<QWidget*>(QString::fromStdString(name), Qt::FindDirectChildrenOnly);
}

std::string CScanSettingsDlg::ValueOf(const std::string& name) const {
  QWidget* control = Control(name);
  if (auto* spin = qobject_cast<QSpinBox*>(control)) return std::to_string(spin->value());
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText().toStdString();
  return {};
}

ScanChoices CScanSettingsDlg::Choices() const {
  return {ValueOf("mode"), ValueOf("resolution"), ValueOf("source")};
}

}  // namespace rovane
