// Automatic placement on material this project did not make: a photograph
// cut into turned scanner parts, and photos of it taken with a known lens.
// Each part must land where it was cut from, to a fraction of a pixel.
//
// Fixture: the picture is LadyBird.jpg (2560 x 1600, a photograph of a
// ladybird on a grass blade before blurred flowers) from the Debian package
// mate-backgrounds, installed at /usr/share/backgrounds/mate/nature/.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "core/ErrorStatus.h"
#include "engine/PlacementRefinement.h"
#include "engine/ProjectRun.h"
#include "engine/RenderImages.h"
#include "engine/RunFixture.h"
#include "platform/ImageCodec.h"
#include "samples/SyntheticScenes.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

constexpr const char* kPicture = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";
constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr int kJpegQuality85 = 40;  // the quality factor that saves JPEG at quality 85

// The picture in three float planes (red, green, blue; rows from the bottom),
// softened by a Gaussian of 0.8 pixels, the lens blur of a scanner.
struct Picture {
  int width = 0, height = 0;
  std::vector<float> planes[3];

  float At(int c, int x, int y) const { return planes[c][static_cast<size_t>(y) * width + x]; }
  // Bilinear between the pixels: a reader unlike the run's bicubic one.
  double Sample(int c, double x, double y) const {
    x = std::clamp(x, 0.0, width - 1.001);
    y = std::clamp(y, 0.0, height - 1.001);
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const double fx = x - ix, fy = y - iy;
    return (At(c, ix, iy) * (1 - fx) + At(c, ix + 1, iy) * fx) * (1 - fy) +
           (At(c, ix, iy + 1) * (1 - fx) + At(c, ix + 1, iy + 1) * fx) * fy;
  }
};

const CRasterImage& Original() {
  static CRasterImage picture;
  if (!picture.IsLoaded()) {
    EXPECT_EQ(picture.LoadFromFile(kPicture, 0, 0, 0, 1, false), 1) << "mate-backgrounds is not installed";
  }
  return picture;
}

const Picture& Blurred() {
  static Picture p;
  if (p.width) return p;
  const CRasterImage& o = Original();
  p.width = o.Width();
  p.height = o.Height();
  const double sigma = 0.8;
  float kernel[7];
  float sum = 0;
  for (int k = -3; k <= 3; ++k) sum += kernel[k + 3] = static_cast<float>(std::exp(-k * k / (2 * sigma * sigma)));
  for (float& k : kernel) k /= sum;
  for (int c = 0; c < 3; ++c) {
    std::vector<float> row(static_cast<size_t>(p.width) * p.height), out(row.size());
#pragma omp parallel for
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        float v = 0;
        for (int k = -3; k <= 3; ++k)
          v += kernel[k + 3] * o.PixelFromBottom(std::clamp(x + k, 0, p.width - 1), y)[2 - c];
        row[static_cast<size_t>(y) * p.width + x] = v;
      }
#pragma omp parallel for
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        float v = 0;
        for (int k = -3; k <= 3; ++k) v += kernel[k + 3] * row[static_cast<size_t>(std::clamp(y + k, 0, p.height - 1)) * p.width + x];
        out[static_cast<size_t>(y) * p.width + x] = v;
      }
    p.planes[c] = std::move(out);
  }
  return p;
}

// What a scanner makes of the light: its own gain and gamma, sensor noise and
// a faint stripe along each scanned row.
struct Scanner {
  double gain = 1.0, gamma = 1.0;
  uint32_t seed = 1;

  template <typename Light>
  void Scan(CRasterImage& image, Light&& light) const {
    std::mt19937 random(seed);
    auto normal = [&]() {  // Box-Muller, the same on every library
      const double u = (random() + 1.0) / 4294967297.0, v = random() / 4294967296.0;
      return std::sqrt(-2.0 * std::log(u)) * std::cos(2 * 3.14159265358979323846 * v);
    };
    for (int y = 0; y < image.Height(); ++y) {
      const double stripe = 0.6 * normal();
      for (int x = 0; x < image.Width(); ++x) {
        uint8_t* px = image.PixelFromBottom(x, y);
        for (int c = 0; c < 3; ++c) {
          const double v = 255.0 * std::pow(std::clamp(gain * light(x, y, c) / 255.0, 0.0, 1.0), gamma);
          px[2 - c] = static_cast<uint8_t>(std::clamp(std::lround(v + stripe + 2.0 * normal()), 0L, 254L));
        }
      }
    }
  }
};

