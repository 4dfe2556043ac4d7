// The project window: its pages per project type, Help, the way refreshes
// reach the pages, its place and size, its context menu, and closing it.
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include "imagewin/Globals.h"
#include "imagewin/ImageChildFrame.h"
#include "imagewin/ImageViewTool.h"
#include "shell/project/ProjectDocument.h"
#include "shell/project/ProjectWindow.h"
#include "shell/project/PropImages.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

using test::DesktopTest;

// Drives the project window through the desktop fixture. Each test opens an empty project of one
// type with Open, checks the tab captions, Help, refresh routing, geometry or context menu, then
// closes the project and pumps events so the next case starts with no project window. Open clears
// the global g_project and sets its type before CreateProjectWindow, so the pages built follow
// that global. The closing tests share a fixture that leaves a modified result window and a
// modified two-image project. They queue the notifier's answers in the order the questions come:
// the result first, the project second.
class ProjectWindowTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    // Every test needs the main window running; a Start result other than -1 aborts the test
    // before any window is touched.
    ASSERT_EQ(Start(), -1);
  }
  // A project window for an empty project of `type`.
  CProjectView& Open(int type) {
    // The window takes its project type from the global g_project, so the project is cleared and
    // typed before the window is made; a previous case's images or type would otherwise change the
    // pages built.
    g_project.Clear();
    g_project.m_type = type;
    frame().CreateProjectWindow(std::make_unique<CProjectDoc>());
    // Lets the window build and lay out its pages before the view is handed back.
    test::ProcessEventsFor(10);
    return *frame().ProjectView();
  }
  std::vector<QString> Captions(const CProjectView& view) {
    std::vector<QString> captions;
    // A view with no tab sheet, as for kTypeNone, yields an empty list instead of dereferencing
    // null.
    if (!view.Sheet()) return captions;
    for (int i = 0; i < view.Sheet()->count(); ++i) captions.push_back(view.Sheet()->tabText(i));
    return captions;
  }
};

TEST_F(ProjectWindowTest, EachTypeHasItsPagesInOrder) {
  // The degree sign is not ASCII, so this caption is built from UTF-8 explicitly.
  const QString wrapping = QString::fromUtf8("360° wrapping");
  const std::vector<QString> three = {"Overview", "Images", "Options"};
  const struct {
    int type;
    std::vector<QString> captions;
  } cases[] = {
      {kTypeImageStitching, three},
      {kTypePhotoStitching, {"Overview", "Images", "Lens Selection", "Options", wrapping}},
      {kTypeLensWizard2, three},
      {kTypeLensWizard3, three},
      {kTypeCropping, three},
      {kType360Wrapping, three},
      {kTypeNone, {}},
  };
  // Each case closes its project and pumps events, so the next Open starts from no project window.
  for (const auto& c : cases) {
    CProjectView& view = Open(c.type);
    EXPECT_EQ(Captions(view), c.captions) << "type " << c.type;
    // kTypeNone is the only type here without a Help button and without an Images page.
    EXPECT_EQ(view.HelpButton() != nullptr, c.type != kTypeNone);
    EXPECT_EQ(view.ImagesPage() != nullptr, c.type != kTypeNone);
    frame().CloseProject();
    test::ProcessEventsFor(10);
  }
}

TEST_F(ProjectWindowTest, HelpOpensTheActivePagesTopic) {
  const struct {
    int type, tab, context;
  } cases[] = {
      {kTypePhotoStitching, 3, 0x200F6}, {kTypeImageStitching, 0, 0x200F0}, {kTypeImageStitching, 1, 0x200EF},
      {kTypeCropping, 2, 0x200F7},       {kType360Wrapping, 0, 0x2011E},
  };
  for (const auto& c : cases) {
    CProjectView& view = Open(c.type);
    view.Sheet()->setCurrentIndex(c.tab);
    // Clearing the history right before the click means exactly one topic must be recorded: the
    // one for the selected tab.
    HelpService::Instance().ClearHistory();
    QTest::mouseClick(view.HelpButton(), Qt::LeftButton);
    EXPECT_EQ(HelpService::Instance().History(), (std::vector<int>{c.context})) << c.type << " tab " << c.tab;
    frame().CloseProject();
    test::ProcessEventsFor(10);
  }
  // The Images page has its own help page.
  EXPECT_TRUE(QFileInfo::exists(ROVANE_BINARY_DIR "/share/rovane/help/images-page.html"));
  // With no pages there is no active page, and the help context is 0.
  EXPECT_EQ(Open(kTypeNone).HelpContext(), 0);
}

