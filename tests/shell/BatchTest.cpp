#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "core/ProjectFile.h"
#include "core/RasterImage.h"
#include "platform/ImageCodec.h"
#include "samples/SyntheticScenes.h"
#include "support/CodecTestTools.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the real executable as a user would, with no display.
Outcome RunRovane(const test::ScratchDir& dir, const std::string& args) {
  const std::string out = dir / "stdout.txt", err = dir / "stderr.txt";
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(ROVANE_BINARY_DIR) + "/bin/Rovane " +
                          args + " >" + out + " 2>" + err;
  const int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
}

TEST(BatchRun, HelpPrintsTheSyntaxAndWins) {
  test::ScratchDir dir;
  const Outcome o = RunRovane(dir, "p.rvp r.jpg /f:jpg /help");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_NE(o.out.find("To use Orvanta Kelvaro as a command line program, use the following syntax."),
            std::string::npos);
}

TEST(BatchRun, UnreadableProjectExitsWithTwo) {
  test::ScratchDir dir;
  {
    std::ofstream bad(dir / "old.rvp");
    bad << "not a project";
    std::ofstream cut(dir / "cut.rvp", std::ios::binary);
    cut.write("\x13\0\0\0\1", 5);  // version 19, then the file ends
  }
  Outcome o = RunRovane(dir, dir / "old.rvp" + " " + dir / "r.bmp /v");
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_EQ(o.err, "The actual version of Kelvaro does not support this project file format anymore\n");
  o = RunRovane(dir, dir / "cut.rvp" + " " + dir / "r.bmp /v");
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_EQ(o.err, "An attempt was made to access " + dir / "cut.rvp" + " past its end.\n");
  o = RunRovane(dir, dir / "missing.rvp" + " " + dir / "r.bmp");
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_TRUE(o.err.empty());
}

TEST(BatchRun, InvalidProjectExitsSilentlyWithItsCode) {
  test::ScratchDir dir;
  CProject p;
  p.Clear();
  p.m_type = kTypePhotoStitching;
  for (int n : {1, 3}) {
    auto img = std::make_unique<CImage>();
    img->m_number = n;
    img->m_path = dir / ("img" + std::to_string(n) + ".bmp");
    p.AddImage(std::move(img));
  }
  ArchiveError error;
  ASSERT_EQ(SaveProjectFile(dir / "p.rvp", p, error), 1);
  const Outcome o = RunRovane(dir, dir / "p.rvp" + " " + dir / "r.bmp /v");
  EXPECT_EQ(o.exitCode, 33);
  EXPECT_NE(o.err.find("The execution will not start due to invalid image numbering."), std::string::npos) << o.err;
  EXPECT_FALSE(std::ifstream(dir / "r.bmp").good());
}

TEST(BatchRun, CroppingRunExitsZeroWithItsCropsWritten) {
  test::ScratchDir dir;
  CRasterImage picture;
  ASSERT_EQ(picture.Create(24, 16, true), 1);
  for (size_t i = 0; i < picture.ByteSize(); ++i) picture.Data()[i] = static_cast<uint8_t>(i * 37 % 251);
  ASSERT_EQ(picture.SaveToFile(dir / "map.bmp", kFormatBMP, 24, 0, 0, 0, 2), 1);
  CProject p;
  p.Clear();
  p.m_type = kTypeCropping;
  p.m_suffix = "Cropped";
  p.m_antiAliasing = 0;
  auto img = std::make_unique<CImage>();
  img->m_number = 1;
  img->m_path = dir / "map.bmp";
  img->SetSize(24, 16);
  img->m_flagCount = 4;
  const CDPointValue flags[4] = {{4, 2}, {20, 2}, {4, 12}, {20, 12}};
  for (int i = 0; i < 4; ++i) img->SetFlagA(i, flags[i]);
  p.AddImage(std::move(img));
  ArchiveError error;
  ASSERT_EQ(SaveProjectFile(dir / "crop.rvp", p, error), 1);

  const Outcome o = RunRovane(dir, dir / "crop.rvp" + " " + dir / "unused.bmp /v");
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_TRUE(o.err.empty()) << o.err;
  CRasterImage crop;
  ASSERT_EQ(crop.LoadFromFile(dir / "map Cropped.bmp", 0, 0, 0, 0, false), 1);
  ASSERT_EQ(crop.Width(), 16);
  ASSERT_EQ(crop.Height(), 10);
  for (int y = 0; y < 10; ++y)
    EXPECT_EQ(std::memcmp(crop.Row(y), picture.Row(y + 2) + 4 * 3, 16 * 3), 0) << "row " << y;
  // The result path of the command line has nothing to hold.
  EXPECT_FALSE(std::ifstream(dir / "unused.bmp").good());
}

