// Colour reduction for the palette formats.
//
// Colour views: when the picture holds no more colours than the palette can,
// those colours become the palette and every pixel keeps its exact colour.
// Otherwise a median cut over a 5-bit-per-channel histogram chooses the
// palette (each entry the mean of the pixels in its box), and pixels are
// mapped to their nearest entry through a lazily filled 6-bit lookup cache,
// with the chosen error diffusion.
//
// Error diffusion runs serpentine (alternate rows right to left, the kernel
// mirrored) in integer arithmetic, so that results are the same everywhere.
#include "platform/Palette.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

namespace rovane {

namespace {

struct KernelTap {
  int dx;
  int dy;
  int weight;
};

struct Kernel {
  const KernelTap* taps;
  int count;
  int denominator;
  int rows;  // rows of error carried: 1 + the largest dy
};

constexpr KernelTap kFloydSteinberg[] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
constexpr KernelTap kStevensonArce[] = {{2, 0, 32}, {-3, 1, 12}, {-1, 1, 26}, {1, 1, 30},  {3, 1, 16}, {-2, 2, 12},
                                        {0, 2, 26}, {2, 2, 12},  {-3, 3, 5},  {-1, 3, 12}, {1, 3, 12}, {3, 3, 5}};
constexpr int kMaxReach = 3;  // the widest horizontal reach of any kernel

// Returns null for "no dithering".
const Kernel* KernelFor(int dithering) {
  static const Kernel fs{kFloydSteinberg, 4, 16, 2};
  static const Kernel sa{kStevensonArce, 12, 200, 4};
  if (dithering == 0) return nullptr;
  if (dithering == 5) return &sa;
  return &fs;  // 1, and any other method, diffuses as Floyd-Steinberg
}

// Rounded integer division that treats negative numerators symmetrically.
inline int DivRound(int num, int den) { return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den); }

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Accumulated, not yet divided, error for `rows` rows of `channels` channels,
// with a margin of kMaxReach pixels on each side so that taps never go out of
// bounds.
class ErrorRows {
 public:
  ErrorRows(int width, int channels, int rows)
      : m_stride(static_cast<size_t>(width + 2 * kMaxReach) * channels), m_channels(channels), m_rows(rows) {
    m_data.assign(m_stride * rows, 0);
  }
  // Row dy below the current one, pixel x.
  int* At(int dy, int x) {
    return m_data.data() + static_cast<size_t>((m_first + dy) % m_rows) * m_stride +
           static_cast<size_t>(x + kMaxReach) * m_channels;
  }
  // Moves on to the next image row: the current row's slot is cleared and
  // becomes the farthest row.
  void Advance() {
    std::fill_n(m_data.data() + static_cast<size_t>(m_first) * m_stride, m_stride, 0);
    m_first = (m_first + 1) % m_rows;
  }

