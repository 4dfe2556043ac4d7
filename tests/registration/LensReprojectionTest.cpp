#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/ErrorStatus.h"
#include "registration/BicubicSample.h"
#include "registration/LensModel.h"
#include "registration/LensTestSupport.h"
#include "registration/TestImages.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

using test::Camera;
using test::Direction;

class LensReprojectionTest : public ::testing::Test {
 protected:
  test::RunningState running;
};

// Focal length in pixels of `mm` on 35 mm film for a landscape photo `w` wide.
double Pixels(double mm, int w) { return w * mm / 36.0; }

TEST_F(LensReprojectionTest, BoundsAtTiltZeroFollowTheClosedForms) {
  const int w = 1500, h = 1000;
  const double f = Pixels(28.0, w);
  CLensModel model;
  ASSERT_EQ(model.PrepareSurface(w, h, LensParameters{28.0, 0.0, 0.0, 0.0, kFilm35mm, 0, 0}, 1), 1);
  EXPECT_DOUBLE_EQ(model.FocalPixels(), f);
  int width, height;
  double ox, oy;
  // Sphere: the photo spans 2 f atan(w / 2f) of longitude and 2 f atan(h / 2f) of latitude.
  ASSERT_EQ(model.ProjectBoundsMode1(width, height, ox, oy), 1);
  EXPECT_EQ(width, static_cast<int>(2 * f * std::atan(w / (2 * f)) + 1e-9));
  EXPECT_EQ(height, static_cast<int>(2 * f * std::atan(h / (2 * f)) + 1e-9));
  EXPECT_NEAR(ox, -f * std::atan(w / (2 * f)), 1e-9);
  EXPECT_NEAR(oy, -f * std::atan(h / (2 * f)), 1e-9);
  // Cylinder: v = f y / sqrt(x^2 + f^2), at most h/2 on the vertical midline.
  ASSERT_EQ(model.ProjectBoundsMode2(width, height, ox, oy), 1);
  EXPECT_EQ(width, static_cast<int>(2 * f * std::atan(w / (2 * f)) + 1e-9));
  EXPECT_NEAR(height, h, 1);
  EXPECT_NEAR(oy, -h / 2.0, 1e-9);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> across(0, w), down(0, h);
  for (int k = 0; k < 50; ++k) {
    const double x = across(random) - w / 2.0, y = down(random) - h / 2.0;
    CDPoint s;
    ASSERT_TRUE(model.PhotoToSurface(kSurfaceCylinder, {x + w / 2.0, y + h / 2.0}, s));
    EXPECT_NEAR(s.x, f * std::atan(x / f), 1e-6);
    EXPECT_NEAR(s.y, f * y / std::sqrt(x * x + f * f), 1e-6);
  }
}

// The surface point of a direction (degrees) on a lens of f pixels.
CDPoint OnSurface(int kind, double f, double lonDeg, double latDeg) {
  const double lon = test::Radians(lonDeg), lat = test::Radians(latDeg);
  return {f * lon, kind == kSurfaceSphere ? f * lat : f * std::tan(lat)};
}

TEST_F(LensReprojectionTest, SurfacePointsLandWhereATiltedCameraSeesTheirDirection) {
  const int w = 1500, h = 1000;
  for (const bool fisheye : {false, true}) {
    const double mm = fisheye ? 16.0 : 28.0, f = Pixels(mm, w);
    for (const double tilt : {-30.0, 0.0, 30.0}) {
      Camera camera{f, 0.0, tilt, w, h};
      camera.fisheye = fisheye;
      CLensModel model;
      ASSERT_EQ(model.PrepareSurface(w, h, LensParameters{mm, tilt, 0.0, 0.0, kFilm35mm, fisheye, 0}, 1), 1);
      for (const int kind : {kSurfaceSphere, kSurfaceCylinder}) {
        for (double lon = -30; lon <= 30; lon += 7.5) {
          for (double lat = tilt - 20; lat <= tilt + 20; lat += 5) {
            CDPoint expected, got;
            if (!camera.Photograph(Direction(lon, lat), expected)) continue;
            ASSERT_TRUE(model.SurfaceToPhoto(kind, OnSurface(kind, f, lon, lat), got));
            EXPECT_NEAR(got.x, expected.x, 1e-6) << fisheye << " " << tilt << " " << kind << " " << lon << " " << lat;
            EXPECT_NEAR(got.y, expected.y, 1e-6) << fisheye << " " << tilt << " " << kind << " " << lon << " " << lat;
          }
        }
      }
    }
  }
}

