// Pages from the scanner helper: the outcome codes it reports and the reader of
// the PNM frames it writes. Scanner data is outside input: every size in a
// frame's header is checked, and memory for a page is only taken as its bytes
// arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/PrefaultAhead.h"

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

// Takes the helper's frames one after another as their bytes arrive and puts
// each page's body straight into its pixel buffer: no copy of the whole page
// is ever held beside the page itself. The buffer grows with the bytes that
// have come (from a first block of at most 64 MiB), never to an announced
// size alone.
class ScanFrameReader {
 public:
  ScanFrameReader() = default;
  ~ScanFrameReader() { Reset(); }
  ScanFrameReader(const ScanFrameReader&) = delete;
  ScanFrameReader& operator=(const ScanFrameReader&) = delete;

  // Where the next bytes of the stream go: at most `*room` bytes at `*at`.
  // The header is taken one byte at a time, so that nothing after it is
  // consumed; then the page's own pixels where the bytes keep their order,
  // else a batch of rows. kNeedMore, or kNoMemory (the frame is dropped).
  FrameParse Space(uint8_t** at, size_t* room);
  // Takes the `n` bytes just put at Space(). kDone: `frame` holds the page,
  // the caller owns its pixels, and the reader waits for the next header.
  // kBad and kNoMemory drop the frame.
  FrameParse Commit(size_t n, ScanFrame* frame);
  // Space and Commit over bytes at hand, up to the end of one frame; `*used`
  // bytes were taken.
  FrameParse Feed(const uint8_t* data, size_t size, size_t* used, ScanFrame* frame);

  bool InHeader() const { return m_stage == Stage::kHeader; }
  // Part of a frame has arrived.
  bool InFrame() const { return m_stage == Stage::kBody || m_headerFill > 0; }
  // The body's length in bytes, once the header is in.
  uint64_t BodyBytes() const { return m_bodyBytes; }
  // Drops an unfinished frame.
  void Reset();

 private:
  enum class Stage { kHeader, kBody };
  static constexpr size_t kMaxHeader = 1024;
  // Pages of a large buffer are faulted in this far ahead of the bytes.
  static constexpr size_t kPrefaultFrom = 8u << 20;
  static constexpr size_t kPrefaultAhead = 16u << 20;

  FrameParse StartBody();
  bool Reserve(uint64_t bytes);
  size_t Decoded() const;  // bytes of pixels decoded so far
  FrameParse Fail(FrameParse why);

  Stage m_stage = Stage::kHeader;
  uint8_t m_header[kMaxHeader];
  size_t m_headerFill = 0;
  char m_kind = 0;
  bool m_wide = false;  // 16-bit samples
  bool m_direct = false;  // body bytes land in the pixels themselves
  uint64_t m_width = 0;
  uint64_t m_height = 0;
  uint64_t m_rowIn = 0;
  uint64_t m_rowOut = 0;
  uint64_t m_bodyBytes = 0;
  uint64_t m_received = 0;  // body bytes taken into the pixels (direct)
  uint64_t m_rows = 0;      // whole rows decoded
  uint8_t* m_pixels = nullptr;
  size_t m_capacity = 0;
  std::vector<uint8_t> m_staged;  // whole rows of the body before they are decoded
  size_t m_stagedFill = 0;
  PrefaultAhead m_prefault;
};

// Decodes the PNM frame (P4, P5 or P6; maxval 255 or 65535) at the start of
// `data`. On kDone `consumed` is the frame's length in bytes and the caller
// owns frame.pixels. 1-bit samples become 0 (set) / 255, 16-bit ones keep
// their high byte. Nothing is allocated until the whole frame is at hand.
FrameParse ParseScanFrame(const uint8_t* data, size_t size, size_t* consumed, ScanFrame* frame);

// Frees frame.pixels and clears the frame.
void FreeScanFrame(ScanFrame* frame);

}  // namespace rovane
