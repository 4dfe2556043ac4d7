// The program's one bitmap class. Every image it holds is 8-bit grey or 24-bit
// colour (bytes B, G, R), stored top-down: row 0 is the top of the picture.
// The engine counts rows from the bottom; the *FromBottom accessors read row
// height - 1 - y for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rovane {

class RunSink;

// A rectangle of a picture: `height` rows from row `top` (counted from the
// top) and `width` columns from column `left`.
struct ImageWindow {
  int top = 0;
  int left = 0;
  int width = 0;
  int height = 0;
};

// The cubic-convolution kernel (a = -0.75) tabulated in steps of 0.005: for a
// fractional position t = i * 0.005 the weights of the four neighbours at
// distances 1+t, t, 1-t and 2-t. Entry 200 is (0, 0, 1, 0).
struct BicubicWeights {
  float w0[201];
  float w1[201];
  float w2[201];
  float w3[201];
};
const BicubicWeights& GetBicubicWeights();

class CRasterImage {
 public:
  CRasterImage();
  // Load and save progress goes to `owner` (may be null).
  explicit CRasterImage(RunSink* owner);
  ~CRasterImage();
  CRasterImage(const CRasterImage&) = delete;
  CRasterImage& operator=(const CRasterImage&) = delete;

  void Free();
  bool IsLoaded() const { return m_pixels != nullptr; }

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  bool IsGrey() const { return m_grey != 0; }
  int BytesPerPixel() const { return m_grey ? 1 : 3; }
  int BitsPerPixel() const { return m_grey ? 8 : 24; }
  size_t RowBytes() const { return static_cast<size_t>(m_width) * BytesPerPixel(); }
  size_t ByteSize() const { return RowBytes() * static_cast<size_t>(m_height); }

  // Row yTop counted from the top of the picture.
  uint8_t* Row(int yTop) { return m_pixels + static_cast<size_t>(yTop) * RowBytes(); }
  const uint8_t* Row(int yTop) const { return m_pixels + static_cast<size_t>(yTop) * RowBytes(); }
  // Row y counted from the bottom (the engine's convention).
  uint8_t* RowFromBottom(int y) { return Row(m_height - 1 - y); }
  const uint8_t* RowFromBottom(int y) const { return Row(m_height - 1 - y); }
  uint8_t* PixelFromBottom(int x, int y) { return RowFromBottom(y) + static_cast<size_t>(x) * BytesPerPixel(); }
  const uint8_t* PixelFromBottom(int x, int y) const {
    return RowFromBottom(y) + static_cast<size_t>(x) * BytesPerPixel();
  }
  uint8_t* Data() { return m_pixels; }
  const uint8_t* Data() const { return m_pixels; }

  int FileFormat() const { return m_fileFormat; }
  void SetFileFormat(int format) { m_fileFormat = format; }
  const std::string& FileName() const { return m_fileName; }
  void SetFileName(const std::string& name) { m_fileName = name; }
  int XResolution() const { return m_xResolution; }
  int YResolution() const { return m_yResolution; }
  void SetResolution(int x, int y) {
    m_xResolution = x;
    m_yResolution = y;
  }
  int ProgressTarget() const { return m_progressTarget; }
  void SetProgressTarget(int target) { m_progressTarget = target; }
  RunSink* Owner() const { return m_owner; }
  void SetOwner(RunSink* owner) { m_owner = owner; }
  float RoundingOffset() const { return 0.5f; }

  // Creation and copies. Each returns the success or failure value of
  // g_errorStatus. Create zero-fills its pixels.
  int Create(int width, int height, bool colour);
  int CreateLike(const CRasterImage& source, int top, int bottom, int left, int right);
  int CopyTo(CRasterImage& destination) const;
  int CopyRect(CRasterImage& destination, int top, int bottom, int left, int right) const;

