// The help: every topic the program opens shows a page of the compiled help
// collection about that subject; every link and picture of the help pages
// resolves; and no text the program shows names Windows files, another maker
// or the old misspellings.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QHelpSearchEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <fstream>
#include <set>
#include <sstream>

#include "imagewin/MovieDialogs.h"
#include "imagewin/SaveImageAs.h"
#include "imagewin/SaveOptions.h"
#include "shell/DesktopFixture.h"
#include "shell/batch/CommandLine.h"
#include "shell/batch/ProjectOpen.h"
#include "shell/dialogs/AboutDialog.h"
#include "shell/dialogs/AutoStitchSettingsDlg.h"
#include "shell/dialogs/CommandLineHelpDlg.h"
#include "shell/dialogs/DialogTexts.h"
#include "shell/dialogs/HelpWindow.h"
#include "shell/dialogs/LensDialogs.h"
#include "shell/dialogs/ProjectDialogs.h"
#include "shell/dialogs/SchedulerDialog.h"
#include "shell/dialogs/ShellDialogHelpers.h"
#include "shell/project/ProjectWindow.h"
#include "shell/scan/ScanSettingsDlg.h"

namespace rovane {
namespace {

using test::GuiTest;

// Directory of the compiled help in the build tree. CompiledHelp points ROVANE_HELP_DIR here, and
// TheCollectionHoldsEveryPageAndPicture copies its rovane.qhc and rovane.qch from it.
const QString kBuiltHelp = ROVANE_BINARY_DIR "/share/rovane/help";
// Directory of the help's source pages. ExpectTopic, the link check and the text check read pages
// from here by file name, so a page counts only if its source file exists.
const QString kHelpSources = ROVANE_SOURCE_DIR "/shell/resources/help";

// The help window's page as plain text and its title.
QString ShownText() { return HelpService::Instance().Window()->toPlainText(); }
// ExpectTopic matches this title against the expected subject, ignoring case.
QString ShownTitle() { return HelpService::Instance().Window()->documentTitle(); }

// Points the help at the compiled collection of the build tree for one test.
class CompiledHelp {
 public:
  // Saves the variable's earlier value so the destructor can put it back. Closing the window and
  // clearing the history means each test starts with no help window and an empty History(), which
  // the tests read through History().back().
  CompiledHelp() : m_saved(qgetenv("ROVANE_HELP_DIR")) {
    qputenv("ROVANE_HELP_DIR", kBuiltHelp.toUtf8());
    HelpService::Instance().CloseWindow();
    HelpService::Instance().ClearHistory();
  }
  // Closes the window before restoring the variable, so no help window opened on the compiled
  // collection outlives the test that made it.
  ~CompiledHelp() {
    HelpService::Instance().CloseWindow();
    qputenv("ROVANE_HELP_DIR", m_saved);
  }

