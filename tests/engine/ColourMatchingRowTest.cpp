// Colour matching along rows of tiles cut from one picture, each tile given
// its own exposure: the truth is known for every pixel of the result (the
// picture times the exposures of the tiles that cover it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ProjectRun.h"
#include "engine/RunFixture.h"
#include "samples/SyntheticScenes.h"

namespace rovane {
namespace {

class ColourMatchingRow : public test::StitchRunFixture {
 protected:
  // Stitches a row of `exposures.size()` tiles (200 x 120, 30 % overlap) by
  // their flags, each tile's values multiplied by its exposure. The result,
  // or null.
  std::unique_ptr<CRasterImage> StitchRow(const std::vector<double>& exposures, int autoColors, double blending) {
    synthetic::GridOptions options;
    options.rows = 1;
    options.columns = static_cast<int>(exposures.size());
    options.tileWidth = 200;
    options.tileHeight = 120;
    options.overlap = 0.3;
    grid = synthetic::CutGridMosaic(synthetic::Texture(5), options);
    for (size_t i = 0; i < grid.tiles.size(); ++i) {
      CRasterImage& tile = *grid.tiles[i].image;
      for (size_t k = 0; k < tile.ByteSize(); ++k)
        tile.Data()[k] = static_cast<uint8_t>(std::min(254.0, std::floor(tile.Data()[k] * exposures[i] + 0.5)));
    }
    g_project.Clear();
    g_project.m_type = kTypeImageStitching;
    g_project.m_autoStitch = 2;
    g_project.m_antiAliasing = 0;
    g_project.m_autoColors = autoColors;
    g_project.m_blending = blending;
    EXPECT_TRUE(synthetic::WriteGridProject(grid, dir.path().string(), kFormatPNG, ".png", g_project));
    auto result = Stitch();
    EXPECT_EQ(status, 1);
    return result;
  }

  // The brightness of the result against the picture's over original columns
  // [x, x + 2), all rows but a margin: what exposure the result shows there.
  double Gain(const CRasterImage& result, int x) const {
    const CDPoint offset = run->LastPlacements().at(0).p[0] - grid.tiles[0].OriginalQuad().p[0];
    double shown = 0, truth = 0;
    for (int y = 8; y < grid.original->Height() - 8; ++y) {
      for (int ox = x; ox < x + 2; ++ox) {
        const uint8_t* r = result.PixelFromBottom(ox + static_cast<int>(offset.x), y + static_cast<int>(offset.y));
        const uint8_t* o = grid.original->PixelFromBottom(ox, y);
        for (int c = 0; c < 3; ++c) {
          shown += r[c];
          truth += o[c];
        }
      }
    }
    return shown / truth;
  }

  // The exposures of the tiles that cover original columns [x, x + 2).
  std::vector<double> Covering(const std::vector<double>& exposures, int x) const {
    std::vector<double> e;
    for (size_t i = 0; i < grid.tiles.size(); ++i) {
      const CQuad q = grid.tiles[i].OriginalQuad();
      if (q.p[0].x <= x && x + 2 <= q.p[1].x) e.push_back(exposures[i]);
    }
    return e;
  }

  // The largest change of brightness over 4 columns inside an overlap: the
  // step a seam leaves.
  double LargestSeamStep(const CRasterImage& result) const {
    double largest = 0;
    for (size_t i = 1; i < grid.tiles.size(); ++i) {
      const int from = static_cast<int>(grid.tiles[i].OriginalQuad().p[0].x);
      const int to = static_cast<int>(grid.tiles[i - 1].OriginalQuad().p[1].x);
      for (int x = from - 4; x + 6 <= to; ++x) largest = std::max(largest, std::fabs(Gain(result, x + 4) - Gain(result, x)));
    }
    return largest;
  }

