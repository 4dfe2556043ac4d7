// The run commands of the main window: Full Run, Preview Run and Stop, the
// result window, the completion messages, the memory check before a run, and
// the Lens Wizard's lens saved afterwards.
#include <sys/wait.h>

#include <QLabel>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/StockLens.h"
#include "engine/LensPhotos.h"
#include "imagewin/StatusBarWidget.h"
#include "samples/SyntheticScenes.h"
#include "shell/project/ProjectWindow.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

namespace fs = std::filesystem;
using test::DesktopTest;
using test::ProcessEventsFor;

// Exercises Full Run, Preview Run and Stop on the running main window. Each test starts the
// program and builds a project, and may replace the run function of a project type with
// SetRunFunction to control what the worker does. SlowRun and QuickRun run on the worker thread
// and reach the test only through atomics and the run's result. The test thread pumps events until
// the run controller reports no active run and Full Run is enabled again. TearDown stops and joins
// any worker, clears the run functions of types 0 to 5 and the run copy g_runProject, and unmarks
// the result window.
const char kRunDone[] = "The execution was successfully completed!";

// ------------------------------------------------- a slow run to stop

std::atomic<int> g_slowRunsStarted{0};
// Written by the worker and read by the test thread, hence atomic. g_slowRunsStarted counts
// SlowRun entries, so a second start can be detected; g_slowRunSawStop is set once a progress
// report is refused.
std::atomic<bool> g_slowRunSawStop{false};

// Reports progress until stopped (at most about ten seconds), then takes a
// while to unwind, as a run freeing large images does.
int SlowRun(CProjectRun& run) {
  ++g_slowRunsStarted;
  // Progress goes to the run's sink as WM_RUN_PROGRESS messages, which are what the status bar's
  // run pane shows.
  ProgressReporter progress(run.Sink(), WM_RUN_PROGRESS);
  // 2000 reports 5 ms apart make about ten seconds; i % 100 keeps the percent between 0 and 99.
  for (int i = 0; i < 2000; ++i) {
    // A report answered with anything but success means a stop was requested. The one-second sleep
    // keeps the run active after Stop, so the test can try starting another run meanwhile.
    if (progress.Report(1, i % 100) != g_errorStatus.SuccessValue()) {
      g_slowRunSawStop = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      return g_errorStatus.FailureValue();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Running out without a stop also ends in failure.
  return g_errorStatus.FailureValue();
}

// Ends at once with a small result.
int QuickRun(CProjectRun& run) {
  // An 8 by 6 result is set on the run and success returned, so the run ends at once with a result
  // to show.
  auto result = std::make_unique<CRasterImage>();
  result->Create(8, 6, false);
  run.SetResult(std::move(result));
  return g_errorStatus.Succeed();
}

class RunCommandsTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    g_slowRunsStarted = 0;
    g_slowRunSawStop = false;
    // The slow-run flags and the run state are reset, so a previous test's run cannot leak into
    // this one.
    SetRunStateIdle();
  }
  void TearDown() override {
    // Unmarks the result so shutting the program down asks no save question.
    if (app && frame().ResultFrame()) frame().ResultFrame()->Document().SetModifiedFlag(false);
    if (app) {
      // Stops and joins any worker still running before the run functions it may call are removed
      // below.
      RunController::RequestStop();
      frame().Runs().Join();
    }
    for (int type = 0; type < 6; ++type) SetRunFunction(type, nullptr);
    g_runProject.Clear();
    DesktopTest::TearDown();
  }

  bool Enabled(int id) { return frame().Action(id)->isEnabled(); }
  // Processes events until the worker has ended and the commands followed.
  bool WaitForRunEnd(int ms = 120000) {
    // Done when no run is active and Full Run is enabled again, or when the project is gone and
    // Full Run cannot enable. 30 ms more lets queued completion events arrive; the result reports
    // only whether the worker ended.
    ProcessEventsFor(
        ms, [&] { return !frame().Runs().IsRunActive() && (Enabled(kCmdFullRun) || g_project.m_type == kTypeNone); });
    ProcessEventsFor(30);
    return !frame().Runs().IsRunActive();
  }
  // A new Image Stitching project of a 1 x 2 grid cut from a texture, with flags.
  void TwoTileProject(int autoStitch = 2) {
    NewProject(NewProjectKind::ImageStitching);
    synthetic::GridOptions options;
    options.rows = 1;
    options.columns = 2;
    // A 1 by 2 grid cut from texture 5 is written as BMP files in the test folder and loaded into
    // g_project.
    const synthetic::CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(5), options);
    ASSERT_TRUE(synthetic::WriteGridProject(grid, dir.path(), kFormatBMP, ".bmp", g_project));
    g_project.m_autoStitch = autoStitch;
  }
  // The program with a two-tile project whose run goes on until stopped.
  void StartSlowRun() {
    // An ASSERT failing here ends only this helper, so callers check HasFatalFailure after it.
    ASSERT_EQ(Start(), -1);
    TwoTileProject();
    SetRunFunction(kTypeImageStitching, SlowRun);
    frame().RunCommand(kCmdFullRun);
    ProcessEventsFor(50);
    ASSERT_TRUE(frame().Runs().IsRunActive());
    ASSERT_TRUE(Enabled(kCmdStopRunning));
  }
  const CRasterImage* ResultBitmap() {
    return frame().ResultFrame() ? &frame().ResultFrame()->Document().Bitmap() : nullptr;
  }
  CZelStatusBarWidget& Bar() { return dynamic_cast<CZelStatusBarWidget&>(frame().StatusBar()); }
};

