// SIGTERM to the desktop program: during a Full Run whose worker saves (one
// that stops when asked, one that never looks) and during a movie export on
// the window's own thread. Each time the process must end by the signal,
// with no temporary left and nothing saved. The desktop program runs in a
// child process: this test program started again on the one scenario.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "engine/PanoMovie.h"
#include "samples/SyntheticScenes.h"
#include "shell/dialogs/HelpWindow.h"
#include "shell/frame/TerminationWatch.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

namespace fs = std::filesystem;
using test::DesktopTest;
using test::ProcessEventsFor;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Touch(const std::string& path) { std::ofstream(path) << "ready"; }

// A run that saves on the worker, as Cropping does, and then waits for a stop
// (or, stubborn, ignores it) for a minute.
int SavingRun(CProjectRun& run, bool stubborn) {
  const std::string folder = Env("ROVANE_FAULT_DIR");
  AtomicFileOutputStream out(folder + "/crop.bmp");
  if (!out.Ok() || !out.Write("part of a picture", 17)) return g_errorStatus.FailureValue();
  Touch(folder + "/../ready");
  ProgressReporter progress(run.Sink(), WM_RUN_PROGRESS);
  for (int i = 0; i < 6000; ++i) {
    if (!stubborn && progress.Report(1, i % 100) != g_errorStatus.SuccessValue()) return g_errorStatus.FailureValue();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return g_errorStatus.FailureValue();
}
int StoppingSavingRun(CProjectRun& run) { return SavingRun(run, false); }
int StubbornSavingRun(CProjectRun& run) { return SavingRun(run, true); }

// The child's side: the desktop program in one scenario, until a signal ends it.
TEST_F(DesktopTest, DISABLED_TerminationFaultChild) {
  const std::string scenario = Env("ROVANE_FAULT_SCENARIO");
  const std::string folder = Env("ROVANE_FAULT_DIR");
  if (scenario.empty() || folder.empty()) GTEST_SKIP();
  ASSERT_EQ(Start(), -1);
  new TerminationWatch(&frame());
  if (scenario == "movie") {
    CPanoMovieLibrary library(FAKE_MIRVEX_PATH);
    CRasterImage pano;
    ASSERT_EQ(pano.Create(480, 120, false), 1);
    PanoMovieSettings settings;
    settings.image = &pano;
    settings.outputPath = folder + "/pano.mov";
    ExportQuickTimeVRMovie(library, settings);
  } else {
    NewProject(NewProjectKind::ImageStitching);
    synthetic::GridOptions options;
    options.rows = 1;
    options.columns = 2;
    const synthetic::CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(5), options);
    ASSERT_TRUE(synthetic::WriteGridProject(grid, folder, kFormatBMP, ".bmp", g_project));
    SetRunFunction(kTypeImageStitching, scenario == "stubborn" ? StubbornSavingRun : StoppingSavingRun);
    frame().RunCommand(kCmdFullRun);
    ProcessEventsFor(60000);
  }
  std::_Exit(3);  // the signal never came
}

