#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <cmath>

#include "core/ErrorStatus.h"
#include "imagewin/ImageView.h"
#include "imagewin/ImageViewTool.h"
#include "imagewin/RasterQImage.h"
#include "imagewin/Globals.h"
#include "support/GuiTestSupport.h"
#include "ImageWindowTestHost.h"

namespace rovane {
namespace {

using test::TestImageHost;

class ImageViewTest : public test::GuiTest {};

// A colour picture whose every pixel differs: blue from x, green from y, red from both.
void FillPattern(CRasterImage& image, int w, int h, bool grey = false) {
  ASSERT_EQ(image.Create(w, h, !grey), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.Row(y) + static_cast<size_t>(x) * image.BytesPerPixel();
      if (grey) {
        p[0] = static_cast<uint8_t>((x * 7 + y * 31) % 256);
      } else {
        p[0] = static_cast<uint8_t>(x * 9 % 256);
        p[1] = static_cast<uint8_t>(y * 13 % 256);
        p[2] = static_cast<uint8_t>((x * 5 + y * 3) % 256);
      }
    }
}

QRgb RgbAt(const CRasterImage& image, int x, int y) {
  const uint8_t* p = image.Row(y) + static_cast<size_t>(x) * image.BytesPerPixel();
  return image.IsGrey() ? qRgb(p[0], p[0], p[0]) : qRgb(p[2], p[1], p[0]);
}

// A view over its own document, outside any window area.
struct LooseView {
  TestImageHost host;
  CImageDoc doc{host, nullptr};
  CImageView view{doc};
  LooseView(QSize size) {
    view.resize(size);
    view.show();
  }
};

TEST(ZoomSteps, SequencesInAndOut) {
  struct Case {
    double from;
    std::vector<double> in, out;
  } cases[] = {
      {1.0, {2, 4, 8, 16, 16}, {0.5, 0.25, 0.125, 0.0625, 0.0625}},
      {0.3, {0.5, 1, 2}, {0.25, 0.125}},
      {0.7, {1, 2}, {0.5, 0.25}},
      {16.0, {16}, {8}},
      {0.0625, {0.125}, {0.0625}},
      {3.0, {4, 8}, {2, 1}},  // the nearest power, 4, is above 3.0001 and not below 2.9999
      {0.01, {0.125}, {0.01}},  // counted from the limit; zooming out stops above it
  };
  for (const Case& c : cases) {
    double z = c.from;
    for (double want : c.in) {
      z = NextZoomIn(z);
      EXPECT_DOUBLE_EQ(z, want) << "in from " << c.from;
    }
    z = c.from;
    for (double want : c.out) {
      z = NextZoomOut(z);
      EXPECT_DOUBLE_EQ(z, want) << "out from " << c.from;
    }
  }
}

TEST(ZoomSteps, Titles) {
  struct Case {
    const char* title;
    double zoom;
    const char* want;
  } cases[] = {
      {"image #1: a.jpg @ 100%", 2.0, "image #1: a.jpg @ 200%"},
      {"Resulting Image: result.tif @ 100%", 0.25, "Resulting Image: result.tif @ 25%"},
      {"image #1: my photo.jpg @ 50%", 1.0, "image #1: my photo.jpg @ 100%"},
      {"image #3: a.jpg @ 100%", 0.0625, "image #3: a.jpg @ 6%"},
      {"image #3: a.jpg @ 100%", 0.3, "image #3: a.jpg @ 30%"},
      // No blank: the zoom is appended rather than the title lost.
      {"untitled", 2.0, "untitled @ 200%"},
  };
  for (const Case& c : cases) EXPECT_EQ(ZoomTitle(c.title, c.zoom).toStdString(), c.want) << c.title;
}

TEST(ZoomSteps, FitTakesTheSmallerRatioWithAtLeast30Pixels) {
  struct Case {
    int iw, ih, ww, wh;
    double want;
  } cases[] = {
      {100, 100, 404, 204, 2.0},  // 400 x 200 after the margin: height decides
      {200, 100, 404, 404, 2.0},  // width decides
      {100, 100, 404, 20, 0.3},   // 16 pixels high count as 30
      {100, 100, 34, 404, 0.3},   // exactly 30 stays 30
      {1000, 10, 10, 10, 0.03},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(FitZoom(c.iw, c.ih, c.ww, c.wh), c.want) << c.iw << "x" << c.ih << " in " << c.ww << "x" << c.wh;
}

TEST_F(ImageViewTest, WrappedImageSharesTheRasterRows) {
  for (bool grey : {false, true}) {
    CRasterImage image;
    FillPattern(image, 5, 3, grey);
    const QImage wrapped = WrapRaster(image);
    EXPECT_EQ(wrapped.constBits(), image.Data());
    EXPECT_EQ(wrapped.bytesPerLine(), static_cast<qsizetype>(image.RowBytes()));
    EXPECT_EQ(wrapped.format(), grey ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(wrapped.pixel(x, y), RgbAt(image, x, y));
  }
  EXPECT_TRUE(WrapRaster(CRasterImage()).isNull());
}

TEST_F(ImageViewTest, WindowTwentyPixelsHighFitsAsThirty) {
  LooseView v(QSize(404, 20));
  FillPattern(v.doc.Bitmap(), 100, 100);
  v.view.FitToWindow();
  EXPECT_DOUBLE_EQ(v.view.Zoom(), 0.3);
  int w = 0, h = 0;
  v.doc.GetZoomedSize(w, h);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 30);
}

TEST_F(ImageViewTest, ZoomedSizeIsTruncatedAndDefaultsWithoutPixels) {
  LooseView v(QSize(200, 200));
  int w = 0, h = 0;
  v.doc.GetZoomedSize(w, h);
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 1000);
  FillPattern(v.doc.Bitmap(), 7, 5);
  v.view.SetZoom(0.3);
  v.doc.GetZoomedSize(w, h);
  EXPECT_EQ(w, 2);  // 2.1
  EXPECT_EQ(h, 1);  // 1.5
}

// Each screen pixel at zoom 2 shows image pixel (x / 2, y / 2); around the
// image lies the grey background.
TEST_F(ImageViewTest, GrabAtZoomTwoShowsEachPixelTwiceOverGrey) {
  for (bool grey : {false, true}) {
    LooseView v(QSize(60, 50));
    FillPattern(v.doc.Bitmap(), 7, 5, grey);
    v.view.SetZoom(2.0);
    const QImage shot = v.view.viewport()->grab().toImage();
    ASSERT_GE(shot.width(), 20);
    ASSERT_GE(shot.height(), 14);
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb want = x < 14 && y < 10 ? RgbAt(v.doc.Bitmap(), x / 2, y / 2) : qRgb(110, 110, 110);
        ASSERT_EQ(shot.pixel(x, y), want) << "at " << x << "," << y << (grey ? " grey" : " colour");
      }
  }
}

TEST_F(ImageViewTest, ScrolledViewShowsTheScrolledPart) {
  LooseView v(QSize(120, 100));
  FillPattern(v.doc.Bitmap(), 200, 150);
  v.view.SetZoom(4.0);
  v.view.ScrollTo(QPoint(101, 42));
  ASSERT_EQ(v.view.ScrollPosition(), QPoint(101, 42));
  const QImage shot = v.view.viewport()->grab().toImage();
  for (int y = 0; y < shot.height(); y += 3)
    for (int x = 0; x < shot.width(); x += 3)
      ASSERT_EQ(shot.pixel(x, y), RgbAt(v.doc.Bitmap(), (x + 101) / 4, (y + 42) / 4)) << x << "," << y;
}

// Below zoom 1 the view draws from a halved copy: each screen pixel at zoom
// one half is the mean of the two by two image pixels under it.
TEST_F(ImageViewTest, HalfZoomShowsTheMeanOfEachBlock) {
  LooseView v(QSize(80, 80));
  FillPattern(v.doc.Bitmap(), 9, 7);
  v.view.SetZoom(0.5);
  const QImage shot = v.view.viewport()->grab().toImage();
  const CRasterImage& image = v.doc.Bitmap();
  auto mean = [&](int x, int y, int channel) {
    int sum = 0;
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) {
        const int sx = std::min(2 * x + dx, 8), sy = std::min(2 * y + dy, 6);
        sum += image.Row(sy)[sx * 3 + channel];
      }
    return (sum + 2) / 4;
  };
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(shot.pixel(x, y), qRgb(mean(x, y, 2), mean(x, y, 1), mean(x, y, 0))) << x << "," << y;
  EXPECT_EQ(shot.pixel(5, 5), qRgb(110, 110, 110));
}

