#include "samples/SyntheticScenes.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "core/ErrorStatus.h"

namespace rovane::synthetic {

namespace {

constexpr double kPi = 3.14159265358979323846;

uint8_t ToByte(double v) { return static_cast<uint8_t>(std::clamp(v, 16.0, 239.0) + 0.5); }

}  // namespace

// ------------------------------------------------------------ texture

Texture::Texture(uint32_t seed, double scale, Style style) : m_scale(scale), m_style(style), m_seed(seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Incommensurate wavelengths in directions spread round the circle: no two
  // places within a search range look alike, and no direction dominates.
  const double wavelengths[] = {13.0, 17.3, 23.1, 31.7, 41.9, 53.3, 67.1, 173.0, 291.0};
  const double amplitudes[] = {9.0, 10.0, 11.0, 11.0, 10.0, 9.0, 8.0, 10.0, 9.0};
  for (int i = 0; i < 9; ++i) {
    const double direction = (std::fmod(i * 0.6180339887, 1.0) + 0.1 * unit(random)) * kPi;
    const double k = 2.0 * kPi / (wavelengths[i] * scale);
    m_waves.push_back({k * std::cos(direction), k * std::sin(direction), unit(random) * 2.0 * kPi, amplitudes[i]});
  }
}

namespace {

// A well-mixed 64-bit hash of a cell and a seed.
uint64_t Mix(int64_t a, int64_t b, uint64_t seed) {
  uint64_t z = static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(b) * 0xC2B2AE3D27D4EB4Full ^
               seed * 0x165667B19E3779F9ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Unit(uint64_t h, int part) { return static_cast<double>((h >> (part * 10)) & 1023) / 1023.0; }

}  // namespace

double Texture::Height(double x, double y, int channel) const {
  double v = 0.0;
  int i = 0;
  for (const Wave& w : m_waves) {
    v += w.amplitude * std::sin(w.kx * x + w.ky * y + w.phase + 1.3 * channel * (i % 3 + 1));
    ++i;
  }
  // Round spots, one in each cell of a grid, placed and sized by a hash of
  // the cell: detail in every direction, everywhere on the plane.
  const double cell = 40.0 * m_scale;
  const auto cx = static_cast<int64_t>(std::floor(x / cell)), cy = static_cast<int64_t>(std::floor(y / cell));
  for (int64_t j = cy - 1; j <= cy + 1; ++j) {
    for (int64_t k = cx - 1; k <= cx + 1; ++k) {
      const uint64_t h = Mix(k, j, m_seed);
      const double bx = (k + Unit(h, 0)) * cell, by = (j + Unit(h, 1)) * cell;
      const double r = (3.0 + 9.0 * Unit(h, 2)) * m_scale;
      const double dx = x - bx, dy = y - by, d2 = dx * dx + dy * dy;
      if (d2 > 9.0 * r * r) continue;
      const double amplitude = (Unit(h, 3) - 0.5) * 90.0 + (Unit(h, 4) - 0.5) * 30.0 * (channel - 1);
      v += amplitude * std::exp(-0.5 * d2 / (r * r));
    }
  }
  return v;
}

double Texture::Value(double x, double y, int channel) const {
  if (m_style == Style::kPlain) return 128.0 + Height(x, y, channel);
  if (m_style == Style::kLandscape) {
    // The horizon rolls with the long waves; clouds are the texture's spots
    // and waves seen through a soft threshold.
    const double horizon = 0.35 *
                           (m_waves[7].amplitude * std::sin(m_waves[7].kx * x + m_waves[7].phase) +
                            m_waves[8].amplitude * std::sin(m_waves[8].kx * x * 0.7 + m_waves[8].phase)) *
                           m_scale;
    const double h = Height(x, y, 0);
    if (y > horizon) {
      static const double kSky[3] = {95, 150, 225};
      const double cloud = std::clamp((h + 10.0) / 40.0, 0.0, 1.0);
      const double height = std::min(1.0, (y - horizon) / (60.0 * m_scale));
      return kSky[channel] * (0.85 + 0.15 * height) * (1.0 - cloud) + 215.0 * cloud;
    }
    static const double kFields[3][3] = {{70, 120, 50}, {130, 150, 60}, {110, 85, 55}};
    const int field = static_cast<int>(std::fabs(std::floor(Height(x * 0.2, y * 0.2, 2) / 25.0))) % 3;
    const double shade = 0.75 + 0.25 * std::clamp(0.5 + h / 60.0, 0.0, 1.0);
    return kFields[field][channel] * shade * (0.8 + 0.2 * std::min(1.0, (horizon - y) / (40.0 * m_scale)));
  }
  // A relief map: water, lowland, hills and rock by height, contour lines
  // every 12 levels and a graticule every 400 pixels.
  const double h = 128.0 + Height(x, y, 0);
  static const double kLevels[] = {95.0, 130.0, 165.0, 400.0};
  static const double kColours[4][3] = {{40, 90, 180}, {70, 150, 70}, {160, 130, 80}, {215, 210, 200}};
  int band = 0;
  while (h > kLevels[band]) ++band;
  double v = kColours[band][channel] + 0.35 * (h - 128.0);
  const double contour = std::fmod(h + 1000.0, 12.0);
  if (band > 0 && contour < 1.2) v *= 0.6;
  const double gx = std::fmod(std::fabs(x / m_scale), 400.0), gy = std::fmod(std::fabs(y / m_scale), 400.0);
  if (gx < 1.5 || gy < 1.5) v = 0.5 * v + 20.0;
  return v;
}

uint8_t Texture::Byte(double x, double y, int channel) const { return ToByte(Value(x, y, channel)); }

// ------------------------------------------------------------ grids

CDPoint GridTile::ToOriginal(CDPoint p) const {
  const double c = std::cos(angle), s = std::sin(angle);
  const double x = p.x - width / 2.0, y = p.y - height / 2.0;
  return {c * x - s * y + centre.x, s * x + c * y + centre.y};
}

CDPoint GridTile::FromOriginal(CDPoint p) const {
  const double c = std::cos(angle), s = std::sin(angle);
  const double x = p.x - centre.x, y = p.y - centre.y;
  return {c * x + s * y + width / 2.0, -s * x + c * y + height / 2.0};
}

CQuad GridTile::OriginalQuad() const {
  const double w = width, h = height;
  return CQuad(ToOriginal({0, 0}), ToOriginal({w, 0}), ToOriginal({0, h}), ToOriginal({w, h}));
}

CutGrid CutGridMosaic(const Texture& texture, const GridOptions& o) {
  CutGrid grid;
  const int stepX = static_cast<int>(o.tileWidth * (1.0 - o.overlap) + 0.5);
  const int stepY = static_cast<int>(o.tileHeight * (1.0 - o.overlap) + 0.5);
  grid.width = o.tileWidth + (o.columns - 1) * stepX;
  grid.height = o.tileHeight + (o.rows - 1) * stepY;
  grid.original = std::make_unique<CRasterImage>();
  grid.original->Create(grid.width, grid.height, o.colour);
  Paint(*grid.original, texture, [](int x, int y) { return CDPoint(x, y); });

  std::mt19937 random(o.seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // Tile (row r, column c) nominally has its bottom-left corner at
  // ((c - 1) stepX, height - tileHeight - r stepY): row 0 is at the top.
  for (int r = 0; r < o.rows; ++r) {
    for (int c = 1; c <= o.columns; ++c) {
      GridTile t;
      t.number = r * 100 + c;
      t.row = r;
      t.column = c;
      t.width = o.tileWidth;
      t.height = o.tileHeight;
      const bool first = r == 0 && c == 1;
      double dx = first ? 0.0 : unit(random) * o.maxShift, dy = first ? 0.0 : unit(random) * o.maxShift;
      if (o.wholePixels) {
        dx = std::round(dx);
        dy = std::round(dy);
      }
      t.angle = first ? 0.0 : unit(random) * o.maxTurnDegrees * kPi / 180.0;
      t.centre = {(c - 1) * stepX + o.tileWidth / 2.0 + dx,
                  grid.height - o.tileHeight - r * stepY + o.tileHeight / 2.0 + dy};
      t.image = std::make_unique<CRasterImage>();
      const int left = static_cast<int>(t.centre.x - t.width / 2.0);
      const int bottom = static_cast<int>(t.centre.y - t.height / 2.0);
      if (t.angle == 0.0 && o.wholePixels && left >= 0 && bottom >= 0 && left + t.width <= grid.width &&
          bottom + t.height <= grid.height) {
        // An upright tile on whole pixels is a piece of the original.
        const int top = grid.height - bottom - t.height;
        grid.original->CopyRect(*t.image, -top, -bottom, -left, -(grid.width - left - t.width));
      } else {
        t.image->Create(t.width, t.height, o.colour);
        Paint(*t.image, texture, [&t](int x, int y) { return t.ToOriginal({double(x), double(y)}); });
      }
      grid.tiles.push_back(std::move(t));
    }
  }

  // Meeting points: column boundary C (1 .. columns + 1) and row boundary R
  // (0 .. rows), in the middle of the overlaps, or a fifth of a tile inside
  // the outer border. The flag index of a meeting point follows the parity
  // of R and C, so that every tile has its four corners' points as flags 0 to 3.
  auto meetX = [&](int C) {
    if (C == 1) return 0.2 * o.tileWidth;
    if (C == o.columns + 1) return grid.width - 0.2 * o.tileWidth;
    return (C - 1) * stepX + 0.5 * (o.tileWidth - stepX);
  };
  auto meetY = [&](int R) {  // from the top, then turned to y from the bottom
    double top;
    if (R == 0) {
      top = 0.2 * o.tileHeight;
    } else if (R == o.rows) {
      top = grid.height - 0.2 * o.tileHeight;
    } else {
      top = (R - 1) * stepY + stepY + 0.5 * (o.tileHeight - stepY);
    }
    return grid.height - top;
  };
  for (GridTile& t : grid.tiles) {
    for (int R = t.row; R <= t.row + 1; ++R) {
      for (int C = t.column; C <= t.column + 1; ++C) {
        const int k = (R % 2 ? 2 : 0) + (C % 2 == 0 ? 1 : 0);
        const CDPoint p = t.FromOriginal({meetX(C), meetY(R)});
        t.flags[k] = {p.x, t.height - p.y};
      }
    }
  }
  return grid;
}

// ------------------------------------------------------------ photos

CDPoint PinholeCamera::PhotoPoint(double longitude, double latitude) const {
  const double theta = longitude - yaw;
  if (tilt == 0) {
    const double x = focal * std::tan(theta);
    const double y = focal * std::tan(latitude) / std::cos(theta);
    return {x + width / 2.0, y + height / 2.0};
  }
  // The direction in the camera's own frame: right, up, ahead.
  const double dx = std::sin(theta) * std::cos(latitude), dy = std::sin(latitude);
  const double dz = std::cos(theta) * std::cos(latitude);
  const double up = dy * std::cos(tilt) - dz * std::sin(tilt), ahead = dy * std::sin(tilt) + dz * std::cos(tilt);
  return {focal * dx / ahead + width / 2.0, focal * up / ahead + height / 2.0};
}

void PinholeCamera::Direction(CDPoint photo, double& longitude, double& latitude) const {
  const double x = photo.x - width / 2.0, y = photo.y - height / 2.0;
  if (tilt == 0) {
    longitude = yaw + std::atan2(x, focal);
    latitude = std::atan2(y, std::hypot(x, focal));
    return;
  }
  const double vertical = y * std::cos(tilt) + focal * std::sin(tilt);
  const double ahead = focal * std::cos(tilt) - y * std::sin(tilt);
  longitude = yaw + std::atan2(x, ahead);
  latitude = std::atan2(vertical, std::hypot(x, ahead));
}

std::vector<Photo> ShootPhotoRow(const SphereScene& scene, const PinholeCamera& first, int count, double yawStep,
                                 bool colour) {
  std::vector<Photo> photos;
  for (int i = 0; i < count; ++i) {
    Photo photo;
    photo.number = i + 1;
    photo.camera = first;
    photo.camera.yaw = first.yaw + i * yawStep;
    photo.image = std::make_unique<CRasterImage>();
    photo.image->Create(first.width, first.height, colour);
    const PinholeCamera cam = photo.camera;
    Paint(*photo.image, scene.texture, [&](int x, int y) {
      double lon, lat;
      cam.Direction({double(x), double(y)}, lon, lat);
      return CDPoint(lon * scene.radius, lat * scene.radius);
    });
    photos.push_back(std::move(photo));
  }
  // Meeting points between photos i and i + 1 in the middle of their overlap,
  // a quarter of the half field above and below the horizon; the outer ones
  // a fifth of the field inside the ends. Indices as along a grid's first row.
  const double halfField = std::atan2(first.width / 2.0, first.focal);
  const double latitude = 0.5 * std::atan2(first.height / 2.0, first.focal);
  auto meetLongitude = [&](int C) {  // boundary C between photo C - 1 and C (1-based)
    if (C == 1) return first.yaw - 0.6 * halfField;
    if (C == count + 1) return first.yaw + (count - 1) * yawStep + 0.6 * halfField;
    return first.yaw + (C - 1.5) * yawStep;
  };
  for (int i = 0; i < count; ++i) {
    Photo& p = photos[i];
    const int column = i + 1;
    for (int R = 0; R <= 1; ++R) {
      for (int C = column; C <= column + 1; ++C) {
        const int k = (R ? 2 : 0) + (C % 2 == 0 ? 1 : 0);
        const CDPoint q = p.camera.PhotoPoint(meetLongitude(C), R == 0 ? latitude : -latitude);
        p.flags[k] = {q.x, p.camera.height - q.y};
      }
    }
  }
  return photos;
}

// ------------------------------------------------------------ projects

namespace {

bool AddImage(CProject& project, const CRasterImage& image, int number, const CDPointValue* flags,
              const std::string& folder, int format, const std::string& extension, int qualityFactor,
              const std::string& prefix) {
  const std::string name = prefix + std::to_string(number) + extension;
  const std::string path = (std::filesystem::path(folder) / name).string();
  CRasterImage copy;
  if (image.CopyTo(copy) != 1) return false;
  if (copy.SaveToFile(path, format, copy.BitsPerPixel(), qualityFactor, 0, 0, 2) != 1) {
    g_errorStatus.Succeed();
    return false;
  }
  auto record = std::make_unique<CImage>();
  record->m_number = number;
  record->m_path = std::filesystem::absolute(path).string();
  record->m_name = name;
  record->SetSize(image.Width(), image.Height());
  record->m_flagCount = 4;
  for (int k = 0; k < 4; ++k) record->m_flagsA[k] = flags[k];
  project.AddImage(std::move(record));
  return true;
}

}  // namespace

bool WriteGridProject(const CutGrid& grid, const std::string& folder, int format, const std::string& extension,
                      CProject& project, int qualityFactor, const std::string& prefix) {
  for (const GridTile& t : grid.tiles)
    if (!AddImage(project, *t.image, t.number, t.flags, folder, format, extension, qualityFactor, prefix)) return false;
  return true;
}

bool WritePhotoProject(const std::vector<Photo>& photos, const std::string& folder, int format,
                       const std::string& extension, CProject& project, int qualityFactor, const std::string& prefix) {
  for (const Photo& p : photos)
    if (!AddImage(project, *p.image, p.number, p.flags, folder, format, extension, qualityFactor, prefix)) return false;
  return true;
}

}  // namespace rovane::synthetic
