// Acquire through the main frame, against the scanner library's test backend
// in a private configuration: pages saved, read back by ImageMagick and
// compared with scanimage's own scan of the same settings.
#include <unistd.h>

#include <QComboBox>
#include <QFile>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "imagewin/Globals.h"
#include "imagewin/SaveImageAs.h"
#include "platform/ProfileStore.h"
#include "shell/DesktopFixture.h"
#include "shell/dialogs/HelpService.h"
#include "shell/dialogs/WorkingFolder.h"
#include "shell/scan/ScanCommands.h"
#include "shell/scan/ScanSettingsDlg.h"
#include "support/ScannerTestConfig.h"

namespace rovane {
namespace {

using test::PnmImage;
using test::ScannerConfig;

// File-dialog filter indices: the chooser answers a save with one of them, and the second
// acquisition in the first test expects the last one used to be proposed again.
constexpr int kFilterJpeg = 3, kFilterPng = 5;

// scanimage's page of these settings, as 8-bit samples: 16-bit samples keep
// their high byte, 1-bit ones become 0 (set) and 255; lines longer than the
// header's width (the device lost pixels) are cut to it.
PnmImage ScanimagePage(const ScannerConfig& config, const std::string& options) {
  // The raw PNM output of scanimage, run against the same private configuration, is parsed below
  // into one 8-bit sample per channel.
  const std::vector<uint8_t> bytes = test::Scanimage(config.Dir(), options);
  size_t i = 0;
  // Skips whitespace and whole '#' comment lines, then returns the next run of non-space bytes; at
  // the end of the data it returns an empty string.
  auto token = [&] {
    for (;;) {
      while (i < bytes.size() && std::isspace(bytes[i])) ++i;
      if (i >= bytes.size() || bytes[i] != '#') break;
      while (i < bytes.size() && bytes[i] != '\n') ++i;
    }
    std::string t;
    while (i < bytes.size() && !std::isspace(bytes[i])) t += static_cast<char>(bytes[i++]);
    return t;
  };
  PnmImage page;
  const std::string magic = token();
  // With no output at all, the page comes back with nothing filled in, for the caller's width
  // check to catch.
  if (magic.empty()) return page;
  page.width = std::stoi(token());
  page.height = std::stoi(token());
  // A P4 header carries no maximum value, so 1 is taken, which later selects bit unpacking.
  const int maxval = magic == "P4" ? 1 : std::stoi(token());
  // Skips the single whitespace byte that ends the header; the raster starts right after it.
  ++i;
  page.channels = magic == "P6" ? 3 : 1;
  // The row length comes from the bytes left rather than from the width, so longer device rows are
  // still stepped over: 295 rows of a 236-pixel colour page need 708 bytes each, but if 212400
  // bytes remain the stride is 720 and each row's last 12 bytes are skipped.
  const size_t stride = (bytes.size() - i) / static_cast<size_t>(page.height);
  for (int y = 0; y < page.height; ++y) {
    const uint8_t* row = bytes.data() + i + static_cast<size_t>(y) * stride;
    // 16-bit PNM samples are two big-endian bytes, so row[2 * s] is the high byte of sample s.
    for (int s = 0; s < page.width * page.channels; ++s) {
      // In P4, sample s sits in byte s >> 3 at bit 7 - (s & 7) counted from the top: s = 10 reads
      // bit 5 of byte 1.
      if (maxval == 1)
        page.data.push_back((row[s >> 3] >> (7 - (s & 7))) & 1 ? 0 : 255);
      else
        page.data.push_back(maxval == 65535 ? row[2 * s] : row[s]);
    }
  }
  return page;
}

// The scanner helpers that are children of this process, running or not yet reaped.
int HelperChildren() {
  int count = 0;
  // Every /proc entry is tried; entries without a readable stat file are skipped at the getline
  // below.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name lies between the first '(' and the last ')', so a name that itself contains
    // ')' is still taken whole.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    // Skipping ") " leaves the process state as the first field and the parent pid as the second.
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    // Only direct children of this test process named rovane-scan are counted, so a helper left
    // behind by any acquisition makes the count nonzero.
    if (ppid == getpid() && line.substr(open + 1, close - open - 1) == "rovane-scan") ++count;
  }
  return count;
}

// Fixture for acquisitions through the main frame: every test starts with the built helper,
// default save settings and empty stored device, mode, resolution and input, so no choice leaks
// from one test to the next.
class AcquireTest : public test::DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    SetScanHelperPath(QString::fromStdString(test::ScanHelperPath()));
    AcquireSaveSettings() = SaveSettings{};
    UserProfile().Write({ProfileValue::String(kScannerSection, "Device", ""),
                         ProfileValue::String(kScannerSection, "Mode", ""),
                         ProfileValue::String(kScannerSection, "Resolution", ""),
                         ProfileValue::String(kScannerSection, "Input", "")});
  }
  // Unsetting the variable matters because later tests in the same process would otherwise read
  // this test's scanner configuration.
  void TearDown() override {
    qunsetenv("SANE_CONFIG_DIR");
    SetScanHelperPath({});
    SetWorkingFolder({});
    DesktopTest::TearDown();
  }
  // The scanner library and any helper the program starts read their configuration from this
  // directory, so it must be set before Acquire or Select Source runs.
  void Use(const ScannerConfig& config) { qputenv("SANE_CONFIG_DIR", config.Dir().c_str()); }

  // The working folder is the scratch directory, which is where the save dialog is expected to
  // open and where saved pages land.
  void StartProject(NewProjectKind kind) {
    ASSERT_EQ(Start(), -1);
    NewProject(kind);
    SetWorkingFolder(QString::fromStdString(dir.path().string()));
  }

  // Answers the settings dialog with `choices` (an empty one stays as
  // preset) after `check`, and lets the progress dialog that follows stay.
  void QueueSettings(const ScanChoices& choices, std::function<void(CScanSettingsDlg&)> check = {},
                     std::function<void(QDialog&)> progress = {}) {
    // Answers are used in queue order: the settings dialog first, then the progress dialog, then
    // whatever the caller queues for saving. check runs before any choice is applied, so it sees
    // the preset values.
    test::AnswerNextModal([choices, check](QDialog& d) {
      auto& dialog = dynamic_cast<CScanSettingsDlg&>(d);
      if (check) check(dialog);
      // Sets a control found by name as a spin box or as a combo box; a control of neither kind,
      // or a missing one, is left as it is.
      auto choose = [&](const char* name, const std::string& value) {
        if (value.empty()) return;
        if (auto* spin = qobject_cast<QSpinBox*>(dialog.Control(name))) spin->setValue(std::stoi(value));
        if (auto* combo = qobject_cast<QComboBox*>(dialog.Control(name)))
          combo->setCurrentIndex(combo->findText(QString::fromStdString(value)));
      };
      choose("mode", choices.mode);
      choose("resolution", choices.resolution);
      choose("source", choices.source);
      dialog.accept();
    });
    // The progress dialog is never closed here; the acquisition ends it, and progress can only add
    // behaviour such as pressing Cancel.
    test::AnswerNextModal([progress](QDialog& d) {
      EXPECT_NE(qobject_cast<QProgressDialog*>(&d), nullptr);
      if (progress) progress(d);
    });
  }

  // One page's save: the file dialog's answer, then the format options.
  void QueueSave(const std::string& path, int filter, std::function<void(CFormatOptionsDlg&)> fill = {}) {
    // Each page asks for a path and then for format options, so both answers are queued per page
    // in that order.
    chooser.QueuePaths({QString::fromStdString(path)}, filter);
    test::AnswerNextModal([fill](QDialog& d) {
      auto& options = dynamic_cast<CFormatOptionsDlg&>(d);
      if (fill) fill(options);
      options.accept();
    });
  }

  // The assertions after each call rely on the whole acquisition, its modal dialogs included,
  // having ended when RunCommand returns.
  void Acquire() { frame().RunCommand(kCmdAcquire); }

  // Records come in project order, e.g. "1 scan.png" for image number 1 named scan.png.
  std::vector<std::string> RecordNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < g_project.GetImageCount(); ++i)
      names.push_back(std::to_string(g_project.GetImage(i)->m_number) + " " + g_project.GetImage(i)->m_name);
    return names;
  }
};

