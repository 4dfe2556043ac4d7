// Details a person meets in the main window's images and dialogs, reached
// the way a person reaches them: Fit to Window after zooming shows the whole
// image with no scroll bar, the toggles show their state as a check mark in
// the menus as on the tool bar, Add Images lists the image types and keeps
// the one chosen, the print size asked before a preview can be cancelled,
// and the lens page takes the stock lens chosen.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "core/StockLens.h"
#include "imagewin/FileChooser.h"
#include "imagewin/Globals.h"
#include "imagewin/ImagePrinting.h"
#include "imagewin/ImageView.h"
#include "imagewin/PrintSizeDialog.h"
#include "shell/dialogs/WorkingFolder.h"
#include "shell/project/ProjectWindow.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane::test {
namespace {

class DesktopDetail : public DesktopTest {
 protected:
  void TearDown() override {
    g_flagAssistant = 0;
    DesktopTest::TearDown();
  }

  // Where a person's key goes: the focused widget, else the main window.
  QWidget* KeyTarget() {
    QWidget* w = QApplication::focusWidget();
    return w ? w : &frame();
  }
  void Press(QKeyCombination key) {
    QTest::keyClick(KeyTarget(), key.key(), key.keyboardModifiers());
    ProcessEventsFor(10);
  }
  // One image in its window, the active one, in a main window of a known size.
  CImageDoc* OneImageActive(int width, int height) {
    StartWithImages({"one.bmp"}, width, height);
    if (HasFatalFailure()) return nullptr;
    frame().resize(1100, 800);
    CImageDoc* doc = frame().ImageDocuments()[0];
    frame().MdiArea()->setActiveSubWindow(doc->Frame());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&frame()));
    ProcessEventsFor(20);
    return doc;
  }
  // The menu of the menu bar that holds `action`.
  QMenu* MenuHolding(QAction* action) {
    for (QAction* top : frame().menuBar()->actions())
      if (QMenu* menu = top->menu(); menu && menu->actions().contains(action)) return menu;
    return nullptr;
  }
  // The left end of `action`'s entry in `menu` opened, where a menu shows a
  // check mark.
  QImage CheckColumn(QMenu& menu, QAction* action) {
    menu.popup(frame().mapToGlobal(QPoint(20, 20)));
    ProcessEventsFor(10);
    const QRect entry = menu.actionGeometry(action);
    // Inside the menu's frame and the entry's edges.
    const QImage picture = menu.grab(QRect(entry.left() + 3, entry.top() + 3, entry.height(), entry.height() - 6)).toImage();
    menu.close();
    ProcessEventsFor(10);
    return picture;
  }
  // The same for a plain check entry of the same text, on or off, in a menu
  // of its own: what a check mark looks like.
  QImage PlainCheckColumn(QAction* action, bool on) {
    QMenu menu(&frame());
    QAction* plain = menu.addAction(action->text());
    plain->setShortcut(action->shortcut());
    plain->setCheckable(true);
    plain->setChecked(on);
    return CheckColumn(menu, plain);
  }
};

// The whole zoomed image inside the view's window, touching it on one side,
// with no scroll bar shown.
void ExpectWholeImageShown(CImageView& view, int width, int height) {
  const double zoom = view.Zoom();
  const QSize room = view.viewport()->size();
  EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
  EXPECT_FALSE(view.verticalScrollBar()->isVisible());
  EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
  EXPECT_LE(static_cast<int>(width * zoom), room.width());
  EXPECT_LE(static_cast<int>(height * zoom), room.height());
  EXPECT_TRUE(width * zoom >= room.width() - 6 || height * zoom >= room.height() - 6)
      << width * zoom << " x " << height * zoom << " in " << room.width() << " x " << room.height();
}

