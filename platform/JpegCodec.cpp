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
#include <omp.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/LibraryCodecs.h"

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
// The entropy coder's hooks: the band writer codes the MCUs itself.
#include <jpegint.h>
}

namespace rovane {

using codec_detail::kBandRows;

int JpegQualityFromFactor(int factor) {
  if (factor < 0 || factor > 255) return 0;
  if (factor <= 2) return 100;  // 0 (lossless wanted), 1 and 2
  return 100 - ((factor - 2) * 99 + 126) / 253;
}

namespace {

constexpr size_t kIoBufferBytes = 64 * 1024;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  longjmp(err->jump, 1);
}

void OutputMessage(j_common_ptr) {}

void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) cinfo->err->num_warnings++;
}

void InstallErrorManager(j_common_ptr cinfo, ErrorManager& err) {
  cinfo->err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = OutputMessage;
  err.pub.emit_message = EmitMessage;
}

// The library's own verdicts that are not about a damaged file.
int CodeForLibraryError(int msgCode, int otherwise) {
  switch (msgCode) {
    case JERR_OUT_OF_MEMORY: return kImgNoMemory;
    case JERR_BAD_PRECISION:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOT_COMPILED: return kImgUnsupportedSubtype;
    default: return otherwise;
  }
}

// ------------------------------------------------------------------ reading

struct StreamSource {
  jpeg_source_mgr pub;
  InputStream* in;
  JOCTET* buffer;
  bool hitEnd;  // the data ran out; a fake end-of-image marker was supplied
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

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
  const uint64_t target = in.Remaining() < n ? in.Size() : in.Tell() + n;
  in.Seek(target);  // the next fill finds the end when the skip ran past it
}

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

  if (jpeg_read_header(&m_cinfo, TRUE) != JPEG_HEADER_OK) return kImgInvalidFormat;
  if (m_src.hitEnd) return kImgReadError;

  ImageInfo info;
  info.format = kFormatJPEG;
  info.width = static_cast<int>(m_cinfo.image_width);
  info.height = static_cast<int>(m_cinfo.image_height);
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
  if (!codec_detail::SaneDimensions(m_cinfo.image_width, m_cinfo.image_height)) return kImgInvalidSize;

  // Every block of the first scan costs at least one bit with Huffman coding
  // (arithmetic coding can do better; allow it 64 blocks a bit): a header that
  // promises more blocks than the rest of the file can hold is truncated, and
  // is refused before the library sizes its buffers by it.
  const uint64_t mcuWidth = 8ull * static_cast<unsigned>(m_cinfo.max_h_samp_factor);
  const uint64_t mcuHeight = 8ull * static_cast<unsigned>(m_cinfo.max_v_samp_factor);
  uint64_t blocksPerMcu = 0;
  for (int c = 0; c < m_cinfo.num_components; ++c)
    blocksPerMcu += static_cast<uint64_t>(m_cinfo.comp_info[c].h_samp_factor) * m_cinfo.comp_info[c].v_samp_factor;
  const uint64_t mcus =
      ((m_cinfo.image_width + mcuWidth - 1) / mcuWidth) * ((m_cinfo.image_height + mcuHeight - 1) / mcuHeight);
  const uint64_t bitsLeft = (m_in.Remaining() + m_src.pub.bytes_in_buffer) * 8;
  const uint64_t blockLimit = m_cinfo.arith_code ? bitsLeft * 64 : bitsLeft;
  if (mcus * blocksPerMcu > blockLimit) return kImgReadError;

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

int JpegDecoder::DecodeOnce(uint8_t* pixels, size_t stride, const BandCallback& band) {
  try {
    m_rows.resize(kBandRows);
    if (m_cmyk) m_cmykRows.resize(static_cast<size_t>(m_info.width) * 4 * kBandRows);
  } catch (const std::bad_alloc&) {
    return kImgNoMemory;
  }
  const int result = DecodeRows(pixels, stride, band);
  jpeg_abort_decompress(&m_cinfo);  // the trailer is not needed
  return result;
}

