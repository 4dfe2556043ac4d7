#include "platform/ScanFrame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ROVANE_WIDE_SWAP 1
#endif

namespace rovane {

namespace {

// A page may be large but never beyond what a raster image row can index.
constexpr uint64_t kMaxSide = 1u << 20;

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Header fields are parsed from a cursor; kNeedMore when the data ends inside
// the header, kBad on anything else that is not a decimal field.
struct HeaderCursor {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  FrameParse SkipSpaceAndComments() {
    for (;;) {
      if (pos >= size) return FrameParse::kNeedMore;
      if (IsSpace(data[pos])) {
        ++pos;
      } else if (data[pos] == '#') {
        while (pos < size && data[pos] != '\n') ++pos;
      } else {
        return FrameParse::kDone;
      }
    }
  }

  FrameParse Number(uint64_t* value) {
    FrameParse r = SkipSpaceAndComments();
    if (r != FrameParse::kDone) return r;
    if (data[pos] < '0' || data[pos] > '9') return FrameParse::kBad;
    uint64_t v = 0;
    while (pos < size && data[pos] >= '0' && data[pos] <= '9') {
      v = v * 10 + static_cast<uint64_t>(data[pos] - '0');
      if (v > std::numeric_limits<uint32_t>::max()) return FrameParse::kBad;
      ++pos;
    }
    // The number must be closed by a separator before it can be trusted.
    if (pos >= size) return FrameParse::kNeedMore;
    if (!IsSpace(data[pos]) && data[pos] != '#') return FrameParse::kBad;
    *value = v;
    return FrameParse::kDone;
  }
};

struct Header {
  char kind = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t maxval = 1;
  size_t length = 0;  // bytes up to and including the one whitespace after the last field
};

FrameParse ParseHeader(const uint8_t* data, size_t size, Header* h) {
  if (size < 2) return size == 0 || data[0] == 'P' ? FrameParse::kNeedMore : FrameParse::kBad;
  if (data[0] != 'P' || (data[1] != '4' && data[1] != '5' && data[1] != '6')) return FrameParse::kBad;
  h->kind = static_cast<char>(data[1]);
  HeaderCursor cur{data, size, 2};
  if (cur.pos >= size) return FrameParse::kNeedMore;
  if (!IsSpace(data[cur.pos]) && data[cur.pos] != '#') return FrameParse::kBad;
  h->maxval = 1;
  FrameParse r = cur.Number(&h->width);
  if (r != FrameParse::kDone) return r;
  r = cur.Number(&h->height);
  if (r != FrameParse::kDone) return r;
  if (h->kind != '4') {
    r = cur.Number(&h->maxval);
    if (r != FrameParse::kDone) return r;
    if (h->maxval != 255 && h->maxval != 65535) return FrameParse::kBad;
  }
  if (h->width == 0 || h->height == 0 || h->width > kMaxSide || h->height > kMaxSide) return FrameParse::kBad;
  // Exactly one whitespace byte ends the header.
  if (!IsSpace(data[cur.pos])) return FrameParse::kBad;
  h->length = cur.pos + 1;
  return FrameParse::kDone;
}

// Colour pixels arrive R, G, B and are kept B, G, R. A page's worth of bytes
// passes through here as it arrives; the wide form turns sixteen pixels (three
// whole vectors) a step, so that no load overlaps the step before's stores.
void SwapRedBluePortable(uint8_t* p, uint64_t pixels) {
  for (uint64_t x = 0; x < pixels; ++x) std::swap(p[x * 3], p[x * 3 + 2]);
}

#ifdef ROVANE_WIDE_SWAP
__attribute__((target("ssse3"))) void SwapRedBlueWide(uint8_t* p, uint64_t pixels) {
  // Pixels 5 and 10 straddle the vectors: their outer bytes cross over.
  const __m128i aFromA = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, -1);
  const __m128i aFromB = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1);
  const __m128i bFromA = _mm_setr_epi8(-1, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i bFromB = _mm_setr_epi8(0, -1, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, -1, 15);
  const __m128i bFromC = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1);
  const __m128i cFromB = _mm_setr_epi8(14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i cFromC = _mm_setr_epi8(-1, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13);
  uint64_t x = 0;
  for (; x + 16 <= pixels; x += 16) {
    auto* v = reinterpret_cast<__m128i*>(p + x * 3);
    const __m128i a = _mm_loadu_si128(v);
    const __m128i b = _mm_loadu_si128(v + 1);
    const __m128i c = _mm_loadu_si128(v + 2);
    _mm_storeu_si128(v, _mm_or_si128(_mm_shuffle_epi8(a, aFromA), _mm_shuffle_epi8(b, aFromB)));
    _mm_storeu_si128(v + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, bFromA), _mm_shuffle_epi8(b, bFromB)),
                                         _mm_shuffle_epi8(c, bFromC)));
    _mm_storeu_si128(v + 2, _mm_or_si128(_mm_shuffle_epi8(b, cFromB), _mm_shuffle_epi8(c, cFromC)));
  }
  SwapRedBluePortable(p + x * 3, pixels - x);
}
#endif

