// Help where the person is: the help window opened from a modal dialog sits
// above that dialog and takes clicks, wheel turns and links while the dialog
// keeps the rest of the program waiting, and stays open when the dialog goes;
// F1 and Shift+F1 open the topic of what the person looks at — each window,
// project page, dialog, tool bar button and the status bar.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QLabel>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <QWheelEvent>
#include <functional>

#include "imagewin/DimensionsDialog.h"
#include "imagewin/FileChooser.h"
#include "imagewin/ImageSize.h"
#include "imagewin/ImageView.h"
#include "imagewin/MovieDialogs.h"
#include "imagewin/PrintSizeDialog.h"
#include "imagewin/QtNotifier.h"
#include "imagewin/SaveImageAs.h"
#include "imagewin/SaveOptions.h"
#include "shell/DesktopFixture.h"
#include "shell/dialogs/CommandLineHelpDlg.h"
#include "shell/dialogs/HelpWindow.h"
#include "shell/dialogs/LensDialogs.h"
#include "shell/dialogs/ProjectDialogs.h"
#include "shell/dialogs/ShellDialogHelpers.h"
#include "shell/project/ProjectWindow.h"

namespace rovane {
namespace {

const QString kBuiltHelp = ROVANE_BINARY_DIR "/share/rovane/help";

// The compiled collection of the build tree, for one test.
class CompiledHelp {
 public:
  CompiledHelp() : m_saved(qgetenv("ROVANE_HELP_DIR")) {
    qputenv("ROVANE_HELP_DIR", kBuiltHelp.toUtf8());
    HelpService::Instance().CloseWindow();
  }
  ~CompiledHelp() {
    HelpService::Instance().CloseWindow();
    qputenv("ROVANE_HELP_DIR", m_saved);
  }

 private:
  QByteArray m_saved;
};

HelpWindow* Help() { return HelpService::Instance().Viewer(); }

// The page the help window shows, "" when none is shown, "(no help)" for the
// page of a topic without one.
std::string ShownPage() {
  if (!Help() || !Help()->isVisible()) return "";
  if (Help()->Browser()->toPlainText().contains("There is no help for this topic.")) return "(no help)";
  return HelpService::Instance().CurrentPage().toStdString();
}

// A person's click at a point of a widget: delivered to the top-level window
// under it, where Qt decides whether a modal dialog blocks it.
void ClickAt(QWidget* widget, QPoint at) {
  QWidget* top = widget->window();
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, at));
  test::ProcessEventsFor(5);
}
void ClickOn(QWidget* widget) { ClickAt(widget, widget->rect().center()); }

// A turn of the mouse wheel over a widget, towards the end of the page,
// given to its top-level window as the desktop gives it.
void WheelDownOver(QWidget* widget) {
  QWidget* top = widget->window();
  const QPointF local = widget->mapTo(top, widget->rect().center());
  QWheelEvent wheel(local, top->mapToGlobal(local), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(top->windowHandle(), &wheel);
  test::ProcessEventsFor(5);
}

// A window just opened has the keyboard, as the desktop gives it.
void WaitActive(QWidget* window) {
  window->activateWindow();
  test::ProcessEventsFor(50, [window] { return QApplication::activeWindow() == window; });
  if (QApplication::activeWindow() != window) QApplication::setActiveWindow(window);
  test::ProcessEventsFor(5);
}

// F1 and Shift+F1 as a person presses them: to the widget with the keyboard.
void PressF1(QWidget* fallback, Qt::KeyboardModifiers modifiers = {}) {
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus ? focus : fallback, Qt::Key_F1, modifiers);
  test::ProcessEventsFor(5);
}

// The first link of the page shown to another page of the help, with the
// point of the page view where it shows; false when none is in sight.
bool VisibleLink(QTextBrowser* browser, QString& target, QPoint& at) {
  const QRect seen = browser->viewport()->rect();
  for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QString href = fragment.charFormat().anchorHref();
      if (!fragment.charFormat().isAnchor() || !href.endsWith(".html") || href.contains(':')) continue;
      QTextCursor cursor(browser->document());
      cursor.setPosition(fragment.position() + fragment.length() / 2);
      const QRect rect = browser->cursorRect(cursor);
      if (!seen.contains(rect.center())) continue;
      target = href;
      at = rect.center();
      return true;
    }
  return false;
}