int JpegDecoder::DecodeRows(uint8_t* pixels, size_t stride, const BandCallback& band) {
  if (setjmp(m_err.jump)) return FailureCode(kImgReadError);
  jpeg_start_decompress(&m_cinfo);
  const int width = m_info.width;
  const int height = m_info.height;
  const int components = m_cmyk ? 4 : (m_info.grey ? 1 : 3);
  if (static_cast<int>(m_cinfo.output_width) != width || static_cast<int>(m_cinfo.output_height) != height ||
      m_cinfo.output_components != components)
    return kImgUnsupportedSubtype;
  // A progressive file has been read whole by now.
  if (m_src.hitEnd) return kImgReadError;

  const size_t cmykStride = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height;) {
    const int n = std::min(kBandRows, height - y);
    for (int i = 0; i < n; ++i)
      m_rows[i] = m_cmyk ? m_cmykRows.data() + i * cmykStride : pixels + static_cast<size_t>(y + i) * stride;
    int got = 0;
    while (got < n) {
      const JDIMENSION k = jpeg_read_scanlines(&m_cinfo, m_rows.data() + got, static_cast<JDIMENSION>(n - got));
      if (k == 0) return kImgReadError;
      got += static_cast<int>(k);
    }
    if (m_src.hitEnd) return kImgReadError;
    if (m_cmyk)
      for (int i = 0; i < n; ++i) CmykToBgr(m_cmykRows.data() + i * cmykStride, pixels + (y + i) * stride);
    y += n;
    if (!codec_detail::ReportBand(band, y, height)) return kImgAborted;
  }
  return kImgSuccess;
}

void JpegDecoder::CmykToBgr(const uint8_t* cmyk, uint8_t* bgr) const {
  for (int x = 0; x < m_info.width; ++x, cmyk += 4, bgr += 3) {
    // With the ink taken away from white: what is left of each primary.
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!m_invertedCmyk) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    bgr[0] = static_cast<uint8_t>((y * k + 127) / 255);
    bgr[1] = static_cast<uint8_t>((m * k + 127) / 255);
    bgr[2] = static_cast<uint8_t>((c * k + 127) / 255);
  }
}

// ------------------------------------------------------------------ writing

