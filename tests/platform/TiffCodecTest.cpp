#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <utility>

#include "platform/LibraryCodecs.h"
#include "support/CodecTestTools.h"
#include "support/TestSupport.h"

namespace rovane::test {
namespace {

// A little-endian 8-bit grey TIFF with its directory before the pixels, so
// that cutting the file cuts the pixels and keeps the header readable; its
// bits per sample and samples per pixel may be set to anything.
std::vector<uint8_t> GreyTiffDirectoryFirst(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels,
                                            uint16_t bitsPerSample = 8, uint16_t samplesPerPixel = 1) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const uint32_t entries = 9;
  const uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
  put16(entries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    put16(tag);
    put16(type);
    put32(1);
    if (type == 3) {
      put16(value);
      put16(0);
    } else {
      put32(value);
    }
  };
  entry(256, 4, width);
  entry(257, 4, height);
  entry(258, 3, bitsPerSample);
  entry(259, 3, 1);
  entry(262, 3, 1);
  entry(273, 4, dataOffset);
  entry(277, 3, samplesPerPixel);
  entry(278, 4, height);
  entry(279, 4, width * height);
  put32(0);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

class TiffCodecTest : public PatternFilesTest {
 protected:
  void SetUp() override {
    PatternFilesTest::SetUp();
    Make("rgb.tif", "convert PPM -compress none OUT");
    Make("grey.tif", "convert PGM -compress none OUT");
    Make("bilevel.tif", "pgmtopbm -threshold PGM | pnmtotiff -miniswhite > OUT");
  }
  // Runs `command` with PPM, PGM, DEEP3, DEEP1, RGB, GREY, BILEVEL and OUT
  // standing for the files of the fixture.
  std::string Make(const std::string& name, const std::string& command) {
    return PatternFilesTest::Make(
        name, command, {{"RGB", dir / "rgb.tif"}, {"GREY", dir / "grey.tif"}, {"BILEVEL", dir / "bilevel.tif"}});
  }
  std::string Info(const std::string& path) { return CommandOutput("tiffinfo " + Quote(path)); }
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Where a file's strips lie and its JPEG tables, as libtiff's dumper lists them.
struct TiffLayout {
  std::vector<std::pair<size_t, size_t>> strips;  // offset, length
  std::string tables;                             // the dumper's line of the JPEGTables values
};

TiffLayout LayoutOf(const std::string& path) {
  const std::string dump = CommandOutput("tiffdump -m 100000000 " + Quote(path));
  auto values = [&](const std::string& tag) {
    std::vector<size_t> out;
    const size_t at = dump.find(tag + " (");
    if (at == std::string::npos) return out;
    const size_t open = dump.find('<', at), close = dump.find('>', at);
    std::istringstream list(dump.substr(open + 1, close - open - 1));
    for (size_t v; list >> v;) out.push_back(v);
    return out;
  };
  TiffLayout layout;
  const std::vector<size_t> offsets = values("StripOffsets"), lengths = values("StripByteCounts");
  for (size_t k = 0; k < offsets.size() && k < lengths.size(); ++k) layout.strips.emplace_back(offsets[k], lengths[k]);
  const size_t at = dump.find("JPEGTables (");
  if (at != std::string::npos) layout.tables = dump.substr(at, dump.find('\n', at) - at);
  return layout;
}

TEST_F(TiffCodecTest, ReadsWhatImageMagickReads) {
  const std::string deep8Grey = Make("deep8.pgm", "pamdepth 255 DEEP1 > OUT");
  const std::string deep8Colour = Make("deep8.ppm", "pamdepth 255 DEEP3 > OUT");
  struct Case {
    const char* name;
    std::string command;
    bool grey;
    int format;
    int bitsPerPixel;
    std::string reference = "";  // the file whose pixels to expect; the TIFF itself when empty
    int tolerance = 0;
  } cases[] = {
      {"bilevel-none", "cp BILEVEL OUT", true, kFormatTIFF, 1},
      {"bilevel-g4", "tiffcp -c g4 BILEVEL OUT", true, kFormatTIFFG4, 1},
      {"bilevel-g3", "tiffcp -c g3 BILEVEL OUT", true, kFormatTIFF, 1},
      {"bilevel-g3-2d", "tiffcp -c g3:2d:fill BILEVEL OUT", true, kFormatTIFF, 1},
      {"bilevel-packbits", "tiffcp -c packbits BILEVEL OUT", true, kFormatTIFF, 1},
      {"bilevel-min-is-black", "convert PGM -threshold 50% -depth 1 -compress none OUT", true, kFormatTIFF, 1},
      {"bilevel-tiled-g4", "tiffcp -c g4 -t -w 16 -l 16 BILEVEL OUT", true, kFormatTIFFG4, 1},
      {"grey4", "pnmdepth 15 PGM | pnmtotiff > OUT", true, kFormatTIFF, 4},
      {"grey8", "cp GREY OUT", true, kFormatTIFF, 8},
      {"grey8-min-is-white", "pnmtotiff -miniswhite PGM > OUT", true, kFormatTIFF, 8},
      {"grey8-zip", "tiffcp -c zip:2 GREY OUT", true, kFormatTIFF, 8},
      {"grey16", "convert DEEP1 -depth 16 -compress none OUT", true, kFormatTIFF, 16, deep8Grey},
      {"grey-jpeg", "tiffcp -c jpeg:90 GREY OUT", true, kFormatTIFFJPEG, 8},
      {"palette8", "pnmquant 200 PPM 2>/dev/null | pnmtotiff 2>/dev/null > OUT", false, kFormatTIFF, 8},
      {"palette4", "pnmquant 16 PPM 2>/dev/null | pnmtotiff -indexbits=4 2>/dev/null > OUT", false, kFormatTIFF, 4},
      {"grey-palette", "convert PGM -colors 50 -depth 8 -type Palette -compress none OUT", true, kFormatTIFF, 8},
      {"rgb8", "cp RGB OUT", false, kFormatTIFF, 24},
      {"rgb8-separate", "tiffcp -p separate RGB OUT", false, kFormatTIFF, 24},
      {"rgb8-tiled", "tiffcp -t -w 16 -l 16 RGB OUT", false, kFormatTIFF, 24},
      {"rgb8-tiled-separate", "tiffcp -p separate -t -w 16 -l 16 RGB OUT", false, kFormatTIFF, 24},
      {"rgb8-strips-of-5-packbits", "tiffcp -r 5 -c packbits RGB OUT", false, kFormatTIFF, 24},
      {"rgb8-zip-predictor", "tiffcp -c zip:2 RGB OUT", false, kFormatTIFF, 24},
      {"rgb16", "convert DEEP3 -depth 16 -compress none OUT", false, kFormatTIFF, 48, deep8Colour},
      {"rgb16-separate", "convert DEEP3 -depth 16 -compress none -interlace Plane OUT", false, kFormatTIFF, 48,
       deep8Colour},
      {"rgba8", "convert PPM \\( PGM -negate \\) -alpha off -compose CopyOpacity -composite -compress none OUT", false,
       kFormatTIFF, 32},
      {"rgb-jpeg", "tiffcp -c jpeg:90 RGB OUT", false, kFormatTIFFJPEG, 24},
      {"rgb-jpeg-tiled", "tiffcp -c jpeg:90 -t -w 16 -l 16 RGB OUT", false, kFormatTIFFJPEG, 24},
      {"cmyk", "convert PPM -colorspace CMYK -compress none OUT", false, kFormatTIFF, 32, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Make(std::string(c.name) + ".tif", c.command);
    const Decoded d = DecodeFile(path);
    ASSERT_EQ(d.code, kImgSuccess);
    EXPECT_EQ(d.info.width, kW);
    EXPECT_EQ(d.info.height, kH);
    EXPECT_EQ(d.info.grey, c.grey);
    EXPECT_EQ(d.info.format, c.format);
    EXPECT_EQ(d.info.bitsPerPixel, c.bitsPerPixel);
    const std::vector<uint8_t> ref = MagickRead(c.reference.empty() ? path : c.reference,
                                                std::string(c.name) == "cmyk" ? "-colorspace sRGB" : "", c.grey)
                                         .data;
    EXPECT_LE(MaxDifference(c.grey ? d.pixels : SwapRedBlue(d.pixels), ref), c.tolerance);
  }
}

TEST_F(TiffCodecTest, OtherPhotometricKindsGoThroughTheGeneralReader) {
  const Decoded d = DecodeFile(Make("lab.tif", "convert PPM -colorspace Lab -compress none OUT"));
  ASSERT_EQ(d.code, kImgSuccess);
  EXPECT_FALSE(d.info.grey);
  EXPECT_GT(Psnr(SwapRedBlue(d.pixels), source), 25);
}

TEST_F(TiffCodecTest, LzwIsRefusedWithItsOwnStatus) {
  for (const char* input : {"RGB", "BILEVEL"}) {
    const Decoded d = DecodeFile(Make("lzw.tif", std::string("tiffcp -c lzw ") + input + " OUT"));
    EXPECT_EQ(d.code, kImgLzwRefused);
    EXPECT_TRUE(d.pixels.empty());
  }
}

TEST_F(TiffCodecTest, OnlyTheFirstPageIsRead) {
  const std::string small = Make("small.tif", "convert PPM -resize 10x5! -compress none OUT");
  const std::string multi = dir / "multi.tif";
  ASSERT_EQ(RunCommand("tiffcp " + Quote(dir / "rgb.tif") + " " + Quote(small) + " " + Quote(multi)), 0);
  const Decoded d = DecodeFile(multi);
  ASSERT_EQ(d.code, kImgSuccess);
  EXPECT_EQ(d.info.width, kW);
  EXPECT_EQ(d.info.height, kH);
  EXPECT_EQ(SwapRedBlue(d.pixels), source);
}

TEST_F(TiffCodecTest, ResolutionIsReadInDotsPerInch) {
  struct Case {
    const char* options;
    int x, y;
  } cases[] = {
      {"-units PixelsPerInch -density 300x150", 300, 150},
      {"-units PixelsPerCentimeter -density 118", 300, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Decoded d = DecodeFile(Make("res.tif", std::string("convert PPM -compress none ") + c.options + " OUT"));
    ASSERT_EQ(d.code, kImgSuccess);
    EXPECT_EQ(d.info.xResolution, c.x);
    EXPECT_EQ(d.info.yResolution, c.y);
  }
}

TEST_F(TiffCodecTest, TruncatedFilesFailCleanly) {
  // Pixels cut short behind an intact directory: a read error.
  const std::vector<uint8_t> grey = GreyOfRgb(source);
  const std::vector<uint8_t> whole = GreyTiffDirectoryFirst(kW, kH, grey);
  const Decoded ok = DecodeBytes(whole);
  ASSERT_EQ(ok.code, kImgSuccess);
  EXPECT_EQ(ok.pixels, grey);
  for (double f : {0.5, 0.9, 0.99}) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * f));
    EXPECT_EQ(DecodeBytes(cut).code, kImgReadError) << f;
  }
  // Files written by the tools keep their directory at the end: a cut that
  // only loses some of its out-of-line values may still give the whole page.
  for (const char* command :
       {"cp RGB OUT", "tiffcp -c g4 BILEVEL OUT", "tiffcp -c jpeg RGB OUT", "tiffcp -t -w 16 -l 16 -c zip RGB OUT"}) {
    SCOPED_TRACE(command);
    const std::vector<uint8_t> bytes = ReadBytes(Make("t.tif", command));
    const Decoded full = DecodeBytes(bytes);
    ASSERT_EQ(full.code, kImgSuccess);
    ExpectTruncationsFail(bytes, {0.01, 0.3, 0.6, 0.9, 0.97}, &full);
  }
}

TEST_F(TiffCodecTest, HugeSizeInATinyFileIsRefusedBeforeAllocating) {
  const Decoded d = DecodeBytes(GreyTiffDirectoryFirst(100000, 100000, std::vector<uint8_t>(64, 7)));
  EXPECT_EQ(d.code, kImgReadError);
  EXPECT_TRUE(d.pixels.empty());
}

// Bits per sample and samples per pixel are 16-bit fields whose product
// passes what an int holds; with a width near the limit the bytes of the
// page pass 64 bits. Each is refused, with no arithmetic overflowing (the
// sanitizer build checks that).
TEST_F(TiffCodecTest, HeaderFieldsWhoseProductsOverflowAreRefused) {
  const struct {
    uint32_t width, height;
    uint16_t bits, samples;
  } cases[] = {
      {4, 4, 65532, 44033},       // bits per pixel past 2^31
      {65535, 1, 65535, 65535},   // the same on a long row
      {1u << 30, 16, 16, 64},     // 2^30 x 1024 bits a row, times 16 rows: far past the file
      {(1u << 31) - 1, 2, 8, 4},  // a row of 8 GB in a file of a hundred bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << ", " << c.bits << " bits x " << c.samples);
    const Decoded d = DecodeBytes(GreyTiffDirectoryFirst(c.width, c.height, std::vector<uint8_t>(64, 7), c.bits,
                                                         c.samples));
    EXPECT_NE(d.code, kImgSuccess);
    EXPECT_TRUE(d.pixels.empty());
  }
}

TEST_F(TiffCodecTest, DamagedFilesPrintNothing) {
  std::vector<uint8_t> bytes = ReadBytes(Make("g4.tif", "tiffcp -c g4 BILEVEL OUT"));
  for (size_t i = 16; i < bytes.size() / 2; i += 7) bytes[i] ^= 0x5A;
  const std::string errors = dir / "stderr.txt";
  fflush(stderr);
  const int saved = dup(2);
  const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  close(fd);
  const Decoded d = DecodeBytes(bytes);
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
  const Decoded d2 = DecodeBytes(cut);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  EXPECT_NE(d2.code, kImgSuccess);
  (void)d;
  EXPECT_EQ(std::filesystem::file_size(errors), 0u);
}

TEST_F(TiffCodecTest, WritesUncompressedColourGreyAndPalettes) {
  const std::vector<uint8_t> bgr = SwapRedBlue(source);
  const std::vector<uint8_t> grey = GreyOfRgb(source);
  const std::string path = dir / "w.tif";

  for (int format : {kFormatTIFF, kFormatTIFF87}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(WriteImageFile(path, ViewOf(bgr, kW, kH, false), Options(format, 24), nullptr), kImgSuccess);
    const std::string info = Info(path);
    EXPECT_TRUE(Has(info, "Compression Scheme: None")) << info;
    EXPECT_TRUE(Has(info, "Photometric Interpretation: RGB color")) << info;
    EXPECT_TRUE(Has(info, "Bits/Sample: 8")) << info;
    EXPECT_EQ(CountDifferentPixels(ppm, path), "0");
  }

  // Grey at 8 bits: grey samples with the grey flag, else the 256 greys as a palette.
  for (bool flag : {true, false}) {
    SCOPED_TRACE(flag);
    ASSERT_EQ(WriteImageFile(path, ViewOf(grey, kW, kH, true), Options(kFormatTIFF, 8, 0, 0, flag), nullptr),
              kImgSuccess);
    const std::string info = Info(path);
    EXPECT_TRUE(Has(info, flag ? "min-is-black" : "palette color")) << info;
    EXPECT_TRUE(Has(info, "Bits/Sample: 8")) << info;
    EXPECT_EQ(CountDifferentPixels(pgm, path), "0");
    const Decoded d = DecodeFile(path);
    EXPECT_TRUE(d.info.grey);
    EXPECT_EQ(d.pixels, grey);
  }

  // Palettes of few-coloured pictures keep every colour.
  struct Case {
    int bits;
    int colours;
  } cases[] = {{8, 200}, {4, 16}, {1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const std::string few = Make("few.ppm", "convert PPM -colors " + std::to_string(c.colours) + " +dither OUT");
    const Decoded in = DecodeFile(Make("few.tif", "convert " + Quote(few) + " -compress none -type TrueColor OUT"));
    ASSERT_EQ(in.code, kImgSuccess);
    ASSERT_EQ(WriteImageFile(path, ViewOf(in.pixels, kW, kH, false), Options(kFormatTIFF, c.bits, 0, 1), nullptr),
              kImgSuccess);
    const std::string info = Info(path);
    EXPECT_TRUE(Has(info, "palette color")) << info;
    EXPECT_TRUE(Has(info, "Bits/Sample: " + std::to_string(c.bits))) << info;
    EXPECT_EQ(CountDifferentPixels(few, path), "0");
  }

  // A grey view at 4 and 1 bits with the grey flag: grey samples of that depth.
  for (int bits : {4, 1}) {
    SCOPED_TRACE(bits);
    ASSERT_EQ(WriteImageFile(path, ViewOf(grey, kW, kH, true), Options(kFormatTIFF, bits, 0, 0, true), nullptr),
              kImgSuccess);
    const std::string info = Info(path);
    EXPECT_TRUE(Has(info, "min-is-black")) << info;
    EXPECT_TRUE(Has(info, "Bits/Sample: " + std::to_string(bits))) << info;
    const std::vector<uint8_t> back = MagickRead(path, "", true).data;
    ASSERT_EQ(back.size(), grey.size());
    const int step = 255 / ((1 << bits) - 1);
    for (size_t i = 0; i < back.size(); ++i) {
      ASSERT_EQ(back[i] % step, 0);
      ASSERT_LE(std::abs(back[i] - grey[i]), step / 2 + 1);
    }
  }
}

TEST_F(TiffCodecTest, WritesJpegCompressionAtTheQualityFactor) {
  const std::vector<uint8_t> bgr = SwapRedBlue(source);
  const std::vector<uint8_t> grey = GreyOfRgb(source);
  const std::string path = dir / "j.tif";

  ASSERT_EQ(WriteImageFile(path, ViewOf(bgr, kW, kH, false), Options(kFormatTIFFJPEG, 24, 2), nullptr), kImgSuccess);
  std::string info = Info(path);
  EXPECT_TRUE(Has(info, "Compression Scheme: JPEG")) << info;
  EXPECT_TRUE(Has(info, "YCbCr")) << info;
  EXPECT_GT(Psnr(GreyOfRgb(MagickRead(path).data), grey), 38);
  const size_t bestSize = std::filesystem::file_size(path);
  EXPECT_EQ(DecodeFile(path).info.format, kFormatTIFFJPEG);

  ASSERT_EQ(WriteImageFile(path, ViewOf(bgr, kW, kH, false), Options(kFormatTIFFJPEG, 24, 200), nullptr), kImgSuccess);
  EXPECT_LT(std::filesystem::file_size(path), bestSize);

  // Factor 0: the best quality and full chroma resolution.
  ASSERT_EQ(WriteImageFile(path, ViewOf(bgr, kW, kH, false), Options(kFormatTIFFJPEG, 24, 0), nullptr), kImgSuccess);
  EXPECT_GT(Psnr(MagickRead(path).data, source), 45);

  ASSERT_EQ(WriteImageFile(path, ViewOf(grey, kW, kH, true), Options(kFormatTIFFJPEG, 8, 2), nullptr), kImgSuccess);
  info = Info(path);
  EXPECT_TRUE(Has(info, "Compression Scheme: JPEG")) << info;
  EXPECT_TRUE(Has(info, "min-is-black")) << info;
  EXPECT_GT(Psnr(MagickRead(path, "", true).data, grey), 40);

  EXPECT_EQ(WriteImageFile(path, ViewOf(bgr, kW, kH, false), Options(kFormatTIFFJPEG, 24, 300), nullptr),
            kImgInvalidQFactor);
  EXPECT_EQ(WriteImageFile(path, ViewOf(bgr, kW, kH, false), Options(kFormatTIFFJPEG, 4, 2), nullptr), kImgInvalidBits);
}

TEST_F(TiffCodecTest, WritesGroup4Bilevel) {
  // A black-and-white picture keeps every pixel.
  const Decoded bilevel = DecodeFile(dir / "bilevel.tif");
  ASSERT_EQ(bilevel.code, kImgSuccess);
  const std::string path = dir / "g4.tif";
  ASSERT_EQ(WriteImageFile(path, ViewOf(bilevel.pixels, kW, kH, true), Options(kFormatTIFFG4, 1, 0, 1), nullptr),
            kImgSuccess);
  const std::string info = Info(path);
  EXPECT_TRUE(Has(info, "CCITT Group 4")) << info;
  EXPECT_TRUE(Has(info, "Bits/Sample: 1")) << info;
  EXPECT_TRUE(Has(info, "min-is-white")) << info;
  EXPECT_EQ(CountDifferentPixels(dir / "bilevel.tif", path), "0");
  const Decoded back = DecodeFile(path);
  EXPECT_EQ(back.info.format, kFormatTIFFG4);
  EXPECT_EQ(back.pixels, bilevel.pixels);

  // A colour view is dithered to black and white, keeping its mean brightness.
  const std::vector<uint8_t> bgr = SwapRedBlue(source);
  for (int dithering : {1, 5}) {
    SCOPED_TRACE(dithering);
    ASSERT_EQ(WriteImageFile(path, ViewOf(bgr, kW, kH, false), Options(kFormatTIFFG4, 24, 0, dithering), nullptr),
              kImgSuccess);
    const std::vector<uint8_t> dithered = MagickRead(path, "", true).data;
    ASSERT_EQ(dithered.size(), static_cast<size_t>(kW * kH));
    double sumOut = 0, sumIn = 0;
    const std::vector<uint8_t> grey = GreyOfRgb(source);
    for (size_t i = 0; i < dithered.size(); ++i) {
      ASSERT_TRUE(dithered[i] == 0 || dithered[i] == 255);
      sumOut += dithered[i];
      sumIn += grey[i];
    }
    EXPECT_NEAR(sumOut / dithered.size(), sumIn / grey.size(), 8);
  }
}

TEST_F(TiffCodecTest, WritesTheResolutionAndReportsProgress) {
  std::vector<uint8_t> bgr = SwapRedBlue(PatternRgb(40, 100));
  ImageView view = ViewOf(bgr, 40, 100, false);
  view.xResolution = view.yResolution = 300;
  const std::string path = dir / "res.tif";
  std::vector<int> bands;
  ASSERT_EQ(WriteImageFile(path, view, Options(kFormatTIFF, 24),
                           [&](int done, int total) {
                             EXPECT_EQ(total, 100);
                             bands.push_back(done);
                             return true;
                           }),
            kImgSuccess);
  ASSERT_GE(bands.size(), 2u);
  EXPECT_TRUE(std::is_sorted(bands.begin(), bands.end()));
  EXPECT_EQ(bands.back(), 100);
  EXPECT_TRUE(Has(Info(path), "Resolution: 300, 300 pixels/inch")) << Info(path);

  const Decoded d = DecodeFile(path);
  ASSERT_EQ(d.code, kImgSuccess);
  EXPECT_EQ(d.bands.back(), 100);
  EXPECT_EQ(d.info.xResolution, 300);
  EXPECT_EQ(DecodeFile(path, [](int, int) { return false; }).code, kImgAborted);

  const std::string stopped = dir / "stopped.tif";
  EXPECT_EQ(WriteImageFile(stopped, view, Options(kFormatTIFF, 24), [](int, int) { return false; }), kImgAborted);
  EXPECT_FALSE(std::filesystem::exists(stopped));
  EXPECT_EQ(WriteImageFile(stopped, view, Options(kFormatTIFF, 16), nullptr), kImgInvalidBits);
}

TEST_F(TiffCodecTest, LargePicturesKeepLibtiffsStripLayoutAndEveryPixel) {
  // Each picture is larger than one block of rows, and strips of several rows
  // leave a short one at the end. libtiff's own copier, asked for the same compression and
  // rows per strip, must lay the file out byte for byte as we did.
  const std::vector<uint8_t> colour = TestPattern(1501, 1000, false, 3);
  const std::vector<uint8_t> grey = TestPattern(703, 6500, true, 4);
  std::vector<uint8_t> blackWhite = TestPattern(2403, 900, true, 5);
  for (uint8_t& v : blackWhite) v = v < 128 ? 0 : 255;
  const std::vector<uint8_t> bgr = SwapRedBlue(colour);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* pixels;  // R, G, B or grey
    int width, height;
    bool grey;
    SaveOptions options;
    const char* copierCompression;  // nullptr: lossy, not rewritten alike
  } cases[] = {
      {"colour", &colour, 1501, 1000, false, Options(kFormatTIFF, 24), "none"},
      {"grey samples", &grey, 703, 6500, true, Options(kFormatTIFF, 8, 0, 0, true), "none"},
      {"grey palette", &grey, 703, 6500, true, Options(kFormatTIFF, 8), "none"},
      {"bilevel samples", &blackWhite, 2403, 900, true, Options(kFormatTIFF, 1, 0, 0, true), "none"},
      {"group 4", &blackWhite, 2403, 900, true, Options(kFormatTIFFG4, 1, 0, 0), "g4"},
      {"jpeg", &colour, 1501, 1000, false, Options(kFormatTIFFJPEG, 24, 2), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "large.tif";
    const ImageView view = ViewOf(c.grey ? *c.pixels : bgr, c.width, c.height, c.grey);
    const std::vector<uint8_t> written = ExpectBlockWriterKeepsItsPromises(path, view, c.options);
    if (c.copierCompression) {
      const std::string info = Info(path);
      const size_t at = info.find("Rows/Strip: ");
      ASSERT_NE(at, std::string::npos) << info;
      const int rowsPerStrip = std::atoi(info.c_str() + at + 12);
      if (rowsPerStrip > 1) {
        EXPECT_NE(c.height % rowsPerStrip, 0);
      }
      const std::string copy = dir / "copy.tif";
      ASSERT_EQ(RunCommand("tiffcp -c " + std::string(c.copierCompression) + " -r " + std::to_string(rowsPerStrip) +
                           " " + Quote(path) + " " + Quote(copy)),
                0);
      EXPECT_TRUE(ReadBytes(copy) == written);
      EXPECT_EQ(MaxDifference(MagickRead(path, "", c.grey).data, *c.pixels), 0);
    } else {
      EXPECT_GT(Psnr(MagickRead(path).data, colour), 30);
    }
  }
}

TEST_F(TiffCodecTest, CompressedStripsCodedSideBySideKeepEveryByte) {
  // Compressed strips are coded on the thread team and handed to the file in
  // order: the file must be the one a strip-after-strip write gives (one
  // thread), and the one libtiff's own copier writes from an uncompressed
  // copy of the same rows with the same compression and rows per strip.
  const std::vector<uint8_t> colour = TestPattern(1501, 1001, false, 7);
  const std::vector<uint8_t> tallColour = TestPattern(123, 5001, false, 8);
  const std::vector<uint8_t> grey = TestPattern(703, 2600, true, 9);
  std::vector<uint8_t> blackWhite = TestPattern(2403, 2900, true, 10);
  for (uint8_t& v : blackWhite) v = v < 128 ? 0 : 255;
  const std::vector<uint8_t> small = TestPattern(40, 30, false, 11);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* pixels;  // R, G, B or grey
    int width, height;
    bool grey;
    SaveOptions options;
    const char* copier;  // tiffcp's compression for the same file; nullptr: none asked
  } cases[] = {
      {"jpeg colour, chroma halved", &colour, 1501, 1001, false, Options(kFormatTIFFJPEG, 24, 2), "jpeg"},
      {"jpeg colour, full chroma", &colour, 1501, 1001, false, Options(kFormatTIFFJPEG, 24, 0), nullptr},
      {"jpeg colour, tall and narrow", &tallColour, 123, 5001, false, Options(kFormatTIFFJPEG, 24, 60), "jpeg"},
      {"jpeg grey", &grey, 703, 2600, true, Options(kFormatTIFFJPEG, 8, 10), "jpeg"},
      {"jpeg grey of a colour view", &colour, 1501, 1001, false, Options(kFormatTIFFJPEG, 8, 10), nullptr},
      {"group 4", &blackWhite, 2403, 2900, true, Options(kFormatTIFFG4, 1, 0, 0), "g4"},
      {"group 4 dithered colour", &colour, 1501, 1001, false, Options(kFormatTIFFG4, 24, 0, 1), nullptr},
      {"jpeg, too small to share", &small, 40, 30, false, Options(kFormatTIFFJPEG, 24, 2), "jpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bgr = c.grey ? *c.pixels : SwapRedBlue(*c.pixels);
    const ImageView view = ViewOf(bgr, c.width, c.height, c.grey);
    const std::string path = dir / "strips.tif";
    ASSERT_EQ(WriteWithThreads(1, path, view, c.options), kImgSuccess);
    const std::vector<uint8_t> serial = ReadBytes(path);
    for (int threads : {2, 8}) {
      SCOPED_TRACE(threads);
      ASSERT_EQ(WriteWithThreads(threads, path, view, c.options), kImgSuccess);
      EXPECT_TRUE(ReadBytes(path) == serial) << "the bytes depend on the number of threads";
    }
    // libtiff reads every strip back without a complaint.
    const std::string info = CommandOutput("tiffinfo -D " + Quote(path) + " 2>&1 >/dev/null", true);
    EXPECT_EQ(info, "");
    const std::string header = Info(path);
    const size_t at = header.find("Rows/Strip: ");
    ASSERT_NE(at, std::string::npos) << header;
    const int rowsPerStrip = std::atoi(header.c_str() + at + 12);
    if (c.height > 100) {
      EXPECT_LT(rowsPerStrip, c.height);  // several strips, the last one short
      EXPECT_NE(c.height % rowsPerStrip, 0);
    }
    if (c.options.format == kFormatTIFFG4 && c.grey) {
      EXPECT_EQ(MaxDifference(MagickRead(path, "", true).data, *c.pixels), 0);
    } else if (c.options.format == kFormatTIFFJPEG) {
      const bool greyFile = c.grey || c.options.bitsPerPixel == 8;
      const std::vector<uint8_t> expected = c.grey || !greyFile ? *c.pixels : GreyOfRgb(*c.pixels);
      EXPECT_GT(Psnr(MagickRead(path, "", greyFile).data, expected), 30);
    }
    if (!c.copier) continue;
    const std::string copy = dir / "copy.tif";
    if (c.options.format == kFormatTIFFG4) {
      // Group 4 is lossless: the copier recompresses our file into the same file.
      ASSERT_EQ(RunCommand("tiffcp -c g4 -r " + std::to_string(rowsPerStrip) + " " + Quote(path) + " " + Quote(copy)),
                0);
      EXPECT_TRUE(ReadBytes(copy) == serial) << "the copier lays the file out otherwise";
      continue;
    }
    // JPEG: the copier codes an uncompressed file of the same rows at the
    // same quality and rows per strip. Its tags differ a little (it keeps
    // the source's), its tables and every strip must not.
    const std::string plain = dir / "plain.tif";
    ASSERT_EQ(WriteImageFile(plain, view, c.grey ? Options(kFormatTIFF, 8, 0, 0, true) : Options(kFormatTIFF, 24),
                             nullptr),
              kImgSuccess);
    const std::string quality = std::to_string(JpegQualityFromFactor(c.options.qualityFactor));
    ASSERT_EQ(RunCommand("tiffcp -c jpeg:" + quality + " -r " + std::to_string(rowsPerStrip) + " " + Quote(plain) + " " +
                         Quote(copy)),
              0);
    const TiffLayout ours = LayoutOf(path), theirs = LayoutOf(copy);
    EXPECT_FALSE(ours.tables.empty());
    EXPECT_EQ(ours.tables, theirs.tables);
    ASSERT_EQ(ours.strips.size(), static_cast<size_t>((c.height + rowsPerStrip - 1) / rowsPerStrip));
    ASSERT_EQ(ours.strips.size(), theirs.strips.size());
    const std::vector<uint8_t> copied = ReadBytes(copy);
    for (size_t k = 0; k < ours.strips.size(); ++k) {
      const auto [offset, length] = ours.strips[k];
      const auto [copyOffset, copyLength] = theirs.strips[k];
      ASSERT_EQ(length, copyLength) << "strip " << k;
      ASSERT_LE(offset + length, serial.size());
      ASSERT_LE(copyOffset + copyLength, copied.size());
      ASSERT_TRUE(std::equal(serial.begin() + offset, serial.begin() + offset + length, copied.begin() + copyOffset))
          << "strip " << k;
    }
  }
}

}  // namespace
}  // namespace rovane::test