 private:
  // The value ROVANE_HELP_DIR had before this object set it.
  QByteArray m_saved;
};

// What the help window shows after one way of asking for help, checked
// against the subject the asker expects.
void ExpectTopic(const QString& subject, const std::string& how) {
  // Tags every failure below with the way help was asked for, such as "F1" or "Help button".
  SCOPED_TRACE(how);
  ASSERT_NE(HelpService::Instance().Window(), nullptr);
  // A null engine stops the rest of the checks at once, because the page and title checks below
  // assume the compiled collection is loaded.
  ASSERT_NE(HelpService::Instance().Viewer()->Engine(), nullptr) << "the compiled collection is used";
  const QString page = HelpService::Instance().CurrentPage();
  EXPECT_FALSE(page.isEmpty());
  // The current page may carry a fragment. section('#', 0, 0) keeps the text before the first '#',
  // so "saving.html#jpeg" is checked as the source file "saving.html".
  EXPECT_TRUE(QFileInfo::exists(kHelpSources + "/" + page.section('#', 0, 0))) << page.toStdString();
  EXPECT_EQ(ShownText().indexOf("There is no help for this topic."), -1);
  // The subject is a substring test, ignoring case, so the subject "Lens" is satisfied by any
  // title containing "lens".
  EXPECT_TRUE(ShownTitle().contains(subject, Qt::CaseInsensitive))
      << "title \"" << ShownTitle().toStdString() << "\" of " << page.toStdString() << " should name "
      << subject.toStdString();
  EXPECT_TRUE(HelpService::Instance().Viewer()->isVisible());
}

// Clicks the top-level window at a widget's centre, as a person's click
// reaches whatever lies there.
void ClickOn(QWidget* widget) {
  // QTest::mouseClick on a window handle takes coordinates in that window, so the centre is mapped
  // from the widget to its top-level window. The event then reaches whatever widget lies at that
  // point, as a real click would.
  QWidget* top = widget->window();
  const QPoint at = widget->mapTo(top, widget->rect().center());
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
  // Lets the click's effects, such as focus changes or a help window opening, run before the
  // caller checks them.
  test::ProcessEventsFor(5);
}

// Desktop fixture that the help tests share. Each test calls Start() and needs it to return -1
// before it uses frame().
class HelpContexts : public test::DesktopTest {
 protected:
  // The main window in front with the keyboard, as after a click on it.
  void ActivateFrame() {
    // Both calls are made so the main window is active and key and focus handling reach it. The
    // event processing after them lets the activation take effect.
    frame().activateWindow();
    QApplication::setActiveWindow(&frame());
    test::ProcessEventsFor(20);
  }
};

TEST_F(HelpContexts, MenuCommandsOpenTheirTopics) {
  CompiledHelp help;
  ASSERT_EQ(Start(), -1);
  const struct {
    int command;
    const char* subject;
  } cases[] = {
      {kCmdHelpTopics, "Orvanta Kelvaro Help"},
      {kCmdTips, "Tips"},
      {kCmdHelp, "main window"},
  };
  // The help window is not closed between commands, so each ExpectTopic sees the page left by the
  // command just run.
  for (const auto& c : cases) {
    frame().RunCommand(c.command);
    ExpectTopic(c.subject, "command " + std::to_string(c.command));
  }
}

// Every page of every kind of project, by its Help button, by F1 with the
// focus in the page, and by context help and a click on the page.
TEST_F(HelpContexts, EveryProjectPageOpensItsTopicThreeWays) {
  // The help object lives for the whole test, so every page checked here comes from the compiled
  // collection.
  CompiledHelp help;
  ASSERT_EQ(Start(), -1);
  const struct {
    NewProjectKind kind;
    const char* name;
  } kinds[] = {
      {NewProjectKind::ImageStitching, "Image Stitching"}, {NewProjectKind::PhotoStitching, "Photo Stitching"},
      {NewProjectKind::Wrapping360, "360"},                {NewProjectKind::LensWizard, "Lens Wizard"},
      {NewProjectKind::Cropping, "Cropping"},
  };
  // Counts the tabs checked across all project kinds. The total is compared at the end.
  int pagesSeen = 0;
  for (const auto& k : kinds) {
    // Typing in the fields changed the last project: it is not kept.
    if (frame().ProjectDoc() && frame().ProjectDoc()->IsModified()) notifier.Queue(Notifier::Answer::No);
    NewProject(k.kind);
    CProjectView* view = frame().ProjectView();
    ASSERT_NE(view, nullptr);
    QTabWidget* sheet = view->Sheet();
    ASSERT_NE(sheet, nullptr);
    for (int tab = 0; tab < sheet->count(); ++tab) {
      SCOPED_TRACE(std::string(k.name) + " tab " + sheet->tabText(tab).toStdString());
      // Selects the tab by clicking its rectangle's centre through the window handle, as a person
      // would. The point is mapped to window coordinates first.
      QTest::mouseClick(sheet->tabBar()->window()->windowHandle(), Qt::LeftButton, {},
                        sheet->tabBar()->mapTo(sheet->window(), sheet->tabBar()->tabRect(tab).center()));
      test::ProcessEventsFor(5);
      // Stops if the click did not switch to the tab, since every check below uses the current
      // page.
      ASSERT_EQ(sheet->currentIndex(), tab);
      QWidget* page = sheet->currentWidget();
      // Removes the mnemonic markers, so "&Options" becomes "Options".
      const QString tabText = sheet->tabText(tab).remove('&');
      QString subject = tabText;
      // Overview and Options tabs expect the name of the project kind. For example, the Overview
      // tab of a Cropping project needs a title that contains "Cropping".
      if (tabText == "Overview" || tabText == "Options") subject = k.name;
      if (tabText == "Lens Selection") subject = "Lens";
      if (tabText.contains("360")) subject = "360";

      // The window is closed before each of the three ways, so each ExpectTopic sees a window
      // opened by that way alone.
      HelpService::Instance().CloseWindow();
      ClickOn(view->HelpButton());
      ExpectTopic(subject, "Help button");
      // The context the Help button showed is the reference. F1 and context help on the same page
      // must end on this same context.
      const int context = HelpService::Instance().History().back();
      EXPECT_EQ(context, view->HelpContext());

      // F1 from the first field a click can focus on the page, or else from
      // the project window's Help button reached by Tab.
      HelpService::Instance().CloseWindow();
      ActivateFrame();
      // Takes the first visible, enabled line edit, spin box or list among the page's descendants,
      // in findChildren order. A page with none of these skips the F1 step.
      QWidget* field = nullptr;
      for (QWidget* w : page->findChildren<QWidget*>())
        if (w->isVisible() && w->isEnabled() && (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                                                 qobject_cast<QListWidget*>(w))) {
          field = w;
          break;
        }
      if (field) {
        ClickOn(field);
        // A click may put focus on a child of the field, such as the editor inside a spin box, so
        // focus on any descendant is accepted.
        ASSERT_TRUE(QApplication::focusWidget() == field || field->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        ExpectTopic(subject, "F1");
        EXPECT_EQ(HelpService::Instance().History().back(), context);
      }

      // Shift+F1, then a click on the page.
      HelpService::Instance().CloseWindow();
      // Shift+F1 goes to the focused widget, or to the main window when nothing has focus.
      ActivateFrame();
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &frame(), Qt::Key_F1,
                      Qt::ShiftModifier);
      // Context help mode must be on before the click. Otherwise the click would be an ordinary
      // click and open nothing.
      ASSERT_TRUE(HelpService::Instance().InContextHelpMode());
      // QPoint(4, 4) is just inside the page's top-left corner. It is mapped to window coordinates
      // so the click lands on the page and not on its tab bar.
      QTest::mouseClick(page->window()->windowHandle(), Qt::LeftButton, {}, page->mapTo(page->window(), QPoint(4, 4)));
      test::ProcessEventsFor(5);
      // The single click both ends context help mode and opens the page's topic.
      EXPECT_FALSE(HelpService::Instance().InContextHelpMode());
      ExpectTopic(subject, "context help");
      EXPECT_EQ(HelpService::Instance().History().back(), context);
      ++pagesSeen;
    }
  }
  // Per-kind tab counts in the order of the kinds table: 3, 5, 3, 3 and 3, for a total of 17. Only
  // the total is compared.
  EXPECT_EQ(pagesSeen, 3 + 5 + 3 + 3 + 3);
}

TEST_F(HelpContexts, ContextHelpEndsWithEscapeAndOnTheMainWindowOpensItsTopic) {
  CompiledHelp help;
  ASSERT_EQ(Start(), -1);
  // The first start shows the Tips.
  HelpService::Instance().CloseWindow();
  // With the history cleared, the Escape check below can prove that no topic was shown.
  HelpService::Instance().ClearHistory();
  ActivateFrame();
  QTest::keyClick(&frame(), Qt::Key_F1, Qt::ShiftModifier);
  ASSERT_TRUE(HelpService::Instance().InContextHelpMode());
  // Escape leaves context help mode without showing anything, so the history stays empty.
  QTest::keyClick(&frame(), Qt::Key_Escape);
  test::ProcessEventsFor(5);
  EXPECT_FALSE(HelpService::Instance().InContextHelpMode());
  EXPECT_TRUE(HelpService::Instance().History().empty());
  QTest::keyClick(&frame(), Qt::Key_F1, Qt::ShiftModifier);
  // The central widget's geometry is relative to the main window, so its centre is already in the
  // coordinates of the frame's window handle.
  QTest::mouseClick(frame().windowHandle(), Qt::LeftButton, {}, frame().centralWidget()->geometry().center());
  test::ProcessEventsFor(5);
  ExpectTopic("main window", "context help on the main window");
}

// Every dialog with a Help button: the button and F1.
TEST_F(HelpContexts, EveryDialogsHelpOpensItsTopic) {
  CompiledHelp help;
  ShellDialogHelpers helpers;
  CProject project;
  // One cleared image-stitching project is shared by every dialog that takes a project. The
  // factories capture it by reference, and it outlives every dialog.
  project.Clear();
  project.m_type = kTypeImageStitching;
  struct Case {
    std::function<std::unique_ptr<QDialog>()> make;
    const char* subject;
  };
  // Each case builds a fresh dialog only when its turn comes. The unique_ptr destroys it at the
  // end of that iteration, so dialogs never overlap.
  std::vector<Case> cases = {
      {[] { return std::make_unique<CNewProjectDlg>(); }, "New Project"},
      {[&] { return std::make_unique<CInfoGatheringDlg>(project); }, "Information"},
      {[&] { return std::make_unique<CPhotoOrganizationDlg>(project); }, "Photo organization"},
      {[] { return std::make_unique<CSchedulerDlg>(ScheduleFields{}); }, "Scheduler"},
      {[] { return std::make_unique<CScanSettingsDlg>(ParseScannerSettings("mode\tGray\tGray\tColor\n"), ScanChoices{}); },
       "Scanning"},
      {[&] { return std::make_unique<CAutoStitchSettingsDlg>(project, std::function<void()>{}); },
       "Automatic Stitching"},
      {[] { return std::make_unique<CQuickTimeMissingDlg>(); }, "QuickTime VR"},
  };
  const NumberingDialogText* numbering = NumberingDialogTexts();
  // One case per numbering dialog text. [&, i] copies the index into each factory; capturing the
  // loop variable by reference would leave every factory with the last index. A templateId of 141
  // expects "Image Numbering"; any other id expects "Photo Numbering".
  for (int i = 0; i < kNumberingDialogCount; ++i)
    cases.push_back({[&, i] { return std::make_unique<CNumberingDlg>(numbering[i], project, 1); },
                     numbering[i].templateId == 141 ? "Image Numbering" : "Photo Numbering"});
  int buttons = 0;
  std::vector<std::string> withButton;
  for (const Case& c : cases) {
    std::unique_ptr<QDialog> dialog = c.make();
    dialog->show();
    // Makes the dialog Qt's active window, so the F1 sent later reaches its focus widget.
    QApplication::setActiveWindow(dialog.get());
    test::ProcessEventsFor(5);
    const std::string name = dialog->windowTitle().toStdString();
    HelpService::Instance().CloseWindow();
    QAbstractButton* button = nullptr;
    // Only a Help button inside a QDialogButtonBox is found. A Help button placed elsewhere is
    // neither clicked nor counted.
    if (auto* box = dialog->findChild<QDialogButtonBox*>()) button = box->button(QDialogButtonBox::Help);
    if (button) {
      ++buttons;
      withButton.push_back(c.subject);
      ClickOn(button);
      ExpectTopic(c.subject, name + ": Help button");
    }
    HelpService::Instance().CloseWindow();
    QApplication::setActiveWindow(dialog.get());
    // F1 goes to the dialog's focused widget, or to the dialog itself when nothing has focus. This
    // step runs for every dialog, including those without a Help button.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog.get(), Qt::Key_F1);
    // F1 is sent to every dialog, but the topic is checked for all of them except the QuickTime VR
    // one.
    if (std::string(c.subject) != "QuickTime VR") ExpectTopic(c.subject, name + ": F1");
    dialog->hide();
  }
  // At least ten of the cases must show a Help button. The subjects that had one are printed on
  // failure.
  EXPECT_GE(buttons, 10) << ::testing::PrintToString(withButton);
}

// The table of registered topics: every one names a page of the collection.
TEST_F(HelpContexts, EveryRegisteredTopicHasAPageInTheCollection) {
  CompiledHelp help;
  ASSERT_EQ(Start(), -1);
  // Called before Contexts() is read, so the table checked includes whatever topics it adds.
  AddDialogHelpPages();
  const std::vector<int> contexts = HelpService::Instance().Contexts();
  EXPECT_GE(contexts.size(), 15u);
  for (int context : contexts) {
    HelpService::Instance().ShowContext(context);
    SCOPED_TRACE(context);
    // The whole page name, fragment included, must equal the page the table names for this
    // context.
    EXPECT_EQ(HelpService::Instance().CurrentPage(), HelpService::Instance().PageNameFor(context));
    EXPECT_EQ(ShownText().indexOf("There is no help for this topic."), -1);
  }
}

TEST_F(HelpContexts, TheWindowHasContentsIndexSearchAndGoesBackAndForward) {
  CompiledHelp help;
  ASSERT_EQ(Start(), -1);
  frame().RunCommand(kCmdHelpTopics);
  HelpWindow* window = HelpService::Instance().Viewer();
  ASSERT_NE(window, nullptr);
  QHelpEngine* engine = window->Engine();
  ASSERT_NE(engine, nullptr);
  QTabWidget* tabs = window->Tabs();
  // Exactly three tabs, checked with their mnemonic markers in this order.
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), "&Contents");
  EXPECT_EQ(tabs->tabText(1), "&Index");
  EXPECT_EQ(tabs->tabText(2), "&Search");
  // The contents are made in the background.
  for (int i = 0; i < 200 && engine->contentModel()->rowCount() == 0; ++i) test::ProcessEventsFor(10);
  // Polls up to 200 times with 10 ms pauses until the content model fills. It then needs exactly
  // one top-level entry with at least 15 children under it.
  ASSERT_EQ(engine->contentModel()->rowCount(), 1);
  EXPECT_GE(engine->contentModel()->rowCount(engine->contentModel()->index(0, 0)), 15);

