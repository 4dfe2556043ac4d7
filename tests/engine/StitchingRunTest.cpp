// The stitching run end to end on generated scenes whose geometry is known:
// tiles cut from one picture and photos taken by a pinhole camera inside one
// textured sphere. The run must put every image back where it came from.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/ErrorStatus.h"
#include "engine/ProjectRun.h"
#include "engine/RunCanvas.h"
#include "engine/RunFixture.h"
#include "engine/Sinks.h"
#include "engine/StitchingRun.h"
#include "platform/ImageCodec.h"
#include "samples/SyntheticScenes.h"
#include "support/CodecTestTools.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

using synthetic::CutGrid;
using synthetic::GridOptions;
using synthetic::GridTile;

class StitchingRunTest : public test::StitchRunFixture {
 protected:
  // An Image Stitching project of the grid's tiles, saved losslessly.
  void MakeGridProject(const CutGrid& grid, int autoStitch, int antiAliasing) {
    g_project.m_type = kTypeImageStitching;
    g_project.m_autoStitch = autoStitch;
    g_project.m_antiAliasing = antiAliasing;
    ASSERT_TRUE(synthetic::WriteGridProject(grid, dir.path().string(), kFormatPNG, ".png", g_project));
  }
};

// The peak signal-to-noise ratio of `result` against the original over the
// result pixels whose original position `toOriginal` puts at least `margin`
// pixels inside the original.
template <typename ToOriginal>
double Psnr(const CRasterImage& result, const CRasterImage& original, ToOriginal toOriginal, int margin) {
  double squared = 0;
  long n = 0;
  const int c = result.BytesPerPixel();
  for (int y = 0; y < result.Height(); ++y) {
    for (int x = 0; x < result.Width(); ++x) {
      const CDPoint o = toOriginal(CDPoint(x, y));
      const int ox = static_cast<int>(std::lround(o.x)), oy = static_cast<int>(std::lround(o.y));
      if (ox < margin || oy < margin || ox >= original.Width() - margin || oy >= original.Height() - margin) continue;
      if (std::fabs(o.x - ox) > 1e-6 || std::fabs(o.y - oy) > 1e-6) continue;
      const uint8_t* a = result.PixelFromBottom(x, y);
      const uint8_t* b = original.PixelFromBottom(ox, oy);
      for (int k = 0; k < c; ++k) squared += (a[k] - b[k]) * (a[k] - b[k]);
      n += c;
    }
  }
  EXPECT_GT(n, 0);
  if (n == 0) return 0;
  return squared == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (squared / n));
}

// Where the result's pixels lie on the original: the first tile is neither
// turned nor shifted, so its placement fixes the offset.
CDPoint ResultOffset(const CProjectRun& run, const CutGrid& grid) {
  return run.LastPlacements().at(0).p[0] - grid.tiles[0].OriginalQuad().p[0];
}

// The PSNR of a stitched grid against its original, the result moved back by
// the run's offset.
double GridPsnr(const CRasterImage& result, const CProjectRun& run, const CutGrid& grid, int margin) {
  const CDPoint offset = ResultOffset(run, grid);
  return Psnr(
      result, *grid.original, [&](CDPoint p) { return p - offset; }, margin);
}

// Every tile's corners where it was cut from the original, moved by the
// run's offset, within `tolerance`.
void ExpectPlacedAsCut(const CProjectRun& run, const CutGrid& grid, double tolerance) {
  const CDPoint offset = ResultOffset(run, grid);
  for (size_t i = 0; i < grid.tiles.size(); ++i) {
    const CQuad truth = grid.tiles[i].OriginalQuad();
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(run.LastPlacements()[i].p[k].x, truth.p[k].x + offset.x, tolerance)
          << "tile " << i << " corner " << k;
      EXPECT_NEAR(run.LastPlacements()[i].p[k].y, truth.p[k].y + offset.y, tolerance)
          << "tile " << i << " corner " << k;
    }
  }
}

// The tile point `p` as placed: through the affine map that takes the tile's
// corners 0, 1 and 2 to the quad's.
CDPoint ThroughQuad(const CQuad& q, const GridTile& t, CDPoint p) {
  return q.p[0] + (q.p[1] - q.p[0]) * (p.x / t.width) + (q.p[2] - q.p[0]) * (p.y / t.height);
}
CDPoint BackThroughQuad(const CQuad& q, const GridTile& t, CDPoint c) {
  const CDPoint u = (q.p[1] - q.p[0]) / t.width, v = (q.p[2] - q.p[0]) / t.height, d = c - q.p[0];
  const double det = u.x * v.y - u.y * v.x;
  return {(d.x * v.y - d.y * v.x) / det, (u.x * d.y - u.y * d.x) / det};
}

// How far tile i's corners land from where they belong, judged against the
// neighbour d it was matched with: what one match got wrong, without the
// errors of the matches before it.
double RelativeCornerError(const std::vector<CQuad>& quads, const CutGrid& grid, size_t i, size_t d) {
  double worst = 0;
  const GridTile &a = grid.tiles[i], &b = grid.tiles[d];
  for (const CDPoint corner : {CDPoint(0, 0), CDPoint(a.width, 0), CDPoint(0, a.height), CDPoint(a.width, a.height)}) {
    const CDPoint onNeighbour = BackThroughQuad(quads[d], b, ThroughQuad(quads[i], a, corner));
    worst = std::max(worst, Distance(b.ToOriginal(onNeighbour), a.ToOriginal(corner)));
  }
  return worst;
}

// ------------------------------------------------------------ by flags

class ExactGrid : public StitchingRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExactGrid, RestitchesTheOriginalBitForBit) {
  const bool colour = GetParam();
  GridOptions options;
  options.colour = colour;
  const CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(3), options);
  MakeGridProject(grid, 2, 0);
  auto result = Stitch();
  ASSERT_EQ(status, 1) << g_errorStatus.GetCode() << " at " << g_errorStatus.GetImageNumber();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(run->ResultIsGrey(), colour ? 0 : 1);
  ASSERT_EQ(result->Width(), grid.width);
  ASSERT_EQ(result->Height(), grid.height);
  ASSERT_EQ(result->IsGrey(), !colour);
  long differing = 0;
  for (int y = 0; y < grid.height; ++y) {
    for (int x = 0; x < grid.width * result->BytesPerPixel(); ++x) {
      int expected = grid.original->Row(y)[x];
      if (expected == 255) expected = 254;
      differing += result->Row(y)[x] != expected;
    }
  }
  EXPECT_EQ(differing, 0);
  // Tile 101 sits below tile 1 on screen: lower on the canvas.
  const auto& quads = run->LastPlacements();
  EXPECT_EQ(quads[3].p[0].x, quads[0].p[0].x);
  EXPECT_LT(quads[3].p[0].y, quads[0].p[0].y);
}

