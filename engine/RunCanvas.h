// The storage of a stitching run's canvas. The canvas is laid out with room
// for the images still to come, most of which it never needs: reading it
// white everywhere would cost a pass over all of it and keep all of it in
// memory. Instead each stored row remembers the one run of columns that has
// been made white (or drawn since), and a part of the canvas is made white
// only when something is about to look at it. Columns outside that run hold
// whatever the allocator gave and are never read; pages of a large canvas
// that nothing looks at are never touched.
//
// Growing moves the rows inside one enlarged block, and cropping moves the
// kept rows to its front and gives the rest back, so that neither needs a
// second canvas beside the first.
#pragma once

#include <vector>

#include "core/RasterImage.h"

namespace rovane {

class RunCanvas {
 public:
  // With `lazy` off every part of the canvas is white as soon as it exists.
  explicit RunCanvas(bool lazy = false) : m_lazy(lazy) {}

  bool Lazy() const { return m_lazy; }

  // Creates `canvas` of the colour kind of `like`, with the given margins
  // around like's size, reading white. Success or failure value.
  int Create(CRasterImage& canvas, const CRasterImage& like, int top, int bottom, int left, int right);
  // Adds the margins (each 0 or more; top is the first stored row) around
  // what the canvas holds. Success or failure value; on failure the canvas
  // is as it was.
  int Grow(CRasterImage& canvas, int top, int bottom, int left, int right);
  // Makes the columns [x0, x1) of the rows [y0, y1), y counted from the
  // bottom, read white where nothing was drawn (clamped to the canvas).
  void Reveal(CRasterImage& canvas, int x0, int x1, int y0, int y1);
  // Keeps only the columns [left, width - right) and the stored rows
  // [top, height - bottom) (each margin 0 or more), in place.
  void Crop(CRasterImage& canvas, int top, int bottom, int left, int right);
  // Makes what Crop would keep read white where nothing was drawn, and
  // returns it as a window of the canvas, which stays as it is (the window
  // is empty when nothing would be kept).
  ImageWindow RevealWindow(CRasterImage& canvas, int top, int bottom, int left, int right);
  // Cuts `canvas` down to `window` in place (a window that is the whole
  // canvas, or is not inside it, leaves it as it is).
  static void Pack(CRasterImage& canvas, const ImageWindow& window);
  // Forgets the canvas (after it was freed or handed on).
  void Clear() { m_rows.clear(); }

  // For tests: the byte every part of a lazy canvas not yet made white is
  // set to when the canvas is created or grown, so that a reader straying
  // outside what was revealed sees it; -1, the default, leaves whatever the
  // allocator gave or the rows' moves left behind.
  static void SetUnrevealedFillForTests(int value);

 private:
  struct Run {
    int begin = 0, end = 0;  // columns, end exclusive; empty when equal
  };
  void RevealStored(CRasterImage& canvas, int row0, int row1, int x0, int x1);
  void FillUnrevealed(CRasterImage& canvas) const;

  bool m_lazy;
  std::vector<Run> m_rows;  // per stored row
};

}  // namespace rovane
