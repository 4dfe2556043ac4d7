/*
 * Tests Save Image As. The first part checks SaveOptionsModel on its own: the format code for each
 * chooser entry, extension fixing, which bit depths survive a type change, which controls are
 * enabled and how quality is clamped, and that CFormatOptionsDlg follows the model. The second
 * part runs OnSaveImageAs on source and result windows with a scripted file chooser, notifier and
 * modal answers, then checks the written files with ImageMagick identify and the project, record
 * and host records.
 */
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "ImageWindowTestHost.h"
#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "engine/PanoMovie.h"
#include "imagewin/DialogHelpers.h"
#include "imagewin/Globals.h"
#include "imagewin/ImageView.h"
#include "imagewin/MovieDialogs.h"
#include "imagewin/SaveImageAs.h"
#include "platform/ImageCodec.h"
#include "support/CodecTestTools.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

using test::RefreshCall;
using test::ScratchDir;
using test::ScriptedFileChooser;
using test::ScriptedNotifier;
using test::TestImageHost;

// ------------------------------------------------------------ the model

TEST(SaveOptions, FormatCodeOfEachEntry) {
  // Each case gives a chooser filter index with its format code with compression and without; only
  // entries 4 and 10 differ, and indexes out of range (14, -3) give the same code as entry 0.
  struct Case {
    int index, compressed, plain;
  } cases[] = {{0, 6, 6},   {1, 6, 6},     {2, 74, 74},  {3, 10, 10},     {4, 11, 3},   {5, 75, 75},
               {6, 4, 4},   {7, 1, 1},     {8, 76, 76},  {9, 55, 55},     {10, 83, 80}, {11, 56, 56},
               {12, 29, 29}, {13, 1000, 1000}, {14, 6, 6}, {-3, 6, 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(FormatCodeFromFilterIndex(c.index, 1), c.compressed) << c.index;
    EXPECT_EQ(FormatCodeFromFilterIndex(c.index, 0), c.plain) << c.index;
  }
}

// A result of 1 means the name already ended in the type's extension, in any case, and was kept;
// otherwise the extension is set. "a.bmp" and "r.png" have theirs replaced, "a.tiff" gets ".tif"
// added, and the dot in the folder "v1.x" is not taken for an extension. Type 13 leaves the name
// alone and returns 1.
TEST(SaveOptions, ExtensionOfEachType) {
  struct Case {
    int type;
    std::string name, fixed;
    int result;
  } cases[] = {{kSaveJpeg, "x", "x.jpg", 0},
               {kSaveJpeg, "x.JPG", "x.JPG", 1},
               {kSaveTiff, "a.tiff", "a.tiff.tif", 0},
               {kSaveTiffG4, "a.bmp", "a.tif", 0},
               {kSavePng, "/d/v1.x/r", "/d/v1.x/r.png", 0},
               {kSaveOs2Bmp, "r.png", "r.bmp", 0},
               {kSaveQuickTimeVR, "pano", "pano.mov", 0},
               {13, "kept", "kept", 1}};
  for (const Case& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(SetFileNameExtension(c.type, name), c.result) << c.name;
    EXPECT_EQ(name, c.fixed);
  }
}

// Each case gives the new type, the bits and compression held, and the bits kept after the change:
// a depth the type cannot hold moves elsewhere, for example 4 to 24 for Targa, and 24 to 1 for G4
// TIFF.
TEST(SaveOptions, AllowedBitsOnTypeChange) {
  struct Case {
    int type, bits, compression, allowed;
  } cases[] = {{kSaveJpeg, 1, 0, 0},    {kSaveJpeg, 8, 0, 24},   {kSaveTiff, 4, 0, 4},     {kSaveTiff, 1, 1, 0},
               {kSaveTarga, 8, 0, 8},   {kSaveTarga, 4, 0, 24},  {kSavePhotoshop, 4, 0, 24}, {kSavePhotoshop, 1, 0, 1},
               {kSaveTiffG4, 24, 0, 1}, {kSaveQuickTimeVR, 0, 0, 24}, {kSavePng, 4, 0, 4}, {kSaveFlashPix, 0, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(SaveOptionsModel::AllowedBits(c.type, c.bits, c.compression), c.allowed)
        << c.type << " " << c.bits << " " << c.compression;
}

// Changing to JPEG sets quality to 1, clears compression, and drops the 1 bit depth JPEG cannot
// hold to 0.
TEST(SaveOptions, TypeChangeResetsQualityAndCompression) {
  SaveSettings s;
  s.quality = 40;
  s.compression = 1;
  s.bits = 1;
  SaveOptionsModel model(s, kSaveTiff);
  model.ChangeType(kSaveJpeg);
  EXPECT_EQ(model.Settings().quality, 1);
  EXPECT_EQ(model.Settings().compression, 0);
  EXPECT_EQ(model.Settings().bits, 0);
}

TEST(SaveOptions, EnablingByType) {
  // Radios 24, 0, 8, 4, 1; then quality and compression box.
  struct Case {
    int type, compression;
    std::string radios;
    bool quality, box;
  } cases[] = {{kSaveBmp, 0, "11111", false, false},  {kSaveJpeg, 0, "11000", true, false},
               {kSaveTiff, 0, "11111", false, true},  {kSaveTiff, 1, "11000", true, true},
               {kSaveTarga, 0, "11100", false, false}, {kSavePhotoshop, 0, "11101", false, false},
               {kSaveFlashPix, 1, "11000", true, true}, {kSaveTiffG4, 0, "00001", false, false},
               {kSaveQuickTimeVR, 0, "10000", false, false}};
  for (const Case& c : cases) {
    SaveSettings s;
    s.compression = c.compression;
    SaveOptionsModel model(s, c.type);
    std::string radios;
    for (int bits : {24, 0, 8, 4, 1}) radios += model.RadioEnabled(bits) ? '1' : '0';
    EXPECT_EQ(radios, c.radios) << c.type;
    EXPECT_EQ(model.QualityEnabled(), c.quality) << c.type;
    EXPECT_EQ(model.CompressionEnabled(), c.box) << c.type;
    // The quality text is empty exactly when the quality field is disabled.
    EXPECT_EQ(model.QualityText().empty(), !c.quality) << c.type;
  }
}

// EditQuality keeps the typed number even out of range, and text that is not a number gives 1;
// LeaveQuality then clamps it to 0..255. A 0 is raised to 1 for TIFF and for JPEG at 0 bits, but
// kept for JPEG at 24 bits. The same rule holds for the slider and when grey is chosen later.
TEST(SaveOptions, QualityClamps) {
  struct Case {
    int type, bits;
    std::string typed;
    int onChange, onLeave;
  } cases[] = {{kSaveJpeg, 24, "", 1, 1},     {kSaveJpeg, 24, "abc", 1, 1},  {kSaveJpeg, 24, "-5", -5, 0},
               {kSaveJpeg, 24, "300", 300, 255}, {kSaveJpeg, 0, "0", 0, 1},  {kSaveTiff, 24, "0", 0, 1},
               {kSaveJpeg, 24, "0", 0, 0},    {kSaveJpeg, 24, "77", 77, 77}};
  for (const Case& c : cases) {
    SaveSettings s;
    s.bits = c.bits;
    SaveOptionsModel model(s, c.type);
    model.EditQuality(c.typed);
    EXPECT_EQ(model.Settings().quality, c.onChange) << c.typed;
    model.LeaveQuality();
    EXPECT_EQ(model.Settings().quality, c.onLeave) << c.typed;
  }
  SaveSettings s;
  SaveOptionsModel tiff(s, kSaveTiff);
  tiff.MoveSlider(0);
  EXPECT_EQ(tiff.Settings().quality, 1);
  SaveOptionsModel jpeg(s, kSaveJpeg);
  jpeg.MoveSlider(0);
  EXPECT_EQ(jpeg.Settings().quality, 0);
  jpeg.ChooseBits(kBitsGrey);
  EXPECT_EQ(jpeg.Settings().quality, 1);
}

// On TIFF, turning compression on changes 1 bit to grey and 8 bits to 24; with compression off, 8
// bits stays.
TEST(SaveOptions, BitonalThenCompressionWithTiffIsGrey) {
  SaveSettings s;
  SaveOptionsModel model(s, kSaveTiff);
  model.ChooseBits(1);
  model.SetCompression(true);
  EXPECT_EQ(model.Settings().bits, kBitsGrey);
  EXPECT_EQ(model.CheckedBits(), kBitsGrey);
  model.ChooseBits(8);
  model.SetCompression(false);
  EXPECT_EQ(model.Settings().bits, 8);
  model.SetCompression(true);
  EXPECT_EQ(model.Settings().bits, 24);
}

// After the change to G4 TIFF only the 1 bit radio is enabled, and it is checked.
TEST(SaveOptions, DialogShowsTheModel) {
  SaveSettings s;
  s.bits = 24;
  SaveOptionsModel model(s, kSaveJpeg);
  model.ChangeType(kSaveTiffG4);
  CFormatOptionsDlg dialog(model, "/tmp/x.tif");
  EXPECT_TRUE(dialog.Radio(1)->isChecked());
  for (int bits : {24, 0, 8, 4}) EXPECT_FALSE(dialog.Radio(bits)->isEnabled()) << bits;
  EXPECT_FALSE(dialog.QualityEdit()->isEnabled());
  EXPECT_FALSE(dialog.CompressionBox()->isEnabled());
}

// Clicking the compression box runs the model's rule: the check moves from 1 bit to radio 0, the 1
// bit radio is disabled and quality becomes editable; typed quality reaches both the model and the
// slider.
TEST(SaveOptions, DialogCompressionBoxTurnsBitonalGrey) {
  SaveSettings s;
  s.bits = 1;
  CFormatOptionsDlg dialog(SaveOptionsModel(s, kSaveTiff), "/tmp/x.tif");
  EXPECT_TRUE(dialog.Radio(1)->isChecked());
  dialog.CompressionBox()->click();
  EXPECT_TRUE(dialog.Radio(0)->isChecked());
  EXPECT_FALSE(dialog.Radio(1)->isEnabled());
  EXPECT_TRUE(dialog.QualityEdit()->isEnabled());
  QTest::keyClicks(dialog.QualityEdit(), "40");
  EXPECT_EQ(dialog.Model().Settings().quality, 40);
  EXPECT_EQ(dialog.QualitySlider()->value(), 40);
}

// ------------------------------------------------------------ the save

constexpr int kFilterBmp = 1, kFilterJpeg = 3, kFilterTiff = 4, kFilterPng = 5, kFilterMovie = 13;

// Runs ImageMagick identify on the file with the given format, width and height by default.
std::string Identify(const std::string& path, const char* format = "%w %h") {
  return test::SuccessfulOutput("identify -format '" + std::string(format) + "' " + test::Quote(path));
}

class SaveImageAsTest : public test::GuiTest {
 protected:
  // The stored save settings are reset so no test inherits a filter index or dithering choice, and
  // the working folder is the scratch folder because the chooser is offered it.
  void SetUp() override {
    g_errorStatus.Succeed();
    g_project.Clear();
    g_project.m_type = kTypeImageStitching;
    SaveImageSettings() = SaveSettings{};
    oldFolder = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  // TearDown clears the movie library pointer, since a test may have pointed it at a library
  // living only inside that test.
  void TearDown() override {
    std::filesystem::current_path(oldFolder);
    g_project.Clear();
    g_project.m_type = kTypeNone;
    g_bringResultTo360 = 0;
    SetSaveMovieLibrary(nullptr);
    g_errorStatus.Succeed();
    test::GuiTest::TearDown();
  }

  // A colour picture of `width` x `height` in its own window as source image 1.
  CImageDoc* OpenSource(int width, int height, bool grey = false) {
    CRasterImage picture;
    EXPECT_EQ(picture.Create(width, height, !grey), 1);
    for (int y = 0; y < height; ++y)
      for (size_t i = 0; i < picture.RowBytes(); ++i) picture.Row(y)[i] = static_cast<uint8_t>((i * 7 + y * 3) % 251);
    return test::OpenSourceWindow(host, dir / "source.png", picture);
  }

  CImageDoc* OpenResult(int width, int height) {
    auto image = std::make_unique<CRasterImage>();
    EXPECT_EQ(image->Create(width, height, true), 1);
    CImageDoc* doc = CImageDoc::CreateImageWindow(host, nullptr, "Resulting Image: r @ 100%");
    EXPECT_EQ(doc->AdoptRunResult(std::move(image)), 1);
    // Registered as the host's result window and marked modified, as after a run.
    host.result = doc->Frame();
    doc->SetModifiedFlag(true);
    host.refreshes.clear();
    host.calls.clear();
    return doc;
  }

  // Answers the format options dialog with OK, after `fill`.
  static void AcceptOptions(std::function<void(CFormatOptionsDlg&)> fill = {}) {
    // Answers the next modal dialog; dynamic_cast throws if a dialog other than the format options
    // comes up.
    test::AnswerNextModal([fill](QDialog& d) {
      auto& options = dynamic_cast<CFormatOptionsDlg&>(d);
      if (fill) fill(options);
      options.accept();
    });
  }

  ScratchDir dir;
  std::filesystem::path oldFolder;
  TestImageHost host;
  ScriptedNotifier notifier;
  ScriptedFileChooser chooser;
};

TEST_F(SaveImageAsTest, SourceSavedAsJpegFollowsItsNewFile) {
  CImageDoc* doc = OpenSource(40, 30);
  CImage* record = doc->Record();
  // The chooser gives "x" with the JPEG entry, so the save adds ".jpg".
  chooser.QueuePaths({QString::fromStdString(dir / "x")}, kFilterJpeg);
  AcceptOptions();
  doc->OnSaveImageAs();
  const std::string written = dir / "x.jpg";
  ASSERT_TRUE(std::filesystem::exists(written));
  EXPECT_EQ(Identify(written, "%m %w %h"), "JPEG 40 30");
  EXPECT_EQ(doc->SavedFlag(), 1);
  EXPECT_EQ(record->m_path, written);
  EXPECT_EQ(record->m_name, "x.jpg");
  EXPECT_EQ(doc->Title(), ZoomTitle("image #1: x.jpg @ 100%", doc->GetZoom()));
  EXPECT_EQ(host.refreshes, (std::vector<RefreshCall>{{3, 0, 0, true}}));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"Modified"}));
  EXPECT_EQ(host.statusBar.calls.back(), "ClearProgress");
  // The dialog offered the default name and the working folder, and asked no overwrite itself.
  ASSERT_EQ(chooser.requests.size(), 1u);
  // The default name is the source's stem with ".bmp".
  EXPECT_EQ(chooser.requests[0].request.fileName, "source.bmp");
  // The chooser is told not to confirm overwrites because the save asks that itself, as the next
  // test shows.
  EXPECT_FALSE(chooser.requests[0].request.confirmOverwrite);
  // 12 separators means 13 entries, the last being the movie.
  EXPECT_EQ(chooser.requests[0].request.filter.count(";;"), 12);
  EXPECT_EQ(SaveImageSettings().filterIndex, kFilterJpeg);
  EXPECT_TRUE(notifier.log.empty());
}

// "old" with the PNG entry becomes old.png, which exists: the No answer brings the chooser back
// with that name filled in, and Cancel there leaves the old bytes and the document as they were.
TEST_F(SaveImageAsTest, ExistingFinalNameAsksOnceAndNoWritesNothing) {
  CImageDoc* doc = OpenSource(20, 10);
  const std::string existing = dir / "old.png";
  test::WriteBytes(existing, {1, 2, 3});
  chooser.QueuePaths({QString::fromStdString(dir / "old")}, kFilterPng);
  AcceptOptions();
  notifier.Queue(Notifier::Answer::No);
  chooser.QueueCancel();
  doc->OnSaveImageAs();
  EXPECT_EQ(notifier.Questions().size(), 1u);
  EXPECT_EQ(test::ReadBytes(existing), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(doc->SavedFlag(), 0);
  EXPECT_EQ(doc->Record()->m_name, "source.png");
  ASSERT_EQ(chooser.requests.size(), 2u);
  EXPECT_EQ(chooser.requests[1].request.fileName.toStdString(), existing);

  // Yes replaces it.
  chooser.QueuePaths({QString::fromStdString(existing)}, kFilterPng);
  AcceptOptions();
  notifier.Queue(Notifier::Answer::Yes);
  doc->OnSaveImageAs();
  EXPECT_EQ(Identify(existing, "%m %w %h"), "PNG 20 10");
}

TEST_F(SaveImageAsTest, PaletteBmpWithDithering) {
  CImageDoc* doc = OpenSource(32, 16);
  chooser.QueuePaths({QString::fromStdString(dir / "p.bmp")}, kFilterBmp);
  // Choosing 8 bits for BMP brings up the dithering dialog, which starts on its first choice.
  AcceptOptions([](CFormatOptionsDlg& d) { d.Radio(8)->click(); });
  test::AnswerNextModal([](QDialog& d) {
    auto& dithering = dynamic_cast<CDitheringDlg&>(d);
    EXPECT_TRUE(dithering.Radio(0)->isChecked());
    dithering.Radio(2)->click();
    dithering.accept();
  });
  doc->OnSaveImageAs();
  EXPECT_EQ(Identify(dir / "p.bmp", "%[type]"), "Palette");
  EXPECT_EQ(SaveImageSettings().dithering, 2);
  EXPECT_EQ(doc->SavedFlag(), 1);
}

TEST_F(SaveImageAsTest, FailedSaveChangesNothing) {
  CImageDoc* doc = OpenSource(20, 10);
  CImage* record = doc->Record();
  // A plain file named "plain" makes "plain/x.png" impossible to create.
  test::WriteBytes(dir / "plain", {0});
  const std::string bad = dir / "plain/x.png";
  chooser.QueuePaths({QString::fromStdString(bad)}, kFilterPng);
  AcceptOptions([](CFormatOptionsDlg& d) { d.Radio(0)->click(); });
  doc->m_pendingResize = 1;
  doc->m_resizeFactor = 0.5;
  doc->OnSaveImageAs();
  // One message for the failure; the grey choice and the pending resize are not applied, since
  // they only happen once a file is written.
  EXPECT_EQ(notifier.Messages().size(), 1u);
  EXPECT_EQ(doc->SavedFlag(), 0);
  EXPECT_EQ(record->m_name, "source.png");
  EXPECT_TRUE(host.refreshes.empty());
  EXPECT_TRUE(host.calls.empty());
  EXPECT_FALSE(doc->Bitmap().IsGrey());
  EXPECT_EQ(doc->Bitmap().Width(), 20);
  EXPECT_EQ(doc->m_pendingResize, 1);
  EXPECT_EQ(host.statusBar.calls.back(), "ClearProgress");
}

// A name taken by a pipe is refused with one message naming it, after the
// overwrite question, and the pipe stays; a link is saved through, the
// picture going to the file it names.
TEST_F(SaveImageAsTest, APipeIsRefusedByNameAndALinkIsSavedThrough) {
  CImageDoc* doc = OpenSource(20, 10);
  const std::string pipe = dir / "pipe.png";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
  chooser.QueuePaths({QString::fromStdString(pipe)}, kFilterPng);
  AcceptOptions();
  // Yes to the overwrite question; the refusal comes after it.
  notifier.Queue(Notifier::Answer::Yes);
  doc->OnSaveImageAs();
  ASSERT_EQ(notifier.Messages().size(), 1u);
  // The message holds the status body for a target that is not a regular file, then the path on a
  // "File: " line.
  EXPECT_NE(notifier.Messages()[0].find(CErrorStatus::BodyForCode(kStatusTargetNotRegular) + "\nFile: " + pipe),
            std::string::npos)
      << notifier.Messages()[0];
  EXPECT_EQ(doc->SavedFlag(), 0);
  EXPECT_EQ(doc->Record()->m_name, "source.png");
  struct stat st {};
  // lstat, so the pipe itself is examined and shown to be still there.
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  std::filesystem::create_directory(dir / "real");
  test::WriteBytes(dir / "real/kept.png", {1, 2, 3});
  // A relative target, resolved from the link's own folder to real/kept.png.
  ASSERT_EQ(symlink("real/kept.png", (dir / "link.png").c_str()), 0);
  chooser.QueuePaths({QString::fromStdString(dir / "link.png")}, kFilterPng);
  AcceptOptions();
  notifier.Queue(Notifier::Answer::Yes);
  doc->OnSaveImageAs();
  // Still the one message from the pipe: the save through the link added none.
  EXPECT_EQ(notifier.Messages().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png"));
  EXPECT_EQ(Identify(dir / "real/kept.png", "%m %w %h"), "PNG 20 10");
  EXPECT_EQ(doc->SavedFlag(), 1);
}

// Half of 1001 x 600 is 500.5 x 300, written as 501 x 300; the resize is then done, its flag
// cleared and the bitmap and record take the new size.
TEST_F(SaveImageAsTest, PendingResizeSavesTheResampledImage) {
  CImageDoc* doc = OpenSource(1001, 600);
  doc->m_pendingResize = 1;
  doc->m_resizeFactor = 0.5;
  chooser.QueuePaths({QString::fromStdString(dir / "half.png")}, kFilterPng);
  AcceptOptions();
  doc->OnSaveImageAs();
  EXPECT_EQ(Identify(dir / "half.png"), "501 300");
  EXPECT_EQ(doc->m_pendingResize, 0);
  EXPECT_EQ(doc->Bitmap().Width(), 501);
  EXPECT_EQ(doc->Record()->LoadWidth(), 501);
  EXPECT_EQ(doc->Record()->Height(), 300);
}

// Radio 0 on TIFF writes a grey file, and after writing the bitmap and its record become 8 bit
// grey.
TEST_F(SaveImageAsTest, GreyChoiceMakesTheBitmapGreyOnceWritten) {
  CImageDoc* doc = OpenSource(16, 8);
  chooser.QueuePaths({QString::fromStdString(dir / "g.tif")}, kFilterTiff);
  AcceptOptions([](CFormatOptionsDlg& d) { d.Radio(0)->click(); });
  doc->OnSaveImageAs();
  EXPECT_EQ(Identify(dir / "g.tif", "%m %[type]"), "TIFF Grayscale");
  EXPECT_TRUE(doc->Bitmap().IsGrey());
  EXPECT_EQ(doc->Record()->BitsPerPixel(), 8);
  EXPECT_EQ(doc->Record()->m_byteFlag, 1);
}

TEST_F(SaveImageAsTest, ResultSavedTwiceHasOneRow) {
  g_project.m_type = kTypeImageStitching;
  CImageDoc* doc = OpenResult(30, 20);
  chooser.QueuePaths({QString::fromStdString(dir / "r1.png")}, kFilterPng);
  AcceptOptions();
  doc->OnSaveImageAs();
  chooser.QueuePaths({QString::fromStdString(dir / "r2.png")}, kFilterPng);
  AcceptOptions();
  doc->OnSaveImageAs();
  // The first default is the result name with ".bmp"; the second takes ".png" from the entry
  // chosen last.
  EXPECT_EQ(chooser.requests[0].request.fileName, "Resulting image.bmp");
  EXPECT_EQ(chooser.requests[1].request.fileName, "Resulting image.png");
  EXPECT_EQ(host.refreshes, (std::vector<RefreshCall>{{4, 0, 0, true}, {3, 0, 0, true}}));
  EXPECT_EQ(g_project.m_resultPath, dir / "r2.png");
  EXPECT_EQ(g_project.m_suffix, "r2.png");
  // The result folder is kept with a trailing slash.
  EXPECT_EQ(g_project.m_resultFolder, dir.path().string() + "/");
  EXPECT_EQ(g_project.ResultSavedWidth(), 30);
  EXPECT_EQ(g_project.ResultShownHeight(), 20);
  EXPECT_EQ(doc->Title(), ZoomTitle("Resulting Image: r2.png @ 100%", doc->GetZoom()));
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(Identify(dir / "r1.png"), "30 20");
}

// In a cropping project the result file is written but the project keeps no result path and no
// pages are refreshed.
TEST_F(SaveImageAsTest, ResultOfACroppingProjectOnlyWritesTheFile) {
  g_project.m_type = kTypeCropping;
  CImageDoc* doc = OpenResult(30, 20);
  chooser.QueuePaths({QString::fromStdString(dir / "c.png")}, kFilterPng);
  AcceptOptions();
  doc->OnSaveImageAs();
  EXPECT_EQ(doc->SavedFlag(), 1);
  EXPECT_TRUE(g_project.m_resultPath.empty());
  EXPECT_TRUE(host.refreshes.empty());
  EXPECT_EQ(Identify(dir / "c.png"), "30 20");
}

TEST_F(SaveImageAsTest, WithoutTheMovieEntryWhenCarriedTo360) {
  // With the result carried to 360, the default name changes and the chooser shows one entry
  // fewer, without the movie.
  g_bringResultTo360 = 1;
  CImageDoc* doc = OpenResult(30, 20);
  chooser.QueueCancel();
  doc->OnSaveImageAs();
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_EQ(chooser.requests[0].request.fileName, "Stitched image.bmp");
  EXPECT_EQ(chooser.requests[0].request.filter.count(";;"), 11);
  EXPECT_EQ(doc->SavedFlag(), 0);
}

// The range check the main window installs, reduced to what the options need.
class RangeCheck : public DialogHelpers {
 public:
  // Installed as the global dialog helpers while the object lives, removed when it ends.
  RangeCheck() { SetDialogHelpers(this); }
  ~RangeCheck() override { SetDialogHelpers(nullptr); }
  void ShowHelp(int) override {}
  // The field's text must parse as a whole number within the bounds; value is set even when it is
  // refused.
  bool CheckIntegerRange(QAbstractSpinBox* field, int lowest, int highest, int& value) override {
    bool ok = false;
    value = field->text().toInt(&ok);
    return ok && value >= lowest && value <= highest;
  }
};

TEST_F(SaveImageAsTest, MovieEntryAsksTheMovieOptionsAndCallsTheWriterOnce) {
  RangeCheck rangeCheck;
  CPanoMovieLibrary fake(FAKE_MIRVEX_PATH);
  SetSaveMovieLibrary(&fake);
  const std::string args = dir / "args.txt";
  setenv("FAKE_MIRVEX_ARGS", args.c_str(), 1);
  unsetenv("FAKE_MIRVEX_RESULT");
  CImageDoc* doc = OpenResult(480, 100);
  chooser.QueuePaths({QString::fromStdString(dir / "pano")}, kFilterMovie);
  test::AnswerNextModal([](QDialog& d) {
    auto* options = qobject_cast<CQtvrOptionsDlg*>(&d);
    ASSERT_NE(options, nullptr) << d.windowTitle().toStdString();
    options->CodecButton(1)->click();
    options->OkButton()->click();
    // Still visible after OK means the dialog refused its values; rejecting keeps the modal from
    // staying open.
    if (options->isVisible()) {
      ADD_FAILURE() << "options refused";
      options->reject();
    }
  });
  doc->OnSaveImageAs();
  // Cleared at once so no later export writes into this test's file.
  unsetenv("FAKE_MIRVEX_ARGS");
  std::ifstream in(args);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 12u);
  // ".mov" was added to the chosen name "pano".
  EXPECT_TRUE(std::filesystem::exists(dir / "pano.mov"));
  EXPECT_EQ(lines[5], "1");  // codec
  // The width sent is the first value offered, since the script changed only the codec.
  EXPECT_EQ(lines[7], "360");
  // No image file was written for the movie entry, and the result stays unsaved.
  EXPECT_TRUE(g_project.m_resultPath.empty());
  EXPECT_TRUE(notifier.log.empty());
}

}  // namespace
}  // namespace rovane