INSTANTIATE_TEST_SUITE_P(GreyAndColour, ExactGrid, ::testing::Bool());

TEST_F(StitchingRunTest, TurnedTilesArePlacedByTwoFlagsPerPair) {
  GridOptions options;
  options.maxTurnDegrees = 2.0;
  options.maxShift = 3.0;
  options.wholePixels = false;
  const CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(5), options);
  MakeGridProject(grid, 2, 1);
  auto result = Stitch();
  ASSERT_EQ(status, 1) << g_errorStatus.GetCode();
  ExpectPlacedAsCut(*run, grid, 0.05);
  EXPECT_GE(GridPsnr(*result, *run, grid, 12), 35.0);
}

TEST_F(StitchingRunTest, OneFlagPerPairPlacesByAShift) {
  GridOptions options;
  options.rows = 1;
  options.maxShift = 5.0;
  const CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(8), options);
  MakeGridProject(grid, 1, 0);
  // Only the first flag of each pair counts: spoil the second ones.
  for (int i = 0; i < g_project.GetImageCount(); ++i) {
    g_project.GetImage(i)->m_flagsA[2].x += 17;
    g_project.GetImage(i)->m_flagsA[3].y += 9;
  }
  auto result = Stitch();
  ASSERT_EQ(status, 1);
  ExpectPlacedAsCut(*run, grid, 1e-9);
  EXPECT_EQ(GridPsnr(*result, *run, grid, 6), 99.0);
}

// ------------------------------------------------------------ automatic

// The image each tile is matched against: the one above for the first of a
// row below the first, else the one before.
size_t MatchedNeighbour(const CutGrid& grid, size_t i) {
  return grid.tiles[i].column == 1 ? i - static_cast<size_t>(grid.tiles.size() / 2) : i - 1;
}

// Every pair of flags that a stitch by flags of the 2 x 3 grid would use
// marks one point of the original on both of its images.
void ExpectDerivedPairsMeet(const DerivedFlags& flags, const CutGrid& grid, double tolerance) {
  EXPECT_EQ(flags.imageCount, 6);
  ASSERT_EQ(flags.setA.size(), flags.setB.size());
  std::map<std::pair<int, int>, CDPoint> onOriginal;  // (number, flag) -> original point
  for (const DerivedFlag& f : flags.setA) {
    const GridTile& tile = grid.tiles.at(f.imageIndex);
    EXPECT_EQ(f.imageNumber, tile.number);
    onOriginal[{f.imageNumber, f.flagIndex}] = tile.ToOriginal({f.x, tile.height - f.y});
  }
  const std::tuple<int, int, int> pairs[] = {{1, 2, 1},   {1, 2, 3},   {2, 3, 0},     {2, 3, 2},
                                             {1, 101, 2}, {1, 101, 3}, {2, 102, 2},   {2, 102, 3},
                                             {3, 103, 2}, {3, 103, 3}, {101, 102, 1}, {102, 103, 0}};
  for (const auto& [a, b, k] : pairs) {
    ASSERT_TRUE(onOriginal.count({a, k}) && onOriginal.count({b, k})) << a << "-" << b << " flag " << k;
    EXPECT_LE(Distance(onOriginal[{a, k}], onOriginal[{b, k}]), tolerance) << a << "-" << b << " flag " << k;
  }
}

TEST_F(StitchingRunTest, AutomaticPlacementRecoversSubPixelOffsetsAndDerivesFlags) {
  GridOptions options;
  options.tileWidth = 200;
  options.tileHeight = 150;
  options.maxShift = 4.0;
  options.wholePixels = false;
  const CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(11), options);
  MakeGridProject(grid, 0, 1);
  g_project.m_alignImages = 1;  // straight strips: no turn searched
  auto result = Stitch();
  ASSERT_EQ(status, 1) << g_errorStatus.GetCode() << " at " << g_errorStatus.GetImageNumber();
  const auto& quads = run->LastPlacements();
  for (size_t i = 1; i < grid.tiles.size(); ++i)
    EXPECT_LE(RelativeCornerError(quads, grid, i, MatchedNeighbour(grid, i)), 0.4) << "tile " << i;
  EXPECT_GE(GridPsnr(*result, *run, grid, 12), 35.0);

  ASSERT_EQ(sink.derived.size(), 1u);
  EXPECT_EQ(sink.derived[0].creationTime, g_project.m_creationTime);
  ExpectDerivedPairsMeet(sink.derived[0], grid, 1.0);
  const auto ids = sink.Ids();
  EXPECT_NE(std::find(ids.begin(), ids.end(), WM_FLAGS_CHANGED), ids.end());
}

// The search for a turn: 1.5-degree steps at the working scale, then +-0.75
// and +-0.375 degrees at full size on a strip of samples at the image's edge,
// where a small turn looks much like a shift; the refinement over the whole
// overlap then tells them apart. Turned tiles land within a fraction of a
// pixel at their far corners, and the flags derived from them meet.
TEST_F(StitchingRunTest, AutomaticPlacementFindsTurnedTiles) {
  GridOptions options;
  options.tileWidth = 200;
  options.tileHeight = 150;
  options.maxTurnDegrees = 1.0;
  options.maxShift = 4.0;
  options.wholePixels = false;
  const CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(11), options);
  MakeGridProject(grid, 0, 1);
  auto result = Stitch();
  ASSERT_EQ(status, 1) << g_errorStatus.GetCode() << " at " << g_errorStatus.GetImageNumber();
  const auto& quads = run->LastPlacements();
  for (size_t i = 1; i < grid.tiles.size(); ++i) {
    const CQuad& q = quads[i];
    EXPECT_NEAR(std::atan2(q.p[1].y - q.p[0].y, q.p[1].x - q.p[0].x), grid.tiles[i].angle, 0.05 * 0.0174533);
    EXPECT_LE(RelativeCornerError(quads, grid, i, MatchedNeighbour(grid, i)), 0.4) << "tile " << i;
  }
  EXPECT_GE(GridPsnr(*result, *run, grid, 12), 35.0);
  ASSERT_EQ(sink.derived.size(), 1u);
  ExpectDerivedPairsMeet(sink.derived[0], grid, 1.0);
}