// Runs the real program on the command line; its exit code.
int RunBatch(const std::string& args) {
  // DISPLAY and WAYLAND_DISPLAY are removed so the program runs without a display; its output is
  // discarded and only the exit status is kept.
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(ROVANE_BINARY_DIR) + "/bin/Rovane " +
                          args + " >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  // An exit by signal, or any exit that is not normal, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RunCommandsTest, FullRunShowsTheResultTheCommandLineWrites) {
  ASSERT_EQ(Start(), -1);
  TwoTileProject();
  ASSERT_EQ(g_project.GetImageCount(), 2);
  ArchiveError error;
  // The project is saved to p.rvp so the command-line program can run the same project.
  ASSERT_EQ(SaveProjectFile(dir / "p.rvp", g_project, error), 1);
  ASSERT_TRUE(Enabled(kCmdFullRun));
  EXPECT_FALSE(Enabled(kCmdStopRunning));

  frame().RunCommand(kCmdFullRun);
  // Full Run and Preview Run are disabled as soon as the command starts, before the worker ends.
  EXPECT_FALSE(Enabled(kCmdFullRun));
  EXPECT_FALSE(Enabled(kCmdPreviewRun));
  EXPECT_TRUE(Bar().Model().IsShown(StatusBarModel::kRun));
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_TRUE(Enabled(kCmdFullRun));
  EXPECT_FALSE(Enabled(kCmdStopRunning));
  EXPECT_FALSE(Bar().Model().IsShown(StatusBarModel::kRun));
  EXPECT_EQ(notifier.Messages(), (std::vector<std::string>{kRunDone}));

  ASSERT_NE(frame().ResultFrame(), nullptr);
  // Opened as "... @ 100%", then fitted to its window.
  EXPECT_EQ(frame().ResultFrame()->windowTitle().toStdString().rfind("Resulting Image @ ", 0), 0u);
  // The new result window is modified and has no record.
  EXPECT_TRUE(frame().ResultFrame()->Document().IsModified());
  EXPECT_EQ(frame().ResultFrame()->Document().Record(), nullptr);

  // The same project run by the command-line program must give a result of the same size and kind,
  // and the same bytes row by row.
  ASSERT_EQ(RunBatch(dir / "p.rvp" + " " + dir / "r.bmp"), 0);
  CRasterImage batch;
  ASSERT_EQ(batch.LoadFromFile(dir / "r.bmp", 0, 0, 0, 0, false), 1);
  const CRasterImage* shown = ResultBitmap();
  ASSERT_EQ(shown->Width(), batch.Width());
  ASSERT_EQ(shown->Height(), batch.Height());
  ASSERT_EQ(shown->IsGrey(), batch.IsGrey());
  for (int y = 0; y < batch.Height(); ++y)
    ASSERT_EQ(std::memcmp(shown->Row(y), batch.Row(y), batch.RowBytes()), 0) << "row " << y;

  // The next Full Run closes that result without asking.
  frame().RunCommand(kCmdFullRun);
  EXPECT_EQ(frame().ResultFrame(), nullptr);
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_NE(frame().ResultFrame(), nullptr);
  frame().ResultFrame()->Document().SetModifiedFlag(false);
}

