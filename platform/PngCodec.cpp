// PNG through libpng, over our own streams.
//
// libpng reports fatal errors through the error function, which jumps back to
// the setjmp point of the call in progress; warnings are dropped. Nothing is
// ever printed.
//
// Reading: every colour type and depth. 16-bit samples are scaled to 8 bits
// (rounded), alpha is dropped as it stands (not composited over a
// background), grey files and palettes whose entries are all grey come out
// grey, the rest as B, G, R. Gamma and colour profiles are not applied.
//
// Writing: 8-bit grey, 8-bit colour, or a palette of 1, 4 or 8 bits; the
// image data compressed on every core (see below).
#include <omp.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/LibraryCodecs.h"
#include "platform/Palette.h"
#include "platform/RowBlocks.h"

namespace rovane {

using codec_detail::kBandRows;

namespace {

// Deflate cannot expand a byte of compressed data into more than 1032 bytes.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Shared by reader and writer: who is talking to libpng, and what went wrong
// beyond libpng's own messages.
struct PngContext {
  InputStream* in = nullptr;
  OutputStream* out = nullptr;
  bool outOfMemory = false;
  bool truncated = false;
  bool writeFailed = false;
};

[[noreturn]] void ErrorFn(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void WarningFn(png_structp, png_const_charp) {}

png_voidp MallocFn(png_structp png, png_alloc_size_t size) {
  void* p = std::malloc(size);
  if (!p) static_cast<PngContext*>(png_get_mem_ptr(png))->outOfMemory = true;
  return p;
}
void FreeFn(png_structp, png_voidp p) { std::free(p); }

void ReadFn(png_structp png, png_bytep data, size_t n) {
  auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
  if (!ctx->in->ReadExact(data, n)) {
    ctx->truncated = true;
    png_error(png, "truncated");
  }
}

void WriteFn(png_structp png, png_bytep data, size_t n) {
  auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
  if (!ctx->out->Write(data, n)) {
    ctx->writeFailed = true;
    png_error(png, "write failed");
  }
}
void FlushFn(png_structp) {}

// ------------------------------------------------------------------ reading

class PngDecoder final : public codec_detail::LibraryDecoder {
 public:
  explicit PngDecoder(InputStream& in) { m_ctx.in = &in; }
  ~PngDecoder() override {
    if (m_png) png_destroy_read_struct(&m_png, m_pngInfo ? &m_pngInfo : nullptr, nullptr);
  }

 private:
  int ReadHeaderOnce() override;
  int DecodeOnce(uint8_t* pixels, size_t stride, const BandCallback& band) override;
  int DecodeRows(uint8_t* pixels, size_t stride, const BandCallback& band);
  void MapGreyPalette(uint8_t* row) const;
  int FailureCode(int otherwise) const {
    if (m_ctx.outOfMemory) return kImgNoMemory;
    return m_ctx.truncated ? kImgReadError : otherwise;
  }

  PngContext m_ctx;
  png_structp m_png = nullptr;
  png_infop m_pngInfo = nullptr;
  int m_colorType = 0;
  int m_bitDepth = 0;
  bool m_interlaced = false;
  bool m_greyPalette = false;
  std::array<uint8_t, 256> m_greyOfIndex{};
  std::vector<png_bytep> m_rows;
};

int PngDecoder::ReadHeaderOnce() {
  m_png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &m_ctx, ErrorFn, WarningFn, &m_ctx, MallocFn, FreeFn);
  if (!m_png) return kImgNoMemory;
  m_pngInfo = png_create_info_struct(m_png);
  if (!m_pngInfo) return kImgNoMemory;
  if (setjmp(png_jmpbuf(m_png))) return FailureCode(kImgInvalidFormat);

  png_set_read_fn(m_png, &m_ctx, ReadFn);
  // libpng's default cap of a million pixels a side is below what a mosaic
  // can reach; sizes are checked against the file below instead.
  png_set_user_limits(m_png, 0x7fffffff, 0x7fffffff);
  // No chunk is longer than the file: a length field that says otherwise
  // must not make libpng allocate by it. libpng only warns about such a
  // length, and would still read the chunk, so the ancillary chunks that
  // nothing here uses are skipped unread (their data is never held).
  png_set_chunk_malloc_max(m_png, static_cast<png_alloc_size_t>(std::min<uint64_t>(m_ctx.in->Size() + 1024, 1u << 30)));
  static const png_byte kUnused[] =
      "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0sBIT\0sCAL\0sPLT\0sRGB\0"
      "tEXt\0tIME\0tRNS\0zTXt";
  png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, kUnused, static_cast<int>(sizeof kUnused / 5));
  png_read_info(m_png, m_pngInfo);