TEST_F(StitchingRunTest, DerivedFlagsReachBothSetsOfTheCurrentProject) {
  GridOptions options;
  options.rows = 1;
  options.columns = 2;
  const CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(12), options);
  MakeGridProject(grid, 0, 0);
  for (int i = 0; i < 2; ++i) g_project.GetImage(i)->m_flagsA = {};
  BatchSink batch;
  CProjectRun batchRun(&batch);
  ASSERT_EQ(batchRun.RunStitching(), 1);
  for (int i = 0; i < 2; ++i) {
    const CImage* img = g_project.GetImage(i);
    for (int k : {1, 3}) {
      EXPECT_EQ(img->m_flagsA[k].x, img->m_flagsB[k].x);
      EXPECT_EQ(img->m_flagsA[k].y, img->m_flagsB[k].y);
      EXPECT_NEAR(img->m_flagsA[k].x, grid.tiles[i].flags[k].x, 60.0);
    }
    const CDPoint a = grid.tiles[0].ToOriginal(
        {g_project.GetImage(0)->m_flagsA[1].x, grid.tiles[0].height - g_project.GetImage(0)->m_flagsA[1].y});
    const CDPoint b = grid.tiles[1].ToOriginal(
        {g_project.GetImage(1)->m_flagsA[1].x, grid.tiles[1].height - g_project.GetImage(1)->m_flagsA[1].y});
    EXPECT_LE(Distance(a, b), 1.0);
  }
}

TEST_F(StitchingRunTest, PreviewPlacesAutomaticallyButDerivesNoFlags) {
  GridOptions options;
  options.rows = 1;
  options.columns = 2;
  options.tileWidth = 800;
  options.tileHeight = 600;
  const CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(13, 3.0), options);
  MakeGridProject(grid, 0, 0);
  g_project.m_bPreview = 1;
  auto result = Stitch();
  ASSERT_EQ(status, 1) << g_errorStatus.GetCode();
  EXPECT_TRUE(sink.derived.empty());
  // 330 / 800: each tile is reduced to 330 x 248.
  const double s = 330.0 / 800.0;
  EXPECT_NEAR(result->Width(), grid.width * s, 2.0);
  EXPECT_NEAR(result->Height(), 248, 1.0);
  EXPECT_EQ(g_project.m_bPreview, 0);
}

TEST_F(StitchingRunTest, TooFewSamplesCannotBePlaced) {
  GridOptions options;
  options.rows = 1;
  options.columns = 2;
  options.tileWidth = 12;
  options.tileHeight = 9;
  const CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(2), options);
  MakeGridProject(grid, 0, 0);
  ExpectFailedAt(kStatusCannotPlace, 2, Stitch());
}

// ------------------------------------------------------------ photos

struct PhotoCase {
  int projection;  // 1 sphere, 2 cylinder
  int autoStitch;  // 0 automatic, 2 two flags per pair
};

class PhotoStitching : public StitchingRunTest, public ::testing::WithParamInterface<PhotoCase> {};

TEST_P(PhotoStitching, SeamsLineUp) {
  const PhotoCase c = GetParam();
  synthetic::SphereScene scene{synthetic::Texture(21), 200.0};
  synthetic::PinholeCamera camera;  // 240 x 180, 200 pixels focal length
  const double step = 30.0 * 3.14159265358979323846 / 180.0;
  const auto photos = synthetic::ShootPhotoRow(scene, camera, 3, step, true);
  MakePhotoProject(photos, c.projection, c.autoStitch);
  auto result = Stitch();
  ASSERT_EQ(status, 1) << g_errorStatus.GetCode() << " at " << g_errorStatus.GetImageNumber();
  const auto& quads = run->LastPlacements();
  ASSERT_EQ(quads.size(), 3u);
  // On both surfaces a turn about the vertical axis is a shift along x of
  // focal length x angle.
  for (int i = 1; i < 3; ++i) {
    EXPECT_NEAR(quads[i].p[0].x - quads[i - 1].p[0].x, step * camera.focal, 1.0) << "photo " << i + 1;
    EXPECT_NEAR(quads[i].p[0].y - quads[i - 1].p[0].y, 0.0, 1.0) << "photo " << i + 1;
    EXPECT_NEAR(quads[i].TopEdgeLength(), quads[0].TopEdgeLength(), 1e-6);
  }
  // The panorama shows the scene: each pixel against the scene seen in the
  // same direction (sharpened like the result), away from the borders.
  const double ox = -camera.focal * std::atan2(camera.width / 2.0, camera.focal);
  const double oy =
      c.projection == 1 ? -camera.focal * std::atan2(camera.height / 2.0, camera.focal) : -camera.height / 2.0;
  CRasterImage expected;
  ASSERT_EQ(expected.Create(result->Width(), result->Height(), true), 1);
  synthetic::Paint(expected, scene.texture, [&](int x, int y) {
    const double u = x - quads[0].p[0].x + ox, v = y - quads[0].p[0].y + oy;
    const double lon = u / camera.focal;
    const double lat = c.projection == 1 ? v / camera.focal : std::atan(v / camera.focal);
    return CDPoint(lon * scene.radius, lat * scene.radius);
  });
  ASSERT_EQ(expected.Sharpen(700), 1);
  double squared = 0;
  long n = 0;
  for (int y = 30; y < result->Height() - 30; ++y) {
    for (int x = 10; x < result->Width() - 10; ++x) {
      for (int k = 0; k < 3; ++k) {
        const int d = result->PixelFromBottom(x, y)[k] - expected.PixelFromBottom(x, y)[k];
        squared += d * d;
        ++n;
      }
    }
  }
  ASSERT_GT(n, 0);
  EXPECT_GE(10.0 * std::log10(255.0 * 255.0 / (squared / n)), 28.0);
}

INSTANTIATE_TEST_SUITE_P(SurfacesAndPlacement, PhotoStitching,
                         ::testing::Values(PhotoCase{1, 2}, PhotoCase{2, 2}, PhotoCase{1, 0}, PhotoCase{2, 0}),
                         [](const auto& info) {
                           return std::string(info.param.projection == 1 ? "Sphere" : "Cylinder") +
                                  (info.param.autoStitch == 0 ? "Automatic" : "Flags");
                         });

