// What the JPEG codec's two writers share: libjpeg's error handling and the
// settings every file is made with. The one-stream writer and the reader live
// in JpegCodec.cpp, the banded writer in JpegBands.cpp.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include "platform/LibraryCodecs.h"

extern "C" {
#include <jpeglib.h>
}

namespace rovane::jpeg_detail {

constexpr size_t kIoBufferBytes = 64 * 1024;

// libjpeg reports fatal errors through error_exit, which jumps back to `jump`.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void InstallErrorManager(j_common_ptr cinfo, ErrorManager& err);

// The library's own verdicts that are not about a damaged file; `otherwise`
// for the rest.
int CodeForLibraryError(int msgCode, int otherwise);

// What the single stream is made with.
struct JpegSettings {
  int quality = 0;
  bool fullChroma = false;
  bool greyFile = false;
};

// The settings every JPEG this codec writes is made with; the band writer
// makes each band with them too, so that its coefficients are the ones a
// single stream computes.
void SetUpCompressor(jpeg_compress_struct& c, const ImageView& view, int rows, int quality, bool fullChroma,
                     bool greyFile);

// Hands rows [y0, y1) of the view to the compressor; `expanded` holds a grey
// row spread to B, G, R when the file is colour and the view grey.
void WriteRows(jpeg_compress_struct& c, const ImageView& view, int y0, int y1, uint8_t* expanded);

// The banded writer (JpegBands.cpp). Writes the picture in bands of
// `bandRows` rows (a multiple of 16) and returns true with the result in
// `result`, or returns false having written nothing when the bands cannot
// make this file or may not run on the loaded libjpeg: the single stream
// writes it then. `forced` (bands asked for by the caller) skips the
// comparison of bytes with the single stream, which itself writes in bands;
// never the check of the library.
bool EncodeInBands(OutputStream& out, const ImageView& view, const JpegSettings& settings, const BandCallback& band,
                   int bandRows, bool forced, int& result);

// The rows of a band when the bands are worth their extra work for this
// picture on the threads at hand, else -1.
int BandRowsWorthIt(const ImageView& view);

// Whether the bands may be used without being asked for: the library fits
// and a check picture came out byte for byte as the single stream writes it.
bool BandsMatchOneStream();

}  // namespace rovane::jpeg_detail