TEST_F(LensReprojectionTest, MisalignmentMovesTheLensAxisOffTheCentre) {
  const int w = 1500, h = 1000;
  CLensModel model;
  // 10 % of the width to the right, 5 % of the height down.
  ASSERT_EQ(model.PrepareSurface(w, h, LensParameters{28.0, 0.0, 10.0, -5.0, kFilm35mm, 0, 0}, 1), 1);
  CDPoint s;
  ASSERT_TRUE(model.PhotoToSurface(kSurfaceSphere, {w / 2.0 + 150.0, h / 2.0 - 50.0}, s));
  EXPECT_NEAR(s.x, 0.0, 1e-9);
  EXPECT_NEAR(s.y, 0.0, 1e-9);
}

TEST_F(LensReprojectionTest, PhotoToSurfaceAndBackGivesThePointBack) {
  const int w = 1200, h = 800;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> across(0, w), down(0, h);
  for (const int distortion : {0, 15, -20}) {
    for (const bool fisheye : {false, true}) {
      for (const double tilt : {-30.0, 0.0, 30.0}) {
        CLensModel model;
        ASSERT_EQ(model.PrepareSurface(
                      w, h, LensParameters{fisheye ? 17.0 : 24.0, tilt, 3.0, -4.0, kFilm35mm, fisheye, distortion}, 1),
                  1);
        // Without distortion the mapping is exact; the tables add their own small error.
        const double tolerance = distortion == 0 ? 1e-6 : 0.05;
        for (const int kind : {kSurfaceSphere, kSurfaceCylinder}) {
          int seen = 0;
          for (int k = 0; k < 40; ++k) {
            const CDPoint photo{across(random), down(random)};
            CDPoint s, back;
            // A wide fisheye tilted 30 degrees sees past the zenith; such
            // points have no place on the surface.
            if (!model.PhotoToSurface(kind, photo, s)) continue;
            ++seen;
            ASSERT_TRUE(model.SurfaceToPhoto(kind, s, back));
            EXPECT_NEAR(back.x, photo.x, tolerance) << distortion << " " << fisheye << " " << tilt << " " << kind;
            EXPECT_NEAR(back.y, photo.y, tolerance) << distortion << " " << fisheye << " " << tilt << " " << kind;
          }
          EXPECT_GE(seen, 30);
        }
      }
    }
  }
}

// A grey photo of `w` x `h` with dark 3 x 3 dots centred on pixels (column,
// row from the bottom); the flags sit on the dots' centres.
std::unique_ptr<CRasterImage> PhotoWithDots(int w, int h, const std::vector<std::pair<int, int>>& dots, bool colour,
                                            std::vector<CDPoint>& flags) {
  auto dark = [&](int x, int yTop) {
    const int y = h - 1 - yTop;
    for (const auto& [cx, cy] : dots)
      if (std::abs(x - cx) <= 1 && std::abs(y - cy) <= 1) return true;
    return false;
  };
  flags.clear();
  for (const auto& [cx, cy] : dots) flags.push_back({cx + 0.5, cy + 0.5});
  if (colour)
    return test::MakeColour(w, h, [&](int x, int y) {
      return dark(x, y) ? test::Bgr{0, 10, 20} : test::Bgr{200, 190, 180};
    });
  return test::MakeGrey(w, h, [&](int x, int y) { return dark(x, y) ? 0 : 200; });
}

