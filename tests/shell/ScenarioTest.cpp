// A person's work on each kind of project, through the real main window:
// commands through their actions, the options through the project window's
// tabs and buttons, flags dragged with the mouse on the image views, runs to
// their end, the project saved, closed, opened again and run again. Each
// result is judged against the scene its pictures were cut from.
#include <sys/wait.h>

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QMdiArea>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "core/StockLens.h"
#include "engine/LensPhotos.h"
#include "imagewin/FlagTool.h"
#include "imagewin/ImageChildFrame.h"
#include "imagewin/ImageView.h"
#include "samples/SyntheticScenes.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

namespace fs = std::filesystem;
using test::DesktopTest;
using test::ProcessEventsFor;

const char kRunDone[] = "The execution was successfully completed!";

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ScenarioTest : public DesktopTest {
 protected:
  // A command as a person gives it: through its action, which must be enabled.
  void Command(int id) {
    QAction* action = frame().Action(id);
    ASSERT_NE(action, nullptr) << id;
    ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
    action->trigger();
    ProcessEventsFor(10);
  }
  bool Enabled(int id) { return frame().Action(id) && frame().Action(id)->isEnabled(); }

  void StartNewProject(NewProjectKind kind) {
    ASSERT_EQ(Start(), -1);
    dialogs.kind = kind;
    Command(kCmdNewProject);
    ASSERT_NE(frame().ProjectFrame(), nullptr);
  }
  void AddImagesByDialog(const std::vector<std::string>& paths) {
    QStringList list;
    for (const std::string& p : paths) list << QString::fromStdString(p);
    chooser.QueuePaths(list, 12);
    Command(kCmdAddImages);
    ProcessEventsFor(20);
  }

  // Clicks the project window's tab titled `title`, then the button labelled
  // `label` on it, at their places on the screen.
  void ClickOption(const QString& title, const QString& label) {
    auto* sheet = frame().findChild<QTabWidget*>("Sheet");
    ASSERT_NE(sheet, nullptr);
    QTabBar* bar = sheet->tabBar();
    int tab = -1;
    for (int i = 0; i < bar->count(); ++i)
      if (bar->tabText(i) == title) tab = i;
    ASSERT_GE(tab, 0) << title.toStdString();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    ProcessEventsFor(10);
    QAbstractButton* button = nullptr;
    for (QAbstractButton* b : sheet->currentWidget()->findChildren<QAbstractButton*>())
      if (b->text() == label && b->isVisible()) button = b;
    ASSERT_NE(button, nullptr) << label.toStdString();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    ProcessEventsFor(10);
  }

  CImageDoc* DocOf(int number) {
    for (CImageDoc* d : frame().ImageDocuments())
      if (d->Record() && d->Record()->m_number == number) return d;
    return nullptr;
  }
  static CFlagTool* ToolOf(CImageDoc* doc) { return dynamic_cast<CFlagTool*>(doc->View()->Tool()); }

  // The viewport position of an image point, computed here from the zoom and
  // the scroll bars as the view draws it.
  static QPoint OnScreen(CImageView* view, CDPointValue p) {
    const double z = view->Zoom();
    return QPoint(static_cast<int>(std::floor(p.x * z + 0.5)) - view->ScrollPosition().x(),
                  static_cast<int>(std::floor(p.y * z + 0.5)) - view->ScrollPosition().y());
  }
  // Presses at `from`, moves in two steps and lets go at `to` (viewport pixels).
  static void DragOnView(CImageView* view, QPoint from, QPoint to) {
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), (from + to) / 2);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    ProcessEventsFor(5);
  }
  // Drags the flag drawn at `from` (image pixels) onto `to`.
  static void DragFlag(CImageView* view, CDPointValue from, CDPointValue to) {
    DragOnView(view, OnScreen(view, from), OnScreen(view, to));
  }
  // Where a drop of a flag aimed at `p` lands: the pointer's whole pixel.
  static CDPointValue Dropped(CImageView* view, CDPointValue p) {
    const double z = view->Zoom();
    return {std::floor(p.x * z + 0.5) / z, std::floor(p.y * z + 0.5) / z};
  }

  // Zooms every view out by a step: the zoom becomes a power of two, so that
  // whole viewport pixels are exact image positions.
  void ZoomToPowerOfTwo() {
    Command(kCmdZoomOut);
    for (CImageDoc* d : frame().ImageDocuments()) {
      const double z = d->View()->Zoom();
      ASSERT_EQ(std::exp2(std::round(std::log2(z))), z);
    }
  }

  // Full Run to its end, which says `done` (nothing when empty); the result
  // window's bitmap.
  const CRasterImage* FullRun(const std::string& done = kRunDone, int command = kCmdFullRun) {
    notifier.log.clear();
    EXPECT_TRUE(Enabled(command));
    frame().Action(command)->trigger();
    ProcessEventsFor(300000, [&] { return !frame().Runs().IsRunActive() && Enabled(kCmdFullRun); });
    ProcessEventsFor(30);
    EXPECT_EQ(notifier.Messages(), done.empty() ? std::vector<std::string>{} : std::vector<std::string>{done});
    return frame().ResultFrame() ? &frame().ResultFrame()->Document().Bitmap() : nullptr;
  }

  // Drags every flag of image `number` that the view shows onto `truth[k]`;
  // the points where they landed.
  std::map<int, CDPointValue> DragShownFlags(int number, const CDPointValue* truth, int count) {
    std::map<int, CDPointValue> landed;
    CImageDoc* doc = DocOf(number);
    EXPECT_NE(doc, nullptr);
    if (!doc) return landed;
    CImageView* view = doc->View();
    // From the last flag down: a press takes the lowest flag under the
    // pointer, so a flag already dropped never covers one still to be moved.
    for (int k = count - 1; k >= 0; --k) {
      if (doc->FlagSkip(k)) continue;
      double x = 0, y = 0;
      EXPECT_TRUE(ToolOf(doc)->FlagPoint(k, x, y));
      DragFlag(view, {x, y}, truth[k]);
      landed[k] = Dropped(view, truth[k]);
      EXPECT_EQ(doc->Record()->GetFlagA(k).x, landed[k].x) << number << "/" << k;
      EXPECT_EQ(doc->Record()->GetFlagA(k).y, landed[k].y) << number << "/" << k;
    }
    return landed;
  }

  // Types `text` over the field found by `name` on the project window's tab
  // `title`, after clicking into it.
  void TypeIntoOption(const QString& title, const char* name, const QString& text) {
    auto* sheet = frame().findChild<QTabWidget*>("Sheet");
    ASSERT_NE(sheet, nullptr);
    QTabBar* bar = sheet->tabBar();
    for (int i = 0; i < bar->count(); ++i)
      if (bar->tabText(i) == title) QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    ProcessEventsFor(10);
    auto* edit = sheet->currentWidget()->findChild<QLineEdit*>(name);
    ASSERT_NE(edit, nullptr) << name;
    ASSERT_TRUE(edit->isEnabled()) << name;
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, edit->height() / 2));
    test::TypeOver(edit, text);
    ProcessEventsFor(10);
  }

  void SaveProjectAs(const std::string& path) {
    chooser.QueuePaths({QString::fromStdString(path)});
    Command(kCmdSaveProject);
    ASSERT_TRUE(fs::exists(path));
    ASSERT_FALSE(frame().ProjectDoc()->IsModified());
  }
  // Close Project, declining to save the unsaved result.
  void CloseProject() {
    if (frame().ResultFrame() && frame().ResultFrame()->Document().IsModified()) notifier.Queue(Notifier::Answer::No);
    Command(kCmdCloseProject);
    ProcessEventsFor(20);
    ASSERT_EQ(g_project.m_type, kTypeNone);
    ASSERT_TRUE(frame().ImageDocuments().empty());
  }
  void OpenProject(const std::string& path) {
    chooser.QueuePaths({QString::fromStdString(path)});
    Command(kCmdOpenProject);
    ASSERT_NE(frame().ProjectDoc(), nullptr);
    Command(kCmdOpenAllImages);
    ProcessEventsFor(20);
  }

  // Saves, closes and reopens the project: every view shows its flags where
  // they were dropped, in its points and on the screen.
  void ReopenAndExpectFlagsWhereDropped(const std::string& project,
                                        const std::map<std::pair<int, int>, CDPointValue>& dropped) {
    SaveProjectAs(project);
    CloseProject();
    OpenProject(project);
    ZoomToPowerOfTwo();
    for (const auto& [key, p] : dropped) {
      CImageDoc* doc = DocOf(key.first);
      ASSERT_NE(doc, nullptr);
      double x = 0, y = 0;
      ASSERT_TRUE(ToolOf(doc)->FlagPoint(key.second, x, y));
      EXPECT_EQ(x, p.x) << key.first << "/" << key.second;
      EXPECT_EQ(y, p.y) << key.first << "/" << key.second;
      ExpectIconDrawn(doc, key.second);
    }
  }

  // The image's flag icon, where the view draws flag k, is on the screen: the
  // opaque pixels of the icon as the viewport's grab shows them.
  void ExpectIconDrawn(CImageDoc* doc, int k) {
    CImageView* view = doc->View();
    CFlagTool* tool = ToolOf(doc);
    double x = 0, y = 0;
    ASSERT_TRUE(tool->FlagPoint(k, x, y));
    const QImage icon = CFlagTool::IconPixmap(tool->Icon(k)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(icon.isNull());
    // The flag's point is 23 pixels right of and 25 below the icon's corner.
    const QPoint corner = OnScreen(view, {x, y}) - QPoint(23, 25);
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0, same = 0;
    for (int iy = 0; iy < icon.height(); ++iy)
      for (int ix = 0; ix < icon.width(); ++ix) {
        const QRgb want = icon.pixel(ix, iy);
        const QPoint at = corner + QPoint(ix, iy);
        if (qAlpha(want) != 255 || !shot.rect().contains(at)) continue;
        ++opaque;
        const QRgb got = shot.pixel(at);
        if (std::abs(qRed(got) - qRed(want)) <= 2 && std::abs(qGreen(got) - qGreen(want)) <= 2 &&
            std::abs(qBlue(got) - qBlue(want)) <= 2)
          ++same;
      }
    ASSERT_GT(opaque, 50) << "flag " << k;
    // A crop or wrap rectangle's side may cross the icon.
    EXPECT_GE(same, opaque * 85 / 100) << "flag " << k << " of image " << doc->Record()->m_number;
  }

  // Runs the real program on the command line, without a display.
  int RunBatch(const std::string& args, std::string* err = nullptr) {
    const std::string errPath = dir / "batch-stderr.txt";
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(ROVANE_BINARY_DIR) + "/bin/Rovane " +
                            args + " >/dev/null 2>" + errPath;
    const int status = std::system(cmd.c_str());
    if (err) *err = Slurp(errPath);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Pixels of `a` and `b` that differ, over the whole of both (same size).
long DifferingPixels(const CRasterImage& a, const CRasterImage& b) {
  long n = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (std::memcmp(a.PixelFromBottom(x, y), b.PixelFromBottom(x, y), a.BytesPerPixel()) != 0) ++n;
  return n;
}

// A picture on the plane, by channel.
using Plane = std::function<uint8_t(int x, int y, int channel)>;

uint8_t Smooth(int x, int y, int channel) {
  static const synthetic::Texture texture(5);
  return texture.Byte(x, y, channel);
}
// Random values that repeat every 52 pixels each way.
uint8_t Periodic(int x, int y, int channel) {
  const uint32_t h = (static_cast<uint32_t>(x % 52) * 73856093u) ^ (static_cast<uint32_t>(y % 52) * 19349663u) ^
                     (static_cast<uint32_t>(channel) * 83492791u);
  return static_cast<uint8_t>(16 + (h * 2654435761u >> 8) % 224);
}

// ------------------------------------------------------------ Image Stitching

TEST_F(ScenarioTest, ImageStitchingBuildSaveReopenDragAndRerun) {
  // Two tiles cut from one picture, side by side.
  synthetic::GridOptions options;
  options.rows = 1;
  options.columns = 2;
  options.tileWidth = 160;
  options.tileHeight = 120;
  const synthetic::CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(5), options);
  CProject cut;
  cut.Clear();
  ASSERT_TRUE(synthetic::WriteGridProject(grid, dir.path().string(), kFormatBMP, ".bmp", cut, 2, "tile"));
  std::vector<std::string> paths;
  for (int i = 0; i < cut.GetImageCount(); ++i) paths.push_back(cut.GetImage(i)->m_path);
  cut.Clear();

  StartNewProject(NewProjectKind::ImageStitching);
  AddImagesByDialog(paths);
  ASSERT_EQ(g_project.GetImageCount(), 2);
  ClickOption("Options", "Manual stitch with flags");
  ASSERT_EQ(g_project.m_autoStitch, 2);
  ZoomToPowerOfTwo();

  // Every shown flag dragged onto the point it marks on the original.
  std::map<std::pair<int, int>, CDPointValue> dropped;
  for (const synthetic::GridTile& tile : grid.tiles) {
    CImageDoc* doc = DocOf(tile.number);
    ASSERT_NE(doc, nullptr);
    CImageView* view = doc->View();
    for (int k = 0; k < 4; ++k) {
      if (doc->FlagSkip(k)) continue;
      ExpectIconDrawn(doc, k);
      const CDPointValue from = doc->Record()->GetFlagA(k);
      DragFlag(view, from, tile.flags[k]);
      const CDPointValue landed = Dropped(view, tile.flags[k]);
      dropped[std::make_pair(tile.number, k)] = landed;
      EXPECT_EQ(doc->Record()->GetFlagA(k).x, landed.x) << tile.number << "/" << k;
      EXPECT_EQ(doc->Record()->GetFlagA(k).y, landed.y) << tile.number << "/" << k;
    }
  }
  ASSERT_EQ(dropped.size(), 4u);

  // Full Run: the two tiles make the picture they were cut from again.
  const CRasterImage* result = FullRun();
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->Width(), grid.width);
  ASSERT_EQ(result->Height(), grid.height);
  EXPECT_EQ(DifferingPixels(*result, *grid.original), 0);
  CRasterImage first;
  ASSERT_EQ(result->CopyTo(first), 1);

  // Save Image As, PNG: ImageMagick reads back the original picture.
  ASSERT_EQ(frame().MdiArea()->activeSubWindow(), frame().ResultFrame());
  chooser.QueuePaths({QString::fromStdString(dir / "mosaic")}, 5);
  test::AnswerNextModal([](QDialog& options) { options.accept(); });
  Command(kCmdSaveImageAs);
  ASSERT_TRUE(fs::exists(dir / "mosaic.png"));
  EXPECT_FALSE(frame().ResultFrame()->Document().IsModified());
  CRasterImage original;
  ASSERT_EQ(grid.original->CopyTo(original), 1);
  ASSERT_EQ(original.SaveToFile(dir / "original.bmp", kFormatBMP, 24, 0, 0, 0, 2), 1);
  EXPECT_EQ(test::SuccessfulOutput("identify -format '%m %w %h' " + test::Quote(dir / "mosaic.png")),
            "PNG " + std::to_string(grid.width) + " " + std::to_string(grid.height));
  EXPECT_EQ(test::SuccessfulOutput("compare -metric AE " + test::Quote(dir / "original.bmp") + " " +
                                   test::Quote(dir / "mosaic.png") + " null: 2>&1 || true"),
            "0");

  ReopenAndExpectFlagsWhereDropped(dir / "tiles.rvp", dropped);
  if (HasFatalFailure()) return;

  // A drag of (+10, -7) image pixels moves the record by exactly that.
  CImageDoc* second = DocOf(2);
  const int k = dropped.rbegin()->first.second;
  const CDPointValue before = second->Record()->GetFlagA(k);
  const double z = second->View()->Zoom();
  const QPoint at = OnScreen(second->View(), before);
  DragOnView(second->View(), at, at + QPoint(static_cast<int>(10 * z), static_cast<int>(-7 * z)));
  EXPECT_EQ(second->Record()->GetFlagA(k).x, before.x + 10);
  EXPECT_EQ(second->Record()->GetFlagA(k).y, before.y - 7);
  // Dragged back, the rerun gives the first run's result again.
  const QPoint moved = OnScreen(second->View(), second->Record()->GetFlagA(k));
  DragOnView(second->View(), moved, at);
  EXPECT_EQ(second->Record()->GetFlagA(k).x, before.x);
  EXPECT_EQ(second->Record()->GetFlagA(k).y, before.y);
  const CRasterImage* again = FullRun();
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->Width(), first.Width());
  ASSERT_EQ(again->Height(), first.Height());
  EXPECT_EQ(DifferingPixels(*again, first), 0);
}

