// Data for the stitching benchmark (bench/run_stitch_bench.sh): a 3 x 3 Image
// Stitching mosaic of 12 MP JPEG tiles cut from one generated map with 30 %
// overlaps, and a row of six 12 MP JPEG photos of a generated landscape taken
// 30 degrees apart; each as a project with flags and as one placed
// automatically. Also writes what the peers need: the tiles' placements
// for Hugin and the photo list for OpenCV.
//
//   bench_stitch --prepare DIR
//   bench_stitch --mosaic N DIR
//   bench_stitch --photos DIR
//
// --mosaic writes only an N x N mosaic of the same tiles, with flags, and
// --photos only the row of photos, for bench/scaling.sh.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "core/ProjectFile.h"
#include "platform/ImageCodec.h"
#include "samples/SyntheticScenes.h"

using namespace rovane;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kJpegQuality = 12;  // libjpeg quality 95

bool SaveProject(CProject& project, const std::string& path, int autoStitch) {
  project.m_autoStitch = autoStitch;
  ArchiveError error;
  if (SaveProjectFile(path, project, error) != g_errorStatus.SuccessValue()) {
    std::fprintf(stderr, "bench_stitch: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool PrepareMosaic(const std::string& dir, int size = 3) {
  synthetic::GridOptions options;
  options.rows = size;
  options.columns = size;
  options.tileWidth = 4000;
  options.tileHeight = 3000;
  options.overlap = 0.3;
  const synthetic::CutGrid grid =
      synthetic::CutGridMosaic(synthetic::Texture(4711, 9.0, synthetic::Texture::Style::kMap), options);
  CProject project;
  project.Clear();
  project.m_type = kTypeImageStitching;
  if (!synthetic::WriteGridProject(grid, dir, kFormatJPEG, ".jpg", project, kJpegQuality, "tile_")) return false;
  if (!SaveProject(project, dir + "/mosaic_flags.rvp", 2) || !SaveProject(project, dir + "/mosaic_auto.rvp", 0))
    return false;
  // For Hugin: the canvas, then each tile's file and the position of its
  // centre on the canvas, x to the right and y downwards from the top left.
  FILE* f = std::fopen((dir + "/placements.txt").c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "%d %d\n", grid.width, grid.height);
  for (const synthetic::GridTile& t : grid.tiles)
    std::fprintf(f, "tile_%d.jpg %d %d %.3f %.3f\n", t.number, t.width, t.height, t.centre.x, grid.height - t.centre.y);
  return std::fclose(f) == 0;
}

bool PreparePhotos(const std::string& dir) {
  synthetic::SphereScene scene{synthetic::Texture(815, 6.0, synthetic::Texture::Style::kLandscape), 3300.0};
  synthetic::PinholeCamera camera;
  camera.width = 4000;
  camera.height = 3000;
  camera.focal = 3300.0;
  camera.yaw = -75.0 * kPi / 180.0;
  const auto photos = synthetic::ShootPhotoRow(scene, camera, 6, 30.0 * kPi / 180.0, true);
  CProject project;
  project.Clear();
  project.m_type = kTypePhotoStitching;
  project.m_projectionType = 1;
  project.m_arrangement = 0;
  project.m_focalLength = synthetic::FocalLengthMm(camera.focal, camera.width);
  if (!synthetic::WritePhotoProject(photos, dir, kFormatJPEG, ".jpg", project, kJpegQuality, "photo_")) return false;
  return SaveProject(project, dir + "/photos_flags.rvp", 2) && SaveProject(project, dir + "/photos_auto.rvp", 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--mosaic") == 0) {
    const int size = std::atoi(argv[2]);
    if (size < 1 || size > 99) return 2;
    const std::string dir = std::filesystem::absolute(argv[3]).string();
    std::filesystem::create_directories(dir);
    return PrepareMosaic(dir, size) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--photos") == 0) {
    const std::string dir = std::filesystem::absolute(argv[2]).string();
    std::filesystem::create_directories(dir);
    return PreparePhotos(dir) ? 0 : 1;
  }
  if (argc != 3 || std::strcmp(argv[1], "--prepare") != 0) {
    std::fprintf(stderr, "usage: bench_stitch --prepare DIR | --mosaic N DIR | --photos DIR\n");
    return 2;
  }
  const std::string dir = std::filesystem::absolute(argv[2]).string();
  std::filesystem::create_directories(dir + "/mosaic");
  std::filesystem::create_directories(dir + "/photos");
  if (!PrepareMosaic(dir + "/mosaic") || !PreparePhotos(dir + "/photos")) return 1;
  return 0;
}
