// The Images page on the real main window: filling on first show, thumbnails
// that follow the windows, reordering by mouse and by keys, the buttons and
// the info texts.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "core/RunState.h"
#include "imagewin/ImageChildFrame.h"
#include "samples/SyntheticScenes.h"
#include "shell/project/ProjectWindow.h"
#include "shell/project/PropImages.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

using test::DesktopTest;

// Fixture that starts the desktop program and drives its Images page through the real main window.
// The helpers build a project, show the page, and click or drag on list rows by position.
// `originals` keeps the image pointers in their first order, so that Order can report any
// reordering as original indices.
class ImagesPageTest : public DesktopTest {
 protected:
  // Every test needs the program running, so a Start result other than -1 stops the test before
  // its body.
  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_EQ(Start(), -1);
  }
  void TearDown() override {
    // Both stop flags go back to 1 before the base teardown. TheResultCannotBeOpenedDuringARun
    // clears them to stand for a running project, and this restores them even if that test fails
    // partway.
    g_stopRequested = 1;
    g_stopAcknowledged = 1;
    DesktopTest::TearDown();
  }

  // A Photo Stitching project of `count` 80 x 60 photos in a project window.
  void OpenPhotoProject(int count, bool withResult = false) {
    // The photos come from a textured sphere scene shot with an 80 x 60 camera, which gives the 80
    // x 60 size the info and thumbnail checks rely on.
    synthetic::SphereScene scene{synthetic::Texture(7)};
    synthetic::PinholeCamera camera;
    camera.width = 80;
    camera.height = 60;
    camera.focal = 70;
    const auto photos = synthetic::ShootPhotoRow(scene, camera, count, 0.5, true);
    // The global project is cleared first so nothing from an earlier test leaks in.
    // WritePhotoProject then writes the BMP files into the scratch folder and fills g_project.
    g_project.Clear();
    g_project.m_type = kTypePhotoStitching;
    ASSERT_TRUE(synthetic::WritePhotoProject(photos, dir.path().string(), kFormatBMP, ".bmp", g_project));
    // A 90 x 30 result with both its saved and shown sizes set; with it, the page shows a
    // "Resulting Image " row after the photos.
    if (withResult) {
      g_project.m_resultPath = MakeImage("result.bmp", 90, 30);
      g_project.m_suffix = "result.bmp";
      g_project.SetResultSavedSize(90, 30);
      g_project.SetResultShownSize(90, 30);
    }
    ShowPage();
  }
  void ShowPage() {
    // Records the images in project order before the window exists. It appends without clearing,
    // so each test calls ShowPage only once.
    for (int i = 0; i < g_project.GetImageCount(); ++i) originals.push_back(g_project.GetImage(i));
    // Making the Images page current and pumping events is what fills it on first show; the Filled
    // check proves the fill happened.
    frame().CreateProjectWindow(std::make_unique<CProjectDoc>());
    page = frame().ProjectView()->ImagesPage();
    ASSERT_NE(page, nullptr);
    frame().ProjectView()->Sheet()->setCurrentWidget(page);
    test::ProcessEventsFor(20);
    ASSERT_TRUE(page->Filled());
  }
  CSourceImageListBox& list() { return page->List(); }
  QWidget* viewport() { return list().viewport(); }
  // Scrolls the row into view first, because visualRect of a row outside the viewport would give a
  // point the click misses.
  QPoint Centre(int row) {
    list().scrollTo(list().model()->index(row, 0));
    return list().visualRect(list().model()->index(row, 0)).center();
  }
  void Click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, Centre(row));
  }
  // Builds the move event by hand so that its buttons report the left button held. The list then
  // treats the move as a drag with the button down.
  void MoveTo(QPoint p) {
    QMouseEvent move(QEvent::MouseMove, p, viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &move);
  }
  // The project's images by their original places.
  std::vector<int> Order() {
    std::vector<int> order;
    for (int i = 0; i < g_project.GetImageCount(); ++i)
      order.push_back(static_cast<int>(std::find(originals.begin(), originals.end(), g_project.GetImage(i)) -
                                       originals.begin()));
    return order;
  }
  std::vector<QString> Labels() {
    std::vector<QString> labels;
    for (int i = 0; i < list().Count(); ++i) labels.push_back(list().ItemText(i));
    return labels;
  }
  // Activates the project sub-window and waits for the main window to be active. Focus then goes
  // to the list so that key clicks reach it.
  void ActivateProjectWindow() {
    frame().MdiArea()->setActiveSubWindow(frame().ProjectFrame());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    list().setFocus();
    test::ProcessEventsFor(20);
    ASSERT_TRUE(frame().ProjectWindowActive());
  }

  std::vector<CImage*> originals;
  CPropImages* page = nullptr;
};