// Whatever the number of threads, a run gives the same bytes: photo rows on
// both surfaces by flags and automatically (the lens reprojection on the row
// samplers, the matching, the banded sharpening) and a mosaic placed
// automatically; and each result written as TIFF, TIFF-JPEG, PNG and JPEG
// (with those threads) gives the same file.
TEST_F(StitchingRunTest, ResultsAndTheirFilesDoNotDependOnTheThreadCount) {
  struct Case {
    const char* name;
    bool photos;
    int projection;  // photos: 1 sphere, 2 cylinder
    int autoStitch;  // 0 automatic, 2 two flags per pair
  };
  const Case cases[] = {{"photos on the sphere by flags", true, 1, 2},
                        {"photos on the cylinder, automatic", true, 2, 0},
                        {"photos on the sphere, automatic", true, 1, 0},
                        {"mosaic, automatic", false, 0, 0}};
  struct Written {
    int format;
    int quality;
    const char* extension;
  };
  const Written files[] = {
      {kFormatTIFF, 0, ".tif"}, {kFormatTIFFJPEG, 10, ".tif"}, {kFormatPNG, 0, ".png"}, {kFormatJPEG, 10, ".jpg"}};
  const int previous = omp_get_max_threads();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_project.Clear();
    if (c.photos) {
      synthetic::SphereScene scene{synthetic::Texture(21), 200.0};
      synthetic::PinholeCamera camera;
      camera.width = 251;  // an odd row length
      const auto photos = synthetic::ShootPhotoRow(scene, camera, 3, 30.0 * 3.14159265358979323846 / 180.0, true);
      MakePhotoProject(photos, c.projection, c.autoStitch);
      g_project.m_antiAliasing = 1;
    } else {
      GridOptions options;
      options.colour = true;
      MakeGridProject(synthetic::CutGridMosaic(synthetic::Texture(11), options), c.autoStitch, 0);
    }
    std::vector<uint8_t> first;
    std::vector<std::vector<uint8_t>> firstFiles;
    for (const int threads : {1, 2, 8}) {
      SCOPED_TRACE(threads);
      omp_set_num_threads(threads);
      auto result = Stitch();
      ASSERT_EQ(status, 1) << g_errorStatus.GetCode() << " at " << g_errorStatus.GetImageNumber();
      ASSERT_NE(result, nullptr);
      std::vector<uint8_t> bytes(result->Data(), result->Data() + result->ByteSize());
      bytes.push_back(static_cast<uint8_t>(result->Width() & 0xFF));
      bytes.push_back(static_cast<uint8_t>(result->Height() & 0xFF));
      std::vector<std::vector<uint8_t>> written;
      for (const Written& f : files) {
        const std::string path = (dir.path() / ("result" + std::to_string(f.format) + f.extension)).string();
        ASSERT_EQ(result->SaveToFile(path, f.format, 24, f.quality, 0, 0, 2), 1) << f.format;
        written.push_back(test::ReadBytes(path));
        ASSERT_FALSE(written.back().empty());
      }
      if (threads == 1) {
        first = std::move(bytes);
        firstFiles = std::move(written);
        continue;
      }
      EXPECT_TRUE(bytes == first);
      for (size_t k = 0; k < written.size(); ++k) EXPECT_TRUE(written[k] == firstFiles[k]) << files[k].format;
    }
  }
  omp_set_num_threads(previous);
}

// A run reads its canvas only where it made it white first (the images'
// boxes and what the automatic searches reach around them): whatever the
// rest of the canvas holds until then, the run places the images where a
// canvas white from the start has them and gives the same bytes.
TEST_F(StitchingRunTest, ARunReadsItsCanvasOnlyWhereItMadeItWhite) {
  struct Case {
    const char* name;
    bool photos;
    int projection;      // photos: 1 sphere, 2 cylinder
    int autoStitch;      // 0 automatic, 2 two flags per pair
    double turnDegrees;  // mosaics: the largest turn of a tile
  };
  const Case cases[] = {{"photos on the sphere, automatic", true, 1, 0, 0.0},
                        {"photos on the sphere by flags", true, 1, 2, 0.0},
                        {"mosaic, automatic", false, 0, 0, 0.0},
                        {"mosaic of turned tiles, automatic", false, 0, 0, 1.0},
                        {"mosaic by flags", false, 0, 2, 0.0}};
  struct ResetFill {
    ~ResetFill() { RunCanvas::SetUnrevealedFillForTests(-1); }
  } reset;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> white;
    std::vector<CQuad> whitePlaces;
    for (const int fill : {0xFF, 0x80}) {
      SCOPED_TRACE(fill);
      g_project.Clear();
      if (c.photos) {
        synthetic::SphereScene scene{synthetic::Texture(21), 200.0};
        synthetic::PinholeCamera camera;
        camera.width = 251;
        const auto photos = synthetic::ShootPhotoRow(scene, camera, 3, 30.0 * 3.14159265358979323846 / 180.0, true);
        MakePhotoProject(photos, c.projection, c.autoStitch);
      } else {
        GridOptions options;
        options.colour = true;
        options.tileWidth = 200;
        options.tileHeight = 150;
        options.maxTurnDegrees = c.turnDegrees;
        options.maxShift = 4.0;
        options.wholePixels = false;
        MakeGridProject(synthetic::CutGridMosaic(synthetic::Texture(11), options), c.autoStitch, 0);
      }
      RunCanvas::SetUnrevealedFillForTests(fill);
      auto result = Stitch();
      ASSERT_EQ(status, 1) << g_errorStatus.GetCode() << " at " << g_errorStatus.GetImageNumber();
      ASSERT_NE(result, nullptr);
      std::vector<uint8_t> bytes(result->Data(), result->Data() + result->ByteSize());
      bytes.push_back(static_cast<uint8_t>(result->Width() & 0xFF));
      bytes.push_back(static_cast<uint8_t>(result->Height() & 0xFF));
      const std::vector<CQuad>& places = run->LastPlacements();
      if (fill == 0xFF) {
        white = std::move(bytes);
        whitePlaces = places;
        continue;
      }
      EXPECT_TRUE(bytes == white);
      ASSERT_EQ(places.size(), whitePlaces.size());
      for (size_t i = 0; i < places.size(); ++i)
        for (int k = 0; k < 4; ++k) {
          EXPECT_EQ(places[i].p[k].x, whitePlaces[i].p[k].x) << "image " << i << " corner " << k;
          EXPECT_EQ(places[i].p[k].y, whitePlaces[i].p[k].y) << "image " << i << " corner " << k;
        }
    }
  }
}

