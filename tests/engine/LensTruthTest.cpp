// The Lens Wizard and the lens fine tuning against the truth: level photos
// rendered through a pinhole camera of known focal length, with flags on the
// exact photo points of shared scene directions, as a careful user would put
// them. The lens found is compared with the camera's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "engine/LensPhotos.h"
#include "engine/LensSearch.h"
#include "engine/ProjectRun.h"
#include "engine/RunFixture.h"
#include "platform/ImageCodec.h"
#include "registration/LensModel.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

using test::RecordingSink;
using test::ScratchDir;

struct LensCase {
  const char* name;
  int photos;         // 2 or 3
  double focal;       // mm, "35 mm" film
  int width, height;  // the photo as the camera took it (upright)
  double pan;         // degrees between neighbouring photos
  bool column;        // portrait photos of a column: stored turned by +90
  friend void PrintTo(const LensCase& c, std::ostream* os) { *os << c.name; }
};

// The horizontal angle of view of the upright photo, degrees.
double FieldOfView(const LensCase& c) {
  const double f = std::max(c.width, c.height) * c.focal / 36.0;
  return 2.0 * std::atan(c.width / 2.0 / f) * 57.29577951308232;
}

// A project of rendered photos with flags on exact scene points: for two
// photos flags 0 to 6 on their overlap; for three, flags 4 to 7 of photos 1
// and 2 on theirs and 0 to 3 of photos 2 and 3 on theirs. Column photos are
// stored turned by 90 degrees clockwise, as a camera held upright writes them
// for a column project.
void MakeLensProject(const std::string& folder, const LensCase& c, int type) {
  g_project.m_type = type;
  g_project.m_arrangement = c.column ? 1 : 0;
  g_project.m_resolution = 1;
  const synthetic::SphereScene scene = test::LensScene(11);
  std::vector<synthetic::PinholeCamera> cameras;
  for (int i = 0; i < c.photos; ++i) cameras.push_back(test::LensCamera(c.focal, i * c.pan, 0.0, c.width, c.height));
  const double fov = FieldOfView(c);
  const double f = cameras[0].focal;
  const double vfov = 2.0 * std::atan(c.height / 2.0 / f) * 57.29577951308232;
  // Spread over the overlap's middle 70 % across and 75 % of the height.
  const double across[7] = {-0.9, -0.5, 0.0, 0.45, 0.9, -0.2, 0.7};
  const double up[7] = {-0.8, 0.85, -0.15, 0.6, 0.05, 0.35, -0.55};
  std::vector<std::array<CDPoint, kMaxFlags>> flags;
  const auto direction = [&](int left, int k, int count) {
    const double middle = (left + 0.5) * c.pan, half = 0.35 * (fov - c.pan);
    const int j = count == 7 ? k : (k * 2 + left) % 7;
    const double longitude = middle + across[j] * half;
    // Latitude through the photo height at that longitude.
    const double latitude = std::atan(up[j] * 0.75 * std::tan(vfov / 2.0 / 57.29577951308232) *
                                      std::cos((longitude - left * c.pan) / 57.29577951308232)) *
                            57.29577951308232;
    return std::make_pair(longitude, latitude);
  };
  ASSERT_EQ(test::PlaceLensWizardFlags(cameras, direction, CDPoint(c.width / 2.0, c.height / 2.0), flags), -1);
  for (int i = 0; i < c.photos; ++i) {
    auto photo = test::Shoot(scene, cameras[static_cast<size_t>(i)], true);
    int w = c.width, h = c.height;
    if (c.column) {
      ASSERT_EQ(photo->Rotate(90), 1);
      std::swap(w, h);
    }
    const std::string path = folder + "/photo" + std::to_string(i + 1) + ".bmp";
    ASSERT_EQ(photo->SaveToFile(path, kFormatBMP, 24, 0, 0, 0, 2), 1);
    auto record = std::make_unique<CImage>();
    record->m_number = i + 1;
    record->m_path = path;
    record->SetSize(w, h);
    record->m_flagCount = c.photos == 2 ? 7 : 8;
    for (int k = 0; k < record->m_flagCount; ++k) {
      // The user's flags count y from the top of the stored photo.
      const CDPoint p = flags[static_cast<size_t>(i)][static_cast<size_t>(k)];
      const CDPoint top{p.x, c.height - p.y};
      record->SetFlagA(k, c.column ? CDPoint(c.height - top.y, top.x) : top);
    }
    g_project.AddImage(std::move(record));
  }
}

const LensCase kCases[] = {
    {"TwoAt50mm640", 2, 50.0, 640, 427, 24.0, false},     {"ThreeAt50mm640", 3, 50.0, 640, 427, 24.0, false},
    {"TwoAt25_7mm800", 2, 25.7, 800, 533, 40.0, false},   {"ThreeAt25_7mm800", 3, 25.7, 800, 533, 40.0, false},
    {"TwoAt35mm720", 2, 35.0, 720, 480, 32.0, false},     {"TwoColumnAt35mm", 2, 35.0, 427, 640, 22.0, true},
    {"ThreeColumnAt50mm", 3, 50.0, 427, 640, 15.0, true},
};

