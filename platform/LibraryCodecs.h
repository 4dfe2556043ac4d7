// The codecs that wrap system libraries: JPEG (libjpeg-turbo), PNG (libpng)
// and TIFF (libtiff), and the few rules they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/GreyLevel.h"
#include "platform/ImageCodec.h"

namespace rovane {

extern const CodecEntry kJpegCodec;
extern const CodecEntry kPngCodec;
extern const CodecEntry kTiffCodec;

// The quality factor runs from 2 (best) to 255 (smallest files); libjpeg's
// quality from 1 to 100 (best). The mapping is linear and rounded:
//   quality = 100 - round((factor - 2) * 99 / 253)
// so 2 gives 100, 128 gives 51 and 255 gives 1. Factor 1 counts as 2. Factor 0
// asks for a lossless file, which this libjpeg cannot write: it gives 100, and
// the writers then also keep full chroma resolution. Returns 0 for a factor
// outside 0..255.
int JpegQualityFromFactor(int factor);

namespace codec_detail {

// Rows per band between progress calls.
constexpr int kBandRows = 16;

// The JPEG writer's two ways to the same bytes: one libjpeg stream on the
// calling thread, or bands of `bandRows` rows (a multiple of 16) compressed
// side by side and joined into one stream. The codec picks the bands for large
// pictures when more than one thread is available; these are for checking
// that both give the same file.
int EncodeJpegOneStream(OutputStream& out, const ImageView& view, const SaveOptions& options, const BandCallback& band);
int EncodeJpegInBands(OutputStream& out, const ImageView& view, const SaveOptions& options, const BandCallback& band,
                      int bandRows);
// Whether the codec takes the bands by itself: only when the libjpeg it runs
// on is the one the bands were built for and gave the same bytes both ways on
// a check picture. Otherwise, and when asked for bands, the single stream
// writes the file.
bool JpegBandsInUse();
// The bands reach into libjpeg's private structures, which differ between its
// releases. The build ID of the libjpeg whose private header was checked
// when the program was configured ("" when the bands were not built), and the
// build ID of the libjpeg loaded in this process ("" when it has none).
const char* JpegBandsBuiltFor();
std::string LoadedJpegLibraryId();
// Whether bands built for one library may run on the loaded one.
bool JpegBandsFitLibrary(std::string_view builtFor, std::string_view loaded);

// Bytes of a top-down buffer of width x height pixels of `bytesPerPixel`,
// or false when that does not fit in memory's address range.
inline bool PixelBufferBytes(uint64_t width, uint64_t height, uint64_t bytesPerPixel, uint64_t& bytes) {
  uint64_t n = 0;
  if (__builtin_mul_overflow(width, height, &n) || __builtin_mul_overflow(n, bytesPerPixel, &n)) return false;
  if (n > static_cast<uint64_t>(PTRDIFF_MAX)) return false;
  bytes = n;
  return true;
}

// Whether a header's sizes are acceptable at all: positive and small enough
// for the image to be held as 24-bit rows.
inline bool SaneDimensions(uint64_t width, uint64_t height) {
  uint64_t bytes = 0;
  return width > 0 && height > 0 && width <= 0x7fffffff && height <= 0x7fffffff &&
         PixelBufferBytes(width, height, 3, bytes);
}

// Reports a band; false when the callback asks to stop.
inline bool ReportBand(const BandCallback& band, int rowsDone, int totalRows) {
  return !band || band(rowsDone, totalRows);
}

// The grey level of a B, G, R pixel.
inline uint8_t GreyOf(const uint8_t* bgr) { return GreyLevel(bgr[2], bgr[1], bgr[0]); }

// Resolution in dots per inch from dots per centimetre or per metre.
inline int DpiFromPerCentimetre(double perCm) { return static_cast<int>(perCm * 2.54 + 0.5); }

// The order of calls the library decoders keep: the header is read once, by
// ReadHeader or by Decode when ReadHeader was not called, and the pixels at
// most once.
class LibraryDecoder : public ImageDecoder {
 public:
  int ReadHeader(ImageInfo& info) final {
    if (m_headerResult == 0) m_headerResult = ReadHeaderOnce();
    info = m_info;
    return m_headerResult;
  }
  int Decode(uint8_t* pixels, size_t stride, const BandCallback& band) final {
    if (m_headerResult == 0) m_headerResult = ReadHeaderOnce();
    if (m_headerResult != kImgSuccess) return m_headerResult;
    if (m_decoded || !pixels) return kImgInvalidParameter;
    m_decoded = true;
    return DecodeOnce(pixels, stride, band);
  }

 protected:
  // Reads the header into m_info; its result is kept.
  virtual int ReadHeaderOnce() = 0;
  // Decodes after a successful header into a caller's buffer.
  virtual int DecodeOnce(uint8_t* pixels, size_t stride, const BandCallback& band) = 0;

  ImageInfo m_info;

 private:
  int m_headerResult = 0;  // 0 until the header has been read
  bool m_decoded = false;
};

}  // namespace codec_detail

}  // namespace rovane
