/*
 * Implements the scanner commands by running a separate helper program through ScanSession, and
 * reports every outcome through g_errorStatus. Select Source runs the helper with --list under a
 * busy dialog, parses its tab-separated lines and offers a device picker, then writes the chosen
 * name to the profile. Acquire passes the stored device to --options, shows the settings dialog
 * seeded with the last choices and stores the non-empty ones. It then runs --scan, and a page
 * handler saves each arriving page and adds it to the project. AcquiringScope holds
 * g_twainAcquiring set for the whole acquisition, so OnAcquire refuses a second one started from a
 * nested event loop.
 */
#include "shell/scan/ScanCommands.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QProgressDialog>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <new>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "core/RasterImage.h"
#include "imagewin/Globals.h"
#include "imagewin/SaveImageAs.h"
#include "imagewin/SaveOptions.h"
#include "imagewin/StatusBar.h"
#include "imagewin/WaitCursor.h"
#include "platform/ProfileStore.h"
#include "platform/ScanFrame.h"
#include "shell/dialogs/WorkingFolder.h"
#include "shell/project/ProjectWindowHost.h"
#include "shell/scan/ScanSession.h"
#include "shell/scan/ScanSettingsDlg.h"

namespace rovane {

const char* const kScannerSection = "Settings\\Scanner";

namespace {

// The status-bar text of a scanned page's save.
constexpr uint32_t kScanSaveProgressId = 10001;

// A function-local static, empty until SetScanHelperPath fills it; while it is empty,
// ScanHelperPath falls back to the session's default path.
QString& HelperPathOverride() {
  static QString path;
  return path;
}

// Runs a helper command that sends no pages under a busy dialog the user can
// cancel: some backends probe or warm up for seconds. Quick answers show no
// dialog at all.
int RunHelperBusy(QWidget* parent, const QString& text, const QStringList& arguments, QByteArray* out) {
  ScanSession session;
  session.SetHelperPath(ScanHelperPath());
  QProgressDialog busy(text, QObject::tr("Cancel"), 0, 0, parent);
  busy.setWindowModality(Qt::WindowModal);
  busy.setMinimumDuration(1500);
  // Cancel reaches the session while Run spins its own local event loop, which is what lets the
  // dialog's button work during the blocking call.
  QObject::connect(&busy, &QProgressDialog::canceled, &session, [&session] { session.Cancel(); });
  busy.setValue(0);
  const int outcome = session.Run(arguments, out);
  busy.reset();
  return outcome;
}

// The outcome of a scanner command into the error status, and reported: the
// user's own Cancel shows nothing, like every other cancel.
void ReportOutcome(int outcome) {
  // Report runs in every case; only the state set beforehand decides what it shows.
  if (outcome == kScanUserCancelled) {
    g_errorStatus.MarkSilent();
  } else if (outcome == kScanSuccess) {
    g_errorStatus.Succeed();
  } else {
    g_errorStatus.Fail(outcome);
  }
  g_errorStatus.Report();
}

// One scanned page: saved where the user says, then added to the project.
// Whatever happens to this page, scanning goes on.
void TakePage(ProjectWindowHost& frame, ScanFrame& page, int pageNumber) {
  CRasterImage image(frame.ProgressSink());
  image.Adopt(page.pixels, page.width, page.height, page.grey);
  // The image now holds the pixel buffer, so the handler's later FreeScanFrame must no longer see
  // it through the frame.
  page.pixels = nullptr;
  // The page is saved with its own depth: 8-bit grey or 24-bit colour.
  const int bits = page.grey ? kBitsGrey : kBitsTrueColour;

  // Brings the main window forward so the save dialog opens in front of the scan's progress
  // dialog.
  frame.MainWindow()->raise();
  frame.MainWindow()->activateWindow();
  SaveSettings& remembered = AcquireSaveSettings();
  // A copy: only filter, quality and compression are written back, so the page's own bit depth
  // never becomes the remembered one.
  SaveSettings offered = remembered;
  offered.bits = bits;
  const SaveTarget target = AskSaveTarget(frame.MainWindow(), QString("Scan %1").arg(pageNumber).toStdString(), offered,
                                          false, WorkingFolder());
  // A declined save drops just this page; the image is discarded at scope end and the scan goes
  // on.
  if (!target.accepted) return;
  remembered.filterIndex = target.filterIndex;
  remembered.quality = target.settings.quality;
  remembered.compression = target.settings.compression;
  FollowChosenFile(QString::fromStdString(target.path));

  const int format = FormatCodeFromFilterIndex(target.filterIndex, target.settings.compression);
  int saved = 0;
  {
    WaitCursor wait;
    saved = image.SaveToFile(target.path, format, bits, target.settings.quality, kScanSaveProgressId, 0,
                             target.settings.dithering);
  }
  frame.StatusBar().ClearProgress();
  // A failed save is reported and the page is not added to the project.
  if (saved != g_errorStatus.SuccessValue()) {
    g_errorStatus.Report();
    return;
  }
  // The project is marked modified only when the add succeeds, but the command states are
  // refreshed either way.
  if (frame.AddSourceImage(target.path, target.fileTitle, 0, 0)) frame.SetProjectModified(true);
  frame.RefreshCommands();
}

// g_twainAcquiring for the length of one acquisition, with the commands'
// states following it.
class AcquiringScope {
 public:
  // The destructor clears the flag on every way out of the acquisition, exceptions included.
  explicit AcquiringScope(ProjectWindowHost& frame) : m_frame(frame) {
    g_twainAcquiring = 1;
    m_frame.RefreshCommands();
  }
  ~AcquiringScope() {
    g_twainAcquiring = 0;
    m_frame.RefreshCommands();
  }
  AcquiringScope(const AcquiringScope&) = delete;
  AcquiringScope& operator=(const AcquiringScope&) = delete;

