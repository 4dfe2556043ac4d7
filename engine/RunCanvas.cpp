#include "engine/RunCanvas.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "core/ErrorStatus.h"
#include "platform/Environment.h"
#include "platform/ImageCodec.h"

namespace rovane {

namespace {

// Rows whose white fill or move is worth sharing among threads.
constexpr long long kParallelBytes = 1 << 20;
// The staging band of a crop whose rows barely move: at most this, and at
// most a 32nd of what the crop keeps.
constexpr size_t kStageBytes = size_t{16} << 20;

std::atomic<int> g_unrevealedFill{-1};

// Refuses, before any allocation, a canvas larger than the machine can hold
// (or than a picture can be): "Not enough memory", naming the size.
int CheckCanvasSize(long long width, long long height, int bytesPerPixel) {
  const long double bytes = static_cast<long double>(width) * static_cast<long double>(height) * bytesPerPixel;
  if (width <= std::numeric_limits<int>::max() && height <= std::numeric_limits<int>::max() &&
      bytes <= static_cast<long double>(MachineMemoryBytes()))
    return g_errorStatus.SuccessValue();
  char detail[128];
  std::snprintf(detail, sizeof detail, "Canvas size: %lld x %lld pixels, %.0Lf MB", width, height, bytes / 1e6L);
  return g_errorStatus.FailWithDetail(kImgNoMemory, detail);
}

// Resizes the block of `canvas` to width x height without touching its
// bytes (they keep their offsets from its start); the canvas then has that
// size. Failure value ("Not enough memory") when the block cannot be had;
// the canvas is unchanged then.
int ResizeBlock(CRasterImage& canvas, long long width, long long height) {
  if (width < 1 || height < 1) return g_errorStatus.FailUnknown(0);
  if (CheckCanvasSize(width, height, canvas.BytesPerPixel()) != g_errorStatus.SuccessValue())
    return g_errorStatus.FailureValue();
  const size_t bpp = static_cast<size_t>(canvas.BytesPerPixel());
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  if (w > std::numeric_limits<size_t>::max() / bpp / h) return g_errorStatus.Fail(-1);
  const bool grey = canvas.IsGrey();
  void* grown = std::realloc(canvas.Data(), w * h * bpp);
  if (!grown) return g_errorStatus.Fail(-1);
  canvas.Release();
  canvas.Adopt(static_cast<uint8_t*>(grown), static_cast<int>(width), static_cast<int>(height), grey);
  return g_errorStatus.Succeed();
}

}  // namespace

int RunCanvas::Create(CRasterImage& canvas, const CRasterImage& like, int top, int bottom, int left, int right) {
  const long long w = std::max(0LL, static_cast<long long>(left) + like.Width() + right);
  const long long h = std::max(0LL, static_cast<long long>(top) + like.Height() + bottom);
  const int bpp = like.BytesPerPixel();
  const int xres = like.XResolution(), yres = like.YResolution();
  canvas.Free();
  m_rows.clear();
  if (CheckCanvasSize(w, h, bpp) != g_errorStatus.SuccessValue()) return g_errorStatus.FailureValue();
  uint8_t* p = AllocatePixels(static_cast<int>(w), static_cast<int>(h), bpp, false);
  if (!p) return g_errorStatus.FailureValue();
  canvas.Adopt(p, static_cast<int>(w), static_cast<int>(h), bpp == 1);
  canvas.SetResolution(xres, yres);
  m_rows.assign(static_cast<size_t>(h), Run{});
  if (!m_lazy) RevealStored(canvas, 0, canvas.Height(), 0, canvas.Width());
  FillUnrevealed(canvas);
  return g_errorStatus.Succeed();
}

void RunCanvas::SetUnrevealedFillForTests(int value) { g_unrevealedFill = value; }

void RunCanvas::FillUnrevealed(CRasterImage& canvas) const {
  const int fill = g_unrevealedFill;
  if (fill < 0 || !m_lazy) return;
  const size_t bpp = static_cast<size_t>(canvas.BytesPerPixel());
  const int w = canvas.Width();
  for (int r = 0; r < canvas.Height(); ++r) {
    const Run run = m_rows[static_cast<size_t>(r)];
    uint8_t* row = canvas.Row(r);
    if (run.begin == run.end) {
      std::memset(row, fill, static_cast<size_t>(w) * bpp);
      continue;
    }
    std::memset(row, fill, static_cast<size_t>(run.begin) * bpp);
    std::memset(row + static_cast<size_t>(run.end) * bpp, fill, static_cast<size_t>(w - run.end) * bpp);
  }
}

void RunCanvas::RevealStored(CRasterImage& canvas, int row0, int row1, int x0, int x1) {
  row0 = std::max(row0, 0);
  row1 = std::min(row1, canvas.Height());
  x0 = std::max(x0, 0);
  x1 = std::min(x1, canvas.Width());
  if (row1 <= row0 || x1 <= x0) return;
  const size_t bpp = static_cast<size_t>(canvas.BytesPerPixel());
  const bool parallel = static_cast<long long>(row1 - row0) * (x1 - x0) * static_cast<long long>(bpp) > kParallelBytes;
#pragma omp parallel for schedule(static) if (parallel)
  for (int r = row0; r < row1; ++r) {
    Run& run = m_rows[static_cast<size_t>(r)];
    uint8_t* row = canvas.Row(r);
    auto white = [&](int from, int to) {
      if (to > from) std::memset(row + static_cast<size_t>(from) * bpp, 0xFF, static_cast<size_t>(to - from) * bpp);
    };
    if (run.begin == run.end) {
      white(x0, x1);
      run = {x0, x1};
    } else {
      // The run stays one run: a gap between the two is made white too.
      white(x0, run.begin);
      white(run.end, x1);
      run = {std::min(run.begin, x0), std::max(run.end, x1)};
    }
  }
}

void RunCanvas::Reveal(CRasterImage& canvas, int x0, int x1, int y0, int y1) {
  // Rows y0 .. y1 - 1 from the bottom are stored rows height - y1 .. height - 1 - y0.
  const int h = canvas.Height();
  RevealStored(canvas, h - y1, h - y0, x0, x1);
}

int RunCanvas::Grow(CRasterImage& canvas, int top, int bottom, int left, int right) {
  if (!canvas.IsLoaded()) return g_errorStatus.FailUnknown(0);
  top = std::max(top, 0);
  bottom = std::max(bottom, 0);
  left = std::max(left, 0);
  right = std::max(right, 0);
  const int w = canvas.Width(), h = canvas.Height();
  const long long nw = static_cast<long long>(left) + w + right, nh = static_cast<long long>(top) + h + bottom;
  if (ResizeBlock(canvas, nw, nh) != g_errorStatus.SuccessValue()) return g_errorStatus.FailureValue();
  // Each row moves to a place no earlier than where it was and no earlier
  // than the end of the row before it, so the rows are moved last first.
  const size_t bpp = static_cast<size_t>(canvas.BytesPerPixel());
  uint8_t* data = canvas.Data();
  const size_t oldRow = static_cast<size_t>(w) * bpp, newRow = static_cast<size_t>(nw) * bpp;
  std::vector<Run> rows(static_cast<size_t>(nh), Run{});
  for (int r = h - 1; r >= 0; --r) {
    const Run run = m_rows[static_cast<size_t>(r)];
    if (run.begin == run.end) continue;
    uint8_t* to = data + static_cast<size_t>(r + top) * newRow + static_cast<size_t>(run.begin + left) * bpp;
    const uint8_t* from = data + static_cast<size_t>(r) * oldRow + static_cast<size_t>(run.begin) * bpp;
    if (to != from) std::memmove(to, from, static_cast<size_t>(run.end - run.begin) * bpp);
    rows[static_cast<size_t>(r + top)] = {run.begin + left, run.end + left};
  }
  m_rows = std::move(rows);
  if (!m_lazy) RevealStored(canvas, 0, canvas.Height(), 0, canvas.Width());
  FillUnrevealed(canvas);
  return g_errorStatus.Succeed();
}

ImageWindow RunCanvas::RevealWindow(CRasterImage& canvas, int top, int bottom, int left, int right) {
  const int nw = canvas.Width() - left - right, nh = canvas.Height() - top - bottom;
  if (nw < 1 || nh < 1) return ImageWindow{};
  RevealStored(canvas, top, top + nh, left, left + nw);
  return ImageWindow{top, left, nw, nh};
}

void RunCanvas::Crop(CRasterImage& canvas, int top, int bottom, int left, int right) {
  const ImageWindow window = RevealWindow(canvas, top, bottom, left, right);
  if (window.width < 1) return;
  Pack(canvas, window);
  m_rows.assign(static_cast<size_t>(window.height), Run{0, window.width});
}

void RunCanvas::Pack(CRasterImage& canvas, const ImageWindow& window) {
  const int w = canvas.Width(), h = canvas.Height();
  const int top = window.top, left = window.left, nw = window.width, nh = window.height;
  if (nw < 1 || nh < 1 || top < 0 || left < 0 || nw > w - left || nh > h - top) return;
  if (nw == w && nh == h) return;
  // Each kept row moves to a place no later than where it was, so the rows
  // are moved first first. Rows [a, b) can move together when the last of
  // them lands before the first of them starts: b * newRow <= start of row a.
  const size_t bpp = static_cast<size_t>(canvas.BytesPerPixel());
  uint8_t* data = canvas.Data();
  const size_t oldRow = static_cast<size_t>(w) * bpp, newRow = static_cast<size_t>(nw) * bpp;
  const size_t shift = static_cast<size_t>(top) * oldRow + static_cast<size_t>(left) * bpp;
  auto source = [&](int r) { return static_cast<size_t>(r) * oldRow + shift; };
  if (shift != 0 || oldRow != newRow) {
    // Where the rows barely move (a few columns or rows cut), groups that
    // can move straight are a row or a few long, one after the other. Such
    // rows go through a staging band instead: rows [a, a + k) are read out
    // first, then written to their places, which end before the first byte
    // of row a + k (its place is no later than where it was).
    std::vector<uint8_t> stage;
    const size_t kept = newRow * static_cast<size_t>(nh);
    const int stageRows =
        static_cast<int>(std::clamp<size_t>(std::min(kStageBytes, kept / 32) / newRow, 1, static_cast<size_t>(nh)));
    try {
      if (nh > 1 && kept > static_cast<size_t>(kParallelBytes)) stage.resize(static_cast<size_t>(stageRows) * newRow);
    } catch (const std::bad_alloc&) {
      stage.clear();  // the rows then move straight, as they can
    }
    for (int a = 0; a < nh;) {
      const size_t fits = source(a) / newRow;
      const int b = static_cast<int>(std::clamp<size_t>(fits, static_cast<size_t>(a) + 1, static_cast<size_t>(nh)));
      if (!stage.empty() && b - a < stageRows) {
        const int e = std::min(nh, a + stageRows);
        uint8_t* band = stage.data();
#pragma omp parallel for schedule(static)
        for (int r = a; r < e; ++r) std::memcpy(band + static_cast<size_t>(r - a) * newRow, data + source(r), newRow);
#pragma omp parallel for schedule(static)
        for (int r = a; r < e; ++r)
          std::memcpy(data + static_cast<size_t>(r) * newRow, band + static_cast<size_t>(r - a) * newRow, newRow);
        a = e;
        continue;
      }
      const bool parallel = static_cast<long long>(b - a) * static_cast<long long>(newRow) > kParallelBytes;
#pragma omp parallel for schedule(static) if (parallel)
      for (int r = a; r < b; ++r) std::memmove(data + static_cast<size_t>(r) * newRow, data + source(r), newRow);
      a = b;
    }
  }
  // Giving the rest back cannot fail in a way that matters: the kept rows
  // are at the front of whichever block holds them.
  const bool grey = canvas.IsGrey();
  uint8_t* block = canvas.Release();
  void* smaller = std::realloc(block, newRow * static_cast<size_t>(nh));
  canvas.Adopt(smaller ? static_cast<uint8_t*>(smaller) : block, nw, nh, grey);
}

}  // namespace rovane