  // A link followed, then Back, Forward and Home from the tool bar.
  ASSERT_EQ(HelpService::Instance().CurrentPage(), "index.html");
  // The browser takes focus first, so the link follow below starts from the page itself.
  window->Browser()->setFocus();
  // Emitting anchorClicked follows a relative link without needing to know where the link is
  // drawn.
  emit window->Browser()->anchorClicked(QUrl("getting-started.html"));
  EXPECT_EQ(HelpService::Instance().CurrentPage(), "getting-started.html");
  auto action = [window](const char* name) { return window->findChild<QAction*>(name); };
  ASSERT_TRUE(action("HelpBack")->isEnabled());
  // Back returns to index.html and Forward to getting-started.html. Home goes to index.html
  // whatever the history holds.
  action("HelpBack")->trigger();
  EXPECT_EQ(HelpService::Instance().CurrentPage(), "index.html");
  action("HelpForward")->trigger();
  EXPECT_EQ(HelpService::Instance().CurrentPage(), "getting-started.html");
  action("HelpHome")->trigger();
  EXPECT_EQ(HelpService::Instance().CurrentPage(), "index.html");

  // The index narrows to the word typed, and Enter opens its page.
  tabs->setCurrentIndex(1);
  // Waits for the index model to fill before typing, as the contents are waited for above.
  for (int i = 0; i < 200 && engine->indexModel()->rowCount() == 0; ++i) test::ProcessEventsFor(10);
  QApplication::setActiveWindow(window);
  test::ProcessEventsFor(5);
  QLineEdit* filter = window->IndexFilter();
  // Switching away and back makes a real tab change happen while the window is active, which is
  // what should move focus to the filter.
  tabs->setCurrentIndex(0);
  tabs->setCurrentIndex(1);
  EXPECT_EQ(QApplication::focusWidget(), filter) << "the Index tab takes the keyboard to its field";
  // Typing narrows the index. Return then opens the page of the entry that remains.
  QTest::keyClicks(filter, "Flag Assistant");
  QTest::keyClick(filter, Qt::Key_Return);
  test::ProcessEventsFor(5);
  EXPECT_EQ(HelpService::Instance().CurrentPage(), "flag-assistant.html");