TEST_F(RunCommandsTest, PreviewRunSaysSoAndLeavesNoPreviewBehind) {
  ASSERT_EQ(Start(), -1);
  TwoTileProject();
  frame().RunCommand(kCmdPreviewRun);
  EXPECT_EQ(g_project.m_bPreview, 0);  // taken over by the run
  // The preview flag belongs to the run's copy g_runProject only.
  EXPECT_EQ(g_runProject.m_bPreview, 1);
  ASSERT_TRUE(WaitForRunEnd());
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_NE(notifier.Messages()[0].find("Press the \"Full Run\" button"), std::string::npos);
  EXPECT_EQ(g_project.m_bPreview, 0);
  frame().ResultFrame()->Document().SetModifiedFlag(false);

  // Refused by validation: no run, and no preview waiting for the next one.
  g_project.GetImage(1)->m_number = 3;
  notifier.log.clear();
  frame().RunCommand(kCmdPreviewRun);
  EXPECT_FALSE(frame().Runs().IsRunActive());
  EXPECT_EQ(g_project.m_bPreview, 0);
  EXPECT_EQ(notifier.log.size(), 1u);  // the numbering message
}

TEST_F(RunCommandsTest, DifferentPhotoSizesAnsweredNoStartNothing) {
  ASSERT_EQ(Start(), -1);
  // The scripted dialogs make the Lens Wizard a two-photo one.
  dialogs.lensWizardType = kTypeLensWizard2;
  NewProject(NewProjectKind::LensWizard);
  // Photos of 60x40 and 50x40 differ in size, which raises one question; No declines the run.
  AddImages({MakeImage("a.bmp", 60, 40), MakeImage("b.bmp", 50, 40)});
  ASSERT_EQ(g_project.GetImageCount(), 2);
  // The slow run is installed so that any start would be counted.
  SetRunFunction(kTypeLensWizard2, SlowRun);
  notifier.Queue(Notifier::Answer::No);
  frame().RunCommand(kCmdPreviewRun);
  EXPECT_EQ(notifier.Questions().size(), 1u);
  EXPECT_FALSE(frame().Runs().IsRunActive());
  EXPECT_EQ(g_slowRunsStarted.load(), 0);
  EXPECT_EQ(g_project.m_bPreview, 0);
  EXPECT_FALSE(Bar().Model().IsShown(StatusBarModel::kRun));
}

TEST_F(RunCommandsTest, StopEndsTheRunQuietlyAndNothingStartsWhileItUnwinds) {
  StartSlowRun();
  // StartSlowRun's asserts end only that helper, so the test returns here if one failed.
  if (HasFatalFailure()) return;
  // The run's progress reaches the run pane.
  ProcessEventsFor(10000, [&] { return Bar().Model().Percent(StatusBarModel::kRun) > 0; });
  EXPECT_EQ(Bar().Model().Text(StatusBarModel::kRun), "Stitching image 1");
  EXPECT_GT(Bar().Model().Percent(StatusBarModel::kRun), 0);

  frame().RunCommand(kCmdStopRunning);
  // Stop disables itself, and Full Run stays off while the worker unwinds.
  EXPECT_FALSE(Enabled(kCmdStopRunning));
  EXPECT_FALSE(Enabled(kCmdFullRun));
  ProcessEventsFor(30000, [] { return g_slowRunSawStop.load(); });
  ASSERT_TRUE(g_slowRunSawStop.load());
  // The run state reads idle while the worker unwinds: still no new run.
  EXPECT_TRUE(frame().Runs().IsRunActive());
  EXPECT_FALSE(Enabled(kCmdFullRun));
  // Calling the handlers directly, around the disabled actions, still starts no second run and
  // sets no preview.
  frame().OnFullRun();
  frame().OnPreviewRun();
  EXPECT_EQ(g_slowRunsStarted.load(), 1);
  EXPECT_EQ(g_project.m_bPreview, 0);

  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_TRUE(Enabled(kCmdFullRun));
  // A stopped run shows no message and no result.
  EXPECT_TRUE(notifier.log.empty());
  EXPECT_EQ(frame().ResultFrame(), nullptr);
  EXPECT_FALSE(Bar().Model().IsShown(StatusBarModel::kRun));
}

