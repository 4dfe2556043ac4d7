// Projects for the photo-turn benchmark (bench/photo_turn.sh): the sample
// Photo Stitching project placed automatically, once with its rotation
// option as it stands, so that the refinement tries a turn beside the shift,
// and once with the rotation option at 0, the shift alone.
//
//   bench_phototurn SAMPLES-DIR
//
// Reads SAMPLES-DIR/PhotoStitching.rvp (as rovane-make-samples writes it) and
// writes PhotoStitching_turn.rvp and PhotoStitching_shift.rvp beside it.
#include <cstdio>
#include <string>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "core/ProjectFile.h"

using namespace rovane;

namespace {

bool SaveVariant(CProject& project, const std::string& path, double rotationLimit) {
  project.m_autoStitch = 0;
  project.m_rotationLimit = rotationLimit;
  ArchiveError error;
  if (SaveProjectFile(path, project, error) != g_errorStatus.SuccessValue()) {
    std::fprintf(stderr, "bench_phototurn: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_phototurn SAMPLES-DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  CProject project;
  ArchiveError error;
  if (LoadProjectFile(dir + "/PhotoStitching.rvp", project, error) != g_errorStatus.SuccessValue()) {
    std::fprintf(stderr, "bench_phototurn: cannot read %s/PhotoStitching.rvp\n", dir.c_str());
    return 1;
  }
  const double asItStands = project.m_rotationLimit;
  std::printf("rotation option %.1f degrees: a turn of up to %.1f degrees is tried\n", asItStands,
              asItStands < 2.0 ? asItStands : 2.0);
  return SaveVariant(project, dir + "/PhotoStitching_turn.rvp", asItStands) &&
                 SaveVariant(project, dir + "/PhotoStitching_shift.rvp", 0.0)
             ? 0
             : 1;
}
