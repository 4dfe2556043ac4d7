// A result larger than the file format it goes to can hold stops the run as
// soon as its size is known: for flags before anything is drawn, for a 360
// strip before its result is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "engine/ProjectRun.h"
#include "engine/RunFixture.h"
#include "platform/ImageCodec.h"
#include "support/TestSupport.h"

namespace rovane::test {
namespace {

// A recording sink that keeps results of a format's size.
class LimitedSink : public RecordingSink {
 public:
  explicit LimitedSink(int format) {
    const WriterSizeLimit l = WriterSizeLimitOf(format);
    limit = {l.maxWidth, l.maxHeight, l.name};
  }
  ResultSizeLimit resultSizeLimit() const override { return limit; }
  ResultSizeLimit limit;
};

constexpr int kStripWidth = 40000;
constexpr int kStripHeight = 4;

// Two strips 40000 pixels long whose flags put the second 35000 pixels to
// the right of the first: a result 75000 pixels wide.
void MakeWideRow(const ScratchDir& dir) {
  g_project.m_type = kTypeImageStitching;
  g_project.m_autoStitch = 2;
  for (int n = 1; n <= 2; ++n) {
    CRasterImage strip;
    ASSERT_EQ(strip.Create(kStripWidth, kStripHeight, false), 1);
    for (int y = 0; y < kStripHeight; ++y)
      for (int x = 0; x < kStripWidth; ++x) strip.Row(y)[x] = static_cast<uint8_t>((x * 7 + y * 13 + n) % 200);
    auto record = std::make_unique<CImage>();
    record->m_number = n;
    record->m_path = dir / ("strip" + std::to_string(n) + ".bmp");
    ASSERT_EQ(strip.SaveToFile(record->m_path, kFormatBMP, 8, 0, 0, 0, 2), 1);
    record->SetSize(kStripWidth, kStripHeight);
    record->SetLoadSize(kStripWidth, kStripHeight);
    record->m_flagCount = 4;
    const double x = n == 1 ? 39000.0 : 4000.0;
    for (int k = 0; k < 4; ++k) record->SetFlagA(k, {x, k < 2 ? 1.0 : 3.0});
    g_project.AddImage(std::move(record));
  }
}

class ResultSizeLimitRun : public ProjectRunFixture<> {};

TEST_F(ResultSizeLimitRun, AResultWiderThanTheFormatStopsBeforeAnythingIsDrawn) {
  struct Case {
    int format;
    bool fits;
    const char* message;
  } cases[] = {
      {kFormatJPEG, false, "The result would be 75000 x 4 pixels; JPEG files hold at most 65500 x 65500 pixels."},
      {kFormatTIFFJPEG, false,
       "The result would be 75000 x 4 pixels; JPEG-compressed TIFF files hold at most 65500 pixels across."},
      {kFormatPNG, true, ""},
      {kFormatTIFF, true, ""},
  };
  ScratchDir dir;
  MakeWideRow(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    LimitedSink sink(c.format);
    const unsigned r = RunAsWorker(&sink);
    const std::vector<unsigned> ids = sink.Ids();
    if (c.fits) {
      EXPECT_EQ(r, 1u);
      ASSERT_NE(sink.result, nullptr);
      EXPECT_EQ(sink.result->Width(), 75000);
      EXPECT_TRUE(sink.Failures().empty());
      continue;
    }
    EXPECT_EQ(sink.result, nullptr);
    // Nothing was warped: the renderer's progress never went out.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), WM_RUN_PROGRESS), 0);
    const std::string expected = "The following error has been detected:\n" +
                                 CErrorStatus::BodyForCode(kStatusResultTooLarge) + "\n" + c.message;
    EXPECT_EQ(sink.Failures(), (std::vector<std::string>{expected}));
  }
}

TEST_F(ResultSizeLimitRun, WithoutALimitTheWideRowIsStitched) {
  ScratchDir dir;
  MakeWideRow(dir);
  RecordingSink sink;
  EXPECT_EQ(RunAsWorker(&sink), 1u);
  ASSERT_NE(sink.result, nullptr);
  EXPECT_EQ(sink.result->Width(), 75000);
  EXPECT_EQ(sink.result->Height(), kStripHeight);
}

TEST(WriterSizeLimits, FollowTheWritersOwnFields) {
  // Each limit is the largest picture its writer takes: one pixel more is
  // refused by the writer itself.
  const int formats[] = {kFormatPCX, kFormatTarga, kFormatOS2BMP, kFormatPICT, kFormatPSD};
  ScratchDir dir;
  for (int format : formats) {
    const WriterSizeLimit limit = WriterSizeLimitOf(format);
    SCOPED_TRACE(limit.name);
    for (int extra : {0, 1}) {
      std::vector<uint8_t> pixels(static_cast<size_t>(limit.maxWidth + extra), 100);
      ImageView view;
      view.pixels = pixels.data();
      view.stride = pixels.size();
      view.width = limit.maxWidth + extra;
      view.height = 1;
      view.grey = true;
      SaveOptions options;
      options.format = format;
      options.bitsPerPixel = 8;
      const int r = WriteImageFile(dir / "limit.img", view, options, nullptr);
      if (extra == 0)
        EXPECT_EQ(r, 1) << limit.maxWidth;
      else
        EXPECT_EQ(r, kImgInvalidSize) << limit.maxWidth + 1;
    }
  }
}

}  // namespace
}  // namespace rovane::test