// Further out each screen pixel shows the image halved again and again, every
// halving rounding its own means, whichever zoom built its copies first.
TEST_F(ImageViewTest, SmallerZoomsShowRepeatedHalvings) {
  for (bool grey : {false, true}) {
    LooseView v(QSize(90, 70));
    FillPattern(v.doc.Bitmap(), 75, 51, grey);
    const CRasterImage& image = v.doc.Bitmap();
    const int channels = grey ? 1 : 3;
    // levels[k][c][y][x]: the image halved k times, one pixel at a time.
    using Plane = std::vector<std::vector<int>>;
    std::vector<std::vector<Plane>> levels(1, std::vector<Plane>(channels, Plane(51, std::vector<int>(75))));
    for (int c = 0; c < channels; ++c)
      for (int y = 0; y < 51; ++y)
        for (int x = 0; x < 75; ++x) levels[0][c][y][x] = image.Row(y)[x * channels + c];
    for (int k = 1; k <= 4; ++k) {
      const Plane& first = levels[k - 1][0];
      const int h = static_cast<int>(first.size()), w = static_cast<int>(first[0].size());
      levels.emplace_back();
      for (int c = 0; c < channels; ++c) {
        const Plane& p = levels[k - 1][c];
        Plane half((h + 1) / 2, std::vector<int>((w + 1) / 2));
        for (int y = 0; y < (h + 1) / 2; ++y)
          for (int x = 0; x < (w + 1) / 2; ++x) {
            const int x1 = std::min(2 * x + 1, w - 1), y1 = std::min(2 * y + 1, h - 1);
            half[y][x] = (p[2 * y][2 * x] + p[2 * y][x1] + p[y1][2 * x] + p[y1][x1] + 2) / 4;
          }
        levels[k].push_back(std::move(half));
      }
    }
    // Out to an eighth first (built from the image), then in (from the image
    // again), then further out (from the eighth's copy).
    for (int k : {3, 2, 4, 1}) {
      v.view.SetZoom(1.0 / (1 << k));
      int zw = 0, zh = 0;
      v.doc.GetZoomedSize(zw, zh);
      const QImage shot = v.view.viewport()->grab().toImage();
      for (int y = 0; y < zh; ++y)
        for (int x = 0; x < zw; ++x) {
          const auto& l = levels[k];
          const QRgb want = grey ? qRgb(l[0][y][x], l[0][y][x], l[0][y][x]) : qRgb(l[2][y][x], l[1][y][x], l[0][y][x]);
          ASSERT_EQ(shot.pixel(x, y), want) << "halved " << k << " times at " << x << "," << y << (grey ? " grey" : "");
        }
      EXPECT_EQ(shot.pixel(zw + 1, zh + 1), qRgb(110, 110, 110));
    }
  }
}

