// A canvas larger than the machine can hold (flag bytes flipped in a project
// can ask for one) is refused before anything is allocated, with the size in
// the message. Under the sanitizer build an attempt to allocate terabytes
// would end the test program, so passing there shows nothing was asked of
// the allocator.
#include <gtest/gtest.h>
#include <sys/sysinfo.h>

#include "core/ErrorStatus.h"
#include "core/RasterImage.h"
#include "engine/RunCanvas.h"

namespace rovane {
namespace {

// What the machine holds, as the kernel counts it.
unsigned long long MachineBytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return (static_cast<unsigned long long>(info.totalram) + info.totalswap) * info.mem_unit;
}

TEST(CanvasFault, ACanvasLargerThanTheMachineIsRefusedBeforeAllocationWithItsSize) {
  struct Case {
    int width, height;  // of the canvas asked for, around a 10 x 10 colour picture
    const char* size;   // as the message gives it
  };
  const Case cases[] = {
      {1000000, 1000000, "1000000 x 1000000 pixels, 3000000 MB"},
      {2000000000, 100000, "2000000000 x 100000 pixels, 600000000 MB"},
      // The 128 GB a flipped project asked for.
      {200000, 213334, "200000 x 213334 pixels, 128000 MB"},
  };
  CRasterImage like;
  ASSERT_EQ(like.Create(10, 10, true), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const long double bytes = static_cast<long double>(c.width) * c.height * 3;
    if (bytes <= MachineBytes()) continue;  // a machine that could hold it
    g_errorStatus.Succeed();
    RunCanvas rows;
    CRasterImage canvas;
    EXPECT_EQ(rows.Create(canvas, like, c.height - 10, 0, 0, c.width - 10), g_errorStatus.FailureValue());
    EXPECT_EQ(g_errorStatus.GetCode(), -1);
    EXPECT_EQ(g_errorStatus.GetMessageText(),
              std::string("The following error has been detected:\nNot enough memory\nCanvas size: ") + c.size);
    EXPECT_FALSE(canvas.IsLoaded());

    // Growing a canvas that exists to that size is refused the same way and
    // leaves it as it was.
    g_errorStatus.Succeed();
    ASSERT_EQ(rows.Create(canvas, like, 0, 0, 0, 0), 1);
    EXPECT_EQ(rows.Grow(canvas, c.height - 10, 0, c.width - 10, 0), g_errorStatus.FailureValue());
    EXPECT_EQ(g_errorStatus.GetMessageText(),
              std::string("The following error has been detected:\nNot enough memory\nCanvas size: ") + c.size);
    EXPECT_EQ(canvas.Width(), 10);
    EXPECT_EQ(canvas.Height(), 10);
  }
  // A canvas that fits is made as before, and a new failure drops the size.
  g_errorStatus.Succeed();
  RunCanvas rows;
  CRasterImage canvas;
  EXPECT_EQ(rows.Create(canvas, like, 90, 0, 0, 190), 1);
  EXPECT_EQ(canvas.Width(), 200);
  EXPECT_EQ(canvas.Height(), 100);
  g_errorStatus.FailWithDetail(-1, "Canvas size: 1 x 1 pixels, 0 MB");
  g_errorStatus.Fail(-1);
  EXPECT_EQ(g_errorStatus.GetMessageText(), "The following error has been detected:\nNot enough memory");
  g_errorStatus.Succeed();
}

}  // namespace
}  // namespace rovane
