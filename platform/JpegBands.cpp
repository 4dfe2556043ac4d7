// The JPEG writer's bands.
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
//
// The bands take the place of libjpeg's Huffman coder through the hooks of its
// private header, whose structures are not part of the library's interface.
// They are built only when the configure-time check found that header
// matching the installed library (ROVANE_JPEG_BANDS_FOR then holds that
// library's build ID), and used only when the libjpeg loaded at run time is
// that very build: on any other the single stream writes the file, before
// anything is written through a hook.
#include <omp.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/JpegLibraryId.h"
#include "platform/JpegShared.h"
#include "platform/RowBlocks.h"

#ifdef ROVANE_JPEG_BANDS_FOR
extern "C" {
#include <jerror.h>
// The entropy coder's hooks: the band writer codes the MCUs itself.
#include <jpegint.h>
}
#endif

namespace rovane {

using codec_detail::kBandRows;
using jpeg_detail::CodeForLibraryError;
using jpeg_detail::ErrorManager;
using jpeg_detail::InstallErrorManager;
using jpeg_detail::JpegSettings;
using jpeg_detail::SetUpCompressor;
using jpeg_detail::WriteRows;

namespace {

#ifdef ROVANE_JPEG_BANDS_FOR

// Whether the libjpeg in this process is the one the bands were built for;
// asked once, before anything goes through a hook.
bool LibraryFits() {
  static const bool fits =
      codec_detail::JpegBandsFitLibrary(codec_detail::JpegBandsBuiltFor(), codec_detail::LoadedJpegLibraryId());
  return fits;
}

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

int EncodeBands(OutputStream& out, const ImageView& view, const JpegSettings& st, const BandLayout& layout,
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
    if (!codec_detail::ReportBandsThrough(band, reported, y1, height, kBandRows)) return kImgAborted;
    reported = y1;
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
    if (codec_detail::EncodeJpegOneStream(one, view, options, nullptr) != kImgSuccess ||
        codec_detail::EncodeJpegInBands(banded, view, options, nullptr, 16) != kImgSuccess ||
        one.Data() != banded.Data())
      return false;
  }
  return true;
}

#endif  // ROVANE_JPEG_BANDS_FOR

// Rows per band: about half a million pixels, whole MCU rows of any sampling.
int BandRowsFor(int width) {
  const int rows = (1 << 19) / std::max(1, width);
  return std::max(16, (rows + 15) / 16 * 16);
}

}  // namespace

namespace codec_detail {

const char* JpegBandsBuiltFor() {
#ifdef ROVANE_JPEG_BANDS_FOR
  return ROVANE_JPEG_BANDS_FOR;
#else
  return "";
#endif
}

std::string LoadedJpegLibraryId() {
  char hex[129];
  RovaneLibraryBuildId(reinterpret_cast<const void*>(&jpeg_std_error), hex, sizeof hex);
  return hex;
}

bool JpegBandsFitLibrary(std::string_view builtFor, std::string_view loaded) {
  return !builtFor.empty() && builtFor == loaded;
}

}  // namespace codec_detail

namespace jpeg_detail {

bool EncodeInBands(OutputStream& out, const ImageView& view, const JpegSettings& settings, const BandCallback& band,
                   int bandRows, bool forced, int& result) {
#ifdef ROVANE_JPEG_BANDS_FOR
  if (bandRows <= 0 || !LibraryFits() || (!forced && !BandsMatchOneStream())) return false;
  BandLayout layout;
  if (!LayoutFor(view, settings, layout) || bandRows % layout.mcuHeight != 0) return false;
  result = EncodeBands(out, view, settings, layout, band, bandRows);
  return true;
#else
  (void)out, (void)view, (void)settings, (void)band, (void)bandRows, (void)forced, (void)result;
  return false;
#endif
}

int BandRowsWorthIt(const ImageView& view) {
  // Small pictures and a single thread keep the single stream: the bands'
  // extra work pays only when it is shared.
  const int rows = BandRowsFor(view.width);
  const bool pays = omp_get_max_threads() > 1 && view.height > rows &&
                    static_cast<int64_t>(view.width) * view.height >= (int64_t{1} << 21);
  return pays ? rows : -1;
}

bool BandsMatchOneStream() {
#ifdef ROVANE_JPEG_BANDS_FOR
  // The library is checked first: the check picture already goes through the hooks.
  static const bool match = []() noexcept {
    if (!LibraryFits()) return false;
    try {
      return CheckPictureMatches();
    } catch (const std::bad_alloc&) {
      return false;
    }
  }();
  return match;
#else
  return false;
#endif
}

}  // namespace jpeg_detail

}  // namespace rovane
