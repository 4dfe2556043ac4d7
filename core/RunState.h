// The run state shared by every long loop: the run-state integers, the run
// messages, the sink through which a run reports, and the progress-and-stop
// rule. The engine never touches a window: it talks to a RunSink.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rovane {

class CRasterImage;
struct ImageWindow;

// (g_stopRequested, g_stopAcknowledged) read (1, 1) when idle, (0, 0) while a
// run is active, (1, 0) when a stop was requested and not yet seen, and (1, 1)
// again from the moment a progress call sees the request.
extern std::atomic<int> g_stopRequested;
extern std::atomic<int> g_stopAcknowledged;
// 1 while a lens reprojection runs on the worker (read by the status bar).
extern std::atomic<int> g_warpingActive;
// 1 while the lens page's fine tuning runs: the lens model's progress calls
// then ignore g_stopRequested (which reads 1 outside runs).
extern std::atomic<int> g_fineTuningFromPage;
// 1 while the program runs a project from the command line.
extern std::atomic<int> g_batchMode;

constexpr unsigned kWmUser = 0x0400;

enum RunMessage : unsigned {
  WM_RUN_PROGRESS = kWmUser + 1,
  WM_RUN_SHOWRESULT = kWmUser + 2,
  WM_MATCH_PROGRESS = kWmUser + 4,
  WM_COLOR_PROGRESS = kWmUser + 5,
  WM_FLAGASSIST_PROGRESS = kWmUser + 6,
  WM_WARPFACTORS_PROGRESS = kWmUser + 7,
  WM_LOAD_PROGRESS = kWmUser + 8,
  WM_SAVE_PROGRESS = kWmUser + 9,
  WM_RESULT_LOAD_PROGRESS = kWmUser + 10,
  WM_RESULT_SAVE_PROGRESS = kWmUser + 11,
  WM_LENSTUNE_PROGRESS = kWmUser + 12,
  WM_FINETUNE_PROGRESS = kWmUser + 13,
  WM_RUN_STOPPED = kWmUser + 14,
  WM_RUN_DONE = kWmUser + 15,
  WM_FLAGS_CHANGED = kWmUser + 16,
};

// One flag point derived after an automatic stitch, in the image's display
// coordinates (y downward).
struct DerivedFlag {
  int imageIndex = 0;
  int imageNumber = 0;
  int flagIndex = 0;
  double x = 0.0;
  double y = 0.0;
};

// Flags derived by a full automatic stitch, to be written into the current
// project by the thread that owns it. The receiver writes nothing unless the
// current project still has this creation time and image count, and each
// target image still holds the same number.
struct DerivedFlags {
  uint32_t creationTime = 0;
  int imageCount = 0;
  std::vector<DerivedFlag> setA;
  std::vector<DerivedFlag> setB;
};

// The largest result the receiver can keep, as the file format it will write
// allows; 0 for a side without a limit.
struct ResultSizeLimit {
  int maxWidth = 0;
  int maxHeight = 0;
  std::string format;  // the format's name, for the message
};

// Where a run sends what it has to say.
class RunSink {
 public:
  virtual ~RunSink();
  // Progress, stopped, done and the other run messages; may be queued, kept in order.
  virtual void notify(unsigned msg, uintptr_t wParam, intptr_t lParam) = 0;
  // Hands the resulting image over; the receiver owns it from now on. Returns
  // the success value when the receiver took it, the failure value otherwise
  // (the receiver has then reported its own failure on its own thread).
  virtual int deliverResult(std::unique_ptr<CRasterImage> result) = 0;
  // Whether the receiver takes the result as a window of the run's canvas,
  // saving the moves that would cut the canvas down to it.
  virtual bool takesResultWindow() const { return false; }
  // Hands over the canvas whose `window` is the result (everything inside
  // it final, nothing outside it to be read); as deliverResult otherwise.
  // By default the window is cut out and delivered.
  virtual int deliverResultWindow(std::unique_ptr<CRasterImage> canvas, const ImageWindow& window);
  // Applies derived flags to the current project on the thread that owns it.
  virtual void deliverDerivedFlags(const DerivedFlags& flags) = 0;
  // Shows a run's failure message to the user.
  virtual void reportFailure(const std::string& text) = 0;
  // How large a result the receiver can keep: a run stops as soon as it
  // knows that its result will be larger. No limit by default.
  virtual ResultSizeLimit resultSizeLimit() const { return {}; }
};

// Sends `msg` when a sink exists; a null sink means "no window".
inline void Notify(RunSink* sink, unsigned msg, uintptr_t wParam = 0, intptr_t lParam = 0) {
  if (sink) sink->notify(msg, wParam, lParam);
}

// The common progress form of the long loops (renderer, colour matcher,
// matcher, lens model): one progress call per step that doubles as the only
// place a stop request is noticed. Progress goes out only when the percent (or
// the stage) changes.
class ProgressReporter {
 public:
  ProgressReporter(RunSink* sink, unsigned message) : m_sink(sink), m_message(message) {}

  // Returns 1 to go on, or the failure value of g_errorStatus after a stop
  // request (status 2, sticky, the stage as image number). `exempt` skips the
  // stop test (the Flag Assistant, lens fine tuning).
  int Report(int stage, int percent, bool exempt = false);
  // As Report, with the message's wParam chosen by the caller (the Flag
  // Assistant packs a sub-id into it).
  int ReportWith(int stage, int percent, uintptr_t wParam, bool exempt = false);

  void SetSink(RunSink* sink) { m_sink = sink; }
  RunSink* Sink() const { return m_sink; }
  void SetMessage(unsigned message) { m_message = message; }

 private:
  RunSink* m_sink;
  unsigned m_message;
  int m_lastStage = -1;
  int m_lastPercent = -1;
};

// The stop test of image loads and saves: a stop counts only while a run is
// active and the request is not yet acknowledged. Records FailSticky(1, 0) and
// returns true when the operation must end; sends nothing and leaves
// g_stopAcknowledged as it is.
bool LoadSaveStopRequested();

// Resets both run-state integers to the idle value.
void SetRunStateIdle();
// Sets both run-state integers to the running value.
void SetRunStateRunning();

}  // namespace rovane
