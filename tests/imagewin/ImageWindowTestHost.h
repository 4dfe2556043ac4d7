// A main window stand-in for the image-window tests: a shown window area,
// the document array and result pointer, and a record of what the windows
// asked of it.
#pragma once

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMenu>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Project.h"
#include "core/RasterImage.h"
#include "core/RunState.h"
#include "imagewin/FlagTool.h"
#include "imagewin/ImageChildFrame.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImageWindowHost.h"
#include "support/RecordingStatusBar.h"

namespace rovane::test {

struct RefreshCall {
  int code, position, extra;
  bool withBitmap;
  bool operator==(const RefreshCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RefreshCall& c) {
  return os << "(" << c.code << ", " << c.position << ", " << c.extra << ", " << (c.withBitmap ? "bitmap" : "0")
            << ")";
}

class TestImageHost : public ImageWindowHost {
 public:
  explicit TestImageHost(QSize size = QSize(1000, 800)) {
    area.resize(size);
    area.show();
  }
  ~TestImageHost() override {
    // Windows end through their documents, as the main window ends them.
    for (QMdiSubWindow* w : area.subWindowList())
      if (auto* f = qobject_cast<CImageChildFrame*>(w)) f->DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QMdiArea* MdiArea() override { return &area; }
  QWidget* MainWindow() override { return &area; }
  std::vector<CImageDoc*>& ImageDocuments() override { return docs; }
  CImageChildFrame* ResultFrame() const override { return result; }
  void SetResultFrame(CImageChildFrame* frame) override { result = frame; }
  void RefreshPages(RefreshCode code, int position, int extra, const CRasterImage* bitmap) override {
    refreshes.push_back({static_cast<int>(code), position, extra, bitmap != nullptr});
  }
  void SaveProject() override { calls.push_back("SaveProject"); }
  void SaveProjectAs() override { calls.push_back("SaveProjectAs"); }
  void SetProjectModified(bool modified) override { calls.push_back(modified ? "Modified" : "Unmodified"); }
  void RefreshCommands() override { calls.push_back("RefreshCommands"); }
  CZelStatusBar& StatusBar() override { return statusBar; }
  RunSink* ProgressSink() override { return sink; }
  bool GetFlagPosition(int number, int index, const CRasterImage*& bitmap, CDPointValue& point) override {
    return FindFlagPosition(docs, number, index, bitmap, point);
  }
  void CopyFlagToAllImages(int sourceIndex, int k) override {
    calls.push_back("CopyFlagToAllImages " + std::to_string(sourceIndex) + " " + std::to_string(k));
    CopyFlagToAll(docs, sourceIndex, k);
  }
  void FillImageContextMenu(QMenu& menu) override {
    for (const char* text : {"&Close Image", "&Save Image As", "&Remove Image"}) menu.addAction(QString(text));
  }

  // Processes posted events until deleted windows are gone.
  void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QMdiArea area;
  std::vector<CImageDoc*> docs;
  CImageChildFrame* result = nullptr;
  std::vector<RefreshCall> refreshes;
  std::vector<std::string> calls;
  CRecordingStatusBar statusBar;
  RunSink* sink = nullptr;
};

// Writes `picture` to `path` as a PNG, adds it to the project as image 1 and
// opens its window as the main window does, with the host's records cleared.
inline CImageDoc* OpenSourceWindow(TestImageHost& host, const std::string& path, CRasterImage& picture) {
  EXPECT_EQ(picture.SaveToFile(path, 75, picture.BitsPerPixel(), 0, 0, 0, 2), 1);
  auto image = std::make_unique<CImage>();
  image->m_number = 1;
  image->m_path = path;
  image->m_name = std::filesystem::path(path).filename().string();
  CImage* record = image.get();
  g_project.InsertImage(std::move(image));
  CImageDoc* doc = CImageDoc::CreateImageWindow(host, record, QString("image #1: %1 @ 100%").arg(record->m_name.c_str()));
  EXPECT_EQ(doc->OpenSourceImage(), 1);
  host.docs.push_back(doc);
  host.refreshes.clear();
  host.calls.clear();
  host.statusBar.calls.clear();
  return doc;
}

}  // namespace rovane::test