struct StreamDestination {
  jpeg_destination_mgr pub;
  OutputStream* out;
  JOCTET* buffer;
};

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kIoBufferBytes;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  if (!dest->out->Write(dest->buffer, kIoBufferBytes)) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kIoBufferBytes;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  const size_t n = kIoBufferBytes - dest->pub.free_in_buffer;
  if (n && !dest->out->Write(dest->buffer, n)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// The settings every JPEG this codec writes is made with; the band writer
// makes each band with them too, so that its coefficients are the ones a
// single stream computes.
void SetUpCompressor(jpeg_compress_struct& c, const ImageView& view, int rows, int quality, bool fullChroma,
                     bool greyFile) {
  c.image_width = static_cast<JDIMENSION>(view.width);
  c.image_height = static_cast<JDIMENSION>(rows);
  const bool greyInput = view.grey;
  c.input_components = greyInput ? 1 : 3;
  c.in_color_space = greyInput ? JCS_GRAYSCALE : JCS_EXT_BGR;
  if (greyInput && !greyFile) {  // grey rows are spread to colour as they are written
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
  }
  jpeg_set_defaults(&c);
  if (greyFile && !greyInput) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
  jpeg_set_quality(&c, quality, TRUE);
  if (fullChroma)
    for (int i = 0; i < c.num_components; ++i) {
      c.comp_info[i].h_samp_factor = 1;
      c.comp_info[i].v_samp_factor = 1;
    }
  if (view.xResolution > 0 || view.yResolution > 0) {
    const int x = view.xResolution > 0 ? view.xResolution : view.yResolution;
    const int y = view.yResolution > 0 ? view.yResolution : view.xResolution;
    c.density_unit = 1;
    c.X_density = static_cast<UINT16>(std::min(x, 65535));
    c.Y_density = static_cast<UINT16>(std::min(y, 65535));
  }
}

// Hands rows [y0, y1) of the view to the compressor; `expanded` holds a grey
// row spread to B, G, R when the file is colour and the view grey.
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

// ------------------------------------------------------------------ writing in bands
//
// A baseline file without restart markers is one entropy-coded stream, but
// everything before the entropy coder (colour conversion, downsampling without
// smoothing, DCT and quantisation) stays inside one row of MCUs. So bands whose
// height is a multiple of the MCU height are compressed side by side by
// libjpeg with the settings of the single stream, whose entropy coder hands
// each band's quantised MCUs to the Huffman coder here, coding with the tables
// libjpeg codes with. Only a band's first MCU depends on the band
// before it (its DC values are differences from that band's last ones); it is
// coded when the bands are joined, in order, on the calling thread, which also
// writes the file and reports progress. The bytes are those of the single
// stream, whatever the number of threads.

constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct HuffCodes {
  uint32_t code[256];
  uint8_t size[256];
};

// The canonical codes of a table, as the standard derives them from the code
// lengths; false for a table that does not make a code.
bool MakeCodes(const JHUFF_TBL* table, HuffCodes& h) {
  if (!table) return false;
  uint8_t sizes[257];
  int count = 0;
  for (int length = 1; length <= 16; ++length)
    for (int i = 0; i < table->bits[length]; ++i) {
      if (count >= 256) return false;
      sizes[count++] = static_cast<uint8_t>(length);
    }
  std::fill(std::begin(h.code), std::end(h.code), 0u);
  std::fill(std::begin(h.size), std::end(h.size), uint8_t{0});
  uint32_t code = 0;
  int length = count ? sizes[0] : 0;
  for (int p = 0; p < count;) {
    while (p < count && sizes[p] == length) {
      if (code >= (1u << length)) return false;
      h.code[table->huffval[p]] = code++;
      h.size[table->huffval[p]] = static_cast<uint8_t>(length);
      ++p;
    }
    code <<= 1;
    ++length;
  }
  return true;
}

// How the MCUs of the file are made and coded.
struct BandLayout {
  int components = 0;
  int h[3] = {1, 1, 1};  // blocks of each component across and down one MCU
  int v[3] = {1, 1, 1};
  int mcuHeight = 8;  // rows
  int blocksPerMcu = 0;
  HuffCodes dc[3];
  HuffCodes ac[3];
};

// Bits coded without byte stuffing, most significant first, in whole bytes;
// the bits that do not fill a byte stay in `acc` (its low `n` bits).
struct RawBits {
  std::vector<uint8_t> bytes;  // the first `used` hold the coded bytes
  size_t used = 0;
  uint64_t acc = 0;
  int n = 0;
  void Clear() {
    used = 0;
    acc = 0;
    n = 0;
  }
  // Room for `more` bytes past the bytes written; null when memory runs out
  // (no exception may pass through libjpeg's frames).
  uint8_t* Room(size_t more) noexcept {
    if (bytes.size() < used + more) {
      try {
        bytes.resize(std::max(used + more, 2 * bytes.size()));
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
    }
    return bytes.data() + used;
  }
};

// Writes into room made beforehand, without a branch per code: every code
// stores eight bytes and moves on by the whole ones. A block never takes more
// than 64 codes of at most 27 bits.
struct ByteWriter {
  uint64_t acc;
  int n;  // fewer than 8 between codes
  uint8_t* p;
  void Put(uint32_t bits, int size) {
    acc = (acc << size) | bits;
    n += size;  // at least 1, at most 34
    const uint64_t word = __builtin_bswap64(acc << (64 - n));
    std::memcpy(p, &word, 8);
    p += n >> 3;
    n &= 7;
  }
};
constexpr size_t kMaxBlockBytes = 64 * 27 / 8 + 16;

// The bits of the file's entropy-coded data, with a zero byte after every
// 0xFF byte.
struct StuffedBits {
  std::vector<uint8_t> out;
  size_t used = 0;
  uint64_t acc = 0;
  int n = 0;  // fewer than 8 between calls
  void Put(uint32_t bits, int size) {
    if (out.size() < used + 16) out.resize(std::max<size_t>(used + 16, 2 * out.size()));
    acc = (acc << size) | bits;
    n += size;
    while (n >= 8) {
      n -= 8;
      const auto b = static_cast<uint8_t>(acc >> n);
      out[used++] = b;
      if (b == 0xFF) out[used++] = 0;
    }
  }
  void Append(const RawBits& raw) {
    if (out.size() < used + 2 * raw.used + 16) out.resize(used + 2 * raw.used + 16);
    const uint8_t* in = raw.bytes.data();
    uint8_t* o = out.data() + used;
    const int shift = n;
    const uint64_t low = (uint64_t{1} << shift) - 1;
    uint64_t pending = acc & low;  // the bits before the next byte of `in`
    size_t i = 0;
    // Eight bytes at a time; one by one where a 0xFF is among them.
    for (; i + 8 <= raw.used; i += 8) {
      uint64_t word;
      std::memcpy(&word, in + i, 8);
      word = __builtin_bswap64(word);
      const uint64_t bytes = shift ? (pending << (64 - shift)) | (word >> shift) : word;
      const uint64_t inverted = ~bytes;  // a 0xFF byte becomes a zero byte
      if ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) {
        for (int k = 56; k >= 0; k -= 8) {
          const auto b = static_cast<uint8_t>(bytes >> k);
          *o++ = b;
          if (b == 0xFF) *o++ = 0;
        }
      } else {
        const uint64_t stored = __builtin_bswap64(bytes);
        std::memcpy(o, &stored, 8);
        o += 8;
      }
      pending = word & low;
    }
    uint64_t a = pending;
    for (; i < raw.used; ++i) {
      a = (a << 8) | in[i];
      const auto b = static_cast<uint8_t>(a >> shift);
      *o++ = b;
      if (b == 0xFF) *o++ = 0;
    }
    acc = a;
    used = static_cast<size_t>(o - out.data());
    if (raw.n) Put(static_cast<uint32_t>(raw.acc & ((uint64_t{1} << raw.n) - 1)), raw.n);
  }
  // The last byte is filled with 1-bits.
  void Finish() {
    if (n) Put((1u << (8 - n)) - 1, 8 - n);
  }
  // A marker after Finish, as it stands.
  void Marker(uint8_t code) {
    if (out.size() < used + 2) out.resize(used + 2);
    out[used++] = 0xFF;
    out[used++] = code;
  }
};

inline int BitLength(unsigned v) { return v ? 32 - __builtin_clz(v) : 0; }

template <class Sink>
inline void CodeBlock(Sink& sink, const JCOEF* block, int& lastDc, const HuffCodes& dc, const HuffCodes& ac) {
  int diff = block[0] - lastDc;
  lastDc = block[0];
  int bits = diff;
  if (diff < 0) {
    diff = -diff;
    --bits;  // negative values are sent as their one's complement
  }
  int nbits = BitLength(static_cast<unsigned>(diff));
  sink.Put((dc.code[nbits] << nbits) | (static_cast<unsigned>(bits) & ((1u << nbits) - 1)), dc.size[nbits] + nbits);
  // The coefficients in zigzag order, and which of them are not zero.
  alignas(16) JCOEF zz[64];
  for (int k = 0; k < 64; ++k) zz[k] = block[kZigzag[k]];
  uint64_t nonzero = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const __m128i lo = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(zz + 16 * i)), zero);
    const __m128i hi = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(zz + 16 * i + 8)), zero);
    nonzero |= static_cast<uint64_t>(static_cast<uint16_t>(~_mm_movemask_epi8(_mm_packs_epi16(lo, hi)))) << (16 * i);
  }
