// Generated scenes with known geometry, for the stitching tests, the sample
// projects and the benchmarks: a textured plane cut into an Image Stitching
// grid of tiles (turned and shifted as asked) with exact flags, and photos
// taken by a pinhole camera turning about its centre inside a textured
// sphere, with exact flags. Everything the stitcher should recover is known.
//
// Positions follow the engine's convention: x to the right, y counted from the
// bottom of a picture. Flags are stored as a project holds them: y counted
// from the top.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Project.h"
#include "core/RasterImage.h"
#include "registration/Geometry.h"

namespace rovane::synthetic {

// A smooth picture with detail at several scales, defined on the whole plane,
// its values kept between 16 and 239 (never the no-data white).
class Texture {
 public:
  enum class Style {
    kPlain,      // coloured waves and spots
    kMap,        // a relief map with contour lines and a graticule
    kLandscape,  // sky with clouds above a hilly horizon at y = 0, fields below
  };
  // `scale` stretches every feature (1: details of 12 to 60 pixels).
  explicit Texture(uint32_t seed = 1, double scale = 1.0, Style style = Style::kPlain);
  // Channel 0 red, 1 green, 2 blue; a grey picture uses channel 1.
  double Value(double x, double y, int channel) const;
  uint8_t Byte(double x, double y, int channel) const;

 private:
  struct Wave {
    double kx, ky, phase, amplitude;
  };
  double Height(double x, double y, int channel) const;
  std::vector<Wave> m_waves;
  double m_scale;
  Style m_style;
  uint32_t m_seed;
};

// Fills `image` (already created) with the texture seen through `toPlane`,
// which gives the plane position of each pixel (column, row from the bottom).
template <typename ToPlane>
void Paint(CRasterImage& image, const Texture& texture, ToPlane toPlane);

// ------------------------------------------------------------ grids of tiles

struct GridOptions {
  int rows = 2;
  int columns = 3;
  int tileWidth = 160;
  int tileHeight = 120;
  double overlap = 0.3;  // share of a tile that overlaps its neighbour
  bool colour = true;
  double maxTurnDegrees = 0;  // each tile but the first turned by up to this
  double maxShift = 0;        // and its centre moved by up to this (pixels)
  bool wholePixels = true;    // shifts rounded to whole pixels
  uint32_t seed = 7;
};

struct GridTile {
  int number = 0;
  int row = 0;       // from 0 at the top
  int column = 0;    // from 1 at the left
  double angle = 0;  // radians, counter-clockwise from tile to original
  CDPoint centre;    // the tile's centre on the original
  int width = 0, height = 0;
  std::unique_ptr<CRasterImage> image;
  CDPointValue flags[4];  // y from the top, as a project holds them

  // Tile position to original position and back (both y from the bottom).
  CDPoint ToOriginal(CDPoint p) const;
  CDPoint FromOriginal(CDPoint p) const;
  // The tile's corners (0,0), (W,0), (0,H), (W,H) on the original.
  CQuad OriginalQuad() const;
};

struct CutGrid {
  int width = 0, height = 0;  // the original region the tiles cover
  std::unique_ptr<CRasterImage> original;
  std::vector<GridTile> tiles;
};

// Cuts a grid from the texture. Flags sit where a project's pairing expects
// them: point k of every tile around one meeting point of four tiles (or two
// on the border) is that same point of the original.
CutGrid CutGridMosaic(const Texture& texture, const GridOptions& options);

// --------------------------------------------------------- pinhole photos

// A pinhole camera at the centre of the scene sphere, turned by `yaw`
// (radians, positive to the right) about the vertical axis and tilted upwards
// by `tilt` (radians).
struct PinholeCamera {
  int width = 240;
  int height = 180;
  double focal = 200;  // pixels
  double yaw = 0;
  double tilt = 0;
  // The photo position (absolute, y from the bottom) of a direction, and back.
  CDPoint PhotoPoint(double longitude, double latitude) const;
  void Direction(CDPoint photo, double& longitude, double& latitude) const;
};

// The scene on the sphere: the texture at (longitude, latitude) x `radius`.
struct SphereScene {
  Texture texture;
  double radius = 200;  // pixels per radian of the texture
  double Value(double longitude, double latitude, int channel) const {
    return texture.Value(longitude * radius, latitude * radius, channel);
  }
};

struct Photo {
  int number = 0;
  PinholeCamera camera;
  std::unique_ptr<CRasterImage> image;
  CDPointValue flags[4];
};

// Photos of a row turned by `yawStep` each, with flags at a quarter of the
// height above and below the middle of each overlap.
std::vector<Photo> ShootPhotoRow(const SphereScene& scene, const PinholeCamera& first, int count, double yawStep,
                                 bool colour);

// The focal length in millimetres of a "35 mm" lens that gives `focalPixels`
// on a landscape photo `width` pixels wide.
inline double FocalLengthMm(double focalPixels, int width) { return focalPixels * 36.0 / width; }

// ------------------------------------------------------------ projects

// Writes each tile or photo into `folder` as <prefix><number><extension>
// (format code and extension, e.g. 75 and ".png") and fills `project`: its
// images with numbers, absolute paths, sizes and four flags each. Other
// values are left as they are.
bool WriteGridProject(const CutGrid& grid, const std::string& folder, int format, const std::string& extension,
                      CProject& project, int qualityFactor = 2, const std::string& prefix = "image");
bool WritePhotoProject(const std::vector<Photo>& photos, const std::string& folder, int format,
                       const std::string& extension, CProject& project, int qualityFactor = 2,
                       const std::string& prefix = "image");

// -------------------------------------------------------------- template

template <typename ToPlane>
void Paint(CRasterImage& image, const Texture& texture, ToPlane toPlane) {
  const int w = image.Width(), h = image.Height();
  const bool grey = image.IsGrey();
#pragma omp parallel for schedule(dynamic, 16)
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const CDPoint p = toPlane(x, y);
      uint8_t* px = image.PixelFromBottom(x, y);
      if (grey) {
        px[0] = texture.Byte(p.x, p.y, 1);
      } else {
        px[0] = texture.Byte(p.x, p.y, 2);
        px[1] = texture.Byte(p.x, p.y, 1);
        px[2] = texture.Byte(p.x, p.y, 0);
      }
    }
  }
}

}  // namespace rovane::synthetic