using PlacementRefinementTest = test::StitchRunFixture;

struct PartCut {
  double turnDegrees;
  CDPoint shift;
  Scanner scanner;
};

// Parts of w x h cut from the picture on a grid of steps (stepX, stepY), the
// first `left` and `top` pixels inside the picture's top left corner, each
// turned, shifted and scanned as given.
synthetic::CutGrid CutParts(int rows, int columns, int w, int h, int left, int top, int stepX, int stepY,
                            const std::vector<PartCut>& cuts) {
  const Picture& picture = Blurred();
  synthetic::CutGrid grid;
  grid.width = picture.width;
  grid.height = picture.height;
  for (int r = 0; r < rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      const PartCut& cut = cuts[static_cast<size_t>(r * columns + c - 1)];
      synthetic::GridTile t;
      t.number = r * 100 + c;
      t.row = r;
      t.column = c;
      t.width = w;
      t.height = h;
      t.angle = cut.turnDegrees * kDegree;
      t.centre = CDPoint(left + (c - 1) * stepX + w / 2.0, picture.height - top - h - r * stepY + h / 2.0) + cut.shift;
      t.image = std::make_unique<CRasterImage>();
      EXPECT_EQ(t.image->Create(w, h, true), 1);
      cut.scanner.Scan(*t.image, [&](int x, int y, int ch) {
        const CDPoint o = t.ToOriginal(CDPoint(x, y));
        return picture.Sample(ch, o.x, o.y);
      });
      grid.tiles.push_back(std::move(t));
    }
  }
  return grid;
}

// Six parts of the picture as a scanner gives them: turned by up to 2 degrees
// either way, shifted, each with its own gain and gamma, saved as JPEG at
// quality 85. Image 101, at the bottom left, is mostly blurred grass. Every
// corner must land within 0.3 pixels of where it was cut, and the mosaic must
// show the picture as the parts that cover it scanned it.
TEST_F(PlacementRefinementTest, TurnedScansOfAPhotographLandWhereTheyWereCut) {
  const std::vector<PartCut> cuts = {
      {0.0, {0, 0}, {1.0, 1.0, 1}},          {1.6, {3.3, -2.7}, {0.92, 1.08, 2}},
      {-2.0, {-4.1, 1.9}, {1.06, 0.93, 3}},  {1.2, {2.6, 3.8}, {0.95, 1.05, 4}},
      {-0.8, {-3.4, -4.4}, {1.08, 0.95, 5}}, {2.0, {4.7, 2.2}, {0.9, 1.1, 6}},
  };
  const synthetic::CutGrid grid = CutParts(2, 3, 960, 880, 40, 40, 760, 640, cuts);
  g_project.m_type = kTypeImageStitching;
  g_project.m_autoStitch = 0;
  g_project.m_antiAliasing = 1;
  g_project.m_autoColors = 1;
  ASSERT_TRUE(synthetic::WriteGridProject(grid, dir.path().string(), kFormatJPEG, ".jpg", g_project, kJpegQuality85));
  auto result = Stitch();
  ASSERT_EQ(status, 1) << g_errorStatus.GetCode() << " at " << g_errorStatus.GetImageNumber();
  const auto& quads = run->LastPlacements();
  ASSERT_EQ(quads.size(), grid.tiles.size());
  // Image 1 is upright: its placement fixes where the picture lies.
  const CDPoint offset = quads[0].p[0] - grid.tiles[0].OriginalQuad().p[0];
  for (size_t i = 0; i < grid.tiles.size(); ++i) {
    const CQuad truth = grid.tiles[i].OriginalQuad();
    for (int k = 0; k < 4; ++k)
      EXPECT_LE(Distance(quads[i].p[k], truth.p[k] + offset), 0.3) << "part " << grid.tiles[i].number << " corner " << k;
  }

  // The mosaic against the sharp picture as the parts that cover each pixel
  // scanned it: every value lies between those of the parts (each part keeps
  // its own gain and gamma where it alone shows the picture); what falls
  // outside is the error.
  const CRasterImage& o = Original();
  const int dx = static_cast<int>(std::lround(offset.x)), dy = static_cast<int>(std::lround(offset.y));
  ASSERT_NEAR(offset.x, dx, 1e-9);
  ASSERT_NEAR(offset.y, dy, 1e-9);
  double squared = 0;
  size_t values = 0;
  for (int y = 0; y < result->Height(); ++y) {
    for (int x = 0; x < result->Width(); ++x) {
      const int ox = x - dx, oy = y - dy;
      if (ox < 60 || oy < 60 || ox >= o.Width() - 60 || oy >= o.Height() - 60) continue;
      const uint8_t* a = result->PixelFromBottom(x, y);
      if (a[0] == 255 && a[1] == 255 && a[2] == 255) continue;
      const uint8_t* b = o.PixelFromBottom(ox, oy);
      for (int c = 0; c < 3; ++c) {
        double lowest = HUGE_VAL, highest = -HUGE_VAL;
        for (size_t i = 0; i < grid.tiles.size(); ++i) {
          const CDPoint p = grid.tiles[i].FromOriginal(CDPoint(ox, oy));
          if (p.x < 0 || p.y < 0 || p.x >= grid.tiles[i].width || p.y >= grid.tiles[i].height) continue;
          const Scanner& s = cuts[i].scanner;
          const double v = 255.0 * std::pow(std::clamp(s.gain * b[c] / 255.0, 0.0, 1.0), s.gamma);
          lowest = std::min(lowest, v);
          highest = std::max(highest, v);
        }
        if (lowest > highest) continue;
        const double outside = std::max({0.0, lowest - a[c], a[c] - highest});
        squared += outside * outside;
        ++values;
      }
    }
  }
  ASSERT_GT(values, 3u * 2000 * 1300);
  EXPECT_GE(10.0 * std::log10(255.0 * 255.0 / (squared / values)), 35.0);
}

