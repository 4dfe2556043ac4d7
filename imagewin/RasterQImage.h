// A QImage over a raster image's own rows: no pixels are copied, so the image
// must outlive the QImage and stay unchanged while it is drawn.
#pragma once

#include <QImage>

namespace rovane {

class CRasterImage;

// Format_BGR888 for colour, Format_Grayscale8 for grey; a null QImage for an
// empty raster image.
QImage WrapRaster(const CRasterImage& image);

}  // namespace rovane