// ------------------------------------------------------------ Photo Stitching

// The peak signal-to-noise ratio of a photo panorama against the scene seen
// in the direction of each of its pixels, the first photo's left and bottom
// middle at `origin` of the panorama (y from the bottom); only every `step`th
// pixel, away from the borders.
double PanoramaPsnr(const CRasterImage& pano, const synthetic::SphereScene& scene,
                    const synthetic::PinholeCamera& camera, bool sphere, CDPoint origin, int step) {
  double squared = 0;
  long n = 0;
  for (int y = 30; y < pano.Height() - 30; y += step)
    for (int x = 10; x < pano.Width() - 10; x += step) {
      const double u = x - origin.x - camera.focal * std::atan2(camera.width / 2.0, camera.focal);
      const double v = y - origin.y;
      const double lon = u / camera.focal;
      const double lat = sphere ? v / camera.focal : std::atan(v / camera.focal);
      const uint8_t* px = pano.PixelFromBottom(x, y);
      for (int c = 0; c < 3; ++c) {
        const double d = px[c] - scene.Value(lon, lat, 2 - c);
        squared += d * d;
        ++n;
      }
    }
  return n == 0 || squared == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (squared / n));
}

TEST_F(ScenarioTest, PhotoStitchingBuildSaveReopenAndRerun) {
  const synthetic::SphereScene scene{synthetic::Texture(21), 200.0};
  synthetic::PinholeCamera camera;  // 240 x 180, 200 pixels focal length: a 30 mm lens
  const double step = 30.0 * 3.14159265358979323846 / 180.0;
  const std::vector<synthetic::Photo> photos = synthetic::ShootPhotoRow(scene, camera, 2, step, true);
  std::vector<std::string> paths;
  for (const synthetic::Photo& photo : photos) {
    paths.push_back(dir / ("photo" + std::to_string(photo.number) + ".bmp"));
    ASSERT_EQ(photo.image->SaveToFile(paths.back(), kFormatBMP, 24, 0, 0, 0, 2), 1);
  }

  StartNewProject(NewProjectKind::PhotoStitching);
  ASSERT_EQ(g_project.m_type, kTypePhotoStitching);
  AddImagesByDialog(paths);
  ASSERT_EQ(g_project.GetImageCount(), 2);
  // The camera's lens, typed in as a custom lens.
  ClickOption("Lens Selection", "Use a Custom Lens");
  TypeIntoOption("Lens Selection", "Control1203", "30");
  TypeIntoOption("Lens Selection", "Control1206", "0");
  ASSERT_EQ(g_project.m_focalLength, 30.0);
  ASSERT_EQ(g_project.m_tilt, 0.0);
  ASSERT_EQ(g_project.m_fisheye, 0);
  ClickOption("Options", "Manual stitch with 2 flags");
  ASSERT_EQ(g_project.m_autoStitch, 2);
  if (g_project.m_antiAliasing) ClickOption("Options", "Anti-Aliasing");
  ASSERT_EQ(g_project.m_antiAliasing, 0);
  ZoomToPowerOfTwo();

  std::map<std::pair<int, int>, CDPointValue> dropped;
  for (const synthetic::Photo& photo : photos)
    for (const auto& [k, p] : DragShownFlags(photo.number, photo.flags, 4)) dropped[std::make_pair(photo.number, k)] = p;
  // Flags 1 and 3 of both photos meet in their overlap.
  ASSERT_EQ(dropped.size(), 4u);

  const CRasterImage* result = FullRun();
  ASSERT_NE(result, nullptr);
  // The panorama shows the scene: the best placement of the first photo's
  // corner, searched near the panorama's corner, leaves little difference.
  const bool sphere = g_project.m_projectionType == 1;
  const double mid = camera.focal * (sphere ? std::atan2(camera.height / 2.0, camera.focal) : 0.0) +
                     (sphere ? 0.0 : camera.height / 2.0);
  CDPoint best;
  double bestPsnr = 0;
  for (double oy = mid - 6; oy <= mid + 6; oy += 0.5)
    for (double ox = -6; ox <= 6; ox += 0.5) {
      const double psnr = PanoramaPsnr(*result, scene, camera, sphere, {ox, oy}, 5);
      if (psnr > bestPsnr) {
        bestPsnr = psnr;
        best = {ox, oy};
      }
    }
  EXPECT_GE(PanoramaPsnr(*result, scene, camera, sphere, best, 1), 26.0) << best.x << ", " << best.y;
  EXPECT_NEAR(result->Width(), camera.width + step * camera.focal, 0.1 * camera.width);
  CRasterImage first;
  ASSERT_EQ(result->CopyTo(first), 1);

  ReopenAndExpectFlagsWhereDropped(dir / "photos.rvp", dropped);
  if (HasFatalFailure()) return;
  // A drag of (+10, -7) image pixels and back; the rerun repeats the result.
  CImageDoc* second = DocOf(2);
  const CDPointValue before = second->Record()->GetFlagA(3);
  const double z = second->View()->Zoom();
  const QPoint at = OnScreen(second->View(), before);
  DragOnView(second->View(), at, at + QPoint(static_cast<int>(10 * z), static_cast<int>(-7 * z)));
  EXPECT_EQ(second->Record()->GetFlagA(3).x, before.x + 10);
  EXPECT_EQ(second->Record()->GetFlagA(3).y, before.y - 7);
  DragOnView(second->View(), OnScreen(second->View(), second->Record()->GetFlagA(3)), at);
  EXPECT_EQ(second->Record()->GetFlagA(3).x, before.x);
  EXPECT_EQ(second->Record()->GetFlagA(3).y, before.y);
  const CRasterImage* again = FullRun();
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->Width(), first.Width());
  ASSERT_EQ(again->Height(), first.Height());
  EXPECT_EQ(DifferingPixels(*again, first), 0);
}

