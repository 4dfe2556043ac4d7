#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/ErrorStatus.h"
#include "core/RasterImage.h"
#include "core/RunState.h"
#include "core/SaveRules.h"
#include "support/CodecTestTools.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

using test::AsPnm;
using test::PnmImage;
using test::Quote;
using test::RecordedMessage;
using test::RecordingSink;
using test::RunCommand;
using test::ScratchDir;

std::vector<uint8_t> Bytes(const CRasterImage& img) { return {img.Data(), img.Data() + img.ByteSize()}; }

void Put(std::vector<uint8_t>& v, uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// An 8-bit palette BMP written byte by byte from the format's layout.
void WritePaletteBmp(const std::string& path, int width, int height, const std::vector<uint32_t>& palette,
                     const std::vector<uint8_t>& indices) {
  const uint32_t stride = (width + 3) & ~3u, offset = 54 + 4 * static_cast<uint32_t>(palette.size());
  std::vector<uint8_t> f = {'B', 'M'};
  Put(f, offset + stride * height, 4);
  Put(f, 0, 4);
  Put(f, offset, 4);
  for (uint32_t v : {40u, uint32_t(width), uint32_t(height)}) Put(f, v, 4);
  Put(f, 1, 2);
  Put(f, 8, 2);
  for (uint32_t v : {0u, 0u, 0u, 0u, uint32_t(palette.size()), 0u}) Put(f, v, 4);
  for (uint32_t rgb : palette) Put(f, rgb, 4);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) f.push_back(indices[static_cast<size_t>(y) * width + x]);
    for (uint32_t x = width; x < stride; ++x) f.push_back(0);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
}

class RasterImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::ToolAvailable("convert")) GTEST_SKIP() << "ImageMagick missing";
    colourPnm = dir / "colour.ppm";
    greyPnm = dir / "grey.pgm";
    ASSERT_TRUE(test::WritePnm(colourPnm, test::TestPicture(11, 6)));
    ASSERT_TRUE(test::WritePnm(greyPnm, test::TestPicture(11, 6, true)));
  }
  void TearDown() override {
    SetRunStateIdle();
    g_errorStatus.Succeed();
  }
  std::string Convert(const std::string& source, const std::string& options, const std::string& name) {
    const std::string out = dir / name;
    EXPECT_EQ(RunCommand("convert " + Quote(source) + " " + options + Quote(out)), 0) << options;
    return out;
  }
  ScratchDir dir;
  std::string colourPnm, greyPnm;
};