// The result as the batch road writes it, on all threads, read back by
// libtiff's and libjpeg's own tools: the TIFF holds exactly the canvas (the
// same pixels as libtiff's ppm2tiff makes of it, by tiffcmp), and the JPEG
// decoded by djpeg is the canvas within the loss of quality 97.
TEST_F(StitchingRunTest, TheWrittenResultReadsBackWithLibtiffAndLibjpegTools) {
  for (const char* tool : {"ppm2tiff", "tiffcmp", "tiffinfo", "djpeg"})
    if (!test::ToolAvailable(tool)) GTEST_SKIP() << tool << " is not installed";
  synthetic::SphereScene scene{synthetic::Texture(21), 200.0};
  synthetic::PinholeCamera camera;
  camera.width = 253;
  const auto photos = synthetic::ShootPhotoRow(scene, camera, 3, 30.0 * 3.14159265358979323846 / 180.0, true);
  MakePhotoProject(photos, 1, 2);
  g_project.m_antiAliasing = 1;
  const int previous = omp_get_max_threads();
  omp_set_num_threads(8);
  auto result = Stitch();
  ASSERT_EQ(status, 1) << g_errorStatus.GetCode() << " at " << g_errorStatus.GetImageNumber();
  ASSERT_NE(result, nullptr);
  const std::string tif = (dir.path() / "result.tif").string(), jpg = (dir.path() / "result.jpg").string();
  const std::string ppm = (dir.path() / "canvas.ppm").string(), reference = (dir.path() / "reference.tif").string();
  ASSERT_EQ(result->SaveToFile(tif, kFormatTIFF, 24, 0, 0, 0, 2), 1);
  ASSERT_EQ(result->SaveToFile(jpg, kFormatJPEG, 24, 10, 0, 0, 2), 1);
  omp_set_num_threads(previous);

  const test::PnmImage canvas = test::AsPnm(*result);
  ASSERT_TRUE(test::WritePnm(ppm, canvas));
  ASSERT_EQ(test::RunCommand("ppm2tiff -c none " + test::Quote(ppm) + " " + test::Quote(reference)), 0);
  EXPECT_NE(
      test::SuccessfulOutput("tiffinfo " + test::Quote(tif))
          .find("Image Width: " + std::to_string(canvas.width) + " Image Length: " + std::to_string(canvas.height)),
      std::string::npos);
  EXPECT_EQ(test::RunCommand("tiffcmp -t " + test::Quote(tif) + " " + test::Quote(reference)), 0);

  const test::PnmImage decoded = test::PnmFromCommand("djpeg " + test::Quote(jpg));
  ASSERT_EQ(decoded.width, canvas.width);
  ASSERT_EQ(decoded.height, canvas.height);
  ASSERT_EQ(decoded.channels, 3);
  EXPECT_GE(test::Psnr(decoded.data, canvas.data), 38.0);
}

// ------------------------------------------------------------ failures and kinds

TEST_F(StitchingRunTest, MissingFileAtImageThreeFailsWithItsNumber) {
  GridOptions options;
  options.rows = 1;
  const CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(4), options);
  MakeGridProject(grid, 2, 0);
  g_project.GetImage(2)->m_path = dir / "gone.png";
  auto result = Stitch();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_errorStatus.GetCode(), -10);
  EXPECT_EQ(g_errorStatus.GetImageNumber(), 3u);
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(run->LastPlacements().empty());
}

// Each source is decoded while the one before it is placed. A source that
// cannot be read still ends the run at its own number, with the status its
// load gives on its own, after the image before it was drawn; its load
// progress goes out after that image's warp progress, as for any load.
TEST_F(StitchingRunTest, ASourceThatFailsToLoadWhileTheOneBeforeIsWarpedEndsTheRunAtItsNumber) {
  struct Case {
    const char* name;
    int index;       // of the broken source, in a row of four
    bool truncated;  // else missing
  };
  for (const Case& c : {Case{"missing third", 2, false}, Case{"truncated third", 2, true},
                        Case{"truncated last", 3, true}, Case{"missing second", 1, false}}) {
    SCOPED_TRACE(c.name);
    g_project.Clear();
    GridOptions options;
    options.rows = 1;
    options.columns = 4;
    const CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(4), options);
    MakeGridProject(grid, 2, 1);
    CImage& broken = *g_project.GetImage(c.index);
    if (c.truncated) {
      std::vector<uint8_t> bytes = test::ReadBytes(broken.m_path);
      bytes.resize(bytes.size() / 2);
      broken.m_path = dir / ("broken" + std::to_string(c.index) + ".png");
      test::WriteBytes(broken.m_path, bytes);
    } else {
      broken.m_path = dir / "gone.png";
    }
    // What the load of that file gives on its own.
    test::RecordingSink alone;
    CRasterImage probe(&alone);
    ASSERT_EQ(probe.LoadFromFile(broken.m_path, broken.m_number, 0, 0, 1, false), 0);
    const int code = g_errorStatus.GetCode();
    g_errorStatus.Succeed();
    SetRunStateRunning();

    test::RecordingSink watching;
    run = std::make_unique<CProjectRun>(&watching);
    status = run->RunStitching();
    auto result = run->TakeResult();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(g_errorStatus.GetCode(), code);
    EXPECT_EQ(g_errorStatus.GetImageNumber(), static_cast<uint32_t>(broken.m_number));
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(run->LastPlacements().empty());

    const std::vector<test::RecordedMessage> messages = watching.Messages();
    auto lastOf = [&](unsigned msg, int number) {
      int last = -1;
      for (size_t k = 0; k < messages.size(); ++k)
        if (messages[k].msg == msg && messages[k].wParam == static_cast<uintptr_t>(number)) last = static_cast<int>(k);
      return last;
    };
    std::vector<test::RecordedMessage> brokenLoad;
    size_t firstBrokenLoad = messages.size();
    for (size_t k = 0; k < messages.size(); ++k) {
      if (messages[k].msg != WM_RESULT_LOAD_PROGRESS || messages[k].wParam != static_cast<uintptr_t>(broken.m_number))
        continue;
      firstBrokenLoad = std::min(firstBrokenLoad, k);
      brokenLoad.push_back(messages[k]);
    }
    EXPECT_EQ(brokenLoad, alone.Messages());
    // Every image before it was drawn; the one before it last of all (the
    // second source is read before the first is placed, as always).
    for (int i = 0; i < c.index; ++i) {
      EXPECT_EQ(lastOf(WM_RUN_PROGRESS, grid.tiles[i].number) >= 0, c.index >= 2) << i;
    }
    if (c.index >= 2 && !brokenLoad.empty()) {
      EXPECT_LT(lastOf(WM_RUN_PROGRESS, grid.tiles[c.index - 1].number), static_cast<int>(firstBrokenLoad));
    }
    EXPECT_EQ(lastOf(WM_RUN_PROGRESS, broken.m_number), -1);
  }
}