// ------------------------------------------------------------ Cropping


TEST_F(ScenarioTest, CroppingCutsTheDraggedRectangleAndKeepsItsFlags) {
  const std::string source = dir / "map.bmp";
  {
    CRasterImage picture;
    ASSERT_EQ(picture.Create(200, 150, true), 1);
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x)
        for (int c = 0; c < 3; ++c) picture.Row(y)[x * 3 + c] = Smooth(x, y, 2 - c);
    ASSERT_EQ(picture.SaveToFile(source, kFormatBMP, 24, 0, 0, 0, 2), 1);
  }
  StartNewProject(NewProjectKind::Cropping);
  AddImagesByDialog({source});
  ASSERT_EQ(g_project.GetImageCount(), 1);
  CImageDoc* doc = DocOf(1);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->FlagSkip(2), 1);
  ClickOption("Options", "Anti-Aliasing");
  ASSERT_EQ(g_project.m_antiAliasing, 0);
  ZoomToPowerOfTwo();
  // The crop corners: flags 0, 1 and 3 (flag 2 is not used).
  const CDPointValue corners[4] = {{30, 20}, {170, 20}, {0, 0}, {170, 120}};
  const std::map<int, CDPointValue> landed = DragShownFlags(1, corners, 4);
  ASSERT_EQ(landed.size(), 3u);
  EXPECT_EQ(ToolOf(doc)->RectangleSize(), QSize(140, 100));

  FullRun(
      "The images have been successfully cropped!\n"
      "The cropped images have been saved on the hard disk.\n"
      "(By default, they are in the folder of the source images, with a blank and the suffix \"Cropped\" "
      "appended to their file names: map.tif gives \"map Cropped.tif\".)");
  // The cut, read back from its file, against the source's pixels.
  CRasterImage whole, cropped;
  ASSERT_EQ(whole.LoadFromFile(source, 0, 0, 0, 0, false), 1);
  ASSERT_EQ(cropped.LoadFromFile(dir / "map Cropped.bmp", 0, 0, 0, 0, false), 1);
  ASSERT_EQ(cropped.Width(), 140);
  ASSERT_EQ(cropped.Height(), 100);
  ASSERT_FALSE(cropped.IsGrey());
  int worst = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 140 * 3; ++x) worst = std::max(worst, std::abs(cropped.Row(y)[x] - whole.Row(y + 20)[90 + x]));
  EXPECT_EQ(worst, 0);

  SaveProjectAs(dir / "crop.rvp");
  CloseProject();
  OpenProject(dir / "crop.rvp");
  doc = DocOf(1);
  ASSERT_NE(doc, nullptr);
  for (const auto& [k, p] : landed) {
    double x = 0, y = 0;
    ASSERT_TRUE(ToolOf(doc)->FlagPoint(k, x, y));
    EXPECT_EQ(x, p.x) << k;
    EXPECT_EQ(y, p.y) << k;
    ExpectIconDrawn(doc, k);
  }
  EXPECT_EQ(ToolOf(doc)->RectangleSize(), QSize(140, 100));
}

