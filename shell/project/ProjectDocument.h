// The one place that tells the project's windows what changed in the
// project. Whoever edits g_project announces the change here; the project
// window's pages listen, and no window refreshes another by hand.
#pragma once

#include <QMetaType>
#include <QObject>

namespace rovane {

class CRasterImage;

// One change of the project's image list, as the project window's Images
// page follows it: code 1 an image's window closed, 2 an image removed, 3 a
// window opened or its bitmap changed (with the bitmap), 4 an image added (with
// its bitmap), 5 every image window closed, 6 an image moved from `index` to
// `arg`, 7 a drag-and-drop move finished. For the resulting image the index is
// the image count.
struct ImageChange {
  int code = 0;
  int index = 0;
  int arg = 0;
  const CRasterImage* image = nullptr;
};

class ProjectDocument : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Announces a change by its refresh code: 0 the options, the scheduler or
  // the result; 1 to 7 the image list (ImageChange).
  void Announce(int code, int index = 0, int arg = 0, const CRasterImage* image = nullptr);

 signals:
  void optionsChanged();
  void imagesChanged(const rovane::ImageChange& change);
  void flagsChanged(int imageIndex);
};

}  // namespace rovane

Q_DECLARE_METATYPE(rovane::ImageChange)