// A stop ends the run between steps wherever the next source's load stands.
// Asked for during the warp of the image before it (whose only progress
// step has gone), it is seen when the next source is taken, before that
// load says anything; asked for during the next load's own progress, that
// load says no more. The image the load was for is never warped.
TEST_F(StitchingRunTest, AStopWhileTheNextSourceIsDecodedEndsTheRunBetweenSteps) {
  class StoppingSink : public test::RecordingSink {
   public:
    StoppingSink(unsigned msg, uintptr_t id) : m_msg(msg), m_id(id) {}
    void notify(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
      test::RecordingSink::notify(msg, wParam, lParam);
      if (msg == m_msg && wParam == m_id) g_stopRequested = 1;
    }

   private:
    unsigned m_msg;
    uintptr_t m_id;
  };
  GridOptions options;
  options.rows = 1;
  options.columns = 5;
  const CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(4), options);
  MakeGridProject(grid, 2, 1);
  struct Case {
    const char* name;
    unsigned msg;
    int number;     // of the image whose message asks for the stop
    int endsAt;     // the number the run ends at
    int loadSteps;  // load progress messages of that image
  };
  for (const Case& c :
       {Case{"warp of image 3", WM_RUN_PROGRESS, 3, 4, 0}, Case{"load of image 4", WM_RESULT_LOAD_PROGRESS, 4, 4, 1},
        Case{"load of image 2", WM_RESULT_LOAD_PROGRESS, 2, 2, 1}}) {
    SCOPED_TRACE(c.name);
    SetRunStateRunning();
    g_errorStatus.Succeed();
    StoppingSink stopping(c.msg, static_cast<uintptr_t>(c.number));
    run = std::make_unique<CProjectRun>(&stopping);
    status = run->RunStitching();
    auto result = run->TakeResult();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(g_errorStatus.GetCode(), 2);
    EXPECT_EQ(g_errorStatus.GetImageNumber(), static_cast<uint32_t>(c.endsAt));
    EXPECT_EQ(result, nullptr);
    int loadsOfEnd = 0, loadsAfter = 0, warpsOfEnd = 0;
    for (const test::RecordedMessage& m : stopping.Messages()) {
      if (m.msg == WM_RESULT_LOAD_PROGRESS && m.wParam == static_cast<uintptr_t>(c.endsAt)) ++loadsOfEnd;
      if (m.msg == WM_RESULT_LOAD_PROGRESS && m.wParam > static_cast<uintptr_t>(c.endsAt)) ++loadsAfter;
      if (m.msg == WM_RUN_PROGRESS && m.wParam == static_cast<uintptr_t>(c.endsAt)) ++warpsOfEnd;
    }
    EXPECT_EQ(loadsOfEnd, c.loadSteps);
    EXPECT_EQ(loadsAfter, 0);
    EXPECT_EQ(warpsOfEnd, 0);
  }
}

TEST_F(StitchingRunTest, FlagsBeyondAnyCanvasFailCleanly) {
  GridOptions options;
  options.rows = 1;
  options.columns = 2;
  const CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(4), options);
  MakeGridProject(grid, 2, 0);
  // A damaged file: image 2's flags thousands of kilometres of pixels away.
  g_project.GetImage(1)->m_flagsA[1].x = -1e12;
  g_project.GetImage(1)->m_flagsA[3].x = -1e12;
  auto result = Stitch();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_errorStatus.GetCode(), -1);
  EXPECT_EQ(g_errorStatus.GetImageNumber(), 2u);
  EXPECT_EQ(result, nullptr);
}