  // The full-text search finds the page that explains a numbering failure.
  QHelpSearchEngine* search = engine->searchEngine();
  // The spy is made before the Search tab is chosen, so an indexingFinished emitted by that switch
  // is not missed. The wait allows up to 20 seconds.
  QSignalSpy indexed(search, &QHelpSearchEngine::indexingFinished);
  tabs->setCurrentIndex(2);
  ASSERT_TRUE(indexed.wait(20000));
  // The collection may be indexed twice (once when it is opened): a search
  // made during the second indexing finds nothing yet, and is made again.
  std::set<QString> pages;
  // Up to 50 attempts. Each waits up to 20 s for searchingFinished and pauses 100 ms if nothing
  // was found.
  for (int attempt = 0; attempt < 50 && pages.empty(); ++attempt) {
    QSignalSpy found(search, &QHelpSearchEngine::searchingFinished);
    search->search("consecutive");
    ASSERT_TRUE(found.wait(20000));
    for (const QHelpSearchResult& r : search->searchResults(0, search->searchResultCount()))
      pages.insert(r.url().fileName());
    if (pages.empty()) test::ProcessEventsFor(100);
  }
  // The set holds each page once, so count() is 0 or 1.
  EXPECT_TRUE(pages.count("messages.html")) << "results: " << pages.size();

