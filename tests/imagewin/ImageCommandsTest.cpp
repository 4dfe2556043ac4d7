/*
 * Tests the image-size model's linked width and height and its memory text, then the commands of
 * an image window: sharpen and unsharpen, copy, the Image Size dialog's input checks, and resizing
 * a source image versus a result image. Dialogs, file choices and messages are scripted before the
 * command that raises them runs. The fixture resets the project to stitching and clears the save
 * settings, and a scratch directory holds the files that get written.
 */
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <filesystem>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "imagewin/FlagTool.h"
#include "imagewin/ImageSize.h"
#include "imagewin/ImageView.h"
#include "imagewin/ImageViewTool.h"
#include "imagewin/SaveImageAs.h"
#include "support/CodecTestTools.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ImageWindowTestHost.h"

namespace rovane {
namespace {

using test::ScratchDir;
using test::ScriptedFileChooser;
using test::ScriptedNotifier;
using test::TestImageHost;

// Proportions are kept at the starting ratio, 2:1. Width 1000 gives height 500 (50%), height 250%
// gives 5000 × 2500, and height 333 gives width 666.
TEST(ImageSizeModel, ProportionsFollowEitherRow) {
  ImageSizeModel m;
  m.SetSize(2000, 1000, false);
  m.EditWidth(1000, SizeUnit::Pixels);
  EXPECT_EQ(m.Shown(false, SizeUnit::Pixels), 500);
  EXPECT_EQ(m.Shown(false, SizeUnit::Percent), 50);
  m.EditHeight(250, SizeUnit::Percent);
  EXPECT_EQ(m.Shown(true, SizeUnit::Pixels), 5000);
  EXPECT_EQ(m.Shown(false, SizeUnit::Pixels), 2500);
  m.EditHeight(333, SizeUnit::Pixels);
  EXPECT_EQ(m.Shown(true, SizeUnit::Pixels), 666);
}

// The expected texts match three bytes a pixel for colour and one for grey. For example, 1000 ×
// 1000 × 3 = 3,000,000 bytes ≈ 2.86 M, shown as 2.9 M; 100 × 100 = 10,000 bytes ≈ 9.8 K, shown as
// 10 K. Once the size changes, the old figure follows in brackets.
TEST(ImageSizeModel, MemoryLineForms) {
  struct Case {
    int w, h;
    bool grey;
    double newWidth;
    std::string text;
  } cases[] = {{1000, 1000, false, 1000, "2.9 M"},
               {100, 100, true, 100, "10 K"},
               {1000, 1000, false, 500, "732 K (was 2.9 M)"},
               {100, 100, true, 1500, "2.1 M (was 10 K)"},
               {1000, 1000, false, 2000, "11.4 M (was 2.9 M)"},
               {100, 100, true, 50, "2 K (was 10 K)"},
               // Three bytes a pixel of a 100000-pixel square: beyond 32 bits.
               {1000, 1000, false, 100000, "28610.2 M (was 2.9 M)"}};
  for (const Case& c : cases) {
    ImageSizeModel m;
    m.SetSize(c.w, c.h, c.grey);
    m.EditWidth(c.newWidth, SizeUnit::Pixels);
    EXPECT_EQ(m.MemoryText(), c.text) << c.newWidth;
  }
}

class ImageCommandsTest : public test::GuiTest {
 protected:
  void SetUp() override {
    g_errorStatus.Succeed();
    g_project.Clear();
    g_project.m_type = kTypeImageStitching;
    SaveImageSettings() = SaveSettings{};
  }
  void TearDown() override {
    g_project.Clear();
    g_project.m_type = kTypeNone;
    g_errorStatus.Succeed();
    test::GuiTest::TearDown();
  }

  // Paints a checkerboard of 8 × 8 cells alternating between 200 and about 40, which gives the
  // sharp edges the filter tests measure.
  CImageDoc* OpenSource(int width, int height) {
    CRasterImage picture;
    EXPECT_EQ(picture.Create(width, height, true), 1);
    for (int y = 0; y < height; ++y)
      for (size_t i = 0; i < picture.RowBytes(); ++i)
        picture.Row(y)[i] = static_cast<uint8_t>(((i / 3) / 8 + y / 8) % 2 ? 200 : 40 + i % 3);
    return test::OpenSourceWindow(host, dir / "source.png", picture);
  }