// The centre of the dark pixels within 8 pixels of `near` (y from the bottom).
bool DarkCentre(const CRasterImage& image, CDPoint near, CDPoint& centre) {
  double sx = 0, sy = 0;
  int n = 0;
  for (int y = static_cast<int>(near.y) - 8; y <= static_cast<int>(near.y) + 8; ++y) {
    for (int x = static_cast<int>(near.x) - 8; x <= static_cast<int>(near.x) + 8; ++x) {
      if (x < 0 || y < 0 || x >= image.Width() || y >= image.Height()) continue;
      const uint8_t* p = image.PixelFromBottom(x, y);
      const int value = image.IsGrey() ? p[0] : (p[0] + p[1] + p[2]) / 3;
      if (value < 100) {
        sx += x;
        sy += y;
        ++n;
      }
    }
  }
  if (n == 0) return false;
  centre = {sx / n, sy / n};
  return true;
}

struct EndToEndCase {
  const char* name;
  int kind;
  int portrait;
  int bicubic;
  bool colour;
};

class LensReprojectionEndToEndTest : public LensReprojectionTest, public ::testing::WithParamInterface<EndToEndCase> {};

TEST_P(LensReprojectionEndToEndTest, DotsUnderFlagsLandWhereTheMovedFlagsSay) {
  const EndToEndCase& c = GetParam();
  const int w = c.portrait ? 160 : 240, h = c.portrait ? 240 : 160;
  const std::vector<std::pair<int, int>> dots = {{20, 20},         {w / 2, h / 2},     {w - 25, 30},      {30, h - 22},
                                                 {w - 20, h - 20}, {w / 3, 2 * h / 3}, {2 * w / 3, h / 4}};
  std::vector<CDPoint> flags;
  auto source = PhotoWithDots(w, h, dots, c.colour, flags);
  CRasterImage original;
  ASSERT_EQ(source->CopyTo(original), 1);
  CRasterImage destination;
  CLensModel model;
  int status;
  if (c.kind == kSurfaceFlat) {
    status = model.CorrectLensDistortion(*source, destination, 18, 3, flags.data(), 7, nullptr, 0, c.bicubic);
  } else if (c.kind == kSurfaceSphere) {
    status = model.ProjectPhotoMode1(*source, destination, LensParameters{20.0, 25.0, 4.0, -6.0, kFilm35mm, 0, 12}, 3,
                                     flags.data(), 7, nullptr, 0, c.bicubic, c.portrait);
  } else {
    status = model.ProjectPhotoMode2(*source, destination, LensParameters{20.0, 25.0, 4.0, -6.0, kFilm35mm, 0, 12}, 3,
                                     flags.data(), 7, nullptr, 0, c.bicubic, c.portrait);
  }
  ASSERT_EQ(status, 1) << g_errorStatus.GetCode();
  EXPECT_EQ(destination.IsGrey(), !c.colour);
  EXPECT_EQ(g_warpingActive.load(), 0);
  // Output pixel (i, j) shows surface point (i, j). Turning the output by +90
  // degrees takes pixel row i to W - 1 - i while the flags' quarter turn takes
  // the point i to W - i: a portrait photo's flags sit one pixel above their
  // content, the same for every photo of a column, so flag pairs still match.
  const double above = c.kind != kSurfaceFlat && c.portrait ? 1.0 : 0.0;
  for (int k = 0; k < 7; ++k) {
    CDPoint centre;
    ASSERT_TRUE(DarkCentre(destination, flags[k], centre)) << k << " at " << flags[k].x << ", " << flags[k].y;
    EXPECT_NEAR(centre.x, flags[k].x, 1.0) << k;
    EXPECT_NEAR(centre.y, flags[k].y - above, 1.0) << k;
  }
  // The photo is given back as it came (turned back for a portrait photo).
  ASSERT_EQ(source->Width(), original.Width());
  ASSERT_EQ(source->Height(), original.Height());
  EXPECT_EQ(std::memcmp(source->Data(), original.Data(), original.ByteSize()), 0);

  // LayoutCanvas takes the moved flags back to the dots in the photo.
  {
    std::vector<CDPoint> back = flags;
    CLensModel layout;
    ASSERT_EQ(
        layout.LayoutCanvas(w, h, LensParameters{20.0, 25.0, 4.0, -6.0, kFilm35mm, 0, c.kind == kSurfaceFlat ? 18 : 12},
                            back.data(), 7, c.kind, c.kind == kSurfaceFlat ? 0 : c.portrait),
        1);
    for (int k = 0; k < 7; ++k) {
      EXPECT_NEAR(back[k].x, dots[k].first + 0.5, 0.05) << k;
      EXPECT_NEAR(back[k].y, dots[k].second + 0.5, 0.05) << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Surfaces, LensReprojectionEndToEndTest,
                         ::testing::Values(EndToEndCase{"SphereNearest", kSurfaceSphere, 0, 0, false},
                                           EndToEndCase{"SphereBicubicColour", kSurfaceSphere, 0, 1, true},
                                           EndToEndCase{"SpherePortrait", kSurfaceSphere, 1, 0, false},
                                           EndToEndCase{"CylinderNearest", kSurfaceCylinder, 0, 0, true},
                                           EndToEndCase{"CylinderBicubicPortrait", kSurfaceCylinder, 1, 1, false},
                                           EndToEndCase{"FlatCorrection", kSurfaceFlat, 0, 0, false},
                                           EndToEndCase{"FlatCorrectionBicubic", kSurfaceFlat, 0, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LensReprojectionTest, WhiteBecomesDataAndUnreachedPixelsStayWhite) {
  const int w = 120, h = 80;
  for (const bool colour : {false, true}) {
    for (const int kind : {kSurfaceSphere, kSurfaceCylinder}) {
      auto source = colour ? test::MakeColour(w, h,
                                              [](int, int) {
                                                return test::Bgr{255, 255, 255};
                                              })
                           : test::MakeGrey(w, h, [](int, int) { return 255; });
      CRasterImage destination;
      CLensModel model;
      const int status =
          kind == kSurfaceSphere
              ? model.ProjectPhotoMode1(*source, destination, LensParameters{17.0, 35.0, 0, 0, kFilm35mm, 0, 0}, 1,
                                        nullptr, 0, nullptr, 0, 0, 0)
              : model.ProjectPhotoMode2(*source, destination, LensParameters{17.0, 35.0, 0, 0, kFilm35mm, 0, 0}, 1,
                                        nullptr, 0, nullptr, 0, 0, 0);
      ASSERT_EQ(status, 1);
      int data = 0, white = 0;
      double originX, originY;
      int bw, bh;
      ASSERT_EQ(kind == kSurfaceSphere ? model.ProjectBoundsMode1(bw, bh, originX, originY)
                                       : model.ProjectBoundsMode2(bw, bh, originX, originY),
                1);
      for (int j = 0; j < destination.Height(); ++j) {
        for (int i = 0; i < destination.Width(); ++i) {
          const uint8_t* p = destination.PixelFromBottom(i, j);
          CDPoint photo;
          const bool reached = model.SurfaceToPhoto(kind, {i + originX, j + originY}, photo) && photo.x >= 0 &&
                               photo.x < w && photo.y >= 0 && photo.y < h;
          if (colour) {
            ASSERT_EQ(p[0], 255);
            ASSERT_EQ(p[1], 255);
            ASSERT_EQ(p[2], reached ? 254 : 255) << i << " " << j;
          } else {
            ASSERT_EQ(p[0], reached ? 254 : 255) << i << " " << j;
          }
          (reached ? data : white)++;
        }
      }
      EXPECT_GT(data, 0);
      EXPECT_GT(white, 0);  // a tilted photo is no rectangle on either surface
    }
  }
}

TEST_F(LensReprojectionTest, SamplePointsMoveToTheNearestPixelAndReadItAgain) {
  const int w = 200, h = 150;
  auto source = test::MakeGrey(w, h, [](int x, int y) { return (x * 3 + y * 5) % 250; });
  std::vector<SamplePoint> samples = {{0, 5, 100, 75}, {0, 6, 20, 130}, {0, 7, 180, 10}};
  std::vector<CDPoint> flags = {{100.5, 75.5}};
  CRasterImage destination;
  CLensModel model;
  ASSERT_EQ(model.ProjectPhotoMode1(*source, destination, LensParameters{24.0, 10.0, 0, 0, kFilm35mm, 0, 0}, 2,
                                    flags.data(), 1, samples.data(), 3, 0, 0),
            1);
  CLensModel reference;
  ASSERT_EQ(reference.PrepareSurface(w, h, LensParameters{24.0, 10.0, 0, 0, kFilm35mm, 0, 0}, 2), 1);
  int bw, bh;
  double ox, oy;
  ASSERT_EQ(reference.ProjectBoundsMode1(bw, bh, ox, oy), 1);
  const double starts[3][2] = {{100, 75}, {20, 130}, {180, 10}};
  for (int k = 0; k < 3; ++k) {
    CDPoint s;
    ASSERT_TRUE(reference.PhotoToSurface(kSurfaceSphere, {starts[k][0], starts[k][1]}, s));
    EXPECT_EQ(samples[k].x, std::trunc(s.x - ox + 0.5));
    EXPECT_EQ(samples[k].y, std::trunc(s.y - oy + 0.5));
    EXPECT_EQ(samples[k].value,
              destination.PixelFromBottom(static_cast<int>(samples[k].x), static_cast<int>(samples[k].y))[0]);
    EXPECT_EQ(samples[k].score, 5 + k);
  }
}

TEST_F(LensReprojectionTest, PointsOffTheSurfaceAreMarked) {
  // A 14 mm lens tilted 60 degrees sees 40 degrees past the zenith at the top
  // of its photo: the top centre lies 180 degrees of longitude away on the
  // sphere, and 80 degrees (beyond 1.3 radians) of latitude on the cylinder.
  const int w = 150, h = 100;
  for (const int kind : {kSurfaceSphere, kSurfaceCylinder}) {
    for (const int portrait : {0, 1}) {
      std::vector<CDPoint> flags = {{75, 99}, {75, 50}};
      std::vector<SamplePoint> samples = {{7, 0, 75, 99}};
      if (portrait) {  // the same points, as the unturned photo shows them
        CLensModel::RotatePoints(flags.data(), 2, 0, w, 90);
        CLensModel::RotateSamplePoints(samples.data(), 1, 0, w, 90);
      }
      const SamplePoint start = samples[0];
      auto photo = portrait ? test::MakeGrey(h, w, [](int, int) { return 90; })
                            : test::MakeGrey(w, h, [](int, int) { return 90; });
      CRasterImage destination;
      CLensModel model;
      const int status =
          kind == kSurfaceSphere
              ? model.ProjectPhotoMode1(*photo, destination, LensParameters{14.0, 60.0, 0, 0, kFilm35mm, 0, 0}, 1,
                                        flags.data(), 2, samples.data(), 1, 0, portrait)
              : model.ProjectPhotoMode2(*photo, destination, LensParameters{14.0, 60.0, 0, 0, kFilm35mm, 0, 0}, 1,
                                        flags.data(), 2, samples.data(), 1, 0, portrait);
      ASSERT_EQ(status, 1);
      EXPECT_EQ(flags[0], CDPoint(-1, -1)) << kind << " " << portrait;
      EXPECT_NE(flags[1], CDPoint(-1, -1));
      EXPECT_EQ(samples[0].value, 1000);
      EXPECT_EQ(samples[0].x, start.x);
      EXPECT_EQ(samples[0].y, start.y);
    }
  }
}

TEST_F(LensReprojectionTest, ResultsDoNotDependOnTheThreadCount) {
  auto source = test::MakeColour(320, 200, [](int x, int y) {
    return test::Bgr{(x * 7 + y) % 256, (x + y * 3) % 256, (x * y) % 256};
  });
  std::vector<CRasterImage> results(2);
  const int counts[2] = {1, 4};
  const int saved = omp_get_max_threads();
  for (int k = 0; k < 2; ++k) {
    omp_set_num_threads(counts[k]);
    CLensModel model;
    ASSERT_EQ(model.ProjectPhotoMode2(*source, results[k], LensParameters{18.0, -20.0, 2.0, 3.0, kFilm35mm, 0, -15}, 1,
                                      nullptr, 0, nullptr, 0, 1, 0),
              1);
  }
  omp_set_num_threads(saved);
  ASSERT_EQ(results[0].ByteSize(), results[1].ByteSize());
  EXPECT_EQ(std::memcmp(results[0].Data(), results[1].Data(), results[0].ByteSize()), 0);
}

// The reprojection maps and samples a whole row at a time; each output pixel
// must still be what mapping that pixel alone back into the photo and taking
// the per-point sample there gives (white, no data, where the photo is not
// seen; a sample that comes out white is written as data).
TEST_F(LensReprojectionTest, RowsGiveWhatEachPixelMappedAloneGives) {
  struct Case {
    const char* name;
    int kind;
    int width, height;
    LensParameters lens;
    bool grey;
  };
  const Case cases[] = {
      {"sphere, wide", kSurfaceSphere, 161, 97, LensParameters{18.0, 12.0, 1.5, -2.0, kFilm35mm, 0, 0}, false},
      {"sphere, distorted", kSurfaceSphere, 120, 81, LensParameters{24.0, -8.0, 0, 0, kFilm35mm, 0, 12}, true},
      {"sphere, fisheye", kSurfaceSphere, 99, 99, LensParameters{10.0, 0, 0, 0, kFilm35mm, 1, 0}, false},
      {"cylinder", kSurfaceCylinder, 133, 75, LensParameters{28.0, 20.0, 0, 3.0, kFilm35mm, 0, -15}, false},
      {"cylinder, grey", kSurfaceCylinder, 77, 140, LensParameters{35.0, 0, 0, 0, kFilm35mm, 0, 0}, true},
      {"flat, undistorted", kSurfaceFlat, 61, 43, LensParameters{1.0, 0, 0, 0, kFilm35mm, 0, 0}, false},
      {"flat, barrel", kSurfaceFlat, 90, 67, LensParameters{1.0, 0, 0, 0, kFilm35mm, 0, 25}, false},
      {"flat, pincushion, grey", kSurfaceFlat, 83, 59, LensParameters{1.0, 0, 0, 0, kFilm35mm, 0, -20}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Patterned, with patches of pure white and pixels whose neighbours
    // interpolate to white.
    auto white = [](int x, int y) { return (x / 6 + y / 5) % 9 == 0; };
    auto photo = c.grey ? test::MakeGrey(c.width, c.height,
                                         [&](int x, int y) { return white(x, y) ? 255 : (x * 13 + y * 7) % 256; })
                        : test::MakeColour(c.width, c.height, [&](int x, int y) {
                            return white(x, y) ? test::Bgr{255, 255, 255}
                                               : test::Bgr{(x * 7 + y) % 256, (x + y * 3) % 256, (x * y) % 256};
                          });
    const int bpp = c.grey ? 1 : 3;
    for (const int bicubic : {0, 1}) {
      CLensModel model;
      CRasterImage out;
      int status;
      if (c.kind == kSurfaceSphere) {
        status = model.ProjectPhotoMode1(*photo, out, c.lens, 1, nullptr, 0, nullptr, 0, bicubic, 0);
      } else if (c.kind == kSurfaceCylinder) {
        status = model.ProjectPhotoMode2(*photo, out, c.lens, 1, nullptr, 0, nullptr, 0, bicubic, 0);
      } else {
        status = model.CorrectLensDistortion(*photo, out, c.lens.distortion, 1, nullptr, 0, nullptr, 0, bicubic);
      }
      ASSERT_EQ(status, 1);

      CLensModel oracle;
      int width = 0, height = 0;
      double ox = 0, oy = 0;
      if (c.kind == kSurfaceFlat) {
        ASSERT_EQ(oracle.PrepareCorrection(c.width, c.height, c.lens.distortion, 1), 1);
        ASSERT_EQ(oracle.CorrectionBounds(width, height, ox, oy), 1);
      } else {
        ASSERT_EQ(oracle.PrepareSurface(c.width, c.height, c.lens, 1), 1);
        ASSERT_EQ(c.kind == kSurfaceSphere ? oracle.ProjectBoundsMode1(width, height, ox, oy)
                                           : oracle.ProjectBoundsMode2(width, height, ox, oy),
                  1);
      }
      ASSERT_EQ(out.Width(), width);
      ASSERT_EQ(out.Height(), height);
      const PixelView view(*photo);
      int sampled = 0;
      for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
          uint8_t expected[3] = {255, 255, 255};
          CDPoint p;
          if (oracle.SurfaceToPhoto(c.kind, {i + ox, j + oy}, p) && p.x >= 0 && p.x < c.width && p.y >= 0 &&
              p.y < c.height) {
            ++sampled;
            if (c.grey) {
              bicubic ? SampleBicubicPlain<1>(view, p.x, p.y, expected) : SampleNearest<1>(view, p.x, p.y, expected);
              if (expected[0] == 255) expected[0] = 254;
            } else {
              bicubic ? SampleBicubicPlain<3>(view, p.x, p.y, expected) : SampleNearest<3>(view, p.x, p.y, expected);
              if (expected[0] == 255 && expected[1] == 255 && expected[2] == 255) expected[2] = 254;
            }
          }
          ASSERT_EQ(std::memcmp(out.PixelFromBottom(i, j), expected, static_cast<size_t>(bpp)), 0)
              << "pixel " << i << ", " << j << (bicubic ? " bicubic" : " nearest");
        }
      }
      EXPECT_GT(sampled, width * height / 3);
    }
  }
}

TEST_F(LensReprojectionTest, ProgressGoesOutOncePerPercentForTheRows) {
  auto source = test::MakeGrey(150, 100, [](int x, int) { return x; });
  test::RecordingSink sink;
  CLensModel model(&sink);
  CRasterImage destination;
  ASSERT_EQ(model.ProjectPhotoMode1(*source, destination, LensParameters{28.0, 0, 0, 0, kFilm35mm, 0, 0}, 6, nullptr, 0,
                                    nullptr, 0, 0, 0),
            1);
  std::vector<test::RecordedMessage> expected;
  for (int j = 0; j < destination.Height(); ++j) {
    const intptr_t p = 100 * j / destination.Height();
    if (expected.empty() || expected.back().lParam != p) expected.push_back({WM_RUN_PROGRESS, 6, p});
  }
  EXPECT_EQ(sink.Messages(), expected);
}

// Stops the run when a given percent is reported.
class StoppingSink : public test::RecordingSink {
 public:
  explicit StoppingSink(intptr_t at) : m_at(at) {}
  void notify(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
    RecordingSink::notify(msg, wParam, lParam);
    if (msg == WM_RUN_PROGRESS && lParam >= m_at) g_stopRequested.store(1);
  }

 private:
  intptr_t m_at;
};

TEST_F(LensReprojectionTest, AStopEndsTheReprojectionWithTheStopStatus) {
  for (const int portrait : {0, 1}) {
    g_errorStatus.Succeed();
    SetRunStateRunning();
    auto source = test::MakeGrey(150, 100, [](int x, int y) { return (x + y) % 200; });
    CRasterImage original;
    ASSERT_EQ(source->CopyTo(original), 1);
    std::vector<CDPoint> flags = {{10, 10}};
    StoppingSink sink(40);
    CLensModel model(&sink);
    CRasterImage destination;
    EXPECT_EQ(model.ProjectPhotoMode1(*source, destination, LensParameters{28.0, 5.0, 0, 0, kFilm35mm, 0, 5}, 4,
                                      flags.data(), 1, nullptr, 0, 0, portrait),
              0);
    EXPECT_EQ(g_errorStatus.GetCode(), kStatusStopped);
    EXPECT_EQ(g_errorStatus.GetImageNumber(), 4u);
    EXPECT_EQ(g_errorStatus.GetMessageText(), "");
    EXPECT_EQ(g_stopAcknowledged.load(), 1);
    EXPECT_EQ(g_warpingActive.load(), 0);
    const auto messages = sink.Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.back().msg, WM_RUN_STOPPED);
    EXPECT_EQ(messages[messages.size() - 2].lParam, 40);
    // The photo and its flags are given back unturned.
    ASSERT_EQ(source->Width(), 150);
    EXPECT_EQ(std::memcmp(source->Data(), original.Data(), original.ByteSize()), 0);
    EXPECT_EQ(flags[0], CDPoint(10, 10));
  }
}

TEST_F(LensReprojectionTest, FineTuningFromTheLensPageRunsOutsideARun) {
  SetRunStateIdle();  // the stop flag reads 1 outside runs
  g_fineTuningFromPage.store(1);
  auto source = test::MakeGrey(150, 100, [](int x, int) { return x; });
  test::RecordingSink sink;
  CLensModel model(&sink);
  CRasterImage destination;
  EXPECT_EQ(model.ProjectPhotoMode1(*source, destination, LensParameters{28.0, 0, 0, 0, kFilm35mm, 0, 0}, 1, nullptr, 0,
                                    nullptr, 0, 0, 0),
            1);
  EXPECT_FALSE(sink.Messages().empty());
  EXPECT_EQ(sink.Ids().back(), WM_RUN_PROGRESS);
}

TEST_F(LensReprojectionTest, ImpossibleLensesFailBeforeAnythingIsAllocated) {
  auto source = test::MakeGrey(150, 100, [](int x, int) { return x; });
  struct Case {
    double focal, tilt, mh, mv;
  };
  const double nan = std::nan(""), inf = INFINITY;
  const Case cases[] = {{0.0, 0, 0, 0},    {-28.0, 0, 0, 0},  {nan, 0, 0, 0},   {inf, 0, 0, 0},
                        {28.0, nan, 0, 0}, {28.0, 0, inf, 0}, {28.0, 0, 0, nan}};
  for (const Case& c : cases) {
    for (const int kind : {kSurfaceSphere, kSurfaceCylinder}) {
      g_errorStatus.Succeed();
      test::RecordingSink sink;
      CLensModel model(&sink);
      CRasterImage destination;
      std::vector<CDPoint> flags = {{10, 10}};
      const int status = kind == kSurfaceSphere
                             ? model.ProjectPhotoMode1(*source, destination,
                                                       LensParameters{c.focal, c.tilt, c.mh, c.mv, kFilm35mm, 0, 0}, 8,
                                                       flags.data(), 1, nullptr, 0, 0, 1)
                             : model.ProjectPhotoMode2(*source, destination,
                                                       LensParameters{c.focal, c.tilt, c.mh, c.mv, kFilm35mm, 0, 0}, 8,
                                                       flags.data(), 1, nullptr, 0, 0, 1);
      EXPECT_EQ(status, 0) << c.focal << " " << c.tilt << " " << c.mh << " " << c.mv;
      EXPECT_EQ(g_errorStatus.GetCode(), kStatusUnknown);
      EXPECT_EQ(g_errorStatus.GetImageNumber(), 8u);
      EXPECT_FALSE(destination.IsLoaded());
      EXPECT_TRUE(sink.Messages().empty());  // no row was started
      EXPECT_EQ(g_warpingActive.load(), 0);
      EXPECT_EQ(source->Width(), 150);
      EXPECT_EQ(flags[0], CDPoint(10, 10));
    }
    g_errorStatus.Succeed();
    CLensModel layout;
    std::vector<CDPoint> points = {{1, 1}};
    EXPECT_EQ(layout.LayoutCanvas(150, 100, LensParameters{c.focal, c.tilt, c.mh, c.mv, kFilm35mm, 0, 0}, points.data(),
                                  1, kSurfaceSphere, 0),
              0);
  }
  g_errorStatus.Succeed();
}

}  // namespace
}  // namespace rovane