// Three photos of the picture seen as a scene on a sphere, taken by a pinhole
// camera turned 20 degrees between shots and placed automatically on the
// sphere: each lands where the turn puts it, focal length x angle along x.
TEST_F(PlacementRefinementTest, PhotosOfThePictureLandWhereTheCameraTurned) {
  const Picture& picture = Blurred();
  synthetic::PinholeCamera camera;
  camera.width = 800;
  camera.height = 600;
  camera.focal = 900;
  const double step = 20.0 * kDegree, radius = 900.0;  // picture pixels per radian of the scene
  const CDPoint middle(900.0, 760.0);                   // the scene's (0, 0) on the picture
  std::vector<synthetic::Photo> photos;
  for (int i = 0; i < 3; ++i) {
    synthetic::Photo photo;
    photo.number = i + 1;
    photo.camera = camera;
    photo.camera.yaw = (i - 1) * step;
    photo.image = std::make_unique<CRasterImage>();
    ASSERT_EQ(photo.image->Create(camera.width, camera.height, true), 1);
    const Scanner sensor{1.0, 1.0, static_cast<uint32_t>(10 + i)};
    sensor.Scan(*photo.image, [&](int x, int y, int c) {
      double lon, lat;
      photo.camera.Direction(CDPoint(x, y), lon, lat);
      return picture.Sample(c, middle.x + lon * radius, middle.y + lat * radius);
    });
    photos.push_back(std::move(photo));
  }
  MakePhotoProject(photos, 1, 0);
  auto result = Stitch();
  ASSERT_EQ(status, 1) << g_errorStatus.GetCode() << " at " << g_errorStatus.GetImageNumber();
  const auto& quads = run->LastPlacements();
  ASSERT_EQ(quads.size(), 3u);
  for (int i = 1; i < 3; ++i) {
    EXPECT_NEAR(quads[i].p[0].x - quads[0].p[0].x, i * step * camera.focal, 0.5) << "photo " << i + 1;
    EXPECT_NEAR(quads[i].p[0].y - quads[0].p[0].y, 0.0, 0.5) << "photo " << i + 1;
  }
}

// ------------------------------------------------------------ hand-held photos

// A row of four photos of a scene on a sphere, as a hand-held camera takes
// them: 640 x 480 pixels, a focal length of 1200 pixels, turned 21 degrees
// between shots (30 % overlap), each rolled about its view axis by its own
// angle (degrees, counter-clockwise as seen on the photo), with sensor noise.
constexpr int kRowPhotos = 4;
constexpr double kRowFocal = 1200.0;
constexpr double kRowStep = 21.0 * kDegree;

