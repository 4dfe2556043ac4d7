#include "platform/sane/ScanHelper.h"

#include <fcntl.h>
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ScanFrame.h"

namespace rovane {

namespace {

int OutcomeOf(SANE_Status status, bool firstPage) {
  switch (status) {
    case SANE_STATUS_GOOD:
    case SANE_STATUS_EOF:
      return kScanSuccess;
    case SANE_STATUS_DEVICE_BUSY:
      return kScanDeviceBusy;
    case SANE_STATUS_ACCESS_DENIED:
      return kScanOpenFailed;
    case SANE_STATUS_INVAL:
      return kScanBadValue;
    case SANE_STATUS_NO_MEM:
      return kScanNoMemory;
    case SANE_STATUS_CANCELLED:
      return kScanDeviceCancelled;
    case SANE_STATUS_NO_DOCS:
      return firstPage ? kScanTransferFailed : kScanSuccess;
    default:
      return kScanTransferFailed;
  }
}

void WriteStatus(int code) {
  std::fprintf(stderr, "status %d\n", code);
  std::fflush(stderr);
}

// Whatever the helper does, it ends with exactly one status line.
int Finish(int code) {
  WriteStatus(code);
  return code == kScanSuccess ? 0 : 1;
}

const SANE_Device** ListedDevices() {
  const SANE_Device** devices = nullptr;
  if (sane_get_devices(&devices, SANE_TRUE) != SANE_STATUS_GOOD || !devices) return nullptr;
  return devices;
}

// No device named: $SANE_DEFAULT_DEVICE, else the first one listed. A name
// that is not listed is refused.
bool ChooseDevice(std::string name, std::string* chosen) {
  const SANE_Device** devices = ListedDevices();
  if (!devices || !devices[0]) return false;
  if (name.empty()) {
    const char* env = std::getenv("SANE_DEFAULT_DEVICE");
    name = env && *env ? env : devices[0]->name;
  }
  for (const SANE_Device** d = devices; *d; ++d) {
    if (name == (*d)->name) {
      *chosen = name;
      return true;
    }
  }
  return false;
}

int FindOption(SANE_Handle handle, const char* name, const SANE_Option_Descriptor** descriptor) {
  SANE_Int count = 0;
  if (sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
    if (d && d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap)) {
      *descriptor = d;
      return i;
    }
  }
  return -1;
}

std::string ValueText(SANE_Handle handle, int index, const SANE_Option_Descriptor* d) {
  std::vector<char> buffer(std::max<SANE_Int>(d->size, 64) + 1, 0);
  if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD) return "";
  if (d->type == SANE_TYPE_STRING) return buffer.data();
  SANE_Word w = 0;
  std::memcpy(&w, buffer.data(), sizeof w);
  if (d->type == SANE_TYPE_FIXED) return std::to_string(static_cast<int>(SANE_UNFIX(w) + 0.5));
  return std::to_string(w);
}

// What an option offers, as one tab-separated line: its name, its current
// value, then either the listed values or "range MIN MAX STEP".
void PrintOption(SANE_Handle handle, const char* name) {
  const SANE_Option_Descriptor* d = nullptr;
  const int index = FindOption(handle, name, &d);
  if (index < 0) return;
  std::string line = name;
  line.append("\t").append(ValueText(handle, index, d));
  auto number = [d](SANE_Word w) {
    return d->type == SANE_TYPE_FIXED ? std::to_string(static_cast<int>(SANE_UNFIX(w) + 0.5)) : std::to_string(w);
  };
  if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
    for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) line += std::string("\t") + *s;
  } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
    for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i) line.append("\t").append(number(d->constraint.word_list[i]));
  } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
    const SANE_Range* r = d->constraint.range;
    line.append("\trange\t").append(number(r->min)).append("\t").append(number(r->max)).append("\t").append(number(r->quant));
  }
  std::printf("%s\n", line.c_str());
}

