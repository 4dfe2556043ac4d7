// Several sources loading side by side: each taken in the order its load was
// started, with the progress and the status a load of it alone gives, and
// loads nobody takes dropped without a trace.
#include <gtest/gtest.h>

#include <cstring>

#include "core/ErrorStatus.h"
#include "core/RasterImage.h"
#include "core/RunState.h"
#include "engine/SourcePrefetch.h"
#include "platform/ImageCodec.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

// A colour picture whose pixels say where they are and which picture it is.
std::string WritePicture(const test::ScratchDir& dir, const std::string& name, int width, int height, int seed) {
  CRasterImage image;
  EXPECT_EQ(image.Create(width, height, true), 1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        image.Row(y)[3 * x + c] = static_cast<uint8_t>((x * 7 + y * 13 + c * 31 + seed) % 254);
  const std::string path = dir / name;
  EXPECT_EQ(image.SaveToFile(path, kFormatBMP, 24, 0, 0, 0, 0), 1);
  return path;
}

SourceLoad LoadOf(const std::string& path, uint32_t number) {
  SourceLoad load;
  load.path = path;
  load.number = number;
  load.kind = SourceLoad::Kind::Colour;
  return load;
}

// What loading `load` alone on this thread sends and leaves.
struct Alone {
  std::vector<test::RecordedMessage> messages;
  bool loaded = false;
  int code = 0;
  int width = 0;
};
Alone LoadAlone(const SourceLoad& load) {
  test::RecordingSink sink;
  CRasterImage image(&sink);
  const bool loaded = LoadSource(load, image) == g_errorStatus.SuccessValue();
  Alone a{sink.Messages(), loaded, g_errorStatus.GetCode(), image.Width()};
  g_errorStatus.Succeed();
  return a;
}

TEST(SourcePrefetch, LoadsAreTakenInTheirOrderWithTheProgressAndStatusOfALoadAlone) {
  test::ScratchDir dir;
  SetRunStateRunning();
  g_errorStatus.Succeed();
  const SourceLoad loads[4] = {LoadOf(WritePicture(dir, "a.bmp", 300, 200, 1), 1), LoadOf(dir / "gone.bmp", 2),
                               LoadOf(WritePicture(dir, "c.bmp", 260, 120, 2), 3),
                               LoadOf(WritePicture(dir, "d.bmp", 90, 410, 3), 101)};
  Alone alone[4];
  for (int i = 0; i < 4; ++i) alone[i] = LoadAlone(loads[i]);
  ASSERT_FALSE(alone[1].loaded);

  SourcePrefetch prefetch;
  for (const SourceLoad& load : loads) prefetch.Start(load);
  EXPECT_EQ(prefetch.Pending(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    test::RecordingSink sink;
    std::unique_ptr<CRasterImage> image = prefetch.Take(&sink);
    EXPECT_EQ(sink.Messages(), alone[i].messages);
    EXPECT_EQ(g_errorStatus.GetCode(), alone[i].code);
    if (!alone[i].loaded) {
      EXPECT_EQ(image, nullptr);
      g_errorStatus.Succeed();
      continue;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), alone[i].width);
    // The image is the file's, pixel for pixel.
    CRasterImage direct;
    ASSERT_EQ(direct.LoadFromFile(loads[i].path, 0, 0, 0, 0, false), 1);
    ASSERT_EQ(image->ByteSize(), direct.ByteSize());
    EXPECT_EQ(std::memcmp(image->Data(), direct.Data(), direct.ByteSize()), 0);
  }
  EXPECT_EQ(prefetch.Pending(), 0);
  EXPECT_EQ(prefetch.Take(nullptr), nullptr);
}

// Loads still running when the run ends (a failure, a stop) are waited for
// and dropped; the sanitizers see nothing left behind.
TEST(SourcePrefetch, LoadsNobodyTakesAreDropped) {
  test::ScratchDir dir;
  SetRunStateRunning();
  const std::string path = WritePicture(dir, "a.bmp", 400, 300, 4);
  {
    SourcePrefetch prefetch;
    for (uint32_t n = 1; n <= 3; ++n) prefetch.Start(LoadOf(path, n));
    test::RecordingSink sink;
    EXPECT_NE(prefetch.Take(&sink), nullptr);
    prefetch.Discard();
    EXPECT_EQ(prefetch.Pending(), 0);
    for (uint32_t n = 4; n <= 5; ++n) prefetch.Start(LoadOf(path, n));
  }
  g_errorStatus.Succeed();
}

TEST(SourcesAhead, OnePerThreadAtMostFourWithinTheMemoryBudget) {
  constexpr size_t kMB = size_t{1} << 20;
  struct Case {
    int threads;
    size_t bytes;
    int ahead;
  };
  for (const Case& c : {Case{1, 36 * kMB, 1}, Case{0, 36 * kMB, 1}, Case{2, 36 * kMB, 2}, Case{8, 36 * kMB, 4},
                        Case{8, 200 * kMB, 2}, Case{8, 2048 * kMB, 1}, Case{8, 0, 4}}) {
    EXPECT_EQ(SourcesAhead(c.threads, c.bytes), c.ahead) << c.threads << " threads, " << c.bytes << " bytes";
  }
}

// A run that knows the canvas it will fill holds no more than a quarter of
// it in sources decoded ahead (at least one), within the bounds above.
TEST(SourcesAhead, AQuarterOfTheExpectedCanvasAtMost) {
  constexpr size_t kMB = size_t{1} << 20;
  struct Case {
    int threads;
    size_t source, canvas;
    int ahead;
  };
  for (const Case& c : {Case{8, 36 * kMB, 138 * kMB, 1},   // 2 x 2 tiles: 34.5 MB of room, less than one
                        Case{8, 36 * kMB, 144 * kMB, 1},   // exactly one fits
                        Case{8, 36 * kMB, 307 * kMB, 2},   // 3 x 3 tiles
                        Case{8, 36 * kMB, 210 * kMB, 1},   // a row of six photos
                        Case{1, 36 * kMB, 307 * kMB, 1},   // the thread count still bounds
                        Case{8, 36 * kMB, 2145 * kMB, 4},  // 8 x 8 tiles: the fixed budget and four
                        Case{8, 200 * kMB, 8000 * kMB, 2}, Case{8, 36 * kMB, 0, 4}, Case{8, 36 * kMB, 1, 1},
                        Case{8, 0, 100 * kMB, 4}}) {
    EXPECT_EQ(SourcesAhead(c.threads, c.source, c.canvas), c.ahead)
        << c.threads << " threads, " << c.source << " bytes a source, " << c.canvas << " bytes of canvas";
  }
}

}  // namespace
}  // namespace rovane