  png_uint_32 width = 0, height = 0;
  int interlace = 0;
  png_get_IHDR(m_png, m_pngInfo, &width, &height, &m_bitDepth, &m_colorType, &interlace, nullptr, nullptr);
  m_interlaced = interlace != PNG_INTERLACE_NONE;
  if (!codec_detail::SaneDimensions(width, height)) return kImgInvalidSize;

  const int channels = png_get_channels(m_png, m_pngInfo);
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * channels * m_bitDepth + 7) / 8;
  const uint64_t rawBytes = static_cast<uint64_t>(height) * (rowBytes + 1);
  const uint64_t available = m_ctx.in->Size();
  if (rawBytes / kMaxDeflateRatio > available) return kImgReadError;

  ImageInfo info;
  info.format = kFormatPNG;
  info.width = static_cast<int>(width);
  info.height = static_cast<int>(height);
  info.bitsPerPixel = channels * m_bitDepth;
  info.grey = (m_colorType & PNG_COLOR_MASK_COLOR) == 0;
  if (m_colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    if (!png_get_PLTE(m_png, m_pngInfo, &palette, &count) || count <= 0) return kImgInvalidFormat;
    m_greyPalette = true;
    for (int i = 0; i < count && i < 256; ++i) {
      if (palette[i].red != palette[i].green || palette[i].red != palette[i].blue) m_greyPalette = false;
      m_greyOfIndex[i] = palette[i].red;
    }
    info.grey = m_greyPalette;
  }
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  if (png_get_pHYs(m_png, m_pngInfo, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    info.xResolution = codec_detail::DpiFromPerCentimetre(resX / 100.0);
    info.yResolution = codec_detail::DpiFromPerCentimetre(resY / 100.0);
  }
  m_info = info;
  return kImgSuccess;
}

int PngDecoder::DecodeOnce(uint8_t* pixels, size_t stride, const BandCallback& band) {
  try {
    m_rows.resize(kBandRows);
  } catch (const std::bad_alloc&) {
    return kImgNoMemory;
  }
  return DecodeRows(pixels, stride, band);
}

int PngDecoder::DecodeRows(uint8_t* pixels, size_t stride, const BandCallback& band) {
  if (setjmp(png_jmpbuf(m_png))) return FailureCode(kImgReadError);

  if (m_bitDepth == 16) png_set_scale_16(m_png);
  if (m_colorType == PNG_COLOR_TYPE_PALETTE) {
    if (m_greyPalette)
      png_set_packing(m_png);  // one index a byte, mapped to its grey below
    else
      png_set_palette_to_rgb(m_png);
  } else if ((m_colorType & PNG_COLOR_MASK_COLOR) == 0 && m_bitDepth < 8) {
    png_set_expand_gray_1_2_4_to_8(m_png);
  }
  // Alpha from the file, or from a palette's transparency, is dropped.
  png_set_strip_alpha(m_png);
  if (!m_info.grey) png_set_bgr(m_png);
  const int passes = png_set_interlace_handling(m_png);
  png_read_update_info(m_png, m_pngInfo);

  const size_t outBytes = static_cast<size_t>(m_info.width) * (m_info.grey ? 1 : 3);
  if (png_get_rowbytes(m_png, m_pngInfo) != outBytes) return kImgUnsupportedSubtype;

  const int height = m_info.height;
  if (!m_interlaced) {
    for (int y = 0; y < height;) {
      const int n = std::min(kBandRows, height - y);
      for (int i = 0; i < n; ++i) m_rows[i] = pixels + static_cast<size_t>(y + i) * stride;
      png_read_rows(m_png, m_rows.data(), nullptr, static_cast<png_uint_32>(n));
      if (m_greyPalette)
        for (int i = 0; i < n; ++i) MapGreyPalette(m_rows[i]);
      y += n;
      if (!codec_detail::ReportBand(band, y, height)) return kImgAborted;
    }
    return kImgSuccess;
  }
  // Interlaced: every pass visits every row; the rows fill in as they come.
  const uint64_t total = static_cast<uint64_t>(passes) * height;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      png_read_row(m_png, pixels + static_cast<size_t>(y) * stride, nullptr);
      const uint64_t done = static_cast<uint64_t>(pass) * height + y + 1;
      if ((y + 1) % kBandRows == 0 || y + 1 == height) {
        const bool last = pass == passes - 1 && y + 1 == height;
        if (last && m_greyPalette)
          for (int r = 0; r < height; ++r) MapGreyPalette(pixels + static_cast<size_t>(r) * stride);
        if (!codec_detail::ReportBand(band, static_cast<int>(done * height / total), height)) return kImgAborted;
      }
    }
  }
  return kImgSuccess;
}