TEST_F(AcquireTest, ColourPageBecomesImageOneInItsWindow) {
  ScannerConfig config("test-picture \"Color pattern\"\n");
  Use(config);
  StartProject(NewProjectKind::ImageStitching);
  ASSERT_TRUE(frame().Action(kCmdAcquire)->isEnabled());
  bool acquiringDuringDialog = false, acquireEnabledDuringDialog = true;
  // While the settings dialog is open, the acquisition must already be flagged and the Acquire
  // action disabled, so a second acquisition cannot start.
  QueueSettings({"Color", "75", "Flatbed"}, [&](CScanSettingsDlg&) {
    acquiringDuringDialog = g_twainAcquiring == 1;
    acquireEnabledDuringDialog = frame().Action(kCmdAcquire)->isEnabled();
  });
  // The path has no extension; the PNG filter adds ".png".
  QueueSave(dir / "scan", kFilterPng);
  Acquire();

  const std::string file = dir / "scan.png";
  ASSERT_TRUE(std::filesystem::exists(file));
  // Colour type 2 in the PNG header means the page was written as 8-bit RGB.
  EXPECT_EQ(test::SuccessfulOutput("identify -format '%m %w %h %[png:IHDR.color-type-orig]' " + test::Quote(file)),
            "PNG 236 295 2");
  ASSERT_EQ(RecordNames(), std::vector<std::string>{"1 scan.png"});
  EXPECT_EQ(g_project.GetImage(0)->m_path, file);
  ASSERT_EQ(frame().ImageDocuments().size(), 1u);
  const PnmImage shown = test::AsPnm(frame().ImageDocuments()[0]->Bitmap());
  const PnmImage saved = test::MagickRead(file);
  EXPECT_EQ(shown.width, 236);
  EXPECT_EQ(shown.height, 295);
  // The window's bitmap and the file read back must match sample for sample.
  EXPECT_EQ(test::MaxDifference(shown, saved), 0);
  EXPECT_TRUE(frame().ProjectDoc()->IsModified());

  EXPECT_TRUE(acquiringDuringDialog);
  EXPECT_FALSE(acquireEnabledDuringDialog);
  EXPECT_EQ(g_twainAcquiring, 0);
  EXPECT_TRUE(frame().Action(kCmdAcquire)->isEnabled());
  EXPECT_TRUE(notifier.Texts().empty());
  EXPECT_EQ(HelperChildren(), 0);
  // The save dialog opened in the working folder with a proposed name, and
  // the choices are kept for the next acquisition.
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_EQ(chooser.requests[0].request.startFolder.toStdString(), dir.path().string());
  // The first save proposes "Scan 1.bmp" with filter 1, because nothing has been saved yet.
  EXPECT_EQ(chooser.requests[0].request.fileName, "Scan 1.bmp");
  EXPECT_EQ(chooser.requests[0].request.filterIndex, 1);
  // A fresh store reads the profile file, so these checks prove the choices were written out, not
  // only held in memory.
  const ProfileStore fresh(ProfilePath());
  EXPECT_EQ(fresh.GetString(kScannerSection, "Mode", ""), "Color");
  EXPECT_EQ(fresh.GetString(kScannerSection, "Resolution", ""), "75");
  EXPECT_EQ(fresh.GetString(kScannerSection, "Input", ""), "Flatbed");

  // The next acquisition starts from them: settings, then the file type.
  ScanChoices preset;
  // An empty set of choices leaves the dialog's presets in place, and the check copies them out.
  QueueSettings({}, [&](CScanSettingsDlg& d) { preset = d.Choices(); });
  // Cancelling the file dialog drops the page without a message, so the image count stays at 1.
  chooser.QueueCancel();
  Acquire();
  EXPECT_EQ(preset.mode, "Color");
  EXPECT_EQ(preset.resolution, "75");
  EXPECT_EQ(preset.source, "Flatbed");
  ASSERT_EQ(chooser.requests.size(), 2u);
  EXPECT_EQ(chooser.requests[1].request.filterIndex, kFilterPng);
  EXPECT_EQ(g_project.GetImageCount(), 1);
  EXPECT_TRUE(notifier.Texts().empty());
}

