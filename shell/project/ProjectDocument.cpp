#include "shell/project/ProjectDocument.h"

namespace rovane {

void ProjectDocument::Announce(int code, int index, int arg, const CRasterImage* image) {
  if (code == 0)
    emit optionsChanged();
  else
    emit imagesChanged(ImageChange{code, index, arg, image});
}

}  // namespace rovane
