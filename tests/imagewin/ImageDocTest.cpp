/*
 * Tests the document behind each image window, driven through a TestImageHost that records
 * refreshes, commands, status-bar calls and the open documents. The tests cover opening a source
 * image from a project record, rotating it with the project, asking to save a modified result,
 * closing windows, storing flag skips, forwarding project saves and activating views. Each test
 * writes small pictures into a scratch directory and builds records as Add Images does. SetUp and
 * TearDown reset the global project, the error status, the 360 carry flag and the save-as handler,
 * so what one test changes does not reach the next.
 */
#include <QMdiArea>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "imagewin/Globals.h"
#include "imagewin/ImageView.h"
#include "imagewin/ImageViewTool.h"
#include "platform/ImageCodec.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ImageWindowTestHost.h"

namespace rovane {
namespace {

using test::RefreshCall;
using test::ScratchDir;
using test::ScriptedNotifier;
using test::TestImageHost;
using Answer = Notifier::Answer;

// Format codes passed to SaveToFile; the tests use them to write the .bmp and .png files.
constexpr int kFormatBmp = 6;
constexpr int kFormatPng = 75;

// The 3 x 2 picture, each pixel its own colour (B, G, R = 10 x index, 1, 2).
void MakeAsymmetric(CRasterImage& image) {
  // The third argument asks for a colour raster, three bytes per pixel; Create reports success
  // with 1.
  ASSERT_EQ(image.Create(3, 2, true), 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = image.Row(y) + 3 * x;
      // Blue runs 10, 20, 30 along the top row and 40, 50, 60 along the bottom. For example, pixel
      // (1, 1) has index 4 and gets blue 50, so every pixel can be told apart after a turn.
      p[0] = static_cast<uint8_t>(10 * (y * 3 + x) + 10);
      p[1] = 1;
      p[2] = 2;
    }
}

// The picture as a grid of blue values, row by row from the top.
std::vector<std::vector<int>> Blues(const CRasterImage& image) {
  // Reads the first byte of each pixel, stepping by BytesPerPixel; for a grey raster that byte is
  // the grey value itself.
  std::vector<std::vector<int>> rows(image.Height());
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) rows[y].push_back(image.Row(y)[x * image.BytesPerPixel()]);
  return rows;
}

// Saves a separate copy, so the caller's picture stays as it was, and returns the written path.
// EXPECT is used rather than ASSERT because gtest's fatal assertions need a void function.
std::string WriteImage(const ScratchDir& dir, const std::string& name, const CRasterImage& image, int format) {
  CRasterImage copy;
  EXPECT_EQ(image.CopyTo(copy), 1);
  const std::string path = dir / name;
  EXPECT_EQ(copy.SaveToFile(path, format, copy.BitsPerPixel(), 0, 0, 0, 2), 1);
  return path;
}

class ImageDocTest : public test::GuiTest {
 protected:
  void SetUp() override {
    // Every test starts with a succeeding error status and an empty stitching project with no
    // rotation.
    g_errorStatus.Succeed();
    g_project.Clear();
    g_project.m_type = kTypeImageStitching;
    g_project.m_imageRotation = 0;
  }
  // Also clears the 360 carry flag and the save-as handler that the save table sets.
  void TearDown() override {
    g_project.Clear();
    g_project.m_type = kTypeNone;
    g_bringResultTo360 = 0;
    SetSaveImageAsHandler({});
    g_errorStatus.Succeed();
    test::GuiTest::TearDown();
  }

  // Adds a record for `path` numbered `number` to the project, as Add Images does.
  CImage* AddRecord(const std::string& path, int number) {
    // The project takes ownership of the record; the raw pointer returned stays valid only until
    // the project is cleared or the image is removed.
    auto image = std::make_unique<CImage>();
    image->m_number = number;
    image->m_path = path;
    image->m_name = std::filesystem::path(path).filename().string();
    CImage* record = image.get();
    g_project.InsertImage(std::move(image));
    return record;
  }

  // Opens the record's window as the main window does.
  CImageDoc* OpenWindow(TestImageHost& host, CImage* record) {
    // When loading fails, the document is returned without being counted in host.docs and without
    // runtime value 1. The caller then decides how to report and end it.
    CImageDoc* doc = CImageDoc::CreateImageWindow(
        host, record, QString("image #%1: %2 @ 100%").arg(record->m_number).arg(record->m_name.c_str()));
    if (doc->OpenSourceImage() != g_errorStatus.SuccessValue()) return doc;
    record->m_runtimeValue = 1;
    host.docs.push_back(doc);
    return doc;
  }

