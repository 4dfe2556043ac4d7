// A stand-in for the main window in the image-window benchmarks: no window
// area, a status bar that writes down its calls, no partner flags.
#pragma once

#include <vector>

#include "imagewin/ImageWindowHost.h"
#include "tests/support/RecordingStatusBar.h"

namespace rovane::bench {

class BenchHost : public ImageWindowHost {
 public:
  QMdiArea* MdiArea() override { return nullptr; }
  QWidget* MainWindow() override { return nullptr; }
  std::vector<CImageDoc*>& ImageDocuments() override { return docs; }
  CImageChildFrame* ResultFrame() const override { return nullptr; }
  void SetResultFrame(CImageChildFrame*) override {}
  void RefreshPages(RefreshCode, int, int, const CRasterImage*) override {}
  void SaveProject() override {}
  void SaveProjectAs() override {}
  void SetProjectModified(bool) override {}
  void RefreshCommands() override {}
  CZelStatusBar& StatusBar() override { return bar; }
  RunSink* ProgressSink() override { return nullptr; }
  bool GetFlagPosition(int, int, const CRasterImage*&, CDPointValue&) override { return false; }
  void CopyFlagToAllImages(int, int) override {}
  void FillImageContextMenu(QMenu&) override {}
  std::vector<CImageDoc*> docs;
  CRecordingStatusBar bar;
};

}  // namespace rovane::bench