using test::FrameCase;

// Runs the same acquisition for each FrameCase, each with its own configuration and mode.
class AcquireFrames : public AcquireTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(AcquireFrames, SavedPageEqualsScanimage) {
  const FrameCase& c = GetParam();
  ScannerConfig config(c.conf);
  Use(config);
  StartProject(NewProjectKind::Cropping);
  QueueSettings({c.mode, "75", "Flatbed"});
  QueueSave(dir / "page.png", kFilterPng);
  Acquire();
  EXPECT_TRUE(notifier.Texts().empty());
  // scanimage scans with the same mode and resolution; its page is the reference.
  const PnmImage theirs = ScanimagePage(config, std::string("--mode ") + c.mode + " --resolution 75");
  ASSERT_GT(theirs.width, 0);
  // The last argument follows whether the reference page has one channel.
  const PnmImage ours = test::MagickRead(dir / "page.png", "", theirs.channels == 1);
  EXPECT_EQ(ours.width, theirs.width);
  EXPECT_EQ(ours.height, theirs.height);
  // Exact equality means the reference's 16-bit and 1-bit reductions must match the program's own.
  EXPECT_EQ(ours.data, theirs.data);
  EXPECT_EQ(g_project.GetImageCount(), 1);
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(TestBackend, AcquireFrames, ::testing::ValuesIn(test::FrameCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Grey at resolution 10 from the feeder; with the Grid picture, the feeder tests below expect ten
// pages.
const ScanChoices kFeeder{"Gray", "10", "Automatic Document Feeder"};

// "p<page><extension>", and a project record's "<number> <name>".
std::string PageFile(int page, const char* extension = "") {
  std::ostringstream s;
  s << "p" << page << extension;
  return s.str();
}
std::string Record(int number, const std::string& name) {
  std::ostringstream s;
  s << number << " " << name;
  return s.str();
}

// Ten feeder pages in one acquisition each get their own save, record and window, with the
// progress label naming the page being handled.
TEST_F(AcquireTest, FeederFillsACroppingProject) {
  ScannerConfig config("test-picture \"Grid\"\n");
  Use(config);
  StartProject(NewProjectKind::Cropping);
  QueueSettings(kFeeder);
  std::vector<std::string> expected;
  std::vector<QString> labels;
  for (int p = 1; p <= 10; ++p) {
    // Page p's format options dialog is open while this runs, so the label read is the one shown
    // for that page.
    QueueSave(dir / PageFile(p), kFilterPng, [this, &labels](CFormatOptionsDlg&) {
      auto* progress = frame().findChild<QProgressDialog*>();
      labels.push_back(progress ? progress->labelText() : QString());
    });
    expected.push_back(Record(p, PageFile(p, ".png")));
  }
  Acquire();
  EXPECT_EQ(RecordNames(), expected);
  for (int p = 1; p <= 10; ++p) EXPECT_TRUE(std::filesystem::exists(dir / PageFile(p, ".png"))) << p;
  EXPECT_EQ(frame().ImageDocuments().size(), 10u);
  // The proposal for the last page counts on to 10 and takes the extension of the PNG filter used
  // before.
  EXPECT_EQ(chooser.requests.back().request.fileName, "Scan 10.png");
  ASSERT_EQ(labels.size(), 10u);
  for (int p = 1; p <= 10; ++p) EXPECT_EQ(labels[p - 1], QString("Scanning page %1").arg(p));
  EXPECT_TRUE(notifier.Texts().empty());
  EXPECT_EQ(HelperChildren(), 0);
}

// Page 3's file dialog is cancelled and page 5 is saved as JPEG, and the records stay numbered
// without gaps.
TEST_F(AcquireTest, FeederPageCancelledOrSavedAsJpeg) {
  ScannerConfig config("test-picture \"Grid\"\n");
  Use(config);
  StartProject(NewProjectKind::Cropping);
  QueueSettings(kFeeder);
  std::vector<std::string> expected;
  // Counts only kept pages: p4 becomes "3 p4.png" and p5 becomes "4 p5.jpg".
  int number = 0;
  for (int p = 1; p <= 10; ++p) {
    const std::string base = dir / PageFile(p);
    if (p == 3) {
      // A cancelled file dialog is followed by no format options dialog, so nothing else is queued
      // for this page.
      chooser.QueueCancel();
      continue;
    }
    if (p == 5) {
      QueueSave(base, kFilterJpeg, [](CFormatOptionsDlg& d) { test::TypeOver(d.QualityEdit(), "50"); });
    } else {
      QueueSave(base, kFilterPng);
    }
    expected.push_back(Record(++number, PageFile(p, p == 5 ? ".jpg" : ".png")));
  }
  Acquire();
  EXPECT_EQ(RecordNames(), expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "p3.png"));
  // Quality factor 50 is libjpeg's quality 100 - round(48 x 99 / 253) = 81.
  EXPECT_EQ(test::SuccessfulOutput("identify -format '%m %Q' " + test::Quote(dir / "p5.jpg")), "JPEG 81");
  EXPECT_TRUE(notifier.Texts().empty());
}

// A save that cannot open its file reports once and loses only that page.
TEST_F(AcquireTest, FailedSaveDropsOnlyThatPage) {
  ScannerConfig config("test-picture \"Grid\"\n");
  Use(config);
  StartProject(NewProjectKind::Cropping);
  QueueSettings(kFeeder);
  // The folder does not exist and is never created, so this save fails.
  QueueSave(dir / "missing-folder/p1", kFilterPng);
  QueueSave(dir / "p2", kFilterPng);
  // The eight remaining feeder pages are each cancelled at the file dialog.
  for (int p = 3; p <= 10; ++p) chooser.QueueCancel();
  Acquire();
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_NE(notifier.Messages()[0].find("Not able to open file"), std::string::npos) << notifier.Messages()[0];
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
  // The one page kept is numbered 1.
  EXPECT_EQ(RecordNames(), std::vector<std::string>{"1 p2.png"});
}

TEST_F(AcquireTest, CancelledNumberingKeepsTheFileAndAddsNothing) {
  ScannerConfig config("test-picture \"Grid\"\n");
  Use(config);
  StartProject(NewProjectKind::ImageStitching);
  // The numbering question is answered with Cancel.
  dialogs.cancelNumbering = true;
  QueueSettings({"Gray", "10", "Flatbed"});
  QueueSave(dir / "kept", kFilterPng);
  Acquire();
  // The file is already written when the numbering question comes, and it stays; only the record
  // and the window are not made.
  EXPECT_TRUE(std::filesystem::exists(dir / "kept.png"));
  EXPECT_EQ(g_project.GetImageCount(), 0);
  EXPECT_TRUE(frame().ImageDocuments().empty());
  // There is exactly one numbering question, for the single flatbed page.
  EXPECT_EQ(dialogs.asked.size(), 1u);
  EXPECT_TRUE(notifier.Texts().empty());
}

// A slow page is cancelled five times at different moments; each time nothing is saved, no helper
// remains and the acquisition flag is cleared.
TEST_F(AcquireTest, CancelDuringSlowScanShowsAndAddsNothing) {
  ScannerConfig config("test-picture \"Color pattern\"\nread-delay true\nread-delay-duration 200000\n");
  Use(config);
  StartProject(NewProjectKind::ImageStitching);
  for (int i = 0; i < 5; ++i) {
    // The user presses Cancel once the page is on its way, each time at
    // another moment.
    QueueSettings({"Color", "75", "Flatbed"}, {}, [i](QDialog& d) {
      auto* bar = d.findChild<QProgressBar*>();
      auto* cancel = d.findChild<QPushButton*>();
      ASSERT_TRUE(bar && cancel);
      // The connection lives in a shared pointer so the slot can disconnect itself after the first
      // positive value; otherwise every later step would schedule another click.
      auto connection = std::make_shared<QMetaObject::Connection>();
      *connection = QObject::connect(bar, &QProgressBar::valueChanged, cancel, [cancel, i, connection](int value) {
        // Values of zero or below come before any data and are ignored.
        if (value <= 0) return;
        QObject::disconnect(*connection);
        // The delays are 0, 30, 60, 90 and 120 ms for i from 0 to 4.
        QTimer::singleShot(i * 30, cancel, &QPushButton::click);
      });
    });
    Acquire();
    // Both queued answers were used, and no file dialog was asked for, since the page never
    // arrived.
    EXPECT_EQ(test::PendingModalAnswers(), 0) << i;
    EXPECT_EQ(g_project.GetImageCount(), 0) << i;
    EXPECT_TRUE(chooser.requests.empty()) << i;
    EXPECT_TRUE(notifier.Texts().empty()) << i;
    EXPECT_EQ(HelperChildren(), 0) << i;
    EXPECT_EQ(g_twainAcquiring, 0);
  }
}

// One way an acquisition can fail, with the single message it must produce.
struct FailureCase {
  const char* name;
  const char* conf;
  const char* device;  // the stored device
  // Points the helper path at a file that does not exist in the scratch directory.
  bool missingHelper;
  bool reachesSettings;  // the failure comes from the scan, after the settings
  // Part of the text the one notification must contain.
  const char* message;
};

class AcquireFailures : public AcquireTest, public ::testing::WithParamInterface<FailureCase> {};

// Every failure gives exactly one message and leaves no file, record, helper or acquisition flag
// behind. Without reachesSettings nothing is queued, since the failure comes before the settings
// dialog.
TEST_P(AcquireFailures, OneMessageNoFileNoRecord) {
  const FailureCase& c = GetParam();
  ScannerConfig config(c.conf);
  Use(config);
  UserProfile().WriteString(kScannerSection, "Device", c.device);
  if (c.missingHelper) SetScanHelperPath(QString::fromStdString(dir / "moved/rovane-scan"));
  StartProject(NewProjectKind::ImageStitching);
  if (c.reachesSettings) QueueSettings({"Gray", "10", "Flatbed"});
  Acquire();
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_NE(notifier.Messages()[0].find(c.message), std::string::npos) << notifier.Messages()[0];
  EXPECT_TRUE(chooser.requests.empty());
  // The scratch directory stays empty, so no partial page was written.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(g_project.GetImageCount(), 0);
  EXPECT_EQ(g_twainAcquiring, 0);
  EXPECT_TRUE(frame().Action(kCmdAcquire)->isEnabled());
  EXPECT_EQ(HelperChildren(), 0);
}

// The read-status-code cases fail during the scan itself; UnknownDevice stores a device the test
// backend does not list, and MissingHelper never starts a helper.
INSTANTIATE_TEST_SUITE_P(
    TestBackend, AcquireFailures,
    ::testing::Values(
        FailureCase{"Jammed", "read-status-code \"SANE_STATUS_JAMMED\"\n", "", false, true,
                    "The image cannot be transferred"},
        FailureCase{"CoverOpen", "read-status-code \"SANE_STATUS_COVER_OPEN\"\n", "", false, true,
                    "The image cannot be transferred"},
        FailureCase{"NoMemory", "read-status-code \"SANE_STATUS_NO_MEM\"\n", "", false, true,
                    "Not enough memory to perform operation"},
        FailureCase{"DeviceBusy", "read-status-code \"SANE_STATUS_DEVICE_BUSY\"\n", "", false, true,
                    "The scanner is in use by another program"},
        FailureCase{"UnknownDevice", "", "test:9", false, false, "No scanner found, or the selected scanner is not there"},
        FailureCase{"MissingHelper", "", "", true, false, "The scanner helper rovane-scan was not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// Select Source stores test:1; a script then takes the helper's place to show which device and
// settings reach it.
TEST_F(AcquireTest, SelectedSourceIsTheOneScanned) {
  ScannerConfig config("");
  Use(config);
  StartProject(NewProjectKind::ImageStitching);
  test::AnswerNextModal([](QDialog& dialog) {
    auto* list = dialog.findChild<QTreeWidget*>("scannerList");
    ASSERT_NE(list, nullptr);
    // The second row of the list is chosen.
    list->setCurrentItem(list->topLevelItem(1));
    dialog.accept();
  });
  frame().RunCommand(kCmdSelectSource);
  EXPECT_EQ(ProfileStore(ProfilePath()).GetString(kScannerSection, "Device", ""), "test:1");

  // A stand-in helper writes down how it was called and sends a 2 x 2 page.
  const std::string helper = dir / "stand-in";
  const std::string log = dir / "calls.txt";
  {
    std::ofstream script(helper);
    // The script logs its arguments and answers --options with a mode and a resolution range of 1
    // to 600 but no source; otherwise it sends a 2 x 2 grey page and waits for a line before
    // finishing. Both paths end by writing status 1 to stderr.
    script << "#!/bin/sh\necho \"$@\" >> '" << log << "'\n"
           << "if [ \"$1\" = --options ]; then\n"
           << "  printf 'mode\\tGray\\tGray\\tColor\\nresolution\\t50\\trange\\t1\\t600\\t1\\n'\n"
           << "else\n"
           << "  printf 'P5\\n2 2\\n255\\n\\001\\002\\003\\004'\n"
           << "  read answer\n"
           << "fi\n"
           << "echo 'status 1' >&2\n";
  }
  // owner_all gives the owner execute permission, so the script can be started.
  std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  SetScanHelperPath(QString::fromStdString(helper));
  // With no source offered the dialog has no source control, and 300 lies within the offered
  // range.
  QueueSettings({"Gray", "300", ""}, [](CScanSettingsDlg& d) { EXPECT_EQ(d.Control("source"), nullptr); });
  QueueSave(dir / "tiny", kFilterPng);
  Acquire();
  std::ifstream calls(log);
  std::stringstream text;
  text << calls.rdbuf();
  // The device stored by Select Source is passed to both calls, and the scan gets no source
  // argument.
  EXPECT_EQ(text.str(), "--options test:1\n--scan test:1 --mode Gray --resolution 300\n");
  const PnmImage page = test::MagickRead(dir / "tiny.png", "", true);
  // The four grey samples arrive unchanged.
  EXPECT_EQ(page.data, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(g_project.GetImageCount(), 1);
  EXPECT_TRUE(notifier.Texts().empty());
}

// ------------------------------------------------------------ the settings

TEST(ScanSettings, ParsesTheHelpersLines) {
  // Each line is a name and a current value, followed by either the offered values or "range" with
  // a minimum, a maximum and a last field. Only three settings come out; every line after source
  // is dropped.
  const auto settings = ParseScannerSettings(
      "mode\tGray\tGray\tColor\nresolution\t0\trange\t1\t1200\t1\nsource\tFlatbed\tFlatbed\tAutomatic Document "
      "Feeder\nbroken\nresolution\t5\trange\t9\t1\t1\nempty\tx\n");
  ASSERT_EQ(settings.size(), 3u);
  EXPECT_EQ(settings[0].values, (std::vector<std::string>{"Gray", "Color"}));
  EXPECT_TRUE(settings[1].range);
  EXPECT_EQ(settings[1].minimum, 1);
  EXPECT_EQ(settings[1].maximum, 1200);
  EXPECT_EQ(settings[2].current, "Flatbed");
}

// For each setting the last choice is kept while it is still offered; otherwise the scanner's
// current value is shown, and a setting that is not offered at all shows empty.
TEST(ScanSettings, LastChoiceWhereStillOfferedElseTheScannersValue) {
  const auto offered = ParseScannerSettings(
      "mode\tGray\tGray\tColor\nresolution\t150\trange\t50\t600\t1\nsource\tFlatbed\tFlatbed\tTransparency\n");
  const auto listed = ParseScannerSettings("resolution\t150\t75\t150\t300\n");
  // In row two, Lineart, 1200 (above 600) and ADF are not offered, giving Gray, 150 and Flatbed;
  // in row four, "x" gives the current 150. The listed rows keep 300, replace 100 with 150, and
  // show an empty mode and source.
  struct Case {
    const std::vector<ScannerSetting>* offered;
    ScanChoices last;
    ScanChoices shown;
  } cases[] = {
      {&offered, {"Color", "300", "Transparency"}, {"Color", "300", "Transparency"}},
      {&offered, {"Lineart", "1200", "ADF"}, {"Gray", "150", "Flatbed"}},
      {&offered, {"", "", ""}, {"Gray", "150", "Flatbed"}},
      {&offered, {"Color", "x", ""}, {"Color", "150", "Flatbed"}},
      {&listed, {"Color", "300", "Flatbed"}, {"", "300", ""}},
      {&listed, {"", "100", ""}, {"", "150", ""}},
  };
  // Each dialog is built from the offered settings and the last choices, then read back through
  // Choices.
  for (const Case& c : cases) {
    CScanSettingsDlg dialog(*c.offered, c.last);
    const ScanChoices shown = dialog.Choices();
    EXPECT_EQ(shown.mode, c.shown.mode) << c.last.mode;
    EXPECT_EQ(shown.resolution, c.shown.resolution) << c.last.resolution;
    EXPECT_EQ(shown.source, c.shown.source) << c.last.source;
  }
}

TEST(ScanSettings, F1OpensTheScanningPage) {
  // The help directory points at the build tree for this test and is restored at the end.
  const QByteArray oldHelp = qgetenv("ROVANE_HELP_DIR");
  qputenv("ROVANE_HELP_DIR", ROVANE_BINARY_DIR "/share/rovane/help");
  // History is cleared so that it holds only this F1 press.
  HelpService::Instance().ClearHistory();
  CScanSettingsDlg dialog(ParseScannerSettings("mode\tGray\tGray\tColor\n"), {});
  QTest::keyClick(&dialog, Qt::Key_F1);
  // F1 asks for the help topic of this dialog's id, offset by kDialogHelpBase.
  ASSERT_EQ(HelpService::Instance().History(), std::vector<int>{kDialogHelpBase + CScanSettingsDlg::kDialogId});
  QTextBrowser* browser = HelpService::Instance().Window();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(HelpService::Instance().CurrentPage(), "scanner.html");
  EXPECT_TRUE(browser->toPlainText().contains("Select Source"));
  HelpService::Instance().CloseWindow();
  qputenv("ROVANE_HELP_DIR", oldHelp);
}

}  // namespace
}  // namespace rovane