class HelpReach : public test::DesktopTest {
 protected:
  void ActivateFrame() {
    frame().activateWindow();
    QApplication::setActiveWindow(&frame());
    test::ProcessEventsFor(20);
  }
  // Context help (Shift+F1 in the main window), then a click on `widget`.
  std::string ContextHelpOn(QWidget* widget, QPoint at) {
    HelpService::Instance().CloseWindow();
    ActivateFrame();
    PressF1(&frame(), Qt::ShiftModifier);
    EXPECT_TRUE(HelpService::Instance().InContextHelpMode());
    ClickAt(widget, at);
    EXPECT_FALSE(HelpService::Instance().InContextHelpMode());
    return ShownPage();
  }
  std::string ContextHelpOn(QWidget* widget) { return ContextHelpOn(widget, widget->rect().center()); }
  // F1 in the main window, in front after the person's last click on it.
  std::string F1InFrame() {
    HelpService::Instance().CloseWindow();
    ActivateFrame();
    PressF1(&frame());
    return ShownPage();
  }
};

// The help opened from the Scheduler (a modal dialog of the main window)
// belongs to it: above it, and taking clicks, the wheel and links, while the
// main window stays blocked; the help stays open when the dialog closes.
TEST_F(HelpReach, HelpFromAModalDialogTakesInputAndOutlivesTheDialog) {
  CompiledHelp help;
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  // The help already open beside the main window, as a person may have it.
  frame().RunCommand(kCmdHelpTopics);
  ASSERT_EQ(ShownPage(), "index.html");
  ASSERT_EQ(Help()->parentWidget(), nullptr);

  bool answered = false;
  test::AnswerNextModal([&](QDialog& dialog) {
    answered = true;
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    WaitActive(&dialog);
    PressF1(&dialog);
    ASSERT_EQ(ShownPage(), "scheduler.html");
    HelpWindow* window = Help();
    // Stacking: the help is a window of the dialog, which the desktop keeps
    // above it.
    EXPECT_EQ(window->parentWidget(), &dialog);
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->transientParent(), dialog.windowHandle());
    EXPECT_EQ(window->windowHandle()->type(), Qt::Dialog) << "the type of window a desktop keeps above its owner";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->window(), window) << "a window of its own, not a part of the dialog";

    // A single click on a topic in the Contents opens it.
    QHelpContentWidget* contents = window->Engine()->contentWidget();
    for (int i = 0; i < 200 && window->Engine()->contentModel()->rowCount() == 0; ++i) test::ProcessEventsFor(10);
    const QModelIndex messages =
        contents->indexOf(QUrl(QString("qthelp://%1/doc/messages.html").arg(kHelpNamespace)));
    ASSERT_TRUE(messages.isValid());
    contents->scrollTo(messages);
    ClickAt(contents->viewport(), contents->visualRect(messages).center());
    EXPECT_EQ(ShownPage(), "messages.html");

    // The wheel scrolls the page.
    QScrollBar* bar = window->Browser()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the page is longer than the window";
    const int before = bar->value();
    WheelDownOver(window->Browser()->viewport());
    EXPECT_GT(bar->value(), before);

    // A link in sight is followed.
    QString target;
    QPoint at;
    ASSERT_TRUE(VisibleLink(window->Browser(), target, at));
    ClickAt(window->Browser()->viewport(), at);
    EXPECT_EQ(ShownPage(), target.section('#', 0, 0).toStdString());

    // The rest of the program still waits for the dialog: a click on the
    // main window's Context Help button does nothing.
    QWidget* button = frame().findChild<QToolBar*>("ToolBar128")->widgetForAction(frame().Action(kCmdContextHelp));
    ClickOn(button);
    EXPECT_FALSE(HelpService::Instance().InContextHelpMode());
    EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
    dialog.reject();
  });
  frame().RunCommand(kCmdScheduler);
  ASSERT_TRUE(answered);
  ASSERT_NE(Help(), nullptr) << "the dialog did not take the help window along";
  EXPECT_TRUE(Help()->isVisible());
  EXPECT_EQ(Help()->parentWidget(), nullptr);
  EXPECT_EQ(Help()->windowType(), Qt::Window);
  EXPECT_FALSE(ShownPage().empty());
  EXPECT_NE(ShownPage(), "scheduler.html");
}

