// Writes down every change the project document announces, the way the
// project window's pages hear it: the options as code 0, the image changes
// by their codes.
#pragma once

#include <QObject>
#include <vector>

#include "shell/project/ProjectDocument.h"

namespace rovane {

struct PageRefresh {
  int code;
  int index;
  int arg;
  const CRasterImage* image;
  bool operator==(const PageRefresh&) const = default;
};

class RefreshRecorder : public QObject {
 public:
  explicit RefreshRecorder(ProjectDocument& project) {
    connect(&project, &ProjectDocument::optionsChanged, this,
            [this] { m_refreshes.push_back({static_cast<int>(RefreshCode::Options), 0, 0, nullptr}); });
    connect(&project, &ProjectDocument::imagesChanged, this, [this](const ImageChange& c) {
      m_refreshes.push_back({static_cast<int>(c.code), c.index, c.arg, c.image});
    });
  }
  const std::vector<PageRefresh>& Refreshes() const { return m_refreshes; }
  void Clear() { m_refreshes.clear(); }

 private:
  std::vector<PageRefresh> m_refreshes;
};

}  // namespace rovane