// Waits up to a minute for `child`, signalled, to end; one that does not is
// killed and reaped. True when it ended by itself, with its status.
bool EndsAfterSignal(pid_t child, int& status) {
  for (int tick = 0; tick < 6000; ++tick) {
    if (waitpid(child, &status, WNOHANG) == child) return true;
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return false;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TerminationFault, SigtermEndsTheDesktopProgramByTheSignalWithNoTemporaryLeftAndNothingSaved) {
  for (const std::string scenario : {"run", "stubborn", "movie"}) {
    SCOPED_TRACE(scenario);
    test::ScratchDir dir;
    const std::string work = dir / "work";
    const std::string tmp = dir / "tmp";
    fs::create_directory(work);
    fs::create_directory(tmp);
    std::vector<std::string> env = test::EnvironmentWithout({"TMPDIR="});
    env.push_back("TMPDIR=" + tmp);
    env.push_back("ROVANE_FAULT_SCENARIO=" + scenario);
    env.push_back("ROVANE_FAULT_DIR=" + work);
    env.push_back("ROVANE_PROFILE=" + (dir / "profile.ini"));
    env.push_back("FAKE_MIRVEX_ARGS=" + (dir / "ready"));
    env.push_back("FAKE_MIRVEX_SLEEP_MS=60000");
    if (Env("QT_QPA_PLATFORM").empty()) env.push_back("QT_QPA_PLATFORM=offscreen");
    const pid_t child = test::SpawnWithOutputIn(dir.path(),
                                                {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                                 "--gtest_filter=DesktopTest.DISABLED_TerminationFaultChild"},
                                                std::move(env));
    ASSERT_GT(child, 0);

    // The watchdog: a child that has not ended a minute after the signal
    // (or never got ready) is killed and the case fails.
    int status = 0;
    bool ended = false;
    for (int tick = 0; tick < 12000 && !fs::exists(dir / "ready"); ++tick) {
      if (waitpid(child, &status, WNOHANG) == child) {
        ended = true;
        break;
      }
      usleep(10000);
    }
    ASSERT_FALSE(ended) << "ended before it was ready: " << Slurp(dir / "stdout.txt");
    ASSERT_TRUE(fs::exists(dir / "ready"));
    const std::vector<std::string> before = Names(work);
    // There is something to clean up: the save's or the movie's temporaries.
    ASSERT_TRUE(!before.empty() && before.front()[0] == '.') << ::testing::PrintToString(before);
    if (scenario == "movie") {
      bool work = false;
      for (const std::string& name : Names(tmp)) work = work || name.rfind("KX_", 0) == 0;
      ASSERT_TRUE(work);
    }
    ASSERT_EQ(kill(child, SIGTERM), 0);
    ASSERT_TRUE(EndsAfterSignal(child, status)) << "still running after the signal";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << ": " << Slurp(dir / "stdout.txt");
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // The program's work folders (the test program keeps folders of its own
    // there too, which only its ordinary exit removes).
    std::vector<std::string> leftInTmp;
    for (const std::string& name : Names(tmp))
      if (name.rfind("KX_", 0) == 0) leftInTmp.push_back(name);
    EXPECT_TRUE(leftInTmp.empty()) << ::testing::PrintToString(leftInTmp);
    // What was there before, less the temporaries; no project saved.
    std::vector<std::string> kept;
    for (const std::string& name : before)
      if (name[0] != '.' && name.rfind("KX_", 0) != 0) kept.push_back(name);
    EXPECT_EQ(Names(work), kept);
  }
}

// The help window's private copy of the collection, as a person meets it: the
// desktop program started for the first time shows the tips, which opens the
// help. A termination signal takes the copy away with the program; a program
// killed outright leaves it, and the next start removes it.
TEST(TerminationFault, TheHelpCopyGoesWithTheProgramOrAtTheNextStartAfterAKill) {
  test::ScratchDir dir;
  const std::string tmp = dir / "tmp";
  fs::create_directory(tmp);
  fs::create_directory(dir / "home");
  int starts = 0;
  const auto helpCopies = [&] {
    std::vector<std::string> copies;
    for (const std::string& name : Names(tmp))
      if (name.rfind(kHelpCopyPrefix, 0) == 0) copies.push_back(name);
    return copies;
  };
  // Starts the program with a profile of its own (a first start) and waits
  // until its help copy holds the collection; the child and that copy.
  const auto start = [&](pid_t& child, std::string& copy) {
    std::vector<std::string> env = test::EnvironmentWithout({"TMPDIR=", "HOME=", "ROVANE_PROFILE=", "ROVANE_HELP_DIR="});
    env.push_back("TMPDIR=" + tmp);
    env.push_back("HOME=" + (dir / "home"));
    env.push_back("ROVANE_PROFILE=" + (dir / ("profile" + std::to_string(++starts) + ".ini")));
    if (Env("QT_QPA_PLATFORM").empty()) env.push_back("QT_QPA_PLATFORM=offscreen");
    child = test::SpawnWithOutputIn(dir.path(), {std::string(ROVANE_BINARY_DIR) + "/bin/Rovane"}, std::move(env));
    ASSERT_GT(child, 0);
    const std::string mark = std::string(kHelpCopyPrefix) + std::to_string(child) + ".";
    for (int tick = 0; tick < 6000 && copy.empty(); ++tick) {
      for (const std::string& name : helpCopies())
        if (name.rfind(mark, 0) == 0 && fs::exists(tmp + "/" + name + "/rovane.qhc")) copy = name;
      int status = 0;
      ASSERT_NE(waitpid(child, &status, WNOHANG), child) << "ended first: " << Slurp(dir / "stderr.txt");
      if (copy.empty()) usleep(10000);
    }
    ASSERT_FALSE(copy.empty()) << "no help copy: " << ::testing::PrintToString(Names(tmp));
  };
  const auto end = [&](pid_t child, int signal) {
    ASSERT_EQ(kill(child, signal), 0);
    int status = 0;
    ASSERT_TRUE(EndsAfterSignal(child, status)) << "still running after the signal";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
  };

  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    pid_t child = -1;
    std::string copy;
    ASSERT_NO_FATAL_FAILURE(start(child, copy));
    ASSERT_NO_FATAL_FAILURE(end(child, signal));
    EXPECT_TRUE(helpCopies().empty()) << ::testing::PrintToString(helpCopies());
  }

  pid_t killed = -1;
  std::string left;
  ASSERT_NO_FATAL_FAILURE(start(killed, left));
  ASSERT_NO_FATAL_FAILURE(end(killed, SIGKILL));
  EXPECT_EQ(helpCopies(), std::vector<std::string>{left});
  pid_t next = -1;
  std::string copy;
  ASSERT_NO_FATAL_FAILURE(start(next, copy));
  EXPECT_EQ(helpCopies(), std::vector<std::string>{copy});
  ASSERT_NO_FATAL_FAILURE(end(next, SIGTERM));
  EXPECT_TRUE(helpCopies().empty()) << ::testing::PrintToString(helpCopies());
}