// A dialog deleted while it shows (not closed first) leaves the help window
// whole; a dialog opened from a dialog takes the help, and gives it back to
// the first when it closes.
TEST_F(HelpReach, HelpFollowsNestedDialogsAndSurvivesADeletedOne) {
  CompiledHelp help;
  ShellDialogHelpers helpers;
  bool inner = false;
  test::AnswerNextModal([&](QDialog& outer) {
    WaitActive(&outer);
    PressF1(&outer);
    ASSERT_EQ(ShownPage(), "image-windows.html");
    EXPECT_EQ(Help()->parentWidget(), &outer);
    test::AnswerNextModal([&](QDialog& dialog) {
      inner = true;
      WaitActive(&dialog);
      PressF1(&dialog);
      EXPECT_EQ(ShownPage(), "saving.html");
      EXPECT_EQ(Help()->parentWidget(), &dialog);
      dialog.reject();
    });
    CDitheringDlg dithering(0, &outer);
    dithering.exec();
    EXPECT_EQ(Help()->parentWidget(), &outer) << "back with the dialog still open";
    EXPECT_TRUE(Help()->isVisible());
    outer.reject();
  });
  CImageSizeDlg size;
  size.exec();
  ASSERT_TRUE(inner);
  ASSERT_NE(Help(), nullptr);
  EXPECT_EQ(Help()->parentWidget(), nullptr);

  auto dialog = std::make_unique<CImageSizeDlg>();
  dialog->setWindowModality(Qt::ApplicationModal);
  test::AnswerNextModal([](QDialog&) {});  // left open
  dialog->show();
  WaitActive(dialog.get());
  PressF1(dialog.get());
  ASSERT_EQ(Help()->parentWidget(), dialog.get());
  dialog.reset();
  test::ProcessEventsFor(5);
  ASSERT_NE(Help(), nullptr);
  EXPECT_EQ(Help()->parentWidget(), nullptr);
  EXPECT_EQ(ShownPage(), "image-windows.html");
}

// The main window, its image windows, the project window and the status bar:
// F1 with each active and Shift+F1 with a click on each.
TEST_F(HelpReach, WindowsAndTheStatusBarOpenTheirTopics) {
  CompiledHelp help;
  StartWithImages({"a.bmp", "b.bmp"});
  std::vector<CImageDoc*> docs = frame().ImageDocuments();
  ASSERT_EQ(docs.size(), 2u);
  CImageView* first = docs[0]->View();
  CImageView* second = docs[1]->View();
  ActivateFrame();
  // Side by side, as Tile Vertically lays them.
  frame().RunCommand(kCmdTileVertically);
  test::ProcessEventsFor(5);

  // An image window, chosen by a click on its title bar.
  ClickAt(docs[0]->Frame(), QPoint(docs[0]->Frame()->width() / 2, 4));
  ASSERT_EQ(frame().MdiArea()->activeSubWindow(), docs[0]->Frame());
  EXPECT_EQ(F1InFrame(), "image-windows.html") << "F1 with an image window active";
  // Context help on an image window, the inactive one as well as the active
  // one, and on an image window's title bar.
  EXPECT_EQ(ContextHelpOn(second->viewport()), "image-windows.html");
  EXPECT_EQ(ContextHelpOn(first->viewport()), "image-windows.html");
  EXPECT_EQ(ContextHelpOn(docs[1]->Frame(), QPoint(docs[1]->Frame()->width() / 2, 4)), "image-windows.html");
  // The status bar.
  EXPECT_EQ(ContextHelpOn(frame().statusBar()), "running.html");

  // The project window, its page chosen by a click on its tab: the tab bar
  // takes no keyboard, so F1 asks the window.
  CProjectView* view = frame().ProjectView();
  ASSERT_NE(view, nullptr);
  // Tiling made room by minimising the project window; Project Manager
  // brings it back in front.
  ASSERT_TRUE(frame().ProjectFrame()->isMinimized());
  frame().RunCommand(kCmdProjectManager);
  test::ProcessEventsFor(5);
  QTabWidget* sheet = view->Sheet();
  const struct {
    const char* tab;
    const char* page;
  } pages[] = {
      {"Overview", "overview-image-stitching.html"},
      {"Images", "images-page.html"},
      {"Options", "options-image-stitching.html"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.tab);
    int tab = -1;
    for (int i = 0; i < sheet->count(); ++i)
      if (sheet->tabText(i).remove('&') == p.tab) tab = i;
    ASSERT_GE(tab, 0);
    ClickAt(sheet->tabBar(), sheet->tabBar()->tabRect(tab).center());
    ASSERT_EQ(frame().MdiArea()->activeSubWindow(), frame().ProjectFrame());
    ASSERT_EQ(sheet->currentIndex(), tab);
    EXPECT_EQ(F1InFrame(), p.page) << "F1";
    // The project window's title bar.
    EXPECT_EQ(ContextHelpOn(frame().ProjectFrame(), QPoint(frame().ProjectFrame()->width() / 2, 4)), p.page);
  }

  // The main window with no window inside: its empty area.
  for (QMdiSubWindow* w : frame().MdiArea()->subWindowList()) w->showMinimized();
  test::ProcessEventsFor(5);
  EXPECT_EQ(ContextHelpOn(frame().MdiArea()->viewport(), QPoint(frame().MdiArea()->viewport()->width() / 2, 10)),
            "main-window.html");
}