class LensTruth : public test::ProjectRunFixture<::testing::TestWithParam<LensCase>> {
 protected:
  // A Lens Wizard run of the case; the lens it leaves in the working copy.
  void RunWizard(const LensCase& c, int fineTuning) {
    ScratchDir dir;
    g_project.Clear();
    MakeLensProject(dir.path().string(), c, c.photos == 2 ? kTypeLensWizard2 : kTypeLensWizard3);
    if (HasFatalFailure()) return;
    g_project.m_fineTuning = fineTuning;
    RecordingSink sink;
    ASSERT_EQ(test::RunAsWorker(&sink), 1u);
    ASSERT_TRUE(sink.Failures().empty());
    ASSERT_NE(sink.result, nullptr);
  }
};

// Exact flags: the lens of the camera, focal length within 0.5 %, level,
// without distortion, misalignment or fisheye; the correlation search that
// follows with "fine tunning" leaves it no worse.
TEST_P(LensTruth, TheWizardFindsTheCamerasLens) {
  const LensCase& c = GetParam();
  RunWizard(c, 0);
  if (HasFatalFailure()) return;
  EXPECT_NEAR(g_runProject.m_focalLength, c.focal, 0.005 * c.focal);
  EXPECT_NEAR(g_runProject.m_tilt, 0.0, 0.2);
  EXPECT_EQ(g_runProject.m_distortion, 0);
  EXPECT_EQ(g_runProject.m_fisheye, 0);
  EXPECT_EQ(g_runProject.m_misalignment1, 0);
  EXPECT_EQ(g_runProject.m_misalignment2, 0);

  RecordProperty("focal", std::to_string(g_runProject.m_focalLength));
  RecordProperty("tilt", std::to_string(g_runProject.m_tilt));

  RunWizard(c, 1);
  if (HasFatalFailure()) return;
  RecordProperty("tunedFocal", std::to_string(g_runProject.m_focalLength));
  RecordProperty("tunedTilt", std::to_string(g_runProject.m_tilt));
  EXPECT_NEAR(g_runProject.m_focalLength, c.focal, 0.005 * c.focal);
  EXPECT_NEAR(g_runProject.m_tilt, 0.0, 0.2);
  EXPECT_EQ(g_runProject.m_distortion, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LensTruth, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The lens page's "Lens fine tuning" on two photos of a known camera, from
// the right lens and from lenses 20 % off either way.
struct TuningStart {
  const char* name;
  LensCase photos;
  double focal;  // the lens the page starts from
  double tolerance;
  friend void PrintTo(const TuningStart& c, std::ostream* os) { *os << c.name; }
};

class LensPageTuning : public test::ProjectRunFixture<::testing::TestWithParam<TuningStart>> {};

TEST_P(LensPageTuning, EndsNearTheCamerasLens) {
  const TuningStart& c = GetParam();
  ScratchDir dir;
  MakeLensProject(dir.path().string(), c.photos, kTypePhotoStitching);
  if (HasFatalFailure()) return;
  g_project.m_focalLength = c.focal;
  g_project.m_tilt = 0.0;
  g_project.m_filmFormat = 0;
  RunController controller;
  WorkingCopyBitmaps bitmaps;
  ASSERT_EQ(RunLensFineTuning(controller, nullptr, bitmaps), 1) << g_errorStatus.GetCode();
  RecordProperty("focal", std::to_string(g_runProject.m_focalLength));
  RecordProperty("tilt", std::to_string(g_runProject.m_tilt));
  EXPECT_NEAR(g_runProject.m_focalLength, c.photos.focal, c.tolerance * c.photos.focal);
  EXPECT_NEAR(g_runProject.m_tilt, 0.0, 0.5);
}

const LensCase kPair50{"Pair50", 2, 50.0, 640, 427, 24.0, false};
const LensCase kPair25{"Pair25", 2, 25.7, 800, 533, 40.0, false};
const LensCase kColumn35{"Column35", 2, 35.0, 427, 640, 22.0, true};
// Above the size the final stage reads as it is.
const LensCase kLargePair50{"LargePair50", 2, 50.0, 1400, 933, 24.0, false};

INSTANTIATE_TEST_SUITE_P(Starts, LensPageTuning,
                         ::testing::Values(TuningStart{"FromTheTruth50", kPair50, 50.0, 0.01},
                                           TuningStart{"From40For50", kPair50, 40.0, 0.02},
                                           TuningStart{"From60For50", kPair50, 60.0, 0.02},
                                           TuningStart{"FromTheTruth25_7", kPair25, 25.7, 0.01},
                                           TuningStart{"From20_6For25_7", kPair25, 20.6, 0.02},
                                           TuningStart{"FromTheTruthColumn", kColumn35, 35.0, 0.01},
                                           TuningStart{"From42ForColumn35", kColumn35, 42.0, 0.02},
                                           TuningStart{"From40ForLarge50", kLargePair50, 40.0, 0.02}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rovane
