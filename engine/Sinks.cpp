/*
 * Keeps a run's result either as a whole picture or as a canvas with its window; the windowed
 * TakeResult hands both over and empties the sink, and the plain one cuts the canvas down to the
 * window first.
 */
#include "engine/Sinks.h"

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Project.h"
#include "engine/ProjectRun.h"
#include "engine/RunCanvas.h"

namespace rovane {

void BatchSink::notify(unsigned, uintptr_t, intptr_t) {}

int BatchSink::deliverResult(std::unique_ptr<CRasterImage> result) {
  m_result = std::move(result);
  // A whole result is its own window; a null one leaves the window empty.
  m_window = m_result ? ImageWindow{0, 0, m_result->Width(), m_result->Height()} : ImageWindow{};
  return g_errorStatus.SuccessValue();
}

int BatchSink::deliverResultWindow(std::unique_ptr<CRasterImage> canvas, const ImageWindow& window) {
  m_result = std::move(canvas);
  m_window = window;
  return g_errorStatus.SuccessValue();
}

std::unique_ptr<CRasterImage> BatchSink::TakeResult() {
  ImageWindow window;
  std::unique_ptr<CRasterImage> result = TakeResult(window);
  if (result) RunCanvas::Pack(*result, window);
  return result;
}

std::unique_ptr<CRasterImage> BatchSink::TakeResult(ImageWindow& window) {
  window = m_window;
  // Reset so that a later take finds an empty window beside its null result.
  m_window = ImageWindow{};
  return std::move(m_result);
}

void BatchSink::deliverDerivedFlags(const DerivedFlags& flags) { ApplyDerivedFlags(g_project, flags); }

void BatchSink::reportFailure(const std::string& text) { GetNotifier().ShowMessage(text, Notifier::Icon::Exclamation); }

}  // namespace rovane