void SwapRedBlue(uint8_t* p, uint64_t pixels) {
#ifdef ROVANE_WIDE_SWAP
  static const bool wide = __builtin_cpu_supports("ssse3");
  if (wide) return SwapRedBlueWide(p, pixels);
#endif
  SwapRedBluePortable(p, pixels);
}

}  // namespace

void FreeScanFrame(ScanFrame* frame) {
  std::free(frame->pixels);
  *frame = ScanFrame{};
}

void ScanFrameReader::Reset() {
  m_prefault.Stop();
  std::free(m_pixels);
  m_pixels = nullptr;
  m_capacity = 0;
  m_stage = Stage::kHeader;
  m_headerFill = 0;
  m_bodyBytes = 0;
  m_received = 0;
  m_rows = 0;
  m_stagedFill = 0;
}

FrameParse ScanFrameReader::Fail(FrameParse why) {
  Reset();
  return why;
}

FrameParse ScanFrameReader::StartBody() {
  Header h;
  const FrameParse r = ParseHeader(m_header, m_headerFill, &h);
  if (r == FrameParse::kNeedMore && m_headerFill == kMaxHeader) return Fail(FrameParse::kBad);
  if (r != FrameParse::kDone) return r == FrameParse::kBad ? Fail(r) : r;
  m_kind = h.kind;
  m_wide = h.maxval == 65535;
  m_width = h.width;
  m_height = h.height;
  const uint64_t channels = m_kind == '6' ? 3 : 1;
  // Both sides are at most 2^20 and a row below 2^23 bytes: no product overflows.
  m_rowIn = m_kind == '4' ? (m_width + 7) / 8 : m_width * channels * (m_wide ? 2 : 1);
  m_rowOut = m_width * channels;
  m_bodyBytes = m_rowIn * m_height;
  if (m_rowOut * m_height > std::numeric_limits<size_t>::max()) return Fail(FrameParse::kNoMemory);
  m_direct = m_kind != '4' && !m_wide;
  // Rows that need decoding gather in batches of about 256 KiB.
  if (!m_direct) m_staged.resize(static_cast<size_t>(std::max<uint64_t>(1, (256u << 10) / m_rowIn) * m_rowIn));
  m_stage = Stage::kBody;
  return FrameParse::kNeedMore;
}

size_t ScanFrameReader::Decoded() const {
  return static_cast<size_t>(m_direct ? m_received : m_rows * m_rowOut);
}

// Makes room for `bytes` of decoded pixels, growing by doubling from the
// first block so that an announced size is only ever taken as bytes come.
bool ScanFrameReader::Reserve(uint64_t bytes) {
  constexpr uint64_t kFirstBlock = 64ull << 20;
  const uint64_t total = m_rowOut * m_height;
  if (bytes <= m_capacity) return true;
  uint64_t want = m_capacity == 0 ? std::min(total, kFirstBlock) : std::min(total, uint64_t{m_capacity} * 2);
  want = std::max(want, bytes);
  // Large blocks are fresh mappings: growing them moves no bytes.
  m_prefault.Stop();
  auto* grown = static_cast<uint8_t*>(std::realloc(m_pixels, static_cast<size_t>(want)));
  if (!grown) return false;
  m_pixels = grown;
  m_capacity = static_cast<size_t>(want);
  if (m_capacity >= kPrefaultFrom) m_prefault.Start(m_pixels, m_capacity, Decoded(), kPrefaultAhead);
  return true;
}

