/*
 * Holds the run-state integers, the stop and progress rules, and RunSink's default window
 * delivery. SetRunStateRunning and SetRunStateIdle bracket a run. ReportWith is where a loop
 * notices a stop, acknowledges it and sends WM_RUN_STOPPED, while LoadSaveStopRequested only
 * records the failure.
 */
#include "core/RunState.h"

#include <utility>

#include "core/ErrorStatus.h"
#include "core/RasterImage.h"

namespace rovane {

std::atomic<int> g_stopRequested{1};
std::atomic<int> g_stopAcknowledged{1};
std::atomic<int> g_warpingActive{0};
std::atomic<int> g_fineTuningFromPage{0};
std::atomic<int> g_batchMode{0};

RunSink::~RunSink() = default;

// Cuts the canvas down to the window in place by passing each side's margin (top, bottom, left,
// right), negated, to CopyRect. If that fails, nothing is delivered and the canvas is destroyed
// here.
int RunSink::deliverResultWindow(std::unique_ptr<CRasterImage> canvas, const ImageWindow& window) {
  if (canvas && canvas->IsLoaded() &&
      canvas->CopyRect(*canvas, -window.top, -(canvas->Height() - window.top - window.height), -window.left,
                       -(canvas->Width() - window.left - window.width)) != g_errorStatus.SuccessValue())
    return g_errorStatus.FailureValue();
  return deliverResult(std::move(canvas));
}

int ProgressReporter::Report(int stage, int percent, bool exempt) {
  return ReportWith(stage, percent, static_cast<uintptr_t>(stage), exempt);
}

int ProgressReporter::ReportWith(int stage, int percent, uintptr_t wParam, bool exempt) {
  if (!exempt && g_stopRequested.load() != 0) {
    g_stopAcknowledged.store(1);
    Notify(m_sink, WM_RUN_STOPPED, 0, 0);
    return g_errorStatus.FailSticky(1, static_cast<uint32_t>(stage));
  }
  if (!m_sink) return 1;
  // A new stage forgets the last percent, so its first report always goes out.
  if (stage != m_lastStage) m_lastPercent = -1;
  if (percent != m_lastPercent) m_sink->notify(m_message, wParam, percent);
  m_lastPercent = percent;
  m_lastStage = stage;
  return 1;
}

bool LoadSaveStopRequested() {
  if (g_stopRequested.load() == 1 && g_stopAcknowledged.load() == 0) {
    g_errorStatus.FailSticky(1, 0);
    return true;
  }
  return false;
}

void SetRunStateIdle() {
  g_stopRequested.store(1);
  g_stopAcknowledged.store(1);
}

void SetRunStateRunning() {
  g_stopAcknowledged.store(0);
  g_stopRequested.store(0);
}

}  // namespace rovane