#else
  for (int k = 0; k < 64; ++k) nonzero |= static_cast<uint64_t>(zz[k] != 0) << k;
#endif
  nonzero &= ~uint64_t{1};  // the DC value is coded above
  // The position of the last coefficient coded.
  int last = 0;
  while (nonzero) {
    const int k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    last = k;
    for (; run > 15; run -= 16) sink.Put(ac.code[0xF0], ac.size[0xF0]);
    const int value = zz[k];
    const int sign = value >> 31;  // 0 or -1
    const auto magnitude = static_cast<unsigned>((value ^ sign) - sign);
    // Negative values are sent as their one's complement.
    const auto sent = static_cast<unsigned>(value + sign);
    nbits = 32 - __builtin_clz(magnitude);
    const int symbol = (run << 4) + nbits;
    sink.Put((ac.code[symbol] << nbits) | (sent & ((1u << nbits) - 1)), ac.size[symbol] + nbits);
  }
  if (last < 63) sink.Put(ac.code[0], ac.size[0]);
}

// What the single stream is made with.
struct JpegSettings {
  int quality = 0;
  bool fullChroma = false;
  bool greyFile = false;
};

// Reads the layout and the code tables libjpeg would use for this image; false
// when the settings call for something the band writer does not code the same
// way (optimised or arithmetic coding, progressive scans, restart markers).
bool LayoutFor(const ImageView& view, const JpegSettings& st, BandLayout& layout) {
  jpeg_compress_struct c{};
  ErrorManager err{};
  InstallErrorManager(reinterpret_cast<j_common_ptr>(&c), err);
  volatile bool created = false;  // read after a jump back
  if (setjmp(err.jump)) {
    if (created) jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  created = true;
  SetUpCompressor(c, view, view.height, st.quality, st.fullChroma, st.greyFile);
  bool ok = !c.optimize_coding && !c.arith_code && !c.scan_info && c.restart_interval == 0 && c.restart_in_rows == 0 &&
            c.data_precision == 8 && (c.num_components == 1 || c.num_components == 3);
  if (ok) {
    layout.components = c.num_components;
    int maxV = 1;
    layout.blocksPerMcu = 0;
    for (int i = 0; i < c.num_components && ok; ++i) {
      const jpeg_component_info& comp = c.comp_info[i];
      layout.h[i] = c.num_components == 1 ? 1 : comp.h_samp_factor;
      layout.v[i] = c.num_components == 1 ? 1 : comp.v_samp_factor;
      maxV = std::max(maxV, layout.v[i]);
      layout.blocksPerMcu += layout.h[i] * layout.v[i];
      ok = comp.dc_tbl_no >= 0 && comp.dc_tbl_no < NUM_HUFF_TBLS && comp.ac_tbl_no >= 0 &&
           comp.ac_tbl_no < NUM_HUFF_TBLS && MakeCodes(c.dc_huff_tbl_ptrs[comp.dc_tbl_no], layout.dc[i]) &&
           MakeCodes(c.ac_huff_tbl_ptrs[comp.ac_tbl_no], layout.ac[i]);
    }
    layout.mcuHeight = 8 * maxV;
    ok = ok && layout.blocksPerMcu <= 10;
  }
  jpeg_destroy_compress(&c);
  return ok;
}

// One band, coded: its first MCU's blocks (coded when the bands are joined),
// the rest of its MCUs as bits and the last DC value of each component.
struct CodedBand {
  std::vector<uint8_t> header;  // the first band only: the file up to its scan's data
  JCOEF first[C_MAX_BLOCKS_IN_MCU * 64];
  int firstComponent[C_MAX_BLOCKS_IN_MCU];
  int firstBlocks = 0;
  RawBits rest;
  int lastDc[3] = {0, 0, 0};
};

// libjpeg's objects for one band; they are released whatever happens.
struct BandJob {
  jpeg_compress_struct c{};
  ErrorManager err{};
  bool created = false;
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  // Where the band's MCUs go as libjpeg hands them to its entropy coder.
  const BandLayout* layout = nullptr;
  CodedBand* out = nullptr;
  bool first = true;
  BandJob() = default;
  BandJob(const BandJob&) = delete;
  BandJob& operator=(const BandJob&) = delete;
  ~BandJob() {
    if (created) jpeg_destroy_compress(&c);
    free(mem);  // NOLINT: libjpeg's memory destination allocates with malloc
  }
};

// Takes the place of libjpeg's Huffman coder for a band: receives each MCU's
// quantised blocks (the edge's dummy blocks included) in the order of the
// stream.
boolean TakeMcu(j_compress_ptr c, JBLOCKROW* blocks) {
  auto* job = static_cast<BandJob*>(c->client_data);
  CodedBand& out = *job->out;
  const BandLayout& layout = *job->layout;
  const int count = c->blocks_in_MCU;
  if (job->first) {
    job->first = false;
    out.firstBlocks = count;
    for (int k = 0; k < count; ++k) {
      const int ci = c->MCU_membership[k];
      std::copy(blocks[k][0], blocks[k][0] + 64, out.first + 64 * k);
      out.firstComponent[k] = ci;
      out.lastDc[ci] = blocks[k][0][0];
    }
    return TRUE;
  }
  RawBits& rest = out.rest;
  uint8_t* room = rest.Room(kMaxBlockBytes * static_cast<size_t>(count));
  if (!room) ERREXIT(c, JERR_OUT_OF_MEMORY);
  ByteWriter w{rest.acc, rest.n, room};
  for (int k = 0; k < count; ++k) {
    const int ci = c->MCU_membership[k];
    CodeBlock(w, blocks[k][0], out.lastDc[ci], layout.dc[ci], layout.ac[ci]);
  }
  rest.acc = w.acc;
  rest.n = w.n;
  rest.used = static_cast<size_t>(w.p - rest.bytes.data());
  return TRUE;
}

void FinishNothing(j_compress_ptr) {}

// Compresses rows [y0, y1) alone, their MCUs coded here.
int CodeBand(BandJob& job, const ImageView& view, const JpegSettings& st, const BandLayout& layout, int y0, int y1,
             uint8_t* expanded, bool keepHeader, CodedBand& out) {
  InstallErrorManager(reinterpret_cast<j_common_ptr>(&job.c), job.err);
  if (setjmp(job.err.jump)) return CodeForLibraryError(job.err.pub.msg_code, kImgWriteError);
  jpeg_create_compress(&job.c);
  job.created = true;
  jpeg_mem_dest(&job.c, &job.mem, &job.memSize);
  SetUpCompressor(job.c, view, y1 - y0, st.quality, st.fullChroma, st.greyFile);
  jpeg_start_compress(&job.c, TRUE);
  if (job.c.num_components != layout.components || job.c.comps_in_scan != layout.components ||
      job.c.blocks_in_MCU != layout.blocksPerMcu)
    return kImgWriteError;
  job.layout = &layout;
  job.out = &out;
  job.first = true;
  job.c.client_data = &job;
  job.c.entropy->encode_mcu = TakeMcu;
  job.c.entropy->finish_pass = FinishNothing;
  WriteRows(job.c, view, y0, y1, expanded);
  jpeg_finish_compress(&job.c);
  if (job.first) return kImgWriteError;  // no MCU came
  if (keepHeader) {
    // Up to the end of the start-of-scan segment.
    const unsigned char* p = job.mem;
    size_t pos = 2;
    while (pos + 4 <= job.memSize && p[pos] == 0xFF) {
      const size_t end = pos + 2 + ((static_cast<size_t>(p[pos + 2]) << 8) | p[pos + 3]);
      if (end > job.memSize) return kImgWriteError;
      if (p[pos + 1] == 0xDA) {
        out.header.assign(p, p + end);
        return kImgSuccess;
      }
      pos = end;
    }
    return kImgWriteError;
  }
  return kImgSuccess;
}

// The first band's header with the height of the whole image.
bool PatchHeight(std::vector<uint8_t>& header, int height) {
  size_t pos = 2;
  while (pos + 9 <= header.size() && header[pos] == 0xFF) {
    const uint8_t marker = header[pos + 1];
    if (marker == 0xC0 || marker == 0xC1) {
      header[pos + 5] = static_cast<uint8_t>(height >> 8);
      header[pos + 6] = static_cast<uint8_t>(height);
      return true;
    }
    pos += 2 + ((static_cast<size_t>(header[pos + 2]) << 8) | header[pos + 3]);
  }
  return false;
}

int EncodeInBands(OutputStream& out, const ImageView& view, const JpegSettings& st, const BandLayout& layout,
                  const BandCallback& band, int bandRows) {
  const int height = view.height;
  const int bands = (height + bandRows - 1) / bandRows;
  const int threads = std::max(1, std::min(omp_get_max_threads(), bands));
  // Bands coded ahead of the one being joined: their bits wait in a ring.
  const int ring = 2 * threads;
  std::vector<CodedBand> slots;
  std::unique_ptr<std::atomic<int>[]> ready;
  try {
    slots.resize(static_cast<size_t>(ring));
    ready.reset(new std::atomic<int>[static_cast<size_t>(ring)]);
  } catch (const std::bad_alloc&) {
    return kImgNoMemory;
  }
  for (int i = 0; i < ring; ++i) ready[i].store(-1);
  std::atomic<int> next{0};
  std::atomic<int> joined{0};
  std::atomic<bool> stop{false};
  std::atomic<int> failure{kImgSuccess};
  auto fail = [&](int code) {
    int expected = kImgSuccess;
    failure.compare_exchange_strong(expected, code);
    stop.store(true);
  };
  const bool expand = view.grey && !st.greyFile;

  // The joining side's state: only the calling thread touches it.
  StuffedBits stuffed;
  int dc[3] = {0, 0, 0};
  int reported = 0;
  auto join = [&](int b) -> int {
    CodedBand& coded = slots[static_cast<size_t>(b % ring)];
    if (b == 0) {
      if (!PatchHeight(coded.header, height)) return kImgWriteError;
      if (!out.Write(coded.header.data(), coded.header.size())) return kImgWriteError;
    }
    stuffed.used = 0;
    for (int k = 0; k < coded.firstBlocks; ++k) {
      const int ci = coded.firstComponent[k];
      CodeBlock(stuffed, coded.first + 64 * k, dc[ci], layout.dc[ci], layout.ac[ci]);
    }
    stuffed.Append(coded.rest);
    for (int ci = 0; ci < layout.components; ++ci) dc[ci] = coded.lastDc[ci];
    const int y1 = std::min(height, (b + 1) * bandRows);
    if (y1 == height) {
      stuffed.Finish();
      stuffed.Marker(JPEG_EOI);
    }
    if (stuffed.used && !out.Write(stuffed.out.data(), stuffed.used)) return kImgWriteError;
    // Progress as the single stream reports it: every kBandRows rows and at the end.
    while (reported + kBandRows <= y1) {
      reported += kBandRows;
      if (!codec_detail::ReportBand(band, reported, height)) return kImgAborted;
    }
    if (y1 == height && reported < height) {
      reported = height;
      if (!codec_detail::ReportBand(band, reported, height)) return kImgAborted;
    }
    return kImgSuccess;
  };

  // Bands are taken in order by whichever thread is free; the calling thread
  // joins the next band as soon as it is ready, before taking any.
  std::mutex lock;
  std::condition_variable changed;
#pragma omp parallel num_threads(threads)
  {
    const bool caller = omp_get_thread_num() == 0;
    std::vector<uint8_t> expanded;
    if (expand) {
      try {
        expanded.resize(static_cast<size_t>(view.width) * 3);
      } catch (const std::bad_alloc&) {
        fail(kImgNoMemory);
      }
    }
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      if (stop.load()) break;
      const int j = joined.load();
      if (caller && j == bands) break;
      if (caller && ready[j % ring].load() == j) {
        held.unlock();
        int code = kImgSuccess;
        try {
          code = join(j);
        } catch (const std::bad_alloc&) {
          code = kImgNoMemory;
        }
        held.lock();
        if (code != kImgSuccess) fail(code);
        joined.store(j + 1);
        changed.notify_all();
        continue;
      }
      const int b = next.load();
      if (b < bands && b < j + ring) {
        next.store(b + 1);
        held.unlock();
        CodedBand& coded = slots[static_cast<size_t>(b % ring)];
        coded.rest.Clear();
        int code = kImgSuccess;
        try {
          BandJob job;
          code = CodeBand(job, view, st, layout, b * bandRows, std::min(height, (b + 1) * bandRows),
                          expand ? expanded.data() : nullptr, b == 0, coded);
        } catch (const std::bad_alloc&) {
          code = kImgNoMemory;
        }
        held.lock();
        if (code != kImgSuccess) fail(code);
        ready[b % ring].store(b);
        changed.notify_all();
        continue;
      }
      if (!caller && b >= bands) break;
      changed.wait(held);
    }
    changed.notify_all();
  }
  return failure.load();
}