 private:
  ProjectWindowHost& m_frame;
};

}  // namespace

SaveSettings& AcquireSaveSettings() {
  static SaveSettings settings;
  return settings;
}

void SetScanHelperPath(const QString& path) { HelperPathOverride() = path; }

QString ScanHelperPath() {
  return HelperPathOverride().isEmpty() ? ScanSession::DefaultHelperPath() : HelperPathOverride();
}

// Fields are taken in the order name, vendor, model, type; extra fields are ignored. For example,
// "dev0\tAcme\tX1\tflatbed" gives name "dev0", while a line with three fields or an empty first
// field is skipped.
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
  QByteArray out;
  const int outcome = RunHelperBusy(parent, QObject::tr("Looking for scanners..."), {"--list"}, &out);
  if (outcome != kScanSuccess) return outcome;
  const std::vector<ScannerDevice> devices = ParseDeviceList(out);
  // A helper that succeeds but lists nothing is reported as having no device, not as success.
  if (devices.empty()) return kScanNoDevice;

  ProfileStore profile = UserProfile();
  std::string current = profile.GetString(kScannerSection, "Device", "");
  // The preselected device comes from the profile first, then a non-empty SANE_DEFAULT_DEVICE,
  // else the first listed device.
  if (current.empty()) {
    const char* env = std::getenv("SANE_DEFAULT_DEVICE");
    current = env && *env ? env : devices.front().name;
  }

  QDialog dialog(parent);
  dialog.setWindowTitle(QObject::tr("Select Source"));
  CScanSettingsDlg::TieHelp(&dialog);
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
  // Covers a stored or environment device that is no longer in the list.
  if (!list->currentItem()) list->setCurrentItem(list->topLevelItem(0));
  list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  // Cancel leaves the stored device untouched; column 2 holds the device name that is written.
  if (dialog.exec() != QDialog::Accepted || !list->currentItem()) return kScanUserCancelled;
  profile.WriteString(kScannerSection, "Device", list->currentItem()->text(2).toStdString());
  return kScanSuccess;
}

