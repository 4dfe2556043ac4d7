// The main window's work on images: adding them by type, moving them in the
// list, the total size, help and the contact page.
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QTextBrowser>
#include <filesystem>

#include "imagewin/DimensionsDialog.h"
#include "imagewin/ImageChildFrame.h"
#include "imagewin/ImageView.h"
#include "shell/project/ProjectWindow.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

namespace fs = std::filesystem;
using test::DesktopTest;

// Gathers the number of every image in the global project, in list order, so a test can compare
// the whole numbering as one vector; an empty project gives an empty vector.
std::vector<int> Numbers() {
  std::vector<int> n;
  for (int i = 0; i < g_project.GetImageCount(); ++i) n.push_back(g_project.GetImageNumber(i));
  return n;
}

// Gathers each image's m_name in list order. Paired with Numbers, it shows both the order and the
// numbering after adds, replacements or moves.
std::vector<std::string> Names() {
  std::vector<std::string> n;
  for (int i = 0; i < g_project.GetImageCount(); ++i) n.push_back(g_project.GetImage(i)->m_name);
  return n;
}

// Three files given out of path order (c, a, b) must come out sorted by path. The open documents,
// the project list and the numbers 1, 2 and 3 all follow a, b, c, so sorting happens before
// numbering.
TEST_F(DesktopTest, AddedImagesOpenInPathOrderWithTheNumbersProposed) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  AddImages({MakeImage("c.jpg"), MakeImage("a.jpg"), MakeImage("b.jpg")});
  EXPECT_EQ(OpenDocumentNames(), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));
  // One numbering question is asked per image. Each proposes the next free number in turn (1, 2,
  // 3), and all three come from the same dialog id.
  ASSERT_EQ(dialogs.asked.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dialogs.asked[i].proposed, i + 1);
    EXPECT_EQ(dialogs.asked[i].dialog, 141);
  }
  // The first document is a.jpg, because documents open in path order.
  CImageDoc* first = frame().ImageDocuments()[0];
  // The zoom is set to 1.0 so that the percentage in the title is fixed at 100% whatever the
  // starting zoom.
  first->View()->SetZoom(1.0);
  EXPECT_EQ(first->Title(), "image #1: a.jpg @ 100%");
  EXPECT_EQ(first->Frame()->windowTitle(), "image #1: a.jpg @ 100%");
  // Image Stitching places the twelve flags at (20, 20).
  EXPECT_DOUBLE_EQ(g_project.GetImage(0)->GetFlagA(11).x, 20.0);
  // Adding images leaves the project document marked as modified.
  EXPECT_TRUE(frame().ProjectDoc()->IsModified());
  // The project window heard of each new image.
  int added = 0;
  // Only refreshes with code 4 are counted; three added images give exactly three of them.
  for (const PageRefresh& r : refreshes()) added += r.code == 4;
  EXPECT_EQ(added, 3);
}

// When the numbering question is cancelled, the image is neither added to the project nor opened
// in a window.
TEST_F(DesktopTest, CancelledNumberingAddsNothing) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  dialogs.cancelNumbering = true;
  AddImages({MakeImage("a.jpg")});
  // Pending events are pumped so that any window opened or closed through queued events has
  // appeared or gone before the checks.
  test::ProcessEventsFor(20);
  EXPECT_EQ(g_project.GetImageCount(), 0);
  EXPECT_TRUE(frame().ImageDocuments().empty());
}

// Two photos get numbers 1 and 2. A third is proposed number 2 with largest 2 and takes the place
// of b.jpg, so the list stays two long and b.jpg's window closes.
TEST_F(DesktopTest, ALensWizardThirdPhotoIsProposedTwoAndTheHighestLeavesWithItsWindow) {
  ASSERT_EQ(Start(), -1);
  // The scripted dialogs pick the wizard variant, and NewProject then sets it as the project type,
  // which is checked next.
  dialogs.lensWizardType = kTypeLensWizard2;
  NewProject(NewProjectKind::LensWizard);
  ASSERT_EQ(g_project.m_type, kTypeLensWizard2);
  AddImages({MakeImage("a.jpg"), MakeImage("b.jpg")});
  ASSERT_EQ(Numbers(), (std::vector<int>{1, 2}));
  AddImages({MakeImage("c.jpg")});
  ASSERT_EQ(dialogs.asked.size(), 3u);
  // This is the third question overall, the one for c.jpg.
  EXPECT_EQ(dialogs.asked[2].proposed, 2);
  EXPECT_EQ(dialogs.asked[2].largest, 2);
  EXPECT_EQ(dialogs.asked[2].dialog, 204);
  // There are still only two numbers: c.jpg replaced the image numbered 2 rather than being
  // appended as a third.
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.jpg", "c.jpg"}));
  // b.jpg's window closes through queued events, so they are pumped before the open documents are
  // listed.
  test::ProcessEventsFor(20);
  EXPECT_EQ(OpenDocumentNames(), (std::vector<std::string>{"a.jpg", "c.jpg"}));
}