  // Esc puts the window away.
  QApplication::setActiveWindow(window);
  test::ProcessEventsFor(5);
  // Escape goes to the focused widget, or to the window when nothing has focus, and must hide the
  // help window.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
}

// ---------------------------------------------------------------- link check

QStringList HelpPages() {
  // Only the top-level *.html files of the source directory are listed, by file name alone. The
  // pictures folder is not searched.
  QStringList pages;
  for (const QFileInfo& f : QDir(kHelpSources).entryInfoList({"*.html"}, QDir::Files)) pages << f.fileName();
  return pages;
}

// Returns an empty string when the file cannot be opened. A missing page then fails the contains
// checks instead of stopping the test.
QString ReadText(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

TEST(HelpLinks, EveryLinkAndPictureOfEveryPageResolves) {
  const QStringList pages = HelpPages();
  // The test needs at least 35 source pages before it checks any link.
  ASSERT_GE(pages.size(), 35);
  // Captures the value of every double-quoted href or src attribute. Attributes in single quotes
  // are not matched.
  const QRegularExpression reference("(?:href|src)=\"([^\"]*)\"");
  int checked = 0;
  for (const QString& page : pages) {
    const QString text = ReadText(kHelpSources + "/" + page);
    EXPECT_TRUE(text.contains("<title>")) << page.toStdString();
    for (auto it = reference.globalMatch(text); it.hasNext();) {
      const QString target = it.next().captured(1);
      SCOPED_TRACE(page.toStdString() + " -> " + target.toStdString());
      // An empty target stops the check of this page at once.
      ASSERT_FALSE(target.isEmpty());
      // Web and mail links are not checked against files.
      if (target.startsWith("http://") || target.startsWith("https://") || target.startsWith("mailto:")) continue;
      const QString file = target.section('#', 0, 0);
      // section('#', 1) is everything after the first '#'. "saving.html#jpeg" gives file
      // "saving.html" and fragment "jpeg". "#top" gives an empty file, so the current page is
      // searched.
      const QString fragment = target.section('#', 1);
      const QString path = file.isEmpty() ? kHelpSources + "/" + page : kHelpSources + "/" + file;
      ASSERT_TRUE(QFileInfo(path).isFile());
      if (!fragment.isEmpty()) {
        // The anchor must appear as id="…" in double quotes in the target file.
        EXPECT_TRUE(ReadText(path).contains("id=\"" + fragment + "\"")) << "anchor " << fragment.toStdString();
      }
      ++checked;
    }
  }
  // More than 150 local references must have been checked across all pages.
  EXPECT_GT(checked, 150);
}

// The collection's table of contents and index name pages that exist, every
// page is in the contents, and every page and picture is in the compiled
// collection.
TEST(HelpLinks, TheCollectionHoldsEveryPageAndPicture) {
  // The help project file lists the table of contents as section elements and the index as keyword
  // elements.
  QFile project(kHelpSources + "/rovane.qhp");
  ASSERT_TRUE(project.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&project);
  std::set<QString> inContents;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    // Only section and keyword start elements are examined. The target page of each is in its ref
    // attribute.
    if (xml.name() != u"section" && xml.name() != u"keyword") continue;
    const QString ref = xml.attributes().value("ref").toString();
    const QString file = ref.section('#', 0, 0);
    EXPECT_TRUE(QFileInfo::exists(kHelpSources + "/" + file)) << ref.toStdString();
    // Index keywords are only checked to exist. Only sections count as being in the contents.
    if (xml.name() == u"section") inContents.insert(file);
  }
  // A parse error also ends the loop through atEnd(), so the error is checked after it.
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  for (const QString& page : HelpPages()) EXPECT_TRUE(inContents.count(page)) << page.toStdString() << " not in the contents";

  // The built collection is copied so the engine reads files the test owns. The temporary
  // directory removes them at the end.
  QTemporaryDir copy;
  ASSERT_TRUE(QFile::copy(kBuiltHelp + "/rovane.qhc", copy.filePath("rovane.qhc")));
  ASSERT_TRUE(QFile::copy(kBuiltHelp + "/rovane.qch", copy.filePath("rovane.qch")));
  QHelpEngineCore engine(copy.filePath("rovane.qhc"));
  ASSERT_TRUE(engine.setupData());
  const QString root = QString("qthelp://%1/doc/").arg(kHelpNamespace);
  QStringList files = HelpPages();
  for (const QFileInfo& f : QDir(kHelpSources + "/pictures").entryInfoList({"*.png"}, QDir::Files))
    files << "pictures/" + f.fileName();
  for (const QString& file : files) {
    // fileData gives the stored bytes. A file missing from the collection gives empty data, which
    // differs from any non-empty source.
    const QByteArray inCollection = engine.fileData(QUrl(root + file));
    QFile source(kHelpSources + "/" + file);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Byte-for-byte equality, so a collection built from older sources fails here.
    EXPECT_EQ(inCollection, source.readAll()) << file.toStdString();
  }
}