TEST_F(RunCommandsTest, ClosingTheMainWindowMidRunStopsAndJoinsTheWorker) {
  StartSlowRun();
  if (HasFatalFailure()) return;
  notifier.Queue(Notifier::Answer::No);  // save the project?
  // The close goes through once the project question is answered No. It returns only after the
  // worker has seen the stop and been joined, since the checks below follow with no event
  // processing.
  EXPECT_TRUE(frame().close());
  EXPECT_FALSE(frame().Runs().IsRunActive());
  EXPECT_TRUE(g_slowRunSawStop.load());
  EXPECT_FALSE(frame().isVisible());
}

TEST_F(RunCommandsTest, AResultThatCannotBeShownIsReportedOnceAndNoCompletionFollows) {
  ASSERT_EQ(Start(), -1);
  TwoTileProject();
  // This run succeeds without setting a result. The missing result is reported as one error, and
  // no completion message follows.
  SetRunFunction(kTypeImageStitching, [](CProjectRun&) { return g_errorStatus.Succeed(); });
  frame().RunCommand(kCmdFullRun);
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_EQ(notifier.Messages(),
            (std::vector<std::string>{"The following error has been detected:\nFailure from unknown cause"}));
  EXPECT_EQ(frame().ResultFrame(), nullptr);
  EXPECT_TRUE(Enabled(kCmdFullRun));
}

TEST_F(RunCommandsTest, MemoryCheckClosesWindowsFromOneHundredAndOneMegabytes) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  AddImages({MakeImage("a.bmp")});
  ASSERT_EQ(frame().ImageDocuments().size(), 1u);
  SetRunFunction(kTypeImageStitching, QuickRun);
  // 10240 x 3444 colour pixels are 100.9 megabytes: the window stays.
  g_project.GetImage(0)->SetSize(10240, 3444);
  // The 100.9 megabytes are reported as 100, under the limit.
  ASSERT_EQ(frame().TotalImageMegabytes(), 100);
  frame().RunCommand(kCmdFullRun);
  EXPECT_EQ(frame().ImageDocuments().size(), 1u);
  EXPECT_EQ(frame().MemoryNotice(), nullptr);
  ASSERT_TRUE(WaitForRunEnd());
  frame().ResultFrame()->Document().SetModifiedFlag(false);

  // 101 megabytes with a window open: every window goes, the notice comes.
  g_project.GetImage(0)->SetSize(10240, 3448);
  ASSERT_EQ(frame().TotalImageMegabytes(), 101);
  frame().RunCommand(kCmdFullRun);
  EXPECT_TRUE(frame().ImageDocuments().empty());
  QWidget* notice = frame().MemoryNotice();
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(qobject_cast<QLabel*>(notice)->text(),
            "All images have been closed to free some memory space needed to execute the project.");
  EXPECT_TRUE(notice->windowFlags() & Qt::FramelessWindowHint);
  // The notice closes itself through a single-shot 5-second timer, found by its object name.
  auto* timer = notice->findChild<QTimer*>("MemoryNoticeTimer");
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isSingleShot());
  EXPECT_EQ(timer->interval(), 5000);
  ASSERT_TRUE(WaitForRunEnd());
  frame().ResultFrame()->Document().SetModifiedFlag(false);
  // Waiting up to six seconds covers the 5-second timer that removes the notice.
  ProcessEventsFor(6000, [&] { return frame().MemoryNotice() == nullptr; });
  EXPECT_EQ(frame().MemoryNotice(), nullptr);

  // None open: no notice.
  frame().RunCommand(kCmdFullRun);
  EXPECT_EQ(frame().MemoryNotice(), nullptr);
  ASSERT_TRUE(WaitForRunEnd());
  frame().ResultFrame()->Document().SetModifiedFlag(false);
}

