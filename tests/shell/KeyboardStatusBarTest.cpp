// The status bar as a person sees it: a tool bar or menu tip goes away with
// the pointer and the bar says "Ready" again; the lock indicators show only
// where the platform tells the lock states. Print Setup reached from the
// File menu by keys.
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPageLayout>
#include <QPrinter>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include "shell/dialogs/PrintSetupDialog.h"
#include "shell/frame/LockIndicators.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

using test::DesktopTest;

class KeyboardStatusBar : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_EQ(Start(), -1);
    frame().showNormal();
    frame().resize(1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
  }
  QString Message() { return frame().statusBar()->currentMessage(); }
  void PointAt(QWidget* widget) {
    QTest::mouseMove(frame().windowHandle(), widget->mapTo(&frame(), widget->rect().center()));
    test::ProcessEventsFor(20);
  }
};

TEST_F(KeyboardStatusBar, ATipEndsWithReady) {
  EXPECT_EQ(Message(), "Ready");
  auto* bar = frame().findChild<QToolBar*>("ToolBar128");
  ASSERT_NE(bar, nullptr);
  QWidget* newProject = bar->widgetForAction(frame().Action(kCmdNewProject));
  ASSERT_NE(newProject, nullptr);
  // The pointer comes from elsewhere, as it does.
  PointAt(frame().MdiArea());
  PointAt(newProject);
  EXPECT_EQ(Message(), "Create a new project");
  PointAt(frame().MdiArea());
  EXPECT_EQ(Message(), "Ready");

  // A menu walked by keys, then left with Escape.
  QTest::keyClick(&frame(), Qt::Key_F, Qt::AltModifier);
  test::ProcessEventsFor(20);
  QWidget* menu = QApplication::activePopupWidget();
  ASSERT_NE(menu, nullptr);
  QTest::keyClick(menu, Qt::Key_Down);
  test::ProcessEventsFor(10);
  EXPECT_NE(Message(), "Ready");
  EXPECT_FALSE(Message().isEmpty());
  QTest::keyClick(menu, Qt::Key_Escape);
  if (QApplication::activePopupWidget()) QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
  if (QApplication::focusWidget()) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  test::ProcessEventsFor(20);
  EXPECT_EQ(Message(), "Ready");
}

TEST_F(KeyboardStatusBar, LockIndicatorsShowOnlyKnownStates) {
  const QList<QLabel*> labels = frame().statusBar()->findChildren<QLabel*>(QRegularExpression("^LockIndicator"));
  ASSERT_EQ(labels.size(), 3);
  const bool known = QueryLockKeyStates().has_value();
  // The offscreen platform cannot tell them.
  if (QGuiApplication::platformName() == "offscreen") {
    EXPECT_FALSE(known);
  }
  for (QLabel* l : labels) EXPECT_EQ(l->isVisibleTo(frame().statusBar()), known) << l->objectName().toStdString();

  // Told states show the texts of the locks that are on, in order.
  LockIndicators indicators(*frame().statusBar());
  indicators.Show(LockKeyStates{true, false, true});
  QStringList texts;
  for (QLabel* l : frame().statusBar()->findChildren<QLabel*>(QRegularExpression("^LockIndicator")))
    if (!labels.contains(l)) {
      EXPECT_TRUE(l->isVisibleTo(frame().statusBar()));
      texts << l->text();
    }
  EXPECT_EQ(texts, (QStringList{"CAP", "", "SCRL"}));
  indicators.Show(std::nullopt);
  for (QLabel* l : frame().statusBar()->findChildren<QLabel*>(QRegularExpression("^LockIndicator")))
    if (!labels.contains(l)) {
      EXPECT_FALSE(l->isVisibleTo(frame().statusBar()));
    }
}

}  // namespace
}  // namespace rovane

namespace rovane {
namespace {

std::vector<std::string>& QtWarnings() {
  static std::vector<std::string> seen;
  return seen;
}

// Print Setup reached by keys from the File menu: the printer and its paper,
// and no complaint from Qt on the way.
TEST_F(KeyboardStatusBar, PrintSetupChoosesPrinterAndPaper) {
  QtWarnings().clear();
  const QtMessageHandler before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
    if (type != QtDebugMsg && type != QtInfoMsg && !m.contains("This plugin does not support"))
      QtWarnings().push_back(m.toStdString());
  });
  QStringList printers, papers;
  test::AnswerNextModal([&](QDialog& d) {
    auto& dialog = dynamic_cast<CPrintSetupDialog&>(d);
    for (int i = 0; i < dialog.PrinterChoice().count(); ++i) printers << dialog.PrinterChoice().itemText(i);
    for (int i = 0; i < dialog.PaperChoice().count(); ++i) papers << dialog.PaperChoice().itemText(i);
    // The PDF file, A5, landscape.
    dialog.PrinterChoice().setCurrentIndex(dialog.PrinterChoice().count() - 1);
    dialog.PaperChoice().setCurrentIndex(dialog.PaperChoice().findText(QPageSize(QPageSize::A5).name()));
    dialog.Landscape().click();
    dialog.accept();
  });
  QTest::keyClick(&frame(), Qt::Key_F, Qt::AltModifier);
  test::ProcessEventsFor(20);
  ASSERT_NE(QApplication::activePopupWidget(), nullptr);
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_U);
  test::ProcessEventsFor(50);
  qInstallMessageHandler(before);
  EXPECT_TRUE(QtWarnings().empty()) << QtWarnings().front();
  ASSERT_FALSE(printers.isEmpty());
  EXPECT_EQ(printers.back(), CPrintSetupDialog::PdfEntry());
  EXPECT_TRUE(papers.contains(QPageSize(QPageSize::A4).name()));
  QPrinter& printer = CKelvaroApp::Printer();
  EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
  EXPECT_TRUE(printer.pageLayout().pageSize().isEquivalentTo(QPageSize(QPageSize::A5)));
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
  // Back to portrait A4 for the tests that follow.
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
}

}  // namespace
}  // namespace rovane