int AcquireFromScanner(ProjectWindowHost& frame) {
  ProfileStore profile = UserProfile();
  // An empty device leaves the choice to the helper's default rule.
  const std::string device = profile.GetString(kScannerSection, "Device", "");
  QStringList deviceArgument;
  // Without a stored device no argument is added, so the helper applies its own default.
  if (!device.empty()) deviceArgument << QString::fromStdString(device);

  QByteArray text;
  int outcome =
      RunHelperBusy(frame.MainWindow(), QObject::tr("Opening the scanner..."), QStringList{"--options"} + deviceArgument, &text);
  if (outcome != kScanSuccess) return outcome;
  const ScanChoices last{profile.GetString(kScannerSection, "Mode", ""),
                         profile.GetString(kScannerSection, "Resolution", ""),
                         profile.GetString(kScannerSection, "Input", "")};
  CScanSettingsDlg settings(ParseScannerSettings(text), last, frame.MainWindow());
  if (settings.exec() != QDialog::Accepted) return kScanUserCancelled;
  const ScanChoices chosen = settings.Choices();
  // The choices are collected so they are written in one call; an empty choice keeps whatever
  // value was stored earlier.
  std::vector<ProfileValue> remembered;
  if (!chosen.mode.empty()) remembered.push_back(ProfileValue::String(kScannerSection, "Mode", chosen.mode));
  if (!chosen.resolution.empty())
    remembered.push_back(ProfileValue::String(kScannerSection, "Resolution", chosen.resolution));
  if (!chosen.source.empty()) remembered.push_back(ProfileValue::String(kScannerSection, "Input", chosen.source));
  if (!remembered.empty()) profile.Write(remembered);
  // The project may have gone while the scanner was being opened.
  if (g_project.m_type == kTypeNone) return kScanUserCancelled;

  // For example, device "dev0" with mode "Gray" and resolution "300" gives --scan dev0 --mode Gray
  // --resolution 300.
  QStringList arguments = QStringList{"--scan"} + deviceArgument;
  if (!chosen.mode.empty()) arguments << "--mode" << QString::fromStdString(chosen.mode);
  if (!chosen.resolution.empty()) arguments << "--resolution" << QString::fromStdString(chosen.resolution);
  if (!chosen.source.empty()) arguments << "--source" << QString::fromStdString(chosen.source);

  ScanSession session;
  session.SetHelperPath(ScanHelperPath());
  // Window-modal: while pages arrive, the project cannot be closed or
  // replaced under them.
  int pageNumber = 1;
  QProgressDialog progress(QObject::tr("Scanning page %1").arg(pageNumber), QObject::tr("Cancel"), 0, 100, frame.MainWindow());
  progress.setWindowModality(Qt::WindowModal);
  // One dialog serves every page, so it must not close or reset when a page reaches 100; the
  // handler sets it back to 0 itself.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setMinimumDuration(0);
  QObject::connect(&progress, &QProgressDialog::canceled, &session, [&session] { session.Cancel(); });
  // Queued: the dialog's update runs events, which must not happen inside
  // the session's reading of the helper's output.
  QObject::connect(&session, &ScanSession::progress, &progress, &QProgressDialog::setValue, Qt::QueuedConnection);
  // Running out of memory on one page is reported, and the helper is still told to send the next
  // page.
  session.SetPageHandler([&](ScanFrame& page) {
    try {
      TakePage(frame, page, pageNumber);
    } catch (const std::bad_alloc&) {
      g_errorStatus.Fail(kScanNoMemory);
      g_errorStatus.Report();
    }
    // Freed after TakePage, whether the page was saved, declined or failed.
    FreeScanFrame(&page);
    ++pageNumber;
    progress.setLabelText(QObject::tr("Scanning page %1").arg(pageNumber));
    progress.setValue(0);
  });
  progress.setValue(0);
  progress.show();
  // Returns only once the helper has ended; the progress dialog and session are destroyed with
  // this scope.
  outcome = session.Run(arguments);
  return outcome;
}

void OnSelectSource(QWidget* parent) { ReportOutcome(SelectScanSource(parent)); }

void OnAcquire(ProjectWindowHost& frame) {
  // A second Acquire started from a nested event loop during an acquisition returns here without
  // doing anything.
  if (g_twainAcquiring) return;
  AcquiringScope acquiring(frame);
  ReportOutcome(AcquireFromScanner(frame));
}

}  // namespace rovane