TEST_F(DesktopDetail, FitToWindowAfterZoomingShowsTheWholeImageWithoutScrollBars) {
  CImageDoc* doc = OneImageActive(400, 300);
  if (!doc) return;
  CImageView& view = *doc->View();
  const QImage file(QString::fromStdString(dir / "one.bmp"));
  ASSERT_EQ(file.size(), QSize(400, 300));
  const QKeyCombination zoomIn = frame().Action(kCmdZoomIn)->shortcut()[0];
  const QKeyCombination zoomOut = frame().Action(kCmdZoomOut)->shortcut()[0];
  const QKeyCombination fit = frame().Action(kCmdFitToWindow)->shortcut()[0];
  const struct {
    QSize window;  // the image window's frame
    int steps;     // zoom steps before the fit: in when positive, out when negative
  } cases[] = {
      {{500, 400}, 2}, {{500, 400}, 1}, {{500, 400}, -2}, {{300, 500}, 3},
      {{700, 300}, 2}, {{260, 200}, 1}, {{900, 650}, -1}, {{900, 650}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString("%1 x %2, %3 steps").arg(c.window.width()).arg(c.window.height()).arg(c.steps).toStdString());
    if (doc->Frame()->isMinimized() || doc->Frame()->isMaximized()) doc->Frame()->showNormal();
    doc->Frame()->resize(c.window);
    ProcessEventsFor(10);
    for (int i = 0; i < std::abs(c.steps); ++i) Press(c.steps > 0 ? zoomIn : zoomOut);
    if (c.steps > 0) {
      ASSERT_TRUE(view.horizontalScrollBar()->isVisible() || view.verticalScrollBar()->isVisible());
    }
    Press(fit);
    ExpectWholeImageShown(view, 400, 300);
    // The image's last column and last row show, as a reader of the file sees them.
    const QImage shown = view.viewport()->grab().toImage();
    const auto at = [&view](int p) { return static_cast<int>((p + 0.5) * view.Zoom()); };
    for (const QPoint p : {QPoint(399, 0), QPoint(399, 150), QPoint(0, 299), QPoint(399, 299)}) {
      ASSERT_TRUE(shown.rect().contains(at(p.x()), at(p.y())));
      EXPECT_EQ(shown.pixelColor(at(p.x()), at(p.y())), file.pixelColor(p)) << p.x() << ", " << p.y();
    }
  }
}

TEST_F(DesktopDetail, TogglesShowACheckMarkInTheirMenusLikeOnTheToolBar) {
  CImageDoc* doc = OneImageActive(300, 200);
  if (!doc) return;
  const struct {
    int command;
    std::function<bool()> on;
  } cases[] = {
      {kCmdFlagAssistant, [] { return g_flagAssistant != 0; }},
      {kCmdProjectManager, [this] { return !frame().ProjectFrame()->isMinimized(); }},
  };
  for (const auto& c : cases) {
    QAction* action = frame().Action(c.command);
    SCOPED_TRACE(action->text().toStdString());
    ASSERT_NE(MenuHolding(action), nullptr);
    const QKeyCombination key = action->shortcut()[0];
    // By the key, then by the tool bar's button, each turned on and back off.
    auto* button = frame().findChild<QToolBar*>("ToolBar128")->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    for (bool byKey : {true, false}) {
      SCOPED_TRACE(byKey ? "key" : "tool bar");
      for (int turn = 0; turn < 2; ++turn) {
        const bool before = c.on();
        if (byKey)
          Press(key);
        else
          QTest::mouseClick(button, Qt::LeftButton);
        ProcessEventsFor(10);
        ASSERT_NE(c.on(), before);
        EXPECT_EQ(action->isChecked(), c.on());
        // The entry shows the state as a plain check entry shows it.
        EXPECT_EQ(CheckColumn(*MenuHolding(action), action), PlainCheckColumn(action, c.on())) << "turn " << turn;
      }
    }
    frame().MdiArea()->setActiveSubWindow(doc->Frame());
  }
}

