#include "platform/ScanFrame.h"

#include <cstdlib>
#include <cstring>
#include <limits>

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

}  // namespace

void FreeScanFrame(ScanFrame* frame) {
  std::free(frame->pixels);
  *frame = ScanFrame{};
}

FrameParse ParseScanFrame(const uint8_t* data, size_t size, size_t* consumed, ScanFrame* frame) {
  *consumed = 0;
  if (size < 2) return size == 0 || data[0] == 'P' ? FrameParse::kNeedMore : FrameParse::kBad;
  if (data[0] != 'P' || (data[1] != '4' && data[1] != '5' && data[1] != '6')) return FrameParse::kBad;
  const char kind = static_cast<char>(data[1]);
  HeaderCursor cur{data, size, 2};
  if (cur.pos >= size) return FrameParse::kNeedMore;
  if (!IsSpace(data[cur.pos]) && data[cur.pos] != '#') return FrameParse::kBad;
  uint64_t width = 0, height = 0, maxval = 1;
  FrameParse r = cur.Number(&width);
  if (r != FrameParse::kDone) return r;
  r = cur.Number(&height);
  if (r != FrameParse::kDone) return r;
  if (kind != '4') {
    r = cur.Number(&maxval);
    if (r != FrameParse::kDone) return r;
    if (maxval != 255 && maxval != 65535) return FrameParse::kBad;
  }
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return FrameParse::kBad;
  // Exactly one whitespace byte ends the header.
  if (!IsSpace(data[cur.pos])) return FrameParse::kBad;
  ++cur.pos;

  const uint64_t channels = kind == '6' ? 3 : 1;
  const uint64_t sampleBytes = maxval == 65535 ? 2 : 1;
  uint64_t rowIn = 0;
  if (kind == '4') {
    rowIn = (width + 7) / 8;
  } else {
    rowIn = width * channels * sampleBytes;  // below 2^20 * 6: no overflow
  }
  // Both factors are below 2^23, so the product fits in 64 bits.
  const uint64_t bodyBytes = rowIn * height;
  if (bodyBytes > std::numeric_limits<size_t>::max() - cur.pos) return FrameParse::kBad;
  if (size - cur.pos < bodyBytes) return FrameParse::kNeedMore;

  const uint64_t rowOut = width * channels;
  const uint64_t outBytes = rowOut * height;
  if (outBytes > std::numeric_limits<size_t>::max()) return FrameParse::kNoMemory;
  auto* pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(outBytes)));
  if (!pixels) return FrameParse::kNoMemory;

  const uint8_t* in = data + cur.pos;
  for (uint64_t y = 0; y < height; ++y) {
    const uint8_t* src = in + y * rowIn;
    uint8_t* dst = pixels + y * rowOut;
    if (kind == '4') {
      for (uint64_t x = 0; x < width; ++x) dst[x] = (src[x >> 3] & (0x80u >> (x & 7))) ? 0 : 255;
    } else if (kind == '5') {
      for (uint64_t x = 0; x < width; ++x) dst[x] = src[x * sampleBytes];  // big-endian: high byte first
    } else {
      for (uint64_t x = 0; x < width; ++x) {
        const uint8_t* s = src + x * 3 * sampleBytes;
        dst[x * 3 + 0] = s[2 * sampleBytes];
        dst[x * 3 + 1] = s[sampleBytes];
        dst[x * 3 + 2] = s[0];
      }
    }
  }
  frame->pixels = pixels;
  frame->width = static_cast<int>(width);
  frame->height = static_cast<int>(height);
  frame->grey = kind != '6';
  *consumed = static_cast<size_t>(cur.pos + bodyBytes);
  return FrameParse::kDone;
}

}  // namespace rovane