// Every tool bar button: context help and a click on it opens the page of
// its command, whether the button is enabled or not.
TEST_F(HelpReach, EveryToolBarButtonOpensTheTopicOfItsCommand) {
  CompiledHelp help;
  StartWithImages({"a.bmp", "b.bmp"});
  const std::map<QString, std::string> topics = {
      {"New Project", "new-project.html"},
      {"Open Project", "saving.html"},
      {"Save Project", "saving.html"},
      {"Add Images", "images-page.html"},
      {"Save Image As", "saving.html"},
      {"Remove Image", "images-page.html"},
      {"Acquire", "scanner.html"},
      {"Arrange Windows", "main-window.html"},
      {"Project Manager", "project-window.html"},
      {"Zoom In", "image-windows.html"},
      {"Zoom Out", "image-windows.html"},
      {"Fit to Window", "image-windows.html"},
      {"Rotate All CCW", "main-window.html"},
      {"Rotate All CW", "main-window.html"},
      {"Flag Assistant", "flag-assistant.html"},
      {"Preview Run", "running.html"},
      {"Full Run", "running.html"},
      {"Stop Running", "running.html"},
      {"About Kelvaro", "main-window.html"},
      {"Context Help", "index.html"},
  };
  QToolBar* bar = frame().findChild<QToolBar*>("ToolBar128");
  ASSERT_NE(bar, nullptr);
  int buttons = 0, browser = 0;
  for (QAction* action : bar->actions()) {
    if (action->isSeparator()) continue;
    const QString name = action->text().remove('&').remove("...").section('\t', 0, 0).trimmed();
    SCOPED_TRACE(name.toStdString() + (action->isEnabled() ? "" : " (greyed)"));
    QWidget* button = bar->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    const std::string shown = ContextHelpOn(button);
    ++buttons;
    const auto it = topics.find(name);
    if (it == topics.end()) {
      // The image browser's three arrows have no text of their own.
      ++browser;
      EXPECT_EQ(shown, "main-window.html");
      continue;
    }
    EXPECT_EQ(shown, it->second);
  }
  EXPECT_EQ(buttons, 23);
  EXPECT_EQ(browser, 3);
}