void PngDecoder::MapGreyPalette(uint8_t* row) const {
  for (int x = 0; x < m_info.width; ++x) row[x] = m_greyOfIndex[row[x]];
}

// ------------------------------------------------------------------ writing
//
// libpng writes the chunks before the image data; the image data is made
// here, on every core, as one zlib stream. Rows are filtered as libpng
// filters them by default (every filter tried, the one whose bytes sum least
// as signed values kept; none for palettes), which depends only on the row
// and the row above. The filtered rows are cut into blocks of whole rows, the
// same for any number of threads; the blocks are deflated side by side, each
// with the 32 KB of filtered data before it as its dictionary, so that it
// finds the matches one stream would. Every block but the last ends with a
// sync flush (an empty stored block), which leaves it on a byte boundary, and
// the last with the final block: put one after another they are one deflate
// stream. The Adler-32 of the whole is combined from the blocks' own. The
// calling thread writes the blocks in order as IDAT chunks, as soon as each
// is ready, and reports progress; the bytes do not depend on the number of
// threads.

// Filtered bytes a block holds, about: large enough that the sync flushes
// and the blocks' own code tables cost little, small enough to share out.
constexpr size_t kDeflateBlockBytes = size_t{1} << 19;
// Deflate's window: what a block takes from the data before it.
constexpr size_t kDeflateWindow = 32768;
// As libpng compresses by default.
constexpr int kDeflateLevel = Z_DEFAULT_COMPRESSION;
constexpr int kDeflateMemLevel = 8;
// The most zlib is handed at once, in and out.
constexpr size_t kZlibPiece = size_t{1} << 30;

// The stored rows of the file, before filtering.
struct PngRows {
  const ImageView* view = nullptr;
  const PaletteImage* reduced = nullptr;  // palette files: the indices
  int kind = 0;                           // 0 colour, 1 grey, 2 palette
  int bitDepth = 8;
  size_t rowBytes = 0;
  int filterStep = 1;  // bytes per pixel, at least one, as the filters count them

