/*
 * Builds a QImage over the raster's own pixel rows and row stride, as 8-bit grey or 24-bit BGR,
 * copying nothing.
 */
#include "imagewin/RasterQImage.h"

#include "core/RasterImage.h"

namespace rovane {

QImage WrapRaster(const CRasterImage& image) {
  if (!image.IsLoaded()) return QImage();
  const QImage::Format format = image.IsGrey() ? QImage::Format_Grayscale8 : QImage::Format_BGR888;
  return QImage(image.Data(), image.Width(), image.Height(), static_cast<qsizetype>(image.RowBytes()), format);
}

}  // namespace rovane