TEST_F(ImageViewTest, ZoomKeepsTheCentreOfTheWindow) {
  LooseView v(QSize(300, 250));
  FillPattern(v.doc.Bitmap(), 2000, 1500);
  v.doc.SetTitle("image #1: a.jpg @ 100%");
  v.view.SetZoom(1.0);
  v.view.ScrollTo(QPoint(100, 50));
  const QSize client = v.view.viewport()->size();
  v.view.OnZoomIn();
  EXPECT_DOUBLE_EQ(v.view.Zoom(), 2.0);
  EXPECT_EQ(v.doc.Title(), "image #1: a.jpg @ 200%");
  const QPoint in = v.view.ScrollPosition();
  EXPECT_EQ(in, QPoint((100 + client.width() / 4) * 2, (50 + client.height() / 4) * 2));
  v.view.OnZoomOut();
  EXPECT_DOUBLE_EQ(v.view.Zoom(), 1.0);
  EXPECT_EQ(v.view.ScrollPosition(),
            QPoint((in.x() - client.width() / 2) / 2, (in.y() - client.height() / 2) / 2));
  // Near the top-left corner the target would be negative: the view stops at 0.
  v.view.ScrollTo(QPoint(0, 0));
  v.view.OnZoomOut();
  EXPECT_EQ(v.view.ScrollPosition(), QPoint(0, 0));
}

// A tool that shows flag 0 at a fixed place.
class OneFlagTool : public ImageViewTool {
 public:
  bool FlagPoint(int index, double& x, double& y) const override {
    if (index != 0) return false;
    x = 700;
    y = 400;
    return true;
  }
};

TEST_F(ImageViewTest, ZoomInCentresOnTheLastMovedFlag) {
  SetImageViewToolFactory([](CImageView&) { return std::make_unique<OneFlagTool>(); });
  TestImageHost host;
  CImage record;
  CImageDoc doc(host, &record);
  CImageView view(doc);
  SetImageViewToolFactory({});
  view.resize(300, 250);
  view.show();
  FillPattern(doc.Bitmap(), 2000, 1500);
  view.SetZoom(1.0);
  const QSize client = view.viewport()->size();
  g_lastMovedFlag = 0;
  view.OnZoomIn();
  EXPECT_EQ(view.ScrollPosition(), QPoint(1400 - client.width() / 2, 800 - client.height() / 2));
  // A flag the view does not show: the centre of the window is kept instead.
  g_lastMovedFlag = 5;
  const QPoint before = view.ScrollPosition();
  view.OnZoomIn();
  EXPECT_EQ(view.ScrollPosition(), QPoint((before.x() + client.width() / 4) * 2, (before.y() + client.height() / 4) * 2));
  g_lastMovedFlag = -1;
}

TEST_F(ImageViewTest, ScrollSizesShrinkTheWindowButNeverGrowIt) {
  TestImageHost host(QSize(1200, 900));
  CImageDoc* doc = CImageDoc::CreateImageWindow(host, nullptr, "Resulting Image: r.bmp @ 100%");
  CImageChildFrame* frame = doc->Frame();
  frame->show();
  frame->resize(600, 500);
  FillPattern(doc->Bitmap(), 100, 80);
  CImageView& view = *doc->View();
  view.SetZoom(2.0);
  view.UpdateScrollSizes();
  // The view now holds the 200 x 160 image exactly.
  EXPECT_EQ(view.viewport()->size(), QSize(200, 160));
  EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
  const QSize shrunk = frame->size();
  view.SetZoom(8.0);
  view.UpdateScrollSizes();
  EXPECT_EQ(frame->size(), shrunk);
  EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
  frame->DestroyWindow();
}

}  // namespace
}  // namespace rovane