TEST_F(RasterImageFiles, LoadingNormalisesToGreyOrColour) {
  struct Case {
    const char* name;
    bool greySource;
    const char* options;  // ImageMagick's, before the BMP
    bool forceGrey;
    bool grey;   // what the image holds afterwards
    bool exact;  // pixels equal ImageMagick's reading
  } cases[] = {
      {"24-bit colour", false, "BMP3:", false, false, true},
      {"8-bit colour palette", false, "-type Palette BMP3:", false, false, true},
      {"4-bit colour palette", false, "-colors 10 BMP3:", false, false, true},
      {"16-bit", false, "-define bmp:subtype=RGB565 BMP:", false, false, false},
      {"32-bit", false, "-alpha set BMP:", false, false, true},
      {"8-bit grey palette", true, "-type Palette BMP3:", false, true, true},
      {"1-bit", false, "-type Bilevel BMP3:", false, true, true},
      {"os2 colour", false, "BMP2:", false, false, true},
      {"colour forced grey", false, "BMP3:", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Convert(c.greySource ? greyPnm : colourPnm, c.options, "in.bmp");
    CRasterImage img;
    ASSERT_EQ(img.LoadFromFile(file, 0, 0, 0, 0, c.forceGrey), 1);
    EXPECT_EQ(img.IsGrey(), c.grey);
    EXPECT_EQ(img.BitsPerPixel(), c.grey ? 8 : 24);
    EXPECT_EQ(img.FileName(), file);
    EXPECT_EQ(img.FileFormat(), std::string(c.options) == "BMP2:" ? kFormatOS2BMP : kFormatBMP);
    EXPECT_EQ(img.Width(), 11);
    EXPECT_EQ(img.Height(), 6);
    // Our grey levels are the Rec. 601 luma of the stored values.
    const PnmImage ref = test::MagickRead(file, c.forceGrey ? "-grayscale Rec601Luma" : "", c.grey);
    const PnmImage got = AsPnm(img);
    ASSERT_EQ(got.data.size(), ref.data.size());
    // Grey conversions round differently by a level, 5-bit channels widen by
    // rounding here and by bit copying there.
    EXPECT_LE(test::MaxDifference(ref.data, got.data), c.exact ? 0 : (c.forceGrey ? 1 : 7));
  }
}

TEST_F(RasterImageFiles, InvertedGreyPaletteLoadsAsTheGreysItShows) {
  std::vector<uint32_t> inverted;
  for (int i = 0; i < 256; ++i) inverted.push_back(0x010101u * static_cast<uint32_t>(255 - i));
  const std::string file = dir / "inverted.bmp";
  WritePaletteBmp(file, 3, 2, inverted, {0, 1, 2, 253, 254, 255});
  CRasterImage img;
  ASSERT_EQ(img.LoadFromFile(file, 0, 0, 0, 0, false), 1);
  EXPECT_TRUE(img.IsGrey());
  EXPECT_EQ(Bytes(img), (std::vector<uint8_t>{255, 254, 253, 2, 1, 0}));
  // ImageMagick sees the same greys.
  EXPECT_EQ(test::MagickRead(file, "", true).data, Bytes(img));
}

TEST_F(RasterImageFiles, MissingAndBrokenFilesLeaveTheImageEmpty) {
  CRasterImage img;
  ASSERT_EQ(img.Create(4, 4, true), 1);
  EXPECT_EQ(img.LoadFromFile(dir / "nothing.bmp", 0, 0, 0, 0, false), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), kImgFileNotFound);
  // The message names the file.
  EXPECT_EQ(g_errorStatus.GetMessageText(),
            "The following error has been detected:\nFile not found\nFile: " + (dir / "nothing.bmp"));
  EXPECT_FALSE(img.IsLoaded());
  g_errorStatus.Succeed();

  // A truncated file: a read error, nothing kept, no name taken.
  const std::string whole = Convert(colourPnm, "BMP3:", "whole.bmp");
  const std::string cut = dir / "cut.bmp";
  std::filesystem::copy_file(whole, cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(whole) - 40);
  ASSERT_EQ(img.LoadFromFile(whole, 0, 0, 0, 0, false), 1);
  EXPECT_EQ(img.LoadFromFile(cut, 0, 0, 0, 0, false), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), kImgReadError);
  EXPECT_FALSE(img.IsLoaded());
  EXPECT_EQ(img.FileName(), "");
  EXPECT_EQ(img.FileFormat(), 0);
  g_errorStatus.Succeed();

  // Not an image at all.
  const std::string text = dir / "notes.bmp";
  std::ofstream(text) << "just some words, not a picture";
  EXPECT_EQ(img.LoadFromFile(text, 0, 0, 0, 0, false), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), kImgInvalidFormat);
}

TEST_F(RasterImageFiles, ReloadingIntoALoadedImageGivesTheNewPicture) {
  // A picture of the same byte count decodes into the memory of the one it
  // replaces: nothing of the old one may show through.
  const std::string grey33 = dir / "grey33.pgm";
  const std::string small = dir / "small.ppm";
  ASSERT_TRUE(test::WritePnm(grey33, test::TestPicture(33, 6, true)));
  ASSERT_TRUE(test::WritePnm(small, test::TestPicture(7, 3)));
  const std::string first = Convert(colourPnm, "BMP3:", "first.bmp");
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"same size, other pixels", Convert(colourPnm, "-negate BMP3:", "negated.bmp")},
      {"grey of the same byte count", Convert(grey33, "-type Palette BMP3:", "grey33.bmp")},
      {"smaller", Convert(small, "BMP3:", "small.bmp")},
      {"the first again", first},
  };
  CRasterImage img;
  ASSERT_EQ(img.LoadFromFile(first, 0, 0, 0, 0, false), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(img.LoadFromFile(c.file, 0, 0, 0, 0, false), 1);
    CRasterImage fresh;
    ASSERT_EQ(fresh.LoadFromFile(c.file, 0, 0, 0, 0, false), 1);
    EXPECT_EQ(img.Width(), fresh.Width());
    EXPECT_EQ(img.Height(), fresh.Height());
    EXPECT_EQ(img.IsGrey(), fresh.IsGrey());
    EXPECT_EQ(img.FileName(), c.file);
    EXPECT_EQ(Bytes(img), Bytes(fresh));
  }
}

// A grey 40-row picture: the reader reports bands of 16 rows.
std::string FortyRows(const ScratchDir& dir) {
  const std::string file = dir / "forty.bmp";
  std::vector<uint32_t> greys;
  for (int i = 0; i < 256; ++i) greys.push_back(0x010101u * static_cast<uint32_t>(i));
  WritePaletteBmp(file, 5, 40, greys, std::vector<uint8_t>(200, 9));
  return file;
}

