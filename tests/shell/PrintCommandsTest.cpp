// The print and copy commands of the main window on an image window: Print
// with the print dialog, Print Directly, Print Preview and Copy.
#include <QClipboard>
#include <QDebug>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "imagewin/ImagePrinting.h"
#include "imagewin/ImageView.h"
#include "imagewin/PrintSizeDialog.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

const std::string kCannotPrint = "The following error has been detected:\nCannot print to the specified printer.";

class PrintCommandsTest : public test::DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    ResetPrinter();
  }
  void TearDown() override {
    SetDirectPrinterChooser({});
    ResetPrinter();
    DesktopTest::TearDown();
  }
  // The one printer as the program starts with it on a machine without
  // printers: a PDF writer with nowhere to write.
  static void ResetPrinter() {
    QPrinter& printer = CKelvaroApp::Printer();
    printer.setOutputFileName(QString());
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
  }

  // A project with one 300 x 100 image in thirds red, green and blue, its
  // window active and showing it whole at zoom 1.
  CImageDoc* OpenThirds() {
    CRasterImage picture;
    EXPECT_EQ(picture.Create(300, 100, true), 1);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 300; ++x) {
        uint8_t* p = picture.Row(y) + 3 * x;
        p[0] = x >= 200 ? 255 : 0;
        p[1] = x >= 100 && x < 200 ? 255 : 0;
        p[2] = x < 100 ? 255 : 0;
      }
    const std::string path = dir / "thirds.bmp";
    EXPECT_EQ(picture.SaveToFile(path, kFormatBMP, 24, 0, 0, 0, 2), 1);
    EXPECT_EQ(Start(), -1);
    NewProject(NewProjectKind::ImageStitching);
    AddImages({path});
    EXPECT_EQ(frame().ImageDocuments().size(), 1u);
    CImageDoc* doc = frame().ImageDocuments().at(0);
    frame().MdiArea()->setActiveSubWindow(doc->Frame());
    doc->Frame()->resize(600, 400);
    doc->View()->SetZoom(1.0);
    doc->View()->ScrollTo(QPoint(0, 0));
    frame().UpdateCommandStates();
    return doc;
  }

  // Answers the Print Size dialog with `pages`.
  static void AnswerPages(const QString& pages) {
    test::AnswerNextModal([pages](QDialog& d) {
      auto& dialog = dynamic_cast<CPrintSizeDlg&>(d);
      test::TypeOver(dialog.PagesEdit(), pages);
      dialog.accept();
    });
  }

  // The page count pdfinfo reads from `pdf`; -1 when it cannot.
  static int PdfPages(const std::string& pdf) {
    const std::string info = test::SuccessfulOutput("pdfinfo " + test::Quote(pdf));
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }

  // Points printing without the dialog at the PDF file `pdf`.
  static void DirectToPdf(const std::string& pdf) {
    SetDirectPrinterChooser([pdf](QPrinter& printer) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(pdf));
      return true;
    });
  }

  static bool PopplerMissing() { return !test::ToolAvailable("pdfinfo") || !test::ToolAvailable("pdftoppm"); }
};

// The command ids of a menu of the menu bar, separators as 0.
std::vector<int> MenuCommands(CMainFrame& frame, const QString& title) {
  std::vector<int> ids;
  for (QAction* a : frame.menuBar()->actions())
    if (a->text() == title)
      for (QAction* entry : a->menu()->actions()) ids.push_back(entry->isSeparator() ? 0 : entry->data().toInt());
  return ids;
}

TEST_F(PrintCommandsTest, PrintDirectlyFollowsPrintAndCopyHeadsTheEditMenu) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  const std::vector<int> file = MenuCommands(frame(), "&File");
  const auto print = std::find(file.begin(), file.end(), static_cast<int>(kCmdPrint));
  ASSERT_NE(print, file.end());
  EXPECT_EQ(std::vector<int>(print, print + 4),
            (std::vector<int>{kCmdPrint, kCmdPrintDirect, kCmdPrintPreview, kCmdPrintSetup}));
  const std::vector<int> edit = MenuCommands(frame(), "&Edit");
  ASSERT_GE(edit.size(), 2u);
  EXPECT_EQ(edit[0], kCmdCopy);
  EXPECT_EQ(edit[1], 0);
  EXPECT_EQ(frame().Action(kCmdCopy)->shortcut(), QKeySequence(QKeySequence::Copy));
  EXPECT_EQ(frame().Action(kCmdCopy)->statusTip(), "Copies the image window and puts it on the Clipboard");
  // Both wait for an image window.
  EXPECT_FALSE(frame().Action(kCmdPrintDirect)->isEnabled());
  EXPECT_FALSE(frame().Action(kCmdCopy)->isEnabled());
}

