// How the arguments of CRasterImage::SaveToFile become the codecs' save
// options: the dithering choice of the save dialog, the quality rules and the
// grey TIFF flag.
#pragma once

#include "platform/ImageCodec.h"

namespace rovane {

// `bitsPerPixel` is the depth after SaveToFile's own rule (0 already 8);
// `dithering` the dialog's choice (0 Floyd-Steinberg, 1 Stevenson-Arce,
// 2 none); `grey` whether the image saved is grey.
SaveOptions MakeSaveOptions(int format, int bitsPerPixel, int qualityFactor, int dithering, bool grey);

}  // namespace rovane