TEST_F(RunCommandsTest, CroppingWritesItsFilesAndSaysSo) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::Cropping);
  AddImages({MakeImage("a.bmp", 30, 20), MakeImage("b.bmp", 30, 20)});
  ASSERT_EQ(g_project.GetImageCount(), 2);
  g_project.m_suffix = "Cropped";
  // Four corner flags mark the region from (4,2) to (20,12) on each 30 by 20 image.
  const CDPointValue corners[4] = {{4, 2}, {20, 2}, {4, 12}, {20, 12}};
  for (int i = 0; i < 2; ++i) {
    g_project.GetImage(i)->m_flagCount = 4;
    for (int k = 0; k < 4; ++k) g_project.GetImage(i)->SetFlagA(k, corners[k]);
  }
  frame().RunCommand(kCmdFullRun);
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_EQ(frame().ResultFrame(), nullptr);
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_EQ(notifier.Messages()[0].rfind("The images have been successfully cropped!\nThe cropped images have "
                                         "been saved on the hard disk.",
                                         0),
            0u);
  // The cropping completion comes as an information message.
  EXPECT_EQ(notifier.log[0].icon, Notifier::Icon::Information);
  int written = 0;
  // Counts the files in the folder whose name contains the suffix; one is expected per image.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    written += entry.path().filename().string().find("Cropped") != std::string::npos;
  EXPECT_EQ(written, 2);

  // A file gone before the run: one message, without an image line.
  fs::remove(dir / "b.bmp");
  notifier.log.clear();
  frame().RunCommand(kCmdFullRun);
  ASSERT_TRUE(WaitForRunEnd());
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_EQ(notifier.Messages()[0].rfind("The following error has been detected:", 0), 0u);
  // The missing file is not attributed to an image number.
  EXPECT_EQ(notifier.Messages()[0].find("image number"), std::string::npos);
}

TEST_F(RunCommandsTest, AutomaticStitchWritesBothFlagSetsOnTheUserInterfaceThread) {
  ASSERT_EQ(Start(), -1);
  // Passes autoStitch 0 instead of the default 2.
  TwoTileProject(0);
  // Every flag in both sets starts at (1,1), so a flag the run moved shows by its x.
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < kMaxFlags; ++k) {
      g_project.GetImage(i)->SetFlagA(k, {1.0, 1.0});
      g_project.GetImage(i)->SetFlagB(k, {1.0, 1.0});
    }
  // An image window stays open while the run writes the flags.
  ASSERT_TRUE(frame().OpenImageWindow(0));
  frame().RunCommand(kCmdFullRun);
  ASSERT_TRUE(WaitForRunEnd());
  ASSERT_EQ(notifier.Messages(), (std::vector<std::string>{kRunDone}));
  int movedA = 0, movedB = 0;
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < kMaxFlags; ++k) {
      movedA += g_project.GetImage(i)->GetFlagA(k).x != 1.0;
      movedB += g_project.GetImage(i)->GetFlagB(k).x != 1.0;
    }
  EXPECT_GT(movedA, 0);
  // Both flag sets must have moved the same number of flags.
  EXPECT_EQ(movedA, movedB);
  frame().ResultFrame()->Document().SetModifiedFlag(false);

  // The project closed while the run goes on: the flags find no project.
  frame().RunCommand(kCmdFullRun);
  ASSERT_TRUE(frame().Runs().IsRunActive());
  // The project closes while the run goes on; the run still ends, and the project stays empty.
  frame().CloseProject();
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_EQ(g_project.GetImageCount(), 0);
  if (frame().ResultFrame()) frame().ResultFrame()->Document().SetModifiedFlag(false);
}

// ------------------------------------------------- the Lens Wizard's lens

class LensDialogs : public test::ScriptedShellDialogs {
 public:
  // Records whether the result dialog was given the run's copy g_runProject instead of the user's
  // project.
  bool ShowLensWizardResult(QWidget*, const CProject& project) override {
    shownRunProject = &project == &g_runProject;
    return true;
  }
  // Records the focal length handed to the save and names the lens Found; the lens is then
  // expected as Found.lens in the lens folder.
  bool SaveStockLens(QWidget*, CProject& project, std::string& name, std::string& description) override {
    savedFocal = project.m_focalLength;
    name = "Found";
    description = "by the wizard";
    return true;
  }
  bool shownRunProject = false;
  double savedFocal = 0.0;
};