TEST_F(PrintCommandsTest, PrintAsksThePrinterWithoutPageRangeThenThePages) {
  if (PopplerMissing()) GTEST_SKIP() << "poppler-utils missing";
  OpenThirds();
  const std::string pdf = dir / "dialog.pdf";
  CKelvaroApp::Printer().setOutputFileName(QString::fromStdString(pdf));
  bool pageRange = true;
  QString shown;
  test::AnswerNextModal([&](QDialog& d) {
    shown = d.metaObject()->className();
    pageRange = static_cast<QPrintDialog&>(d).testOption(QAbstractPrintDialog::PrintPageRange);
    d.accept();
  });
  AnswerPages("1.5");
  ASSERT_TRUE(frame().Action(kCmdPrint)->isEnabled());
  frame().RunCommand(kCmdPrint);
  EXPECT_EQ(shown, "QPrintDialog");
  EXPECT_FALSE(pageRange);
  EXPECT_EQ(PdfPages(pdf), 2);
  // Page 2 holds the blue third over half the page width, white beyond.
  ASSERT_EQ(test::RunCommand("pdftoppm -r 30 -f 2 -l 2 " + test::Quote(pdf) + " " + test::Quote(dir / "p")), 0);
  const test::PnmImage page = test::MagickRead(dir / "p-2.ppm");
  const uint8_t* left = &page.data[(static_cast<size_t>(page.height / 2) * page.width + page.width / 4) * 3];
  const uint8_t* right = &page.data[(static_cast<size_t>(page.height / 2) * page.width + 3 * page.width / 4) * 3];
  EXPECT_LT(left[0], 64);
  EXPECT_GT(left[2], 192);
  EXPECT_GT(right[0], 192);
  EXPECT_GT(right[1], 192);
  EXPECT_TRUE(notifier.log.empty());
}

TEST_F(PrintCommandsTest, CancellingThePrintDialogPrintsNothing) {
  OpenThirds();
  const std::string pdf = dir / "never.pdf";
  CKelvaroApp::Printer().setOutputFileName(QString::fromStdString(pdf));
  test::AnswerNextModal([](QDialog& d) { d.reject(); });
  frame().RunCommand(kCmdPrint);
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_TRUE(notifier.log.empty());
}

TEST_F(PrintCommandsTest, PrintDirectlyAsksOnlyThePagesAndNeverRepeatsAPrintToFile) {
  if (PopplerMissing()) GTEST_SKIP() << "poppler-utils missing";
  OpenThirds();
  // An earlier print went to a file; printing without the dialog leaves it.
  const std::string earlier = dir / "earlier.pdf";
  CKelvaroApp::Printer().setOutputFileName(QString::fromStdString(earlier));
  const std::string pdf = dir / "direct.pdf";
  DirectToPdf(pdf);
  const size_t seen = test::SeenModals().size();
  AnswerPages("3");
  ASSERT_TRUE(frame().Action(kCmdPrintDirect)->isEnabled());
  frame().RunCommand(kCmdPrintDirect);
  EXPECT_EQ(PdfPages(pdf), 3);
  EXPECT_FALSE(std::filesystem::exists(earlier));
  // The Print Size dialog was the only window asked.
  EXPECT_EQ(test::SeenModals().size(), seen + 1);
  EXPECT_TRUE(notifier.log.empty());
}