// Three photos plus a result give four rows, and the page selects the first row when it fills.
TEST_F(ImagesPageTest, TheListIsFilledWhenThePageIsFirstShown) {
  OpenPhotoProject(3, true);
  EXPECT_EQ(Labels(), (std::vector<QString>{"image #1", "image #2", "image #3", "Resulting Image "}));
  EXPECT_EQ(list().SelectedItems(), (std::vector<int>{0}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list().ItemThumbnailSize(i), QSize(120, 80));  // no windows: ours
}

// Refreshes sent while the page has never been shown must not fill it. The fill on first show then
// reads the project as it stands at that moment.
TEST_F(ImagesPageTest, RefreshesBeforeTheFirstShowAreIgnored) {
  OpenPhotoProject(0);
  frame().CloseProject();
  g_project.m_type = kTypeImageStitching;
  // The paths lead nowhere, so the labels can only come from the numbers, not from readable files.
  for (int n : {1, 2, 101}) {
    auto image = std::make_unique<CImage>();
    image->m_number = n;
    image->m_path = "/nowhere/" + std::to_string(n) + ".bmp";
    g_project.InsertImage(std::move(image));
  }
  frame().CreateProjectWindow(std::make_unique<CProjectDoc>());
  page = frame().ProjectView()->ImagesPage();
  frame().RefreshPages(RefreshCode::ImageRemoved, 0);
  frame().RefreshPages(RefreshCode::ImageAdded, 0);
  EXPECT_FALSE(page->Filled());
  frame().ProjectView()->Sheet()->setCurrentWidget(page);
  test::ProcessEventsFor(20);
  // Image Stitching labels are row x 100 + column.
  EXPECT_EQ(Labels(), (std::vector<QString>{"image #1", "image #2", "image #101"}));
}

// Opening an image swaps its thumbnail for one made from the window's bitmap, and closing it
// brings back the page's own.
TEST_F(ImagesPageTest, ThumbnailsFollowTheWindows) {
  OpenPhotoProject(2);
  Click(0);
  QTest::mouseClick(&page->OpenButton(), Qt::LeftButton);
  ASSERT_EQ(frame().ImageDocuments().size(), 1u);
  // 80 x 60 in a 120 x 80 box.
  EXPECT_EQ(list().ItemThumbnailSize(0), QSize(106, 80));
  // Both images are converted to RGB32 so that only the pixels are compared, not the image
  // formats.
  const QImage thumb = list().Model().Thumbnail(0).toImage();
  const QImage expected = MakeThumbnail(frame().ImageDocuments()[0]->Bitmap(), 120, 80);
  EXPECT_EQ(thumb.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
  // The image with no window keeps the full 120 x 80 box.
  EXPECT_EQ(list().ItemThumbnailSize(1), QSize(120, 80));
  EXPECT_EQ(list().SelectedItems(), (std::vector<int>{0}));
  EXPECT_TRUE(page->CloseButton().isEnabled());

  // The Close button closes the open window, so the thumbnail returns to the box size and Close is
  // disabled again.
  QTest::mouseClick(&page->CloseButton(), Qt::LeftButton);
  test::ProcessEventsFor(20);
  EXPECT_TRUE(frame().ImageDocuments().empty());
  EXPECT_EQ(list().ItemThumbnailSize(0), QSize(120, 80));
  EXPECT_FALSE(page->CloseButton().isEnabled());
}

// Rows 1 to 3 are selected with a click and a Shift-click. Pressing on row 2 and moving below row
// 4 drops them after the last row; drop index 5 equals the count.
TEST_F(ImagesPageTest, DraggingThreeSelectedBelowTheLastMovesThemToTheEnd) {
  OpenPhotoProject(5);
  Click(1);
  Click(3, Qt::ShiftModifier);
  ASSERT_EQ(list().SelectedItems(), (std::vector<int>{1, 2, 3}));
  // Scrolling to the bottom first makes rows 2 and 4 both visible, so their visualRect points are
  // real places in the viewport.
  list().scrollToBottom();
  const QPoint from = list().visualRect(list().model()->index(2, 0)).center();
  const QPoint below = list().visualRect(list().model()->index(4, 0)).center() + QPoint(0, 20);
  QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, from);
  EXPECT_EQ(list().SelectedItems(), (std::vector<int>{1, 2, 3}));  // the press keeps them
  // Two moves are used. The first goes 30 px down to start the drag, and the second reaches the
  // point below the last row.
  MoveTo(from + QPoint(0, 30));
  MoveTo(below);
  EXPECT_TRUE(list().Drag().Dragging());
  EXPECT_EQ(list().Drag().DropIndex(), 5);
  EXPECT_EQ(viewport()->cursor().shape(), Qt::BitmapCursor);
  // scripts/screenshots keeps a picture of the drag when asked to.
  if (const QString folder = qEnvironmentVariable("ROVANE_SCREENSHOT_DIR"); !folder.isEmpty()) {
    viewport()->repaint();
    frame().grab().save(folder + "/images-page-drag.png");
  }
  QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, below);

  // The three moved images end up after image 4, in their old order. Labels and numbers follow the
  // new positions, and the selection moves with the images to rows 2 to 4.
  EXPECT_EQ(Order(), (std::vector<int>{0, 4, 1, 2, 3}));
  EXPECT_EQ(Labels(), (std::vector<QString>{"image #1", "image #2", "image #3", "image #4", "image #5"}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_project.GetImageNumber(i), i + 1);
  EXPECT_EQ(list().SelectedItems(), (std::vector<int>{2, 3, 4}));
  EXPECT_TRUE(frame().ProjectDoc()->IsModified());
  EXPECT_EQ(refreshes().back(), (PageRefresh{7, 0, 0, nullptr}));
  EXPECT_EQ(viewport()->cursor().shape(), Qt::ArrowCursor);
}

// A 4 px move while the button is held does not start a drag. The release then narrows the
// selection to the pressed row and leaves the order as it was.
TEST_F(ImagesPageTest, PressAndReleaseOnOneOfTheSelectionSelectsOnlyIt) {
  OpenPhotoProject(5);
  Click(1);
  Click(3, Qt::ShiftModifier);
  const QPoint on = Centre(2);
  QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, on);
  MoveTo(on + QPoint(4, 4));  // a tremor, no drag
  QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, on + QPoint(4, 4));
  EXPECT_EQ(list().SelectedItems(), (std::vector<int>{2}));
  EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(ImagesPageTest, ADropOutsideTheBandChangesNothing) {
  OpenPhotoProject(5);
  Click(1);
  Click(3, Qt::ShiftModifier);
  const QPoint on = Centre(2);
  // A point 16 px below the viewport, outside the band where a drop is taken.
  const QPoint outside(on.x(), viewport()->height() + 16);
  QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, on);
  MoveTo(outside);
  EXPECT_EQ(viewport()->cursor().shape(), Qt::ForbiddenCursor);
  // The drop is refused: order, selection and the document's modified flag all stay as they were.
  QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, outside);
  EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(list().SelectedItems(), (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(frame().ProjectDoc()->IsModified());
}

// The tile counter shows that none of these keys reached the Tile Vertically command.
TEST_F(ImagesPageTest, CutAndPasteMoveTheImagesAndTileNothing) {
  OpenPhotoProject(5);
  int tiles = 0;
  frame().SetCommandHandler(kCmdTileVertically, [&tiles] { ++tiles; });
  ActivateProjectWindow();
  Click(0);
  // Without a cut or copy first, a paste does nothing.
  Click(3);
  QTest::keyClick(&list(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2, 3, 4}));

  Click(0);
  // Ctrl+X marks image 0 for a move, shown as cut mode 1.
  QTest::keyClick(&list(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(page->CutMode(), 1);
  Click(3);
  QTest::keyClick(&list(), Qt::Key_V, Qt::ControlModifier);
  // The cut image is pasted before the clicked entry, which was original image 3. Labels are
  // renumbered by position.
  EXPECT_EQ(Order(), (std::vector<int>{1, 2, 0, 3, 4}));
  EXPECT_EQ(Labels(), (std::vector<QString>{"image #1", "image #2", "image #3", "image #4", "image #5"}));
  EXPECT_EQ(page->CutMode(), 1);  // kept for another paste
  EXPECT_EQ(tiles, 0);

  // Ctrl+C switches the mode to 2. Delete then asks first, and answering No removes nothing but
  // still clears the mode.
  QTest::keyClick(&list(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(page->CutMode(), 2);
  notifier.Queue(Notifier::Answer::No);
  QTest::keyClick(&list(), Qt::Key_Delete);  // asks; No keeps all
  EXPECT_EQ(g_project.GetImageCount(), 5);
  EXPECT_EQ(page->CutMode(), 0);

  // Insert adds images, and also forgets the cut.
  QTest::keyClick(&list(), Qt::Key_X, Qt::ControlModifier);
  // The chooser is queued to cancel, so Insert only shows the request and adds nothing.
  chooser.QueueCancel();
  QTest::keyClick(&list(), Qt::Key_Insert);
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_EQ(chooser.requests[0].request.title, "Add Images");
  EXPECT_EQ(page->CutMode(), 0);
}

// With 130 images, selecting 120 and confirming removes only the first 100. The 30 left begin at
// original 100, are renumbered from 1, and the 20 selected among them keep their selection.
TEST_F(ImagesPageTest, RemoveTakesAtMostAHundredAfterTheQuestion) {
  g_project.Clear();
  // Builds the project directly, without OpenPhotoProject, since only numbers and paths are
  // needed.
  g_project.m_type = kTypeCropping;
  for (int n = 1; n <= 130; ++n) {
    auto image = std::make_unique<CImage>();
    image->m_number = n;
    image->m_path = "/nowhere/" + std::to_string(n) + ".bmp";
    g_project.InsertImage(std::move(image));
  }
  ShowPage();
  std::vector<int> first120(120);
  for (int i = 0; i < 120; ++i) first120[static_cast<size_t>(i)] = i;

  list().SelectOnly(first120);
  // Answering No gives exactly one question and leaves all 130 images.
  notifier.Queue(Notifier::Answer::No);
  QTest::mouseClick(&page->RemoveButton(), Qt::LeftButton);
  ASSERT_EQ(notifier.Questions().size(), 1u);
  EXPECT_EQ(notifier.Questions()[0], "Are you sure you want to remove the selected image(s) from the project?");
  EXPECT_EQ(g_project.GetImageCount(), 130);

  // The selection is set again so the confirmed attempt starts from the same 120 rows.
  list().SelectOnly(first120);
  notifier.Queue(Notifier::Answer::Yes);
  QTest::mouseClick(&page->RemoveButton(), Qt::LeftButton);
  ASSERT_EQ(g_project.GetImageCount(), 30);
  EXPECT_EQ(g_project.GetImage(0), originals[100]);
  EXPECT_EQ(g_project.GetImage(29), originals[129]);
  EXPECT_EQ(list().Count(), 30);
  EXPECT_EQ(list().ItemText(0), "image #1");  // renumbered
  // The twenty selected images that stayed are still selected.
  EXPECT_EQ(list().SelectedItems().size(), 20u);
}

// Row 2 is the result, after the two photos. With both stop flags cleared, Open is refused with a
// message and no result window is made.
TEST_F(ImagesPageTest, TheResultCannotBeOpenedDuringARun) {
  OpenPhotoProject(2, true);
  Click(2);
  g_stopRequested = 0;
  g_stopAcknowledged = 0;
  QTest::mouseClick(&page->OpenButton(), Qt::LeftButton);
  EXPECT_EQ(notifier.Messages(), (std::vector<std::string>{"Cannot open resulting image while project is running."}));
  EXPECT_EQ(frame().ResultFrame(), nullptr);
  // Once the flags are back to 1, a double-click opens the result, and no further message appears.
  g_stopRequested = 1;
  g_stopAcknowledged = 1;
  QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, Centre(2));
  EXPECT_NE(frame().ResultFrame(), nullptr);
  EXPECT_EQ(notifier.Messages().size(), 1u);
}

// Removes U+200B characters so the file text can be compared with the plain path.
QString Unbroken(QString text) { return text.remove(QChar(0x200B)); }

// Rotation values map to texts: 90 is CCW and 270 is "90° CW". The value 45 reads "0° ".
TEST_F(ImagesPageTest, InfoTextsAndButtonsFollowTheSelection) {
  OpenPhotoProject(2, true);
  const struct {
    int rotation;
    const char* text;
  } rotations[] = {{0, "Rotation: 0° "}, {90, "Rotation: 90° CCW"}, {180, "Rotation: 180° "},
                   {270, "Rotation: 90° CW"}, {45, "Rotation: 0° "}};
  Click(1);
  EXPECT_EQ(Unbroken(page->FileText()), QString::fromStdString("File:\n" + g_project.GetImage(1)->m_path));
  EXPECT_EQ(page->SizeText(), "Size: W = 80 , H = 60 (pixels)");
  for (const auto& r : rotations) {
    g_project.m_imageRotation = r.rotation;
    // The page takes up the changed rotation only after NotifyProjectManager.
    frame().NotifyProjectManager();
    EXPECT_EQ(page->RotationText(), QString::fromUtf8(r.text)) << r.rotation;
  }
  EXPECT_TRUE(page->OpenButton().isEnabled());
  EXPECT_TRUE(page->RemoveButton().isEnabled());
  EXPECT_FALSE(page->CloseButton().isEnabled());

  // The resulting image.
  Click(2);
  EXPECT_EQ(Unbroken(page->FileText()), QString::fromStdString("File:\n" + g_project.m_resultPath));
  EXPECT_EQ(page->SizeText(), "Size: W = 90 , H = 30 (pixels)");
  EXPECT_EQ(page->RotationText(), "No rotation");
  EXPECT_FALSE(page->CloseButton().isEnabled());
  // Opening the result window makes its 90 x 30 thumbnail fit the 120 x 80 box at 120 x 40, and
  // enables Close for the selected result row.
  frame().ActivateResult();
  ASSERT_NE(frame().ResultFrame(), nullptr);
  EXPECT_EQ(list().ItemThumbnailSize(2), QSize(120, 40));
  EXPECT_TRUE(page->CloseButton().isEnabled());
  QTest::mouseClick(&page->CloseButton(), Qt::LeftButton);
  test::ProcessEventsFor(20);
  EXPECT_EQ(frame().ResultFrame(), nullptr);
  EXPECT_FALSE(page->CloseButton().isEnabled());

  // Nothing selected: only Add.
  list().SelectOnly({});
  EXPECT_TRUE(page->FileText().isEmpty());
  EXPECT_FALSE(page->OpenButton().isEnabled());
  EXPECT_FALSE(page->CloseButton().isEnabled());
  EXPECT_FALSE(page->RemoveButton().isEnabled());
  EXPECT_TRUE(page->AddButton().isEnabled());
}

// Each kind of project change keeps the list rows in step with the project without a refill.
TEST_F(ImagesPageTest, RefreshCodesKeepTheListInStep) {
  OpenPhotoProject(3);
  // A result shown after the page was filled gets its row (code 3 at the count).
  g_project.m_resultPath = MakeImage("result.bmp", 90, 30);
  g_project.SetResultSavedSize(90, 30);
  frame().ActivateResult();
  EXPECT_EQ(Labels(), (std::vector<QString>{"image #1", "image #2", "image #3", "Resulting Image "}));
  // Every window closed: every thumbnail ours again.
  frame().CloseAllImageWindows();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list().ItemThumbnailSize(i), QSize(120, 80)) << i;
  // An image removed: its row goes and the rest are renumbered.
  Click(0);
  notifier.Queue(Notifier::Answer::Yes);
  QTest::mouseClick(&page->RemoveButton(), Qt::LeftButton);
  EXPECT_EQ(Labels(), (std::vector<QString>{"image #1", "image #2", "Resulting Image "}));
  EXPECT_EQ(Order(), (std::vector<int>{1, 2}));
  // An image added lands at its place with its window's thumbnail.
  AddImages({MakeImage("new.bmp", 40, 40)});
  ASSERT_EQ(g_project.GetImageCount(), 3);
  EXPECT_EQ(list().Count(), 4);
  EXPECT_EQ(list().ItemThumbnailSize(2), QSize(80, 80));
  EXPECT_EQ(list().ItemText(3), "Resulting Image ");
}

}  // namespace
}  // namespace rovane

