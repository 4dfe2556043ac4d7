// Run sinks that need no window: the batch sink of the command line.
#pragma once

#include <memory>

#include "core/RasterImage.h"
#include "core/RunState.h"

namespace rovane {

// Handles everything in-process on the calling thread: keeps the result for
// the caller to save, applies derived flags to g_project at once, and writes
// failures to the installed Notifier. Once told to, it takes the result as a
// window of the run's canvas, for a caller that writes the window as it stands.
class BatchSink : public RunSink {
 public:
  void notify(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
  int deliverResult(std::unique_ptr<CRasterImage> result) override;
  bool takesResultWindow() const override { return m_takesWindows; }
  int deliverResultWindow(std::unique_ptr<CRasterImage> canvas, const ImageWindow& window) override;
  void deliverDerivedFlags(const DerivedFlags& flags) override;
  void reportFailure(const std::string& text) override;

  void SetTakesResultWindow(bool takes) { m_takesWindows = takes; }
  ResultSizeLimit resultSizeLimit() const override { return m_limit; }
  // The limit of the file format the result will be written in.
  void SetResultSizeLimit(const ResultSizeLimit& limit) { m_limit = limit; }
  // The result as a picture of its own (a window is cut out first).
  std::unique_ptr<CRasterImage> TakeResult();
  // The result with the part of it that is the result: the whole picture,
  // or a window of it when the run handed one over.
  std::unique_ptr<CRasterImage> TakeResult(ImageWindow& window);

 private:
  std::unique_ptr<CRasterImage> m_result;
  ImageWindow m_window;
  bool m_takesWindows = false;
  ResultSizeLimit m_limit;
};

}  // namespace rovane
