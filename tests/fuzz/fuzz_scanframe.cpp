// libFuzzer target: the scanner helper's frame reader on arbitrary bytes,
// frame after frame as they would arrive on the pipe: whole, and in pieces
// of a size taken from the first byte, as reads from the pipe give them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/ScanFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0]) * 37 + 1;
  ++data;
  --size;
  for (const uint8_t *at = data, *end = data + size;;) {
    rovane::ScanFrame frame;
    size_t used = 0;
    if (rovane::ParseScanFrame(at, static_cast<size_t>(end - at), &used, &frame) != rovane::FrameParse::kDone) break;
    rovane::FreeScanFrame(&frame);
    at += used;
  }
  rovane::ScanFrameReader reader;
  for (size_t taken = 0; taken < size;) {
    uint8_t* at = nullptr;
    size_t room = 0;
    if (reader.Space(&at, &room) != rovane::FrameParse::kNeedMore) break;
    const size_t n = std::min({room, piece, size - taken});
    std::memcpy(at, data + taken, n);
    taken += n;
    rovane::ScanFrame frame;
    const rovane::FrameParse r = reader.Commit(n, &frame);
    if (r == rovane::FrameParse::kDone) rovane::FreeScanFrame(&frame);
    if (r == rovane::FrameParse::kBad || r == rovane::FrameParse::kNoMemory) break;
  }
  return 0;
}