// ------------------------------------------------------------ Lens Wizard

// The wizard's result dialogs, answered: the lens the run found is kept as
// a stock lens named "Found".
class WizardDialogs : public test::ScriptedShellDialogs {
 public:
  bool ShowLensWizardResult(QWidget*, const CProject&) override {
    ++shown;
    return true;
  }
  bool SaveStockLens(QWidget*, CProject&, std::string& name, std::string& description) override {
    name = "Found";
    description = "by the wizard";
    return true;
  }
  int shown = 0;
};

TEST_F(ScenarioTest, LensWizardTwoAndThreePhotosFindTheLens) {
  constexpr double kFocal = 35.0, kTilt = 5.0, kPan = 30.0;
  constexpr int kWidth = 330, kHeight = 220;
  const std::vector<std::pair<double, double>> spread = {{-6, -6}, {-3, 12}, {0, -2}, {3, 9},
                                                         {6, 0},   {-1, 4},  {4, -7}};
  const synthetic::SphereScene scene = test::LensScene(11);
  for (const int photos : {2, 3}) {
    SCOPED_TRACE(photos);
    const fs::path lenses = dir.path() / ("lenses" + std::to_string(photos));
    fs::create_directories(lenses);
    qputenv("ROVANE_LENS_DIR", QByteArray::fromStdString(lenses.string()));
    // The photos, and for each the scene points its flags must mark: two
    // photos share flags 0 to 6; of three, photos 1 and 2 share flags 4 to 7
    // and photos 2 and 3 flags 0 to 3.
    std::vector<std::string> paths;
    std::vector<std::array<CDPointValue, 8>> truth(photos);
    std::vector<synthetic::PinholeCamera> cameras;
    for (int i = 0; i < photos; ++i) cameras.push_back(test::LensCamera(kFocal, i * kPan, kTilt, kWidth, kHeight));
    auto mark = [&](int left, int first, int count) {
      for (int k = 0; k < count; ++k) {
        const double lon = (left + 0.5) * kPan + spread[k].first, lat = kTilt + spread[k].second;
        for (int i : {left, left + 1}) {
          CDPoint p;
          ASSERT_TRUE(test::PhotoPointOf(cameras[i], lon, lat, p));
          truth[i][first + k] = {p.x, kHeight - p.y};
        }
      }
    };
    if (photos == 2) {
      mark(0, 0, 7);
    } else {
      mark(0, 4, 4);
      mark(1, 0, 4);
    }
    for (int i = 0; i < photos; ++i) {
      paths.push_back(dir / ("wizard" + std::to_string(photos) + "-" + std::to_string(i + 1) + ".bmp"));
      ASSERT_EQ(test::Shoot(scene, cameras[i], true)->SaveToFile(paths.back(), kFormatBMP, 24, 0, 0, 0, 2), 1);
    }

    WizardDialogs wizard;
    wizard.kind = NewProjectKind::LensWizard;
    wizard.lensWizardType = photos == 2 ? kTypeLensWizard2 : kTypeLensWizard3;
    ASSERT_EQ(Start(), -1);
    Command(kCmdNewProject);
    ASSERT_EQ(g_project.m_type, wizard.lensWizardType);
    AddImagesByDialog(paths);
    ASSERT_EQ(g_project.GetImageCount(), photos);
    if (g_project.m_fineTuning) ClickOption("Options", "Do lens fine tuning");
    ASSERT_EQ(g_project.m_fineTuning, 0);
    ZoomToPowerOfTwo();
    size_t dragged = 0;
    for (int i = 0; i < photos; ++i) dragged += DragShownFlags(i + 1, truth[i].data(), photos == 2 ? 7 : 8).size();
    EXPECT_EQ(dragged, photos == 2 ? 14u : 16u);

    const CRasterImage* result = FullRun("");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(wizard.shown, 1);
    // The lens kept from the run is the camera's, as near as flags dropped
    // on whole screen pixels (a quarter of an image pixel at zoom 2) give it.
    CStockLens lens;
    ArchiveError error;
    ASSERT_EQ(LoadStockLensFile((lenses / "Found.lens").string(), lens, error), 1) << error.text;
    EXPECT_NEAR(lens.m_focalLength, kFocal, 0.12 * kFocal);
    EXPECT_NEAR(lens.m_tilt, kTilt, 1.0);
    EXPECT_EQ(lens.m_fisheye, 0);
    // The panorama spans the photos' pans.
    const double f = kWidth * kFocal / 36.0;
    const double span = (photos - 1) * kPan * 0.01745329252 * f;
    EXPECT_GT(result->Width(), kWidth * 0.9 + span * 0.9);
    EXPECT_LT(result->Width(), kWidth * 1.2 + span * 1.1);
    frame().ResultFrame()->Document().SetModifiedFlag(false);
    frame().ProjectDoc()->SetModifiedFlag(false);
    app.reset();
    g_project.Clear();
    qunsetenv("ROVANE_LENS_DIR");
  }
}

