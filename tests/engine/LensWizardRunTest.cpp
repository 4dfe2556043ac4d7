#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "engine/LensPhotos.h"
#include "engine/ProjectRun.h"
#include "engine/RunFixture.h"
#include "platform/ImageCodec.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

using test::RecordingSink;
using test::ScratchDir;

// Scene points (longitude relative to the middle of an overlap, latitude),
// degrees, spread over the overlap of two neighbouring photos.
const std::vector<std::pair<double, double>> kSpread = {{-6, -6}, {-3, 12}, {0, -2}, {3, 9}, {6, 0}, {-1, 4}, {4, -7}};

struct WizardCase {
  const char* name;
  int photos;  // 2 or 3
  int width, height;
  double pan;  // between neighbouring photos
  friend void PrintTo(const WizardCase& c, std::ostream* os) { *os << c.name; }
};

class LensWizardRun : public test::ProjectRunFixture<::testing::TestWithParam<WizardCase>> {
 protected:
  static constexpr double kFocal = 35.0;
  static constexpr double kTilt = 5.0;

  // Photographs the scene with each camera, saves the photos and puts the
  // flags on the scene points the user would pick: for two photos flags 0
  // to 6 on both; for three, flags 4 to 7 of photos 1 and 2 on their
  // overlap and flags 0 to 3 of photos 2 and 3 on theirs.
  void MakeProject(const ScratchDir& dir, const WizardCase& c) {
    g_project.m_type = c.photos == 2 ? kTypeLensWizard2 : kTypeLensWizard3;
    g_project.m_arrangement = 0;
    g_project.m_resolution = 1;
    const synthetic::SphereScene scene = test::LensScene(11);
    std::vector<synthetic::PinholeCamera> cameras;
    for (int i = 0; i < c.photos; ++i) cameras.push_back(test::LensCamera(kFocal, i * c.pan, kTilt, c.width, c.height));
    std::vector<std::array<CDPoint, kMaxFlags>> flags;
    const auto direction = [&](int left, int k, int) {
      const auto [lon, lat] = kSpread[k];
      return std::make_pair((left + 0.5) * c.pan + lon, kTilt + lat);
    };
    ASSERT_EQ(test::PlaceLensWizardFlags(cameras, direction, CDPoint(c.width / 2.0, c.height / 2.0), flags), -1)
        << c.name << " flag";
    for (int i = 0; i < c.photos; ++i) {
      auto photo = test::Shoot(scene, cameras[i], true);
      const std::string path = dir / ("photo" + std::to_string(i + 1) + ".bmp");
      ASSERT_EQ(photo->SaveToFile(path, kFormatBMP, 24, 0, 0, 0, 2), 1);
      auto record = std::make_unique<CImage>();
      record->m_number = i + 1;
      record->m_path = path;
      record->SetSize(c.width, c.height);
      record->m_flagCount = c.photos == 2 ? 7 : 8;
      // The user's flags count y from the top.
      for (int k = 0; k < record->m_flagCount; ++k) record->SetFlagA(k, {flags[i][k].x, c.height - flags[i][k].y});
      g_project.AddImage(std::move(record));
    }
  }

  std::unique_ptr<CRasterImage> Run(RecordingSink& sink) {
    EXPECT_EQ(test::RunAsWorker(&sink), 1u);
    EXPECT_TRUE(sink.Failures().empty()) << (sink.Failures().empty() ? "" : sink.Failures()[0]);
    return std::move(sink.result);
  }
};

