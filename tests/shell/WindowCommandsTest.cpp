// Closing and removing windows and images, the result window, the closing
// questions of the main window, drops and the out-of-memory notice.
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <new>

#include "imagewin/ImageChildFrame.h"
#include "imagewin/ImageView.h"
#include "shell/project/ProjectWindow.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

using test::DesktopTest;

// Fixture with a.jpg and b.jpg open and the modified flag cleared, so a test can see whether a
// command sets the flag again.
class TwoImages : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    StartWithImages({"a.jpg", "b.jpg"});
    frame().SetProjectModified(false);
  }
  // Close and Remove act on the active sub-window, and UpdateCommandStates is called so that the
  // enabled and checked actions follow the new window.
  void Activate(CImageDoc* doc) {
    frame().MdiArea()->setActiveSubWindow(doc->Frame());
    frame().UpdateCommandStates();
  }
};

// While its window is closed, the first image's m_runtimeValue goes from 1 to 0 but the project
// still counts two images; Open All reopens a.jpg after b.jpg and sets the value back to 1.
TEST_F(TwoImages, CloseImageKeepsTheImageAndOpenAllBringsItBack) {
  CImage* first = g_project.GetImage(0);
  Activate(frame().ImageDocuments()[0]);
  clearRefreshes();
  frame().RunCommand(kCmdCloseImage);
  test::ProcessEventsFor(20);
  EXPECT_EQ(OpenDocumentNames(), (std::vector<std::string>{"b.jpg"}));
  EXPECT_EQ(g_project.GetImageCount(), 2);
  EXPECT_EQ(first->m_runtimeValue, 0);
  ASSERT_FALSE(refreshes().empty());
  EXPECT_EQ(refreshes()[0], (PageRefresh{1, 0, 0, nullptr}));
  frame().RunCommand(kCmdOpenAllImages);
  EXPECT_EQ(OpenDocumentNames(), (std::vector<std::string>{"b.jpg", "a.jpg"}));
  EXPECT_EQ(first->m_runtimeValue, 1);
}

// The No answer leaves the count at 2 and the project unmodified; the Yes answer removes a.jpg, so
// two questions are recorded and the second one's text is checked.
TEST_F(TwoImages, RemoveImageAsksAndNoKeepsIt) {
  Activate(frame().ImageDocuments()[0]);
  notifier.Queue(Notifier::Answer::No);
  frame().RunCommand(kCmdRemoveImage);
  EXPECT_EQ(g_project.GetImageCount(), 2);
  EXPECT_FALSE(frame().ProjectDoc()->IsModified());
  notifier.Queue(Notifier::Answer::Yes);
  frame().RunCommand(kCmdRemoveImage);
  test::ProcessEventsFor(20);
  ASSERT_EQ(notifier.Questions().size(), 2u);
  EXPECT_EQ(notifier.Questions()[1], "Do you want to remove this image from the project?");
  EXPECT_EQ(g_project.GetImageCount(), 1);
  EXPECT_EQ(g_project.GetImage(0)->m_name, "b.jpg");
  EXPECT_EQ(g_project.GetImage(0)->m_number, 1);  // renumbered after the gap
  EXPECT_EQ(OpenDocumentNames(), (std::vector<std::string>{"b.jpg"}));
  // left(18) compares only the prefix "image #1: b.jpg @ ", which is exactly 18 characters, so the
  // rest of the title is not fixed.
  EXPECT_EQ(frame().ImageDocuments()[0]->Title().left(18), "image #1: b.jpg @ ");
  EXPECT_TRUE(frame().ProjectDoc()->IsModified());
}

// Project Manager starts checked; each run flips the project window between minimised and
// restored, and the check mark follows.
TEST_F(TwoImages, ProjectManagerMinimisesAndRestoresTheProjectWindow) {
  CProjectChildFrame* project = frame().ProjectFrame();
  EXPECT_TRUE(frame().Action(kCmdProjectManager)->isChecked());
  frame().RunCommand(kCmdProjectManager);
  EXPECT_TRUE(project->isMinimized());
  EXPECT_FALSE(frame().Action(kCmdProjectManager)->isChecked());
  frame().RunCommand(kCmdProjectManager);
  EXPECT_FALSE(project->isMinimized());
  EXPECT_TRUE(frame().Action(kCmdProjectManager)->isChecked());
}