// A 360 wrapping project holds a single image. The second add replaces the first and keeps number
// 1.
TEST_F(DesktopTest, ASecond360ImageReplacesTheFirst) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::Wrapping360);
  chooser.QueuePaths({QString::fromStdString(MakeImage("first.jpg"))});
  frame().RunCommand(kCmdAddImages);
  chooser.QueuePaths({QString::fromStdString(MakeImage("second.jpg"))});
  frame().RunCommand(kCmdAddImages);
  // For this project type the chooser is asked for one file, not several.
  EXPECT_EQ(chooser.requests.back().kind, test::ScriptedFileChooser::Kind::OpenFile);
  EXPECT_EQ(Names(), (std::vector<std::string>{"second.jpg"}));
  EXPECT_EQ(Numbers(), (std::vector<int>{1}));
  // The replacing image gets its own wrap flags.
  EXPECT_EQ(g_project.GetImage(0)->m_flagCount, 6);
  test::ProcessEventsFor(20);
  EXPECT_EQ(OpenDocumentNames(), (std::vector<std::string>{"second.jpg"}));
  // No numbering question is asked when the only image is replaced.
  EXPECT_TRUE(dialogs.asked.empty());
}

// A FlashPix file offers a choice of sizes. Rejecting that choice on a later add drops only the
// FlashPix file, not the other files added with it.
TEST_F(DesktopTest, AFlashPixFileAsksWhichSizeAndCancelSkipsOnlyIt) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::Cropping);
  const std::string fpx = MakeImage("big.fpx", 256, 192, kFormatFlashPix);
  const std::string plain = MakeImage("plain.jpg");
  std::vector<std::pair<int, int>> offered;
  // This answers the next modal dialog, which must be the size dialog, before AddImages shows it.
  test::AnswerNextModal([&offered](QDialog& dialog) {
    auto* d = dynamic_cast<CDimensionsDlg*>(&dialog);
    ASSERT_NE(d, nullptr);
    // One entry is recorded per listed size; only the count is checked afterwards.
    for (int i = 0; i < d->SizeList()->count(); ++i) offered.push_back({i, 0});
    // Index 1 is chosen. The checks below expect it to load the 256 x 192 file at 128 x 96, half
    // of each side.
    d->SizeList()->setCurrentIndex(1);
    d->accept();
  });
  AddImages({fpx});
  ASSERT_GE(offered.size(), 2u);
  ASSERT_EQ(g_project.GetImageCount(), 1);
  EXPECT_EQ(g_project.GetImage(0)->LoadWidth(), 128);
  EXPECT_EQ(g_project.GetImage(0)->LoadHeight(), 96);
  EXPECT_EQ(frame().ImageDocuments()[0]->Bitmap().Width(), 128);

  // Rejecting the size dialog for the second copy of big.fpx skips only that file, so plain.jpg
  // still follows the first big.fpx.
  test::AnswerNextModal([](QDialog& dialog) { dialog.reject(); });
  AddImages({fpx, plain});
  EXPECT_EQ(Names(), (std::vector<std::string>{"big.fpx", "plain.jpg"}));
}

