// The run canvas's storage against the raster image's own copies: whatever
// has been made white or drawn reads the same after growing and cropping in
// place as after CopyRect, lazily white or not.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <string>

#include "core/ErrorStatus.h"
#include "core/RasterImage.h"
#include "engine/RunCanvas.h"

namespace rovane {
namespace {

struct Box {
  int x0, x1, y0, y1;  // y from the bottom, upper bounds exclusive
};

// Draws pseudo-random pixels into a box of both canvases (the run canvas
// revealing it first, as the run does before drawing).
void Draw(RunCanvas& rows, CRasterImage& canvas, CRasterImage& reference, const Box& b, unsigned seed) {
  rows.Reveal(canvas, b.x0, b.x1, b.y0, b.y1);
  std::mt19937 random(seed);
  const int c = canvas.BytesPerPixel();
  for (int y = std::max(0, b.y0); y < std::min(b.y1, canvas.Height()); ++y) {
    for (int x = std::max(0, b.x0); x < std::min(b.x1, canvas.Width()); ++x) {
      for (int k = 0; k < c; ++k) {
        const auto v = static_cast<uint8_t>(random() % 255);
        canvas.PixelFromBottom(x, y)[k] = v;
        reference.PixelFromBottom(x, y)[k] = v;
      }
    }
  }
}

void ExpectSame(RunCanvas& rows, CRasterImage& canvas, const CRasterImage& reference) {
  ASSERT_EQ(canvas.Width(), reference.Width());
  ASSERT_EQ(canvas.Height(), reference.Height());
  rows.Reveal(canvas, 0, canvas.Width(), 0, canvas.Height());
  for (int y = 0; y < canvas.Height(); ++y)
    ASSERT_EQ(std::memcmp(canvas.Row(y), reference.Row(y), canvas.RowBytes()), 0) << "stored row " << y;
}

TEST(RunCanvas, GrowsAndCropsInPlaceAsCopyRectDoes) {
  struct Case {
    const char* name;
    int top, bottom, left, right;  // growth
    int cropTop, cropBottom, cropLeft, cropRight;
  };
  const Case cases[] = {
      {"rows below only", 0, 7, 0, 0, 1, 2, 3, 4}, {"rows above only", 9, 0, 0, 0, 0, 0, 0, 0},
      {"columns left", 0, 0, 11, 0, 2, 0, 5, 1},   {"columns right", 0, 0, 0, 13, 0, 3, 0, 6},
      {"every side", 5, 6, 7, 8, 4, 3, 2, 1},      {"nothing", 0, 0, 0, 0, 10, 10, 10, 10},
  };
  for (const bool lazy : {true, false}) {
    for (const bool grey : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (lazy ? ", lazy" : ", white at once") + (grey ? ", grey" : ", colour"));
        CRasterImage like;
        ASSERT_EQ(like.Create(40, 30, !grey), 1);
        RunCanvas rows(lazy);
        CRasterImage canvas, reference;
        ASSERT_EQ(rows.Create(canvas, like, 3, 4, 5, 6), 1);
        ASSERT_EQ(reference.CreateLike(like, 3, 4, 5, 6), 1);
        Draw(rows, canvas, reference, {5, 30, 4, 20}, 1);
        Draw(rows, canvas, reference, {20, 48, 15, 37}, 2);  // overlaps the first, reaches the far edge

        ASSERT_EQ(rows.Grow(canvas, c.top, c.bottom, c.left, c.right), 1);
        ASSERT_EQ(reference.CopyRect(reference, c.top, c.bottom, c.left, c.right), 1);
        Draw(rows, canvas, reference, {0, 9, 0, 6}, 3);
        ExpectSame(rows, canvas, reference);

        rows.Crop(canvas, c.cropTop, c.cropBottom, c.cropLeft, c.cropRight);
        ASSERT_EQ(reference.CopyRect(reference, -c.cropTop, -c.cropBottom, -c.cropLeft, -c.cropRight), 1);
        ExpectSame(rows, canvas, reference);
      }
    }
  }
}