// ---------------------------------------------------------------- text check

// Texts a widget shows: labels, buttons, titles, tips, list entries, tabs.
void CollectTexts(const QWidget* root, std::vector<std::string>& texts) {
  // Empty strings are skipped, so widgets with no tip or title add nothing.
  auto add = [&texts](const QString& s) {
    if (!s.isEmpty()) texts.push_back(s.toStdString());
  };
  add(root->windowTitle());
  // findChildren searches the whole tree, so hidden widgets and pages that are not current are
  // collected too.
  for (const QWidget* w : root->findChildren<const QWidget*>()) {
    add(w->toolTip());
    add(w->whatsThis());
    add(w->statusTip());
    if (auto* l = qobject_cast<const QLabel*>(w)) add(l->text());
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) add(b->text());
    if (auto* g = qobject_cast<const QGroupBox*>(w)) add(g->title());
    if (auto* c = qobject_cast<const QComboBox*>(w))
      for (int i = 0; i < c->count(); ++i) add(c->itemText(i));
    if (auto* t = qobject_cast<const QTabWidget*>(w))
      for (int i = 0; i < t->count(); ++i) add(t->tabText(i));
    if (auto* e = qobject_cast<const QLineEdit*>(w)) add(e->placeholderText());
    if (auto* m = qobject_cast<const QMenu*>(w)) add(m->title());
  }
  // The actions of menus and tool bars anywhere under the root, with their texts and tips.
  for (const QAction* a : root->findChildren<const QAction*>()) {
    add(a->text());
    add(a->statusTip());
    add(a->toolTip());
  }
}

// Desktop fixture for the text check. Start() is called partway through the test, after the
// dialogs that need no main window.
class TextCheck : public test::DesktopTest {};