enum class RowScene {
  kTextured,  // the generated scene, details of 12 to 60 pixels
  kPeriodic,  // one pattern repeated every 16 pixels both ways
};

std::vector<synthetic::Photo> HandHeldRow(RowScene kind, const std::array<double, kRowPhotos>& rolls) {
  const synthetic::SphereScene scene{synthetic::Texture(7), kRowFocal};
  auto light = [&](double lon, double lat, int ch) {
    if (kind == RowScene::kTextured) return scene.Value(lon, lat, ch);
    const double k = 2 * 3.14159265358979323846 * kRowFocal / 16.0;
    return 120.0 + 10.0 * ch + 70.0 * std::sin(k * lon) * std::sin(k * lat);
  };
  synthetic::PinholeCamera camera;
  camera.width = 640;
  camera.height = 480;
  camera.focal = kRowFocal;
  std::vector<synthetic::Photo> photos;
  for (int i = 0; i < kRowPhotos; ++i) {
    synthetic::Photo photo;
    photo.number = i + 1;
    photo.camera = camera;
    photo.camera.yaw = i * kRowStep;
    photo.image = std::make_unique<CRasterImage>();
    EXPECT_EQ(photo.image->Create(camera.width, camera.height, true), 1);
    const double roll = rolls[static_cast<size_t>(i)] * kDegree;
    const double c = std::cos(roll), s = std::sin(roll);
    const synthetic::PinholeCamera& cam = photo.camera;
    const Scanner sensor{1.0, 1.0, static_cast<uint32_t>(20 + i)};
    sensor.Scan(*photo.image, [&](int x, int y, int ch) {
      // What the level camera sees at the point the roll brought here.
      const double u = x + 0.5 - cam.width / 2.0, v = y + 0.5 - cam.height / 2.0;
      double lon, lat;
      cam.Direction(CDPoint(c * u + s * v + cam.width / 2.0, -s * u + c * v + cam.height / 2.0), lon, lat);
      return light(lon, lat, ch);
    });
    photos.push_back(std::move(photo));
  }
  return photos;
}

// `q` turned by `angle` (radians, counter-clockwise) about its centre.
CQuad TurnedAboutCentre(const CQuad& q, double angle) {
  const CDPoint c = q.Centre();
  const double cs = std::cos(angle), sn = std::sin(angle);
  CQuad out;
  for (int k = 0; k < 4; ++k) {
    const CDPoint d = q.p[k] - c;
    out.p[k] = CDPoint(c.x + cs * d.x - sn * d.y, c.y + sn * d.x + cs * d.y);
  }
  return out;
}

struct RollCase {
  const char* name;
  RowScene scene;
  std::array<double, kRowPhotos> rolls;  // degrees
};

void PrintTo(const RollCase& c, std::ostream* os) { *os << c.name; }

class HandHeldPhotos : public PlacementRefinementTest, public ::testing::WithParamInterface<RollCase> {};

