/*
 * Lets the user pick the scanner that later scans use. SelectScanSource runs the helper with
 * "--list" behind a busy box that can cancel the search, and ParseDeviceList turns its
 * tab-separated output into devices. It then shows the devices in a list and writes the chosen
 * device's name to the user profile under kScannerSection. The helper path comes from a
 * process-wide override set by SetScanHelperPath, or from ScanSession's default when none is set.
 * The menu command turns each outcome into the global error status and reports it.
 */
#include "shell/ScanCommands.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QProgressDialog>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdlib>

#include "core/ErrorStatus.h"
#include "platform/ProfileStore.h"
#include "platform/ScanFrame.h"
#include "shell/Commands.h"
#include "shell/MainFrame.h"
#include "shell/ScanSession.h"

namespace rovane {

const char* const kScannerSection = "Settings\\Scanner";

namespace {
// A function-local static is built on first use; while it stays empty, ScanHelperPath falls back
// to the session's default path.
QString& HelperPathOverride() {
  static QString path;
  return path;
}
}  // namespace

void SetScanHelperPath(const QString& path) { HelperPathOverride() = path; }

QString ScanHelperPath() {
  return HelperPathOverride().isEmpty() ? ScanSession::DefaultHelperPath() : HelperPathOverride();
}

// A line with fewer than four tab-separated fields, or with an empty first field, is skipped, as
// are blank lines. Fields after the fourth are ignored, so "a\tb\tc\td\te" yields one device from
// its first four fields.
std::vector<ScannerDevice> ParseDeviceList(const QByteArray& text) {
  std::vector<ScannerDevice> devices;
  for (const QByteArray& line : text.split('\n')) {
    const QList<QByteArray> f = line.split('\t');
    if (f.size() < 4 || f[0].isEmpty()) continue;
    devices.push_back({f[0].toStdString(), f[1].toStdString(), f[2].toStdString(), f[3].toStdString()});
  }
  return devices;
}

int SelectScanSource(QWidget* parent) {
  ScanSession session;
  session.SetHelperPath(ScanHelperPath());
  // Some backends probe for seconds; the user may give up on the search.
  QProgressDialog busy(QObject::tr("Looking for scanners..."), QObject::tr("Cancel"), 0, 0, parent);
  busy.setWindowModality(Qt::WindowModal);
  busy.setMinimumDuration(500);
  // Run blocks in its own event loop, so this Cancel can fire while the list is still being
  // probed.
  QObject::connect(&busy, &QProgressDialog::canceled, &session, [&session] { session.Cancel(); });
  busy.setValue(0);
  QByteArray out;
  int outcome = session.Run({"--list"}, &out);
  // The busy box is hidden before the selection dialog opens.
  busy.reset();
  if (outcome != kScanSuccess) return outcome;
  const std::vector<ScannerDevice> devices = ParseDeviceList(out);
  // A helper that succeeds but lists nothing is reported as having no device, not as success.
  if (devices.empty()) return kScanNoDevice;

  ProfileStore profile = UserProfile();
  // The device to preselect is the one stored in the profile, then a non-empty
  // SANE_DEFAULT_DEVICE, then the first device listed.
  std::string current = profile.GetString(kScannerSection, "Device", "");
  if (current.empty()) {
    const char* env = std::getenv("SANE_DEFAULT_DEVICE");
    current = env && *env ? env : devices.front().name;
  }

  QDialog dialog(parent);
  dialog.setWindowTitle(QObject::tr("Select Source"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* list = new QTreeWidget(&dialog);
  list->setObjectName("scannerList");
  list->setRootIsDecorated(false);
  list->setHeaderLabels({QObject::tr("Vendor"), QObject::tr("Model"), QObject::tr("Name")});
  for (const ScannerDevice& d : devices) {
    auto* item = new QTreeWidgetItem(list, {QString::fromStdString(d.vendor), QString::fromStdString(d.model),
                                            QString::fromStdString(d.name)});
    if (d.name == current) list->setCurrentItem(item);
  }
  // If the preferred name matches no row, the first row is selected, so OK always has a current
  // item.
  if (!list->currentItem()) list->setCurrentItem(list->topLevelItem(0));
  list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted || !list->currentItem()) return kScanUserCancelled;
  // Column 2 holds the device name, and that name is what is stored.
  profile.WriteString(kScannerSection, "Device", list->currentItem()->text(2).toStdString());
  return kScanSuccess;
}

void InstallScanCommands(CMainFrame* frame) {
  frame->SetCommandHandler(kCmdSelectSource, [frame] {
    const int outcome = SelectScanSource(frame);
    // A user cancel is reported as a silent cancel, so Report can tell it apart from a real
    // failure code.
    if (outcome == kScanUserCancelled) {
      g_errorStatus.Fail(kStatusSilentCancel);
    } else if (outcome == kScanSuccess) {
      g_errorStatus.Succeed();
    } else {
      g_errorStatus.Fail(outcome);
    }
    g_errorStatus.Report();
  });
}

}  // namespace rovane