// A JPEG cut short gives exactly one message and adds no image or document. It leaves no more
// visible sub-windows than before and leaves the global error status at success.
TEST_F(DesktopTest, ATruncatedImageIsReportedOnceAndLeavesNothing) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  const std::string good = MakeImage("good.jpg", 60, 40, kFormatJPEG);
  std::vector<uint8_t> bytes = test::ReadBytes(good);
  // Only the first third of the file's bytes is kept, so decoding fails partway through the
  // picture.
  bytes.resize(bytes.size() / 3);
  test::WriteBytes(dir / "cut.jpg", bytes);
  // The sub-windows are counted before the add so that the visible count can be compared
  // afterwards.
  const size_t windowsBefore = frame().MdiArea()->subWindowList().size();
  AddImages({dir / "cut.jpg"});
  test::ProcessEventsFor(20);
  EXPECT_EQ(notifier.Messages().size(), 1u);
  EXPECT_EQ(g_project.GetImageCount(), 0);
  EXPECT_TRUE(frame().ImageDocuments().empty());
  // Only visible sub-windows are counted, so a window that stays in the list but hidden does not
  // count against the check.
  size_t visible = 0;
  for (QMdiSubWindow* w : frame().MdiArea()->subWindowList()) visible += w->isVisible();
  EXPECT_EQ(visible, windowsBefore);
  // The failure is reported by message only; the global error status stays at success.
  EXPECT_EQ(g_errorStatus.GetCode(), kStatusSuccess);
}

// Six photos are added and two of them moved to the front after p0. This checks the resulting
// order, the renumbering and the refreshes sent to the project window.
TEST_F(DesktopTest, MovingImagesThreeAndFiveOntoOneLeavesThemFirstAndSecond) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::PhotoStitching);
  std::vector<std::string> files;
  for (const char* n : {"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg"}) files.push_back(MakeImage(n, 8, 6));
  AddImages(files);
  ASSERT_EQ(g_project.GetImageCount(), 6);
  // The refreshes caused by the adds are dropped, so only those from the move are checked.
  clearRefreshes();
  // The images at indices 5 and 3 move to start at index 1. They land in ascending order of their
  // old index (p3, then p5), whatever order they are listed in, and the rest keep their order
  // after them: p0, p3, p5, p1, p2, p4.
  frame().MoveImages(1, {5, 3});
  EXPECT_EQ(Names(), (std::vector<std::string>{"p0.jpg", "p3.jpg", "p5.jpg", "p1.jpg", "p2.jpg", "p4.jpg"}));
  // The numbers are reassigned by position, so they read 1 to 6 again after the move.
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  const auto& r = refreshes();
  // One code-6 refresh is sent per moved image, in ascending order of source index: first from 3
  // to 1, then from 5 to 2.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], (PageRefresh{6, 3, 1, nullptr}));
  EXPECT_EQ(r[1], (PageRefresh{6, 5, 2, nullptr}));
}

// Each colour image counts 3 bytes per pixel. Three 1024 x 1024 images are 3 MiB each, 9 in total.
// After m_byteFlag is set on the first image, the total expected is 3.
TEST_F(DesktopTest, TotalSizeCountsThreeBytesAPixelForColour) {
  ASSERT_EQ(Start(), -1);
  // With no project open, and with a freshly created one, the total is 0.
  EXPECT_EQ(frame().TotalImageMegabytes(), 0);
  NewProject(NewProjectKind::Cropping);
  EXPECT_EQ(frame().TotalImageMegabytes(), 0);
  for (int i = 0; i < 3; ++i) {
    // The images are put straight into g_project without files, so only their sizes and flags
    // affect the total.
    auto img = std::make_unique<CImage>();
    img->m_number = i + 1;
    img->SetSize(1024, 1024);
    g_project.AddImage(std::move(img));
  }
  EXPECT_EQ(frame().TotalImageMegabytes(), 9);
  g_project.GetImage(0)->m_byteFlag = 1;
  EXPECT_EQ(frame().TotalImageMegabytes(), 3);
}

// m_imageRotation moves by 90 degrees per command and wraps at 360. Two clockwise turns go 0, 270,
// 180; a counterclockwise turn gives 270, and another brings it back to 0.
TEST_F(DesktopTest, RotateAllTurnsEveryWindowAndTheProject) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  AddImages({MakeImage("a.jpg", 30, 20)});
  frame().RunCommand(kCmdRotateAllCw);
  frame().RunCommand(kCmdRotateAllCw);
  EXPECT_EQ(g_project.m_imageRotation, 180);
  frame().RunCommand(kCmdRotateAllCcw);
  EXPECT_EQ(g_project.m_imageRotation, 270);
  // An odd number of quarter turns swaps the sides, so the 30 x 20 image is 20 wide in both the
  // window's bitmap and the project.
  EXPECT_EQ(frame().ImageDocuments()[0]->Bitmap().Width(), 20);
  EXPECT_EQ(g_project.GetImage(0)->Width(), 20);
  EXPECT_TRUE(frame().ProjectDoc()->IsModified());
  frame().RunCommand(kCmdRotateAllCcw);
  EXPECT_EQ(g_project.m_imageRotation, 0);
}

