// Sample points for automatic placement: rectangles laid out where two images
// are expected to overlap, each filled with points on a regular grid and with
// the highest-contrast points of small blocks, packed into one array of
// SamplePoint records for the matcher and the lens search. Also the Flag
// Assistant's fixed sampling pattern around one flag.
//
// Positions are pixel columns and rows with y counted from the bottom of the
// image (the engine's convention): row y is the stored row height - 1 - y.
// Pure white (255 grey, 255,255,255 colour, sum 765) is no data.
#pragma once

#include <cstdint>

#include "core/ImageGrid.h"
#include "core/RasterImage.h"
#include "registration/Geometry.h"

namespace rovane {

struct SamplePoint {
  // Grey level (0..255) or the sum of red, green and blue (0..765).
  int32_t value = 0;
  // Contrast score of the block the point was picked from; -1 marks an empty
  // record. Grid samples leave it as it was.
  int32_t score = 0;
  double x = 0.0;
  double y = 0.0;
};

// The no-data value of an image's pixel values: 255 grey, 765 colour.
inline int NoDataValue(const CRasterImage& image) { return image.IsGrey() ? 255 : 765; }

// The value of the pixel at column x, row y counted from the bottom: the grey
// level, or R + G + B.
inline int PixelValueFromBottom(const CRasterImage& image, int x, int y) {
  const uint8_t* p = image.PixelFromBottom(x, y);
  return image.IsGrey() ? p[0] : p[0] + p[1] + p[2];
}

// Samples per run at a resolution setting: 150 r + 270, with r clamped to the
// settings dialog's range 1..5 (a project file can hold any value).
int ClampedResolution(int resolution);
int OverlapSampleCount(int resolution);

class COverlapSampler {
 public:
  COverlapSampler() = default;
  virtual ~COverlapSampler();

  // Grid samples of the rectangle from a to b, at most `room`, into three
  // parallel arrays; pixels without data are skipped. Returns the count.
  int SampleGrid(const CRasterImage& image, CDPoint a, CDPoint b, int* values, int* xs, int* ys, int room) const;
  // The same into records (scores untouched); pixels without data skipped.
  int SampleGridPoints(const CRasterImage& image, CDPoint a, CDPoint b, SamplePoint* records, int room) const;
  // The same, keeping pixels without data.
  int SampleGridPointsAll(const CRasterImage& image, CDPoint a, CDPoint b, SamplePoint* records, int room) const;

 private:
  template <typename Store>
  static int Grid(const CRasterImage& image, CDPoint a, CDPoint b, int room, bool skipNoData, Store store);
};

class CPointPicker {
 public:
  CPointPicker() = default;
  virtual ~CPointPicker();

  // The `room` highest-contrast points of the rectangle from a to b, in
  // ascending order of score, as the first records of the array (all `room`
  // records are written; those past the count have score -1). Returns the count.
  int PickContrastPoints(const CRasterImage& image, CDPoint a, CDPoint b, SamplePoint* records, int room) const;
  // The same, except that a block holding a pixel without data ends the scan
  // of its row of blocks.
  int PickContrastPointsMasked(const CRasterImage& image, CDPoint a, CDPoint b, SamplePoint* records, int room) const;

 private:
  static int Pick(const CRasterImage& image, CDPoint a, CDPoint b, SamplePoint* records, int room, bool masked);
};

// The working-scale layout around the overlap expected on `side` (the left
// edge, the upper edge, or both for kBoth and kNone): `count` holds the room
// (150 r + 270) on entry and the number stored on return. Fewer than a third
// of the room fails with status 27. `masked`: the image holds white areas
// without data (an Image Stitching project continuing a previous one) that
// are not sampled.
int LayoutOverlapSamples(const CRasterImage& image, OverlapSide side, bool masked, SamplePoint* samples, int& count);
// The layout for the refinement at full size, from the working-scale
// quadrilateral workingQuads[index] divided by `scale`: along the left edge
// for kLeft and kBoth, else along the upper edge. An index outside the quads
// fails with the unknown cause at `imageNumber`.
int LayoutOverlapSamplesFullSize(const CRasterImage& image, int imageNumber, int index, SamplePoint* samples,
                                 int& count, const CQuad* workingQuads, int quadCount, double scale, OverlapSide side,
                                 bool masked);
// The layout for the lens search, along the left edge for kLeft, else along
// the upper edge; too few samples fail with status 31.
int LayoutLensSearchSamples(const CRasterImage& image, OverlapSide side, SamplePoint* samples, int& count);

// Replaces every no-data value by the next lower one (255 by 254 for grey,
// 765 by 764 for colour), so that only samples outside an image count as no data.
void ReplaceNoDataValues(SamplePoint* samples, int count, bool grey);

// The Flag Assistant's sampling of one patch around a flag.
class CFlagSearchContext {
 public:
  static constexpr int kPatternSize = 81;

  CFlagSearchContext() = default;
  virtual ~CFlagSearchContext();

  // Reads the pattern of 81 offsets around `centre` (y from the bottom) into
  // `records`: value, column and row of each offset inside the image, in
  // pattern order. Returns 1 and the count, or 0 (nothing read, count
  // unchanged) when `room` is below 81.
  int FlagPatternSamples(const CRasterImage& image, CDPoint centre, SamplePoint* records, int room, int& count) const;
};

// Ends a series of single-pixel reads. Pixels live in ordinary memory that
// stays addressable, so there is nothing to release.
inline void UnlockBitmapMemory(const CRasterImage& /*image*/) {}

// The pixel at (trunc x, trunc y), y from the bottom, packed as first stored
// byte * 65536 + second * 256 + third (a grey level repeated in all three);
// white (0xFFFFFF, no data) outside the image.
int SampleBitmapPixel(const CRasterImage& image, CDPoint point);

}  // namespace rovane