// Runs the real Lens Wizard on two flagged photos. Each test sets ROVANE_LENS_DIR before Start and
// restores it at its end.
class LensWizardDoneTest : public RunCommandsTest {
 protected:
  // Two photos of a 35 mm lens tilted 5 degrees, 30 degrees apart, with seven
  // flags on the same scene points.
  void TwoPhotoProject() {
    // These dialogs are the installed ones.
    lensDialogs.kind = NewProjectKind::LensWizard;
    NewProject(NewProjectKind::LensWizard);
    // The wizard project must come out as the two-photo type.
    ASSERT_EQ(g_project.m_type, kTypeLensWizard2);
    g_project.m_fineTuning = 0;
    ASSERT_TRUE(test::AddTwoFlaggedPhotos(g_project, dir.path().string()));
  }
  LensDialogs lensDialogs;
};

TEST_F(LensWizardDoneTest, OkAndOkSaveTheLensTheRunFound) {
  const fs::path lenses = dir.path() / "lenses";
  fs::create_directories(lenses);
  // The lens folder comes from ROVANE_LENS_DIR, so the current value is saved here and restored at
  // the end.
  const QByteArray saved = qgetenv("ROVANE_LENS_DIR");
  qputenv("ROVANE_LENS_DIR", QByteArray::fromStdString(lenses.string()));
  ASSERT_EQ(Start(), -1);
  TwoPhotoProject();
  const double userFocal = g_project.m_focalLength;
  frame().RunCommand(kCmdFullRun);
  // Allows five minutes for the real lens search.
  ASSERT_TRUE(WaitForRunEnd(300000));
  // Any message fails the test, and the first one is printed.
  EXPECT_TRUE(notifier.log.empty()) << notifier.Texts()[0];
  EXPECT_TRUE(lensDialogs.shownRunProject);
  EXPECT_NEAR(lensDialogs.savedFocal, 35.0, 0.7);
  CStockLens lens;
  ArchiveError error;
  ASSERT_EQ(LoadStockLensFile((lenses / "Found.lens").string(), lens, error), 1);
  // The saved file holds the run copy's focal length, near 35, while the user's project keeps its
  // own value.
  EXPECT_DOUBLE_EQ(lens.m_focalLength, g_runProject.m_focalLength);
  EXPECT_NEAR(lens.m_focalLength, 35.0, 0.7);
  EXPECT_NEAR(lens.m_tilt, 5.0, 0.5);
  EXPECT_EQ(lens.m_description, "by the wizard");
  EXPECT_EQ(g_project.m_focalLength, userFocal);
  if (frame().ResultFrame()) frame().ResultFrame()->Document().SetModifiedFlag(false);
  qputenv("ROVANE_LENS_DIR", saved);
}

TEST_F(LensWizardDoneTest, AnUnwritableLensFolderIsSaidOnce) {
  // A path through a regular file cannot be made, even by root.
  { std::ofstream(dir / "plain") << "x"; }
  const QByteArray saved = qgetenv("ROVANE_LENS_DIR");
  qputenv("ROVANE_LENS_DIR", QByteArray::fromStdString(dir / "plain/lenses"));
  ASSERT_EQ(Start(), -1);
  TwoPhotoProject();
  frame().RunCommand(kCmdFullRun);
  ASSERT_TRUE(WaitForRunEnd(300000));
  ASSERT_EQ(notifier.Messages().size(), 1u);
  // Named by the file it was to be written to.
  EXPECT_EQ(notifier.Messages()[0].rfind(std::string(kCannotSaveStockLensMessage) + "\nFile: " + dir / "plain/lenses/", 0),
            0u)
      << notifier.Messages()[0];
  if (frame().ResultFrame()) frame().ResultFrame()->Document().SetModifiedFlag(false);
  qputenv("ROVANE_LENS_DIR", saved);
}

}  // namespace
}  // namespace rovane
