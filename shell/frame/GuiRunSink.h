// The desktop program's run sink: what a run says reaches the user-interface
// thread through one queue, so it arrives in the order it was said, and
// becomes typed signals. The result and derived flags are handed over
// synchronously: the run waits until the user-interface thread has taken
// them, unless the sink closes first.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/RasterImage.h"
#include "core/RunState.h"

namespace rovane {

class CZelStatusBar;

class GuiRunSink : public QObject, public RunSink {
  Q_OBJECT

 public:
  // Lives on the user-interface thread; the progress signals go to `bar`.
  explicit GuiRunSink(CZelStatusBar& bar, QObject* parent = nullptr);
  ~GuiRunSink() override;

  void notify(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
  int deliverResult(std::unique_ptr<CRasterImage> result) override;
  void deliverDerivedFlags(const DerivedFlags& flags) override;
  void reportFailure(const std::string& text) override;

  // Takes a run's result on the user-interface thread: the success value
  // when it is shown. Without one the result is freed and the run failed.
  using ResultHandler = std::function<int(std::unique_ptr<CRasterImage>)>;
  void SetResultHandler(ResultHandler handler) { m_resultHandler = std::move(handler); }
  // Shows that memory ran out in a handler; a plain message by default.
  void SetOutOfMemoryHandler(std::function<void()> handler) { m_outOfMemory = std::move(handler); }

  // From now on nothing queued is handled and a run waiting for its result
  // to be taken is refused, so the program can end without waiting for the
  // user-interface thread.
  void Close();
  bool IsClosed() const { return m_closed.load(); }

  // How long a waiting run sleeps between looks at a closing sink.
  static constexpr int kWaitSliceMs = 50;

 signals:
  void runProgress(int stage, int percent);
  void matchProgress(int stage, int percent);
  void colorProgress(int percent);
  void flagAssistProgress(quint32 idAndImage, int percent);
  void warpFactorsProgress(int percent);
  void loadProgress(int number, int percent);
  void saveProgress(int number, int percent);
  void resultLoadProgress(int number, int percent);
  void resultSaveProgress(int number, int percent);
  void lensTuneProgress(int percent);
  void fineTuneProgress(int percent);
  // The run acknowledged a stop or ended: the run pane goes.
  void stopped();
  // The run ended well: the completion message.
  void done();
  // Derived flags were written into the current project.
  void flagsChanged();

 private:
  bool OnUiThread() const;
  // Runs `task` on the user-interface thread after everything queued before
  // it; at once when called there.
  void Queue(std::function<void()> task);
  // Runs `work` with out-of-memory shown, not thrown.
  void Guarded(const std::function<void()>& work);
  // Turns one run message into its signal.
  void Dispatch(unsigned msg, uintptr_t wParam, intptr_t lParam);
  int TakeResult(std::unique_ptr<CRasterImage> result);

  CZelStatusBar& m_bar;
  ResultHandler m_resultHandler;
  std::function<void()> m_outOfMemory;
  std::atomic<bool> m_closed{false};
};

}  // namespace rovane