// ------------------------------------------------------------ Flag Assistant

// Two 200 x 150 tiles of `plane`, the second starting 140 pixels right of the
// first.
std::vector<std::string> WriteTilePair(const test::ScratchDir& dir, const Plane& plane) {
  std::vector<std::string> paths;
  for (int i = 0; i < 2; ++i) {
    CRasterImage tile;
    EXPECT_EQ(tile.Create(200, 150, true), 1);
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x)
        for (int c = 0; c < 3; ++c) tile.Row(y)[x * 3 + c] = plane(x + 140 * i, y, 2 - c);
    paths.push_back(dir / ("pair" + std::to_string(i + 1) + ".bmp"));
    EXPECT_EQ(tile.SaveToFile(paths.back(), kFormatBMP, 24, 0, 0, 0, 2), 1);
  }
  return paths;
}

TEST_F(ScenarioTest, ImageStitchingFlagAssistantTakesOnlyAGoodMatch) {
  struct Case {
    const char* what;
    Plane plane;
    int off;     // the drop's distance to the right of the truth
    bool moves;  // to the truth, else it stays where dropped
  } cases[] = {
      {"5 px off on a smooth picture", Smooth, 5, true},
      {"26 px off on a periodic texture", Periodic, 26, false},
  };
  // Flag 1 of each tile marks the plane point (170, 60).
  const CDPointValue truth1{170, 60}, truth2{30, 60};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartNewProject(NewProjectKind::ImageStitching);
    AddImagesByDialog(WriteTilePair(dir, c.plane));
    ClickOption("Options", "Manual stitch with flags");
    ZoomToPowerOfTwo();
    CImageDoc* first = DocOf(1);
    CImageDoc* second = DocOf(2);
    ASSERT_TRUE(first && second);
    // The partner flag is put in place first, without the assistant.
    DragFlag(second->View(), second->Record()->GetFlagA(1), truth2);
    ASSERT_EQ(second->Record()->GetFlagA(1).x, truth2.x);
    Command(kCmdFlagAssistant);
    ASSERT_TRUE(frame().Action(kCmdFlagAssistant)->isChecked());
    const CDPointValue aim{truth1.x + c.off, truth1.y};
    DragFlag(first->View(), first->Record()->GetFlagA(1), aim);
    const CDPointValue got = first->Record()->GetFlagA(1);
    if (c.moves) {
      EXPECT_NEAR(got.x, truth1.x, 0.5);
      EXPECT_NEAR(got.y, truth1.y, 0.5);
    } else {
      const CDPointValue dropped = Dropped(first->View(), aim);
      EXPECT_EQ(got.x, dropped.x);
      EXPECT_EQ(got.y, dropped.y);
    }
    // The view shows what the record holds.
    double x = 0, y = 0;
    ASSERT_TRUE(ToolOf(first)->FlagPoint(1, x, y));
    EXPECT_EQ(x, got.x);
    EXPECT_EQ(y, got.y);
    // A drop the assistant keeps is told once; a flag it moved needs no word.
    if (c.moves) {
      EXPECT_TRUE(notifier.Messages().empty());
    } else {
      EXPECT_EQ(notifier.Messages(),
                (std::vector<std::string>{"The following error has been detected:\n" +
                                          CErrorStatus::BodyForCode(kStatusCannotAdjustFlag) +
                                          "\nError occurred at image number 1"}));
    }
    EXPECT_EQ(g_errorStatus.GetCode(), kStatusSuccess);
    notifier.log.clear();
    Command(kCmdFlagAssistant);
    frame().ProjectDoc()->SetModifiedFlag(false);
    app.reset();
    g_project.Clear();
  }
}