// Rows per band: about half a million pixels, whole MCU rows of any sampling.
int BandRowsFor(int width) {
  const int rows = (1 << 19) / std::max(1, width);
  return std::max(16, (rows + 15) / 16 * 16);
}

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

bool BandsMatchOneStream();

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
  if (bandRows == 0) {
    // Small pictures and a single thread keep the single stream: the bands'
    // extra work pays only when it is shared.
    const int rows = BandRowsFor(m_view.width);
    const bool pays = omp_get_max_threads() > 1 && m_view.height > rows &&
                      static_cast<int64_t>(m_view.width) * m_view.height >= (int64_t{1} << 21);
    bandRows = pays ? rows : -1;
  }
  BandLayout layout;
  if (bandRows > 0 && (forced || BandsMatchOneStream()) && LayoutFor(m_view, settings, layout) &&
      bandRows % layout.mcuHeight == 0)
    return EncodeInBands(m_out, m_view, settings, layout, band, bandRows);
  return Compress(jpegQuality, options.qualityFactor == 0, greyFile, band);
}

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
    if (!codec_detail::ReportBand(band, y, height)) {
      jpeg_abort_compress(&m_cinfo);
      return kImgAborted;
    }
  }
  jpeg_finish_compress(&m_cinfo);
  return kImgSuccess;
}

