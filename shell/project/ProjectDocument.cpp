/*
 * Routes an announced change: Options becomes optionsChanged, every other code an ImageChange on
 * imagesChanged.
 */
#include "shell/project/ProjectDocument.h"

namespace rovane {

void ProjectDocument::Announce(RefreshCode code, int index, int arg, const CRasterImage* image) {
  if (code == RefreshCode::Options)
    emit optionsChanged();
  else
    emit imagesChanged(ImageChange{code, index, arg, image});
}

}  // namespace rovane