// On the textured scene each photo lands where the camera looked, turned
// back by its roll: every corner within half a pixel of the level photo's
// place turned about its centre. A level row, and the periodic scene where a
// turn could only fit noise, place exactly as with no turn allowed at all
// (the "rotation" option at 0, today's shift-only refinement). The flags
// derived from a turned row place it again, by flags, where it was placed.
TEST_P(HandHeldPhotos, LandWhereTheCameraLookedTurnedBackByTheirRoll) {
  const RollCase& c = GetParam();
  MakePhotoProject(HandHeldRow(c.scene, c.rolls), 1, 0);
  auto result = Stitch();
  ASSERT_EQ(status, 1) << g_errorStatus.GetCode() << " at " << g_errorStatus.GetImageNumber();
  const std::vector<CQuad> quads = run->LastPlacements();
  ASSERT_EQ(quads.size(), static_cast<size_t>(kRowPhotos));
  for (int i = 1; i < kRowPhotos && c.scene == RowScene::kTextured; ++i) {
    CQuad level = quads[0];
    level.Offset({i * kRowStep * kRowFocal, 0.0});
    const CQuad truth = TurnedAboutCentre(level, -c.rolls[static_cast<size_t>(i)] * kDegree);
    for (int k = 0; k < 4; ++k)
      EXPECT_LE(Distance(quads[static_cast<size_t>(i)].p[k], truth.p[k]), 0.5) << "photo " << i + 1 << " corner " << k;
  }
  ASSERT_EQ(sink.derived.size(), 1u);
  const DerivedFlags derived = sink.derived[0];

  if (std::all_of(c.rolls.begin(), c.rolls.end(), [](double r) { return r == 0.0; })) {
    g_project.m_rotationLimit = 0.0;
    auto shiftOnly = Stitch();
    ASSERT_EQ(status, 1);
    EXPECT_TRUE(run->LastPlacements() == quads);
    EXPECT_TRUE(test::SamePixels(*result, *shiftOnly));
    return;
  }
  ASSERT_TRUE(ApplyDerivedFlags(g_project, derived));
  g_project.m_autoStitch = 2;
  Stitch();
  ASSERT_EQ(status, 1) << g_errorStatus.GetCode() << " at " << g_errorStatus.GetImageNumber();
  const std::vector<CQuad>& byFlags = run->LastPlacements();
  ASSERT_EQ(byFlags.size(), quads.size());
  for (size_t i = 1; i < quads.size(); ++i)
    for (int k = 0; k < 4; ++k)
      EXPECT_LE(Distance(byFlags[i].p[k] - byFlags[0].p[0], quads[i].p[k] - quads[0].p[0]), 0.05)
          << "photo " << i + 1 << " corner " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Rolls, HandHeldPhotos,
    ::testing::Values(RollCase{"Level", RowScene::kTextured, {0, 0, 0, 0}},
                      RollCase{"SecondPlus1", RowScene::kTextured, {0, 1.0, 0, 0}},
                      RollCase{"ThirdMinus1p5", RowScene::kTextured, {0, 0, -1.5, 0}},
                      RollCase{"SecondPlus2", RowScene::kTextured, {0, 2.0, 0, 0}},
                      RollCase{"SecondPlus1FourthMinus1p5", RowScene::kTextured, {0, 1.0, 0, -1.5}},
                      RollCase{"PeriodicLevel", RowScene::kPeriodic, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<RollCase>& info) { return std::string(info.param.name); });

// Two parts of 24 x 18 pixels that share a strip of 2: nothing to match, and the run
// says so at the second part, as without the refinement.
TEST_F(PlacementRefinementTest, TooLittleOverlapStillCannotBePlaced) {
  const std::vector<PartCut> cuts = {{0.0, {0, 0}, {}}, {0.5, {0, 0}, {}}};
  const synthetic::CutGrid grid = CutParts(1, 2, 24, 18, 1000, 500, 22, 0, cuts);
  g_project.m_type = kTypeImageStitching;
  g_project.m_autoStitch = 0;
  ASSERT_TRUE(synthetic::WriteGridProject(grid, dir.path().string(), kFormatPNG, ".png", g_project));
  ExpectFailedAt(kStatusCannotPlace, 2, Stitch());
}

// ------------------------------------------------------------ the refinement alone

// A canvas holding a piece of the picture and a part cut from it at a known
// turn; the part's true placement on the canvas.
struct Scene {
  std::unique_ptr<CRasterImage> canvas = std::make_unique<CRasterImage>();
  std::unique_ptr<CRasterImage> part;
  CQuad truth;
};

Scene MakeScene(bool grey, const CDPoint& picturePoint) {
  Scene s;
  const CRasterImage& o = Original();
  EXPECT_EQ(s.canvas->Create(700, 560, true), 1);
  const int x0 = static_cast<int>(picturePoint.x) - 350, y0 = static_cast<int>(picturePoint.y) - 280;
  for (int y = 0; y < 560; ++y)
    for (int x = 0; x < 700; ++x) {
      const uint8_t* p = o.PixelFromBottom(x0 + x, y0 + y);
      uint8_t* q = s.canvas->PixelFromBottom(x, y);
      for (int c = 0; c < 3; ++c) q[c] = std::min<uint8_t>(p[c], 254);
    }
  if (grey) {
    EXPECT_EQ(s.canvas->ToGrey(), 1);
  }
  // The part's right half hangs off the canvas's right edge: only its left
  // half overlaps, as a new part overlaps what is already placed.
  std::vector<PartCut> cuts = {{1.3, {0, 0}, {0.9, 1.1, 9}}};
  synthetic::GridTile t;
  t.width = 360;
  t.height = 300;
  t.angle = 1.3 * kDegree;
  t.centre = CDPoint(x0 + 640.3, y0 + 270.6);
  t.image = std::make_unique<CRasterImage>();
  EXPECT_EQ(t.image->Create(t.width, t.height, true), 1);
  const Picture& picture = Blurred();
  cuts[0].scanner.Scan(*t.image, [&](int x, int y, int ch) {
    const CDPoint q = t.ToOriginal(CDPoint(x, y));
    return picture.Sample(ch, q.x, q.y);
  });
  if (grey) {
    EXPECT_EQ(t.image->ToGrey(), 1);
  }
  s.part = std::move(t.image);
  s.truth = t.OriginalQuad();
  for (CDPoint& p : s.truth.p) p = p - CDPoint(x0, y0);
  return s;
}

// The truth moved by `shift` and turned by `turn` about the part's centre.
CQuad Disturbed(const CQuad& q, CDPoint shift, double turn) {
  const CDPoint c = q.Centre();
  CQuad out;
  for (int k = 0; k < 4; ++k) {
    const CDPoint d = q.p[k] - c;
    out.p[k] = CDPoint(RoundToThousandth(c.x + shift.x + std::cos(turn) * d.x - std::sin(turn) * d.y),
                       RoundToThousandth(c.y + shift.y + std::sin(turn) * d.x + std::cos(turn) * d.y));
  }
  return out;
}

double WorstCorner(const CQuad& a, const CQuad& b) {
  double worst = 0;
  for (int k = 0; k < 4; ++k) worst = std::max(worst, Distance(a.p[k], b.p[k]));
  return worst;
}

class RefinementAlone : public PlacementRefinementTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RefinementAlone, FindsTheTurnAndShiftAMatcherMissed) {
  const Scene s = MakeScene(GetParam(), {1700, 900});
  CQuad quad = Disturbed(s.truth, {2.2, -1.4}, -0.45 * kDegree);
  ASSERT_GT(WorstCorner(quad, s.truth), 2.0);
  const RefinementWindow window{4.0, true, 6.0 * kDegree};
  const RefinementOutcome outcome = RefinePlacement(*s.canvas, *s.part, quad, window);
  EXPECT_TRUE(outcome.accepted);
  EXPECT_GT(outcome.endScore, outcome.startScore);
  EXPECT_LE(WorstCorner(quad, s.truth), 0.1);
}