// A page that writes down its refreshes.
class RecordingPage : public CProjectPage {
 public:
  // Keeps a reference to the test's log, which must outlive every page made from it.
  RecordingPage(CProjectView& view, const PageEntry& entry, std::vector<std::pair<int, int>>& log)
      : CProjectPage(view, entry), m_log(log) {}
  // Logs only the page's template id and the code; the index, argument and image are ignored.
  void Refresh(RefreshCode code, int, int, const CRasterImage*) override {
    m_log.push_back({Entry().templateId, static_cast<int>(code)});
  }

 private:
  std::vector<std::pair<int, int>>& m_log;
};

TEST_F(ProjectWindowTest, RefreshesReachThePagesTheirCodesName) {
  std::vector<std::pair<int, int>> log;
  // Pages with these template ids are built as RecordingPage, so their refreshes land in the log.
  // Each case's reached list names the recording pages that project type has. For example, Photo
  // Stitching reaches only 302 and 371.
  const std::vector<int> recorded = {240, 244, 286, 285, 302, 324, 246, 371, 241, 247};
  for (int id : recorded)
    RegisterPageMaker(id, [&log](CProjectView& v, const PageEntry& s) { return new RecordingPage(v, s, log); });
  const struct {
    int type, code;
    std::vector<std::pair<int, int>> reached;
  } cases[] = {
      {kType360Wrapping, 0, {{286, 0}}},
      {kTypePhotoStitching, 0, {{302, 0}, {371, 0}}},
      {kTypeCropping, 0, {{241, 0}, {247, 0}}},
      {kTypeImageStitching, 0, {{240, 0}}},
  };
  for (const auto& c : cases) {
    Open(c.type);
    log.clear();
    // The fixture's record of what the project document announced is kept apart from the page log
    // and is cleared here too.
    clearRefreshes();
    frame().RefreshPages(static_cast<RefreshCode>(c.code));
    EXPECT_EQ(log, c.reached) << "type " << c.type;
    // The image codes go to the Images page alone.
    log.clear();
    // Codes 1 to 7 are image changes. None reaches a RecordingPage, yet together with the code 0
    // above they make eight announcements on the document.
    for (int code = 1; code <= 7; ++code) frame().RefreshPages(static_cast<RefreshCode>(code), 0, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(refreshes().size(), 8u);
    frame().CloseProject();
    test::ProcessEventsFor(10);
  }
  // Unregisters the makers so later tests get the normal pages; the makers capture log by
  // reference and must not outlive this test.
  for (int id : recorded) RegisterPageMaker(id, nullptr);
}

TEST_F(ProjectWindowTest, ChangesAreAnnouncedOnTheProjectDocument) {
  Open(kTypeImageStitching);
  QSignalSpy options(&frame().Project(), &ProjectDocument::optionsChanged);
  QSignalSpy images(&frame().Project(), &ProjectDocument::imagesChanged);
  frame().RefreshPages(RefreshCode::Options);
  // NotifyProjectManager shows up as the first imagesChanged, with code 7, while the Options
  // refresh raises only optionsChanged.
  frame().NotifyProjectManager();
  // The ImageMoved refresh carries index 2 into the second ImageChange.
  frame().RefreshPages(RefreshCode::ImageMoved, 2, 0);
  EXPECT_EQ(options.count(), 1);
  ASSERT_EQ(images.count(), 2);
  EXPECT_EQ(static_cast<int>(images.at(0).at(0).value<ImageChange>().code), 7);
  EXPECT_EQ(images.at(1).at(0).value<ImageChange>().index, 2);
}

TEST_F(ProjectWindowTest, TheWindowSitsTopLeftAndFitsTheSheetWithHelpBelow) {
  // Photo Stitching is used for its five-page sheet.
  CProjectView& view = Open(kTypePhotoStitching);
  CProjectChildFrame* window = frame().ProjectFrame();
  EXPECT_EQ(window->pos(), QPoint(0, 0));
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  const QRect sheet = view.Sheet()->geometry();
  const QRect help = view.HelpButton()->geometry();
  EXPECT_EQ(sheet.topLeft(), QPoint(0, 0));
  // The Help button is right-aligned 7 pixels in from the sheet's right edge and starts on the row
  // right below it. The logo sits at x 10 on the same row.
  EXPECT_EQ(help.right(), sheet.right() - 7);
  EXPECT_EQ(help.top(), sheet.bottom() + 1);
  EXPECT_EQ(view.Logo()->geometry(), QRect(10, sheet.bottom() + 1, 161, 27));
  // The view's height is the sheet, plus the Help row, plus a 7-pixel bottom margin.
  EXPECT_EQ(view.height(), sheet.height() + help.height() + 7);
  EXPECT_EQ(view.HelpButton()->text(), "Help");
  // The window shows its view whole.
  EXPECT_GE(window->contentsRect().width(), view.width());
  EXPECT_GE(window->contentsRect().height(), view.height());
  // The view's origin lands on the frame's content origin.
  EXPECT_EQ(view.mapTo(window, QPoint(0, 0)), window->contentsRect().topLeft());
}

TEST_F(ProjectWindowTest, RightClickShowsTheProjectMenuOnEveryPageButTheSecondPhotoOptions) {
  CProjectView& view = Open(kTypePhotoStitching);
  for (int tab = 0; tab < view.Sheet()->count(); ++tab) {
    view.Sheet()->setCurrentIndex(tab);
    QWidget* page = view.Sheet()->widget(tab);
    // The position is page-local, and the global position is mapped from it, as a real right-click
    // would give.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), page->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(page, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Tab 4, captioned 360° wrapping for Photo Stitching, opens no menu.
    if (tab == 4) {
      EXPECT_EQ(menu, nullptr);
      continue;
    }
    ASSERT_NE(menu, nullptr) << "tab " << tab;
    std::vector<QString> texts;
    // Separators are skipped, so only command texts, mnemonics included, are compared.
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) texts.push_back(a->text());
    EXPECT_EQ(texts, (std::vector<QString>{"&New Project...", "&Open Project...", "&Save Project",
                                            "Save Project &As...", "Add I&mages...", "Op&en All Images", "&Execute",
                                            "S&top Execution"}));
    // Closing the popup and pumping events keeps it from being taken for the next tab's menu.
    menu->close();
    test::ProcessEventsFor(10);
  }
}

