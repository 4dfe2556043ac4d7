// Automatic placements that cannot be trusted stop the run instead of
// giving a wrong picture: a blank page standing in for a part never scanned,
// a photo that overlaps nothing, photos numbered out of order. The same sets
// with the right parts stitch.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/ErrorStatus.h"
#include "engine/PlacementTrust.h"
#include "engine/ProjectRun.h"
#include "engine/RunFixture.h"
#include "platform/ImageCodec.h"
#include "samples/SyntheticScenes.h"
#include "support/TestSupport.h"

namespace rovane::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

class PlacementTrustRun : public StitchRunFixture {
 protected:
  // A 3 x 3 mosaic of scanned parts placed automatically.
  synthetic::CutGrid MakeGrid() {
    synthetic::GridOptions options;
    options.rows = 3;
    options.columns = 3;
    options.tileWidth = 240;
    options.tileHeight = 180;
    options.maxShift = 3.0;
    options.wholePixels = false;
    synthetic::CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(31, 2.0), options);
    g_project.m_type = kTypeImageStitching;
    g_project.m_autoStitch = 0;
    EXPECT_TRUE(synthetic::WriteGridProject(grid, dir.path().string(), kFormatPNG, ".png", g_project));
    return grid;
  }

  // Replaces image `number`'s file by a page of paper of the same size: near
  // white with the scanner's faint noise, or pure white.
  void StandInBlankPage(int number, bool noise) {
    CImage* rec = g_project.GetImage(g_project.FindImage(number));
    ASSERT_NE(rec, nullptr);
    CRasterImage page;
    ASSERT_EQ(page.Create(rec->Width(), rec->Height(), true), 1);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> grain(-2, 2);
    for (int y = 0; y < page.Height(); ++y)
      for (size_t x = 0; x < page.RowBytes(); ++x)
        page.Row(y)[x] = static_cast<uint8_t>(noise ? 249 + grain(random) : 255);
    rec->m_path = (dir.path() / ("blank" + std::to_string(number) + ".png")).string();
    ASSERT_EQ(page.SaveToFile(rec->m_path, kFormatPNG, 24, 0, 0, 0, 0), 1);
  }

  // The run stopped at image `number`, saying that it did not match image
  // `neighbour` and that flags can place it.
  void ExpectRefused(int number, int neighbour, const std::unique_ptr<CRasterImage>& result) {
    ExpectFailedAt(kStatusCannotPlace, static_cast<uint32_t>(number), result);
    const std::string text = g_errorStatus.GetMessageText();
    EXPECT_NE(text.find("cannot automatically place the image(s)"), std::string::npos) << text;
    EXPECT_NE(text.find("Image " + std::to_string(number) + " does not match its neighbour, image " +
                        std::to_string(neighbour)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Flags placed on both images"), std::string::npos) << text;
    EXPECT_NE(text.find("Error occurred at image number " + std::to_string(number)), std::string::npos) << text;
  }

  // Photos of a level row 240 x 180, 25 degrees apart.
  std::vector<synthetic::Photo> Row(int count) {
    const synthetic::SphereScene scene{synthetic::Texture(21), 200.0};
    synthetic::PinholeCamera camera;
    return synthetic::ShootPhotoRow(scene, camera, count, 25.0 * kPi / 180.0, true);
  }
};

TEST_F(PlacementTrustRun, AMosaicWithAllItsPartsIsPlaced) {
  const synthetic::CutGrid grid = MakeGrid();
  auto result = Stitch();
  ASSERT_EQ(status, 1) << g_errorStatus.GetMessageText();
  // The parts cover the picture they were cut from, no more.
  ASSERT_NE(result, nullptr);
  EXPECT_NEAR(result->Width(), grid.width, 8);
  EXPECT_NEAR(result->Height(), grid.height, 8);
}

TEST_F(PlacementTrustRun, ABlankPageInPlaceOfAPartStopsTheRunThere) {
  for (bool noise : {true, false}) {
    SCOPED_TRACE(noise ? "scanned paper" : "pure white");
    g_project.Clear();
    g_errorStatus.Succeed();
    MakeGrid();
    StandInBlankPage(102, noise);
    auto result = Stitch();
    ExpectRefused(102, 101, result);
  }
}

TEST_F(PlacementTrustRun, APhotoThatOverlapsNothingStopsTheRun) {
  std::vector<synthetic::Photo> photos = Row(3);
  // A fourth photo taken 160 degrees away from the third.
  const synthetic::SphereScene scene{synthetic::Texture(21), 200.0};
  synthetic::PinholeCamera away = photos.back().camera;
  away.yaw += 160.0 * kPi / 180.0;
  std::vector<synthetic::Photo> far = synthetic::ShootPhotoRow(scene, away, 1, 0.0, true);
  far[0].number = 4;
  photos.push_back(std::move(far[0]));
  MakePhotoProject(photos, 1, 0);
  auto result = Stitch();
  ExpectRefused(4, 3, result);
}

TEST_F(PlacementTrustRun, PhotosNumberedOutOfOrderStopTheRun) {
  // Content order 2, 1, 3, 5, 4 along the row: the second photo lies left of
  // the first.
  std::vector<synthetic::Photo> shot = Row(5);
  const int order[] = {1, 0, 2, 4, 3};
  std::vector<synthetic::Photo> photos;
  for (int k = 0; k < 5; ++k) {
    photos.push_back(std::move(shot[static_cast<size_t>(order[k])]));
    photos.back().number = k + 1;
  }
  MakePhotoProject(photos, 1, 0);
  auto result = Stitch();
  ExpectRefused(2, 1, result);
}

TEST_F(PlacementTrustRun, ALevelRowInOrderIsPlaced) {
  MakePhotoProject(Row(5), 1, 0);
  auto result = Stitch();
  ASSERT_EQ(status, 1) << g_errorStatus.GetMessageText();
  const auto& quads = run->LastPlacements();
  for (int i = 1; i < 5; ++i)
    EXPECT_NEAR(quads[i].p[0].x - quads[i - 1].p[0].x, 25.0 * kPi / 180.0 * 200.0, 1.0) << "photo " << i + 1;
}

// The measure itself: an image on a canvas that holds it scores 1 all over;
// on a flat canvas, or on a canvas of another picture, it does not count.
TEST(PlacementTrustMeasure, ScoresLikenessAndTexture) {
  synthetic::GridOptions options;
  options.rows = 1;
  options.columns = 2;
  options.tileWidth = 200;
  options.tileHeight = 150;
  const synthetic::CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(11), options);
  const CRasterImage& image = *grid.tiles[0].image;
  const CQuad at = CQuad::FromSize(image.Width(), image.Height());

  const PlacementTrust same = MeasurePlacementTrust(image, image, at);
  EXPECT_NEAR(same.score, 1.0, 1e-9);
  EXPECT_GT(same.texturedShare, 0.9);
  EXPECT_TRUE(IsTrusted(same));

  CRasterImage flat;
  ASSERT_EQ(flat.Create(image.Width(), image.Height(), true), 1);
  for (int y = 0; y < flat.Height(); ++y)
    for (size_t x = 0; x < flat.RowBytes(); ++x) flat.Row(y)[x] = 128;
  const PlacementTrust onFlat = MeasurePlacementTrust(flat, image, at);
  EXPECT_EQ(onFlat.texturedShare, 0.0);
  EXPECT_FALSE(IsTrusted(onFlat));

  const synthetic::CutGrid otherGrid = synthetic::CutGridMosaic(synthetic::Texture(99), options);
  const CRasterImage& other = *otherGrid.tiles[0].image;
  const PlacementTrust elsewhere = MeasurePlacementTrust(other, image, at);
  EXPECT_LT(elsewhere.score, 0.3);
  EXPECT_FALSE(IsTrusted(elsewhere));

  // No overlap at all: nothing to trust.
  const CQuad away(CDPoint(1000, 1000), CDPoint(1200, 1000), CDPoint(1000, 1150), CDPoint(1200, 1150));
  const PlacementTrust apart = MeasurePlacementTrust(image, image, away);
  EXPECT_EQ(apart.texturedShare, 0.0);
  EXPECT_FALSE(IsTrusted(apart));
}

}  // namespace
}  // namespace rovane::test