// Sets an option by its own type; an absent or inactive option is skipped.
SANE_Status SetOption(SANE_Handle handle, const char* name, const std::string& value) {
  const SANE_Option_Descriptor* d = nullptr;
  const int index = FindOption(handle, name, &d);
  if (index < 0 || !SANE_OPTION_IS_SETTABLE(d->cap)) return SANE_STATUS_GOOD;
  if (d->type == SANE_TYPE_STRING) {
    std::vector<char> buffer(std::max<size_t>(static_cast<size_t>(d->size), value.size() + 1), 0);
    std::memcpy(buffer.data(), value.data(), value.size());
    return sane_control_option(handle, index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
  }
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0') return SANE_STATUS_INVAL;
  SANE_Word w = 0;
  if (d->type == SANE_TYPE_FIXED) {
    w = SANE_FIX(v);
  } else if (d->type == SANE_TYPE_INT) {
    w = static_cast<SANE_Word>(v);
  } else {
    return SANE_STATUS_INVAL;
  }
  return sane_control_option(handle, index, SANE_ACTION_SET_VALUE, &w, nullptr);
}

bool IsFeeder(const std::string& source) {
  std::string lower = source;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("adf") != std::string::npos || lower.find("feeder") != std::string::npos;
}

// Commands from the program on standard input: "next" lets the next page
// start, "cancel" or the end of input cancels (during a page straight into the
// scanner library, which allows sane_cancel from another thread).
class Commands {
 public:
  explicit Commands(SANE_Handle handle) : m_handle(handle), m_thread([this] { Run(); }) { m_thread.detach(); }

  void BeginPage() { m_inPage = true; }
  void EndPage() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inPage = false;
  }
  // Waits for "next"; false when cancelled.
  bool WaitNext() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_next || m_cancelled; });
    m_next = false;
    return !m_cancelled;
  }
  bool Cancelled() const { return m_cancelled; }

 private:
  void Run() {
    std::string line;
    for (;;) {
      const bool got = static_cast<bool>(std::getline(std::cin, line));
      std::lock_guard<std::mutex> lock(m_mutex);
      if (got && line == "next") {
        m_next = true;
      } else if (!got || line == "cancel") {
        m_cancelled = true;
        if (m_inPage) sane_cancel(m_handle);
        m_cv.notify_all();
        return;
      }
      m_cv.notify_all();
    }
  }

  SANE_Handle m_handle;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_next = false;
  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_inPage{false};
  std::thread m_thread;
};

struct Page {
  int width = 0;
  int height = 0;
  int depth = 0;
  bool colour = false;
  std::vector<uint8_t> samples;  // packed PNM body rows: width * channels samples
};

// Reads one frame's lines; each line is cut at bytes_per_line and only its
// pixels_per_line samples kept.
SANE_Status ReadFrame(SANE_Handle handle, const SANE_Parameters& p, std::vector<uint8_t>* body, int* lines,
                      uint64_t* done, uint64_t total) {
  std::vector<uint8_t> buffer(64 * 1024);
  std::vector<uint8_t> raw;
  if (p.lines > 0) raw.reserve(static_cast<size_t>(p.bytes_per_line) * static_cast<size_t>(p.lines));
  int lastPercent = -1;
  for (;;) {
    SANE_Int got = 0;
    const SANE_Status s = sane_read(handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &got);
    if (s == SANE_STATUS_EOF) break;
    if (s != SANE_STATUS_GOOD) return s;
    raw.insert(raw.end(), buffer.begin(), buffer.begin() + got);
    *done += static_cast<uint64_t>(got);
    if (total > 0) {
      const int percent = static_cast<int>(std::min<uint64_t>(100, *done * 100 / total));
      if (percent != lastPercent) {
        std::fprintf(stderr, "progress %d\n", percent);
        std::fflush(stderr);
        lastPercent = percent;
      }
    }
  }
  const size_t bpl = static_cast<size_t>(p.bytes_per_line);
  if (bpl == 0) return SANE_STATUS_IO_ERROR;
  size_t n = raw.size() / bpl;
  if (p.lines > 0) {
    // A frame shorter than announced is a failed transfer; extra lines are cut.
    if (n < static_cast<size_t>(p.lines)) return SANE_STATUS_IO_ERROR;
    n = static_cast<size_t>(p.lines);
  }
  if (n == 0) return SANE_STATUS_IO_ERROR;
  const size_t channels = p.format == SANE_FRAME_RGB ? 3 : 1;
  const size_t keep = (static_cast<size_t>(p.pixels_per_line) * channels * static_cast<size_t>(p.depth) + 7) / 8;
  if (keep > bpl) return SANE_STATUS_IO_ERROR;
  if (keep == bpl) {
    // Whole lines: the page is the data as read.
    raw.resize(keep * n);
    body->swap(raw);
  } else {
    body->resize(keep * n);
    for (size_t y = 0; y < n; ++y) std::memcpy(body->data() + y * keep, raw.data() + y * bpl, keep);
  }
  *lines = static_cast<int>(n);
  return SANE_STATUS_GOOD;
}

uint8_t Bit(const uint8_t* row, size_t i) { return (row[i >> 3] >> (7 - (i & 7))) & 1; }