// A crop of a canvas never made white outside the boxes drawn (whatever it
// holds there) keeps what was drawn and gives white everywhere else, as a
// canvas white from the start cropped by CopyRect; kept rows wholly or
// partly never revealed among them, on one thread and on several.
TEST(RunCanvas, ACropMakesWhatWasNeverRevealedWhite) {
  struct Case {
    const char* name;
    int cropTop, cropBottom, cropLeft, cropRight;
  };
  const Case cases[] = {{"nothing cut", 0, 0, 0, 0},
                        {"a row and a column cut", 1, 0, 1, 0},
                        {"the drawn boxes' bounds", 20, 30, 5, 40},
                        {"every side", 4, 3, 2, 1},
                        {"a corner never drawn", 0, 700, 0, 1400}};
  struct ResetFill {
    ~ResetFill() { RunCanvas::SetUnrevealedFillForTests(-1); }
  } reset;
  const int previous = omp_get_max_threads();
  for (const int threads : {1, 4}) {
    omp_set_num_threads(threads);
    for (const bool grey : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (grey ? ", grey" : ", colour") + ", threads " + std::to_string(threads));
        RunCanvas::SetUnrevealedFillForTests(0x80);
        CRasterImage like;
        ASSERT_EQ(like.Create(900, 500, !grey), 1);
        RunCanvas rows(true);
        CRasterImage canvas, reference;
        ASSERT_EQ(rows.Create(canvas, like, 20, 300, 5, 700), 1);
        ASSERT_EQ(reference.CreateLike(like, 20, 300, 5, 700), 1);
        Draw(rows, canvas, reference, {5, 600, 350, 800}, 1);
        Draw(rows, canvas, reference, {500, 1300, 300, 700}, 2);
        ASSERT_EQ(rows.Grow(canvas, 30, 0, 0, 50), 1);
        ASSERT_EQ(reference.CopyRect(reference, 30, 0, 0, 50), 1);
        Draw(rows, canvas, reference, {1200, 1500, 100, 200}, 3);

        rows.Crop(canvas, c.cropTop, c.cropBottom, c.cropLeft, c.cropRight);
        ASSERT_EQ(reference.CopyRect(reference, -c.cropTop, -c.cropBottom, -c.cropLeft, -c.cropRight), 1);
        ASSERT_EQ(canvas.Width(), reference.Width());
        ASSERT_EQ(canvas.Height(), reference.Height());
        for (int y = 0; y < canvas.Height(); ++y)
          ASSERT_EQ(std::memcmp(canvas.Row(y), reference.Row(y), canvas.RowBytes()), 0) << "stored row " << y;
      }
    }
  }
  omp_set_num_threads(previous);
}

// A crop of a canvas much wider than it is kept moves rows in groups that
// run side by side; every row still lands in its place.
TEST(RunCanvas, CropsALargeCanvasRowForRow) {
  CRasterImage like;
  ASSERT_EQ(like.Create(1500, 1200, true), 1);
  RunCanvas rows(true);
  CRasterImage canvas, reference;
  ASSERT_EQ(rows.Create(canvas, like, 0, 0, 0, 0), 1);
  ASSERT_EQ(reference.CreateLike(like, 0, 0, 0, 0), 1);
  Draw(rows, canvas, reference, {0, 1500, 0, 1200}, 4);
  rows.Crop(canvas, 0, 300, 1, 400);
  ASSERT_EQ(reference.CopyRect(reference, 0, -300, -1, -400), 1);
  ExpectSame(rows, canvas, reference);
}

// Crops that move rows by little (a column, a row, both) go through a
// staging band a few rows at a time, on any number of threads; every row
// still lands in its place.
TEST(RunCanvas, CropsThatBarelyMoveTheRowsLandEveryRow) {
  struct Case {
    const char* name;
    int top, bottom, left, right;
  };
  const Case cases[] = {{"one column left", 0, 0, 1, 0},
                        {"one column right", 0, 0, 0, 1},
                        {"one row above", 1, 0, 0, 0},
                        {"a row and a column", 1, 1, 1, 1},
                        {"a few columns, odd", 0, 3, 7, 5}};
  const int previous = omp_get_max_threads();
  for (const Case& c : cases) {
    for (const int threads : {1, 2, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      omp_set_num_threads(threads);
      CRasterImage like;
      ASSERT_EQ(like.Create(1201, 1999, true), 1);
      RunCanvas rows(true);
      CRasterImage canvas, reference;
      ASSERT_EQ(rows.Create(canvas, like, 0, 0, 0, 0), 1);
      ASSERT_EQ(reference.CreateLike(like, 0, 0, 0, 0), 1);
      Draw(rows, canvas, reference, {0, 1201, 0, 1999}, 5);
      rows.Crop(canvas, c.top, c.bottom, c.left, c.right);
      ASSERT_EQ(reference.CopyRect(reference, -c.top, -c.bottom, -c.left, -c.right), 1);
      ExpectSame(rows, canvas, reference);
    }
  }
  omp_set_num_threads(previous);
}

TEST(RunCanvas, AGrowthBeyondAnyCanvasFailsAndKeepsTheCanvas) {
  CRasterImage like;
  ASSERT_EQ(like.Create(10, 10, true), 1);
  RunCanvas rows(true);
  CRasterImage canvas;
  ASSERT_EQ(rows.Create(canvas, like, 0, 0, 0, 0), 1);
  EXPECT_EQ(rows.Grow(canvas, 0, 0, 0, 2147483647), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), -1);
  EXPECT_EQ(canvas.Width(), 10);
  EXPECT_EQ(canvas.Height(), 10);
  g_errorStatus.Succeed();
}

}  // namespace
}  // namespace rovane
