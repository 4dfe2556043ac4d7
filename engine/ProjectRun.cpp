/*
 * Runs a project on its working copy and hands back its end. The run object copies g_project into
 * g_runProject, then Run picks the run for the copy's type: an override from SetRunFunction, or
 * the built-in one. RunProjectProcedure runs it, sends WM_RUN_STOPPED, then reports a failure or
 * delivers the result, and leaves the run state idle. RunController starts a run on the calling
 * thread or on a worker that waits until the run state reads running. ApplyDerivedFlags writes
 * flags back into the project the run was taken from.
 */
#include "engine/ProjectRun.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <exception>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/RasterImage.h"

namespace rovane {

namespace {

// Indexed by project type 0 to 5; a null entry means Run falls back to BuiltInRun.
std::array<RunFunction, 6> g_runOverrides{};

int RunStitchingProject(CProjectRun& run) { return run.RunStitching(); }

// Two pairs of types share one run each; any other type gives null, which Run turns into an
// unknown failure.
RunFunction BuiltInRun(int type) {
  switch (type) {
    case kTypeImageStitching:
    case kTypePhotoStitching: return RunStitchingProject;
    case kTypeLensWizard2:
    case kTypeLensWizard3: return [](CProjectRun& run) { return run.RunLensWizard(); };
    case kTypeCropping: return [](CProjectRun& run) { return run.RunCropping(); };
    case kType360Wrapping: return [](CProjectRun& run) { return run.RunWrapping360(); };
    default: return nullptr;
  }
}

// With a sink the failure text goes to its reportFailure; without one the error status reports it
// itself.
void ReportRunFailure(RunSink* sink) {
  if (sink) {
    g_errorStatus.ReportTo([sink](const std::string& text) { sink->reportFailure(text); });
  } else {
    g_errorStatus.Report();
  }
}

}  // namespace

void SetRunFunction(int type, RunFunction function) {
  // Types outside 0 to 5 are ignored.
  if (type >= 0 && type < static_cast<int>(g_runOverrides.size())) g_runOverrides[type] = function;
}

CProjectRun::CProjectRun(RunSink* sink) : m_sink(sink) {
  g_runProject.Assign(g_project);
  g_project.m_bPreview = 0;
  for (int i = 0; i < g_runProject.GetImageCount(); ++i) {
    CImage* img = g_runProject.GetImage(i);
    if (!img) continue;
    const int n = img->FlagsInUse();
    // Only the flags in use are flipped: on an image 100 pixels high, a flag at y 10 becomes 90.
    for (int j = 0; j < n; ++j) img->m_flagsA[j].y = img->Height() - img->m_flagsA[j].y;
  }
  m_lastProgress = -1;
}

CProjectRun::~CProjectRun() = default;

void CProjectRun::SetResult(std::unique_ptr<CRasterImage> result) { m_result = std::move(result); }
std::unique_ptr<CRasterImage> CProjectRun::TakeResult() {
  ImageWindow window;
  std::unique_ptr<CRasterImage> result = TakeResult(window);
  // Pack cuts the canvas down to the window in place, so the caller gets a picture exactly the
  // result's size.
  if (result) RunCanvas::Pack(*result, window);
  return result;
}

std::unique_ptr<CRasterImage> CProjectRun::TakeResult(ImageWindow& window) {
  window = m_resultWindow;
  // Cleared so that a later take gets no stale window.
  m_resultWindow = ImageWindow{};
  // An empty window with a result means the whole picture is the result.
  if (m_result && window.width < 1) window = ImageWindow{0, 0, m_result->Width(), m_result->Height()};
  return std::move(m_result);
}

int CProjectRun::Run() {
  m_resultWindow = ImageWindow{};
  const int type = g_runProject.m_type;
  RunFunction fn = nullptr;
  if (type >= 0 && type < static_cast<int>(g_runOverrides.size())) {
    // An override wins over the built-in run; a type out of range leaves fn null.
    fn = g_runOverrides[type] ? g_runOverrides[type] : BuiltInRun(type);
  }
  if (!fn) return g_errorStatus.FailUnknown(0);
  return fn(*this);
}

int CProjectRun::ReportProgress(int value) {
  if (!m_sink) return 1;
  // Repeated values are not sent again, except 0, which is sent every time.
  if (value != m_lastProgress || value == 0)
    m_sink->notify(m_fineTuning ? WM_FINETUNE_PROGRESS : WM_LENSTUNE_PROGRESS, 0, value);
  m_lastProgress = value;
  return 1;
}

unsigned RunProjectProcedure(CProjectRun& run) {
  RunSink* sink = run.Sink();
  const int r = run.Run();
  Notify(sink, WM_RUN_STOPPED);
  g_warpingActive.store(0);
  // A failure counts whether it was returned or only recorded in the status.
  if (r == g_errorStatus.FailureValue() || g_errorStatus.IsFailed()) {
    g_errorStatus.FailSticky(0, 0);
    // In batch mode nothing is reported; the status code is returned instead.
    if (!g_batchMode.load()) ReportRunFailure(sink);
    SetRunStateIdle();
    return static_cast<unsigned>(g_errorStatus.GetCode());
  }
  // A cropping run hands no result to the sink here.
  if (g_runProject.m_type != kTypeCropping) {
    int reply = g_errorStatus.SuccessValue();
    if (sink) {
      Notify(sink, WM_RUN_SHOWRESULT);
      ImageWindow window;
      std::unique_ptr<CRasterImage> result = run.TakeResult(window);
      // A window smaller than the picture goes to deliverResultWindow; otherwise the picture is
      // the result.
      if (result && (window.width != result->Width() || window.height != result->Height()))
        reply = sink->deliverResultWindow(std::move(result), window);
      else
        reply = sink->deliverResult(std::move(result));
    }
    if (reply == g_errorStatus.FailureValue()) {
      ReportRunFailure(sink);
      SetRunStateIdle();
      return static_cast<unsigned>(g_errorStatus.Succeed());
    }
  }
  // Both integers are idle before the completion message is handled.
  SetRunStateIdle();
  Notify(sink, WM_RUN_DONE);
  return static_cast<unsigned>(g_errorStatus.Succeed());
}

unsigned RunProjectThreadProc(RunSink* sink) {
  CProjectRun run(sink);
  return RunProjectProcedure(run);
}

// ---------------------------------------------------------------- controller

RunController::~RunController() { Join(); }

bool RunController::CanStart() {
  // A worker still alive refuses the start; a finished one is joined, since assigning to a
  // joinable std::thread would terminate the program.
  if (m_workerAlive.load()) return false;
  if (m_worker.joinable()) m_worker.join();
  // Both stop integers must read 1.
  if (g_stopRequested.load() != 1 || g_stopAcknowledged.load() != 1) return false;
  return g_project.m_type != kTypeNone;
}

bool RunController::StartAsync(RunSink* sink) {
  if (!CanStart()) return false;
  // Closed before the thread exists, so the new worker blocks until the run state reads running.
  m_workerMayRun.store(false);
  try {
    auto run = std::make_shared<CProjectRun>(sink);
    std::function<void()> body = [this, run]() mutable {
      // Released by the notify_one at the end of StartAsync.
      m_workerMayRun.wait(false);
      // Runs at idle priority so the desktop stays responsive.
      setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
      RunProjectProcedure(*run);
      // The run object is destroyed before the worker counts as dead, so a new start never
      // overlaps it.
      run.reset();
      m_workerAlive.store(false);
    };
    m_worker = m_threadFactory ? m_threadFactory(std::move(body)) : std::thread(std::move(body));
  } catch (const std::exception&) {
    // No thread (EAGAIN: too many threads or too little memory for its
    // stack), or no memory for the run: nothing has started.
    g_errorStatus.Fail(kStatusNoMemory);
    return false;
  }
  // A factory may return a thread that is not joinable; that counts as no worker.
  if (!m_worker.joinable()) {
    g_errorStatus.Fail(kStatusNoMemory);
    return false;
  }
  SetRunStateRunning();
  // Set before the worker is released, so a worker that ends at once cannot have its false
  // overwritten by this true.
  m_workerAlive.store(true);
  m_workerMayRun.store(true);
  m_workerMayRun.notify_one();
  return true;
}

unsigned RunController::RunSync(RunSink* sink) {
  if (!CanStart()) return 0;
  CProjectRun run(sink);
  SetRunStateRunning();
  // Covers the whole call, so IsRunActive reads true and CanStart refuses while it runs.
  m_workerAlive.store(true);
  const unsigned r = RunProjectProcedure(run);
  m_workerAlive.store(false);
  return r;
}

void RunController::RequestStop() { g_stopRequested.store(1); }

void RunController::Join() {
  if (m_worker.joinable()) m_worker.join();
}

// ---------------------------------------------------------------- derived flags

bool ApplyDerivedFlags(CProject& project, const DerivedFlags& flags) {
  // Creation time and image count must match, or nothing is written.
  if (project.m_creationTime != flags.creationTime || project.GetImageCount() != flags.imageCount) return false;
  bool wrote = false;
  auto apply = [&](const std::vector<DerivedFlag>& list, bool setA) {
    for (const DerivedFlag& f : list) {
      CImage* img = project.GetImage(f.imageIndex);
      // The image number must match too, so a different image at that index is skipped.
      if (!img || img->m_number != f.imageNumber) continue;
      const int ok = setA ? img->SetFlagA(f.flagIndex, {f.x, f.y}) : img->SetFlagB(f.flagIndex, {f.x, f.y});
      // True only when some SetFlagA or SetFlagB returned 1.
      wrote = wrote || ok == 1;
    }
  };
  apply(flags.setA, true);
  apply(flags.setB, false);
  return wrote;
}

}  // namespace rovane