  void Row(int y, uint8_t* out) const {
    const int width = view->width;
    if (kind == 2) {
      PackedIndexRow(*reduced, y, out);
      return;
    }
    const uint8_t* in = view->pixels + static_cast<size_t>(y) * view->stride;
    if (kind == 1) {
      std::memcpy(out, in, static_cast<size_t>(width));
    } else if (view->grey) {
      for (int x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
    } else {
      for (int x = 0; x < width; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      }
    }
  }
};

inline uint8_t Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The five filters of a row (`prev` is the unfiltered row above, zeros for
// the first; `step` the bytes of a pixel): f(cur, a = the byte to the left,
// b = above, c = above left) for every byte, the first `step` bytes having no
// left neighbours. Each loop is simple enough to be vectorised.
template <class Op>
inline void ForEachByte(const uint8_t* cur, const uint8_t* prev, size_t n, size_t step, Op op) {
  const size_t head = std::min(step, n);
  for (size_t i = 0; i < head; ++i) op(i, cur[i], 0, prev[i], 0);
  for (size_t i = head; i < n; ++i) op(i, cur[i], cur[i - step], prev[i], prev[i - step]);
}

// The filtered byte of each filter type.
inline uint8_t Filtered(int type, int x, int a, int b, int c) {
  switch (type) {
    case 0: return static_cast<uint8_t>(x);
    case 1: return static_cast<uint8_t>(x - a);
    case 2: return static_cast<uint8_t>(x - b);
    case 3: return static_cast<uint8_t>(x - ((a + b) >> 1));
    default: return static_cast<uint8_t>(x - Paeth(a, b, c));
  }
}

// The size libpng judges a filtered row by: its bytes as signed values, summed
// without their signs.
template <int kType>
uint64_t FilteredSum(const uint8_t* cur, const uint8_t* prev, size_t n, size_t step) {
  uint64_t sum = 0;
  ForEachByte(cur, prev, n, step, [&](size_t, int x, int a, int b, int c) {
    sum += static_cast<unsigned>(std::abs(static_cast<int>(static_cast<int8_t>(Filtered(kType, x, a, b, c)))));
  });
  return sum;
}

template <int kType>
void WriteFiltered(const uint8_t* cur, const uint8_t* prev, size_t n, size_t step, uint8_t* out) {
  ForEachByte(cur, prev, n, step, [&](size_t i, int x, int a, int b, int c) { out[i] = Filtered(kType, x, a, b, c); });
}

// Filters one row into `out`: the filter's type byte and the row's bytes.
// With `tryAll`, as libpng chooses by default: the filter whose sum is least,
// the first in libpng's order among equals; else none.
void FilterRow(const uint8_t* cur, const uint8_t* prev, size_t n, int pixelBytes, bool tryAll, uint8_t* out) {
  const auto step = static_cast<size_t>(pixelBytes);
  int best = 0;
  if (tryAll) {
    const uint64_t sums[5] = {FilteredSum<0>(cur, prev, n, step), FilteredSum<1>(cur, prev, n, step),
                              FilteredSum<2>(cur, prev, n, step), FilteredSum<3>(cur, prev, n, step),
                              FilteredSum<4>(cur, prev, n, step)};
    for (int f = 1; f < 5; ++f)
      if (sums[f] < sums[best]) best = f;
  }
  out[0] = static_cast<uint8_t>(best);
  switch (best) {
    case 0: std::memcpy(out + 1, cur, n); break;
    case 1: WriteFiltered<1>(cur, prev, n, step, out + 1); break;
    case 2: WriteFiltered<2>(cur, prev, n, step, out + 1); break;
    case 3: WriteFiltered<3>(cur, prev, n, step, out + 1); break;
    default: WriteFiltered<4>(cur, prev, n, step, out + 1); break;
  }
}

// One thread's buffers and deflate state, kept from block to block.
struct DeflateWorker {
  std::vector<uint8_t> rowA, rowB, filtered;
  z_stream z{};
  bool ready = false;
  DeflateWorker() = default;
  DeflateWorker(const DeflateWorker&) = delete;
  DeflateWorker& operator=(const DeflateWorker&) = delete;
  ~DeflateWorker() {
    if (ready) deflateEnd(&z);
  }
};

// A block's part of the stream.
struct DeflatedBlock {
  std::vector<uint8_t> bytes;
  uLong adler = 1;
  size_t rawBytes = 0;
  int code = kImgSuccess;
};

class BlockDeflater {
 public:
  BlockDeflater(const PngRows& rows, bool tryAll, int height)
      : m_rows(rows), m_tryAll(tryAll), m_height(height), m_lineBytes(rows.rowBytes + 1) {
    m_rowsPerBlock = static_cast<int>(std::max<size_t>(1, (kDeflateBlockBytes + m_lineBytes - 1) / m_lineBytes));
    m_windowRows = static_cast<int>((kDeflateWindow + m_lineBytes - 1) / m_lineBytes);
  }
  // In 64 bits: a picture of nearly 2^31 rows ends inside its last block.
  int Blocks() const { return static_cast<int>((int64_t{m_height} + m_rowsPerBlock - 1) / m_rowsPerBlock); }
  int FirstRow(int block) const {
    return static_cast<int>(std::min<int64_t>(m_height, int64_t{block} * m_rowsPerBlock));
  }

  // Filters and deflates block `block`; never throws.
  void Deflate(int block, DeflateWorker& w, DeflatedBlock& out) const noexcept {
    out.code = kImgSuccess;
    try {
      out.code = DeflateBlock(block, w, out);
    } catch (const std::bad_alloc&) {
      out.code = kImgNoMemory;
    }
  }

 private:
  int DeflateBlock(int block, DeflateWorker& w, DeflatedBlock& out) const {
    const int r0 = FirstRow(block), r1 = FirstRow(block + 1);
    const int d0 = std::max(0, r0 - m_windowRows);  // the rows the dictionary comes from
    const size_t n = m_rows.rowBytes;
    w.rowA.assign(n, 0);
    w.rowB.resize(n);
    w.filtered.resize(static_cast<size_t>(r1 - d0) * m_lineBytes);
    uint8_t* prev = w.rowA.data();
    uint8_t* cur = w.rowB.data();
    if (d0 > 0) m_rows.Row(d0 - 1, prev);
    for (int y = d0; y < r1; ++y) {
      m_rows.Row(y, cur);
      FilterRow(cur, prev, n, m_rows.filterStep, m_tryAll,
                w.filtered.data() + static_cast<size_t>(y - d0) * m_lineBytes);
      std::swap(prev, cur);
    }
    const size_t before = static_cast<size_t>(r0 - d0) * m_lineBytes;
    const uint8_t* data = w.filtered.data() + before;
    const size_t size = w.filtered.size() - before;

    if (!w.ready) {
      const int strategy = m_tryAll ? Z_FILTERED : Z_DEFAULT_STRATEGY;
      if (deflateInit2(&w.z, kDeflateLevel, Z_DEFLATED, -15, kDeflateMemLevel, strategy) != Z_OK) return kImgNoMemory;
      w.ready = true;
    } else if (deflateReset(&w.z) != Z_OK) {
      return kImgWriteError;
    }
    if (before > 0) {
      const size_t dict = std::min(before, kDeflateWindow);
      if (deflateSetDictionary(&w.z, data - dict, static_cast<uInt>(dict)) != Z_OK) return kImgWriteError;
    }
    const bool last = r1 == m_height;
    // Room for the worst case and the flush's marker. zlib counts its input
    // and output in 32 bits: a block longer than that (a row of gigabytes)
    // goes in pieces.
    out.bytes.resize(deflateBound(&w.z, static_cast<uLong>(size)) + 64);
    size_t in = 0, made = 0;
    for (;;) {
      const size_t piece = std::min(size - in, kZlibPiece);
      const bool lastPiece = in + piece == size;
      const int flush = !lastPiece ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
      w.z.next_in = const_cast<Bytef*>(data + in);
      w.z.avail_in = static_cast<uInt>(piece);
      int result = Z_OK;
      do {
        const size_t room = std::min(out.bytes.size() - made, kZlibPiece);
        if (room == 0) return kImgWriteError;  // past deflate's own bound
        w.z.next_out = out.bytes.data() + made;
        w.z.avail_out = static_cast<uInt>(room);
        result = deflate(&w.z, flush);
        if (result == Z_MEM_ERROR) return kImgNoMemory;
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return kImgWriteError;
        made = static_cast<size_t>(w.z.next_out - out.bytes.data());
      } while (w.z.avail_out == 0);
      if (w.z.avail_in != 0) return kImgWriteError;
      in += piece;
      if (lastPiece) {
        if (last && result != Z_STREAM_END) return kImgWriteError;
        break;
      }
    }
    out.bytes.resize(made);
    out.adler = adler32_z(1, data, size);
    out.rawBytes = size;
    return kImgSuccess;
  }

  const PngRows& m_rows;
  const bool m_tryAll;
  const int m_height;
  const size_t m_lineBytes;
  int m_rowsPerBlock = 1;
  int m_windowRows = 1;
};

void PutBigEndian(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Writes a chunk whose data is `head`, `body` and `tail` one after another.
bool WriteChunk(OutputStream& out, const char type[4], const uint8_t* head, size_t headBytes, const uint8_t* body,
                size_t bodyBytes, const uint8_t* tail, size_t tailBytes) {
  const size_t length = headBytes + bodyBytes + tailBytes;
  if (length > 0x7fffffffu) return false;
  uint8_t start[8];
  PutBigEndian(start, static_cast<uint32_t>(length));
  std::memcpy(start + 4, type, 4);
  uLong crc = crc32(0, start + 4, 4);
  if (headBytes) crc = crc32(crc, head, static_cast<uInt>(headBytes));
  if (bodyBytes) crc = crc32_z(crc, body, bodyBytes);
  if (tailBytes) crc = crc32(crc, tail, static_cast<uInt>(tailBytes));
  uint8_t end[4];
  PutBigEndian(end, static_cast<uint32_t>(crc));
  return out.Write(start, 8) && (!headBytes || out.Write(head, headBytes)) &&
         (!bodyBytes || out.Write(body, bodyBytes)) && (!tailBytes || out.Write(tail, tailBytes)) && out.Write(end, 4);
}

// The image data and the end of the file after libpng's chunks.
int WriteImageData(OutputStream& out, const PngRows& rows, bool tryAll, int height, const BandCallback& band) {
  const BlockDeflater deflater(rows, tryAll, height);
  const int blocks = deflater.Blocks();
  const int threads = std::max(1, std::min(omp_get_max_threads(), blocks));
  // Blocks deflated ahead of the one being written wait in a ring.
  const int ring = std::min(blocks, 2 * threads);
  std::vector<DeflateWorker> workers(static_cast<size_t>(threads));
  std::vector<DeflatedBlock> slots(static_cast<size_t>(ring));
  std::vector<int> ready(static_cast<size_t>(ring), -1);  // the block each slot holds

  // The writing side's state: only the calling thread touches it.
  // zlib's header for the default level: 32 KB window, no dictionary.
  const uint8_t zlibHeader[2] = {0x78, 0x9C};
  uLong adler = 1;
  int reported = 0;
  auto write = [&](int b) -> int {
    const DeflatedBlock& d = slots[static_cast<size_t>(b % ring)];
    if (d.code != kImgSuccess) return d.code;
    adler = adler32_combine(adler, d.adler, static_cast<z_off_t>(d.rawBytes));
    uint8_t trailer[4];
    PutBigEndian(trailer, static_cast<uint32_t>(adler));
    const bool last = b == blocks - 1;
    // A chunk holds less than 2 GB: a larger block goes in several.
    size_t from = 0;
    do {
      const size_t piece = std::min(d.bytes.size() - from, kZlibPiece);
      const bool first = b == 0 && from == 0;
      const bool end = last && from + piece == d.bytes.size();
      if (!WriteChunk(out, "IDAT", zlibHeader, first ? 2 : 0, d.bytes.data() + from, piece, trailer, end ? 4 : 0))
        return kImgWriteError;
      from += piece;
    } while (from < d.bytes.size());
    // Progress as the rows were written before: every kBandRows rows and at the end.
    const int y1 = deflater.FirstRow(b + 1);
    if (!codec_detail::ReportBandsThrough(band, reported, y1, height, kBandRows)) return kImgAborted;
    reported = y1;
    return kImgSuccess;
  };

  // Blocks are taken in order by whichever thread is free; the calling thread
  // writes the next block as soon as it is ready, before taking any.
  std::mutex lock;
  std::condition_variable changed;
  int next = 0, written = 0;
  int failure = kImgSuccess;
#pragma omp parallel num_threads(threads)
  {
    const int self = omp_get_thread_num();
    const bool caller = self == 0;
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      if (failure != kImgSuccess) break;
      const int w = written;
      if (caller && w == blocks) break;
      if (caller && ready[static_cast<size_t>(w % ring)] == w) {
        held.unlock();
        int code = kImgSuccess;
        try {
          code = write(w);
        } catch (const std::bad_alloc&) {
          code = kImgNoMemory;
        }
        held.lock();
        if (code != kImgSuccess) failure = code;
        written = w + 1;
        changed.notify_all();
        continue;
      }
      const int b = next;
      if (b < blocks && b < w + ring) {
        next = b + 1;
        held.unlock();
        deflater.Deflate(b, workers[static_cast<size_t>(self)], slots[static_cast<size_t>(b % ring)]);
        held.lock();
        ready[static_cast<size_t>(b % ring)] = b;
        changed.notify_all();
        continue;
      }
      if (!caller && b >= blocks) break;
      changed.wait(held);
    }
    changed.notify_all();
  }
  if (failure != kImgSuccess) return failure;
  if (!WriteChunk(out, "IEND", nullptr, 0, nullptr, 0, nullptr, 0)) return kImgWriteError;
  return kImgSuccess;
}

class PngEncoder {
 public:
  explicit PngEncoder(OutputStream& out) { m_ctx.out = &out; }
  ~PngEncoder() {
    if (m_png) png_destroy_write_struct(&m_png, m_pngInfo ? &m_pngInfo : nullptr);
  }
  int Encode(const ImageView& view, const SaveOptions& options, const BandCallback& band);

 private:
  enum class Mode { kColour, kGrey, kPalette };
  int WriteHeader(const ImageView& view, Mode mode);

  PngContext m_ctx;
  png_structp m_png = nullptr;
  png_infop m_pngInfo = nullptr;
  PaletteImage m_reduced;
  std::vector<png_color> m_palette;
};

int PngEncoder::Encode(const ImageView& view, const SaveOptions& options, const BandCallback& band) {
  if (!view.pixels || view.width <= 0 || view.height <= 0) return kImgInvalidParameter;
  const int bits = options.bitsPerPixel == 0 ? 8 : options.bitsPerPixel;
  Mode mode;
  if (bits == 24) {
    mode = Mode::kColour;
  } else if (bits == 8 && view.grey) {
    mode = Mode::kGrey;
  } else if (bits == 1 || bits == 4 || bits == 8) {
    mode = Mode::kPalette;
  } else {
    return kImgInvalidBits;
  }
  try {
    if (mode == Mode::kPalette) {
      const int r = ReduceColours(view, bits, options.dithering, m_reduced);
      if (r != kImgSuccess) return r;
      for (const auto& e : m_reduced.palette) m_palette.push_back(png_color{e[0], e[1], e[2]});
    }
  } catch (const std::bad_alloc&) {
    return kImgNoMemory;
  }
  m_png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &m_ctx, ErrorFn, WarningFn, &m_ctx, MallocFn, FreeFn);
  if (!m_png) return kImgNoMemory;
  m_pngInfo = png_create_info_struct(m_png);
  if (!m_pngInfo) return kImgNoMemory;
  const int header = WriteHeader(view, mode);
  if (header != kImgSuccess) return header;

  PngRows rows;
  rows.view = &view;
  rows.reduced = &m_reduced;
  rows.kind = mode == Mode::kColour ? 0 : mode == Mode::kGrey ? 1 : 2;
  rows.bitDepth = mode == Mode::kPalette ? m_reduced.bits : 8;
  const int pixelBits = mode == Mode::kColour ? 24 : rows.bitDepth;
  rows.rowBytes = (static_cast<size_t>(view.width) * pixelBits + 7) / 8;
  rows.filterStep = std::max(1, pixelBits / 8);
  // libpng tries every filter on grey and colour rows, none on palettes.
  const bool tryAll = mode != Mode::kPalette;
  try {
    return WriteImageData(*m_ctx.out, rows, tryAll, view.height, band);
  } catch (const std::bad_alloc&) {
    return kImgNoMemory;
  }
}

// The signature and the chunks before the image data, through libpng.
int PngEncoder::WriteHeader(const ImageView& view, Mode mode) {
  if (setjmp(png_jmpbuf(m_png))) return m_ctx.outOfMemory ? kImgNoMemory : kImgWriteError;
  png_set_write_fn(m_png, &m_ctx, WriteFn, FlushFn);
  const auto width = static_cast<png_uint_32>(view.width);
  const auto height = static_cast<png_uint_32>(view.height);
  switch (mode) {
    case Mode::kColour:
      png_set_IHDR(m_png, m_pngInfo, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      break;
    case Mode::kGrey:
      png_set_IHDR(m_png, m_pngInfo, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      break;
    case Mode::kPalette:
      png_set_IHDR(m_png, m_pngInfo, width, height, m_reduced.bits, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_set_PLTE(m_png, m_pngInfo, m_palette.data(), static_cast<int>(m_palette.size()));
      break;
  }
  if (view.xResolution > 0 || view.yResolution > 0) {
    const int x = view.xResolution > 0 ? view.xResolution : view.yResolution;
    const int y = view.yResolution > 0 ? view.yResolution : view.xResolution;
    // Dots per inch to dots per metre, rounded.
    png_set_pHYs(m_png, m_pngInfo, static_cast<png_uint_32>(x / 0.0254 + 0.5),
                 static_cast<png_uint_32>(y / 0.0254 + 0.5), PNG_RESOLUTION_METER);
  }
  png_write_info(m_png, m_pngInfo);
  return kImgSuccess;
}

// ------------------------------------------------------------------ entry

bool ProbePng(InputStream& in) {
  png_byte magic[8];
  return in.ReadExact(magic, 8) && png_sig_cmp(magic, 0, 8) == 0;
}

std::unique_ptr<ImageDecoder> MakePngDecoder(InputStream& in) { return std::make_unique<PngDecoder>(in); }

int EncodePng(OutputStream& out, const ImageView& view, const SaveOptions& options, const BandCallback& band) {
  PngEncoder encoder(out);
  return encoder.Encode(view, options, band);
}

bool WritesPng(int format) { return format == kFormatPNG; }

}  // namespace

const CodecEntry kPngCodec = {kFormatPNG, ProbePng, MakePngDecoder, EncodePng, WritesPng};

}  // namespace rovane