// The system refuses the worker thread of a Full Run: one message, the run
// commands enabled again, and the next Full Run runs.
int QuickRun(CProjectRun& run) {
  auto result = std::make_unique<CRasterImage>();
  result->Create(8, 6, false);
  run.SetResult(std::move(result));
  return g_errorStatus.Succeed();
}

TEST_F(DesktopTest, RunStartFaultARefusedWorkerIsReportedOnceAndTheNextRunRuns) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  AddImages({MakeImage("a.bmp")});
  SetRunFunction(kTypeImageStitching, QuickRun);
  frame().Runs().SetThreadFactory([](std::function<void()>) -> std::thread {
    throw std::system_error(EAGAIN, std::generic_category(), "pthread_create");
  });
  frame().RunCommand(kCmdFullRun);
  EXPECT_EQ(notifier.Messages(),
            (std::vector<std::string>{"The following error has been detected:\nMemory allocation failure!  Resources "
                                      "are low, please close some applications and try again."}));
  EXPECT_FALSE(frame().Runs().IsRunActive());
  EXPECT_EQ(g_stopRequested.load(), 1);
  EXPECT_EQ(g_stopAcknowledged.load(), 1);
  EXPECT_TRUE(frame().Action(kCmdFullRun)->isEnabled());
  EXPECT_EQ(g_errorStatus.GetCode(), kStatusSuccess);

  frame().Runs().SetThreadFactory(nullptr);
  frame().RunCommand(kCmdFullRun);
  ProcessEventsFor(20000, [&] { return frame().ResultFrame() != nullptr && !frame().Runs().IsRunActive(); });
  ASSERT_NE(frame().ResultFrame(), nullptr);
  EXPECT_EQ(frame().ResultFrame()->Document().Bitmap().Width(), 8);
  frame().ResultFrame()->Document().SetModifiedFlag(false);
  SetRunFunction(kTypeImageStitching, nullptr);
}

}  // namespace
}  // namespace rovane
