// Pages from the scanner helper: the outcome codes it reports and the reader of
// the PNM frames it writes. Scanner data is outside input: every size in a
// frame's header is checked against what arrived before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rovane {

// Outcomes of an acquisition, in the error-status codes they are reported with.
enum ScanOutcome : int {
  kScanSuccess = 1,
  kScanInitFailed = 16,         // the scanner library could not start
  kScanOpenFailed = 17,         // the device refused to open
  kScanUnsupportedFrame = 18,   // a frame kind or depth the program cannot take
  kScanTransferFailed = 19,     // jam, cover open, I/O error, no paper, a bad frame
  kScanUserCancelled = 33,      // the user's own Cancel: shows nothing
  kScanNoHelper = -79,          // the helper could not be started
  kScanDeviceCancelled = -80,   // the scanner cancelled
  kScanNoMemory = -81,
  kScanNoDevice = -82,          // no scanner, or the chosen one is not there
  kScanDeviceBusy = -83,
  kScanHelperFailed = -84,      // the helper crashed or ended without a status
  kScanBadValue = -87,          // the device refused an option value
};

// One decoded page: 8-bit grey or 24-bit B, G, R rows from the top, malloc'ed
// (ready to be adopted by a raster image).
struct ScanFrame {
  uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  bool grey = true;
};

enum class FrameParse {
  kDone,      // a whole frame was decoded into `frame`
  kNeedMore,  // the frame is not complete yet
  kBad,       // not a frame this reader takes, or sizes that cannot be
  kNoMemory,
};

// Decodes the PNM frame (P4, P5 or P6; maxval 255 or 65535) at the start of
// `data`. On kDone `consumed` is the frame's length in bytes and the caller
// owns frame.pixels. 1-bit samples become 0 (set) / 255, 16-bit ones keep
// their high byte.
FrameParse ParseScanFrame(const uint8_t* data, size_t size, size_t* consumed, ScanFrame* frame);

// Frees frame.pixels and clears the frame.
void FreeScanFrame(ScanFrame* frame);

}  // namespace rovane