// The result comes from a generated 90 x 30 file; its document has no record and is not counted
// among the image documents, and a second ActivateResult reuses the same frame and makes it
// current.
TEST_F(TwoImages, TheSavedResultOpensOnceInItsWindow) {
  g_project.m_resultPath = MakeImage("result.jpg", 90, 30);
  g_project.m_suffix = "result.jpg";
  g_project.SetResultSavedSize(90, 30);
  frame().ActivateResult();
  CImageChildFrame* result = frame().ResultFrame();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->Document().Record(), nullptr);
  EXPECT_TRUE(result->Document().Title().startsWith("Resulting Image: result.jpg @ "));
  EXPECT_EQ(result->Document().Bitmap().Width(), 90);
  EXPECT_EQ(frame().ImageDocuments().size(), 2u);  // the result is not a source
  frame().ActivateResult();
  EXPECT_EQ(frame().ResultFrame(), result);
  EXPECT_EQ(frame().MdiArea()->currentSubWindow(), result);

  // Removing it asks, and clears the project's result.
  notifier.Queue(Notifier::Answer::Yes);
  // With the result window current, Remove Image asks about the resulting image; on Yes the frame
  // goes away and m_resultPath is emptied.
  frame().RunCommand(kCmdRemoveImage);
  test::ProcessEventsFor(20);
  EXPECT_EQ(frame().ResultFrame(), nullptr);
  EXPECT_TRUE(g_project.m_resultPath.empty());
  EXPECT_EQ(notifier.Questions().back(), "Do you want to remove the resulting image from the project?");
}

// Both the result and the project are marked modified, so closing must ask about the result first
// and then about the project; a Cancel on the second question stops the close.
TEST_F(TwoImages, ClosingTheMainWindowAsksTheResultsQuestionThenTheProjects) {
  g_project.m_resultPath = MakeImage("result.jpg", 90, 30);
  g_project.m_suffix = "result.jpg";
  frame().ActivateResult();
  ASSERT_NE(frame().ResultFrame(), nullptr);
  frame().ResultFrame()->Document().SetModifiedFlag(true);
  frame().SetProjectModified(true);

  notifier.Queue(Notifier::Answer::No);      // the result: not saved
  notifier.Queue(Notifier::Answer::Cancel);  // the project: stay
  EXPECT_FALSE(frame().close());
  ASSERT_EQ(notifier.Questions().size(), 2u);
  EXPECT_EQ(notifier.Questions()[0], "Save Resulting Image?");
  // rfind with position 0 returns 0 only when the question starts with "Save changes to ", so only
  // the prefix is checked.
  EXPECT_EQ(notifier.Questions()[1].rfind("Save changes to ", 0), 0u);
  EXPECT_TRUE(frame().isVisible());
  EXPECT_EQ(g_project.GetImageCount(), 2);

  notifier.Queue(Notifier::Answer::No);
  EXPECT_TRUE(frame().close());
}

// The handler throws bad_alloc; RunCommand must turn it into the "Attention!: CMemoryException"
// box, answered Ok, and leave the action enabled.
TEST_F(TwoImages, AnOutOfMemoryCommandSaysSoAndTheProgramGoesOn) {
  frame().SetCommandHandler(kCmdFullRun, [] { throw std::bad_alloc(); });
  test::AnswerNextModal(QMessageBox::Ok);
  frame().RunCommand(kCmdFullRun);
  ASSERT_FALSE(test::SeenModals().empty());
  EXPECT_EQ(test::SeenModals().back(), "Attention!: CMemoryException");
  EXPECT_TRUE(frame().Action(kCmdFullRun)->isEnabled());
}