  // Resampling, rotation, conversions, sharpening.
  //
  // Resize: bicubic through the weight tables above (pixel centres aligned,
  // edges repeated), otherwise area averaging (each new pixel the mean of the
  // source area it covers). A side below 1 fails with -11.
  int Resize(int width, int height, bool bicubic);
  int ResizeInto(CRasterImage& destination, int width, int height, bool bicubic) const;
  // A positive angle turns the picture clockwise on screen. Quarter turns
  // move pixels exactly; other angles enlarge the bitmap to hold the whole
  // turned picture, take the source pixel under each new pixel's centre and
  // leave the uncovered corners white.
  int Rotate(int degrees);
  // Grey level = 0.299 R + 0.587 G + 0.114 B, rounded.
  int ToGrey();
  int To24Bit();
  // Strength -1000..1000 (clamped). With D the pixel less its 3 x 3 binomial
  // blur (1 2 1 / 2 4 2 / 1 2 1, sixteenths): a positive strength s adds
  // s/500 of D (700 adds 1.4 D, 675 adds 1.35 D); a negative one softens,
  // moving |s|/1000 of the way to the blur (-675: 67.5 %). Edges repeat.
  int Sharpen(int strength);
  // As Sharpen, on `window` alone, as if it were the whole picture: its own
  // edges repeat and nothing outside it is read or written.
  int Sharpen(int strength, const ImageWindow& window);

  // Files.
  //
  // LoadFromFile: progress goes to the owner as WM_LOAD_PROGRESS (or
  // WM_RESULT_LOAD_PROGRESS for progress target 1) with (progress id,
  // percent) whenever the percent changes, from 0 to 100. A stop request
  // ends it with the sticky stop status. A failed load leaves the image empty.
  int LoadFromFile(const std::string& path, uint32_t progressId, int loadWidth, int loadHeight, int progressTarget,
                   bool forceGrey);
  // SaveToFile: bits 0 or 1 make a colour image grey and bits 24 a grey image
  // colour before saving (the image keeps the change); bits 0 then save as 8.
  // Dithering choice 0 Floyd-Steinberg, 1 Stevenson-Arce, 2 none. Quality 1,
  // and 0 for TIFF-JPEG or grey JPEG, become 2. Progress as WM_SAVE_PROGRESS
  // (or WM_RESULT_SAVE_PROGRESS). On success the file format and name follow.
  int SaveToFile(const std::string& path, int format, int bitsPerPixel, int qualityFactor, uint32_t progressId,
                 int progressTarget, int dithering);
  // Whether SaveToFile with this depth would change the picture first.
  bool SaveChangesPicture(int bitsPerPixel) const;
  // As SaveToFile, writing `window` of the picture as the whole file, for a
  // depth that leaves the picture as it is (fails as unknown otherwise, or
  // for a window not inside the picture).
  int SaveWindowToFile(const ImageWindow& window, const std::string& path, int format, int bitsPerPixel,
                       int qualityFactor, uint32_t progressId, int progressTarget, int dithering);

  // Takes over `pixels` (malloc'ed, RowBytes() * height bytes) as this image's
  // storage; frees what it held. For the imaging layer and the operations.
  void Adopt(uint8_t* pixels, int width, int height, bool grey);
  // Releases the storage to the caller without freeing it.
  uint8_t* Release();

 private:
  void CopyFieldsTo(CRasterImage& destination) const;
  int WriteWindow(const ImageWindow& window, const std::string& path, int format, int bits, int qualityFactor,
                  uint32_t progressId, int progressTarget, int dithering);

  uint8_t* m_pixels = nullptr;
  int m_width = 0;
  int m_height = 0;
  int m_grey = 0;
  int m_fileFormat = 0;
  std::string m_fileName;
  int m_xResolution = 0;
  int m_yResolution = 0;
  int m_progressTarget = 0;
  RunSink* m_owner = nullptr;
};

// Allocates an uninitialised pixel buffer of width x height x bytesPerPixel,
// with the size checked for overflow; null (and "Not enough memory", -1,
// recorded) on failure, or -11 recorded for a size that is not positive.
uint8_t* AllocatePixels(int width, int height, int bytesPerPixel, bool zeroed);

}  // namespace rovane