TEST_F(StitchingRunTest, ImagesTakeTheColourKindOfTheFirst) {
  for (const bool firstColour : {false, true}) {
    SCOPED_TRACE(firstColour ? "colour first" : "grey first");
    g_project.Clear();
    GridOptions options;
    options.rows = 1;
    options.columns = 2;
    options.colour = true;
    CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(6), options);
    // One tile of the other kind.
    ASSERT_EQ(grid.tiles[firstColour ? 1 : 0].image->ToGrey(), 1);
    MakeGridProject(grid, 2, 0);
    g_project.m_autoColors = 0;  // the converted tile as it is
    auto result = Stitch();
    ASSERT_EQ(status, 1);
    EXPECT_EQ(result->IsGrey(), !firstColour);
    EXPECT_EQ(run->ResultIsGrey(), firstColour ? 0 : 1);
    // Where only one tile lies, the picture in the first tile's kind: the
    // converted tile shows the grey levels of its colours.
    CRasterImage grey;
    ASSERT_EQ(grid.original->CopyTo(grey), 1);
    ASSERT_EQ(grey.ToGrey(), 1);
    const CDPoint offset = ResultOffset(*run, grid);
    const int c = result->BytesPerPixel();
    long differing = 0;
    for (int y = 0; y < result->Height(); ++y) {
      for (int x = 0; x < result->Width(); ++x) {
        const CDPoint o = CDPoint(x, y) - offset;
        const bool onlyFirst = o.x < grid.tiles[1].centre.x - options.tileWidth / 2.0;
        const bool onlySecond = o.x >= options.tileWidth;
        if (!onlyFirst && !onlySecond) continue;
        const bool greyHere = !firstColour || onlySecond;
        const uint8_t* got = result->PixelFromBottom(x, y);
        const uint8_t* want = (greyHere ? grey : *grid.original).PixelFromBottom(int(o.x), int(o.y));
        for (int k = 0; k < c; ++k) differing += got[k] != want[greyHere ? 0 : k];
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST_F(StitchingRunTest, OneImageIsTheResultTurned) {
  GridOptions options;
  options.rows = 1;
  options.columns = 1;
  const CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(9), options);
  MakeGridProject(grid, 2, 0);
  g_project.m_imageRotation = -90;  // the run turns by minus the option: clockwise
  auto result = Stitch();
  ASSERT_EQ(status, 1);
  CRasterImage turned;
  ASSERT_EQ(grid.tiles[0].image->CopyTo(turned), 1);
  ASSERT_EQ(turned.Rotate(90), 1);
  ASSERT_EQ(result->Width(), turned.Width());
  ASSERT_EQ(result->Height(), turned.Height());
  EXPECT_EQ(std::memcmp(result->Data(), turned.Data(), turned.ByteSize()), 0);
}

// ------------------------------------------------------------ the pieces

TEST(StitchingScale, LargerSideBecomesTheWorkingSize) {
  EXPECT_NEAR(StitchingScale(1, 3000, 2000), 0.11, 1e-12);
  EXPECT_EQ(RefineSearchRadius(StitchingScale(1, 3000, 2000)), 5);
  EXPECT_NEAR(StitchingScale(5, 3000, 2000), 690.0 / 3000, 1e-12);
  EXPECT_NEAR(StitchingScale(2, 1000, 2000), 375.0 / 2000, 1e-12);
  EXPECT_EQ(StitchingScale(1, 300, 200), 1.0);  // small images are not enlarged
  EXPECT_EQ(RefineSearchRadius(1.0), 1);
  // A resolution outside the dialog's range counts as its nearest end.
  EXPECT_EQ(StitchingScale(99, 3000, 2000), StitchingScale(5, 3000, 2000));
  EXPECT_EQ(StitchingScale(-3, 3000, 2000), StitchingScale(1, 3000, 2000));
}

TEST(StitchSettingsFromProject, ValuesAreLimitedToTheDialogRanges) {
  CProject p;
  p.m_resolution = 0;
  p.m_overlapFrom = 5;
  p.m_overlapTo = 140;
  p.m_perpendicular = -4;
  p.m_perpendicularPhoto = 90;
  p.m_rotationLimit = 400.0;
  StitchSettings s = StitchSettings::From(p);
  EXPECT_EQ(s.resolution, 1);
  EXPECT_EQ(s.overlapFrom, 10);
  EXPECT_EQ(s.overlapTo, 100);
  EXPECT_EQ(s.perpendicular, 0);
  EXPECT_EQ(s.perpendicularPhoto, 50);
  EXPECT_EQ(s.rotationLimit, 15.0);
  p.m_resolution = 9;
  p.m_overlapFrom = 99;
  p.m_overlapTo = 3;
  p.m_rotationLimit = std::nan("");
  s = StitchSettings::From(p);
  EXPECT_EQ(s.resolution, 5);
  EXPECT_EQ(s.overlapFrom, 95);
  EXPECT_EQ(s.overlapTo, 15);
  EXPECT_EQ(s.rotationLimit, 0.0);
  p.ResetToDefaults();
  s = StitchSettings::From(p);
  EXPECT_EQ(std::tie(s.resolution, s.overlapFrom, s.overlapTo, s.perpendicular, s.perpendicularPhoto),
            std::make_tuple(1, 12, 70, 15, 7));
  EXPECT_EQ(s.rotationLimit, 6.0);
}

struct PairCase {
  int type;
  int arrangement;
  int autoStitch;
  std::vector<int> numbers;
  int number;  // the image placed
  // (neighbour number, flag) pairs; empty when the placement fails
  std::vector<std::pair<int, int>> pairs;
  bool synthesised;
};

TEST(FlagPairing, PairsFollowRowAndColumnParity) {
  const std::vector<int> grid = {1, 2, 3, 101, 102, 103, 201, 202, 203};
  const PairCase cases[] = {
      {kTypeImageStitching, 0, 2, grid, 2, {{1, 1}, {1, 3}}, false},
      {kTypeImageStitching, 0, 2, grid, 3, {{2, 0}, {2, 2}}, false},
      {kTypeImageStitching, 0, 1, grid, 2, {{1, 1}, {1, 3}}, true},
      {kTypeImageStitching, 0, 2, grid, 101, {{1, 2}, {1, 3}}, false},
      {kTypeImageStitching, 0, 1, grid, 101, {{1, 2}, {1, 3}}, true},
      {kTypeImageStitching, 0, 2, grid, 201, {{101, 0}, {101, 1}}, false},
      {kTypeImageStitching, 0, 2, grid, 102, {{2, 2}, {2, 3}, {101, 1}}, false},
      {kTypeImageStitching, 0, 1, grid, 102, {{2, 2}, {2, 3}, {101, 1}}, false},
      {kTypeImageStitching, 0, 2, grid, 103, {{3, 2}, {3, 3}, {102, 0}}, false},
      {kTypeImageStitching, 0, 2, grid, 202, {{102, 0}, {102, 1}, {201, 3}}, false},
      {kTypeImageStitching, 0, 2, grid, 203, {{103, 0}, {103, 1}, {202, 2}}, false},
      {kTypeImageStitching, 0, 2, {1, 2, 201}, 201, {}, false},
      {kTypePhotoStitching, 0, 2, {1, 2, 3}, 2, {{1, 1}, {1, 3}}, false},
      {kTypePhotoStitching, 0, 1, {1, 2, 3}, 3, {{2, 0}, {2, 2}}, true},
      {kTypePhotoStitching, 1, 2, {1, 2, 3}, 2, {{1, 2}, {1, 3}}, false},
      {kTypePhotoStitching, 1, 1, {1, 2, 3}, 3, {{2, 0}, {2, 1}}, true},
      {kTypeLensWizard2, 0, 2, {1, 2}, 2, {{1, 1}}, true},
      {kTypeLensWizard3, 0, 2, {1, 2, 3}, 2, {{1, 5}}, true},
      {kTypeLensWizard3, 0, 2, {1, 2, 3}, 3, {{2, 1}}, true},
      {kTypeCropping, 0, 2, {1, 2}, 2, {}, false},
      {kType360Wrapping, 0, 2, {1, 2}, 2, {}, false},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " arrangement " + std::to_string(c.arrangement) + " option " +
                 std::to_string(c.autoStitch) + " image " + std::to_string(c.number));
    CProject p;
    p.Clear();
    p.m_type = c.type;
    p.m_arrangement = c.arrangement;
    p.m_autoStitch = c.autoStitch;
    for (int n : c.numbers) {
      auto img = std::make_unique<CImage>();
      img->m_number = n;
      p.AddImage(std::move(img));
    }
    g_errorStatus.Succeed();
    FlagPair pairs[3];
    int count = -1;
    bool synthesised = false;
    const int r = SelectFlagPairs(p, p.FindImage(c.number), pairs, count, synthesised);
    if (c.pairs.empty()) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(g_errorStatus.GetCode(), kStatusUnknown);
      EXPECT_EQ(g_errorStatus.GetImageNumber(), static_cast<uint32_t>(c.number));
      continue;
    }
    ASSERT_EQ(r, 1);
    std::vector<std::pair<int, int>> got;
    for (int k = 0; k < count; ++k) got.emplace_back(p.GetImageNumber(pairs[k].neighbour), pairs[k].flag);
    EXPECT_EQ(got, c.pairs);
    EXPECT_EQ(synthesised, c.synthesised);
  }
  g_errorStatus.Succeed();
}

