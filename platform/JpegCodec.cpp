// JPEG through libjpeg-turbo, over our own streams.
//
// libjpeg reports fatal errors through error_exit, which must not return: it
// jumps back to the setjmp point of the call in progress, and the codec turns
// the library's message code into one of ours. Nothing is ever printed.
//
// Reading: grey files come out grey, colour files as B, G, R; CMYK and YCCK
// files are turned into colour. The EXIF orientation is ignored on purpose:
// flags are placed in stored pixel coordinates. A file that ends before its
// last scan line is a read error, not a picture padded with grey.
//
// Writing: one libjpeg stream here; large pictures go to the banded writer
// (JpegBands.cpp) when it may run, and give the same bytes.
#include <omp.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/JpegShared.h"
#include "platform/LibraryCodecs.h"

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace rovane {

using codec_detail::kBandRows;
using jpeg_detail::CodeForLibraryError;
using jpeg_detail::ErrorManager;
using jpeg_detail::InstallErrorManager;
using jpeg_detail::JpegSettings;
using jpeg_detail::kIoBufferBytes;
using jpeg_detail::SetUpCompressor;
using jpeg_detail::WriteRows;

// Maps a quality factor of 0 to 255 onto libjpeg's quality of 100 down to 1, and returns 0 for a
// factor out of range, which Encode reports as an invalid factor. The +126 rounds the division by
// 253 to the nearest integer: factor 10 gives (8*99+126)/253 = 3, so quality 97; factor 255 gives
// 25173/253 = 99, so quality 1.
int JpegQualityFromFactor(int factor) {
  if (factor < 0 || factor > 255) return 0;
  if (factor <= 2) return 100;  // 0 (lossless wanted), 1 and 2
  return 100 - ((factor - 2) * 99 + 126) / 253;
}

namespace {

// Never returns to libjpeg: it jumps to the setjmp of the call in progress, and that caller must
// still destroy the library object. The cast relies on cinfo->err pointing at the pub member at
// the very start of ErrorManager, which InstallErrorManager arranges.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  longjmp(err->jump, 1);
}

// Left empty so that no message is ever written out.
void OutputMessage(j_common_ptr) {}

// Negative levels are warnings: they are only counted and never stop the work; trace messages
// (level 0 and up) are dropped.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) cinfo->err->num_warnings++;
}

}  // namespace

namespace jpeg_detail {

// Must run before jpeg_create_compress or jpeg_create_decompress, which already report through
// cinfo->err; the caller arms err.jump with setjmp before any library call that can fail.
void InstallErrorManager(j_common_ptr cinfo, ErrorManager& err) {
  cinfo->err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = OutputMessage;
  err.pub.emit_message = EmitMessage;
}

// Only memory and unsupported-format messages get codes of their own; every other message becomes
// `otherwise`, which each caller picks to fit what it was doing.
int CodeForLibraryError(int msgCode, int otherwise) {
  switch (msgCode) {
    case JERR_OUT_OF_MEMORY: return kImgNoMemory;
    case JERR_BAD_PRECISION:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOT_COMPILED: return kImgUnsupportedSubtype;
    default: return otherwise;
  }
}

}  // namespace jpeg_detail

