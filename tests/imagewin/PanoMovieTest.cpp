/*
 * Tests the panorama movie export engine: how the panorama size is rounded before sending, the
 * status for a missing library, and a real export through the movie library whose output ffprobe
 * must open with the expected size and frame count.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "core/ErrorStatus.h"
#include "core/RunState.h"
#include "engine/PanoMovie.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

// The width goes to the nearest multiple of 24 and the height keeps the aspect: 3610 (10 over
// 3600) goes down to 3600 and 500 x 3600 / 3610 = 498.6 rounds to 499; 3613 (13 over) goes up to
// 3624 and 500 x 3624 / 3613 = 501.5 gives 502.
TEST(PanoMovie, PanoramaIsSentAtAMultipleOf24) {
  struct Case {
    int w, h, sendW, sendH;
  } cases[] = {{3610, 500, 3600, 499}, {3625, 500, 3624, 500}, {3613, 500, 3624, 502}, {24, 10, 24, 10}};
  for (const auto& c : cases) {
    int w = 0, h = 0;
    PanoramaSendSize(c.w, c.h, w, h);
    EXPECT_EQ(w, c.sendW) << c.w;
    EXPECT_EQ(h, c.sendH) << c.w;
  }
}

// Status is reset before and after because g_errorStatus is shared by every test.
TEST(PanoMovie, MissingLibraryIsStatus23) {
  g_errorStatus.Succeed();
  CPanoMovieLibrary none("/nonexistent/libMirvex.so");
  CRasterImage image;
  image.Create(480, 120, true);
  PanoMovieSettings settings;
  settings.image = &image;
  EXPECT_EQ(ExportQuickTimeVRMovie(none, settings), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), 23);
  g_errorStatus.Succeed();
}

TEST(PanoMovie, WritesAMovieThatFfprobeOpens) {
  test::ScratchDir dir;
  CPanoMovieLibrary library(MIRVEX_LIBRARY_PATH);
  ASSERT_TRUE(library.IsLoaded());
  CRasterImage image;
  ASSERT_EQ(image.Create(970, 120, true), 1);
  // A gradient in every channel gives the codec varied content rather than one flat colour.
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) {
      uint8_t* p = image.Row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y * 2);
      p[2] = static_cast<uint8_t>((x + y) / 4);
    }
  PanoMovieSettings settings;
  settings.image = &image;
  settings.outputPath = dir / "pano.mov";
  settings.codec = MIRVEX_CODEC_JPEG;
  // Batch mode keeps the writer from showing its tiles; it is reset right after the call.
  g_batchMode = 1;
  int code = -1;
  EXPECT_EQ(ExportQuickTimeVRMovie(library, settings, &code), 1);
  g_batchMode = 0;
  EXPECT_EQ(code, 0);
  // The panorama went out 960 wide (970 mod 24 = 10) and 119 high, turned, and cut into 24 tiles.
  const std::string cmd =
      "ffprobe -v error -select_streams v -show_entries stream=width,height,nb_frames -of csv=p=0 " +
      settings.outputPath;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  ASSERT_TRUE(got);
  // The stream is 119 wide (the turned height) and 960 / 24 = 40 high, one frame per tile.
  EXPECT_EQ(std::string(line), "119,40,24\n");
}

}  // namespace
}  // namespace rovane
