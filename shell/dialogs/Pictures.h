// The program's pictures (the splash, the project kinds, the numbering
// diagrams): PNG files with transparency among the program's resources,
// found by their ids.
#pragma once

#include <QPixmap>

namespace rovane {

constexpr int kSplashPicture = 169;

// The picture `id`; a null pixmap when the program has none of that id.
QPixmap LoadButtonBitmap(int id);

// The resource path of picture `id`, empty for an unknown id.
QString PicturePath(int id);

}  // namespace rovane