namespace {

// ------------------------------------------------------------------ reading

struct StreamSource {
  // pub comes first so that the jpeg_source_mgr pointer in cinfo->src can be cast back to the
  // whole StreamSource.
  jpeg_source_mgr pub;
  InputStream* in;
  JOCTET* buffer;
  bool hitEnd;  // the data ran out; a fake end-of-image marker was supplied
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// Never suspends: at the end of the data it hands libjpeg a two-byte end-of-image marker so that
// decoding stops, and hitEnd lets the decoder turn the result into a read error.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  size_t n = src->in->Read(src->buffer, kIoBufferBytes);
  if (n == 0) {
    src->hitEnd = true;
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

// A skip inside the buffered bytes only moves the read position. A longer one drops the buffer and
// seeks the stream by the rest: with 100 bytes buffered, a skip of 300 seeks 200 bytes ahead.
void SkipInputData(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  if (count <= 0) return;
  auto n = static_cast<uint64_t>(count);
  if (n <= src->pub.bytes_in_buffer) {
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
    return;
  }
  n -= src->pub.bytes_in_buffer;
  src->pub.bytes_in_buffer = 0;
  InputStream& in = *src->in;
  // A skip past the end seeks to the end, so the next FillInputBuffer reads nothing and sets
  // hitEnd.
  const uint64_t target = in.Remaining() < n ? in.Size() : in.Tell() + n;
  in.Seek(target);  // the next fill finds the end when the skip ran past it
}

// ReadHeaderOnce runs first and fills m_info and the library's state; DecodeOnce then reads the
// pixels. m_created tells the destructor whether there is a decompressor to destroy.
class JpegDecoder final : public codec_detail::LibraryDecoder {
 public:
  explicit JpegDecoder(InputStream& in) : m_in(in) {}
  ~JpegDecoder() override {
    if (m_created) jpeg_destroy_decompress(&m_cinfo);
  }

 private:
  int ReadHeaderOnce() override;
  int DecodeOnce(uint8_t* pixels, size_t stride, const BandCallback& band) override;
  int DecodeRows(uint8_t* pixels, size_t stride, const BandCallback& band);
  void CmykToBgr(const uint8_t* cmyk, uint8_t* bgr) const;
  // Memory and unsupported-format errors keep their own codes; any other error after the data ran
  // out is a read error.
  int FailureCode(int otherwise) const {
    return CodeForLibraryError(m_err.pub.msg_code, m_src.hitEnd ? kImgReadError : otherwise);
  }

  InputStream& m_in;
  jpeg_decompress_struct m_cinfo{};
  ErrorManager m_err{};
  StreamSource m_src{};
  std::vector<JOCTET> m_buffer;
  std::vector<JSAMPROW> m_rows;
  std::vector<uint8_t> m_cmykRows;
  bool m_created = false;
  bool m_cmyk = false;
  bool m_invertedCmyk = false;
};

int JpegDecoder::ReadHeaderOnce() {
  try {
    m_buffer.resize(kIoBufferBytes);
  } catch (const std::bad_alloc&) {
    return kImgNoMemory;
  }
  InstallErrorManager(reinterpret_cast<j_common_ptr>(&m_cinfo), m_err);
  // Every later library failure in this call jumps back here; the jump target is valid only while
  // this frame is live.
  if (setjmp(m_err.jump)) return FailureCode(kImgInvalidFormat);

  m_created = true;
  jpeg_create_decompress(&m_cinfo);
  m_src.pub.init_source = InitSource;
  m_src.pub.fill_input_buffer = FillInputBuffer;
  m_src.pub.skip_input_data = SkipInputData;
  m_src.pub.resync_to_restart = jpeg_resync_to_restart;
  m_src.pub.term_source = TermSource;
  m_src.pub.bytes_in_buffer = 0;
  m_src.pub.next_input_byte = nullptr;
  m_src.in = &m_in;
  m_src.buffer = m_buffer.data();
  m_src.hitEnd = false;
  m_cinfo.src = &m_src.pub;

  // With TRUE, a stream that holds only tables fails; the fake end marker at a cut-off file ends
  // up here or in the hitEnd check below.
  if (jpeg_read_header(&m_cinfo, TRUE) != JPEG_HEADER_OK) return kImgInvalidFormat;
  if (m_src.hitEnd) return kImgReadError;

  ImageInfo info;
  info.format = kFormatJPEG;
  info.width = static_cast<int>(m_cinfo.image_width);
  info.height = static_cast<int>(m_cinfo.image_height);
  // JCS_EXT_BGR asks libjpeg-turbo for B, G, R bytes directly; CMYK and YCCK are decoded to
  // four-channel CMYK and converted by CmykToBgr.
  switch (m_cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      m_cinfo.out_color_space = JCS_GRAYSCALE;
      info.grey = true;
      info.bitsPerPixel = 8;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      m_cinfo.out_color_space = JCS_EXT_BGR;
      info.bitsPerPixel = 24;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      m_cinfo.out_color_space = JCS_CMYK;
      m_cmyk = true;
      // Adobe's applications store CMYK inverted (0 = full ink) and mark the
      // file with their APP14 marker.
      m_invertedCmyk = m_cinfo.saw_Adobe_marker;
      info.bitsPerPixel = 32;
      break;
    default: return kImgUnsupportedSubtype;
  }
  // Checked before the truncation test below, whose products assume sane dimensions.
  if (!codec_detail::SaneDimensions(m_cinfo.image_width, m_cinfo.image_height)) return kImgInvalidSize;

  // Every block of the first scan costs at least one bit with Huffman coding
  // (arithmetic coding can do better; allow it 64 blocks a bit): a header that
  // promises more blocks than the rest of the file can hold is truncated, and
  // is refused before the library sizes its buffers by it.
  const uint64_t mcuWidth = 8ull * static_cast<unsigned>(m_cinfo.max_h_samp_factor);
  // Example: 1000 x 1000 with 2x2 luma gives 16 x 16 MCUs, 63*63 = 3969 MCUs of 6 blocks, so at
  // least 23814 bits (2977 bytes) must remain.
  const uint64_t mcuHeight = 8ull * static_cast<unsigned>(m_cinfo.max_v_samp_factor);
  uint64_t blocksPerMcu = 0;
  for (int c = 0; c < m_cinfo.num_components; ++c)
    blocksPerMcu += static_cast<uint64_t>(m_cinfo.comp_info[c].h_samp_factor) * m_cinfo.comp_info[c].v_samp_factor;
  const uint64_t mcus =
      ((m_cinfo.image_width + mcuWidth - 1) / mcuWidth) * ((m_cinfo.image_height + mcuHeight - 1) / mcuHeight);
  // Counts both the unread stream bytes and those libjpeg still holds in the buffer.
  const uint64_t bitsLeft = (m_in.Remaining() + m_src.pub.bytes_in_buffer) * 8;
  const uint64_t blockLimit = m_cinfo.arith_code ? bitsLeft * 64 : bitsLeft;
  if (mcus * blocksPerMcu > blockLimit) return kImgReadError;

  // Resolution is taken only from a JFIF header: unit 1 is dots per inch, unit 2 per centimetre
  // and converted; unit 0 leaves the defaults of ImageInfo.
  if (m_cinfo.saw_JFIF_marker) {
    if (m_cinfo.density_unit == 1) {
      info.xResolution = m_cinfo.X_density;
      info.yResolution = m_cinfo.Y_density;
    } else if (m_cinfo.density_unit == 2) {
      info.xResolution = codec_detail::DpiFromPerCentimetre(m_cinfo.X_density);
      info.yResolution = codec_detail::DpiFromPerCentimetre(m_cinfo.Y_density);
    }
  }
  m_info = info;
  return kImgSuccess;
}

// m_rows holds one row pointer per row of a band; CMYK rows are first decoded into m_cmykRows,
// four bytes per pixel.
int JpegDecoder::DecodeOnce(uint8_t* pixels, size_t stride, const BandCallback& band) {
  try {
    m_rows.resize(kBandRows);
    if (m_cmyk) m_cmykRows.resize(static_cast<size_t>(m_info.width) * 4 * kBandRows);
  } catch (const std::bad_alloc&) {
    return kImgNoMemory;
  }
  const int result = DecodeRows(pixels, stride, band);
  // Called whatever DecodeRows returned, so the decompressor is left idle before it is destroyed.
  jpeg_abort_decompress(&m_cinfo);  // the trailer is not needed
  return result;
}

int JpegDecoder::DecodeRows(uint8_t* pixels, size_t stride, const BandCallback& band) {
  // Its own setjmp: the one in ReadHeaderOnce belongs to a frame that has returned and cannot be
  // jumped to.
  if (setjmp(m_err.jump)) return FailureCode(kImgReadError);
  jpeg_start_decompress(&m_cinfo);
  const int width = m_info.width;
  const int height = m_info.height;
  const int components = m_cmyk ? 4 : (m_info.grey ? 1 : 3);
  // No scaling is asked for, so the output must match the header; anything else is refused rather
  // than written into a buffer sized by m_info.
  if (static_cast<int>(m_cinfo.output_width) != width || static_cast<int>(m_cinfo.output_height) != height ||
      m_cinfo.output_components != components)
    return kImgUnsupportedSubtype;
  // A progressive file has been read whole by now.
  if (m_src.hitEnd) return kImgReadError;

  const size_t cmykStride = static_cast<size_t>(width) * 4;
  // Rows go in bands of kBandRows; grey and colour rows are decoded straight into `pixels`, CMYK
  // rows through the staging buffer.
  for (int y = 0; y < height;) {
    const int n = std::min(kBandRows, height - y);
    for (int i = 0; i < n; ++i)
      m_rows[i] = m_cmyk ? m_cmykRows.data() + i * cmykStride : pixels + static_cast<size_t>(y + i) * stride;
    int got = 0;
    while (got < n) {
      // jpeg_read_scanlines may return fewer rows than asked, hence the loop; a return of 0 would
      // make it spin, so it ends as a read error.
      const JDIMENSION k = jpeg_read_scanlines(&m_cinfo, m_rows.data() + got, static_cast<JDIMENSION>(n - got));
      if (k == 0) return kImgReadError;
      got += static_cast<int>(k);
    }
    // Checked after each band, so the rows libjpeg invents past the end of the data are never
    // reported as read.
    if (m_src.hitEnd) return kImgReadError;
    if (m_cmyk)
      for (int i = 0; i < n; ++i) CmykToBgr(m_cmykRows.data() + i * cmykStride, pixels + (y + i) * stride);
    y += n;
    // Reports y rows done; a false return from the callback stops decoding.
    if (!codec_detail::ReportBand(band, y, height)) return kImgAborted;
  }
  return kImgSuccess;
}

// Multiplies what is left of each primary by what is left after black. Plain C = 0 with K = 128
// becomes 255 and 127, and red = (255*127+127)/255 = 127.
void JpegDecoder::CmykToBgr(const uint8_t* cmyk, uint8_t* bgr) const {
  for (int x = 0; x < m_info.width; ++x, cmyk += 4, bgr += 3) {
    // With the ink taken away from white: what is left of each primary.
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    // Files without the Adobe marker store 255 as full ink, so each value is flipped to the amount
    // left.
    if (!m_invertedCmyk) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Both factors are at most 255, so each result stays within 0..255; the +127 rounds to
    // nearest.
    bgr[0] = static_cast<uint8_t>((y * k + 127) / 255);
    bgr[1] = static_cast<uint8_t>((m * k + 127) / 255);
    bgr[2] = static_cast<uint8_t>((c * k + 127) / 255);
  }
}

// ------------------------------------------------------------------ writing

struct StreamDestination {
  // pub comes first so that cinfo->dest can be cast back to the whole StreamDestination.
  jpeg_destination_mgr pub;
  OutputStream* out;
  JOCTET* buffer;
};

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kIoBufferBytes;
}

// libjpeg calls this only with the buffer full, so the whole buffer is written; a failed write
// exits with JERR_FILE_WRITE, which Compress turns into a write error.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  if (!dest->out->Write(dest->buffer, kIoBufferBytes)) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kIoBufferBytes;
  return TRUE;
}

// Called by jpeg_finish_compress and writes out the partly filled buffer, if any.
void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  const size_t n = kIoBufferBytes - dest->pub.free_in_buffer;
  if (n && !dest->out->Write(dest->buffer, n)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

}  // namespace

namespace jpeg_detail {

// Shared by the single stream and the bands, where `rows` is a band's height. The input colour
// space is set before jpeg_set_defaults, which chooses the file's colour space from it; sampling
// is changed after jpeg_set_quality.
void SetUpCompressor(jpeg_compress_struct& c, const ImageView& view, int rows, int quality, bool fullChroma,
                     bool greyFile) {
  c.image_width = static_cast<JDIMENSION>(view.width);
  c.image_height = static_cast<JDIMENSION>(rows);
  const bool greyInput = view.grey;
  c.input_components = greyInput ? 1 : 3;
  c.in_color_space = greyInput ? JCS_GRAYSCALE : JCS_EXT_BGR;
  // Declared as three-channel B, G, R; WriteRows spreads each grey row into `expanded` to match.
  if (greyInput && !greyFile) {  // grey rows are spread to colour as they are written
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
  }
  jpeg_set_defaults(&c);
  if (greyFile && !greyInput) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
  // TRUE limits the quantisation values to 255, as baseline files require.
  jpeg_set_quality(&c, quality, TRUE);
  if (fullChroma)
    for (int i = 0; i < c.num_components; ++i) {
      c.comp_info[i].h_samp_factor = 1;
      c.comp_info[i].v_samp_factor = 1;
    }
  // A resolution given on one axis only is used for both; the unit is dots per inch, and each
  // value is capped to the 16-bit field.
  if (view.xResolution > 0 || view.yResolution > 0) {
    const int x = view.xResolution > 0 ? view.xResolution : view.yResolution;
    const int y = view.yResolution > 0 ? view.yResolution : view.xResolution;
    c.density_unit = 1;
    c.X_density = static_cast<UINT16>(std::min(x, 65535));
    c.Y_density = static_cast<UINT16>(std::min(y, 65535));
  }
}

// Passes one row per call. A non-null `expanded` must hold 3 * width bytes. The const_cast only
// meets jpeg_write_scanlines' non-const row type.
void WriteRows(jpeg_compress_struct& c, const ImageView& view, int y0, int y1, uint8_t* expanded) {
  for (int y = y0; y < y1; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(view.pixels + static_cast<size_t>(y) * view.stride);
    if (expanded) {
      for (int x = 0; x < view.width; ++x) expanded[3 * x] = expanded[3 * x + 1] = expanded[3 * x + 2] = row[x];
      row = expanded;
    }
    jpeg_write_scanlines(&c, &row, 1);
  }
}

}  // namespace jpeg_detail

namespace {

// Each encoder serves one Encode call; the view is held by reference and must outlive it.
class JpegEncoder {
 public:
  JpegEncoder(OutputStream& out, const ImageView& view) : m_out(out), m_view(view) {}
  ~JpegEncoder() {
    if (m_created) jpeg_destroy_compress(&m_cinfo);
  }
  // bandRows: 0 lets the size of the image and the threads decide, a
  // negative number asks for the single stream, a positive multiple of 16 for
  // bands of that many rows.
  int Encode(const SaveOptions& options, const BandCallback& band, int bandRows);