TEST(BatchRun, WrappingRunTellsOnStandardErrorThatColoursCannotBeMatched) {
  test::ScratchDir dir;
  CRasterImage picture;
  ASSERT_EQ(picture.Create(40, 20, false), 1);
  for (size_t i = 0; i < picture.ByteSize(); ++i) picture.Data()[i] = static_cast<uint8_t>(i * 13 % 241);
  ASSERT_EQ(picture.SaveToFile(dir / "pano.bmp", kFormatBMP, 8, 0, 0, 0, 2), 1);
  CProject p;
  p.Clear();
  p.m_type = kType360Wrapping;
  p.m_autoColors = 1;
  p.m_antiAliasing = 0;
  p.m_blending = 0.0;
  auto img = std::make_unique<CImage>();
  img->m_number = 1;
  img->m_path = dir / "pano.bmp";
  img->SetSize(40, 20);
  img->m_flagCount = 6;
  // The whole picture: nothing beyond its ends to match the colours with.
  const CDPointValue flags[4] = {{0, 0}, {40, 0}, {0, 20}, {40, 20}};
  for (int i = 0; i < 4; ++i) img->SetFlagA(i, flags[i]);
  p.AddImage(std::move(img));
  ArchiveError error;
  ASSERT_EQ(SaveProjectFile(dir / "wrap.rvp", p, error), 1);

  const Outcome o = RunRovane(dir, dir / "wrap.rvp" + " " + dir / "wrapped.bmp");
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.err, "The following error has been detected:\nKelvaro is unable to adjust colors.\n");
  CRasterImage result;
  // Saved in colour, as a result is by default.
  ASSERT_EQ(result.LoadFromFile(dir / "wrapped.bmp", 0, 0, 0, 0, true), 1);
  ASSERT_EQ(result.ByteSize(), picture.ByteSize());
  EXPECT_EQ(std::memcmp(result.Data(), picture.Data(), picture.ByteSize()), 0);
}

// A 2 x 2 mosaic cut from one generated picture, saved as a project with
// two flags per pair: the stitched result is the picture itself.
class StitchedMosaic : public ::testing::Test {
 protected:
  void SetUp() override {
    synthetic::GridOptions options;
    options.rows = 2;
    options.columns = 2;
    options.tileWidth = 150;
    options.tileHeight = 110;
    grid = synthetic::CutGridMosaic(synthetic::Texture(31), options);
    CProject p;
    p.Clear();
    p.m_type = kTypeImageStitching;
    p.m_autoStitch = 2;
    p.m_antiAliasing = 0;
    ASSERT_TRUE(synthetic::WriteGridProject(grid, dir.path().string(), kFormatPNG, ".png", p));
    ArchiveError error;
    ASSERT_EQ(SaveProjectFile(dir / "mosaic.rvp", p, error), 1);
  }

  // The result as ImageMagick reads it, against the original: the PSNR over
  // all pixels (99 when identical), or -1 when it cannot be read.
  double PsnrOfResult(const std::string& path) {
    const test::PnmImage got = test::MagickRead(path);
    const test::PnmImage want = test::AsPnm(*grid.original);
    if (got.data.size() != want.data.size()) return -1;
    return test::Psnr(got.data, want.data);
  }

  test::ScratchDir dir;
  synthetic::CutGrid grid;
};

TEST_F(StitchedMosaic, ResultIsWrittenInEachFormat) {
  const struct {
    const char* format;
    const char* file;
    double minimumPsnr;
  } cases[] = {{"jpg", "r.jpg", 35.0}, {"png", "r.png", 99.0}, {"tif", "r.tif", 99.0}, {"bmp", "r.bmp", 99.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const Outcome o = RunRovane(dir, dir / "mosaic.rvp" + " " + dir / c.file + " /f:" + c.format);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_TRUE(o.err.empty()) << o.err;
    EXPECT_GE(PsnrOfResult(dir / c.file), c.minimumPsnr);
  }
}

TEST_F(StitchedMosaic, MissingImageExitsWithItsStatus) {
  std::filesystem::remove(dir / "image101.png");
  Outcome o = RunRovane(dir, dir / "mosaic.rvp" + " " + dir / "r.png /f:png");
  EXPECT_EQ(o.exitCode, 256 - 10);  // -10, of which the shell sees the low 8 bits
  EXPECT_EQ(o.err, "Rovane: exit status -10\n");
  o = RunRovane(dir, dir / "mosaic.rvp" + " " + dir / "r.png /f:png /v");
  EXPECT_EQ(o.exitCode, 256 - 10);
  EXPECT_EQ(o.err, "The following error has been detected:\nFile not found\nRovane: exit status -10\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "r.png"));
}

TEST_F(StitchedMosaic, MovieResultIsAQuickTimeVRMovie) {
  const Outcome o = RunRovane(dir, dir / "mosaic.rvp" + " " + dir / "pano /f:mov /qtc:jpg /qtq:6");
  EXPECT_EQ(o.exitCode, 0) << o.err;
  const std::string probe = dir / "probe.txt";
  const std::string cmd = "ffprobe -v error -show_entries stream=codec_type,codec_tag_string,nb_frames -of csv=p=0 " +
                          dir / "pano.mov" + " >" + probe;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The tile track: 24 Photo-JPEG frames.
  EXPECT_NE(Slurp(probe).find("video,jpeg,24"), std::string::npos) << Slurp(probe);
}

}  // namespace
}  // namespace rovane