TEST_F(ProjectWindowTest, PrintingAndCopyAreOffWhileTheProjectWindowIsActive) {
  NewProject(NewProjectKind::ImageStitching);
  AddImages({MakeImage("a.bmp")});
  // An image window is made active first, so switching to the project frame is a real change of
  // active window, with command states updated after each switch.
  frame().MdiArea()->setActiveSubWindow(frame().ImageDocuments()[0]->Frame());
  frame().UpdateCommandStates();
  frame().MdiArea()->setActiveSubWindow(frame().ProjectFrame());
  frame().UpdateCommandStates();
  EXPECT_TRUE(frame().ProjectWindowActive());
  // Every print command and Copy must be disabled.
  for (int id : {kCmdPrint, kCmdPrintDirect, kCmdPrintPreview, kCmdPrintSetup, kCmdCopy})
    EXPECT_FALSE(frame().Action(id)->isEnabled()) << id;
}

// Builds the state that makes a close ask two questions: a modified result window and a modified
// two-image project. g_lastMovedFlag is set to 3, so a full close can be seen resetting it to -1.
class ClosingTheProjectWindow : public ProjectWindowTest {
 protected:
  void SetUp() override {
    ProjectWindowTest::SetUp();
    NewProject(NewProjectKind::ImageStitching);
    AddImages({MakeImage("a.bmp"), MakeImage("b.bmp")});
    // A 90 by 30 result image becomes the result window through ActivateResult.
    g_project.m_resultPath = MakeImage("result.bmp", 90, 30);
    g_project.m_suffix = "result.bmp";
    frame().ActivateResult();
    ASSERT_NE(frame().ResultFrame(), nullptr);
    frame().ResultFrame()->Document().SetModifiedFlag(true);
    frame().SetProjectModified(true);
    g_lastMovedFlag = 3;
  }
  void TearDown() override {
    // Removes any save-as handler a test installed, so later tests get the default one.
    SetSaveImageAsHandler(nullptr);
    ProjectWindowTest::TearDown();
  }
  // The checks made after a refused close: the project window, the result window, both image
  // documents, the images and the project type all remain.
  void ExpectAllKept() {
    EXPECT_NE(frame().ProjectFrame(), nullptr);
    EXPECT_NE(frame().ResultFrame(), nullptr);
    EXPECT_EQ(frame().ImageDocuments().size(), 2u);
    EXPECT_EQ(g_project.GetImageCount(), 2);
    EXPECT_EQ(g_project.m_type, kTypeImageStitching);
  }
};