TEST_F(TextCheck, NoTextNamesWindowsFilesAnotherMakerOrTheOldMisspellings) {
  // Each word is found by std::string::find, which is a case-sensitive substring test, in every
  // collected text.
  const char* const forbidden[] = {".dll", "C:\\", "Halvercrest", "Cammand", "Custum", "colomn", "Qo_math",
                                   // Scanning goes through SANE, not TWAIN; no VGA card, no Apple website here.
                                   "TWAIN", "twain", "Source manager", "Data Source", "DSM", "VGA card", "Apple",
                                   // Plain English and the formats' own spelling.
                                   "occured", "ajusted", "It can any", "Image ?", "MacIntosh", "PhotoShop", "Tiff",
                                   "Hour(", "( 1 -12", "( 0 - 59",
                                   // One truth for the JPEG factor (0 is the best).
                                   "lossless (when supported)", "2 (best", "2 is the best", "0 or 1 (the best",
                                   "/c:2-255"};
  // Texts that are wrong as a whole (a right text holds them).
  const char* const wholeForbidden[] = {"Save as default option"};
  // Texts grouped by the name of where they come from. The name appears in failure messages, and
  // every group must end up with at least one text.
  std::map<std::string, std::vector<std::string>> sources;

  // Every status message, the program's own codes and the imaging layer's.
  for (int code = -200; code <= 200; ++code) {
    // One message per code from -200 to 200. Succeed() after each read clears the status before
    // the next code.
    g_errorStatus.Fail(code, 7);
    sources["status messages"].push_back(g_errorStatus.GetMessageText());
    g_errorStatus.Succeed();
  }
  // The command line's help, printed and shown.
  sources["command-line help"] = CommandLineHelpTexts();
  // The command line's help window, built only for its texts.
  CCommandLineHelpDlg lineHelp;
  CollectTexts(&lineHelp, sources["command-line help window"]);
  // Opening projects.
  sources["project opening"] = {kNotProjectFileText, kUnsupportedProjectText, kProjectFormatProblemText};
  // Every help page.
  for (const QString& page : HelpPages()) sources["help pages"].push_back(ReadText(kHelpSources + "/" + page).toStdString());
  // The dialogs.
  CProject project;
  // A cleared photo-stitching project, shared by the dialogs built below.
  project.Clear();
  project.m_type = kTypePhotoStitching;
  // Dialogs are kept alive in this vector until their texts are collected after the last one is
  // built.
  std::vector<std::unique_ptr<QWidget>> dialogs;
  dialogs.push_back(std::make_unique<CNewProjectDlg>());
  dialogs.push_back(std::make_unique<CInfoGatheringDlg>(project));
  dialogs.push_back(std::make_unique<CPhotoOrganizationDlg>(project));
  dialogs.push_back(std::make_unique<CSchedulerDlg>(ScheduleFields{}));
  dialogs.push_back(std::make_unique<CAutoStitchSettingsDlg>(project, std::function<void()>{}));
  dialogs.push_back(std::make_unique<CQuickTimeMissingDlg>());
  dialogs.push_back(std::make_unique<CQtvrOptionsDlg>());
  dialogs.push_back(std::make_unique<CAboutDlg>());
  dialogs.push_back(std::make_unique<CLensResultDlg>());
  dialogs.push_back(std::make_unique<CNewStockLensDlg>(project));
  dialogs.push_back(std::make_unique<CSaveStockLensDlg>(project));
  // One options dialog for each save type, all with 24 bits.
  for (int type : {kSaveJpeg, kSaveTiff, kSaveTiffG4}) {
    SaveSettings settings;
    settings.bits = 24;
    dialogs.push_back(std::make_unique<CFormatOptionsDlg>(SaveOptionsModel(settings, type), "/tmp/result.jpg"));
  }
  dialogs.push_back(std::make_unique<CDitheringDlg>(0));
  const NumberingDialogText* numbering = NumberingDialogTexts();
  for (int i = 0; i < kNumberingDialogCount; ++i)
    dialogs.push_back(std::make_unique<CNumberingDlg>(numbering[i], project, 1));
  for (const auto& d : dialogs) CollectTexts(d.get(), sources["dialogs"]);
  // The file types offered by Save Image As and Add Images.
  {
    // The chooser records the file request and answers Cancel, so only the filter offered is kept.
    test::ScriptedFileChooser chooser;
    chooser.QueueCancel();
    SaveSettings settings;
    AskSaveTarget(nullptr, "result", settings, true);
    for (const auto& r : chooser.requests) sources["file types"].push_back(r.request.filter.toStdString());
  }
  // The main window and the project window of every kind, with every page.
  ASSERT_EQ(Start(), -1);
  // The main window's texts are collected again after each new project, so each kind's project
  // window pages are included. Repeated texts do no harm.
  for (NewProjectKind kind : {NewProjectKind::ImageStitching, NewProjectKind::PhotoStitching,
                              NewProjectKind::Wrapping360, NewProjectKind::LensWizard, NewProjectKind::Cropping}) {
    NewProject(kind);
    CollectTexts(&frame(), sources["main and project windows"]);
  }
  {
    // As above, the chooser only records the Add Images request and cancels it.
    test::ScriptedFileChooser chooser;
    chooser.QueueCancel();
    QAction* add = nullptr;
    // Finds the action by its text without mnemonic markers. If several match, the last one is
    // kept.
    for (QAction* a : frame().findChildren<QAction*>())
      if (a->text().remove('&').startsWith("Add Images")) add = a;
    ASSERT_NE(add, nullptr);
    add->trigger();
    for (const auto& r : chooser.requests) sources["file types"].push_back(r.request.filter.toStdString());
  }
  // And the README, which states the same command line.
  std::ifstream readme(ROVANE_SOURCE_DIR "/README.md");
  // The whole README becomes one text. A missing file still gives one entry, the empty string.
  std::stringstream readmeText;
  readmeText << readme.rdbuf();
  sources["README"] = {readmeText.str()};

  size_t texts = 0;
  for (const auto& [source, list] : sources) {
    EXPECT_FALSE(list.empty()) << source;
    for (const std::string& text : list) {
      ++texts;
      for (const char* word : forbidden)
        EXPECT_EQ(text.find(word), std::string::npos) << source << " says \"" << word << "\" in: " << text;
      // A whole-text match only. A longer text that contains the phrase passes.
      for (const char* whole : wholeForbidden) EXPECT_NE(text, whole) << source;
    }
  }
  EXPECT_GT(texts, 500u);
  // Exactly two filters: one from Save Image As and one from Add Images.
  EXPECT_EQ(sources["file types"].size(), 2u);

  // The JPEG factor, one truth: the save dialog, the help pages, /help and
  // the README give the same range and the same best value, and the two
  // roads hold a value outside the range at the same ends.
  const std::string range = CompressionRangeText();
  EXPECT_EQ(range, "0-255");
  const std::string kept = "every color sample kept";
  {
    // A JPEG options dialog of its own, checked apart from the dialogs above.
    SaveSettings settings;
    settings.bits = 24;
    CFormatOptionsDlg jpeg(SaveOptionsModel(settings, kSaveJpeg), "/tmp/result.jpg");
    std::vector<std::string> texts;
    CollectTexts(&jpeg, texts);
    bool factorText = false;
    // rfind(x, 0) == 0 tests whether the text starts with x. The factor text must begin with the
    // best-quality line and also contain the 255 line.
    for (const std::string& text : texts)
      if (text.rfind("0 = best quality, " + kept + "\n", 0) == 0) {
        factorText = true;
        EXPECT_NE(text.find("\n255 = maximum lossy compression"), std::string::npos) << text;
      }
    EXPECT_TRUE(factorText);
  }
  bool helpLine = false;
  for (const std::string& line : CommandLineHelpTexts())
    if (line.rfind("/c:", 0) == 0) {
      // Every help line that starts with "/c:" must give the range, the best value and the
      // kept-samples wording, and must not name 256.
      helpLine = true;
      EXPECT_NE(line.find("between 0 and 255"), std::string::npos) << line;
      EXPECT_NE(line.find("0 is the best quality"), std::string::npos) << line;
      EXPECT_NE(line.find(kept), std::string::npos) << line;
      EXPECT_EQ(line.find("256"), std::string::npos) << line;
    }
  EXPECT_TRUE(helpLine);
  EXPECT_NE(readmeText.str().find("[/c:" + range + "]"), std::string::npos);
  EXPECT_NE(readmeText.str().find("One factor from 0 to 255, the same in the Save Image As options and in `/c:`"),
            std::string::npos);
  EXPECT_NE(readmeText.str().find("0 is\nthe best quality this libjpeg gives (quality 100 with " + kept),
            std::string::npos);
  // Turns a help page into plain text with whitespace runs, line breaks included, collapsed to
  // single spaces. This lets a sentence wrapped in the source match.
  const auto plain = [](const QString& page) {
    QTextDocument d;
    d.setHtml(ReadText(kHelpSources + "/" + page));
    return d.toPlainText().simplified();
  };
  const QString commandPage = plain("command-line.html"), savingPage = plain("saving.html");
  EXPECT_TRUE(commandPage.contains(QString::fromStdString("[/c:" + range + "]")));
  EXPECT_TRUE(commandPage.contains("between 0 and 255"));
  EXPECT_TRUE(commandPage.contains("0 is the best quality (JPEG quality 100 with every color sample kept"));
  EXPECT_TRUE(savingPage.contains("the compression factor, from 0 to 255. 0 gives the best picture (JPEG quality "
                                  "100 with every color sample kept"));
  // The saving page must also say that the command line takes the same factor.
  EXPECT_TRUE(savingPage.contains("takes the same factor"));
  // The parser and the dialog: 1 is taken as 2, outside values held at the
  // nearest end.
  for (const auto& [given, taken] : std::vector<std::pair<std::string, int>>{{"0", 0},
                                                                              {"1", 2},
                                                                              {"2", 2},
                                                                              {"255", 255},
                                                                              {"100000", 255},
                                                                              {"-3", 0}}) {
    // Each pair gives the written value and the factor expected in use: "1" becomes 2, "100000"
    // becomes 255 and "-3" becomes 0.
    CProjectCommandLineInfo info;
    info.ParseArguments({"p.rvp", "r", "/f:jpg", "/c:" + given});
    ASSERT_TRUE(info.ApplyOutputOptions(true));
    // QualityFactorInUse is applied to both roads, so the parser and the dialog are compared on
    // the factor actually used.
    EXPECT_EQ(QualityFactorInUse(info.qualityFactor), taken) << given;
    SaveSettings settings;
    settings.bits = 24;
    SaveOptionsModel model(settings, kSaveJpeg);
    // Editing and then leaving the field, as a person typing and moving on. The held value is read
    // only after leaving.
    model.EditQuality(given);
    model.LeaveQuality();
    EXPECT_EQ(QualityFactorInUse(model.Settings().quality), taken) << given;
  }
  // No backtick strays into a placeholder.
  for (const std::string& line : CommandLineHelpTexts()) EXPECT_EQ(line.find('`'), std::string::npos) << line;
}

}  // namespace
}  // namespace rovane

