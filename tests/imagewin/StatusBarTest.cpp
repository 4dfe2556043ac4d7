// The status bar: which pane shows where, the texts of every progress
// operation, how far the bar is drawn, and the drawing itself.
#include <QApplication>
#include <QImage>
#include <QPixmap>

#include "core/Project.h"
#include "core/RunState.h"
#include "imagewin/StatusBarModel.h"
#include "imagewin/StatusBarWidget.h"
#include "support/GuiTestSupport.h"

namespace rovane {
namespace {

using Pane = StatusBarModel::Pane;

class StatusModelTest : public ::testing::Test {
 protected:
  void SetUp() override { savedType = g_runProject.m_type; }
  void TearDown() override {
    g_runProject.m_type = savedType;
    g_warpingActive.store(0);
  }
  int savedType = 0;
  StatusBarModel model;
};

TEST_F(StatusModelTest, RunProgressTextsByTypeAndWarping) {
  struct Case {
    int type, warping, stage;
    const char* text;
  } cases[] = {
      {kTypeImageStitching, 0, 0, " Executing the project... "},
      {kTypeImageStitching, 0, 3, "Stitching image 3"},
      {kTypePhotoStitching, 1, 2, "Warping image 2"},
      {kTypeLensWizard2, 0, 1, "Stitching image 1"},
      {kTypeLensWizard3, 1, 4, "Warping image 4"},
      {kTypeCropping, 0, 5, "Cropping image 5"},
      {kTypeCropping, 1, 0, " Executing the project... "},
      {kType360Wrapping, 0, 1, "Doing 360\u00b0 Wrapping"},
  };
  for (const Case& c : cases) {
    g_runProject.m_type = c.type;
    g_warpingActive.store(c.warping);
    EXPECT_EQ(model.ShowRunProgress(c.stage, 40), StatusBarModel::kRun);
    EXPECT_EQ(model.Text(StatusBarModel::kRun), c.text) << c.type << " " << c.stage;
  }
  // Stage 0 draws no bar: the idle text alone.
  model.ShowRunProgress(0, 70);
  EXPECT_TRUE(model.Advance(StatusBarModel::kRun, 0, 99).restart);
}

TEST_F(StatusModelTest, LoadAndSaveTexts) {
  struct Case {
    bool save;
    int number;
    const char* text;
  } cases[] = {
      {false, 10001, "Loading source image"},
      {false, 12000, "Loading source image"},
      {false, 5, "Loading image 5"},
      {false, 10000, "Loading image 10000"},
      {false, 0, "Loading resulting image"},
      {true, 0, "Saving resulting image"},
      {true, 10001, "Saving scanned image"},
      {true, 10002, "Creating a temporary file"},
      {true, 7, "Saving image 7"},
  };
  for (const Case& c : cases) {
    const Pane pane = c.save ? model.ShowSaveProgress(c.number, 10) : model.ShowLoadProgress(c.number, 10);
    EXPECT_EQ(pane, StatusBarModel::kLoadSave);
    EXPECT_EQ(model.Text(pane), c.text) << c.save << " " << c.number;
  }
  EXPECT_EQ(model.Text(model.ShowLensTuneProgress2(3)), "Doing lens fine tuning");
}

TEST_F(StatusModelTest, RunPaneTexts) {
  EXPECT_EQ(model.Text(model.ShowMatchProgress(2, 1)), "Positioning image 2");
  EXPECT_EQ(model.Text(model.ShowColorProgress(1)), "Adjusting colors");
  EXPECT_EQ(model.Text(model.ShowWarpFactorsProgress(1)), "Computing warping factors");
  EXPECT_EQ(model.Text(model.ShowLensTuneProgress(1)), "Doing lens fine tuning");
  EXPECT_EQ(model.Text(model.ShowResultLoadProgress(3, 1)), "Loading image 3");
  EXPECT_EQ(model.Text(model.ShowResultLoadProgress(0, 1)), "Loading resulting image");
  EXPECT_EQ(model.Text(model.ShowResultSaveProgress(4, 1)), "Saving resulting image 4");
  // Number 0 keeps the text the run pane has.
  EXPECT_EQ(model.Text(model.ShowResultSaveProgress(0, 2)), "Saving resulting image 4");
}

TEST_F(StatusModelTest, FlagAssistantWordsAndSharedSizePane) {
  const Pane pane = model.ShowFlagAssistProgress((12u << 16) | 3u, 50);
  EXPECT_EQ(pane, StatusBarModel::kFlagAssist);
  EXPECT_EQ(model.Text(pane), "Adjusting flag 3 on image 12");
  const int place = model.PlaceOf(pane);
  // The image size takes the same pane over.
  model.ShowImageSize(640, 480);
  EXPECT_EQ(model.Text(StatusBarModel::kSize), " width = 640, height = 480 ");
  EXPECT_EQ(model.PlaceOf(StatusBarModel::kSize), place);
  EXPECT_FALSE(model.IsShown(StatusBarModel::kFlagAssist));
}

TEST_F(StatusModelTest, CoordinatesTextsWhateverTheLocale) {
  model.ShowCoordinates(12.25, 3.04);
  EXPECT_EQ(model.Text(StatusBarModel::kCoordinates), " x = 12.2,  y = 3.0 ");
  // Shown already: the first form stays until a set.
  model.ShowCoordinates(1, 2);
  EXPECT_EQ(model.Text(StatusBarModel::kCoordinates), " x = 12.2,  y = 3.0 ");
  model.SetCoordinates(-1.5, 1000);
  EXPECT_EQ(model.Text(StatusBarModel::kCoordinates), " x = -1.5, y = 1000.0 ");
  EXPECT_FALSE(model.HasBar(StatusBarModel::kCoordinates));
}

TEST_F(StatusModelTest, BarEdgesAndRestarts) {
  // Over [1, 100): 99 pixels, one per percent.
  EXPECT_EQ(StatusBarModel::BarEdge(1, 100, 0), 1);
  EXPECT_EQ(StatusBarModel::BarEdge(1, 100, 50), 51);
  EXPECT_EQ(StatusBarModel::BarEdge(1, 100, 99), 100);
  EXPECT_EQ(StatusBarModel::BarEdge(1, 100, 100), 100);
  EXPECT_EQ(StatusBarModel::BarEdge(1, 100, 250), 100);
  EXPECT_EQ(StatusBarModel::BarEdge(0, 200, 33), 66);

  const Pane pane = model.ShowLoadProgress(1, 10);
  // A new pane is drawn whole, with its strip.
  StatusBarModel::Step s = model.Advance(pane, 1, 100);
  EXPECT_TRUE(s.restart);
  EXPECT_EQ(s.from, 1);
  EXPECT_EQ(s.to, 11);
  // Growing: only the new strip.
  model.ShowLoadProgress(1, 30);
  s = model.Advance(pane, 1, 100);
  EXPECT_FALSE(s.restart);
  EXPECT_EQ(s.from, 11);
  EXPECT_EQ(s.to, 31);
  model.ShowLoadProgress(1, 140);
  s = model.Advance(pane, 1, 100);
  EXPECT_EQ(s.to, 100);
  // A lower percent starts the pane again.
  model.ShowLoadProgress(1, 20);
  s = model.Advance(pane, 1, 100);
  EXPECT_TRUE(s.restart);
  EXPECT_EQ(model.DrawnEdge(pane), 1);
  model.ShowLoadProgress(1, 0);
  EXPECT_TRUE(model.Advance(pane, 1, 100).restart);
  // A new text starts it again too, whatever the percent.
  model.ShowLoadProgress(1, 40);
  model.Advance(pane, 1, 100);
  model.ShowLoadProgress(2, 60);
  EXPECT_TRUE(model.Advance(pane, 1, 100).restart);
}

TEST_F(StatusModelTest, PanesKeepTheirOwnPlaces) {
  model.Show(StatusBarModel::kRun);
  model.Show(StatusBarModel::kRun);
  EXPECT_EQ(model.PlaceOf(StatusBarModel::kRun), 4);
  model.ShowLoadProgress(3, 10);
  EXPECT_EQ(model.PlaceOf(StatusBarModel::kLoadSave), 3);
  model.ShowCoordinates(1, 1);
  EXPECT_EQ(model.PlaceOf(StatusBarModel::kCoordinates), 2);
  // Hiding the run pane first leaves the others where they are.
  model.Hide(StatusBarModel::kRun);
  EXPECT_EQ(model.PlaceOf(StatusBarModel::kRun), 0);
  EXPECT_EQ(model.PlaceOf(StatusBarModel::kLoadSave), 3);
  EXPECT_EQ(model.PaneAt(4), StatusBarModel::kPaneCount);
  // A pane shown next takes the highest free place and covers nothing.
  model.ShowImageSize(5, 5);
  EXPECT_EQ(model.PlaceOf(StatusBarModel::kSize), 4);
  model.Show(StatusBarModel::kRun);
  EXPECT_EQ(model.PlaceOf(StatusBarModel::kRun), 1);
  EXPECT_EQ(model.PaneAt(3), StatusBarModel::kLoadSave);
  EXPECT_EQ(model.PaneAt(2), StatusBarModel::kCoordinates);
  model.Hide(StatusBarModel::kLoadSave);
  model.Hide(StatusBarModel::kLoadSave);
  EXPECT_EQ(model.PaneAt(1), StatusBarModel::kRun);
  EXPECT_EQ(model.PaneAt(3), StatusBarModel::kPaneCount);
}

// ---------------------------------------------------------------- the widget

class StatusWidgetTest : public test::GuiTest {};

QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST_F(StatusWidgetTest, ProgressPanesAreAsWideAsTheSampleInTheBarsFont) {
  CZelStatusBarWidget bar;
  bar.resize(900, 30);
  bar.show();
  EXPECT_EQ(bar.ProgressWidth(), bar.fontMetrics().horizontalAdvance(" Adjusting flag 15 on image 1000 "));
  for (int place = 1; place <= 4; ++place) EXPECT_TRUE(bar.Place(place)->isHidden());
  bar.ShowRunPane();
  EXPECT_FALSE(bar.Place(4)->isHidden());
  EXPECT_EQ(bar.Place(4)->width(), bar.ProgressWidth() + 2 * CZelStatusBarWidget::kInset);
  bar.ShowImageSize(100, 20);
  const int sizeWidth = bar.fontMetrics().horizontalAdvance(" width = 100, height = 20 ");
  EXPECT_EQ(bar.Place(3)->width(), sizeWidth + 2 * CZelStatusBarWidget::kInset);
  bar.HideRunPane();
  EXPECT_TRUE(bar.Place(4)->isHidden());
  EXPECT_FALSE(bar.Place(3)->isHidden());
}

TEST_F(StatusWidgetTest, HalfwayInvertsTheLeftHalf) {
  CZelStatusBarWidget bar;
  bar.resize(900, 30);
  bar.show();
  bar.ShowLoadProgress(2, 0);
  test::ProcessEventsFor(20);
  QWidget* place = bar.Place(bar.Model().PlaceOf(StatusBarModel::kLoadSave));
  const QImage before = Grab(place);
  bar.ShowLoadProgress(2, 50);
  test::ProcessEventsFor(20);
  const QImage after = Grab(place);
  ASSERT_EQ(before.size(), after.size());
  const int inset = CZelStatusBarWidget::kInset;
  const int left = inset, right = place->width() - inset;
  const int edge = left + (right - left) * 50 / 99;
  int inverted = 0, kept = 0;
  for (int y = inset; y < place->height() - inset; ++y)
    for (int x = 0; x < place->width(); ++x) {
      const QRgb b = before.pixel(x, y), a = after.pixel(x, y);
      if (x >= left && x < edge) {
        const bool inv = qRed(a) == 255 - qRed(b) && qGreen(a) == 255 - qGreen(b) && qBlue(a) == 255 - qBlue(b);
        inverted += inv;
        EXPECT_TRUE(inv) << x << "," << y;
      } else {
        kept += a == b;
        EXPECT_EQ(a, b) << x << "," << y;
      }
      if (HasFailure()) return;
    }
  EXPECT_GT(inverted, 0);
  EXPECT_GT(kept, 0);
  // A drop draws the text again without a strip.
  bar.ShowLoadProgress(2, 10);
  bar.ShowLoadProgress(2, 0);
  test::ProcessEventsFor(20);
  EXPECT_EQ(Grab(place), before);
}

}  // namespace
}  // namespace rovane