INSTANTIATE_TEST_SUITE_P(GreyAndColour, RefinementAlone, ::testing::Bool());

TEST_F(PlacementRefinementTest, OneThreadOrManyRefineAlike) {
  const Scene s = MakeScene(false, {1700, 900});
  const CQuad start = Disturbed(s.truth, {-1.7, 2.1}, 0.3 * kDegree);
  const RefinementWindow window{4.0, true, 6.0 * kDegree};
  const int threads = omp_get_max_threads();
  CQuad one = start, many = start;
  omp_set_num_threads(1);
  RefinePlacement(*s.canvas, *s.part, one, window);
  omp_set_num_threads(std::max(4, threads));
  RefinePlacement(*s.canvas, *s.part, many, window);
  omp_set_num_threads(threads);
  EXPECT_FALSE(one == start);
  EXPECT_TRUE(one == many);
}

// A turn tried beside the shift, as for photos: taken when the part is
// turned, and then close to the truth; refused past the limit, which leaves
// the shift-only refinement's placement to the last bit.
TEST_F(PlacementRefinementTest, TurnTriedBesideTheShiftIsTakenOnlyWithinItsLimit) {
  const Scene s = MakeScene(false, {1700, 900});
  // The matcher's placement of a photo: level, off by a shift.
  const CQuad level = Disturbed(s.truth, {1.2, -0.8}, -1.3 * kDegree);
  CQuad shiftOnly = level;
  ASSERT_TRUE(RefinePlacement(*s.canvas, *s.part, shiftOnly, RefinementWindow{4.0, false, 0.0}).accepted);

  CQuad quad = level;
  const RefinementOutcome taken =
      RefinePlacement(*s.canvas, *s.part, quad, RefinementWindow{4.0, false, 0.0, 2.0 * kDegree});
  EXPECT_TRUE(taken.accepted);
  EXPECT_TRUE(taken.turned);
  EXPECT_GT(taken.endScore, taken.startScore);
  EXPECT_LE(WorstCorner(quad, s.truth), 0.1);
  EXPECT_GT(WorstCorner(shiftOnly, s.truth), 2.0);

  quad = level;
  const RefinementOutcome refused =
      RefinePlacement(*s.canvas, *s.part, quad, RefinementWindow{4.0, false, 0.0, 1.0 * kDegree});
  EXPECT_FALSE(refused.turned);
  EXPECT_TRUE(quad == shiftOnly);
}