// Writes one page as PNM. Grey 1-bit keeps its bits (a set bit is black in
// both); colour 1-bit becomes full-intensity 8-bit; 16-bit samples go out
// big-endian.
bool WritePnm(const Page& page) {
  const size_t w = static_cast<size_t>(page.width);
  const size_t h = static_cast<size_t>(page.height);
  const char* magic = page.colour ? "P6" : (page.depth == 1 ? "P4" : "P5");
  char header[64];
  int headerLength = page.depth == 1 && !page.colour
                         ? std::snprintf(header, sizeof header, "%s\n%zu %zu\n", magic, w, h)
                         : std::snprintf(header, sizeof header, "%s\n%zu %zu\n%d\n", magic, w, h,
                                         page.depth == 16 ? 65535 : 255);
  // 8-bit and grey 1-bit pages go out as they are.
  std::vector<uint8_t> converted;
  const std::vector<uint8_t>* body = &page.samples;
  if (page.colour && page.depth == 1) {
    const size_t rowIn = (w * 3 + 7) / 8;
    converted.resize(w * 3 * h);
    for (size_t y = 0; y < h; ++y)
      for (size_t i = 0; i < w * 3; ++i)
        converted[y * w * 3 + i] = Bit(page.samples.data() + y * rowIn, i) ? 255 : 0;
    body = &converted;
  } else if (page.depth == 16) {
    converted = page.samples;
    for (size_t i = 0; i + 1 < converted.size(); i += 2) {
      uint16_t v = 0;
      std::memcpy(&v, converted.data() + i, 2);
      converted[i] = static_cast<uint8_t>(v >> 8);
      converted[i + 1] = static_cast<uint8_t>(v & 0xff);
    }
    body = &converted;
  }
  if (std::fwrite(header, 1, static_cast<size_t>(headerLength), stdout) != static_cast<size_t>(headerLength))
    return false;
  if (!body->empty() && std::fwrite(body->data(), 1, body->size(), stdout) != body->size()) return false;
  return std::fflush(stdout) == 0;
}

// Scans one page: one RGB or GRAY frame, or RED, GREEN and BLUE frames in any
// order joined into one colour page.
SANE_Status ScanPage(SANE_Handle handle, Page* page, int* unsupported) {
  *unsupported = 0;
  std::vector<uint8_t> planes[3];
  bool haveRgb = false;
  uint64_t done = 0;
  for (;;) {
    SANE_Status s = sane_start(handle);
    if (s != SANE_STATUS_GOOD) return s;
    SANE_Parameters p;
    s = sane_get_parameters(handle, &p);
    if (s != SANE_STATUS_GOOD) return s;
    const bool plane = p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE;
    if ((p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB && !plane) ||
        (p.depth != 1 && p.depth != 8 && p.depth != 16) || p.pixels_per_line <= 0 || p.bytes_per_line <= 0) {
      *unsupported = 1;
      return SANE_STATUS_UNSUPPORTED;
    }
    const uint64_t frames = plane ? 3 : 1;
    const uint64_t total = p.lines > 0 ? frames * static_cast<uint64_t>(p.bytes_per_line) * static_cast<uint64_t>(p.lines) : 0;
    std::vector<uint8_t> body;
    int lines = 0;
    s = ReadFrame(handle, p, &body, &lines, &done, total);
    if (s != SANE_STATUS_GOOD) return s;
    if (page->width != 0 && (page->width != p.pixels_per_line || page->height != lines || page->depth != p.depth))
      return SANE_STATUS_IO_ERROR;
    page->width = p.pixels_per_line;
    page->height = lines;
    page->depth = p.depth;
    if (plane) {
      planes[p.format - SANE_FRAME_RED] = std::move(body);
    } else {
      haveRgb = true;
      page->colour = p.format == SANE_FRAME_RGB;
      page->samples = std::move(body);
    }
    if (p.last_frame) break;
  }
  if (haveRgb) return SANE_STATUS_GOOD;
  for (const auto& pl : planes)
    if (pl.empty()) return SANE_STATUS_IO_ERROR;
  // Interleave the three planes sample by sample (bit by bit at depth 1).
  page->colour = true;
  const size_t w = static_cast<size_t>(page->width);
  const size_t h = static_cast<size_t>(page->height);
  const size_t d = static_cast<size_t>(page->depth);
  const size_t rowIn = (w * d + 7) / 8;
  const size_t rowOut = (w * 3 * d + 7) / 8;
  page->samples.assign(rowOut * h, 0);
  for (size_t y = 0; y < h; ++y) {
    uint8_t* dst = page->samples.data() + y * rowOut;
    for (size_t x = 0; x < w; ++x) {
      for (size_t c = 0; c < 3; ++c) {
        const uint8_t* src = planes[c].data() + y * rowIn;
        if (d == 1) {
          if (Bit(src, x)) dst[(x * 3 + c) >> 3] |= static_cast<uint8_t>(0x80u >> ((x * 3 + c) & 7));
        } else {
          const size_t b = d / 8;
          std::memcpy(dst + (x * 3 + c) * b, src + x * b, b);
        }
      }
    }
  }
  return SANE_STATUS_GOOD;
}

