// The frame of the whole-run tests: a fresh project before each test, the
// project, the run's working copy and the error status cleared after it, and
// the run started the way the worker thread starts it.
#pragma once

#include <gtest/gtest.h>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "core/RunState.h"
#include "engine/ProjectRun.h"
#include "platform/ImageCodec.h"
#include "samples/SyntheticScenes.h"
#include "support/TestSupport.h"

namespace rovane::test {

// Runs the current project as the worker does: the run state set to running,
// then the run procedure. Its return value.
inline unsigned RunAsWorker(RunSink* sink) {
  SetRunStateRunning();
  return RunProjectThreadProc(sink);
}

// Each test starts idle, outside batch mode, with an empty project.
template <class Base = ::testing::Test>
class ProjectRunFixture : public Base {
 protected:
  void SetUp() override {
    g_errorStatus.Succeed();
    g_batchMode = 0;
    SetRunStateIdle();
    g_project.Clear();
  }
  void TearDown() override {
    SetRunStateIdle();
    g_project.Clear();
    g_runProject.Clear();
    g_errorStatus.Succeed();
  }
};

// A stitching run on this thread: each test starts with an empty project and
// the run state running, as the run's loops expect; Stitch() runs the current
// project and keeps the run object, its status and its sink.
class StitchRunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    g_errorStatus.Succeed();
    g_batchMode = 0;
    g_project.Clear();
    SetRunStateRunning();
  }
  void TearDown() override {
    SetRunStateIdle();
    g_project.Clear();
    g_runProject.Clear();
    g_errorStatus.Succeed();
  }

  // Runs the current project's stitching on this thread; the result, or null.
  std::unique_ptr<CRasterImage> Stitch() {
    run = std::make_unique<CProjectRun>(&sink);
    status = run->RunStitching();
    return run->TakeResult();
  }

  // A Photo Stitching project of the photos (saved losslessly) on surface
  // `projection` (1 sphere, 2 cylinder), with their camera's lens.
  void MakePhotoProject(const std::vector<synthetic::Photo>& photos, int projection, int autoStitch) {
    g_project.m_type = kTypePhotoStitching;
    g_project.m_projectionType = projection;
    g_project.m_autoStitch = autoStitch;
    const synthetic::PinholeCamera& camera = photos.front().camera;
    g_project.m_focalLength = synthetic::FocalLengthMm(camera.focal, camera.width);
    ASSERT_TRUE(synthetic::WritePhotoProject(photos, dir.path().string(), kFormatPNG, ".png", g_project));
  }

  // The run failed with `code` at image `number` and left no result.
  void ExpectFailedAt(int code, uint32_t number, const std::unique_ptr<CRasterImage>& result) const {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(g_errorStatus.GetCode(), code);
    EXPECT_EQ(g_errorStatus.GetImageNumber(), number);
    EXPECT_EQ(result, nullptr);
  }

  ScratchDir dir;
  RecordingSink sink;
  std::unique_ptr<CProjectRun> run;
  int status = 0;
};

}  // namespace rovane::test