// The bands stand in for libjpeg's own Huffman coder through its internal
// hooks: before the first large picture, a small one is written both ways in
// each kind of file this codec makes, and the bands are used only when every
// byte agrees (a libjpeg that codes differently keeps the single stream).
bool CheckPictureMatches() {
  const int width = 45, height = 37;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  uint32_t state = 12345;
  for (size_t i = 0; i < pixels.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    pixels[i] = static_cast<uint8_t>((i % 251) ^ (state >> 28));
  }
  struct Kind {
    bool grey;
    int bits, factor;
  } kinds[] = {{false, 24, 10}, {false, 24, 0}, {true, 8, 10}, {false, 8, 10}};
  for (const Kind& kind : kinds) {
    ImageView view;
    view.pixels = pixels.data();
    view.width = width;
    view.height = height;
    view.grey = kind.grey;
    view.stride = static_cast<size_t>(width) * (kind.grey ? 1 : 3);
    SaveOptions options;
    options.format = kFormatJPEG;
    options.bitsPerPixel = kind.bits;
    options.qualityFactor = kind.factor;
    MemoryOutputStream one, banded;
    JpegEncoder single(one, view), bands(banded, view);
    if (single.Encode(options, nullptr, -1) != kImgSuccess || bands.Encode(options, nullptr, 16) != kImgSuccess ||
        one.Data() != banded.Data())
      return false;
  }
  return true;
}

bool BandsMatchOneStream() {
  static const bool match = []() noexcept {
    try {
      return CheckPictureMatches();
    } catch (const std::bad_alloc&) {
      return false;
    }
  }();
  return match;
}

// ------------------------------------------------------------------ entry

bool ProbeJpeg(InputStream& in) {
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

const CodecEntry kJpegCodec = {kFormatJPEG, ProbeJpeg, MakeJpegDecoder, EncodeJpeg, WritesJpeg};

namespace codec_detail {

int EncodeJpegOneStream(OutputStream& out, const ImageView& view, const SaveOptions& options,
                        const BandCallback& band) {
  JpegEncoder encoder(out, view);
  return encoder.Encode(options, band, -1);
}

bool JpegBandsInUse() { return BandsMatchOneStream(); }

int EncodeJpegInBands(OutputStream& out, const ImageView& view, const SaveOptions& options, const BandCallback& band,
                      int bandRows) {
  if (bandRows <= 0) return kImgInvalidParameter;
  JpegEncoder encoder(out, view);
  return encoder.Encode(options, band, bandRows);
}

}  // namespace codec_detail

}  // namespace rovane
