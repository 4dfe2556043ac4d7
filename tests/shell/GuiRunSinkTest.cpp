// The desktop program's run sink: one queue to the user-interface thread,
// the result and derived flags handed over while the run waits, and a closing
// sink that lets a waiting run go.
#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "shell/frame/GuiRunSink.h"
#include "support/GuiTestSupport.h"
#include "support/RecordingStatusBar.h"

namespace rovane {
namespace {

using test::ProcessEventsFor;

// Each test gets a recording status bar, a sink that forwards to it, and a scripted notifier whose
// log holds what the user is shown; bar is declared before sink, so it is built first and outlives
// the sink that holds it.
class GuiRunSinkTest : public test::GuiTest {
 protected:
  // A 4-by-3 raster, checked to be created (Create returns 1); the result tests read its width of
  // 4 back in the handler.
  std::unique_ptr<CRasterImage> Image() {
    auto image = std::make_unique<CRasterImage>();
    EXPECT_EQ(image->Create(4, 3, true), 1);
    return image;
  }
  CRecordingStatusBar bar;
  GuiRunSink sink{bar};
  test::ScriptedNotifier notifier;
};

// Each row is a message, its two words and the call the bar must record; the flag assistant packs
// two numbers into w, so (5 << 16) | 2 arrives as 327682, and the color, warp-factor and both
// lens-tune rows drop w altogether.
TEST_F(GuiRunSinkTest, EveryRunMessageReachesItsStatusBarOperation) {
  struct Case {
    unsigned msg;
    uintptr_t w;
    intptr_t l;
    const char* call;
  } cases[] = {
      {WM_RUN_PROGRESS, 2, 30, "ShowRunProgress 2 30"},
      {WM_MATCH_PROGRESS, 3, 31, "ShowMatchProgress 3 31"},
      {WM_COLOR_PROGRESS, 1, 32, "ShowColorProgress 32"},
      {WM_FLAGASSIST_PROGRESS, (5u << 16) | 2u, 33, "ShowFlagAssistProgress 327682 33"},
      {WM_WARPFACTORS_PROGRESS, 0, 34, "ShowWarpFactorsProgress 34"},
      {WM_LOAD_PROGRESS, 10001, 35, "ShowLoadProgress 10001 35"},
      {WM_SAVE_PROGRESS, 7, 36, "ShowSaveProgress 7 36"},
      {WM_RESULT_LOAD_PROGRESS, 0, 37, "ShowResultLoadProgress 0 37"},
      {WM_RESULT_SAVE_PROGRESS, 4, 38, "ShowResultSaveProgress 4 38"},
      {WM_LENSTUNE_PROGRESS, 0, 39, "ShowLensTuneProgress 39"},
      {WM_FINETUNE_PROGRESS, 0, 40, "ShowLensTuneProgress2 40"},
      {WM_RUN_STOPPED, 0, 0, "HideRunPane"},
  };
  // Sent from another thread, every message is queued for the user-interface thread rather than
  // handled at once, which the empty bar after join shows.
  std::thread worker([&] {
    for (const Case& c : cases) sink.notify(c.msg, c.w, c.l);
    sink.notify(WM_RUN_SHOWRESULT, 0, 0);  // nothing: the result comes by deliverResult
  });
  worker.join();
  EXPECT_TRUE(bar.calls.empty());  // queued, not yet handled
  // Waits up to 2000 ms for all twelve calls, then 20 ms more, so a thirteenth call (for example
  // from WM_RUN_SHOWRESULT) would be caught by the exact count.
  ProcessEventsFor(2000, [&] { return bar.calls.size() >= std::size(cases); });
  ProcessEventsFor(20);
  ASSERT_EQ(bar.calls.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(bar.calls[i], cases[i].call);
}

// Five load steps (0, 25, 50, 75, 100), then flags, then done: seven signals, which must keep the
// order the worker sent them in.
TEST_F(GuiRunSinkTest, DoneAndFlagsChangedAreSignalsInOrder) {
  std::vector<std::string> seen;
  QObject::connect(&sink, &GuiRunSink::loadProgress,
                   [&](int n, int p) { seen.push_back("load " + std::to_string(n) + " " + std::to_string(p)); });
  QObject::connect(&sink, &GuiRunSink::flagsChanged, [&] { seen.push_back("flags"); });
  QObject::connect(&sink, &GuiRunSink::done, [&] { seen.push_back("done"); });
  std::thread worker([&] {
    for (int p = 0; p <= 100; p += 25) sink.notify(WM_LOAD_PROGRESS, 1, p);
    sink.notify(WM_FLAGS_CHANGED, 0, 0);
    sink.notify(WM_RUN_DONE, 0, 0);
  });
  worker.join();
  ProcessEventsFor(2000, [&] { return seen.size() == 7; });
  EXPECT_EQ(seen, (std::vector<std::string>{"load 1 0", "load 1 25", "load 1 50", "load 1 75", "load 1 100", "flags",
                                            "done"}));
}

// On the user-interface thread notify acts at once and adds RepaintNow; from a worker,
// deliverResult blocks until the user-interface thread runs the handler, and the handler's return
// value becomes the worker's reply.
TEST_F(GuiRunSinkTest, AWorkersResultWaitsForTheUserInterfaceHandler) {
  std::atomic<bool> handled{false};
  int handledWidth = 0;
  sink.SetResultHandler([&](std::unique_ptr<CRasterImage> image) {
    handled = true;
    handledWidth = image->Width();
    return g_errorStatus.SuccessValue();
  });
  sink.notify(WM_RUN_PROGRESS, 1, 10);  // on this thread: at once
  ASSERT_EQ(bar.calls.size(), 2u);
  EXPECT_EQ(bar.calls[0], "ShowRunProgress 1 10");
  EXPECT_EQ(bar.calls[1], "RepaintNow");

  std::atomic<int> reply{-1};
  std::thread worker([&] {
    sink.notify(WM_RUN_PROGRESS, 2, 50);
    reply = sink.deliverResult(Image());
  });
  // Three wait slices with no event processing: the worker is still blocked, so reply stays -1 and
  // the handler has not run.
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * GuiRunSink::kWaitSliceMs));
  EXPECT_EQ(reply.load(), -1);  // still waiting: nobody ran the handler
  EXPECT_FALSE(handled.load());
  ProcessEventsFor(10000, [&] { return reply.load() != -1; });
  worker.join();
  EXPECT_TRUE(handled.load());
  EXPECT_EQ(handledWidth, 4);
  EXPECT_EQ(reply.load(), 1);
  // The progress said before the result was handled before it.
  EXPECT_EQ(bar.calls.back(), "ShowRunProgress 2 50");
}

// Closing while a worker waits makes deliverResult return 0 and lets deliverDerivedFlags return
// too; the loop polls up to 5 s for that before joining.
TEST_F(GuiRunSinkTest, AClosingSinkReleasesAWaitingWorker) {
  bool handled = false;
  sink.SetResultHandler([&](std::unique_ptr<CRasterImage>) {
    handled = true;
    return 1;
  });
  std::atomic<int> reply{-1};
  std::atomic<bool> flagsReturned{false};
  std::thread worker([&] {
    reply = sink.deliverResult(Image());
    sink.deliverDerivedFlags(DerivedFlags{});
    flagsReturned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * GuiRunSink::kWaitSliceMs));
  sink.Close();
  const auto start = std::chrono::steady_clock::now();
  while (!flagsReturned.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  worker.join();
  EXPECT_EQ(reply.load(), 0);  // refused
  ProcessEventsFor(50);
  // The hand-over queued before Close runs after it and finds the sink closed, so the handler
  // never sees the image; later notify calls record nothing either.
  EXPECT_FALSE(handled);  // the queued hand-over found the sink closed
  sink.notify(WM_RUN_PROGRESS, 1, 1);
  EXPECT_TRUE(bar.calls.empty());
}

// The worker's flags carry the project's creation time (4711) and image count (1); flag A of image
// 0 stays at 0.0 until the user-interface thread processes events, then reads 3.0, 4.0, and only
// then does the worker return.
TEST_F(GuiRunSinkTest, DerivedFlagsAreWrittenOnTheUserInterfaceThread) {
  g_project.Clear();
  g_project.m_type = kTypeImageStitching;
  g_project.m_creationTime = 4711;
  auto image = std::make_unique<CImage>();
  image->m_number = 1;
  g_project.AddImage(std::move(image));
  DerivedFlags flags;
  flags.creationTime = 4711;
  flags.imageCount = 1;
  flags.setA.push_back({0, 1, 0, 3.0, 4.0});
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    sink.deliverDerivedFlags(flags);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * GuiRunSink::kWaitSliceMs));
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(g_project.GetImage(0)->GetFlagA(0).x, 0.0);
  ProcessEventsFor(10000, [&] { return returned.load(); });
  worker.join();
  EXPECT_EQ(g_project.GetImage(0)->GetFlagA(0).x, 3.0);
  EXPECT_EQ(g_project.GetImage(0)->GetFlagA(0).y, 4.0);
  g_project.Clear();
}

// A bad_alloc thrown by the handler reaches the user as "CMemoryException" and makes deliverResult
// return 0; the failure text goes to the notifier unchanged, ahead of it.
TEST_F(GuiRunSinkTest, FailuresAndOutOfMemoryReachTheUser) {
  sink.SetResultHandler([](std::unique_ptr<CRasterImage>) -> int { throw std::bad_alloc(); });
  std::thread worker([&] {
    sink.reportFailure("The following error has been detected:\nbroken");
    EXPECT_EQ(sink.deliverResult(Image()), 0);
  });
  ProcessEventsFor(10000, [&] { return notifier.log.size() >= 2; });
  worker.join();
  EXPECT_EQ(notifier.Messages(),
            (std::vector<std::string>{"The following error has been detected:\nbroken", "CMemoryException"}));
}

}  // namespace
}  // namespace rovane