TEST_F(RasterImageFiles, LoadProgressGoesToTheOwnerPerBand) {
  const std::string file = FortyRows(dir);
  RecordingSink sink;
  CRasterImage img(&sink);
  ASSERT_EQ(img.LoadFromFile(file, 7, 0, 0, 0, false), 1);
  EXPECT_EQ(
      sink.Messages(),
      (std::vector<RecordedMessage>{
          {WM_LOAD_PROGRESS, 7, 0}, {WM_LOAD_PROGRESS, 7, 40}, {WM_LOAD_PROGRESS, 7, 80}, {WM_LOAD_PROGRESS, 7, 100}}));
  RecordingSink result;
  CRasterImage shown(&result);
  ASSERT_EQ(shown.LoadFromFile(file, 0, 0, 0, 1, false), 1);
  EXPECT_EQ(result.Ids(), std::vector<unsigned>(4, WM_RESULT_LOAD_PROGRESS));
  // An idle run state is no stop request.
  SetRunStateIdle();
  CRasterImage quiet;
  EXPECT_EQ(quiet.LoadFromFile(file, 0, 0, 0, 0, false), 1);
}

// A sink that asks for a stop once it has seen `at` percent.
class StoppingSink : public RecordingSink {
 public:
  explicit StoppingSink(int at) : m_at(at) {}
  void notify(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
    RecordingSink::notify(msg, wParam, lParam);
    if (lParam >= m_at) g_stopRequested.store(1);
  }

 private:
  int m_at;
};

TEST_F(RasterImageFiles, StopDuringLoadLocksTheStatusAndEmptiesTheImage) {
  const std::string file = FortyRows(dir);
  test::RecordingNotifier notifier;
  StoppingSink sink(40);
  CRasterImage img(&sink);
  SetRunStateRunning();
  EXPECT_EQ(img.LoadFromFile(file, 3, 0, 0, 0, false), 0);
  EXPECT_FALSE(img.IsLoaded());
  EXPECT_EQ(g_errorStatus.GetCode(), kStatusStopped);
  EXPECT_EQ(g_errorStatus.GetStickyCode(), 1);
  EXPECT_EQ(sink.Messages(), (std::vector<RecordedMessage>{{WM_LOAD_PROGRESS, 3, 0}, {WM_LOAD_PROGRESS, 3, 40}}));
  // The stop is not acknowledged here: the run's own progress call does that.
  EXPECT_EQ(g_stopAcknowledged.load(), 0);
  // Locked: a later failure does not replace it and reporting shows nothing.
  g_errorStatus.Fail(-7);
  g_errorStatus.Report();
  EXPECT_EQ(g_errorStatus.GetCode(), kStatusStopped);
  EXPECT_TRUE(notifier.shown.empty());

  // A stop requested before the load starts: nothing is sent, nothing loaded.
  g_errorStatus.Succeed();
  RecordingSink early;
  CRasterImage other(&early);
  EXPECT_EQ(other.LoadFromFile(file, 3, 0, 0, 0, false), 0);
  EXPECT_FALSE(other.IsLoaded());
  EXPECT_TRUE(early.Messages().empty());
  EXPECT_EQ(g_errorStatus.GetCode(), kStatusStopped);
}

TEST_F(RasterImageFiles, SaveDepthRulesChangeTheImage) {
  CRasterImage img;
  ASSERT_EQ(img.LoadFromFile(Convert(colourPnm, "BMP3:", "c.bmp"), 0, 0, 0, 0, false), 1);
  const std::string greyOut = dir / "grey-out.bmp";
  // 0 bits: a colour image is saved as 8-bit grey and stays grey.
  ASSERT_EQ(img.SaveToFile(greyOut, kFormatBMP, 0, 0, 0, 0, 0), 1);
  EXPECT_TRUE(img.IsGrey());
  EXPECT_EQ(img.FileName(), greyOut);
  EXPECT_EQ(img.FileFormat(), kFormatBMP);
  CRasterImage back;
  ASSERT_EQ(back.LoadFromFile(greyOut, 0, 0, 0, 0, false), 1);
  EXPECT_TRUE(back.IsGrey());
  EXPECT_EQ(Bytes(back), Bytes(img));
  EXPECT_EQ(test::MagickRead(greyOut, "", true).data, Bytes(img));

  // 24 bits: a grey image is saved in colour and becomes colour.
  const std::string colourOut = dir / "colour-out.bmp";
  ASSERT_EQ(img.SaveToFile(colourOut, kFormatOS2BMP, 24, 0, 0, 0, 0), 1);
  EXPECT_FALSE(img.IsGrey());
  EXPECT_EQ(img.FileFormat(), kFormatOS2BMP);
  ASSERT_EQ(back.LoadFromFile(colourOut, 0, 0, 0, 0, false), 1);
  EXPECT_FALSE(back.IsGrey());
  EXPECT_EQ(back.FileFormat(), kFormatOS2BMP);

  // A failed save keeps the old name and format.
  EXPECT_EQ(img.SaveToFile(dir / "x.zzz", 999, 24, 0, 0, 0, 0), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), kImgInvalidFormat);
  EXPECT_EQ(img.FileName(), colourOut);
  CRasterImage empty;
  EXPECT_EQ(empty.SaveToFile(dir / "e.bmp", kFormatBMP, 24, 0, 0, 0, 0), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), kStatusUnknown);
}