TEST_F(DesktopTest, ADroppedProjectOpensAndADroppedImageDoesNot) {
  test::SaveEmptyProject(dir / "dropped.rvp", kTypePhotoStitching);
  ASSERT_EQ(Start(), -1);
  // Each drop first sends a drag-enter that must be accepted, then the drop itself, both carrying
  // the path as a local-file URL.
  auto drop = [this](const std::string& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&frame(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&frame(), &event);
  };
  drop(MakeImage("a.jpg"));
  // A dropped image opens no project window.
  EXPECT_EQ(frame().ProjectFrame(), nullptr);
  drop(dir / "dropped.rvp");
  ASSERT_NE(frame().ProjectFrame(), nullptr);
  EXPECT_EQ(g_project.m_type, kTypePhotoStitching);
  EXPECT_EQ(app->RecentFiles().front(), dir / "dropped.rvp");
  // The opened project goes first in the recent files, and the notifier shows no text.
  EXPECT_TRUE(notifier.Texts().empty());
}

// After five opens only 5, 4, 3 and 2 remain, newest first; the list still has four entries with
// 5.rvp first after the window closes and the program starts again.
TEST_F(DesktopTest, RecentFilesKeepTheLastFourOpened) {
  ASSERT_EQ(Start(), -1);
  std::vector<std::string> paths;
  for (const char* n : {"1.rvp", "2.rvp", "3.rvp", "4.rvp", "5.rvp"}) {
    test::SaveEmptyProject(dir / n, kTypeCropping);
    ASSERT_NE(app->OpenDocumentFile(QString::fromStdString(dir / n)), nullptr);
  }
  EXPECT_EQ(app->RecentFiles(),
            (std::vector<std::string>{dir / "5.rvp", dir / "4.rvp", dir / "3.rvp", dir / "2.rvp"}));
  ASSERT_TRUE(frame().close());
  ASSERT_EQ(Start(), -1);
  EXPECT_EQ(app->RecentFiles().size(), 4u);
  EXPECT_EQ(app->RecentFiles().front(), dir / "5.rvp");
}

TEST_F(DesktopTest, PrintSetupShowsThePrinterSetupOfTheOnePrinter) {
  ASSERT_EQ(Start(), -1);
  QString shown;
  test::AnswerNextModal([&shown](QDialog& dialog) {
    shown = dialog.metaObject()->className();
    dialog.reject();
  });
  frame().RunCommand(kCmdPrintSetup);
  EXPECT_EQ(shown, "rovane::CPrintSetupDialog");
  // Comparing the addresses of two calls checks that Printer returns one shared object.
  EXPECT_EQ(&CKelvaroApp::Printer(), &CKelvaroApp::Printer());
  // The project window greys it.
  NewProject(NewProjectKind::ImageStitching);
  EXPECT_FALSE(frame().Action(kCmdPrintSetup)->isEnabled());
}

// With an image-stitching project ChooseCropFolder asks nothing; with a cropping project it asks
// for a folder once, stores it in m_resultFolder, marks the project modified and makes one
// refresh.
TEST_F(DesktopTest, TheCroppingFolderIsChosenForCroppingProjectsOnly) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  frame().ChooseCropFolder();
  EXPECT_TRUE(chooser.requests.empty());
  NewProject(NewProjectKind::Cropping);
  // The flag and the refresh list are cleared after NewProject, so the checks below see only the
  // effects of ChooseCropFolder.
  frame().SetProjectModified(false);
  clearRefreshes();
  chooser.QueuePaths({QString::fromStdString(dir.path().string())});
  frame().ChooseCropFolder();
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_EQ(chooser.requests[0].kind, test::ScriptedFileChooser::Kind::ChooseFolder);
  EXPECT_EQ(chooser.requests[0].request.title, "Folder for resulting cropped images");
  EXPECT_EQ(g_project.m_resultFolder, dir.path().string());
  EXPECT_TRUE(frame().ProjectDoc()->IsModified());
  EXPECT_EQ(refreshes(), (std::vector<PageRefresh>{{0, 0, 0, nullptr}}));
}

}  // namespace
}  // namespace rovane
