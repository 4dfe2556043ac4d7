// Feeds arbitrary bytes to the BMP reader; whatever it decodes is written back
// at 24 bits, and for one input in sixteen at 8 bits too, and read again,
// which must succeed. The 8-bit write reduces the colours to a palette, which
// costs far more than decoding: done for every input it would leave the
// decoder little of the fuzzer's time.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/ImageCodec.h"

namespace {

// Keeps the fuzzer's memory bounded: legitimate run-length files may describe
// pictures far larger than their bytes.
constexpr uint64_t kMaxPixels = 1u << 22;

// Whether this input also takes the 8-bit round trip: a fixed choice per
// input (FNV-1a of its bytes), so that a finding reproduces.
bool TakesPaletteRoundTrip(const uint8_t* data, size_t size) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash % 16 == 0;
}

const rovane::CodecEntry* BmpEntry() {
  for (const rovane::CodecEntry* c : rovane::AllCodecs())
    if (c->format == rovane::kFormatBMP) return c;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rovane;
  MemoryInputStream in(data, size);
  const CodecEntry* bmp = BmpEntry();
  if (!bmp || !bmp->probe(in) || !in.Seek(0)) return 0;
  auto decoder = bmp->makeDecoder(in);
  ImageInfo info;
  if (decoder->ReadHeader(info) != kImgSuccess) return 0;
  if (static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height) > kMaxPixels) return 0;
  const size_t channels = info.grey ? 1 : 3;
  const size_t stride = static_cast<size_t>(info.width) * channels;
  std::vector<uint8_t> pixels(stride * static_cast<size_t>(info.height));
  int bands = 0;
  const int r = decoder->Decode(pixels.data(), stride, [&](int done, int total) {
    if (done < 0 || done > total || total != info.height) std::abort();
    ++bands;
    return true;
  });
  if (r != kImgSuccess) return 0;
  if (bands == 0) std::abort();

  ImageView view{pixels.data(), stride, info.width, info.height, info.grey, 0, 0};
  for (int bits : {24, 8}) {
    if (bits == 8 && !TakesPaletteRoundTrip(data, size)) break;
    MemoryOutputStream out;
    SaveOptions options;
    options.format = kFormatBMP;
    options.bitsPerPixel = bits;
    if (bmp->encode(out, view, options, nullptr) != kImgSuccess) std::abort();
    MemoryInputStream again(out.Data().data(), out.Data().size());
    auto back = bmp->makeDecoder(again);
    ImageInfo backInfo;
    if (back->ReadHeader(backInfo) != kImgSuccess || backInfo.width != info.width) std::abort();
    std::vector<uint8_t> copy(static_cast<size_t>(backInfo.width) * (backInfo.grey ? 1 : 3) * backInfo.height);
    if (back->Decode(copy.data(), static_cast<size_t>(backInfo.width) * (backInfo.grey ? 1 : 3), nullptr) !=
        kImgSuccess)
      std::abort();
    if (bits == 24 && !info.grey && copy != pixels) std::abort();
  }
  return 0;
}