namespace rovane {
namespace {

// Every message a run or a command can end with is explained on the messages
// page: the page quotes the beginning of each.
TEST(HelpMessages, EveryStatusMessageIsExplained) {
  // The messages page as plain text with whitespace collapsed, so quotes that wrap in the source
  // still match.
  QTextDocument page;
  page.setHtml(ReadText(kHelpSources + "/messages.html"));
  const QString explained = page.toPlainText().simplified();
  int messages = 0;
  // Codes from -100 to 100. Each message is read while the code is set, then cleared.
  for (int code = -100; code <= 100; ++code) {
    g_errorStatus.Fail(code, 0);
    const std::string text = g_errorStatus.GetMessageText();
    g_errorStatus.Succeed();
    const std::string frame = "The following error has been detected:\n";
    // A text no longer than the header line has no body and is skipped without being counted.
    if (text.size() <= frame.size()) continue;
    const std::string body = text.substr(frame.size());
    // Only the first line of the body, simplified and cut to 40 characters, must appear on the
    // page. A 60-character opening line is checked by its first 40 characters.
    const QString opening = QString::fromStdString(body.substr(0, body.find('\n'))).simplified().left(40);
    EXPECT_TRUE(explained.contains(opening)) << "code " << code << ": \"" << opening.toStdString() << "\"";
    ++messages;
  }
  // More than 60 codes must have produced a message body.
  EXPECT_GT(messages, 60);
}

}  // namespace
}  // namespace rovane