TEST_F(ClosingTheProjectWindow, CancelAtTheResultsQuestionKeepsEverything) {
  // Only one answer is queued. Cancel at the first question, about the result, stops the close
  // before the project question is asked.
  notifier.Queue(Notifier::Answer::Cancel);
  EXPECT_FALSE(frame().ProjectFrame()->close());
  test::ProcessEventsFor(20);
  ASSERT_EQ(notifier.Questions().size(), 1u);
  EXPECT_EQ(notifier.Questions()[0], "Save Resulting Image?");
  ExpectAllKept();
}

TEST_F(ClosingTheProjectWindow, ACancelledSaveOfTheResultKeepsEverything) {
  int asked = 0;
  // The handler counts its calls and saves nothing, so answering Yes leads to a save that does not
  // happen. The close is refused before the project question.
  SetSaveImageAsHandler([&asked](CImageDoc&) { ++asked; });  // the dialog cancelled
  notifier.Queue(Notifier::Answer::Yes);
  EXPECT_FALSE(frame().ProjectFrame()->close());
  test::ProcessEventsFor(20);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(notifier.Questions().size(), 1u);
  ExpectAllKept();
}

TEST_F(ClosingTheProjectWindow, CancelAtTheProjectsQuestionKeepsEverything) {
  // No leaves the result unsaved; Cancel at the second question then keeps the project window and
  // its images.
  notifier.Queue(Notifier::Answer::No);
  notifier.Queue(Notifier::Answer::Cancel);
  EXPECT_FALSE(frame().ProjectFrame()->close());
  test::ProcessEventsFor(20);
  ASSERT_EQ(notifier.Questions().size(), 2u);
  EXPECT_EQ(notifier.Questions()[1].rfind("Save changes to ", 0), 0u);
  EXPECT_NE(frame().ProjectFrame(), nullptr);
  EXPECT_EQ(g_project.GetImageCount(), 2);
}

TEST_F(ClosingTheProjectWindow, OtherwiseEveryWindowAndTheProjectGo) {
  // No to both questions lets the close go through. It takes every subwindow and resets the global
  // project and g_lastMovedFlag.
  notifier.Queue(Notifier::Answer::No);
  notifier.Queue(Notifier::Answer::No);
  EXPECT_TRUE(frame().ProjectFrame()->close());
  test::ProcessEventsFor(50);
  EXPECT_EQ(frame().ProjectFrame(), nullptr);
  EXPECT_EQ(frame().ProjectView(), nullptr);
  EXPECT_EQ(frame().ProjectDoc(), nullptr);
  EXPECT_EQ(frame().ResultFrame(), nullptr);
  EXPECT_TRUE(frame().ImageDocuments().empty());
  EXPECT_TRUE(frame().MdiArea()->subWindowList().isEmpty());
  EXPECT_EQ(g_project.m_type, kTypeNone);
  EXPECT_EQ(g_project.GetImageCount(), 0);
  EXPECT_EQ(g_lastMovedFlag, -1);
}

TEST_F(ClosingTheProjectWindow, CloseProjectAsksOnceAndTheWindowDoesNotAskAgain) {
  notifier.Queue(Notifier::Answer::No);
  notifier.Queue(Notifier::Answer::No);
  // Closing through the command asks the same two questions. The project window, closed as part of
  // it, does not ask them again, so the count stays at two.
  frame().RunCommand(kCmdCloseProject);
  test::ProcessEventsFor(50);
  EXPECT_EQ(notifier.Questions().size(), 2u);
  EXPECT_EQ(frame().ProjectFrame(), nullptr);
  EXPECT_EQ(g_project.m_type, kTypeNone);
  EXPECT_EQ(g_lastMovedFlag, -1);
}

}  // namespace
}  // namespace rovane
