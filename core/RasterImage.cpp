/*
 * Builds and copies the raster images that CRasterImage holds, on top of one shared bicubic weight
 * table and one checked pixel allocator. Every creating or copying method frees what the target
 * held, allocates with AllocatePixels, then hands the buffer over with Adopt. Metadata such as
 * resolution, owner and file name travels separately through CopyFieldsTo. Failures are recorded
 * in g_errorStatus, and the method returns its failure value.
 */
#include "core/RasterImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/ErrorStatus.h"

namespace rovane {

namespace {
BicubicWeights MakeWeights() {
  BicubicWeights w{};
  // Only entries 0..199 come from the formulas. For i = 0 (t = 0), w0 = -0.75 + 3.75 - 6 + 3 = 0,
  // w1 = 1 and w2 = 1.25 - 2.25 + 1 = 0, so the pixel itself passes through unchanged.
  for (int i = 0; i < 200; ++i) {
    const double t = i * 0.005;
    const double a = t + 1.0, c = 1.0 - t;
    w.w0[i] = static_cast<float>(-0.75 * a * a * a + 3.75 * a * a - 6.0 * a + 3.0);
    w.w1[i] = static_cast<float>(1.25 * t * t * t - 2.25 * t * t + 1.0);
    w.w2[i] = static_cast<float>(1.25 * c * c * c - 2.25 * c * c + 1.0);
    // Taking w3 as the remainder makes every row of four weights sum exactly to 1, despite float
    // rounding.
    w.w3[i] = 1.0f - w.w0[i] - w.w1[i] - w.w2[i];
  }
  w.w0[200] = 0.0f;
  w.w1[200] = 0.0f;
  w.w2[200] = 1.0f;
  w.w3[200] = 0.0f;
  return w;
}
}  // namespace

const BicubicWeights& GetBicubicWeights() {
  // A function-local static is built once, on the first call, and C++ makes that first
  // initialisation thread-safe; the constructors call this so the table exists before any resample
  // needs it.
  static const BicubicWeights weights = MakeWeights();
  return weights;
}

uint8_t* AllocatePixels(int width, int height, int bytesPerPixel, bool zeroed) {
  if (width <= 0 || height <= 0) {
    g_errorStatus.Fail(-11);
    return nullptr;
  }
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const size_t bpp = static_cast<size_t>(bytesPerPixel);
  // This division test rejects any product that would wrap size_t before the multiplication is
  // done.
  if (w > std::numeric_limits<size_t>::max() / bpp / h) {
    g_errorStatus.Fail(-1);
    return nullptr;
  }
  const size_t bytes = w * h * bpp;
  void* p = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  if (!p) {
    g_errorStatus.Fail(-1);
    return nullptr;
  }
  return static_cast<uint8_t*>(p);
}

CRasterImage::CRasterImage() { GetBicubicWeights(); }

CRasterImage::CRasterImage(RunSink* owner) : m_owner(owner) { GetBicubicWeights(); }

CRasterImage::~CRasterImage() { std::free(m_pixels); }

void CRasterImage::Free() {
  std::free(m_pixels);
  m_pixels = nullptr;
  // Resolution, progress target and owner survive this reset.
  m_width = m_height = 0;
  m_fileFormat = 0;
  m_grey = 0;
  m_fileName.clear();
}

void CRasterImage::Adopt(uint8_t* pixels, int width, int height, bool grey) {
  std::free(m_pixels);
  m_pixels = pixels;
  m_width = width;
  m_height = height;
  m_grey = grey ? 1 : 0;
}

uint8_t* CRasterImage::Release() {
  uint8_t* p = m_pixels;
  m_pixels = nullptr;
  m_width = m_height = 0;
  return p;
}

int CRasterImage::Create(int width, int height, bool colour) {
  // Freeing first means a failed allocation leaves the image empty rather than holding the old
  // picture.
  Free();
  uint8_t* p = AllocatePixels(width, height, colour ? 3 : 1, true);
  if (!p) return g_errorStatus.FailureValue();
  Adopt(p, width, height, !colour);
  return g_errorStatus.Succeed();
}

int CRasterImage::CreateLike(const CRasterImage& source, int top, int bottom, int left, int right) {
  // Negative margins shrink the image. For a 100 x 50 source with top 10, bottom 10, left -20 and
  // right 5, the result is 85 x 70. A total at or below 0 is clamped to 0, which AllocatePixels
  // then rejects with -11.
  const long long w = std::max(0LL, static_cast<long long>(left) + source.Width() + right);
  const long long h = std::max(0LL, static_cast<long long>(top) + source.Height() + bottom);
  const int bpp = source.BytesPerPixel();
  // These values are read before Free, so the source may be this same image.
  const int xres = source.m_xResolution, yres = source.m_yResolution;
  Free();
  if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max()) return g_errorStatus.Fail(-1);
  uint8_t* p = AllocatePixels(static_cast<int>(w), static_cast<int>(h), bpp, false);
  if (!p) return g_errorStatus.FailureValue();
  std::memset(p, 0xFF, static_cast<size_t>(w) * static_cast<size_t>(h) * bpp);
  Adopt(p, static_cast<int>(w), static_cast<int>(h), bpp == 1);
  m_xResolution = xres;
  m_yResolution = yres;
  return g_errorStatus.Succeed();
}