 private:
  int Compress(int quality, bool fullChroma, bool greyFile, const BandCallback& band);

  OutputStream& m_out;
  const ImageView& m_view;
  jpeg_compress_struct m_cinfo{};
  ErrorManager m_err{};
  StreamDestination m_dest{};
  std::vector<JOCTET> m_buffer;
  std::vector<uint8_t> m_expanded;  // a grey row spread to B, G, R
  bool m_created = false;
};

// Rejects bad parameters before any output; 0 or 8 bits make a grey file and 24 a colour one. A
// quality factor of 0 also turns off chroma subsampling.
int JpegEncoder::Encode(const SaveOptions& options, const BandCallback& band, int bandRows) {
  if (!m_view.pixels || m_view.width <= 0 || m_view.height <= 0) return kImgInvalidParameter;
  if (m_view.width > JPEG_MAX_DIMENSION || m_view.height > JPEG_MAX_DIMENSION) return kImgInvalidSize;
  const int jpegQuality = JpegQualityFromFactor(options.qualityFactor);
  if (jpegQuality == 0) return kImgInvalidQFactor;
  bool greyFile = false;
  switch (options.bitsPerPixel) {
    case 0:
    case 8: greyFile = true; break;
    case 24: break;
    default: return kImgInvalidBits;
  }
  try {
    m_buffer.resize(kIoBufferBytes);
    if (!greyFile && m_view.grey) m_expanded.resize(static_cast<size_t>(m_view.width) * 3);
  } catch (const std::bad_alloc&) {
    return kImgNoMemory;
  }
  if (bandRows > 0 && bandRows % 16 != 0) return kImgInvalidParameter;
  const bool forced = bandRows > 0;
  const JpegSettings settings{jpegQuality, options.qualityFactor == 0, greyFile};
  // 0 becomes BandRowsWorthIt's row count or -1. A positive count chosen by the caller skips the
  // agreement check, and when the bands cannot run the single stream below writes the file.
  if (bandRows == 0) bandRows = jpeg_detail::BandRowsWorthIt(m_view);
  int result = kImgSuccess;
  if (bandRows > 0 && jpeg_detail::EncodeInBands(m_out, m_view, settings, band, bandRows, forced, result))
    return result;
  return Compress(jpegQuality, options.qualityFactor == 0, greyFile, band);
}

// Errors from the destination's writes arrive as JERR_FILE_WRITE; every other message is mapped
// like the decoder's.
int JpegEncoder::Compress(int quality, bool fullChroma, bool greyFile, const BandCallback& band) {
  InstallErrorManager(reinterpret_cast<j_common_ptr>(&m_cinfo), m_err);
  if (setjmp(m_err.jump)) {
    const int code = m_err.pub.msg_code;
    return code == JERR_FILE_WRITE ? kImgWriteError : CodeForLibraryError(code, kImgWriteError);
  }
  m_created = true;
  jpeg_create_compress(&m_cinfo);
  m_dest.pub.init_destination = InitDestination;
  m_dest.pub.empty_output_buffer = EmptyOutputBuffer;
  m_dest.pub.term_destination = TermDestination;
  m_dest.out = &m_out;
  m_dest.buffer = m_buffer.data();
  m_cinfo.dest = &m_dest.pub;
  SetUpCompressor(m_cinfo, m_view, m_view.height, quality, fullChroma, greyFile);
  jpeg_start_compress(&m_cinfo, TRUE);

  const int height = m_view.height;
  uint8_t* expanded = m_view.grey && !greyFile ? m_expanded.data() : nullptr;
  for (int y = 0; y < height;) {
    const int end = std::min(height, y + kBandRows);
    WriteRows(m_cinfo, m_view, y, end, expanded);
    y = end;
    // On abort the bytes already flushed by EmptyOutputBuffer stay in the stream;
    // jpeg_abort_compress only drops the library's state.
    if (!codec_detail::ReportBand(band, y, height)) {
      jpeg_abort_compress(&m_cinfo);
      return kImgAborted;
    }
  }
  jpeg_finish_compress(&m_cinfo);
  return kImgSuccess;
}

// ------------------------------------------------------------------ entry

bool ProbeJpeg(InputStream& in) {
  // A file must start with the start-of-image marker and the 0xFF of the next marker.
  uint8_t magic[3];
  return in.ReadExact(magic, 3) && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
}

std::unique_ptr<ImageDecoder> MakeJpegDecoder(InputStream& in) { return std::make_unique<JpegDecoder>(in); }

int EncodeJpeg(OutputStream& out, const ImageView& view, const SaveOptions& options, const BandCallback& band) {
  JpegEncoder encoder(out, view);
  return encoder.Encode(options, band, 0);
}

bool WritesJpeg(int format) { return format == kFormatJPEG; }

}  // namespace

// The codec table's entry: probe, decoder factory, encoder and the test of which formats it
// writes.
const CodecEntry kJpegCodec = {kFormatJPEG, ProbeJpeg, MakeJpegDecoder, EncodeJpeg, WritesJpeg};

namespace codec_detail {

// -1 forces the single stream; this is the reference the bands' agreement check compares against.
int EncodeJpegOneStream(OutputStream& out, const ImageView& view, const SaveOptions& options,
                        const BandCallback& band) {
  JpegEncoder encoder(out, view);
  return encoder.Encode(options, band, -1);
}

bool JpegBandsInUse() { return jpeg_detail::BandsMatchOneStream(); }

// Positive band heights only; Encode also requires a multiple of 16, and still writes one stream
// when the bands cannot run.
int EncodeJpegInBands(OutputStream& out, const ImageView& view, const SaveOptions& options, const BandCallback& band,
                      int bandRows) {
  if (bandRows <= 0) return kImgInvalidParameter;
  JpegEncoder encoder(out, view);
  return encoder.Encode(options, band, bandRows);
}

}  // namespace codec_detail

}  // namespace rovane