FrameParse ScanFrameReader::Space(uint8_t** at, size_t* room) {
  if (m_stage == Stage::kHeader) {
    *at = m_header + m_headerFill;
    *room = 1;
  } else if (m_direct) {
    if (m_received == m_capacity && !Reserve(m_received + 1)) return Fail(FrameParse::kNoMemory);
    *at = m_pixels + m_received;
    *room = static_cast<size_t>(std::min<uint64_t>(m_capacity, m_bodyBytes) - m_received);
  } else {
    // Never past the end of this frame: what follows is the next one's.
    const uint64_t left = m_bodyBytes - m_rows * m_rowIn - m_stagedFill;
    *at = m_staged.data() + m_stagedFill;
    *room = static_cast<size_t>(std::min<uint64_t>(m_staged.size() - m_stagedFill, left));
  }
  return FrameParse::kNeedMore;
}

FrameParse ScanFrameReader::Commit(size_t n, ScanFrame* frame) {
  if (n == 0) return FrameParse::kNeedMore;
  if (m_stage == Stage::kHeader) {
    m_headerFill += n;
    return StartBody();
  }
  if (m_direct) {
    m_received += n;
    const uint64_t rows = m_received / m_rowIn;
    if (m_kind == '6') SwapRedBlue(m_pixels + m_rows * m_rowOut, (rows - m_rows) * m_width);
    m_rows = rows;
    m_prefault.Written(Decoded());
  } else {
    m_stagedFill += n;
    const uint64_t whole = m_stagedFill / m_rowIn;
    if (whole == 0) return FrameParse::kNeedMore;
    if (!Reserve((m_rows + whole) * m_rowOut)) return Fail(FrameParse::kNoMemory);
    const uint64_t sample = m_wide ? 2 : 1;  // big-endian: the high byte comes first
    for (uint64_t y = 0; y < whole; ++y, ++m_rows) {
      const uint8_t* src = m_staged.data() + y * m_rowIn;
      uint8_t* dst = m_pixels + m_rows * m_rowOut;
      if (m_kind == '4') {
        for (uint64_t x = 0; x < m_width; ++x) dst[x] = (src[x >> 3] & (0x80u >> (x & 7))) ? 0 : 255;
      } else if (m_kind == '5') {
        for (uint64_t x = 0; x < m_width; ++x) dst[x] = src[x * sample];
      } else {
        for (uint64_t x = 0; x < m_width; ++x) {
          const uint8_t* p = src + x * 3 * sample;
          dst[x * 3 + 0] = p[2 * sample];
          dst[x * 3 + 1] = p[sample];
          dst[x * 3 + 2] = p[0];
        }
      }
    }
    m_stagedFill -= static_cast<size_t>(whole * m_rowIn);
    std::memmove(m_staged.data(), m_staged.data() + whole * m_rowIn, m_stagedFill);
    m_prefault.Written(Decoded());
  }
  if (m_rows < m_height) return FrameParse::kNeedMore;
  m_prefault.Stop();
  frame->pixels = m_pixels;
  frame->width = static_cast<int>(m_width);
  frame->height = static_cast<int>(m_height);
  frame->grey = m_kind != '6';
  m_pixels = nullptr;
  Reset();
  return FrameParse::kDone;
}

FrameParse ScanFrameReader::Feed(const uint8_t* data, size_t size, size_t* used, ScanFrame* frame) {
  *used = 0;
  while (*used < size) {
    uint8_t* at = nullptr;
    size_t room = 0;
    FrameParse r = Space(&at, &room);
    if (r != FrameParse::kNeedMore) return r;
    const size_t n = std::min(room, size - *used);
    std::memcpy(at, data + *used, n);
    *used += n;
    r = Commit(n, frame);
    if (r != FrameParse::kNeedMore) return r;
  }
  return FrameParse::kNeedMore;
}

FrameParse ParseScanFrame(const uint8_t* data, size_t size, size_t* consumed, ScanFrame* frame) {
  *consumed = 0;
  ScanFrameReader reader;
  size_t used = 0;
  while (reader.InHeader()) {
    if (used == size) return FrameParse::kNeedMore;
    size_t n = 0;
    const FrameParse r = reader.Feed(data + used, 1, &n, frame);
    if (r != FrameParse::kNeedMore) return r;
    used += n;
  }
  if (size - used < reader.BodyBytes()) return FrameParse::kNeedMore;
  size_t n = 0;
  const FrameParse r = reader.Feed(data + used, size - used, &n, frame);
  if (r == FrameParse::kDone) *consumed = used + n;
  return r;
}

}  // namespace rovane