 private:
  size_t m_stride;
  int m_channels;
  int m_rows;
  int m_first = 0;
  std::vector<int> m_data;
};

// Maps one row of values (1 or 3 channels, already in R, G, B order for
// colour) to palette indices with optional error diffusion. `choose` takes
// the adjusted, clamped value and returns the index and writes the palette
// colour it stands for.
template <int C, typename Choose>
void DiffuseImage(const ImageView& view, const Kernel* kernel, PaletteImage& out, Choose choose) {
  const int w = view.width;
  ErrorRows errors(w, C, kernel ? kernel->rows : 1);
  int value[3];
  uint8_t chosen[3];
  for (int y = 0; y < view.height; ++y) {
    const uint8_t* src = view.pixels + static_cast<size_t>(y) * view.stride;
    uint8_t* dst = out.indices.data() + static_cast<size_t>(y) * w;
    const bool reverse = (y & 1) != 0;
    for (int i = 0; i < w; ++i) {
      const int x = reverse ? w - 1 - i : i;
      if constexpr (C == 1) {
        value[0] = src[x];
      } else {
        value[0] = src[3 * x + 2];
        value[1] = src[3 * x + 1];
        value[2] = src[3 * x];
      }
      if (!kernel) {
        uint8_t v[3];
        for (int c = 0; c < C; ++c) v[c] = static_cast<uint8_t>(value[c]);
        dst[x] = choose(v, chosen);
        continue;
      }
      int* acc = errors.At(0, x);
      uint8_t adjusted[3];
      for (int c = 0; c < C; ++c) adjusted[c] = Clamp255(value[c] + DivRound(acc[c], kernel->denominator));
      dst[x] = choose(adjusted, chosen);
      int err[3];
      for (int c = 0; c < C; ++c) err[c] = adjusted[c] - chosen[c];
      if (C == 1 ? err[0] == 0 : (err[0] | err[1] | err[2]) == 0) continue;
      for (int t = 0; t < kernel->count; ++t) {
        const KernelTap& tap = kernel->taps[t];
        const int tx = x + (reverse ? -tap.dx : tap.dx);
        if (tx < 0 || tx >= w || y + tap.dy >= view.height) continue;
        int* e = errors.At(tap.dy, tx);
        for (int c = 0; c < C; ++c) e[c] += err[c] * tap.weight;
      }
    }
    if (kernel) errors.Advance();
  }
}

// ------------------------------------------------------------------ grey

int ReduceGrey(const ImageView& view, int bits, const Kernel* kernel, PaletteImage& out) {
  const int levels = 1 << bits;
  const int step = 255 / (levels - 1);  // 255, 17 or 1
  out.palette.resize(levels);
  for (int i = 0; i < levels; ++i) {
    const uint8_t g = static_cast<uint8_t>(i * step);
    out.palette[i] = {g, g, g};
  }
  if (bits == 8) kernel = nullptr;  // every grey has its own entry
  DiffuseImage<1>(view, kernel, out, [step](const uint8_t* v, uint8_t* chosen) {
    const int index = (v[0] + step / 2) / step;
    chosen[0] = static_cast<uint8_t>(index * step);
    return static_cast<uint8_t>(index);
  });
  return kImgSuccess;
}

// ------------------------------------------------------------------ colour

inline uint32_t PackRgb(const uint8_t* bgr) {
  return (static_cast<uint32_t>(bgr[2]) << 16) | (static_cast<uint32_t>(bgr[1]) << 8) | bgr[0];
}

// The distinct colours of the view, sorted, when there are at most `limit`;
// false when there are more.
bool CollectDistinct(const ImageView& view, size_t limit, std::vector<uint32_t>& colours) {
  std::unordered_map<uint32_t, int> seen;
  seen.reserve(limit * 2);
  uint32_t last = 0xFFFFFFFFu;
  for (int y = 0; y < view.height; ++y) {
    const uint8_t* p = view.pixels + static_cast<size_t>(y) * view.stride;
    for (int x = 0; x < view.width; ++x, p += 3) {
      const uint32_t c = PackRgb(p);
      if (c == last) continue;
      last = c;
      if (seen.emplace(c, 0).second && seen.size() > limit) return false;
    }
  }
  colours.clear();
  for (const auto& kv : seen) colours.push_back(kv.first);
  std::sort(colours.begin(), colours.end());
  return true;
}

constexpr int kHistBits = 5;
constexpr int kHistSide = 1 << kHistBits;

struct HistBin {
  uint64_t count = 0;
  uint64_t sum[3] = {0, 0, 0};  // R, G, B
};

inline int HistIndex(int r, int g, int b) { return (r * kHistSide + g) * kHistSide + b; }

struct Box {
  int lo[3];
  int hi[3];  // inclusive, in histogram cells
  uint64_t count;
};

// Shrinks the box to the cells that hold pixels and counts them.
void ShrinkBox(const std::vector<HistBin>& hist, Box& box) {
  int lo[3] = {kHistSide, kHistSide, kHistSide}, hi[3] = {-1, -1, -1};
  uint64_t count = 0;
  for (int r = box.lo[0]; r <= box.hi[0]; ++r)
    for (int g = box.lo[1]; g <= box.hi[1]; ++g)
      for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
        const uint64_t n = hist[HistIndex(r, g, b)].count;
        if (!n) continue;
        count += n;
        const int v[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) {
          lo[c] = std::min(lo[c], v[c]);
          hi[c] = std::max(hi[c], v[c]);
        }
      }
  box.count = count;
  if (count) {
    std::copy(lo, lo + 3, box.lo);
    std::copy(hi, hi + 3, box.hi);
  }
}

