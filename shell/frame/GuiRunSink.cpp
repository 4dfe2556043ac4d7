/*
 * Carries a run's messages, result and derived flags onto the thread that owns the sink. Queue
 * either runs a task at once on that thread or posts it to this object's queue, so handling keeps
 * the order of the calls. Dispatch turns each message into a signal, which the constructor wires
 * to the status bar. deliverResult and deliverDerivedFlags post a shared task holding the data and
 * a promise, then block the calling thread until the answer comes or the sink closes. Every
 * handler runs inside Guarded.
 */
#include "shell/frame/GuiRunSink.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <future>
#include <new>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Project.h"
#include "engine/ProjectRun.h"
#include "imagewin/StatusBar.h"

namespace rovane {

namespace {

// Dispatch reads every percentage through this narrowing to int.
int Low(intptr_t v) { return static_cast<int>(v); }

// Work handed from a run to the user-interface thread, and its answer.
template <typename T>
struct Handover {
  std::promise<T> reply;
};

}  // namespace

GuiRunSink::GuiRunSink(CZelStatusBar& bar, QObject* parent) : QObject(parent), m_bar(bar) {
  // These lambdas run on this object's thread because the receiver is this. They capture the bar
  // by reference, so the bar must outlive the sink.
  connect(this, &GuiRunSink::runProgress, this, [&bar](int s, int p) { bar.ShowRunProgress(s, p); });
  connect(this, &GuiRunSink::matchProgress, this, [&bar](int s, int p) { bar.ShowMatchProgress(s, p); });
  connect(this, &GuiRunSink::colorProgress, this, [&bar](int p) { bar.ShowColorProgress(p); });
  connect(this, &GuiRunSink::flagAssistProgress, this, [&bar](quint32 w, int p) { bar.ShowFlagAssistProgress(w, p); });
  connect(this, &GuiRunSink::warpFactorsProgress, this, [&bar](int p) { bar.ShowWarpFactorsProgress(p); });
  connect(this, &GuiRunSink::loadProgress, this, [&bar](int n, int p) { bar.ShowLoadProgress(n, p); });
  connect(this, &GuiRunSink::saveProgress, this, [&bar](int n, int p) { bar.ShowSaveProgress(n, p); });
  connect(this, &GuiRunSink::resultLoadProgress, this, [&bar](int n, int p) { bar.ShowResultLoadProgress(n, p); });
  connect(this, &GuiRunSink::resultSaveProgress, this, [&bar](int n, int p) { bar.ShowResultSaveProgress(n, p); });
  connect(this, &GuiRunSink::lensTuneProgress, this, [&bar](int p) { bar.ShowLensTuneProgress(p); });
  connect(this, &GuiRunSink::fineTuneProgress, this, [&bar](int p) { bar.ShowLensTuneProgress2(p); });
  // done and flagsChanged are not connected here.
  connect(this, &GuiRunSink::stopped, this, [&bar] { bar.HideRunPane(); });
}

GuiRunSink::~GuiRunSink() { Close(); }

void GuiRunSink::Close() { m_closed.store(true); }

bool GuiRunSink::OnUiThread() const { return QThread::currentThread() == thread(); }

void GuiRunSink::Guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::bad_alloc&) {
    if (m_outOfMemory)
      m_outOfMemory();
    else
      GetNotifier().ShowMessage("CMemoryException", Notifier::Icon::Exclamation);
  }
}

void GuiRunSink::Queue(std::function<void()> task) {
  if (m_closed.load()) return;
  if (OnUiThread()) {
    Guarded(task);
    return;
  }
  // Posted to this object: one queue, so the user-interface thread handles
  // everything in the order the run said it.
  QMetaObject::invokeMethod(
      this,
      [this, task = std::move(task)] {
        // Checked again on arrival, because the sink may have closed while the task sat in the
        // queue.
        if (!m_closed.load()) Guarded(task);
      },
      Qt::QueuedConnection);
}

template <typename T>
static T WaitForReply(std::future<T>& reply, const std::atomic<bool>& closed, T refused) {
  // Polls in 50 ms slices. A close seen between slices returns `refused` and abandons the future,
  // whose shared state the posted task still keeps.
  while (reply.wait_for(std::chrono::milliseconds(GuiRunSink::kWaitSliceMs)) != std::future_status::ready)
    if (closed.load()) return refused;
  return reply.get();
}

