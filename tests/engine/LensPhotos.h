// Photos for the lens tests, taken by the synthetic scenes' pinhole camera
// inside their textured sphere: lenses given as a "35 mm" focal length, angles
// in degrees, each pixel sampled at its centre as the lens model reads it.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/RasterImage.h"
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

}  // namespace rovane::test