  // Types `text` into the width row of the Image Size dialog and presses OK.
  static void AnswerImageSize(const QString& text, int unit = 0, bool expectAccepted = true) {
    // The answer is queued before the dialog opens, so it runs once the command shows the dialog
    // modally.
    test::AnswerNextModal([=](QDialog& d) {
      auto& dialog = dynamic_cast<CImageSizeDlg&>(d);
      dialog.WidthUnit()->setCurrentIndex(unit);
      dialog.WidthEdit()->clear();
      QTest::keyClicks(dialog.WidthEdit(), text);
      dialog.accept();
      // A refused value keeps the dialog visible after accept; it is then rejected so that the
      // command can return.
      if (!expectAccepted) {
        EXPECT_TRUE(dialog.isVisible());
        dialog.reject();
      }
    });
  }

  ScratchDir dir;
  TestImageHost host;
  ScriptedNotifier notifier;
  ScriptedFileChooser chooser;
};

// Sums the squared four-neighbour Laplacian of every byte. Horizontal neighbours are one pixel
// (bpp bytes) apart, so each channel is compared only with itself, and border rows and pixels are
// skipped.
double LaplacianEnergy(const CRasterImage& image) {
  double sum = 0;
  const int bpp = image.BytesPerPixel();
  for (int y = 1; y + 1 < image.Height(); ++y)
    for (int x = bpp; x + bpp < static_cast<int>(image.RowBytes()); ++x) {
      const double l = 4.0 * image.Row(y)[x] - image.Row(y - 1)[x] - image.Row(y + 1)[x] - image.Row(y)[x - bpp] -
                       image.Row(y)[x + bpp];
      sum += l * l;
    }
  return sum;
}

TEST_F(ImageCommandsTest, SharpenRaisesAndUnsharpenLowersTheEdgeEnergy) {
  CImageDoc* doc = OpenSource(64, 48);
  const double before = LaplacianEnergy(doc->Bitmap());
  doc->View()->OnSharpen();
  const double sharpened = LaplacianEnergy(doc->Bitmap());
  // Sharpening must raise the edge energy by more than half. Neither filter marks the document
  // modified or calls the host.
  EXPECT_GT(sharpened, before * 1.5);
  doc->View()->OnUnsharpen();
  doc->View()->OnUnsharpen();
  EXPECT_LT(LaplacianEnergy(doc->Bitmap()), sharpened);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(ImageCommandsTest, CopyPutsTheBitmapOnTheClipboard) {
  CImageDoc* doc = OpenSource(17, 9);
  doc->View()->OnEditCopy();
  const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(copied.width(), 17);
  ASSERT_EQ(copied.height(), 9);
  const CRasterImage& bitmap = doc->Bitmap();
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 17; ++x) {
      const uint8_t* p = bitmap.Row(y) + 3 * x;
      const QRgb c = copied.pixel(x, y);
      // The raster stores blue, green and red, so byte 2 is compared with the clipboard's red.
      ASSERT_EQ(qRed(c), p[2]) << x << "," << y;
      ASSERT_EQ(qGreen(c), p[1]);
      ASSERT_EQ(qBlue(c), p[0]);
    }
}

TEST_F(ImageCommandsTest, OutOfRangeValuesShowTotoAndKeepTheDialogOpen) {
  CImageDoc* doc = OpenSource(20, 10);
  struct Case {
    QString text;
    int unit;
  } cases[] = {{"0", 1}, {"1001", 1}, {"0", 0}, {"100001", 0}, {"x", 0}};
  for (const Case& c : cases) {
    AnswerImageSize(c.text, c.unit, false);
    doc->View()->OnImageSize();
    EXPECT_EQ(notifier.Messages(), std::vector<std::string>{"toto"}) << c.text.toStdString();
    notifier.log.clear();
  }
  EXPECT_EQ(doc->Bitmap().Width(), 20);
}

TEST_F(ImageCommandsTest, HalvingASourceWritesTheFileDoublesTheZoomAndHalvesTheFlags) {
  SetImageViewToolFactory([](CImageView& view) { return std::make_unique<CFlagTool>(view); });
  CImageDoc* doc = OpenSource(2000, 100);
  CImage* record = doc->Record();
  record->m_flagCount = 2;
  record->SetFlagA(0, {1000, 50});
  record->SetFlagB(0, {1000, 50});
  record->SetFlagA(1, {400, 20});
  record->SetFlagB(1, {10, 10});
  // Flag 2 is beyond the flag count, so the resize leaves its set A value as it is.
  record->SetFlagA(2, {1800, 90});  // beyond the flag count: not a flag of this image
  doc->View()->LoadFlagsFromImage();
  const double zoom = doc->View()->Zoom();
  AnswerImageSize("1000");
  chooser.QueuePaths({QString::fromStdString(dir / "half.png")}, 5);
  // The second modal, which follows the file choice, is simply accepted.
  test::AnswerNextModal([](QDialog& d) { d.accept(); });
  doc->View()->OnImageSize();
  SetImageViewToolFactory({});
  // The written file must be 1000 × 50, half of 2000 × 100.
  EXPECT_EQ(test::SuccessfulOutput("identify -format '%w %h' " + test::Quote(dir / "half.png")), "1000 50");
  // The zoom doubles, so the halved image fills the same screen area as before.
  EXPECT_DOUBLE_EQ(doc->View()->Zoom(), zoom * 2);
  EXPECT_EQ(record->Width(), 1000);
  struct Case {
    int k;
    CDPointValue a, b;
  } cases[] = {{0, {500, 25}, {500, 25}}, {1, {200, 10}, {10, 10}}, {2, {1800, 90}, {0, 0}}};
  for (const Case& c : cases) {
    EXPECT_EQ(record->GetFlagA(c.k).x, c.a.x) << c.k;
    EXPECT_EQ(record->GetFlagA(c.k).y, c.a.y) << c.k;
    EXPECT_EQ(record->GetFlagB(c.k).x, c.b.x) << c.k;
    EXPECT_EQ(record->GetFlagB(c.k).y, c.b.y) << c.k;
  }
  // The window shows the flags where they now are.
  double x = 0, y = 0;
  ASSERT_TRUE(doc->View()->Tool()->FlagPoint(1, x, y));
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 10);
  EXPECT_EQ(doc->m_pendingResize, 0);
  // The project window's image list shows the new size.
  ASSERT_FALSE(host.refreshes.empty());
  EXPECT_EQ(host.refreshes.back(), (test::RefreshCall{7, 0, 0, false}));
}

TEST_F(ImageCommandsTest, CancelledSaveLeavesTheSourceAsItWas) {
  CImageDoc* doc = OpenSource(200, 100);
  CImage* record = doc->Record();
  record->m_flagCount = 1;
  record->SetFlagA(0, {100, 50});
  const double zoom = doc->View()->Zoom();
  AnswerImageSize("50", 1);
  // Cancelling the file choice must undo everything: the bitmap, the flags, the pending resize and
  // the zoom stay as they were, and the host is not called.
  chooser.QueueCancel();
  doc->View()->OnImageSize();
  EXPECT_EQ(doc->Bitmap().Width(), 200);
  EXPECT_EQ(record->GetFlagA(0).x, 100);
  EXPECT_EQ(doc->m_pendingResize, 0);
  EXPECT_EQ(doc->View()->Zoom(), zoom);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(ImageCommandsTest, ResultIsResampledInPlace) {
  auto image = std::make_unique<CRasterImage>();
  ASSERT_EQ(image->Create(400, 200, true), 1);
  // A result window has no image record; the bitmap is resized in the window itself and no file is
  // written.
  CImageDoc* doc = CImageDoc::CreateImageWindow(host, nullptr, "Resulting Image: r @ 100%");
  ASSERT_EQ(doc->AdoptRunResult(std::move(image)), 1);
  const double zoom = doc->View()->Zoom();
  AnswerImageSize("200", 1);
  doc->View()->OnImageSize();
  // 200% doubles 400 × 200 to 800 × 400, and the project's result width follows. The document is
  // marked modified and the zoom halves.
  EXPECT_EQ(doc->Bitmap().Width(), 800);
  EXPECT_EQ(doc->Bitmap().Height(), 400);
  EXPECT_EQ(g_project.ResultShownWidth(), 800);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_DOUBLE_EQ(doc->View()->Zoom(), zoom / 2);
  EXPECT_EQ(host.refreshes, (std::vector<test::RefreshCall>{{7, 0, 0, false}}));
}

}  // namespace
}  // namespace rovane