struct ScanArgs {
  std::string device;
  std::string mode;
  std::string resolution;
  std::string source;
};

int Scan(SANE_Handle handle, const ScanArgs& args) {
  SANE_Status s = SANE_STATUS_GOOD;
  if (!args.mode.empty()) s = SetOption(handle, SANE_NAME_SCAN_MODE, args.mode);
  if (s == SANE_STATUS_GOOD && !args.resolution.empty())
    s = SetOption(handle, SANE_NAME_SCAN_RESOLUTION, args.resolution);
  if (s == SANE_STATUS_GOOD && !args.source.empty()) s = SetOption(handle, SANE_NAME_SCAN_SOURCE, args.source);
  if (s != SANE_STATUS_GOOD) return OutcomeOf(s, true) == kScanTransferFailed ? kScanBadValue : OutcomeOf(s, true);

  const bool feeder = IsFeeder(args.source);
  // The input thread may still wake (end of input) after the scan returns,
  // so its state lives until the process ends.
  Commands& commands = *new Commands(handle);
  for (int pageNo = 1;; ++pageNo) {
    Page page;
    int unsupported = 0;
    commands.BeginPage();
    if (commands.Cancelled()) return kScanUserCancelled;
    s = ScanPage(handle, &page, &unsupported);
    commands.EndPage();
    if (commands.Cancelled()) return kScanUserCancelled;
    if (unsupported) return kScanUnsupportedFrame;
    if (s != SANE_STATUS_GOOD) return OutcomeOf(s, pageNo == 1);
    if (!WritePnm(page)) return kScanHelperFailed;
    if (!commands.WaitNext()) return kScanUserCancelled;
    if (!feeder) return kScanSuccess;
  }
}

}  // namespace

int RunScanHelper(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // A page is tens of megabytes: a larger pipe means far fewer wake-ups of
  // the reading program. Not being allowed to grow it is harmless.
  fcntl(1, F_SETPIPE_SZ, 1 << 20);
  std::string command;
  ScanArgs args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    if (a == "--list" || a == "--options" || a == "--scan") {
      command = a;
      if (a != "--list" && i + 1 < argc && argv[i + 1][0] != '-') args.device = argv[++i];
    } else if ((a == "--mode" && value(&args.mode)) || (a == "--resolution" && value(&args.resolution)) ||
               (a == "--source" && value(&args.source))) {
    } else {
      std::fprintf(stderr, "usage: rovane-scan --list | --options [DEVICE] | --scan [DEVICE] --mode M "
                           "--resolution R [--source S]\n");
      return 2;
    }
  }
  // Scan settings alone mean a scan of the default device.
  if (command.empty() && !(args.mode.empty() && args.resolution.empty() && args.source.empty())) command = "--scan";
  if (command.empty()) {
    std::fprintf(stderr, "usage: rovane-scan --list | --options [DEVICE] | --scan [DEVICE] ...\n");
    return 2;
  }

  SANE_Int version = 0;
  if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return Finish(kScanInitFailed);
  if (command == "--list") {
    const SANE_Device** devices = ListedDevices();
    if (!devices || !devices[0]) {
      sane_exit();
      return Finish(kScanNoDevice);
    }
    for (const SANE_Device** d = devices; *d; ++d)
      std::printf("%s\t%s\t%s\t%s\n", (*d)->name, (*d)->vendor, (*d)->model, (*d)->type);
    std::fflush(stdout);
    sane_exit();
    return Finish(kScanSuccess);
  }
  std::string device;
  if (!ChooseDevice(args.device, &device)) {
    sane_exit();
    return Finish(kScanNoDevice);
  }
  SANE_Handle handle = nullptr;
  const SANE_Status opened = sane_open(device.c_str(), &handle);
  if (opened != SANE_STATUS_GOOD) {
    sane_exit();
    return Finish(opened == SANE_STATUS_DEVICE_BUSY ? kScanDeviceBusy : kScanOpenFailed);
  }
  int code = kScanSuccess;
  if (command == "--options") {
    PrintOption(handle, SANE_NAME_SCAN_MODE);
    PrintOption(handle, SANE_NAME_SCAN_RESOLUTION);
    PrintOption(handle, SANE_NAME_SCAN_SOURCE);
    std::fflush(stdout);
  } else {
    code = Scan(handle, args);
  }
  // The status goes out first: sane_cancel has been seen to hang, and the
  // program kills a helper that lingers after its status.
  WriteStatus(code);
  sane_cancel(handle);
  sane_close(handle);
  sane_exit();
  return code == kScanSuccess ? 0 : 1;
}

}  // namespace rovane