// ------------------------------------------------------------ 360 Wrapping

// A panorama strip of one period P that repeats its start past its end: the
// scene at column x is the scene at x + P.
constexpr int kPeriod = 240;
constexpr int kMargin = 24;
constexpr int kStripHeight = 96;

uint8_t StripValue(int x, int y, int channel) {
  static const synthetic::Texture texture(9);
  const int px = ((x - kMargin) % kPeriod + kPeriod) % kPeriod;
  // Wrapped onto a cylinder so that the texture itself repeats every period.
  const double angle = 2 * 3.14159265358979323846 * px / kPeriod;
  const double r = kPeriod / (2 * 3.14159265358979323846);
  return texture.Byte(std::cos(angle) * r * 3, std::sin(angle) * r * 3 + y * 0.5, channel);
}

std::string WriteStrip(const std::string& path) {
  CRasterImage strip;
  EXPECT_EQ(strip.Create(kPeriod + 2 * kMargin, kStripHeight, true), 1);
  for (int y = 0; y < kStripHeight; ++y)
    for (int x = 0; x < strip.Width(); ++x)
      for (int c = 0; c < 3; ++c) strip.Row(y)[x * 3 + c] = StripValue(x, y, 2 - c);
  EXPECT_EQ(strip.SaveToFile(path, kFormatBMP, 24, 0, 0, 0, 2), 1);
  return path;
}

TEST_F(ScenarioTest, 360WrappingFromAddImagesToAMovie) {
  const std::string strip = WriteStrip(dir / "strip.bmp");
  StartNewProject(NewProjectKind::Wrapping360);
  AddImagesByDialog({strip});
  ASSERT_EQ(g_project.GetImageCount(), 1);
  CImage* record = g_project.GetImage(0);
  CImageDoc* doc = DocOf(1);
  ASSERT_NE(doc, nullptr);
  CFlagTool* tool = ToolOf(doc);
  // The default wrap flags, their frame and its rectangle.
  ASSERT_EQ(record->m_flagCount, 6);
  ASSERT_EQ(tool->FlagCount(), 6);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(doc->FlagSkip(k), 1) << k;
  EXPECT_EQ(doc->FlagSkip(4), 0);
  EXPECT_EQ(doc->FlagSkip(5), 0);
  EXPECT_FALSE(tool->RectangleSize().isEmpty());
  ExpectIconDrawn(doc, 4);
  ExpectIconDrawn(doc, 5);

  ClickOption("Options", "Anti-Aliasing");
  ASSERT_EQ(g_project.m_antiAliasing, 0);
  ZoomToPowerOfTwo();
  CImageView* view = doc->View();
  const double z = view->Zoom();

  // Flags 4 and 5 onto the period's two ends, half way up.
  const double mid = kStripHeight / 2;
  DragFlag(view, record->GetFlagA(4), {kMargin, mid});
  DragFlag(view, record->GetFlagA(5), {kMargin + kPeriod, mid});
  EXPECT_EQ(record->GetFlagA(4).x, kMargin);
  EXPECT_EQ(record->GetFlagA(5).x, kMargin + kPeriod);
  // The guide lines to the top and the bottom of the strip.
  DragOnView(view, OnScreen(view, record->GetFlagA(0)) + QPoint(static_cast<int>(40 * z), 0),
             OnScreen(view, {kMargin + 40, 0}));
  DragOnView(view, OnScreen(view, record->GetFlagA(3)) - QPoint(static_cast<int>(40 * z), 0),
             OnScreen(view, {kMargin + kPeriod - 40, kStripHeight}) - QPoint(0, 1));
  EXPECT_EQ(record->GetFlagA(0).y, 0.0);
  EXPECT_EQ(record->GetFlagA(1).y, 0.0);
  EXPECT_EQ(record->GetFlagA(0).x, kMargin);
  EXPECT_EQ(record->GetFlagA(1).x, kMargin + kPeriod);
  EXPECT_EQ(record->GetFlagA(3).x, kMargin + kPeriod);
  EXPECT_NEAR(record->GetFlagA(3).y, kStripHeight, 1.0 / z + 1e-9);
  // The rectangle and the status bar's size pane follow.
  EXPECT_EQ(tool->RectangleSize(), QSize(kPeriod, kStripHeight));

  // Preview Run, then Full Run: one period, whose two ends join as the strip
  // does.
  const CRasterImage* preview = FullRun(
      "The preview execution was successfully completed!\n"
      "Press the \"Full Run\" button to execute the project at full resolution.",
      kCmdPreviewRun);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->Width(), kPeriod);
  EXPECT_EQ(preview->Height(), kStripHeight);
  const CRasterImage* result = FullRun();
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->Width(), kPeriod);
  ASSERT_EQ(result->Height(), kStripHeight);
  int worst = 0;
  for (int y = 0; y < kStripHeight; ++y)
    for (int x = 0; x < kPeriod; ++x)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(result->Row(y)[x * 3 + c] - StripValue(kMargin + x, y, 2 - c)));
  EXPECT_LE(worst, 2);

  SaveProjectAs(dir / "wrap.rvp");
  // The command line runs the saved project and writes a movie.
  std::string err;
  ASSERT_EQ(RunBatch(dir / "wrap.rvp" + " " + dir / "wrapped.bmp", &err), 0) << err;
  CRasterImage batch;
  ASSERT_EQ(batch.LoadFromFile(dir / "wrapped.bmp", 0, 0, 0, 0, false), 1);
  ASSERT_EQ(batch.Width(), kPeriod);
  ASSERT_EQ(batch.Height(), kStripHeight);
  ASSERT_FALSE(batch.IsGrey());
  EXPECT_EQ(DifferingPixels(batch, *result), 0);
  ASSERT_EQ(RunBatch(dir / "wrap.rvp" + " " + dir / "wrapped.mov /f:mov", &err), 0) << err;
  const std::string listing = dir / "probe.txt";
  ASSERT_EQ(std::system(("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + dir / "wrapped.mov" +
                         " >" + listing + " 2>&1")
                            .c_str()),
            0)
      << Slurp(listing);
  EXPECT_NE(Slurp(listing).find("video"), std::string::npos) << Slurp(listing);
}