TEST_F(PrintCommandsTest, PrintDirectlyWithNowhereToPrintSaysSoOnce) {
  OpenThirds();
  struct Case {
    const char* name;
    bool target;     // the chooser finds a target
    bool asksPages;  // the Print Size dialog shows
  } cases[] = {{"no printer", false, false}, {"a target that cannot start", true, true}};
  for (const Case& c : cases) {
    const std::string unwritable = (dir.path() / "missing-folder" / "x.pdf").string();
    SetDirectPrinterChooser([target = c.target, unwritable](QPrinter& printer) {
      if (!target) return false;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(unwritable));
      return true;
    });
    if (c.asksPages) AnswerPages("1");
    frame().RunCommand(kCmdPrintDirect);
    EXPECT_EQ(notifier.Messages(), std::vector<std::string>{kCannotPrint}) << c.name;
    EXPECT_EQ(test::PendingModalAnswers(), 0) << c.name;
    EXPECT_EQ(g_errorStatus.IsFailed(), false) << c.name;  // reported, then reset
    notifier.log.clear();
  }
}

TEST_F(PrintCommandsTest, PrintDirectlyOnAMachineWithoutPrinters) {
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "this machine has a default printer";
  OpenThirds();
  frame().RunCommand(kCmdPrintDirect);
  EXPECT_EQ(notifier.Messages(), std::vector<std::string>{kCannotPrint});
}

// What the preview shows: its pages and where they lie in its window.
struct PreviewSeen {
  int pages = 0;
  QPrintPreviewWidget::ViewMode mode = QPrintPreviewWidget::SinglePageView;
  QRect shown;     // the pages together, in the view's window
  QRect viewport;  // the view's window
};

void LookAtPreview(PreviewSeen& seen) {
  test::AnswerNextModal([&seen](QDialog& d) {
    auto* widget = d.findChild<QPrintPreviewWidget*>();
    ASSERT_NE(widget, nullptr);
    widget->updatePreview();
    QApplication::processEvents();
    seen.pages = widget->pageCount();
    seen.mode = widget->viewMode();
    auto* view = widget->findChild<QGraphicsView*>();
    ASSERT_NE(view, nullptr);
    seen.shown = view->mapFromScene(view->scene()->itemsBoundingRect()).boundingRect();
    seen.viewport = view->viewport()->rect();
    d.reject();
  });
}

TEST_F(PrintCommandsTest, PreviewLayoutShowsOneOrTwoWholePagesSideBySide) {
  const struct {
    const char* pages;
    int count;
    QPrintPreviewWidget::ViewMode mode;
  } cases[] = {{"1.5", 2, QPrintPreviewWidget::AllPagesView}, {"1", 1, QPrintPreviewWidget::AllPagesView}};
  OpenThirds();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    AnswerPages(c.pages);
    PreviewSeen seen;
    LookAtPreview(seen);
    frame().RunCommand(kCmdPrintPreview);
    EXPECT_EQ(seen.pages, c.count);
    EXPECT_EQ(seen.mode, c.mode);
    // Whole pages: everything drawn lies inside the window.
    EXPECT_TRUE(seen.viewport.contains(seen.shown))
        << QDebug::toString(seen.shown).toStdString() << " in " << QDebug::toString(seen.viewport).toStdString();
    // A4 stands upright: two pages side by side are wider than tall, one is taller than wide.
    if (c.count == 2)
      EXPECT_GT(seen.shown.width(), seen.shown.height());
    else
      EXPECT_LT(seen.shown.width(), seen.shown.height());
  }
  EXPECT_TRUE(notifier.log.empty());
}

TEST_F(PrintCommandsTest, CtrlCPutsTheActiveImageOnTheClipboard) {
  CImageDoc* doc = OpenThirds();
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(frame().Action(kCmdCopy)->isEnabled());
  frame().activateWindow();
  doc->View()->setFocus();
  QTest::keyClick(doc->View(), Qt::Key_C, Qt::ControlModifier);
  const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(copied.size(), QSize(300, 100));
  const CRasterImage& bitmap = doc->Bitmap();
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) {
      const uint8_t* p = bitmap.Row(y) + 3 * x;
      ASSERT_EQ(copied.pixel(x, y), qRgb(p[2], p[1], p[0])) << x << "," << y;
    }
}

}  // namespace
}  // namespace rovane