TEST_F(DesktopDetail, AddImagesListsTheImageTypesAndKeepsTheOneChosen) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  const std::string jpeg = MakeImage("photo.jpg", 60, 40, kFormatJPEG);
  MakeImage("picture-with-a-rather-long-name-for-its-column.bmp");
  // The program's own dialog, not the script, in the folder of the images.
  SetFileChooser(nullptr);
  SetWorkingFolder(QString::fromStdString(dir.path().string()));
  // The types in their order, by the extension each one lists; all files last.
  const std::vector<QString> patterns = {"*.bmp", "*.jpg", "*.tif", "*.png", "*.tga", "*.pcx",
                                         "*.psd", "*.ras", "*.pct", "*.pcd", "*.fpx", "(*)"};
  struct Seen {
    QStringList filters;
    QString selected;
    std::vector<std::string> cut;  // columns narrower than their title or a name listed
  };
  // Looks at the dialog; with a `path`, picks the second type with the keys
  // and opens the file, else cancels.
  const auto look = [this](Seen& seen, const QString& path) {
    AnswerNextModal([&seen, path](QDialog& d) {
      auto* dialog = qobject_cast<QFileDialog*>(&d);
      ASSERT_NE(dialog, nullptr) << d.metaObject()->className();
      auto* tree = dialog->findChild<QTreeView*>("treeView");
      ProcessEventsFor(5000, [tree] { return tree && tree->model() && tree->model()->rowCount(tree->rootIndex()) > 0; });
      ProcessEventsFor(100);
      seen.filters = dialog->nameFilters();
      seen.selected = dialog->selectedNameFilter();
      if (tree && tree->isVisible()) {
        QHeaderView* header = tree->header();
        for (int column = 0; column < header->count(); ++column) {
          if (header->isSectionHidden(column)) continue;
          int needed = header->sectionSizeHint(column);
          const QModelIndex root = tree->rootIndex();
          if (column == 0)
            for (int row = 0; row < tree->model()->rowCount(root); ++row)
              needed = std::max(needed, tree->sizeHintForIndex(tree->model()->index(row, 0, root)).width());
          if (header->sectionSize(column) < needed)
            seen.cut.push_back(tree->model()->headerData(column, Qt::Horizontal).toString().toStdString() + ": " +
                               std::to_string(header->sectionSize(column)) + " < " + std::to_string(needed));
        }
      }
      if (path.isEmpty()) {
        dialog->reject();
        return;
      }
      // Closed in any case, so that a step that fails cannot leave the test waiting.
      QTimer::singleShot(5000, dialog, &QDialog::reject);
      auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
      ASSERT_NE(types, nullptr);
      types->setFocus();
      QTest::keyClick(types, Qt::Key_Home);
      QTest::keyClick(types, Qt::Key_Down);
      ProcessEventsFor(2000, [tree] { return tree->model()->rowCount(tree->rootIndex()) == 1; });
      const QModelIndex file = tree->model()->index(0, 0, tree->rootIndex());
      ASSERT_EQ(file.data().toString(), QFileInfo(path).fileName());
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(file).center());
      auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
      ASSERT_NE(buttons, nullptr);
      QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
    });
  };
  Seen first, second;
  look(first, QString::fromStdString(jpeg));
  frame().RunCommand(kCmdAddImages);
  look(second, QString());
  frame().RunCommand(kCmdAddImages);
  SetFileChooser(&chooser);
  SetWorkingFolder({});

  ASSERT_EQ(first.filters.size(), static_cast<qsizetype>(patterns.size()));
  for (size_t i = 0; i < patterns.size(); ++i) EXPECT_TRUE(first.filters[i].contains(patterns[i])) << first.filters[i].toStdString();
  EXPECT_EQ(first.selected, first.filters.back());
  for (const std::string& c : first.cut) ADD_FAILURE() << c;
  ASSERT_EQ(OpenDocumentNames(), std::vector<std::string>{"photo.jpg"});
  // The type chosen opens the next dialog.
  EXPECT_EQ(second.selected, first.filters[1]);
}

TEST_F(DesktopDetail, PrintSizeBeforeAPreviewCanBeCancelled) {
  CImageDoc* doc = OneImageActive(300, 200);
  if (!doc) return;
  // Cancel: nothing more opens.
  std::vector<QString> buttons;
  AnswerNextModal([&buttons](QDialog& d) {
    auto* size = qobject_cast<CPrintSizeDlg*>(&d);
    ASSERT_NE(size, nullptr) << d.windowTitle().toStdString();
    auto* box = size->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons()) buttons.push_back(b->text().remove('&'));
    QPushButton* cancel = box->button(QDialogButtonBox::Cancel);
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
  });
  const size_t seen = SeenModals().size();
  frame().RunCommand(kCmdPrintPreview);
  EXPECT_EQ(SeenModals().size(), seen + 1);
  EXPECT_EQ(PendingModalAnswers(), 0);
  EXPECT_EQ(buttons.size(), 2u);
  // OK goes on to the preview.
  AnswerNextModal([](QDialog& d) { ASSERT_NE(qobject_cast<CPrintSizeDlg*>(&d), nullptr); d.accept(); });
  QString preview;
  AnswerNextModal([&preview](QDialog& d) {
    preview = d.metaObject()->className();
    d.reject();
  });
  frame().RunCommand(kCmdPrintPreview);
  EXPECT_EQ(preview, "QPrintPreviewDialog");
  // Printing straight to the printer asks the print size with OK alone.
  const std::string pdf = dir / "direct.pdf";
  SetDirectPrinterChooser([pdf](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    return true;
  });
  int shownButtons = 0;
  AnswerNextModal([&shownButtons](QDialog& d) {
    if (auto* box = d.findChild<QDialogButtonBox*>()) shownButtons = static_cast<int>(box->buttons().size());
    d.accept();
  });
  frame().RunCommand(kCmdPrintDirect);
  SetDirectPrinterChooser({});
  EXPECT_EQ(shownButtons, 1);
  EXPECT_TRUE(std::filesystem::exists(pdf));
  EXPECT_TRUE(notifier.log.empty());
}