// The right flag dragged to the left of the left one would wrap a sliver of
// the strip upside down: both roads refuse it and say where the flag goes,
// and an earlier result stays as it was.
TEST_F(ScenarioTest, 360WrappingWithTheRightFlagLeftOfTheLeftOneIsRefused) {
  const std::string strip = WriteStrip(dir / "strip.bmp");
  StartNewProject(NewProjectKind::Wrapping360);
  AddImagesByDialog({strip});
  ASSERT_EQ(g_project.GetImageCount(), 1);
  CImage* record = g_project.GetImage(0);
  CImageDoc* doc = DocOf(1);
  ASSERT_NE(doc, nullptr);
  ZoomToPowerOfTwo();
  CImageView* view = doc->View();
  const double mid = kStripHeight / 2;
  // The left flag out of the way, the right flag to the left end, then the
  // left flag to the right end.
  DragFlag(view, record->GetFlagA(4), {kMargin + kPeriod / 2, mid});
  DragFlag(view, record->GetFlagA(5), {kMargin, mid});
  DragFlag(view, record->GetFlagA(4), {kMargin + kPeriod, mid});
  ASSERT_LT(record->GetFlagA(5).x, record->GetFlagA(4).x);

  const std::string expected = "The following error has been detected:\n" +
                               CErrorStatus::BodyForCode(kStatusWrapFlagsReversed) +
                               "\nThe right flag (x = 24) lies to the left of the left flag (x = 264).\nPlace the "
                               "right flag one turn to the right of the left one, where the scene at the left flag "
                               "comes round again.";
  frame().Action(kCmdFullRun)->trigger();
  ProcessEventsFor(60000, [&] { return !frame().Runs().IsRunActive() && Enabled(kCmdFullRun); });
  ProcessEventsFor(30);
  EXPECT_EQ(notifier.Messages(), (std::vector<std::string>{expected}));
  EXPECT_EQ(frame().ResultFrame(), nullptr);

  SaveProjectAs(dir / "swapped.rvp");
  const std::string earlier = dir / "out.bmp";
  WriteStrip(earlier);
  const std::string before = Slurp(earlier);
  std::string err;
  EXPECT_EQ(RunBatch(dir / "swapped.rvp" + " " + earlier + " /v", &err), kStatusWrapFlagsReversed);
  EXPECT_EQ(err, expected + "\n");
  EXPECT_EQ(Slurp(earlier), before);
}

// A 3 x 3 scan whose middle part was never scanned, a white page standing in
// for it: automatic placement cannot place that page, and both roads say so,
// naming it and its neighbour, instead of a mosaic with parts moved; an
// earlier result stays as it was. With the real part the mosaic is made.
TEST_F(ScenarioTest, AnAutomaticRunRefusesABlankPageInPlaceOfAPart) {
  synthetic::GridOptions options;
  options.rows = 3;
  options.columns = 3;
  options.tileWidth = 240;
  options.tileHeight = 180;
  const synthetic::CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(31, 2.0), options);
  CProject p;
  p.Clear();
  p.m_type = kTypeImageStitching;
  p.m_autoStitch = 0;
  ASSERT_TRUE(synthetic::WriteGridProject(grid, dir.path().string(), kFormatPNG, ".png", p));
  ArchiveError error;
  ASSERT_EQ(SaveProjectFile(dir / "whole.rvp", p, error), 1) << error.text;
  CImage* middle = p.GetImage(p.FindImage(102));
  CRasterImage page;
  ASSERT_EQ(page.Create(middle->Width(), middle->Height(), true), 1);
  for (int y = 0; y < page.Height(); ++y) std::memset(page.Row(y), 255, page.RowBytes());
  middle->m_path = dir / "blank.png";
  ASSERT_EQ(page.SaveToFile(middle->m_path, kFormatPNG, 24, 0, 0, 0, 0), 1);
  ASSERT_EQ(SaveProjectFile(dir / "blank.rvp", p, error), 1) << error.text;

  const std::string expected =
      "The following error has been detected:\n" + CErrorStatus::BodyForCode(kStatusCannotPlace) +
      "\nImage 102 does not match its neighbour, image 101, where it fits best: their overlap correlates 0.00 (at "
      "least 0.65 needed), 0% of it with texture (at least 5%).\nFlags placed on both images (one or two flags per "
      "image pair) can place it.";
  // The command line.
  const std::string earlier = dir / "mosaic.bmp";
  WriteStrip(earlier);
  const std::string before = Slurp(earlier);
  std::string err;
  EXPECT_EQ(RunBatch(dir / "blank.rvp" + " " + earlier + " /v", &err), kStatusCannotPlace);
  EXPECT_EQ(err, expected + "\n");
  EXPECT_EQ(Slurp(earlier), before);
  ASSERT_EQ(RunBatch(dir / "whole.rvp" + " " + dir / "whole.png /f:png", &err), 0) << err;
  CRasterImage written;
  ASSERT_EQ(written.LoadFromFile(dir / "whole.png", 0, 0, 0, 0, false), 1);
  EXPECT_NEAR(written.Width(), grid.width, 2);
  EXPECT_NEAR(written.Height(), grid.height, 2);

  // The desktop program.
  ASSERT_EQ(Start({dir / "blank.rvp"}), -1);
  frame().Action(kCmdFullRun)->trigger();
  ProcessEventsFor(60000, [&] { return !frame().Runs().IsRunActive() && Enabled(kCmdFullRun); });
  ProcessEventsFor(30);
  EXPECT_EQ(notifier.Messages(), (std::vector<std::string>{expected}));
  EXPECT_EQ(frame().ResultFrame(), nullptr);
}

