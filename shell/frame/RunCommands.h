// The run commands: Full Run, Preview Run and Stop, what a run's messages do
// in the main window, and the end of a run.
#pragma once

#include <QPointer>
#include <QWidget>

#include "shell/frame/CommandGroup.h"

class QTimer;

namespace rovane {

class RunCommands : public CommandGroup {
 public:
  explicit RunCommands(CMainFrame& frame);

  void OnFullRun();
  void OnPreviewRun();
  void OnStop();
  // The completion message of a run, or the Lens Wizard's lens dialogs.
  void OnRunDone();
  // Runs the event loop (without user input) until the worker has ended.
  void WaitForRunEnd();
  // The notice that the image windows were closed for memory; null when gone.
  QWidget* MemoryNotice() const { return m_memoryNotice.data(); }

  static constexpr int kMemoryNoticeMs = 5000;
  // Above this many megabytes of source images every image window is closed
  // before a run.
  static constexpr int kRunMemoryMegabytes = 100;

 private:
  // The start of Full Run and Preview Run once the project may run: memory,
  // the run pane, the worker. False when the worker was refused.
  bool StartRun();
  void ShowMemoryNotice();

  QPointer<QWidget> m_memoryNotice;
  QTimer* m_runWatch = nullptr;
};

}  // namespace rovane