// Choosing a stock lens on the lens page: the project takes the stock lens
// and the page shows its description; the greyed custom group keeps the
// custom lens, which comes back whole with "Use a Custom Lens".
TEST_F(DesktopDetail, TheLensPageTakesTheStockLensChosenAndKeepsTheCustomLens) {
  const std::filesystem::path lenses = dir / "lenses";
  std::filesystem::create_directories(lenses);
  CStockLens lens;
  lens.m_name = "Wide zoom 17-35 mm F2.8 at 17 mm";
  lens.m_description = "The wide end of the zoom.";
  const LensParameters wide{17.0, 4.0, 2.0, -1.0, 1, 0, -3};
  lens.SetLens(wide);
  ArchiveError error;
  ASSERT_EQ(SaveStockLensFile((lenses / (lens.m_name + ".lens")).string(), lens, error), 1) << error.text;
  setenv("ROVANE_LENS_DIR", lenses.c_str(), 1);
  setenv("ROVANE_SHIPPED_LENS_DIR", (dir / "none").c_str(), 1);
  ASSERT_EQ(Start(), -1);
  frame().resize(1100, 800);
  dialogs.kind = NewProjectKind::PhotoStitching;
  frame().RunCommand(kCmdNewProject);
  ASSERT_EQ(g_project.m_type, kTypePhotoStitching);
  const LensParameters custom = g_project.Lens();
  ASSERT_NE(custom.focalLength, wide.focalLength);
  CProjectView& view = *frame().ProjectView();
  QRadioButton* stock = nullptr;
  for (int i = 0; i < view.Sheet()->count() && !stock; ++i) {
    stock = view.Sheet()->widget(i)->findChild<QRadioButton*>("Control1233");
    if (stock) view.Sheet()->setCurrentIndex(i);
  }
  ASSERT_NE(stock, nullptr);
  QWidget* page = view.Sheet()->currentWidget();
  ProcessEventsFor(10);
  QTest::mouseClick(stock, Qt::LeftButton, {}, QPoint(4, stock->height() / 2));
  EXPECT_EQ(g_project.m_autoFitLens, 2);
  EXPECT_EQ(g_project.m_stockLensName, lens.m_name);
  EXPECT_EQ(g_project.Lens(), wide);
  auto* description = page->findChild<QPlainTextEdit*>("Control1244");
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->toPlainText().toStdString(), lens.m_description);
  auto* focal = page->findChild<QLineEdit*>("Control1203");
  auto* customGroup = page->findChild<QWidget*>("Control1270");
  ASSERT_NE(focal, nullptr);
  ASSERT_NE(customGroup, nullptr);
  EXPECT_FALSE(customGroup->isEnabled());
  EXPECT_EQ(focal->text(), QString::number(custom.focalLength, 'f', 2));
  // Back to the custom lens: the whole of it, none of the stock lens.
  auto* customRadio = page->findChild<QRadioButton*>("Control1232");
  ASSERT_NE(customRadio, nullptr);
  QTest::mouseClick(customRadio, Qt::LeftButton, {}, QPoint(4, customRadio->height() / 2));
  EXPECT_EQ(g_project.m_autoFitLens, 1);
  EXPECT_EQ(g_project.Lens(), custom);
  EXPECT_TRUE(customGroup->isEnabled());
  unsetenv("ROVANE_LENS_DIR");
  unsetenv("ROVANE_SHIPPED_LENS_DIR");
  frame().SetProjectModified(false);
}

}  // namespace
}  // namespace rovane::test