// Splits `box` at the median of its longest side; false when it is one cell.
bool SplitBox(const std::vector<HistBin>& hist, Box& box, Box& other) {
  int axis = 0;
  for (int c = 1; c < 3; ++c)
    if (box.hi[c] - box.lo[c] > box.hi[axis] - box.lo[axis]) axis = c;
  if (box.hi[axis] == box.lo[axis]) return false;
  // Population of each slice across the axis.
  std::vector<uint64_t> slice(kHistSide, 0);
  for (int r = box.lo[0]; r <= box.hi[0]; ++r)
    for (int g = box.lo[1]; g <= box.hi[1]; ++g)
      for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
        const int v[3] = {r, g, b};
        slice[v[axis]] += hist[HistIndex(r, g, b)].count;
      }
  uint64_t running = 0;
  int cut = box.lo[axis];  // last slice of the lower half
  for (int s = box.lo[axis]; s < box.hi[axis]; ++s) {
    running += slice[s];
    cut = s;
    if (running * 2 >= box.count) break;
  }
  other = box;
  box.hi[axis] = cut;
  other.lo[axis] = cut + 1;
  ShrinkBox(hist, box);
  ShrinkBox(hist, other);
  return true;
}

int ReduceColourMedianCut(const ImageView& view, int bits, const Kernel* kernel, PaletteImage& out) {
  const size_t maxColours = static_cast<size_t>(1) << bits;

  std::vector<uint32_t> distinct;
  if (CollectDistinct(view, maxColours, distinct)) {
    // Few colours: keep every one exactly; nothing to diffuse.
    out.palette.clear();
    for (uint32_t c : distinct)
      out.palette.push_back({static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
    DiffuseImage<3>(view, nullptr, out, [&distinct](const uint8_t* v, uint8_t* chosen) {
      const uint32_t c = (static_cast<uint32_t>(v[0]) << 16) | (static_cast<uint32_t>(v[1]) << 8) | v[2];
      const auto it = std::lower_bound(distinct.begin(), distinct.end(), c);
      std::memcpy(chosen, v, 3);
      return static_cast<uint8_t>(it - distinct.begin());
    });
    return kImgSuccess;
  }

  std::vector<HistBin> hist(static_cast<size_t>(kHistSide) * kHistSide * kHistSide);
  for (int y = 0; y < view.height; ++y) {
    const uint8_t* p = view.pixels + static_cast<size_t>(y) * view.stride;
    for (int x = 0; x < view.width; ++x, p += 3) {
      HistBin& bin = hist[HistIndex(p[2] >> (8 - kHistBits), p[1] >> (8 - kHistBits), p[0] >> (8 - kHistBits))];
      ++bin.count;
      bin.sum[0] += p[2];
      bin.sum[1] += p[1];
      bin.sum[2] += p[0];
    }
  }

  std::vector<Box> boxes;
  boxes.push_back(Box{{0, 0, 0}, {kHistSide - 1, kHistSide - 1, kHistSide - 1}, 0});
  ShrinkBox(hist, boxes[0]);
  std::vector<bool> splittable(1, true);
  while (boxes.size() < maxColours) {
    // The box with the most pixels times its longest side goes next.
    int best = -1;
    uint64_t bestScore = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (!splittable[i]) continue;
      const Box& b = boxes[i];
      const int side = std::max({b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]});
      const uint64_t score = b.count * static_cast<uint64_t>(side);
      if (side > 0 && (best < 0 || score > bestScore)) {
        best = static_cast<int>(i);
        bestScore = score;
      }
    }
    if (best < 0) break;
    Box other{};
    if (!SplitBox(hist, boxes[best], other)) {
      splittable[best] = false;
      continue;
    }
    boxes.push_back(other);
    splittable.push_back(true);
  }

  out.palette.clear();
  for (const Box& b : boxes) {
    uint64_t n = 0, s[3] = {0, 0, 0};
    for (int r = b.lo[0]; r <= b.hi[0]; ++r)
      for (int g = b.lo[1]; g <= b.hi[1]; ++g)
        for (int bb = b.lo[2]; bb <= b.hi[2]; ++bb) {
          const HistBin& bin = hist[HistIndex(r, g, bb)];
          n += bin.count;
          for (int c = 0; c < 3; ++c) s[c] += bin.sum[c];
        }
    if (!n) continue;
    std::array<uint8_t, 3> e{};
    for (int c = 0; c < 3; ++c) e[c] = static_cast<uint8_t>((s[c] + n / 2) / n);
    out.palette.push_back(e);
  }
  std::vector<bool>().swap(splittable);
  std::vector<HistBin>().swap(hist);

  // Nearest entry per 6-bit cell, filled on first use (cell centre).
  constexpr int kCacheBits = 6;
  constexpr int kCacheSide = 1 << kCacheBits;
  std::vector<int16_t> cache(static_cast<size_t>(kCacheSide) * kCacheSide * kCacheSide, -1);
  const auto& palette = out.palette;
  DiffuseImage<3>(view, kernel, out, [&](const uint8_t* v, uint8_t* chosen) {
    const int cr = v[0] >> (8 - kCacheBits), cg = v[1] >> (8 - kCacheBits), cb = v[2] >> (8 - kCacheBits);
    int16_t& slot = cache[(static_cast<size_t>(cr) * kCacheSide + cg) * kCacheSide + cb];
    if (slot < 0) {
      constexpr int half = 1 << (8 - kCacheBits - 1);
      const int centre[3] = {(cr << (8 - kCacheBits)) + half, (cg << (8 - kCacheBits)) + half,
                             (cb << (8 - kCacheBits)) + half};
      int bestIndex = 0, bestDist = std::numeric_limits<int>::max();
      for (size_t i = 0; i < palette.size(); ++i) {
        int d = 0;
        for (int c = 0; c < 3; ++c) {
          const int diff = centre[c] - palette[i][c];
          d += diff * diff;
        }
        if (d < bestDist) {
          bestDist = d;
          bestIndex = static_cast<int>(i);
        }
      }
      slot = static_cast<int16_t>(bestIndex);
    }
    std::memcpy(chosen, palette[slot].data(), 3);
    return static_cast<uint8_t>(slot);
  });
  return kImgSuccess;
}

}  // namespace