void GuiRunSink::notify(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  // Read before queueing: on this thread, Queue has already emitted the signal by the time the
  // repaint runs.
  const bool now = OnUiThread();
  Queue([this, msg, wParam, lParam] { Dispatch(msg, wParam, lParam); });
  // Loads on this thread block its event loop: the pane is painted now.
  if (now && !m_closed.load()) m_bar.RepaintNow();
}

void GuiRunSink::Dispatch(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  const int w = static_cast<int>(wParam);
  const int p = Low(lParam);
  switch (msg) {
    case WM_RUN_PROGRESS: emit runProgress(w, p); break;
    case WM_MATCH_PROGRESS: emit matchProgress(w, p); break;
    case WM_COLOR_PROGRESS: emit colorProgress(p); break;
    case WM_FLAGASSIST_PROGRESS: emit flagAssistProgress(static_cast<quint32>(wParam), p); break;
    case WM_WARPFACTORS_PROGRESS: emit warpFactorsProgress(p); break;
    case WM_LOAD_PROGRESS: emit loadProgress(w, p); break;
    case WM_SAVE_PROGRESS: emit saveProgress(w, p); break;
    case WM_RESULT_LOAD_PROGRESS: emit resultLoadProgress(w, p); break;
    case WM_RESULT_SAVE_PROGRESS: emit resultSaveProgress(w, p); break;
    case WM_LENSTUNE_PROGRESS: emit lensTuneProgress(p); break;
    case WM_FINETUNE_PROGRESS: emit fineTuneProgress(p); break;
    case WM_RUN_STOPPED: emit stopped(); break;
    case WM_RUN_DONE: emit done(); break;
    case WM_FLAGS_CHANGED: emit flagsChanged(); break;
    // The result arrives through deliverResult.
    case WM_RUN_SHOWRESULT:
    default: break;
  }
}

int GuiRunSink::TakeResult(std::unique_ptr<CRasterImage> result) {
  // Starts as failure, so a handler that runs out of memory still reports failure.
  int reply = g_errorStatus.FailureValue();
  Guarded([&] {
    if (m_resultHandler) {
      reply = m_resultHandler(std::move(result));
    } else {
      // With no handler, the error is reported and `result` is freed when this function returns.
      g_errorStatus.FailUnknown(0);
      g_errorStatus.Report();
    }
  });
  return reply;
}

int GuiRunSink::deliverResult(std::unique_ptr<CRasterImage> result) {
  const int refused = g_errorStatus.FailureValue();
  if (m_closed.load()) return refused;
  // On this thread there is nothing to wait for, so the handler runs inline.
  if (OnUiThread()) return TakeResult(std::move(result));
  // The task owns the image until the handler takes it: a closed sink or a
  // refusal frees it on whichever thread lets it go last.
  struct Task : Handover<int> {
    std::unique_ptr<CRasterImage> image;
  };
  // Shared between this frame and the posted lambda, so the promise lives until both are done,
  // even if the wait gives up.
  auto task = std::make_shared<Task>();
  task->image = std::move(result);
  std::future<int> reply = task->reply.get_future();
  QMetaObject::invokeMethod(
      this,
      [this, task] {
        int r = g_errorStatus.FailureValue();
        if (!m_closed.load()) r = TakeResult(std::move(task->image));
        // Frees the image here if the handler did not take it, before the waiting thread is
        // released.
        task->image.reset();
        task->reply.set_value(r);
      },
      Qt::QueuedConnection);
  // Blocks the run's thread and returns the handler's answer, or `refused` once the sink closes.
  return WaitForReply(reply, m_closed, refused);
}

void GuiRunSink::deliverDerivedFlags(const DerivedFlags& flags) {
  if (m_closed.load()) return;
  if (OnUiThread()) {
    Guarded([&] { ApplyDerivedFlags(g_project, flags); });
    return;
  }
  struct Task : Handover<bool> {
    DerivedFlags flags;
  };
  auto task = std::make_shared<Task>();
  task->flags = flags;
  std::future<bool> reply = task->reply.get_future();
  QMetaObject::invokeMethod(
      this,
      [this, task] {
        if (!m_closed.load()) Guarded([&] { ApplyDerivedFlags(g_project, task->flags); });
        // Always answered, even when the sink is closed, so a waiting run is released.
        task->reply.set_value(true);
      },
      Qt::QueuedConnection);
  // The answer itself is not used; the wait only keeps the run behind the write into g_project.
  WaitForReply(reply, m_closed, false);
}

void GuiRunSink::reportFailure(const std::string& text) {
  // The text is copied into the task, so the caller's string may go away before it is shown.
  Queue([text] { GetNotifier().ShowMessage(text, Notifier::Icon::Exclamation); });
}

}  // namespace rovane
