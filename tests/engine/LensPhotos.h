// Photos for the lens tests, taken by the synthetic scenes' pinhole camera
// inside their textured sphere: lenses given as a "35 mm" focal length, angles
// in degrees, each pixel sampled at its centre as the lens model reads it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Project.h"
#include "core/RasterImage.h"
#include "platform/ImageCodec.h"
#include "samples/SyntheticScenes.h"

namespace rovane::test {

inline double Radians(double degrees) { return degrees * 0.017453292519943295; }

// The scene: the texture at about one pixel per pixel of the photos below.
inline synthetic::SphereScene LensScene(uint32_t seed = 7) { return {synthetic::Texture(seed), 320.0}; }

// A camera with a "35 mm" lens of `mm` (its long side is the 36 mm side).
inline synthetic::PinholeCamera LensCamera(double mm, double panDegrees, double tiltDegrees, int width, int height) {
  synthetic::PinholeCamera camera;
  camera.width = width;
  camera.height = height;
  camera.focal = std::max(width, height) * mm / 36.0;
  camera.yaw = Radians(panDegrees);
  camera.tilt = Radians(tiltDegrees);
  return camera;
}

inline std::unique_ptr<CRasterImage> Shoot(const synthetic::SphereScene& scene, const synthetic::PinholeCamera& camera,
                                           bool colour = false) {
  auto image = std::make_unique<CRasterImage>();
  image->Create(camera.width, camera.height, colour);
  synthetic::Paint(*image, scene.texture, [&](int x, int y) {
    double longitude, latitude;
    camera.Direction({x + 0.5, y + 0.5}, longitude, latitude);
    return CDPoint(longitude * scene.radius, latitude * scene.radius);
  });
  return image;
}

// The photo point (y from the bottom) of a direction in degrees; false when
// it lies off the photo.
inline bool PhotoPointOf(const synthetic::PinholeCamera& camera, double longitude, double latitude, CDPoint& p) {
  p = camera.PhotoPoint(Radians(longitude), Radians(latitude));
  return p.x >= 0 && p.x < camera.width && p.y >= 0 && p.y < camera.height;
}

// The flags a careful user puts on a Lens Wizard set of photos taken by
// `cameras` (2 or 3), y from the bottom: for two photos flags 0 to 6 on their
// overlap; for three, flags 4 to 7 of photos 1 and 2 on theirs and flags 0 to
// 3 of photos 2 and 3 on theirs. `direction(left, k, count)` gives the scene
// direction (longitude, latitude, degrees) of the k-th of `count` flags
// between photos `left` and `left` + 1. Flags not placed stay at `rest`.
// Returns the number of the first flag a photo does not show, or -1.
inline int PlaceLensWizardFlags(const std::vector<synthetic::PinholeCamera>& cameras,
                                const std::function<std::pair<double, double>(int, int, int)>& direction,
                                CDPoint rest, std::vector<std::array<CDPoint, kMaxFlags>>& flags) {
  flags.assign(cameras.size(), {});
  for (auto& set : flags) set.fill(rest);
  const auto place = [&](int left, int first, int count) {
    for (int k = 0; k < count; ++k) {
      const auto [longitude, latitude] = direction(left, k, count);
      if (!PhotoPointOf(cameras[left], longitude, latitude, flags[left][first + k]) ||
          !PhotoPointOf(cameras[left + 1], longitude, latitude, flags[left + 1][first + k]))
        return first + k;
    }
    return -1;
  };
  if (cameras.size() == 2) return place(0, 0, 7);
  const int failed = place(0, 4, 4);
  return failed >= 0 ? failed : place(1, 0, 4);
}

// Two colour photos of a 35 mm lens tilted 5 degrees, 30 degrees apart, of
// w x h pixels, saved in `folder` as photo1.bmp and photo2.bmp and added to
// `project` as images 1 and 2 with seven flags (y from the top) on the same
// scene points of their overlap. False when a flag falls off a photo or a
// photo cannot be saved.
inline bool AddTwoFlaggedPhotos(CProject& project, const std::string& folder, int w = 330, int h = 220) {
  const synthetic::SphereScene scene = LensScene(11);
  const synthetic::PinholeCamera cameras[2] = {LensCamera(35.0, 0, 5.0, w, h), LensCamera(35.0, 30.0, 5.0, w, h)};
  const double spread[7][2] = {{-6, -6}, {-3, 12}, {0, -2}, {3, 9}, {6, 0}, {-1, 4}, {4, -7}};
  for (int i = 0; i < 2; ++i) {
    auto photo = Shoot(scene, cameras[i], true);
    const std::string path = folder + "/photo" + std::to_string(i + 1) + ".bmp";
    if (photo->SaveToFile(path, kFormatBMP, 24, 0, 0, 0, 2) != 1) return false;
    auto record = std::make_unique<CImage>();
    record->m_number = i + 1;
    record->m_path = path;
    record->SetSize(w, h);
    record->m_flagCount = 7;
    for (int k = 0; k < 7; ++k) {
      CDPoint p;
      if (!PhotoPointOf(cameras[i], 15.0 + spread[k][0], 5.0 + spread[k][1], p)) return false;
      record->SetFlagA(k, {p.x, h - p.y});
    }
    project.AddImage(std::move(record));
  }
  return true;
}

}  // namespace rovane::test