// Where the answer lies outside the window, or the overlap is flat, the
// placement given stays as it was.
TEST_F(PlacementRefinementTest, KeepsThePlacementOutsideTheWindowOrWithoutTexture) {
  const Scene s = MakeScene(false, {1700, 900});
  const CQuad far = Disturbed(s.truth, {3.0, 0.0}, 0.0);
  CQuad quad = far;
  EXPECT_FALSE(RefinePlacement(*s.canvas, *s.part, quad, RefinementWindow{1.0, true, 6.0 * kDegree}).accepted);
  EXPECT_TRUE(quad == far);

  // The truth turns by 1.3 degrees; a limit of 1 degree forbids it.
  const CQuad turned = Disturbed(s.truth, {0.5, 0.0}, 0.0);
  quad = turned;
  EXPECT_FALSE(RefinePlacement(*s.canvas, *s.part, quad, RefinementWindow{4.0, true, 1.0 * kDegree}).accepted);
  EXPECT_TRUE(quad == turned);

  // Blurred grass and nothing else: a smooth canvas under a smooth part.
  CRasterImage flat, part;
  ASSERT_EQ(flat.Create(700, 560, true), 1);
  ASSERT_EQ(part.Create(360, 300, true), 1);
  for (CRasterImage* img : {&flat, &part})
    for (int y = 0; y < img->Height(); ++y)
      for (int x = 0; x < img->Width(); ++x)
        for (int c = 0; c < 3; ++c) img->PixelFromBottom(x, y)[c] = static_cast<uint8_t>(90 + c * 20 + (x + y) / 200);
  const CQuad placed = Disturbed(CQuad::FromSize(360, 300), {500, 100}, 0.0);
  quad = placed;
  EXPECT_FALSE(RefinePlacement(flat, part, quad, RefinementWindow{4.0, true, 6.0 * kDegree}).accepted);
  EXPECT_TRUE(quad == placed);
}

// The rule that takes a turn tried beside the shift, one condition at a time:
// a gain that is a large share of what a near-perfect level placement lacks
// but no more than noise gives, and a gain above noise that is a small share
// of what a poor one lacks, are both refused; only a gain clear on both
// counts is taken. The scores are local correlations, 1 for a perfect match.
TEST(PhotoTurnRule, ATurnIsTakenOnlyWhenItsGainIsClearOnBothCounts) {
  const struct Case {
    double levelScore, turnedScore;
    bool taken;
    const char* why;
  } cases[] = {
      {0.9990, 0.9996, false, "three fifths of the shortfall back, but a gain of 0.0006 is noise"},
      {0.9900, 0.9945, false, "nearly half the shortfall back, but a gain of 0.0045 is below noise"},
      {0.5000, 0.5900, false, "a gain of 0.09 is past noise but less than a fifth of 0.5"},
      {0.8000, 0.8390, false, "a gain of 0.039 is past noise but just short of a fifth of 0.2"},
      {0.5000, 0.6100, true, "a gain of 0.11 is past noise and more than a fifth of 0.5"},
      {0.9500, 0.9620, true, "a gain of 0.012 is past noise and a quarter of 0.05"},
      {0.9000, 0.8900, false, "a loss"},
      {0.9000, 0.9000, false, "no gain"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TurnEarnsItsPlace(c.turnedScore, c.levelScore), c.taken)
        << c.why << " (level " << c.levelScore << ", turned " << c.turnedScore << ")";
}

}  // namespace
}  // namespace rovane