  synthetic::CutGrid grid;
};

TEST_F(ColourMatchingRow, ExposureStepsAreEvenedAtTheSeamsAndStayWithinTheImagesThatCoverThem) {
  const std::vector<double> exposures = {1.0, 0.85, 1.15, 0.9, 1.1};
  // Blending 0 leaves each seam a step where the new image begins; the
  // project's usual blending spreads it over a zone of the overlap.
  for (double blending : {0.0, 0.2}) {
    SCOPED_TRACE("blending " + std::to_string(blending));
    double off = 0;
    for (int autoColors : {0, 1}) {
      SCOPED_TRACE(autoColors ? "colours matched" : "colours as they are");
      auto result = StitchRow(exposures, autoColors, blending);
      ASSERT_TRUE(result);
      // Every pair of columns shows an exposure between those of the tiles
      // that cover it (a level of rounding either side).
      for (int x = 0; x + 2 <= grid.original->Width(); x += 2) {
        const std::vector<double> e = Covering(exposures, x);
        if (e.empty()) continue;
        const double g = Gain(*result, x);
        EXPECT_GE(g, *std::min_element(e.begin(), e.end()) - 0.006) << "column " << x;
        EXPECT_LE(g, *std::max_element(e.begin(), e.end()) + 0.006) << "column " << x;
      }
      const double step = LargestSeamStep(*result);
      if (autoColors == 0) {
        off = step;
      } else {
        EXPECT_LT(step, 0.7 * off) << "steps " << off << " with the colours as they are";
      }
    }
  }
}

TEST_F(ColourMatchingRow, EqualExposuresAreLeftAsTheyAre) {
  auto matched = StitchRow({1.0, 1.0, 1.0, 1.0}, 1, 0.2);
  auto plain = StitchRow({1.0, 1.0, 1.0, 1.0}, 0, 0.2);
  ASSERT_TRUE(matched && plain);
  ASSERT_EQ(matched->ByteSize(), plain->ByteSize());
  EXPECT_EQ(std::memcmp(matched->Data(), plain->Data(), plain->ByteSize()), 0);
}


// A row of five photos of a scene on a sphere turned 40 degrees apart (a
// third of each overlaps its neighbour), each with its own exposure, stitched
// on the sphere by flags.
// The truth is the scene seen in each direction times the exposures of the
// photos that show it.
TEST_F(ColourMatchingRow, PhotoRowStaysWithinTheExposuresOfThePhotosCoveringIt) {
  const std::vector<double> exposures = {1.0, 0.9, 1.1, 0.92, 1.08};
  synthetic::SphereScene scene{synthetic::Texture(21), 200.0};
  synthetic::PinholeCamera camera;  // 240 x 180, 200 pixels focal length
  const double step = 40.0 * 3.14159265358979323846 / 180.0;
  // Blending 0 leaves each seam where the new photo begins.
  for (double blending : {0.0, 0.2}) {
    SCOPED_TRACE("blending " + std::to_string(blending));
    double off = 0;
    for (int autoColors : {0, 1}) {
      SCOPED_TRACE(autoColors ? "colours matched" : "colours as they are");
      auto photos = synthetic::ShootPhotoRow(scene, camera, 5, step, true);
      for (size_t i = 0; i < photos.size(); ++i) {
        CRasterImage& photo = *photos[i].image;
        for (size_t k = 0; k < photo.ByteSize(); ++k)
          photo.Data()[k] = static_cast<uint8_t>(std::min(254.0, std::floor(photo.Data()[k] * exposures[i] + 0.5)));
      }
      g_project.Clear();
      MakePhotoProject(photos, 1, 2);
      g_project.m_antiAliasing = 0;
      g_project.m_autoColors = autoColors;
      g_project.m_blending = blending;
      auto result = Stitch();
      ASSERT_EQ(status, 1);
      const auto& quads = run->LastPlacements();
      // The scene as the panorama shows it, each column's direction from the
      // first photo's placement.
      const double ox = -camera.focal * std::atan2(camera.width / 2.0, camera.focal);
      const double oy = -camera.focal * std::atan2(camera.height / 2.0, camera.focal);
      CRasterImage truth;
      ASSERT_EQ(truth.Create(result->Width(), result->Height(), true), 1);
      synthetic::Paint(truth, scene.texture, [&](int x, int y) {
        const double u = x - quads[0].p[0].x + ox, v = y - quads[0].p[0].y + oy;
        return CDPoint(u / camera.focal * scene.radius, v / camera.focal * scene.radius);
      });
      // Brightness against the truth over 4 columns of the middle rows.
      auto gain = [&](int x0) {
        double shown = 0, seen = 0;
        for (int y = result->Height() * 3 / 10; y < result->Height() * 7 / 10; ++y)
          for (int x = x0; x < x0 + 4; ++x)
            for (int c = 0; c < 3; ++c) {
              shown += result->PixelFromBottom(x, y)[c];
              seen += truth.PixelFromBottom(x, y)[c];
            }
        return shown / seen;
      };
      double largestStep = 0, previous = 0;
      for (int x = 8; x + 12 <= result->Width(); x += 4) {
        double lowest = 9, highest = 0;
        for (size_t i = 0; i < quads.size(); ++i) {
          if (quads[i].p[0].x <= x && x + 4 <= quads[i].p[1].x) {
            lowest = std::min(lowest, exposures[i]);
            highest = std::max(highest, exposures[i]);
          }
        }
        const double g = gain(x);
        if (x > 8) largestStep = std::max(largestStep, std::fabs(g - previous));
        previous = g;
        if (lowest > highest) continue;
        // The scene's own detail leaves the measure a little noise.
        EXPECT_GE(g, lowest - 0.03) << "column " << x;
        EXPECT_LE(g, highest + 0.03) << "column " << x;
      }
      if (autoColors == 0) {
        off = largestStep;
      } else if (blending == 0.0) {
        EXPECT_LT(largestStep, 0.5 * off) << "steps " << off << " with the colours as they are";
      }
    }
  }
}

}  // namespace
}  // namespace rovane
