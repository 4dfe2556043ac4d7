#include "platform/sane/ScanHelper.h"

#include <fcntl.h>
#include <unistd.h>
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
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

// Pages go to standard output in large writes straight to the descriptor:
// stdio would copy every byte once more.
class PnmOut {
 public:
  PnmOut() { m_buffer.reserve(kSize); }

  bool Put(const uint8_t* data, size_t n) {
    if (m_buffer.size() + n > kSize && !Flush()) return false;
    if (n >= kSize) return WriteAll(data, n);
    m_buffer.insert(m_buffer.end(), data, data + n);
    return true;
  }
  bool Flush() {
    const bool ok = WriteAll(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return ok;
  }

 private:
  static constexpr size_t kSize = 256 * 1024;

  static bool WriteAll(const uint8_t* data, size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(STDOUT_FILENO, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      data += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  std::vector<uint8_t> m_buffer;
};

uint8_t Bit(const uint8_t* row, size_t i) { return (row[i >> 3] >> (7 - (i & 7))) & 1; }

// A page's rows as the device delivers them and as the PNM carries them. Grey
// 1-bit keeps its bits (a set bit is black in both); colour 1-bit becomes
// full-intensity 8-bit; 16-bit samples go out big-endian.
struct RowFormat {
  size_t width = 0;
  int depth = 0;
  bool colour = false;

  size_t InBytes() const { return (width * (colour ? 3 : 1) * static_cast<size_t>(depth) + 7) / 8; }
  size_t OutBytes() const { return colour && depth == 1 ? width * 3 : InBytes(); }
  bool AsDelivered() const { return depth == 8 || (depth == 1 && !colour); }

  std::string Header(size_t height) const {
    const char* magic = colour ? "P6" : (depth == 1 ? "P4" : "P5");
    char header[64];
    const int n = depth == 1 && !colour
                      ? std::snprintf(header, sizeof header, "%s\n%zu %zu\n", magic, width, height)
                      : std::snprintf(header, sizeof header, "%s\n%zu %zu\n%d\n", magic, width, height,
                                      depth == 16 ? 65535 : 255);
    return std::string(header, static_cast<size_t>(n));
  }

  void Convert(const uint8_t* in, uint8_t* out) const {
    if (depth == 16) {
      for (size_t i = 0; i + 1 < InBytes(); i += 2) {
        uint16_t v = 0;
        std::memcpy(&v, in + i, 2);
        out[i] = static_cast<uint8_t>(v >> 8);
        out[i + 1] = static_cast<uint8_t>(v & 0xff);
      }
    } else {
      for (size_t i = 0; i < width * 3; ++i) out[i] = Bit(in, i) ? 255 : 0;
    }
  }

  // Writes `count` rows that lie `stride` bytes apart.
  bool Write(const uint8_t* rows, size_t stride, size_t count, PnmOut& out) const {
    if (AsDelivered() && stride == InBytes()) return out.Put(rows, stride * count);
    std::vector<uint8_t> converted(AsDelivered() ? 0 : OutBytes());
    for (size_t y = 0; y < count; ++y) {
      const uint8_t* row = rows + y * stride;
      if (!AsDelivered()) {
        Convert(row, converted.data());
        row = converted.data();
      }
      if (!out.Put(row, OutBytes())) return false;
    }
    return true;
  }
};

// "progress P" whenever the percentage of a page's expected bytes changes.
class Progress {
 public:
  explicit Progress(uint64_t total) : m_total(total) {}
  void Add(uint64_t bytes) {
    m_done += bytes;
    if (m_total == 0) return;
    const int percent = static_cast<int>(std::min<uint64_t>(100, m_done * 100 / m_total));
    if (percent == m_last) return;
    std::fprintf(stderr, "progress %d\n", percent);
    std::fflush(stderr);
    m_last = percent;
  }

 private:
  uint64_t m_total;
  uint64_t m_done = 0;
  int m_last = -1;
};

enum class PageProblem { kNone, kUnsupportedFrame, kWriteFailed };

// Streams the one frame of a page whose line count is known: the header goes
// out with the first whole lines and every line follows as soon as it is
// whole, so that the program takes the page in while the scanner still
// delivers it. Lines are cut at bytes_per_line; lines beyond the announced
// count are dropped, and fewer is a failed transfer (the program never sees
// the page whole).
SANE_Status StreamFrame(SANE_Handle handle, const SANE_Parameters& p, PnmOut& out, PageProblem* problem) {
  const RowFormat format{static_cast<size_t>(p.pixels_per_line), p.depth, p.format == SANE_FRAME_RGB};
  const size_t bpl = static_cast<size_t>(p.bytes_per_line);
  const size_t lines = static_cast<size_t>(p.lines);
  if (format.InBytes() > bpl) return SANE_STATUS_IO_ERROR;
  Progress progress(static_cast<uint64_t>(bpl) * lines);
  // Whole lines are gathered into large writes; a partial line waits at the
  // front of the buffer for the rest of itself.
  constexpr size_t kGather = 256 * 1024;
  std::vector<uint8_t> in(std::max<size_t>(4 * kGather, 2 * bpl));
  size_t fill = 0;
  size_t sent = 0;
  auto emit = [&] {
    const size_t whole = fill / bpl;
    const size_t n = std::min(whole, lines - sent);
    if (n > 0) {
      if (sent == 0) {
        const std::string header = format.Header(lines);
        if (!out.Put(reinterpret_cast<const uint8_t*>(header.data()), header.size())) return false;
      }
      if (!format.Write(in.data(), bpl, n, out)) return false;
      sent += n;
    }
    fill -= whole * bpl;
    std::memmove(in.data(), in.data() + whole * bpl, fill);
    return true;
  };
  for (;;) {
    const size_t room = std::min<size_t>(in.size() - fill, std::numeric_limits<SANE_Int>::max());
    SANE_Int got = 0;
    const SANE_Status s = sane_read(handle, in.data() + fill, static_cast<SANE_Int>(room), &got);
    if (s == SANE_STATUS_EOF) break;
    if (s != SANE_STATUS_GOOD) return s;
    fill += static_cast<size_t>(got);
    progress.Add(static_cast<uint64_t>(got));
    if ((fill >= kGather || fill + bpl > in.size()) && !emit()) {
      *problem = PageProblem::kWriteFailed;
      return SANE_STATUS_IO_ERROR;
    }
  }
  if (!emit() || !out.Flush()) {
    *problem = PageProblem::kWriteFailed;
    return SANE_STATUS_IO_ERROR;
  }
  return sent == lines ? SANE_STATUS_GOOD : SANE_STATUS_IO_ERROR;
}

// A page held whole until its last frame: three-pass frames are joined, and
// a frame of unknown length is read to its end before its size is known.
struct Page {
  int width = 0;
  int height = 0;
  int depth = 0;
  bool colour = false;
  std::vector<uint8_t> samples;  // rows of width * channels samples, packed as delivered
};

// Reads one frame's lines; each line is cut at bytes_per_line and only its
// pixels_per_line samples kept.
SANE_Status ReadFrame(SANE_Handle handle, const SANE_Parameters& p, std::vector<uint8_t>* body, int* lines,
                      Progress* progress) {
  std::vector<uint8_t> buffer(64 * 1024);
  std::vector<uint8_t> raw;
  if (p.lines > 0) raw.reserve(static_cast<size_t>(p.bytes_per_line) * static_cast<size_t>(p.lines));
  for (;;) {
    SANE_Int got = 0;
    const SANE_Status s = sane_read(handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &got);
    if (s == SANE_STATUS_EOF) break;
    if (s != SANE_STATUS_GOOD) return s;
    raw.insert(raw.end(), buffer.begin(), buffer.begin() + got);
    progress->Add(static_cast<uint64_t>(got));
  }
  const size_t bpl = static_cast<size_t>(p.bytes_per_line);
  size_t n = raw.size() / bpl;
  if (p.lines > 0) {
    // A frame shorter than announced is a failed transfer; extra lines are cut.
    if (n < static_cast<size_t>(p.lines)) return SANE_STATUS_IO_ERROR;
    n = static_cast<size_t>(p.lines);
  }
  if (n == 0) return SANE_STATUS_IO_ERROR;
  const RowFormat format{static_cast<size_t>(p.pixels_per_line), p.depth, p.format == SANE_FRAME_RGB};
  const size_t keep = format.InBytes();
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

// Scans one page onto standard output: one RGB or GRAY frame, or RED, GREEN
// and BLUE frames in any order joined into one colour page.
SANE_Status ScanPage(SANE_Handle handle, PnmOut& out, PageProblem* problem) {
  *problem = PageProblem::kNone;
  Page page;
  std::vector<uint8_t> planes[3];
  bool haveRgb = false;
  std::unique_ptr<Progress> progress;
  for (;;) {
    SANE_Status s = sane_start(handle);
    if (s != SANE_STATUS_GOOD) return s;
    SANE_Parameters p;
    s = sane_get_parameters(handle, &p);
    if (s != SANE_STATUS_GOOD) return s;
    const bool plane = p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE;
    if ((p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB && !plane) ||
        (p.depth != 1 && p.depth != 8 && p.depth != 16) || p.pixels_per_line <= 0 || p.bytes_per_line <= 0) {
      *problem = PageProblem::kUnsupportedFrame;
      return SANE_STATUS_UNSUPPORTED;
    }
    if (!plane && p.last_frame && p.lines > 0 && page.width == 0) return StreamFrame(handle, p, out, problem);
    if (!progress) {
      const uint64_t frames = plane ? 3 : 1;
      progress = std::make_unique<Progress>(
          p.lines > 0 ? frames * static_cast<uint64_t>(p.bytes_per_line) * static_cast<uint64_t>(p.lines) : 0);
    }
    std::vector<uint8_t> body;
    int lines = 0;
    s = ReadFrame(handle, p, &body, &lines, progress.get());
    if (s != SANE_STATUS_GOOD) return s;
    if (page.width != 0 && (page.width != p.pixels_per_line || page.height != lines || page.depth != p.depth))
      return SANE_STATUS_IO_ERROR;
    page.width = p.pixels_per_line;
    page.height = lines;
    page.depth = p.depth;
    if (plane) {
      planes[p.format - SANE_FRAME_RED] = std::move(body);
    } else {
      haveRgb = true;
      page.colour = p.format == SANE_FRAME_RGB;
      page.samples = std::move(body);
    }
    if (p.last_frame) break;
  }
  if (!haveRgb) {
    for (const auto& pl : planes)
      if (pl.empty()) return SANE_STATUS_IO_ERROR;
    // Interleave the three planes sample by sample (bit by bit at depth 1).
    page.colour = true;
    const size_t w = static_cast<size_t>(page.width);
    const size_t h = static_cast<size_t>(page.height);
    const size_t d = static_cast<size_t>(page.depth);
    const size_t rowIn = (w * d + 7) / 8;
    const size_t rowOut = (w * 3 * d + 7) / 8;
    page.samples.assign(rowOut * h, 0);
    for (size_t y = 0; y < h; ++y) {
      uint8_t* dst = page.samples.data() + y * rowOut;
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
  }
  const RowFormat format{static_cast<size_t>(page.width), page.depth, page.colour};
  const size_t h = static_cast<size_t>(page.height);
  const std::string header = format.Header(h);
  if (!out.Put(reinterpret_cast<const uint8_t*>(header.data()), header.size()) ||
      !format.Write(page.samples.data(), format.InBytes(), h, out) || !out.Flush()) {
    *problem = PageProblem::kWriteFailed;
    return SANE_STATUS_IO_ERROR;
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
  PnmOut out;
  for (int pageNo = 1;; ++pageNo) {
    PageProblem problem = PageProblem::kNone;
    commands.BeginPage();
    if (commands.Cancelled()) return kScanUserCancelled;
    s = ScanPage(handle, out, &problem);
    commands.EndPage();
    if (commands.Cancelled()) return kScanUserCancelled;
    if (problem == PageProblem::kUnsupportedFrame) return kScanUnsupportedFrame;
    if (problem == PageProblem::kWriteFailed) return kScanHelperFailed;
    if (s != SANE_STATUS_GOOD) return OutcomeOf(s, pageNo == 1);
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
