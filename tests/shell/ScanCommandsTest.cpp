// Select Source through the main frame, against the scanner library's test
// backend in a private configuration.
#include <QDialog>
#include <QTreeWidget>

#include "platform/ProfileStore.h"
#include "shell/DesktopFixture.h"
#include "shell/scan/ScanCommands.h"
#include "support/ScannerTestConfig.h"

namespace rovane {
namespace {

// Fixture for Select Source: each test starts with the built helper and no stored device, so the
// first run has nothing preselected from a stored choice.
class ScanCommandsTest : public test::DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    SetScanHelperPath(QString::fromStdString(test::ScanHelperPath()));
    UserProfile().WriteString(kScannerSection, "Device", "");
  }
  void TearDown() override {
    qunsetenv("SANE_CONFIG_DIR");
    SetScanHelperPath({});
    DesktopTest::TearDown();
  }
  void Use(const test::ScannerConfig& config) { qputenv("SANE_CONFIG_DIR", config.Dir().c_str()); }
};

// With this configuration two devices are offered; the second is chosen and stored, then shown as
// current the next time.
TEST_F(ScanCommandsTest, SelectSourceStoresTheChosenDevice) {
  test::ScannerConfig config("");
  Use(config);
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  test::ScriptedNotifier notifier;
  QStringList offered;
  QString selected;
  test::AnswerNextModal([&](QDialog& dialog) {
    auto* list = dialog.findChild<QTreeWidget*>("scannerList");
    ASSERT_NE(list, nullptr);
    // Each row's three columns are joined with '|' in column order.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      offered << list->topLevelItem(i)->text(0) + "|" + list->topLevelItem(i)->text(1) + "|" +
                     list->topLevelItem(i)->text(2);
    selected = list->currentItem() ? list->currentItem()->text(2) : QString();
    // Choosing the second row and accepting stores test:1.
    list->setCurrentItem(list->topLevelItem(1));
    dialog.accept();
  });
  frame().RunCommand(kCmdSelectSource);
  EXPECT_EQ(offered, (QStringList{"Noname|frontend-tester|test:0", "Noname|frontend-tester|test:1"}));
  EXPECT_EQ(selected, "test:0");  // nothing stored yet: the first device
  // A fresh store reads the choice back.
  EXPECT_EQ(ProfileStore(ProfilePath()).GetString(kScannerSection, "Device", ""), "test:1");
  EXPECT_TRUE(notifier.Messages().empty());

  // The next time the stored device is the one selected; Cancel keeps it.
  test::AnswerNextModal([&](QDialog& dialog) {
    selected = dialog.findChild<QTreeWidget*>("scannerList")->currentItem()->text(2);
    // Reject closes the list without storing anything.
    dialog.reject();
  });
  frame().RunCommand(kCmdSelectSource);
  EXPECT_EQ(selected, "test:1");
  // The stored device is unchanged after Cancel.
  EXPECT_EQ(UserProfile().GetString(kScannerSection, "Device", ""), "test:1");
  EXPECT_TRUE(notifier.Messages().empty());
}

TEST_F(ScanCommandsTest, NoScannerIsReportedOnce) {
  // With this configuration no device is listed, so Select Source reports one message and stores
  // nothing.
  test::ScannerConfig config("", "");
  Use(config);
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  test::ScriptedNotifier notifier;
  frame().RunCommand(kCmdSelectSource);
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_NE(notifier.Messages()[0].find("No scanner found"), std::string::npos) << notifier.Messages()[0];
  EXPECT_EQ(UserProfile().GetString(kScannerSection, "Device", ""), "");
}

TEST_F(ScanCommandsTest, MissingHelperIsReported) {
  // No scanner configuration is needed, because the helper never starts.
  SetScanHelperPath("/nonexistent/rovane-scan");
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  test::ScriptedNotifier notifier;
  frame().RunCommand(kCmdSelectSource);
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_NE(notifier.Messages()[0].find("The scanner helper rovane-scan was not found"), std::string::npos) << notifier.Messages()[0];
}

TEST(ScanDeviceList, ParsesTabSeparatedLines) {
  // The empty line and the line without tabs are skipped; each remaining line gives a name, a
  // second field, a model and a type.
  const auto devices = ParseDeviceList("a:0\tV\tM\tT\n\nbroken line\nb:1\tV2\tM2\tflatbed\n");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].name, "a:0");
  EXPECT_EQ(devices[1].model, "M2");
  EXPECT_EQ(devices[1].type, "flatbed");
}

}  // namespace
}  // namespace rovane