// Every dialog: F1 with the keyboard in it, and Shift+F1 then a click on it,
// open its topic.
TEST_F(HelpReach, EveryDialogOpensItsTopicByF1AndContextHelp) {
  CompiledHelp help;
  ShellDialogHelpers helpers;
  CProject project;
  project.Clear();
  project.m_type = kTypeLensWizard2;
  PrintLayout layout;
  ASSERT_TRUE(layout.SetPage(1000, 1000, 100, 100));
  layout.SetPart({0, 0, 200, 100});
  SaveSettings jpeg;
  jpeg.bits = 24;
  const struct {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
    const char* page;
  } cases[] = {
      {"Save Image As options", [&] { return std::make_unique<CFormatOptionsDlg>(SaveOptionsModel(jpeg, kSaveJpeg), "/tmp/r.jpg"); },
       "saving.html"},
      {"Dithering", [] { return std::make_unique<CDitheringDlg>(0); }, "saving.html"},
      {"Dimensions", [] { return std::make_unique<CDimensionsDlg>(); }, "saving.html"},
      {"QuickTime VR options", [] { return std::make_unique<CQtvrOptionsDlg>(); }, "start-360-wrapping.html"},
      {"QuickTime VR failure", [] { return std::make_unique<CQuickTimeMissingDlg>(); }, "movie-failure.html"},
      {"Image Size", [] { return std::make_unique<CImageSizeDlg>(); }, "image-windows.html"},
      {"Print Size", [&] { return std::make_unique<CPrintSizeDlg>(layout); }, "printing.html"},
      {"New Stock Lens", [&] { return std::make_unique<CNewStockLensDlg>(project); }, "lens-settings.html"},
      {"Save Stock Lens", [&] { return std::make_unique<CSaveStockLensDlg>(project); }, "lens-settings.html"},
      {"Lens Wizard result", [] { return std::make_unique<CLensResultDlg>(); }, "start-lens-wizard.html"},
      {"Command Line Help", [] { return std::make_unique<CCommandLineHelpDlg>(); }, "command-line.html"},
      {"New Project", [] { return std::make_unique<CNewProjectDlg>(); }, "new-project.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QDialog> dialog = c.make();
    dialog->show();
    WaitActive(dialog.get());
    HelpService::Instance().CloseWindow();
    PressF1(dialog.get());
    EXPECT_EQ(ShownPage(), c.page) << "F1";

    HelpService::Instance().CloseWindow();
    WaitActive(dialog.get());
    PressF1(dialog.get(), Qt::ShiftModifier);
    ASSERT_TRUE(HelpService::Instance().InContextHelpMode());
    ClickAt(dialog.get(), QPoint(dialog->width() / 2, 4));
    EXPECT_FALSE(HelpService::Instance().InContextHelpMode());
    EXPECT_EQ(ShownPage(), c.page) << "context help";
    dialog->hide();
  }
}

// Dialogs and message boxes the commands open: F1 in each opens its topic
// above it.
TEST_F(HelpReach, DialogsOfTheCommandsAndMessageBoxesOpenTheirTopics) {
  CompiledHelp help;
  ShellDialogHelpers helpers;
  StartWithImages({"a.bmp"});
  auto f1Answer = [](std::string& shown) {
    return [&shown](QDialog& dialog) {
      WaitActive(&dialog);
      PressF1(&dialog);
      shown = ShownPage();
      EXPECT_EQ(Help()->parentWidget(), &dialog);
      dialog.reject();
    };
  };
  std::string about, printSetup, box;
  test::AnswerNextModal(f1Answer(about));
  frame().RunCommand(kCmdAbout);
  EXPECT_EQ(about, "main-window.html");
  test::AnswerNextModal(f1Answer(printSetup));
  frame().RunCommand(kCmdPrintSetup);
  EXPECT_EQ(printSetup, "printing.html");
  // A message box of the program's own notifier.
  QtNotifier boxes(&frame());
  test::AnswerNextModal(f1Answer(box));
  boxes.ShowMessage("Invalid file format", Notifier::Icon::Exclamation);
  EXPECT_EQ(box, "messages.html");

  // The program's own file dialogs, as the commands open them.
  QtFileChooser qtDialogs;
  SetFileChooser(&qtDialogs);
  std::string addImages, saveImage;
  test::AnswerNextModal(f1Answer(addImages));
  frame().RunCommand(kCmdAddImages);
  test::AnswerNextModal(f1Answer(saveImage));
  frame().RunCommand(kCmdSaveImageAs);
  SetFileChooser(&chooser);
  EXPECT_EQ(addImages, "images-page.html");
  EXPECT_EQ(saveImage, "saving.html");
}

}  // namespace
}  // namespace rovane
