// A worker thread the system refuses: the run must not be left "running", the
// reason must be recorded once, and the next start must run.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <system_error>
#include <thread>

#include "core/ErrorStatus.h"
#include "engine/ProjectRun.h"
#include "engine/RunFixture.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

std::atomic<int> g_runsStarted{0};

int CountedSuccess(CProjectRun& run) {
  g_runsStarted.fetch_add(1);
  auto img = std::make_unique<CRasterImage>();
  img->Create(4, 3, true);
  run.SetResult(std::move(img));
  return g_errorStatus.Succeed();
}

class RunStartFault : public test::ProjectRunFixture<> {
 protected:
  void SetUp() override {
    ProjectRunFixture::SetUp();
    g_project.m_type = kTypeImageStitching;
    for (int t = 0; t < 6; ++t) SetRunFunction(t, CountedSuccess);
    g_runsStarted = 0;
  }
  void TearDown() override {
    for (int t = 0; t < 6; ++t) SetRunFunction(t, nullptr);
    ProjectRunFixture::TearDown();
  }
};

TEST_F(RunStartFault, RefusedThreadLeavesTheRunIdleWithOneReasonAndTheNextStartRuns) {
  struct Case {
    const char* what;
    RunController::ThreadFactory factory;
  };
  const Case cases[] = {
      {"EAGAIN from pthread_create",
       [](std::function<void()>) -> std::thread {
         throw std::system_error(EAGAIN, std::generic_category(), "pthread_create");
       }},
      {"no memory for the thread", [](std::function<void()>) -> std::thread { throw std::bad_alloc(); }},
      {"no thread and no exception", [](std::function<void()>) { return std::thread(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::RecordingSink sink;
    RunController controller;
    controller.SetThreadFactory(c.factory);
    EXPECT_FALSE(controller.StartAsync(&sink));
    EXPECT_EQ(g_errorStatus.GetCode(), kStatusNoMemory);
    EXPECT_EQ(g_errorStatus.GetMessageText(),
              "The following error has been detected:\nMemory allocation failure!  Resources are low, please close "
              "some applications and try again.");
    EXPECT_EQ(g_stopRequested.load(), 1);
    EXPECT_EQ(g_stopAcknowledged.load(), 1);
    EXPECT_FALSE(controller.IsRunActive());
    EXPECT_EQ(g_runsStarted.load(), 0);
    EXPECT_TRUE(sink.Ids().empty());
    g_errorStatus.Succeed();

    // The system has threads again.
    controller.SetThreadFactory(nullptr);
    ASSERT_TRUE(controller.StartAsync(&sink));
    controller.Join();
    EXPECT_EQ(g_runsStarted.exchange(0), 1);
    EXPECT_FALSE(controller.IsRunActive());
    EXPECT_EQ(g_stopRequested.load(), 1);
    EXPECT_EQ(g_stopAcknowledged.load(), 1);
    ASSERT_FALSE(sink.Ids().empty());
    EXPECT_EQ(sink.Ids().back(), WM_RUN_DONE);
    EXPECT_NE(sink.result, nullptr);
    EXPECT_EQ(g_errorStatus.GetCode(), kStatusSuccess);
  }
}

TEST_F(RunStartFault, TheWorkerSeesTheRunStateRunningFromItsFirstStep) {
  // A factory that starts the thread at once: the body must still wait for
  // the state, or a run could see the idle state as a stop request.
  SetRunFunction(kTypeImageStitching, [](CProjectRun& run) {
    g_runsStarted.store(g_stopRequested.load() == 0 && g_stopAcknowledged.load() == 0 ? 1 : 2);
    return CountedSuccess(run);
  });
  for (int round = 0; round < 50; ++round) {
    test::RecordingSink sink;
    RunController controller;
    controller.SetThreadFactory([](std::function<void()> body) { return std::thread(std::move(body)); });
    g_runsStarted = 0;
    ASSERT_TRUE(controller.StartAsync(&sink));
    controller.Join();
    // 1 for "running" seen, and one more from CountedSuccess.
    EXPECT_EQ(g_runsStarted.load(), 2) << "round " << round;
  }
}

}  // namespace
}  // namespace rovane
