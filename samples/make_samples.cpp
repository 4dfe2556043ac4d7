// Writes two sample projects into a folder: an Image Stitching project of six
// overlapping JPEG tiles cut from a generated relief map, and a Photo
// Stitching project of four photos taken by a pinhole camera turning inside a
// generated scene, both with flags placed where their images meet.
//
//   rovane-make-samples FOLDER
//
// Run either with: Rovane FOLDER/ImageStitching.rvp RESULT.jpg /f:jpg
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "core/ProjectFile.h"
#include "platform/ImageCodec.h"
#include "samples/SyntheticScenes.h"

namespace {

using namespace rovane;

constexpr double kPi = 3.14159265358979323846;
constexpr int kJpegQuality = 25;  // about 90 on libjpeg's scale

bool Save(const CProject& project, const std::string& path) {
  ArchiveError error;
  if (SaveProjectFile(path, project, error) != g_errorStatus.SuccessValue()) {
    std::fprintf(stderr, "rovane-make-samples: cannot write %s: %s\n", path.c_str(),
                 error.IsError() ? error.text.c_str() : g_errorStatus.GetMessageText().c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

// A 2 x 3 mosaic of 1700 x 1200 tiles (2 MP each) with 30 % overlaps, two
// flags per pair.
bool MakeImageStitching(const std::string& folder) {
  synthetic::GridOptions options;
  options.rows = 2;
  options.columns = 3;
  options.tileWidth = 1700;
  options.tileHeight = 1200;
  options.overlap = 0.3;
  const synthetic::CutGrid grid =
      synthetic::CutGridMosaic(synthetic::Texture(2024, 5.0, synthetic::Texture::Style::kMap), options);
  CProject project;
  project.Clear();
  project.m_type = kTypeImageStitching;
  project.m_autoStitch = 2;
  if (!synthetic::WriteGridProject(grid, folder, kFormatJPEG, ".jpg", project, kJpegQuality, "map_")) {
    std::fprintf(stderr, "rovane-make-samples: cannot write the map tiles into %s\n", folder.c_str());
    return false;
  }
  return Save(project, (std::filesystem::path(folder) / "ImageStitching.rvp").string());
}

// Four 2400 x 1600 photos (3.8 MP) turned by 30 degrees each, stitched on
// the sphere with two flags per pair.
bool MakePhotoStitching(const std::string& folder) {
  synthetic::SphereScene scene{synthetic::Texture(77, 4.0, synthetic::Texture::Style::kLandscape), 2000.0};
  synthetic::PinholeCamera camera;
  camera.width = 2400;
  camera.height = 1600;
  camera.focal = 2000.0;
  camera.yaw = -45.0 * kPi / 180.0;
  const auto photos = synthetic::ShootPhotoRow(scene, camera, 4, 30.0 * kPi / 180.0, true);
  CProject project;
  project.Clear();
  project.m_type = kTypePhotoStitching;
  project.m_autoStitch = 2;
  project.m_projectionType = 1;
  project.m_arrangement = 0;
  project.m_filmFormat = 0;
  project.m_focalLength = synthetic::FocalLengthMm(camera.focal, camera.width);
  if (!synthetic::WritePhotoProject(photos, folder, kFormatJPEG, ".jpg", project, kJpegQuality, "photo_")) {
    std::fprintf(stderr, "rovane-make-samples: cannot write the photos into %s\n", folder.c_str());
    return false;
  }
  return Save(project, (std::filesystem::path(folder) / "PhotoStitching.rvp").string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rovane-make-samples FOLDER\n");
    return 2;
  }
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(argv[1], ec);
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "rovane-make-samples: cannot use the folder %s\n", argv[1]);
    return 1;
  }
  const bool ok = MakeImageStitching(folder.string()) && MakePhotoStitching(folder.string());
  return ok ? 0 : 1;
}