void CRasterImage::CopyFieldsTo(CRasterImage& d) const {
  d.m_xResolution = m_xResolution;
  d.m_yResolution = m_yResolution;
  d.m_grey = m_grey;
  d.m_progressTarget = m_progressTarget;
  d.m_owner = m_owner;
  d.m_fileFormat = m_fileFormat;
  d.m_fileName = m_fileName;
}

int CRasterImage::CopyTo(CRasterImage& destination) const {
  if (!IsLoaded()) return g_errorStatus.FailUnknown(0);
  // Copying an image into itself is a no-op that reports success.
  if (&destination == this) return g_errorStatus.Succeed();
  destination.Free();
  uint8_t* p = AllocatePixels(m_width, m_height, BytesPerPixel(), false);
  if (!p) return g_errorStatus.FailureValue();
  std::memcpy(p, m_pixels, ByteSize());
  destination.Adopt(p, m_width, m_height, IsGrey());
  CopyFieldsTo(destination);
  return g_errorStatus.Succeed();
}

int CRasterImage::CopyRect(CRasterImage& destination, int top, int bottom, int left, int right) const {
  if (!IsLoaded()) return g_errorStatus.FailUnknown(0);
  const long long w = static_cast<long long>(left) + m_width + right;
  const long long h = static_cast<long long>(top) + m_height + bottom;
  if (w < 1 || h < 1) return g_errorStatus.FailUnknown(0);
  if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max()) return g_errorStatus.Fail(-1);
  // Filling the destination directly would free the source pixels, so a self-copy goes through a
  // temporary whose buffer is then taken over.
  if (&destination == this) {
    CRasterImage copy;
    if (CopyRect(copy, top, bottom, left, right) != g_errorStatus.SuccessValue()) return g_errorStatus.FailureValue();
    destination.Free();
    const int cw = copy.Width(), ch = copy.Height();
    const bool grey = copy.IsGrey();
    copy.CopyFieldsTo(destination);
    destination.Adopt(copy.Release(), cw, ch, grey);
    return g_errorStatus.Succeed();
  }
  const int bpp = BytesPerPixel();
  uint8_t* p = AllocatePixels(static_cast<int>(w), static_cast<int>(h), bpp, false);
  if (!p) return g_errorStatus.FailureValue();
  const size_t dstRow = static_cast<size_t>(w) * bpp;
  std::memset(p, 0xFF, dstRow * static_cast<size_t>(h));
  // Source columns and rows that land inside the destination.
  const int x0 = std::max(0, -left), x1 = static_cast<int>(std::min<long long>(m_width, w - left));
  const int y0 = std::max(0, -top), y1 = static_cast<int>(std::min<long long>(m_height, h - top));
  // A window that misses the source entirely copies no rows and leaves an all-white image.
  if (x1 > x0) {
    for (int y = y0; y < y1; ++y) {
      std::memcpy(p + static_cast<size_t>(top + y) * dstRow + static_cast<size_t>(left + x0) * bpp,
                  Row(y) + static_cast<size_t>(x0) * bpp, static_cast<size_t>(x1 - x0) * bpp);
    }
  }
  destination.Free();
  destination.Adopt(p, static_cast<int>(w), static_cast<int>(h), IsGrey());
  CopyFieldsTo(destination);
  return g_errorStatus.Succeed();
}

}  // namespace rovane
