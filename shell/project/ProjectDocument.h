// The one place that tells the project's windows what changed in the
// project. Whoever edits g_project announces the change here; the project
// window's pages listen, and no window refreshes another by hand.
#pragma once

#include <QMetaType>
#include <QObject>

#include "imagewin/RefreshCode.h"

namespace rovane {

class CRasterImage;

// One change of the project's image list (any code but Options), as the
// project window's Images page follows it.
struct ImageChange {
  RefreshCode code = RefreshCode::Reselect;
  int index = 0;
  int arg = 0;
  const CRasterImage* image = nullptr;
};

class ProjectDocument : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Announces a change: Options as optionsChanged, the others as an
  // ImageChange.
  void Announce(RefreshCode code, int index = 0, int arg = 0, const CRasterImage* image = nullptr);

 signals:
  void optionsChanged();
  void imagesChanged(const rovane::ImageChange& change);
  void flagsChanged(int imageIndex);
};

}  // namespace rovane

Q_DECLARE_METATYPE(rovane::ImageChange)
