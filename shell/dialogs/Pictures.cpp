/*
 * Maps each picture id to a PNG among the Qt resources through one fixed table: PicturePath builds
 * the path and LoadButtonBitmap loads it, and both give an empty result for an id that is not in
 * the table.
 */
#include "shell/dialogs/Pictures.h"

#include <QString>

namespace rovane {

namespace {

struct PictureFile {
  int id;
  const char* name;
};

const PictureFile kPictures[] = {
    {169, "splash"},
    // The kinds of project.
    {231, "kind-image-stitching"},
    {298, "kind-photo-stitching"},
    {295, "kind-360-wrapping"},
    {337, "kind-lens-wizard"},
    {230, "kind-cropping"},
    // The numbering diagrams.
    {214, "number-mosaic"},
    {296, "number-photo-row"},
    {328, "number-photo-column"},
    {297, "number-two-row"},
    {329, "number-two-column"},
    {317, "number-three-row"},
    {330, "number-three-column"},
};

}  // namespace

QString PicturePath(int id) {
  for (const PictureFile& p : kPictures)
    if (p.id == id) return QString(":/rovane/pictures/%1.png").arg(p.name);
  return {};
}

QPixmap LoadButtonBitmap(int id) {
  const QString path = PicturePath(id);
  if (path.isEmpty()) return {};
  return QPixmap(path);
}

}  // namespace rovane