// When no page is found, the help window is still shown, with the fallback sentence. This holds
// both for a known context and for an unknown one such as 123456.
TEST_F(DesktopTest, AMissingHelpPageShowsThePlainPage) {
  ASSERT_EQ(Start(), -1);
  HelpService::Instance().ShowContext(kHelpMainWindow);  // the private help folder is empty
  QTextBrowser* w = HelpService::Instance().Window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_NE(w->toPlainText().indexOf("There is no help for this topic."), -1);
  HelpService::Instance().ShowContext(123456);
  EXPECT_NE(w->toPlainText().indexOf("There is no help for this topic."), -1);
}

TEST_F(DesktopTest, InstalledHelpPagesShowTheirTopics) {
  // The help folder variable is saved so it can be restored at the end, then pointed at the help
  // pages built with the program.
  const QByteArray saved = qgetenv("ROVANE_HELP_DIR");
  qputenv("ROVANE_HELP_DIR", ROVANE_BINARY_DIR "/share/rovane/help");
  ASSERT_EQ(Start(), -1);
  // Each context must find a real page, so none of them shows the fallback sentence.
  for (int context : {kHelpContents, kHelpTips, kHelpNoBrowser, kHelpMainWindow, kHelpImageWindow}) {
    SCOPED_TRACE(context);
    HelpService::Instance().ShowContext(context);
    EXPECT_EQ(HelpService::Instance().Window()->toPlainText().indexOf("There is no help for this topic."), -1);
  }
  // The tips command goes through the same help window, which must then hold a page containing
  // "Tips".
  frame().RunCommand(kCmdTips);
  EXPECT_NE(HelpService::Instance().Window()->toPlainText().indexOf("Tips"), -1);
  qputenv("ROVANE_HELP_DIR", saved);
}

// Records the pages QDesktopServices is asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // This object is registered as the handler for file URLs, so QDesktopServices::openUrl on a
  // local file calls Open instead of starting an outside program. The destructor removes the
  // handler so later tests are unaffected.
  UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "Open"); }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
  // These are the URLs received, in the order they were asked for.
  std::vector<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }
};

// With share/Links/Contact.html present, Contact Us opens that file through desktop services and
// adds nothing to the help history. Once the file is removed, nothing is opened and the
// kHelpNoBrowser topic is shown instead.
TEST_F(DesktopTest, ToContactUsOpensTheContactPageOrTheHelpTopicWithoutIt) {
  fs::create_directories(dir.path() / "share/help");
  fs::create_directories(dir.path() / "share/Links");
  const QByteArray saved = qgetenv("ROVANE_HELP_DIR");
  qputenv("ROVANE_HELP_DIR", QByteArray::fromStdString(dir / "share/help"));
  ASSERT_EQ(Start(), -1);
  // The catcher is in place before the command runs, so the open request is recorded here.
  UrlCatcher catcher;
  test::WriteBytes(dir / "share/Links/Contact.html", {'<', 'p', '>'});
  // The history is emptied so the checks below see only what Contact Us adds.
  HelpService::Instance().ClearHistory();
  frame().RunCommand(kCmdContactUs);
  ASSERT_EQ(catcher.opened.size(), 1u);
  EXPECT_EQ(catcher.opened[0].toLocalFile().toStdString(), dir / "share/Links/Contact.html");
  EXPECT_TRUE(HelpService::Instance().History().empty());

  fs::remove(dir.path() / "share/Links/Contact.html");
  frame().RunCommand(kCmdContactUs);
  // The count stays at 1, so nothing was opened the second time.
  EXPECT_EQ(catcher.opened.size(), 1u);
  EXPECT_EQ(HelpService::Instance().History(), (std::vector<int>{kHelpNoBrowser}));
  qputenv("ROVANE_HELP_DIR", saved);
}

}  // namespace
}  // namespace rovane

#include "MainFrameTest.moc"
