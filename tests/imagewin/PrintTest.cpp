/*
 * Tests print layout: PrintLayout's arithmetic on its own (turning the visible part of a view into
 * image pixels, the page limits, units and resolution, slices and their places on the page), then
 * through the GUI, printing a window to PDF and reading the pages back with poppler, and the print
 * size dialog's fields, checks and unit choice.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QTest>
#include <cmath>
#include <filesystem>

#include "ImageWindowTestHost.h"
#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "imagewin/ImagePrinting.h"
#include "imagewin/ImageView.h"
#include "imagewin/PrintSizeDialog.h"
#include "support/CodecTestTools.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

using test::ScratchDir;
using test::ScriptedNotifier;
using test::TestImageHost;

// The visible rectangle is divided by the zoom, left and top rounded down and right and bottom up,
// then clipped to the image: 4 / 3 = 1.33 gives 1, 100 / 3 = 33.3 gives 34; at 0.5, 10 / 0.5 = 20
// and 60 / 0.5 = 120, clipped to the width 40.
TEST(PrintLayout, PartSnapsToWholePixelsAboveZoomOne) {
  struct Case {
    PrintRect visible;
    double zoom;
    PrintRect part;
  } cases[] = {{{4, 7, 100, 62}, 3.0, {1, 2, 34, 21}},
               {{0, 0, 500, 500}, 3.0, {0, 0, 40, 30}},  // clipped to the zoomed image
               {{10, 10, 60, 40}, 0.5, {20, 20, 40, 30}},
               {{0, 0, 50, 50}, 1.0, {0, 0, 40, 30}}};
  for (const Case& c : cases)
    EXPECT_EQ(PrintLayout::PartFromView(c.visible, c.zoom, 40, 30), c.part) << c.zoom;
}

TEST(PrintLayout, PartReachingTheZoomedEdgeTakesTheLastRowsAndColumns) {
  // Odd sizes whose zoomed size is truncated: the view's last screen row
  // shows the image's last rows, so they print. The expected edges are the
  // image's own, or for a part short of the end the visible edge / zoom.
  struct Case {
    int width, height;
    double zoom;
    PrintRect visible, part;
  } cases[] = {
      {3556, 671, 0.25, {0, 0, 889, 167}, {0, 0, 3556, 671}},      // 167 / 0.25 = 668 alone
      {3556, 671, 0.25, {0, 0, 1200, 900}, {0, 0, 3556, 671}},     // a window larger than the image
      {3556, 671, 0.3, {0, 0, 1066, 201}, {0, 0, 3556, 671}},      // 201 / 0.3 = 670
      {3557, 673, 0.125, {0, 0, 444, 84}, {0, 0, 3557, 673}},      // 84 / 0.125 = 672
      {1001, 333, 0.5, {200, 50, 500, 166}, {400, 100, 1001, 333}},  // scrolled to the end
      {1001, 333, 0.5, {200, 50, 499, 165}, {400, 100, 998, 330}},   // short of the end
      {301, 199, 2.5, {0, 0, 752, 497}, {0, 0, 301, 199}},          // 752 / 2.5 = 300.8
      {301, 199, 1.0, {0, 0, 301, 199}, {0, 0, 301, 199}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintLayout::PartFromView(c.visible, c.zoom, c.width, c.height), c.part)
        << c.width << " x " << c.height << " at " << c.zoom;
  }
}

// A page of 1000 x 1000 dots at 100 dpi is square, so a part of 200 x 100 is wider and may spread
// over up to 2 pages across, and 100 x 300 over up to 3 down. A zero page size or resolution is
// refused.
TEST(PrintLayout, WiderPartAllowsItsAspectInPages) {
  PrintLayout layout;
  ASSERT_TRUE(layout.SetPage(1000, 1000, 100, 100));
  layout.SetPart({0, 0, 200, 100});
  EXPECT_TRUE(layout.Wider());
  EXPECT_DOUBLE_EQ(layout.MaximumPages(), 2.0);
  layout.SetPart({0, 0, 100, 300});
  EXPECT_FALSE(layout.Wider());
  EXPECT_DOUBLE_EQ(layout.MaximumPages(), 3.0);
  EXPECT_FALSE(layout.SetPage(0, 1000, 100, 100));
  EXPECT_FALSE(layout.SetPage(1000, 1000, 0, 100));
}

// Out of range values are clamped to the nearest limit (0.05 to 0.1, 2.5 to the maximum 2.0),
// while 0 is invalid and replaced by the default 1.0.
TEST(PrintLayout, PagesAreHeldInRange) {
  PrintLayout layout;
  ASSERT_TRUE(layout.SetPage(1000, 1000, 100, 100));
  layout.SetPart({0, 0, 200, 100});
  struct Case {
    double typed, kept;
    bool invalid, outOfRange;
  } cases[] = {{0.05, 0.1, false, true}, {0.0, 1.0, true, false}, {2.5, 2.0, false, true}, {1.5, 1.5, false, false}};
  for (const Case& c : cases) {
    bool invalid, outOfRange;
    EXPECT_DOUBLE_EQ(layout.CheckPages(c.typed, invalid, outOfRange), c.kept) << c.typed;
    EXPECT_EQ(invalid, c.invalid);
    EXPECT_EQ(outOfRange, c.outOfRange);
  }
}

// 800 dots at 100 dpi is 8 inches across; 400 pixels over 8 inches is 50 pixels per inch, and 8
// inches is 20.32 cm or 800 dots. Over 2 pages the print is 16 inches wide at 25 pixels per inch.
TEST(PrintLayout, UnitsAndResolution) {
  PrintLayout layout;
  ASSERT_TRUE(layout.SetPage(800, 1100, 100, 100));
  layout.SetPart({0, 0, 400, 100});
  EXPECT_DOUBLE_EQ(layout.Resolution(), 50.0);  // 400 pixels over 8 inches
  EXPECT_EQ(layout.InUnit(8.0, PrintUnit::Centimetres, true), "20.32");
  EXPECT_EQ(layout.InUnit(8.0, PrintUnit::Inches, true), "8.00");
  EXPECT_EQ(layout.InUnit(8.0, PrintUnit::Dots, true), "800");
  layout.SetPages(2.0);
  EXPECT_DOUBLE_EQ(layout.Resolution(), 25.0);
  EXPECT_DOUBLE_EQ(layout.PrintWidth(), 16.0);
}

// At 1.5 pages the 300 pixel part spans 1500 dots, 5 dots per pixel: page 1 takes 1000 dots, 200
// pixels, and page 2 the last 100 pixels over 500 dots. The part is 500 dots high, centred on
// 1400: (1400 - 500) / 2 = 450 to 950.
TEST(PrintLayout, SlicesAndDestinationsOfOneAndAHalfPages) {
  PrintLayout layout;
  ASSERT_TRUE(layout.SetPage(1000, 1400, 100, 100));
  layout.SetPart({0, 0, 300, 100});
  layout.SetPages(1.5);
  EXPECT_EQ(layout.PageCount(), 2);
  EXPECT_EQ(layout.Slice(1), (PrintRect{0, 0, 200, 100}));
  EXPECT_EQ(layout.Slice(2), (PrintRect{200, 0, 300, 100}));
  EXPECT_EQ(layout.Destination(1), (PrintRect{0, 450, 1000, 950}));
  EXPECT_EQ(layout.Destination(2), (PrintRect{0, 450, 500, 950}));
}

class PrintTest : public test::GuiTest {
 protected:
  void SetUp() override {
    g_errorStatus.Succeed();
    g_project.Clear();
  }
  void TearDown() override {
    g_errorStatus.Succeed();
    test::GuiTest::TearDown();
  }
  // A result window of 300 x 100 in thirds red, green, blue, seen whole.
  CImageDoc* OpenThirds() {
    auto image = std::make_unique<CRasterImage>();
    EXPECT_EQ(image->Create(300, 100, true), 1);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 300; ++x) {
        uint8_t* p = image->Row(y) + 3 * x;
        p[0] = x >= 200 ? 255 : 0;
        p[1] = x >= 100 && x < 200 ? 255 : 0;
        p[2] = x < 100 ? 255 : 0;
      }
    // A result window with no project image, holding the picture it adopts.
    CImageDoc* doc = CImageDoc::CreateImageWindow(host, nullptr, "Resulting Image: r @ 100%");
    EXPECT_EQ(doc->AdoptRunResult(std::move(image)), 1);
    // Zoom 1 from the origin so the whole 300 x 100 image is in view and becomes the printed part.
    doc->View()->SetZoom(1.0);
    doc->View()->ScrollTo(QPoint(0, 0));
    return doc;
  }
  ScratchDir dir;
  TestImageHost host{QSize(1200, 900)};
  ScriptedNotifier notifier;
};

TEST_F(PrintTest, OneAndAHalfPagesToPdf) {
  if (!test::ToolAvailable("pdfinfo") || !test::ToolAvailable("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  CImageDoc* doc = OpenThirds();
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageSize(QPageSize(QPageSize::A4));
  // No margins, so the layout fills the whole A4 page.
  printer.setPageMargins(QMarginsF(0, 0, 0, 0));
  const std::string pdf = dir / "out.pdf";
  printer.setOutputFileName(QString::fromStdString(pdf));
  PrintLayout layout;
  ASSERT_TRUE(LayoutForPrinter(*doc->View(), printer, layout));
  EXPECT_EQ(layout.Part(), (PrintRect{0, 0, 300, 100}));
  layout.SetPages(1.5);
  ASSERT_TRUE(PrintPages(doc->Bitmap(), printer, layout));
  EXPECT_NE(test::SuccessfulOutput("pdfinfo " + test::Quote(pdf)).find("Pages:           2"), std::string::npos);
  ASSERT_EQ(test::RunCommand("pdftoppm -r 30 " + test::Quote(pdf) + " " + test::Quote(dir / "page")), 0);
  // A4 at 30 dpi: 248 x 351. Colours along the middle row of each page.
  for (int page : {1, 2}) {
    const test::PnmImage img = test::MagickRead(dir / ("page-" + std::to_string(page) + ".ppm"));
    ASSERT_EQ(img.width, 248);
    // Each channel is tested against 128 and named by a letter or a dash, so white reads "rgb".
    auto at = [&](int x, int y) {
      const uint8_t* p = &img.data[(static_cast<size_t>(y) * img.width + x) * 3];
      return std::string(p[0] > 128 ? "r" : "-") + (p[1] > 128 ? "g" : "-") + (p[2] > 128 ? "b" : "-");
    };
    const int mid = img.height / 2;
    if (page == 1) {
      // Page 1 holds the first two thirds of the image over the full 248 pixels, so its colour
      // changes near the middle, around 124.
      EXPECT_EQ(at(3, mid), "r--");
      EXPECT_EQ(at(120, mid), "r--");
      EXPECT_EQ(at(128, mid), "-g-");
      EXPECT_EQ(at(244, mid), "-g-");
    } else {
      EXPECT_EQ(at(3, mid), "--b");
      EXPECT_EQ(at(120, mid), "--b");
      EXPECT_EQ(at(130, mid), "rgb");  // white beyond half the width
    }
    // Centred vertically: the band's top and bottom edges mirror each other.
    int top = 0, bottom = img.height - 1;
    while (top < img.height && at(3, top) == "rgb") ++top;
    while (bottom > 0 && at(3, bottom) == "rgb") --bottom;
    // Page 1: two thirds of the part over 248 px; page 2: one third over half of it.
    EXPECT_NEAR(bottom - top + 1, 124, 2);
    // The white margins above and below the band are equal within 2 pixels, so the band is
    // centred.
    EXPECT_NEAR(top, img.height - 1 - bottom, 2);
  }
}

// The text of the dialog's label or edit named by its control number.
QString FieldText(const QDialog& dialog, int id) {
  // Controls are found by object name "Control<id>", labels first then line edits; a missing
  // control fails the test and gives an empty string.
  const QString name = QString("Control%1").arg(id);
  if (auto* label = dialog.findChild<QLabel*>(name)) return label->text();
  if (auto* edit = dialog.findChild<QLineEdit*>(name)) return edit->text();
  ADD_FAILURE() << "no control " << id;
  return {};
}

TEST_F(PrintTest, ResultSeenWholeAtAFractionalZoomPrintsEveryRowAndColumn) {
  // The 3556 x 671 result at 0.22 of its size shows as 782 x 147 screen
  // pixels (at 0.2, 711 x 134); all of it is in the window, so all of it
  // prints, not 3555 x 668 (at 0.2, 3555 x 670).
  auto image = std::make_unique<CRasterImage>();
  ASSERT_EQ(image->Create(3556, 671, true), 1);
  // Every byte set to the same value, so any row or column that prints is the same grey.
  std::fill(image->Data(), image->Data() + image->RowBytes() * 671, uint8_t{90});
  CImageDoc* doc = CImageDoc::CreateImageWindow(host, nullptr, "Resulting Image: r @ 100%");
  ASSERT_EQ(doc->AdoptRunResult(std::move(image)), 1);
  for (double zoom : {0.22, 0.2}) {
    SCOPED_TRACE(zoom);
    doc->View()->SetZoom(zoom);
    doc->View()->ScrollTo(QPoint(0, 0));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(QString::fromStdString(dir / "whole.pdf"));
    PrintLayout layout;
    ASSERT_TRUE(LayoutForPrinter(*doc->View(), printer, layout));
    EXPECT_EQ(layout.Part(), (PrintRect{0, 0, 3556, 671}));
    // The dialog's part size fields show every column and row of the image.
    CPrintSizeDlg dialog(layout);
    EXPECT_EQ(FieldText(dialog, 1291), "3556");
    EXPECT_EQ(FieldText(dialog, 1292), "671");
    // One page across: the printed height is the page width scaled by 671 / 3556.
    const PrintRect d = layout.Destination(1);
    // Within one dot, allowing for rounding of the destination edges.
    EXPECT_NEAR(d.Height(), d.Width() * 671.0 / 3556.0, 1.0);
  }
}

// One page across 1000 dots at 100 dpi is 10 inches, so 200 pixels print at 20 pixels per inch.
TEST_F(PrintTest, PrintSizeDialogHoldsThePages) {
  PrintLayout layout;
  ASSERT_TRUE(layout.SetPage(1000, 1000, 100, 100));
  layout.SetPart({0, 0, 200, 100});
  CPrintSizeDlg dialog(layout);
  dialog.show();
  EXPECT_EQ(dialog.PagesEdit()->text(), "1.00");
  EXPECT_EQ(dialog.ResolutionEdit()->text(), "20");
  dialog.PagesEdit()->setFocus();
  dialog.PagesEdit()->selectAll();
  QTest::keyClicks(dialog.PagesEdit(), "0.05");
  // Accepting checks the typed 0.05: it is below the 0.1 minimum, so 0.1 is put in and one notice
  // is shown.
  dialog.accept();
  EXPECT_DOUBLE_EQ(dialog.Layout().Pages(), 0.1);
  EXPECT_EQ(notifier.Messages(), std::vector<std::string>{
                                     "The printable surface allowed for this image is between 0.1 and 2.00 pages. "
                                     "The closest valid value is inserted."});
  // Cleared so the next check sees only the notice from the next accept.
  notifier.log.clear();
  dialog.PagesEdit()->selectAll();
  QTest::keyClicks(dialog.PagesEdit(), "0");
  dialog.accept();
  EXPECT_DOUBLE_EQ(dialog.Layout().Pages(), 1.0);
  EXPECT_EQ(notifier.Messages(), std::vector<std::string>{"Invalid value entered! A default value is inserted."});
  dialog.close();
}

TEST_F(PrintTest, PrintSizeLayoutOfAnA4PageAt300DpiInEachUnit) {
  // A4 at 300 dpi: 2480 x 3508 dots, 8.2667 x 11.6933 inches. A part of
  // 3000 x 2000 pixels is wider than the page by aspect: over 1.5 pages
  // across it prints 12.4 inches wide (3000 / 12.4 = 241.9 pixels per inch)
  // and 2000 / 241.9 = 8.2667 inches high.
  PrintLayout layout;
  ASSERT_TRUE(layout.SetPage(2480, 3508, 300, 300));
  layout.SetPart({0, 0, 3000, 2000});
  CPrintSizeDlg dialog(layout);
  dialog.show();
  const struct {
    int id;
    const char* text;
  } fixed[] = {{1290, "300"}, {1299, "300"}, {1291, "3000"}, {1292, "2000"}, {1304, "pages horizontally"}};
  for (const auto& f : fixed) EXPECT_EQ(FieldText(dialog, f.id), f.text) << f.id;
  // Over one page at first: 3000 / 8.2667 = 362.9 pixels per inch.
  EXPECT_EQ(FieldText(dialog, 1298), "1.00");
  EXPECT_EQ(FieldText(dialog, 1297), "363");
  ASSERT_EQ(dialog.UnitBox()->currentIndex(), 0) << "centimetres until the user chooses";

  dialog.PagesEdit()->setFocus();
  // Typing over the pages field updates the resolution at once, without accepting.
  test::TypeOver(dialog.PagesEdit(), "1.5");
  EXPECT_EQ(FieldText(dialog, 1297), "242");
  const struct {
    PrintUnit unit;
    // Each unit's page and print sizes: 12.40 inches is 31.50 cm (x 2.54) and 3720 dots (x 300),
    // and the print height 8.27 inches is the page width.
    const char *name, *pageWidth, *pageHeight, *printWidth, *printHeight;
  } units[] = {
      {PrintUnit::Inches, "inches", "8.27", "11.69", "12.40", "8.27"},
      {PrintUnit::Dots, "dots", "2480", "3508", "3720", "2480"},
      {PrintUnit::Centimetres, "cm", "21.00", "29.70", "31.50", "21.00"},
  };
  for (const auto& u : units) {
    SCOPED_TRACE(u.name);
    dialog.UnitBox()->setCurrentIndex(static_cast<int>(u.unit));
    EXPECT_EQ(FieldText(dialog, 1301), u.pageWidth);
    EXPECT_EQ(FieldText(dialog, 1302), u.pageHeight);
    EXPECT_EQ(FieldText(dialog, 1293), u.printWidth);
    EXPECT_EQ(FieldText(dialog, 1295), u.printHeight);
    // Each of these three labels names the unit chosen.
    for (int unitLabel : {1300, 1306, 1307}) EXPECT_EQ(FieldText(dialog, unitLabel), u.name) << unitLabel;
    EXPECT_EQ(FieldText(dialog, 1297), "242");
    EXPECT_EQ(FieldText(dialog, 1298), "1.50");
    // Choosing a unit is written to the profile as "printer units=" with the unit's index.
    EXPECT_NE(test::ReadProfileText().find("printer units=" + std::to_string(static_cast<int>(u.unit))),
              std::string::npos);
  }
  dialog.accept();
  EXPECT_DOUBLE_EQ(dialog.Layout().Pages(), 1.5);
  // 1.5 lies within the allowed range, so accepting shows no notice.
  EXPECT_TRUE(notifier.log.empty());

  // The same part standing upright spreads over pages vertically.
  layout.SetPart({0, 0, 2000, 3000});
  CPrintSizeDlg upright(layout);
  EXPECT_EQ(FieldText(upright, 1304), "pages vertically");
}

}  // namespace
}  // namespace rovane
