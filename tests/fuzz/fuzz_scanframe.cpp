// libFuzzer target: the scanner helper's frame reader on arbitrary bytes,
// frame after frame as they would arrive on the pipe.
#include <cstddef>
#include <cstdint>

#include "platform/ScanFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (;;) {
    rovane::ScanFrame frame;
    size_t used = 0;
    if (rovane::ParseScanFrame(data, size, &used, &frame) != rovane::FrameParse::kDone) break;
    rovane::FreeScanFrame(&frame);
    data += used;
    size -= used;
  }
  return 0;
}