// A canvas grown by a test's own images: each image's quad and flags on it.
class CanvasGrowth : public StitchingRunTest {
 protected:
  void SetUpProject(int type, int arrangement, const std::vector<int>& numbers) {
    g_project.m_type = type;
    g_project.m_arrangement = arrangement;
    for (int n : numbers) {
      auto img = std::make_unique<CImage>();
      img->m_number = n;
      img->m_flagCount = 2;
      img->SetSize(200, 100);
      img->m_flagsA[0] = {10, 90};  // y 10 from the bottom once the run has turned it
      img->m_flagsA[1] = {20, 80};
      g_project.AddImage(std::move(img));
    }
    run = std::make_unique<CProjectRun>(&sink);
    image = std::make_unique<CRasterImage>();
    ASSERT_EQ(image->Create(200, 100, false), 1);
    quads.assign(numbers.size(), CQuad());
    quads[0] = CQuad::FromSize(200, 100);
  }
  std::unique_ptr<CRasterImage> image;
  std::vector<CQuad> quads;
  CRasterImage canvas;
};

TEST_F(CanvasGrowth, FirstImageLeavesRoomForTheRest) {
  struct Case {
    int type, arrangement;
    std::vector<int> numbers;
    int width, height;  // of the canvas
    CDPoint moved;      // where image 0 goes
  };
  const Case cases[] = {
      // grid of 3 x 2: left 15, right 0.96 x 2 x 200 = 384, top 7, rows 96
      {kTypeImageStitching, 0, {1, 2, 3, 101, 102, 103}, 15 + 200 + 384, 7 + 100 + 96, {15, 96}},
      // one row of three: right 384, 7 above and 7 below
      {kTypePhotoStitching, 0, {1, 2, 3}, 200 + 384, 7 + 100 + 7, {0, 7}},
      // one column of three photos: 15 each side, rows 0.96 x 2 x 100 = 192
      {kTypePhotoStitching, 1, {1, 2, 3}, 15 + 200 + 15, 100 + 192, {15, 192}},
      // Image Stitching column 1, 101, 201
      {kTypeImageStitching, 0, {1, 101, 201}, 15 + 200 + 15, 100 + 192, {15, 192}},
      // one image: no room
      {kTypeImageStitching, 0, {1}, 200, 100, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.numbers));
    g_project.Clear();
    SetUpProject(c.type, c.arrangement, c.numbers);
    ASSERT_EQ(run->GrowCanvas(canvas, *image, 0, quads.data()), 1);
    EXPECT_EQ(canvas.Width(), c.width);
    EXPECT_EQ(canvas.Height(), c.height);
    CQuad moved = CQuad::FromSize(200, 100);
    moved.Offset(c.moved);
    EXPECT_EQ(quads[0], moved);
    // Flags move with the image, in the run's own y.
    EXPECT_EQ(CDPoint(g_runProject.GetImage(0)->m_flagsA[0]), CDPoint(10, 10) + c.moved);
    // White throughout: no data yet.
    for (size_t b = 0; b < canvas.ByteSize(); ++b) ASSERT_EQ(canvas.Data()[b], 255);
  }
}

TEST_F(CanvasGrowth, OverhangGrowsTheCanvasAndMovesWhatIsPlaced) {
  SetUpProject(kTypeImageStitching, 0, {1, 2});
  ASSERT_EQ(run->GrowCanvas(canvas, *image, 0, quads.data()), 1);
  ASSERT_EQ(canvas.Width(), 200 + 192);
  ASSERT_EQ(canvas.Height(), 7 + 100 + 7);
  canvas.PixelFromBottom(0, 7)[0] = 9;  // image 0's bottom-left pixel
  // Image 2 reaches 5.5 beyond the left edge and 3.25 below the bottom, and
  // past the top by 20.
  quads[1] = CQuad({-5.5, -3.25}, {194.5, -3.25}, {-5.5, 96.75}, {194.5, 133.0});
  ASSERT_EQ(run->GrowCanvas(canvas, *image, 1, quads.data()), 1);
  // left trunc(1 + 5.5) = 6, bottom trunc(1 + 3.25) = 4, top trunc(133 - 114 + 1) = 20
  EXPECT_EQ(canvas.Width(), 6 + 392);
  EXPECT_EQ(canvas.Height(), 4 + 114 + 20);
  EXPECT_EQ(canvas.PixelFromBottom(6, 11)[0], 9);
  EXPECT_EQ(quads[0].p[0], CDPoint(6, 11));
  EXPECT_EQ(quads[1].p[0], CDPoint(0.5, 0.75));
  EXPECT_EQ(CDPoint(g_runProject.GetImage(0)->m_flagsA[1]), CDPoint(26, 31));
  EXPECT_EQ(CDPoint(g_runProject.GetImage(1)->m_flagsA[0]), CDPoint(16, 14));
  // Within the canvas with a pixel to spare: nothing changes.
  const CQuad before = quads[1];
  ASSERT_EQ(run->GrowCanvas(canvas, *image, 1, quads.data()), 1);
  EXPECT_EQ(quads[1], before);
  EXPECT_EQ(canvas.Width(), 398);
}

}  // namespace
}  // namespace rovane
