// The scan settings asked before an acquisition: the scanner's mode,
// resolution and source as the scanner helper reports them, preset with the
// user's last choices where the scanner still offers them.
#pragma once

#include <QByteArray>
#include <string>
#include <vector>

#include "shell/dialogs/ProjectDialogs.h"

class QWidget;

namespace rovane {

// What a scanner offers for one setting: a list of values, or a range of
// whole numbers.
struct ScannerSetting {
  std::string name;     // "mode", "resolution" or "source"
  std::string current;  // the scanner's present value
  std::vector<std::string> values;
  bool range = false;
  int minimum = 0;
  int maximum = 0;
  int step = 0;  // 0: any whole number
  bool Offers(const std::string& value) const;
};

// The helper's --options lines: "NAME\tCURRENT\tVALUE..." or
// "NAME\tCURRENT\trange\tMIN\tMAX\tSTEP".
std::vector<ScannerSetting> ParseScannerSettings(const QByteArray& text);

// One choice per setting; empty where the scanner offers no such setting.
struct ScanChoices {
  std::string mode;
  std::string resolution;
  std::string source;
};

class CScanSettingsDlg : public CTemplateDialog {
  Q_OBJECT
 public:
  // The dialog's own help context; it has no template of its own.
  static constexpr int kDialogId = 990;

  CScanSettingsDlg(const std::vector<ScannerSetting>& offered, const ScanChoices& last, QWidget* parent = nullptr);
  // Ties another scanner dialog (Select Source) to the scanner's topic.
  static void TieHelp(QWidget* dialog);
  ScanChoices Choices() const;
  // The control of a setting (a combo box, or a spin box for a range), or null.
  QWidget* Control(const std::string& name) const;

 private:
  std::string ValueOf(const std::string& name) const;
};

}  // namespace rovane