int ReduceColours(const ImageView& view, int bits, int dithering, PaletteImage& out) {
  if (bits != 1 && bits != 4 && bits != 8) return kImgInvalidBits;
  if (!view.pixels || view.width <= 0 || view.height <= 0) return kImgInvalidSize;
  const size_t w = static_cast<size_t>(view.width), h = static_cast<size_t>(view.height);
  if (w > std::numeric_limits<size_t>::max() / h) return kImgNoMemory;
  try {
    out.width = view.width;
    out.height = view.height;
    out.bits = bits;
    out.palette.clear();
    out.indices.assign(w * h, 0);
    const Kernel* kernel = KernelFor(dithering);
    return view.grey ? ReduceGrey(view, bits, kernel, out) : ReduceColourMedianCut(view, bits, kernel, out);
  } catch (const std::bad_alloc&) {
    out.indices.clear();
    out.indices.shrink_to_fit();
    out.palette.clear();
    return kImgNoMemory;
  }
}

void PackedIndexRow(const PaletteImage& image, int y, uint8_t* row) {
  const size_t width = static_cast<size_t>(image.width);
  const uint8_t* idx = image.indices.data() + static_cast<size_t>(y) * width;
  if (image.bits == 8) {
    std::memcpy(row, idx, width);
    return;
  }
  const int perByte = 8 / image.bits;
  std::fill(row, row + (width * image.bits + 7) / 8, 0);
  for (size_t x = 0; x < width; ++x)
    row[x / perByte] |= static_cast<uint8_t>(idx[x] << (8 - image.bits * (1 + static_cast<int>(x % perByte))));
}

}  // namespace rovane