TEST_P(LensWizardRun, FindsTheLensFromTheFlagsAndLeavesItInTheWorkingCopy) {
  const WizardCase& c = GetParam();
  ScratchDir dir;
  MakeProject(dir, c);
  if (HasFatalFailure()) return;
  g_project.m_fineTuning = 0;
  RecordingSink sink;
  auto result = Run(sink);
  ASSERT_NE(result, nullptr);
  EXPECT_NEAR(g_runProject.m_focalLength, kFocal, 0.02 * kFocal);
  EXPECT_NEAR(g_runProject.m_tilt, kTilt, 0.5);
  EXPECT_EQ(g_runProject.m_fisheye, 0);
  EXPECT_EQ(g_runProject.m_filmFormat, 0);
  // The photos are stitched with that lens: the panorama is wider than one
  // photo by about the pans between them, and no taller than a photo and
  // its margins.
  const double f = std::max(c.width, c.height) * kFocal / 36.0;
  const double spread = (c.photos - 1) * c.pan * 0.01745329252 * f;
  EXPECT_GT(result->Width(), c.width * 0.9 + spread * 0.9);
  EXPECT_LT(result->Width(), c.width * 1.2 + spread * 1.1);
  EXPECT_LT(result->Height(), c.height * 1.3);
  // The completion message follows the result.
  const std::vector<unsigned> ids = sink.Ids();
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids.back(), static_cast<unsigned>(WM_RUN_DONE));
  // The user's project is not touched.
  EXPECT_EQ(g_project.m_focalLength, 32.0);
}

INSTANTIATE_TEST_SUITE_P(Photos, LensWizardRun,
                         ::testing::Values(WizardCase{"TwoLandscape", 2, 330, 220, 30.0},
                                           WizardCase{"TwoPortrait", 2, 220, 330, 20.0},
                                           WizardCase{"ThreeLandscape", 3, 330, 220, 30.0},
                                           WizardCase{"ThreePortrait", 3, 220, 330, 20.0}),
                         [](const auto& info) { return std::string(info.param.name); });

class LensWizardFineTuning : public LensWizardRun {};

TEST_F(LensWizardFineTuning, SearchesAroundTheSolvedLens) {
  for (const WizardCase& c : {WizardCase{"TwoLandscape", 2, 330, 220, 30.0}, WizardCase{"Three", 3, 330, 220, 30.0}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    g_project.Clear();
    MakeProject(dir, c);
    if (HasFatalFailure()) return;
    g_project.m_fineTuning = 1;
    RecordingSink sink;
    auto result = Run(sink);
    ASSERT_NE(result, nullptr);
    EXPECT_NEAR(g_runProject.m_focalLength, kFocal, kFocal / 32);
    EXPECT_NEAR(g_runProject.m_tilt, kTilt, 1.0);
    const std::vector<unsigned> ids = sink.Ids();
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<unsigned>(WM_LENSTUNE_PROGRESS)), ids.end());
  }
}

TEST_F(LensWizardFineTuning, APreviewSearchesOnTheReducedPhotos) {
  ScratchDir dir;
  const WizardCase c{"Large", 2, 480, 320, 30.0};
  MakeProject(dir, c);
  if (HasFatalFailure()) return;
  g_project.m_fineTuning = 1;
  g_project.m_bPreview = 1;
  RecordingSink sink;
  auto result = Run(sink);
  ASSERT_NE(result, nullptr);
  EXPECT_NEAR(g_runProject.m_focalLength, kFocal, kFocal / 32);
  EXPECT_NEAR(g_runProject.m_tilt, kTilt, 1.0);
  // Reduced to 330 pixels on the longer side.
  EXPECT_LT(result->Width(), 480 + 330);
  EXPECT_EQ(g_project.m_bPreview, 0);
}

TEST_F(LensWizardFineTuning, FlagsThatGiveNoLensFailWith30) {
  ScratchDir dir;
  MakeProject(dir, WizardCase{"TwoLandscape", 2, 330, 220, 30.0});
  if (HasFatalFailure()) return;
  // A single flag pair cannot give a lens.
  g_project.GetImage(0)->m_flagCount = 1;
  RecordingSink sink;
  SetRunStateRunning();
  EXPECT_EQ(RunProjectThreadProc(&sink), 1u);
  ASSERT_EQ(sink.Failures().size(), 1u);
  EXPECT_NE(sink.Failures()[0].find("Unable to find the lens setting for these photos."), std::string::npos);
  EXPECT_EQ(sink.result, nullptr);
}

}  // namespace
}  // namespace rovane