TEST(SaveRules, QualityDitheringAndGreyTiffFlag) {
  struct Case {
    int format, bits, quality, dithering;
    bool grey;
    int wantQuality, wantDithering;
    bool wantGreyTiff;
  } cases[] = {
      {kFormatJPEG, 24, 1, 0, false, 2, 1, false},     {kFormatBMP, 8, 1, 1, false, 2, 5, false},
      {kFormatJPEG, 24, 0, 2, false, 0, 0, false},     {kFormatJPEG, 8, 0, 0, true, 2, 1, false},
      {kFormatTIFFJPEG, 24, 0, 0, false, 2, 1, false}, {kFormatTIFF, 8, 0, 7, true, 0, 1, true},
      {kFormatTIFF, 24, 30, 0, false, 30, 1, false},   {kFormatTIFFJPEG, 8, 0, 0, true, 2, 1, false},
  };
  for (const Case& c : cases) {
    const SaveOptions o = MakeSaveOptions(c.format, c.bits, c.quality, c.dithering, c.grey);
    EXPECT_EQ(o.format, c.format);
    EXPECT_EQ(o.bitsPerPixel, c.bits);
    EXPECT_EQ(o.qualityFactor, c.wantQuality) << c.format << " " << c.quality;
    EXPECT_EQ(o.dithering, c.wantDithering) << c.dithering;
    EXPECT_EQ(o.greyTiffFlag, c.wantGreyTiff);
  }
}

TEST_F(RasterImageFiles, DitheringChoiceReachesTheWriter) {
  // A grey ramp saved at 1 bit: with choice 2 (none) a plain threshold, with
  // choice 0 (Floyd-Steinberg) the ramp's brightness survives in the mix.
  CRasterImage img;
  ASSERT_EQ(img.Create(64, 16, false), 1);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) img.Row(y)[x] = static_cast<uint8_t>(x * 4);
  const std::string plain = dir / "plain.bmp", mixed = dir / "mixed.bmp";
  ASSERT_EQ(img.SaveToFile(plain, kFormatBMP, 1, 0, 0, 0, 2), 1);
  ASSERT_EQ(img.SaveToFile(mixed, kFormatBMP, 1, 0, 0, 0, 0), 1);
  const PnmImage p = test::MagickRead(plain, "", true);
  const PnmImage m = test::MagickRead(mixed, "", true);
  ASSERT_EQ(p.data.size(), 64u * 16);
  ASSERT_EQ(m.data.size(), 64u * 16);
  for (int x = 0; x < 64; ++x) EXPECT_EQ(p.At(x, 5, 0), x * 4 >= 128 ? 255 : 0) << x;
  // Mean of the columns 8..15 (levels 32..60): about 46 with diffusion, 0 without.
  double sum = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 8; x < 16; ++x) sum += m.At(x, y, 0);
  EXPECT_NEAR(sum / 128, 46, 8);
}

TEST_F(RasterImageFiles, SaveProgressAndStop) {
  RecordingSink sink;
  CRasterImage img(&sink);
  ASSERT_EQ(img.Create(3, 40, true), 1);
  ASSERT_EQ(img.SaveToFile(dir / "p.bmp", kFormatBMP, 24, 0, 12, 0, 0), 1);
  EXPECT_EQ(sink.Messages(), (std::vector<RecordedMessage>{{WM_SAVE_PROGRESS, 12, 0},
                                                           {WM_SAVE_PROGRESS, 12, 40},
                                                           {WM_SAVE_PROGRESS, 12, 80},
                                                           {WM_SAVE_PROGRESS, 12, 100}}));
  RecordingSink result;
  img.SetOwner(&result);
  ASSERT_EQ(img.SaveToFile(dir / "r.bmp", kFormatBMP, 24, 0, 0, 1, 0), 1);
  EXPECT_EQ(result.Ids(), std::vector<unsigned>(4, WM_RESULT_SAVE_PROGRESS));

  // A stop during the save: the stopped status, no file, the image kept.
  StoppingSink stopping(40);
  img.SetOwner(&stopping);
  SetRunStateRunning();
  EXPECT_EQ(img.SaveToFile(dir / "s.bmp", kFormatBMP, 24, 0, 0, 0, 0), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), kStatusStopped);
  EXPECT_FALSE(std::filesystem::exists(dir / "s.bmp"));
  EXPECT_TRUE(img.IsLoaded());
  EXPECT_EQ(img.FileName(), dir / "r.bmp");
}

}  // namespace
}  // namespace rovane