  ScratchDir dir;
};

TEST_F(ImageDocTest, OpenedImageShowsItsWindowAndFillsTheRecord) {
  TestImageHost host;
  CRasterImage picture;
  MakeAsymmetric(picture);
  CImage* record = AddRecord(WriteImage(dir, "a.png", picture, kFormatPng), 1);
  test::RecordingSink sink;
  host.sink = &sink;
  CImageDoc* doc = CImageDoc::CreateImageWindow(host, record, "image #1: a.png @ 100%");
  // Checked again after OpenSourceImage, which is what makes the frame visible and active.
  EXPECT_FALSE(doc->Frame()->isVisible());  // hidden until loaded
  ASSERT_EQ(doc->OpenSourceImage(), 1);
  EXPECT_TRUE(doc->Frame()->isVisible());
  EXPECT_EQ(host.area.activeSubWindow(), doc->Frame());
  EXPECT_EQ(Blues(doc->Bitmap()), Blues(picture));
  EXPECT_EQ(record->LoadWidth(), 3);
  EXPECT_EQ(record->LoadHeight(), 2);
  EXPECT_EQ(record->Width(), 3);
  EXPECT_EQ(record->Height(), 2);
  EXPECT_EQ(record->BitsPerPixel(), 24);
  EXPECT_EQ(record->m_byteFlag, 0);
  // The window fits the image and says so in its title.
  EXPECT_GT(doc->GetZoom(), 1.0);
  EXPECT_EQ(doc->Title(), ZoomTitle("image #1: a.png @ 100%", doc->GetZoom()));
  EXPECT_EQ(doc->Frame()->windowTitle(), doc->Title());
  // The load reported its progress with the image number, and the bar ends it.
  const auto messages = sink.Messages();
  ASSERT_FALSE(messages.empty());
  // The last progress message names image number 1 and reaches 100.
  EXPECT_EQ(messages.back(), (test::RecordedMessage{WM_LOAD_PROGRESS, 1, 100}));
  EXPECT_EQ(host.statusBar.calls, (std::vector<std::string>{"ClearProgress", "RepaintNow"}));
}

TEST_F(ImageDocTest, GreyImageAtRotation270) {
  TestImageHost host;
  CRasterImage picture;
  ASSERT_EQ(picture.Create(4, 2, false), 1);
  // Row 0 holds 0, 30, 60, 90 and row 1 holds 120, 150, 180, 210, as the expected turned grid
  // shows.
  for (int i = 0; i < 8; ++i) picture.Data()[i] = static_cast<uint8_t>(30 * i);
  CImage* record = AddRecord(WriteImage(dir, "g.bmp", picture, kFormatBmp), 1);
  g_project.m_imageRotation = 270;
  CImageDoc* doc = OpenWindow(host, record);
  ASSERT_EQ(doc->Bitmap().Width(), 2);
  EXPECT_EQ(record->LoadWidth(), 4);
  EXPECT_EQ(record->LoadHeight(), 2);
  // The record keeps the file's 4 x 2 as its load size and the turned 2 x 4 as its displayed size.
  EXPECT_EQ(record->Width(), 2);  // displayed: the loaded height
  EXPECT_EQ(record->Height(), 4);
  EXPECT_EQ(record->BitsPerPixel(), 8);
  // Set to 1 for this 8-bit grey image and to 0 for the 24-bit colour one in the first test.
  EXPECT_EQ(record->m_byteFlag, 1);
  // Turned by -270 degrees, which is a quarter turn clockwise: the bottom-left
  // pixel comes to the top-left.
  EXPECT_EQ(Blues(doc->Bitmap()), (std::vector<std::vector<int>>{{120, 0}, {150, 30}, {180, 60}, {210, 90}}));
}

// The load size the run reads picks the resolution of a multi-resolution
// file; the displayed size (turned at 90 and 270) plays no part.
TEST_F(ImageDocTest, SourceImageLoadsAtTheRecordsLoadSize) {
  TestImageHost host;
  CRasterImage picture;
  ASSERT_EQ(picture.Create(200, 100, true), 1);
  const std::string path = dir / "picture.fpx";
  // The file holds 200 x 100; the record asks for half that, 100 x 50.
  ASSERT_EQ(picture.SaveToFile(path, kFormatFlashPixJPEG, 24, 10, 0, 0, 0), 1);
  CImage* record = AddRecord(path, 4);
  g_project.m_imageRotation = 90;
  record->SetLoadSize(100, 50);
  // At rotation 90 the displayed size is the load size turned, 50 x 100, and the bitmap must come
  // out the same.
  record->SetSize(50, 100);
  CImageDoc* doc = CImageDoc::CreateImageWindow(host, record, "image #4: picture.fpx @ 100%");
  test::RecordingSink sink;
  // The sink is attached after the window is created; progress is still recorded because it is
  // sent while OpenSourceImage runs.
  host.sink = &sink;
  ASSERT_EQ(doc->OpenSourceImage(), 1);
  // The progress message carries the record's number, 4, not a window index.
  EXPECT_EQ(sink.Messages().back(), (test::RecordedMessage{WM_LOAD_PROGRESS, 4, 100}));
  EXPECT_EQ(record->LoadWidth(), 100);
  EXPECT_EQ(record->LoadHeight(), 50);
  EXPECT_EQ(record->Width(), 50);
  EXPECT_EQ(record->Height(), 100);
  EXPECT_EQ(doc->Bitmap().Width(), 50);
  EXPECT_EQ(doc->Bitmap().Height(), 100);
}

TEST_F(ImageDocTest, TruncatedFileOpensNoWindowAndGivesOneMessage) {
  TestImageHost host;
  CRasterImage picture;
  MakeAsymmetric(picture);
  const std::string path = WriteImage(dir, "cut.bmp", picture, kFormatBmp);
  // Cutting ten bytes off the end makes the BMP unreadable.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 10);
  CImage* record = AddRecord(path, 1);
  ScriptedNotifier notifier;
  CImageDoc* doc = CImageDoc::CreateImageWindow(host, record, "image #1: cut.bmp @ 100%");
  // A QPointer turns null when the frame is deleted, which lets the test see the window end.
  QPointer<CImageChildFrame> frame = doc->Frame();
  EXPECT_EQ(doc->OpenSourceImage(), 0);
  EXPECT_FALSE(frame->isVisible());
  // The caller reports once and ends the window.
  g_errorStatus.Report();
  frame->DestroyWindow();
  host.Settle();
  EXPECT_TRUE(frame.isNull());
  EXPECT_TRUE(host.area.subWindowList().isEmpty());
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_NE(notifier.Messages()[0].find("The following error has been detected"), std::string::npos);
  // The failed window never entered the host's array, because it was opened directly rather than
  // through OpenWindow.
  EXPECT_TRUE(host.docs.empty());
}

// Rotate All as the main window does it: the project's rotation moves a
// quarter turn and every open image turns with it.
void RotateAll(TestImageHost& host, bool counterClockwise) {
  // Clockwise adds 270, which is -90 modulo 360. For example, 0 turned clockwise gives 270, and
  // twice gives 180.
  g_project.m_imageRotation = (g_project.m_imageRotation + (counterClockwise ? 90 : 270)) % 360;
  for (CImageDoc* doc : host.docs) ASSERT_EQ(doc->RotateImage(counterClockwise ? 90 : -90), 1);
}

TEST_F(ImageDocTest, RotateAllTurnsTheImagesAndTheyReopenTurned) {
  // Each case lists its turns, the project rotation expected after them, the displayed size and
  // the turned blue grid.
  struct Case {
    const char* name;
    std::vector<bool> turns;  // true: counter-clockwise
    int rotation, width, height;
    std::vector<std::vector<int>> blues;
  } cases[] = {
      // 10 20 30 / 40 50 60 turned a quarter left.
      {"CCW", {true}, 90, 2, 3, {{30, 60}, {20, 50}, {10, 40}}},
      {"CW", {false}, 270, 2, 3, {{40, 10}, {50, 20}, {60, 30}}},
      {"CW twice", {false, false}, 180, 3, 2, {{60, 50, 40}, {30, 20, 10}}},
      {"CCW then CW", {true, false}, 0, 3, 2, {{10, 20, 30}, {40, 50, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run in one test, so the project is reset by hand for each.
    g_project.Clear();
    g_project.m_type = kTypeImageStitching;
    g_project.m_imageRotation = 0;
    TestImageHost host;
    CRasterImage picture;
    MakeAsymmetric(picture);
    // Each case writes its own file, named after the case, so no case reads another's picture.
    CImage* record = AddRecord(WriteImage(dir, std::string("r") + c.name + ".png", picture, kFormatPng), 1);
    CImageDoc* doc = OpenWindow(host, record);
    ASSERT_EQ(host.docs.size(), 1u);
    for (bool ccw : c.turns) RotateAll(host, ccw);
    EXPECT_EQ(g_project.m_imageRotation, c.rotation);
    EXPECT_EQ(Blues(doc->Bitmap()), c.blues);
    EXPECT_EQ(record->Width(), c.width);
    EXPECT_EQ(record->Height(), c.height);
    // Every case, whatever its turns, ends with the same refresh call.
    EXPECT_EQ(host.refreshes.back(), (RefreshCall{3, 0, 0, true}));

    // Closed and opened again, it comes back as it was shown.
    doc->Frame()->DestroyWindow();
    host.Settle();
    // Reopening applies the project rotation to the freshly loaded file, so the window shows the
    // same grid while the load size stays 3 x 2.
    doc = OpenWindow(host, record);
    EXPECT_EQ(Blues(doc->Bitmap()), c.blues);
    EXPECT_EQ(record->Width(), c.width);
    EXPECT_EQ(record->Height(), c.height);
    EXPECT_EQ(record->LoadWidth(), 3);
    EXPECT_EQ(record->LoadHeight(), 2);
  }
}

// One row of the save table: the starting modified flag, whether the 360 carry is set, the queued
// answers, and whether the save-as handler marks the document saved. The expected results are the
// return value, the number of questions, whether the 360 notice appears and the modified flag
// afterwards.
struct SaveCase {
  const char* name;
  bool modified;
  bool carry;
  std::vector<Answer> answers;
  bool handlerSaves;
  int want;
  int questions;
  bool notice;
  bool modifiedAfter;
};

TEST_F(ImageDocTest, SaveModifiedTable) {
  const SaveCase cases[] = {
      {"unmodified", false, false, {}, true, 1, 0, false, false},
      {"yes, saved", true, false, {Answer::Yes}, true, 1, 1, false, false},
      // A cancelled or failed save keeps the result's window open.
      {"yes, not saved", true, false, {Answer::Yes}, false, 0, 1, false, true},
      {"no", true, false, {Answer::No}, true, 1, 1, false, false},
      {"cancel", true, false, {Answer::Cancel}, true, 0, 1, false, true},
      {"carry: yes, saved", true, true, {Answer::Yes}, true, 1, 1, false, false},
      {"carry: yes, not saved", true, true, {Answer::Yes}, false, 0, 1, false, true},
      {"carry: no, no", true, true, {Answer::No, Answer::No}, true, 0, 2, true, true},
      {"carry: no, yes, saved", true, true, {Answer::No, Answer::Yes}, true, 1, 2, true, false},
      {"carry: no, cancel", true, true, {Answer::No, Answer::Cancel}, true, 0, 2, true, true},
      {"carry: cancel", true, true, {Answer::Cancel}, true, 0, 1, false, true},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestImageHost host;
    // A document without a record, as a result window has; it is made on the stack and never
    // shown.
    CImageDoc doc(host, nullptr);
    doc.SetModifiedFlag(c.modified);
    g_bringResultTo360 = c.carry ? 1 : 0;
    int saves = 0;
    // Counts the calls and expects each one to start unsaved; the saved flag is set only when the
    // case says the save succeeds.
    SetSaveImageAsHandler([&](CImageDoc& d) {
      ++saves;
      EXPECT_EQ(d.SavedFlag(), 0);
      if (c.handlerSaves) d.SetSavedFlag(1);
    });
    ScriptedNotifier notifier;
    for (Answer a : c.answers) notifier.Queue(a);
    EXPECT_EQ(doc.SaveModified(), c.want);
    EXPECT_EQ(doc.IsModified(), c.modifiedAfter);
    EXPECT_EQ(static_cast<int>(notifier.Questions().size()), c.questions);
    for (const std::string& q : notifier.Questions()) EXPECT_EQ(q, "Save Resulting Image?");
    for (const auto& e : notifier.log) {
      if (e.question) {
        EXPECT_EQ(e.icon, Notifier::Icon::Exclamation);
      }
    }
    const std::vector<std::string> notices = notifier.Messages();
    EXPECT_EQ(notices.size(), c.notice ? 1u : 0u);
    if (c.notice) {
      EXPECT_EQ(notices[0],
                "In order to bring the resulting image to 360\u00b0 Wrapping project, you must save it in a file.");
    }
    // The handler runs exactly once when the last answer given is Yes. For example, "carry: no,
    // yes, saved" gets the notice after No, is asked again, answers Yes and saves once.
    const bool asked = !c.answers.empty();
    const bool yes = asked && c.answers.back() == Answer::Yes;
    EXPECT_EQ(saves, yes ? 1 : 0);
    // Every queued answer must have been used, so no case asks fewer questions than scripted.
    EXPECT_TRUE(notifier.answers.empty());
  }
}

TEST_F(ImageDocTest, ClosingTheResultWindowAsksAndCancelKeepsIt) {
  TestImageHost host;
  CImageDoc* doc = CImageDoc::CreateImageWindow(host, nullptr, "Resulting Image: r @ 100%");
  auto result = std::make_unique<CRasterImage>();
  MakeAsymmetric(*result);
  ASSERT_EQ(doc->AdoptRunResult(std::move(result)), 1);
  host.result = doc->Frame();
  doc->SetModifiedFlag(true);
  QPointer<CImageChildFrame> frame = doc->Frame();
  ScriptedNotifier notifier;
  notifier.Queue(Answer::Cancel);
  // Cancel makes close() refuse. The frame stays visible and the host still points at it as the
  // result window.
  EXPECT_FALSE(frame->close());
  host.Settle();
  ASSERT_FALSE(frame.isNull());
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(host.result, frame.data());
  notifier.Queue(Answer::No);
  // No closes the window without saving; the host's result pointer is cleared and a refresh is
  // sent.
  EXPECT_TRUE(frame->close());
  host.Settle();
  EXPECT_TRUE(frame.isNull());
  EXPECT_EQ(host.result, nullptr);
  EXPECT_EQ(host.refreshes.back(), (RefreshCall{0, 0, 0, false}));
}

TEST_F(ImageDocTest, AdoptingNoResultFails) {
  TestImageHost host;
  CImageDoc* doc = CImageDoc::CreateImageWindow(host, nullptr, "Resulting Image: r @ 100%");
  // Adopting nothing returns 0, sets kStatusUnknown and leaves the window hidden. The status is
  // reset afterwards so TearDown starts clean.
  EXPECT_EQ(doc->AdoptRunResult(nullptr), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), kStatusUnknown);
  EXPECT_FALSE(doc->Frame()->isVisible());
  g_errorStatus.Succeed();
}

// The result comes from the run; from now on the window owns it and its
// saves report to the window's sink, not to the run's.
TEST_F(ImageDocTest, AdoptedResultIsShownAndOwned) {
  TestImageHost host;
  test::RecordingSink runSink, windowSink;
  host.sink = &windowSink;
  CImageDoc* doc = CImageDoc::CreateImageWindow(host, nullptr, "Resulting Image: r @ 100%");
  // The raster is created belonging to the run's sink; adoption must move it to the window's sink.
  auto result = std::make_unique<CRasterImage>(&runSink);
  MakeAsymmetric(*result);
  const CRasterImage* raw = result.get();
  ASSERT_EQ(doc->AdoptRunResult(std::move(result)), 1);
  // The window holds the very raster that was handed over, not another one.
  EXPECT_EQ(&doc->Bitmap(), raw);
  EXPECT_EQ(doc->Bitmap().Owner(), &windowSink);
  EXPECT_TRUE(doc->Frame()->isVisible());
  EXPECT_EQ(host.area.activeSubWindow(), doc->Frame());
  // Fitted, and the window shrunk around the image.
  int zw = 0, zh = 0;
  doc->GetZoomedSize(zw, zh);
  // A 3 x 2 result fitted to the window is magnified well past 300 pixels wide. One side meets the
  // viewport, and neither side goes past it.
  EXPECT_GT(zw, 300);
  const QSize viewport = doc->View()->viewport()->size();
  EXPECT_LE(zw, viewport.width());
  EXPECT_LE(zh, viewport.height());
  EXPECT_TRUE(zw == viewport.width() || zh == viewport.height());
}

// One close scenario: the project type at close time, whether a result window closes instead of
// record 2's source window, the result path, the refreshes expected, and the runtime value left on
// record 2.
struct CloseCase {
  const char* name;
  int type;
  bool result;
  const char* resultPath;
  std::vector<RefreshCall> refreshes;
  size_t docsLeft;   // of the two source windows open besides
  int runtimeAfter;  // of the closed window's record
};

TEST_F(ImageDocTest, OnCloseDocumentTable) {
  const CloseCase cases[] = {
      // A source window tells the project which entry closed and leaves the array.
      {"source", kTypeImageStitching, false, "", {{1, 1, 0, false}}, 2, 0},
      // Without a project the records are gone: nothing is refreshed or touched,
      // and the array keeps no pointer to the closed document.
      {"no project", kTypeNone, false, "", {}, 2, 1},
      // The result is never counted: the array keeps its three sources.
      {"result with path", kTypeImageStitching, true, "/r/result.tif", {{1, 3, 0, false}, {0, 0, 0, false}}, 3, 1},
      {"result without path", kTypeImageStitching, true, "", {{0, 0, 0, false}}, 3, 1},
      {"result, no project", kTypeNone, true, "/r/result.tif", {{0, 0, 0, false}}, 3, 1},
  };
  // One file serves every record and every case.
  CRasterImage picture;
  MakeAsymmetric(picture);
  const std::string path = WriteImage(dir, "a.png", picture, kFormatPng);
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_project.Clear();
    g_project.m_type = kTypeImageStitching;
    TestImageHost host;
    std::vector<CImage*> records;
    for (int n = 1; n <= 3; ++n) {
      records.push_back(AddRecord(path, n));
      OpenWindow(host, records.back());
    }
    ASSERT_EQ(host.docs.size(), 3u);
    // By default the middle source, record 2, is closed.
    CImageDoc* closing = host.docs[1];
    if (c.result) {
      // The result window is not added to host.docs, so closing it leaves all three sources in the
      // array.
      closing = CImageDoc::CreateImageWindow(host, nullptr, "Resulting Image: r @ 100%");
      auto image = std::make_unique<CRasterImage>();
      MakeAsymmetric(*image);
      ASSERT_EQ(closing->AdoptRunResult(std::move(image)), 1);
      host.result = closing->Frame();
      g_project.m_resultPath = c.resultPath;
      // With a project, closing the result resets the shown size to the saved size, 640 x 480, as
      // the check below expects.
      g_project.SetResultSavedSize(640, 480);
      g_project.SetResultShownSize(64, 48);
    }
    // The type is changed only after the records and windows exist, so the "no project" cases
    // still have three open sources.
    g_project.m_type = c.type;
    // Only the refreshes caused by the close are compared.
    host.refreshes.clear();
    QPointer<CImageChildFrame> frame = closing->Frame();
    ASSERT_TRUE(frame->close());
    host.Settle();
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(host.refreshes, c.refreshes);
    EXPECT_EQ(host.docs.size(), c.docsLeft);
    EXPECT_EQ(std::count(host.docs.begin(), host.docs.end(), closing), 0);
    // Only a source closed within a project clears its record's runtime value to 0; in every other
    // case it keeps the 1 set by OpenWindow.
    EXPECT_EQ(records[1]->m_runtimeValue, c.runtimeAfter);
    EXPECT_EQ(host.result, nullptr);
    if (c.result && c.type != kTypeNone) {
      EXPECT_EQ(g_project.ResultShownWidth(), 640);
      EXPECT_EQ(g_project.ResultShownHeight(), 480);
    }
    g_project.m_type = kTypeImageStitching;
    g_project.m_resultPath.clear();
  }
}

// Removing an image deletes its record before the window ends: the window
// then leaves the record alone and only leaves the array.
TEST_F(ImageDocTest, WindowOfARemovedRecordEndsWithoutIt) {
  CRasterImage picture;
  MakeAsymmetric(picture);
  const std::string path = WriteImage(dir, "a.png", picture, kFormatPng);
  TestImageHost host;
  OpenWindow(host, AddRecord(path, 1));
  CImageDoc* doc = OpenWindow(host, AddRecord(path, 2));
  ASSERT_EQ(host.docs.size(), 2u);
  // The window lets go of its record before the project deletes it, so its close touches no freed
  // record.
  doc->ForgetRecord();
  ASSERT_EQ(g_project.RemoveImage(1), 1);
  host.refreshes.clear();
  doc->Frame()->DestroyWindow();
  host.Settle();
  // With no record the close sends no refresh, and the window still leaves the array.
  EXPECT_TRUE(host.refreshes.empty());
  EXPECT_EQ(host.docs.size(), 1u);

  // A window whose record was taken away is still no result window.
  g_project.m_resultPath = "/r/result.tif";
  g_project.SetResultShownSize(5, 5);
  doc = host.docs[0];
  // A null record alone does not make a window the result. Its close leaves the result's shown
  // size at 5 and sends no refresh.
  doc->SetRecord(nullptr);
  EXPECT_FALSE(doc->IsResult());
  doc->Frame()->DestroyWindow();
  host.Settle();
  EXPECT_TRUE(host.refreshes.empty());
  EXPECT_TRUE(host.docs.empty());
  EXPECT_EQ(g_project.ResultShownWidth(), 5);
}

TEST_F(ImageDocTest, FlagSkipListHoldsTwelveEntries) {
  TestImageHost host;
  CImageDoc doc(host, nullptr);
  // SetFlagSkip returns the index it was given, even when it stores nothing.
  EXPECT_EQ(doc.SetFlagSkip(3, 1), 3);
  EXPECT_EQ(doc.FlagSkip(3), 1);
  EXPECT_EQ(doc.SetFlagSkip(12, 1), 12);  // beyond the list: nothing stored
  // Entries never set, and indices past the twelve, read back as 0.
  EXPECT_EQ(doc.FlagSkip(12), 0);
  EXPECT_EQ(doc.FlagSkip(0), 0);
}

TEST_F(ImageDocTest, ProjectSaveCommandsGoToTheHost) {
  TestImageHost host;
  CImageDoc doc(host, nullptr);
  doc.OnFileSave();
  doc.OnFileSaveAs();
  // Both commands go to the host, in the order they were given.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"SaveProject", "SaveProjectAs"}));
}

// A tool that writes down the activations of its view.
class ActivationTool : public ImageViewTool {
 public:
  explicit ActivationTool(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
  // Logs "+name" on activation and "-name" on deactivation, so the order of switches can be
  // compared as one list.
  void OnActivateImage(CImageView&) override { m_log.push_back("+" + m_name); }
  void OnDeactivateImage(CImageView&) override { m_log.push_back("-" + m_name); }

 private:
  std::vector<std::string>& m_log;
  std::string m_name;
};

TEST_F(ImageDocTest, ActivationReachesTheViewsTools) {
  std::vector<std::string> log;  // outlives the windows, whose end deactivates them
  TestImageHost host;
  CRasterImage picture;
  MakeAsymmetric(picture);
  const std::string path = WriteImage(dir, "a.png", picture, kFormatPng);
  int made = 0;
  // The first view made gets tool "a" and the second gets "b". The factory is cleared afterwards
  // so later views get no tool.
  SetImageViewToolFactory([&](CImageView&) {
    return std::make_unique<ActivationTool>(log, made++ == 0 ? "a" : "b");
  });
  CImageDoc* a = OpenWindow(host, AddRecord(path, 1));
  CImageDoc* b = OpenWindow(host, AddRecord(path, 2));
  SetImageViewToolFactory({});
  host.area.setActiveSubWindow(a->Frame());
  // Switching while g_twainAcquiring is set still reaches the tools. The log reads: open a, open
  // b, back to a, then b again.
  g_twainAcquiring = 1;
  host.area.setActiveSubWindow(b->Frame());
  g_twainAcquiring = 0;
  EXPECT_EQ(log, (std::vector<std::string>{"+a", "-a", "+b", "-b", "+a", "-a", "+b"}));
  // Over the whole sequence the host sees a single RefreshCommands call.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"RefreshCommands"}));
}

}  // namespace
}  // namespace rovane