// Photos that do not meet where automatic placement puts them: one taken
// 160 degrees away from a row of three, and a level row numbered 2, 1, 3, 5,
// 4 along the scene. Both roads stop at the photo that does not fit, naming
// it and its neighbour, with the same message; an earlier result stays.
TEST_F(ScenarioTest, AnAutomaticRunRefusesPhotosThatDoNotMeet) {
  constexpr double kDegree = 3.14159265358979323846 / 180.0;
  struct Case {
    const char* what;
    std::vector<int> order;  // photos of the row, by their place along it
    bool farAway;            // one more photo turned 160 degrees from the last
    int refused, neighbour;
  } cases[] = {
      {"a photo 160 degrees away", {0, 1, 2}, true, 4, 3},
      {"a row numbered out of order", {1, 0, 2, 4, 3}, false, 2, 1},
  };
  const synthetic::SphereScene scene{synthetic::Texture(21), 200.0};
  const synthetic::PinholeCamera camera;
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<synthetic::Photo> shot = synthetic::ShootPhotoRow(scene, camera, 5, 25.0 * kDegree, true);
    std::vector<synthetic::Photo> photos;
    for (int place : c.order) {
      photos.push_back(std::move(shot[static_cast<size_t>(place)]));
      photos.back().number = static_cast<int>(photos.size());
    }
    if (c.farAway) {
      synthetic::PinholeCamera away = photos.back().camera;
      away.yaw += 160.0 * kDegree;
      std::vector<synthetic::Photo> far = synthetic::ShootPhotoRow(scene, away, 1, 0.0, true);
      far[0].number = static_cast<int>(photos.size()) + 1;
      photos.push_back(std::move(far[0]));
    }
    const std::string folder = dir / ("case" + std::to_string(++k));
    fs::create_directories(folder);
    CProject p;
    p.Clear();
    p.m_type = kTypePhotoStitching;
    p.m_projectionType = 1;
    p.m_autoStitch = 0;
    p.m_focalLength = synthetic::FocalLengthMm(camera.focal, camera.width);
    ASSERT_TRUE(synthetic::WritePhotoProject(photos, folder, kFormatPNG, ".png", p));
    ArchiveError error;
    const std::string project = folder + "/photos.rvp";
    ASSERT_EQ(SaveProjectFile(project, p, error), 1) << error.text;

    const std::string earlier = folder + "/row.bmp";
    WriteStrip(earlier);
    const std::string before = Slurp(earlier);
    std::string err;
    EXPECT_EQ(RunBatch(project + " " + earlier + " /v", &err), kStatusCannotPlace);
    EXPECT_NE(err.find(CErrorStatus::BodyForCode(kStatusCannotPlace)), std::string::npos) << err;
    EXPECT_NE(err.find("\nImage " + std::to_string(c.refused) + " does not match its neighbour, image " +
                       std::to_string(c.neighbour) + ", where it fits best"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Flags placed on both images"), std::string::npos) << err;
    EXPECT_EQ(Slurp(earlier), before);

    ASSERT_EQ(Start({project}), -1);
    frame().Action(kCmdFullRun)->trigger();
    ProcessEventsFor(60000, [&] { return !frame().Runs().IsRunActive() && Enabled(kCmdFullRun); });
    ProcessEventsFor(30);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(notifier.Messages(), (std::vector<std::string>{err.substr(0, err.size() - 1)}));
    EXPECT_EQ(frame().ResultFrame(), nullptr);
    frame().ProjectDoc()->SetModifiedFlag(false);
    app.reset();
    g_project.Clear();
    notifier.log.clear();
  }
}

// A mosaic placed by flags 75000 pixels wide cannot be a JPEG file: the
// command line says so at once, before drawing it, and the earlier result
// stays; the same project as PNG is written.
TEST_F(ScenarioTest, ACommandLineResultBeyondTheFormatsLimitStopsBeforeTheRun) {
  CProject p;
  p.Clear();
  p.m_type = kTypeImageStitching;
  p.m_autoStitch = 2;
  constexpr int kLong = 40000, kHigh = 4;
  for (int n = 1; n <= 2; ++n) {
    CRasterImage strip;
    ASSERT_EQ(strip.Create(kLong, kHigh, false), 1);
    for (int y = 0; y < kHigh; ++y)
      for (int x = 0; x < kLong; ++x) strip.Row(y)[x] = static_cast<uint8_t>((x * 7 + y * 13 + n) % 200);
    auto img = std::make_unique<CImage>();
    img->m_number = n;
    img->m_name = "strip" + std::to_string(n) + ".bmp";
    img->m_path = dir / img->m_name;
    ASSERT_EQ(strip.SaveToFile(img->m_path, kFormatBMP, 8, 0, 0, 0, 2), 1);
    img->SetLoadSize(kLong, kHigh);
    img->SetSize(kLong, kHigh);
    img->m_flagCount = 4;
    // The second strip starts 35000 pixels to the right of the first.
    const double x = n == 1 ? 39000.0 : 4000.0;
    for (int k = 0; k < 4; ++k) img->SetFlagA(k, {x, k < 2 ? 1.0 : 3.0});
    p.AddImage(std::move(img));
  }
  ArchiveError error;
  ASSERT_EQ(SaveProjectFile(dir / "wide.rvp", p, error), 1) << error.text;

  const std::string earlier = dir / "wide.jpg";
  WriteStrip(earlier);
  const std::string before = Slurp(earlier);
  std::string err;
  EXPECT_EQ(RunBatch(dir / "wide.rvp" + " " + earlier + " /f:jpg /v", &err), kStatusResultTooLarge);
  EXPECT_EQ(err, "The following error has been detected:\n" + CErrorStatus::BodyForCode(kStatusResultTooLarge) +
                     "\nThe result would be 75000 x 4 pixels; JPEG files hold at most 65500 x 65500 pixels.\n");
  EXPECT_EQ(Slurp(earlier), before);

  ASSERT_EQ(RunBatch(dir / "wide.rvp" + " " + dir / "wide.png /f:png", &err), 0) << err;
  CRasterImage written;
  ASSERT_EQ(written.LoadFromFile(dir / "wide.png", 0, 0, 0, 0, false), 1);
  EXPECT_EQ(written.Width(), 75000);
  EXPECT_EQ(written.Height(), kHigh);
}

TEST_F(ScenarioTest, 360WrappingProjectWithoutWrapFlagsSaysWhatIsMissing) {
  CProject p;
  p.Clear();
  p.m_type = kType360Wrapping;
  auto img = std::make_unique<CImage>();
  img->m_number = 1;
  img->m_name = "strip.bmp";
  img->m_path = WriteStrip(dir / "strip.bmp");
  img->SetLoadSize(kPeriod + 2 * kMargin, kStripHeight);
  img->SetSize(kPeriod + 2 * kMargin, kStripHeight);
  p.AddImage(std::move(img));
  ArchiveError error;
  ASSERT_EQ(SaveProjectFile(dir / "bare.rvp", p, error), 1) << error.text;

  // A run's failure is told without the image line.
  const std::string expected =
      "The following error has been detected:\n" + CErrorStatus::BodyForCode(kStatusMissingWrapFlags);
  std::string err;
  EXPECT_EQ(RunBatch(dir / "bare.rvp" + " " + dir / "out.bmp /v", &err), kStatusMissingWrapFlags);
  EXPECT_EQ(err, expected + "\n");
  EXPECT_FALSE(fs::exists(dir / "out.bmp"));
  EXPECT_NE(expected.find("wrap flags"), std::string::npos);

  ASSERT_EQ(Start({dir / "bare.rvp"}), -1);
  frame().Action(kCmdFullRun)->trigger();
  ProcessEventsFor(60000, [&] { return !frame().Runs().IsRunActive() && Enabled(kCmdFullRun); });
  ProcessEventsFor(30);
  EXPECT_EQ(notifier.Messages(), (std::vector<std::string>{expected}));
}

}  // namespace
}  // namespace rovane