namespace rovane {
namespace {

// The page as a person's mouse reaches it: presses and double-clicks land
// on the main window at the entry's place, and Qt finds the widget there.
class KeyboardImagesPage : public ImagesPageTest {
 protected:
  // Clicks here go to the main window at screen positions, so the whole project window must be
  // visible. The resize gives it room whatever size the window had before.
  void SetUp() override {
    ImagesPageTest::SetUp();
    // Room for the whole project window, whatever size an earlier session
    // left the main window at.
    frame().showNormal();
    frame().resize(1200, 900);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
  }
  // Maps a point on a widget to main window coordinates. A point outside the window is reported as
  // a failure but still returned.
  QPoint OnFrame(QWidget* widget, QPoint at) {
    const QPoint p = widget->mapTo(&frame(), at);
    EXPECT_TRUE(frame().rect().contains(p)) << p.x() << "," << p.y();
    return p;
  }
  QPoint EntryOnFrame(int row) { return OnFrame(viewport(), Centre(row)); }
  // Sending the click to the main window's handle lets Qt find the widget under the point, as it
  // does for a real mouse.
  void ClickEntry(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(frame().windowHandle(), Qt::LeftButton, modifiers, EntryOnFrame(row));
    test::ProcessEventsFor(5);
  }
  void DoubleClickEntry(int row) {
    QTest::mouseDClick(frame().windowHandle(), Qt::LeftButton, Qt::NoModifier, EntryOnFrame(row));
    test::ProcessEventsFor(20);
  }
  void ClickButton(QPushButton& button) {
    QTest::mouseClick(frame().windowHandle(), Qt::LeftButton, {}, OnFrame(&button, button.rect().center()));
    test::ProcessEventsFor(20);
  }
  // True when an image document exists for the project image at that index.
  bool WindowOpen(int index) { return frame().DocumentFor(g_project.GetImage(index)) != nullptr; }
};

// A double-click opens an entry whether or not it was selected, and on an already open entry it
// only activates the existing window.
TEST_F(KeyboardImagesPage, DoubleClickOpensAnEntrySelectedOrNot) {
  OpenPhotoProject(3);
  // The first entry is selected when the page fills.
  ASSERT_EQ(list().SelectedItems(), std::vector<int>{0});
  DoubleClickEntry(0);
  EXPECT_TRUE(WindowOpen(0));
  // A second double-click on it activates the window it has.
  frame().MdiArea()->setActiveSubWindow(frame().ProjectFrame());
  DoubleClickEntry(0);
  ASSERT_EQ(frame().ImageDocuments().size(), 1u);
  EXPECT_EQ(frame().MdiArea()->activeSubWindow(), frame().ImageDocuments()[0]->Frame());
  // An entry not selected before.
  frame().MdiArea()->setActiveSubWindow(frame().ProjectFrame());
  DoubleClickEntry(2);
  EXPECT_TRUE(WindowOpen(2));
  EXPECT_FALSE(WindowOpen(1));
}

// With entries 1 and 2 selected by Ctrl-click, the info shows the last one clicked. Open opens
// every selected entry and nothing else.
TEST_F(KeyboardImagesPage, ImageInfoFollowsTheLastClickedEntryAfterOpeningSeveral) {
  OpenPhotoProject(3);
  ClickEntry(1);
  ClickEntry(2, Qt::ControlModifier);
  ASSERT_EQ(list().SelectedItems(), (std::vector<int>{1, 2}));
  const QString third = QString::fromStdString("File:\n" + g_project.GetImage(2)->m_path);
  EXPECT_EQ(Unbroken(page->FileText()), third);
  EXPECT_FALSE(page->CloseButton().isEnabled());
  ClickButton(page->OpenButton());
  ASSERT_TRUE(WindowOpen(1));
  ASSERT_TRUE(WindowOpen(2));
  EXPECT_FALSE(WindowOpen(0));
  // The thumbnails changed in place: the same entries selected, the last
  // clicked still the current one.
  frame().MdiArea()->setActiveSubWindow(frame().ProjectFrame());
  test::ProcessEventsFor(10);
  EXPECT_EQ(list().SelectedItems(), (std::vector<int>{1, 2}));
  EXPECT_EQ(Unbroken(page->FileText()), third);
  EXPECT_TRUE(page->CloseButton().isEnabled());
  EXPECT_TRUE(page->OpenButton().isEnabled());
  // The first clicked of the two is current now; its window is open as well.
  ClickEntry(1, Qt::ControlModifier);
  ClickEntry(1, Qt::ControlModifier);
  EXPECT_EQ(Unbroken(page->FileText()), QString::fromStdString("File:\n" + g_project.GetImage(1)->m_path));
  // Close closes the windows of both selected entries, not only the current one.
  ClickButton(page->CloseButton());
  EXPECT_FALSE(WindowOpen(1));
  EXPECT_FALSE(WindowOpen(2));
  EXPECT_FALSE(page->CloseButton().isEnabled());
}

// Close follows the selection: an open image among the selected ones is
// enough, whichever entry is current.
TEST_F(KeyboardImagesPage, CloseIsOfferedWhileAnySelectedEntryIsOpen) {
  OpenPhotoProject(3);
  ClickButton(page->OpenButton());
  ASSERT_TRUE(WindowOpen(0));
  frame().MdiArea()->setActiveSubWindow(frame().ProjectFrame());
  ClickEntry(0);
  ClickEntry(1, Qt::ShiftModifier);
  ASSERT_EQ(list().SelectedItems(), (std::vector<int>{0, 1}));
  EXPECT_EQ(Unbroken(page->FileText()), QString::fromStdString("File:\n" + g_project.GetImage(1)->m_path));
  EXPECT_TRUE(page->CloseButton().isEnabled());
  ClickEntry(2);
  EXPECT_FALSE(page->CloseButton().isEnabled());
}

}  // namespace
}  // namespace rovane
