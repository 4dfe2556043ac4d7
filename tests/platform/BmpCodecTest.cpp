#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/ImageCodec.h"
#include "support/CodecTestTools.h"
#include "support/TestSupport.h"

namespace rovane::test {
namespace {

class BmpFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolAvailable("convert") || !ToolAvailable("ppmtobmp")) GTEST_SKIP() << "ImageMagick or netpbm missing";
    colour = dir / "colour.ppm";
    grey = dir / "grey.pgm";
    ASSERT_TRUE(WritePnm(colour, TestPicture(13, 7)));
    ASSERT_TRUE(WritePnm(grey, TestPicture(13, 7, true)));
  }
  // Makes a BMP with a shell command where $IN is the source and $OUT the BMP.
  std::string Make(const std::string& name, const std::string& command, const std::string& source) {
    const std::string out = dir / name;
    const std::string expanded = SubstitutePaths(command, {{"$IN", source}, {"$OUT", out}});
    EXPECT_EQ(RunCommand(expanded), 0) << expanded;
    return out;
  }
  ScratchDir dir;
  std::string colour, grey;
};

struct ToolCase {
  const char* name;
  const char* command;
  bool greySource;
  int format;
  int bits;
  bool grey;
  int tolerance;  // 16-bit channels widen to 8 bits by rounding, tools by bit copying
};

TEST_F(BmpFiles, ReadsWhatOtherToolsWriteAsTheyReadIt) {
  const ToolCase cases[] = {
      {"24-bit", "convert $IN BMP3:$OUT", false, kFormatBMP, 24, false, 0},
      {"24-bit v5 header", "convert $IN BMP:$OUT", false, kFormatBMP, 24, false, 0},
      {"8-bit palette", "convert $IN -colors 200 -type Palette BMP3:$OUT", false, kFormatBMP, 8, false, 0},
      {"8-bit rle", "convert $IN -colors 60 -type Palette -compress RLE BMP3:$OUT", false, kFormatBMP, 8, false, 0},
      {"4-bit palette", "convert $IN -colors 12 BMP3:$OUT", false, kFormatBMP, 4, false, 0},
      {"1-bit", "convert $IN -type Bilevel BMP3:$OUT", false, kFormatBMP, 1, true, 0},
      {"8-bit grey palette", "ppmtobmp -bpp=8 $IN > $OUT", true, kFormatBMP, 8, true, 0},
      {"16-bit 565", "convert $IN -define bmp:subtype=RGB565 BMP:$OUT", false, kFormatBMP, 16, false, 7},
      {"16-bit 555", "convert $IN -define bmp:subtype=RGB555 BMP:$OUT", false, kFormatBMP, 16, false, 7},
      {"32-bit fields", "convert $IN -alpha set BMP:$OUT", false, kFormatBMP, 32, false, 0},
      {"os2 24-bit", "convert $IN BMP2:$OUT", false, kFormatOS2BMP, 24, false, 0},
      {"os2 8-bit grey", "ppmtobmp -os2 -bpp=8 $IN > $OUT", true, kFormatOS2BMP, 8, true, 0},
      {"os2 4-bit", "convert $IN -colors 9 ppm:- | ppmtobmp -os2 -bpp=4 > $OUT", false, kFormatOS2BMP, 4, false, 0},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Make(std::string(c.name) + ".bmp", c.command, c.greySource ? grey : colour);
    const Decoded d = DecodeFile(file);
    ASSERT_EQ(d.code, kImgSuccess);
    EXPECT_EQ(d.info.format, c.format);
    EXPECT_EQ(d.info.bitsPerPixel, c.bits);
    EXPECT_EQ(d.info.grey, c.grey);
    EXPECT_EQ(d.info.width, 13);
    EXPECT_EQ(d.info.height, 7);
    EXPECT_LE(MaxDifference(d.Picture(), MagickRead(file)), c.tolerance);
  }
}

// A Windows BMP assembled by hand from its published layout.
struct BmpSpec {
  int width = 0;
  int height = 0;  // negative: top-down
  int bits = 8;
  uint32_t compression = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint8_t> data;      // pixel data as stored
};

void Put(std::vector<uint8_t>& v, uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

std::vector<uint8_t> Build(const BmpSpec& s) {
  std::vector<uint8_t> f;
  const uint32_t offset = 14 + 40 + 4 * static_cast<uint32_t>(s.palette.size());
  f.push_back('B');
  f.push_back('M');
  Put(f, offset + static_cast<uint32_t>(s.data.size()), 4);
  Put(f, 0, 4);
  Put(f, offset, 4);
  Put(f, 40, 4);
  Put(f, static_cast<uint32_t>(s.width), 4);
  Put(f, static_cast<uint32_t>(s.height), 4);
  Put(f, 1, 2);
  Put(f, static_cast<uint32_t>(s.bits), 2);
  Put(f, s.compression, 4);
  Put(f, static_cast<uint32_t>(s.data.size()), 4);
  Put(f, 2835, 4);  // 72 dpi
  Put(f, 3780, 4);  // 96 dpi
  Put(f, static_cast<uint32_t>(s.palette.size()), 4);
  Put(f, 0, 4);
  for (uint32_t rgb : s.palette) Put(f, rgb, 4);  // stored B, G, R, 0
  f.insert(f.end(), s.data.begin(), s.data.end());
  return f;
}

TEST(BmpReader, TopDownRowsComeOutTopDown) {
  BmpSpec s{2, -2, 24, 0, {}, {}};
  // Stored top row first: red, green / blue, white (B, G, R bytes, rows padded to 4).
  s.data = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
  const Decoded d = DecodeBytes(Build(s));
  ASSERT_EQ(d.code, kImgSuccess);
  EXPECT_EQ(d.pixels, (std::vector<uint8_t>{0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255}));
  EXPECT_EQ(d.info.xResolution, 72);
  EXPECT_EQ(d.info.yResolution, 96);
  s.height = 2;  // the same bytes bottom-up: rows swap
  const Decoded b = DecodeBytes(Build(s));
  ASSERT_EQ(b.code, kImgSuccess);
  EXPECT_EQ(b.pixels, (std::vector<uint8_t>{255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0}));
}

TEST(BmpReader, PaletteKindsDecideGreyOrColour) {
  // An inverted grey palette is still grey; the pixels take the entries' levels.
  BmpSpec inverted{4, 1, 8, 0, {}, {0, 1, 254, 255}};
  for (int i = 0; i < 256; ++i) inverted.palette.push_back(0x010101u * static_cast<uint32_t>(255 - i));
  Decoded d = DecodeBytes(Build(inverted));
  ASSERT_EQ(d.code, kImgSuccess);
  EXPECT_TRUE(d.info.grey);
  EXPECT_EQ(d.pixels, (std::vector<uint8_t>{255, 254, 1, 0}));

  // A 1-bit picture with a coloured pair of entries is shown in grey (luminance).
  BmpSpec twoColours{3, 1, 1, 0, {0xFF0000, 0x0000FF}, {0b01000000, 0, 0, 0}};
  d = DecodeBytes(Build(twoColours));
  ASSERT_EQ(d.code, kImgSuccess);
  EXPECT_TRUE(d.info.grey);
  EXPECT_EQ(d.pixels, (std::vector<uint8_t>{76, 29, 76}));

  // One coloured entry makes a palette picture colour.
  BmpSpec mixed{2, 1, 8, 0, {0x000000, 0x808080, 0x10FF20}, {2, 1, 0, 0}};
  d = DecodeBytes(Build(mixed));
  ASSERT_EQ(d.code, kImgSuccess);
  EXPECT_FALSE(d.info.grey);
  EXPECT_EQ(d.pixels, (std::vector<uint8_t>{0x20, 0xFF, 0x10, 0x80, 0x80, 0x80}));
}

TEST(BmpReader, RunLengthEscapesOfBothDepths) {
  // RLE8, 5 x 3 bottom-up: row 0 a run of three 1s and a literal (2, 3, 9)
  // whose last pixel falls off the row; row 1 skipped by a move of (1, 1) that
  // lands on x = 1 of row 2; there one 3, then the end mark.
  BmpSpec rle8{5, 3, 8, 1, {0x000000, 0x111111, 0x222222, 0x333333}, {}};
  rle8.data = {3, 1, 0, 3, 2, 3, 9, 0, 0, 0, 0, 2, 1, 1, 1, 3, 0, 1};
  Decoded d = DecodeBytes(Build(rle8));
  ASSERT_EQ(d.code, kImgSuccess);
  EXPECT_TRUE(d.info.grey);
  EXPECT_EQ(d.pixels, (std::vector<uint8_t>{0, 0x33, 0, 0, 0,  // top row: file row 2
                                            0, 0, 0, 0, 0,     //
                                            0x11, 0x11, 0x11, 0x22, 0x33}));
  // RLE4, 6 x 1: a run of 4 alternating 1, 2; a literal (3, 1, 0) cut at the row's end; end.
  BmpSpec rle4{6, 1, 4, 2, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}, {4, 0x12, 0, 3, 0x31, 0x00, 0, 1}};
  d = DecodeBytes(Build(rle4));
  ASSERT_EQ(d.code, kImgSuccess);
  EXPECT_FALSE(d.info.grey);
  const uint8_t red[3] = {0, 0, 255}, green[3] = {0, 255, 0}, blue[3] = {255, 0, 0};
  const uint8_t* expect[6] = {red, green, red, green, blue, red};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(0, std::memcmp(&d.pixels[3 * x], expect[x], 3)) << x;
}

TEST(BmpReader, RefusesBrokenAndUnsupportedHeaders) {
  BmpSpec ok{2, 2, 24, 0, {}, std::vector<uint8_t>(16, 0)};
  ASSERT_EQ(DecodeBytes(Build(ok)).code, kImgSuccess);
  struct Case {
    const char* name;
    void (*edit)(BmpSpec&);
    int code;
  } cases[] = {
      {"zero width", [](BmpSpec& s) { s.width = 0; }, kImgInvalidFormat},
      {"zero height", [](BmpSpec& s) { s.height = 0; }, kImgInvalidFormat},
      {"odd depth", [](BmpSpec& s) { s.bits = 7; }, kImgInvalidFormat},
      {"rle8 at 24 bits", [](BmpSpec& s) { s.compression = 1; }, kImgInvalidFormat},
      {"unknown compression", [](BmpSpec& s) { s.compression = 99; }, kImgInvalidFormat},
      {"embedded jpeg", [](BmpSpec& s) { s.compression = 4; }, kImgUnsupportedSubtype},
      {"4 billion pixels wide", [](BmpSpec& s) { s.width = 0x7FFFFFFF; }, kImgReadError},
      {"huge both ways", [](BmpSpec& s) { s.width = s.height = 100000; }, kImgReadError},
  };
  for (const Case& c : cases) {
    BmpSpec s = ok;
    c.edit(s);
    EXPECT_EQ(DecodeBytes(Build(s)).code, c.code) << c.name;
  }
}

TEST_F(BmpFiles, TruncatedFilesFailCleanly) {
  const std::string files[] = {
      Make("t24.bmp", "convert $IN BMP3:$OUT", colour),
      Make("t8.bmp", "convert $IN -colors 100 -type Palette BMP3:$OUT", colour),
      Make("trle.bmp", "convert $IN -colors 30 -type Palette -compress RLE BMP3:$OUT", colour),
      Make("t16.bmp", "convert $IN -define bmp:subtype=RGB565 BMP:$OUT", colour),
      Make("tos2.bmp", "convert $IN BMP2:$OUT", colour),
  };
  for (const std::string& file : files) {
    const std::vector<uint8_t> whole = ReadBytes(file);
    const Decoded full = DecodeBytes(whole);
    ASSERT_EQ(full.code, kImgSuccess) << file;
    // A cut file fails, unless all it lost was the last row's padding or the
    // end mark: then it gives the whole picture.
    for (size_t cut = 2; cut < whole.size(); cut += (cut < 140 ? 1 : 7)) {
      const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
      const Decoded d = DecodeBytes(part);
      if (d.code == kImgSuccess) {
        EXPECT_EQ(d.pixels, full.pixels) << file << " cut at " << cut;
        EXPECT_GE(cut + 8, whole.size());
      } else {
        EXPECT_TRUE(d.code == kImgReadError || d.code == kImgInvalidFormat)
            << file << " cut at " << cut << ": " << d.code;
      }
    }
  }
}

TEST(BmpReader, BandCallbackCanStopTheRead) {
  BmpSpec s{1, 40, 8, 0, {0x000000}, std::vector<uint8_t>(160, 0)};
  const std::vector<uint8_t> bytes = Build(s);
  MemoryInputStream in(bytes.data(), bytes.size());
  int code = 0;
  auto decoder = OpenDecoder(in, code);
  ASSERT_TRUE(decoder);
  ImageInfo info;
  ASSERT_EQ(decoder->ReadHeader(info), kImgSuccess);
  std::vector<uint8_t> pixels(40);
  std::vector<int> bands;
  EXPECT_EQ(decoder->Decode(pixels.data(), 1,
                            [&](int done, int total) {
                              bands.push_back(done);
                              EXPECT_EQ(total, 40);
                              return done < 32;
                            }),
            kImgAborted);
  EXPECT_EQ(bands, (std::vector<int>{16, 32}));
}

// ------------------------------------------------------------------ writing

// The test picture as B, G, R (or grey) bytes.
std::vector<uint8_t> ViewBytes(const PnmImage& img) { return img.channels == 3 ? SwapRedBlue(img.data) : img.data; }

double MeanDifference(const PnmImage& a, const PnmImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c) sum += std::abs(a.At(x, y, c) - b.At(x, y, c));
  return sum / (3.0 * a.width * a.height);
}

class BmpWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolAvailable("convert") || !ToolAvailable("identify")) GTEST_SKIP() << "ImageMagick missing";
  }
  ScratchDir dir;
};

TEST_F(BmpWriter, TrueColourAndGreyAreReadBackExactlyByImageMagick) {
  const PnmImage colour = TestPicture(21, 9), grey = TestPicture(21, 9, true);
  const std::vector<uint8_t> cb = ViewBytes(colour), gb = ViewBytes(grey);
  struct Case {
    const char* name;
    int format, bits;
    bool grey;
    const char* magick;  // the format name identify reports
  } cases[] = {
      {"windows 24", kFormatBMP, 24, false, "BMP3"},
      {"windows grey at 8", kFormatBMP, 8, true, "BMP3"},
      {"windows grey widened to 24", kFormatBMP, 24, true, "BMP3"},
      {"os2 24", kFormatOS2BMP, 24, false, "BMP2"},
      {"os2 grey at 8", kFormatOS2BMP, 8, true, "BMP2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / (std::string(c.name) + ".bmp");
    SaveOptions o;
    o.format = c.format;
    o.bitsPerPixel = c.bits;
    ASSERT_EQ(WriteImageFile(path, ViewOf(c.grey ? gb : cb, 21, 9, c.grey), o, nullptr), kImgSuccess);
    EXPECT_EQ(MaxDifference(MagickRead(path), c.grey ? grey : colour), 0);
    const std::string info = dir / "identify.txt";
    ASSERT_EQ(RunCommand("identify -format '%m %z' " + Quote(path) + " > " + Quote(info)), 0);
    std::ifstream f(info);
    std::string magick;
    f >> magick;
    EXPECT_EQ(magick, c.magick);
    // Our own reader agrees, and tells the two kinds apart.
    const Decoded d = DecodeFile(path);
    ASSERT_EQ(d.code, kImgSuccess);
    EXPECT_EQ(d.info.format, c.format);
    EXPECT_EQ(d.info.bitsPerPixel, c.bits);
  }
}

TEST_F(BmpWriter, PaletteDepthsStayCloseToTheColourPicture) {
  // A smooth picture: reduced colours must stay near it on average.
  PnmImage smooth{48, 32, 3, {}};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      smooth.data.push_back(static_cast<uint8_t>(x * 5));
      smooth.data.push_back(static_cast<uint8_t>(y * 8));
      smooth.data.push_back(static_cast<uint8_t>(128 + (x - y)));
    }
  const std::vector<uint8_t> bytes = ViewBytes(smooth);
  struct Case {
    int format, bits, dithering;
    double meanLimit;
  } cases[] = {
      {kFormatBMP, 8, 0, 4.0},  {kFormatBMP, 8, 1, 5.0},    {kFormatBMP, 4, 1, 20.0},
      {kFormatBMP, 4, 5, 20.0}, {kFormatOS2BMP, 8, 5, 5.0}, {kFormatOS2BMP, 4, 0, 25.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " at " << c.bits << " dithering " << c.dithering);
    const std::string path = dir / "pal.bmp";
    SaveOptions o;
    o.format = c.format;
    o.bitsPerPixel = c.bits;
    o.dithering = c.dithering;
    ASSERT_EQ(WriteImageFile(path, ViewOf(bytes, 48, 32, false), o, nullptr), kImgSuccess);
    const std::vector<uint8_t> file = ReadBytes(path);
    const size_t bitsAt = c.format == kFormatBMP ? 28 : 24;
    EXPECT_EQ(file[bitsAt], c.bits);
    const PnmImage back = MagickRead(path);
    ASSERT_EQ(back.width, 48);
    EXPECT_LT(MeanDifference(back, smooth), c.meanLimit);
  }
}

TEST_F(BmpWriter, FewColoursAndBlackAndWhiteSurviveExactly) {
  // Nine colours fit 4 bits: kept exactly. A black-and-white grey picture at 1 bit too.
  PnmImage nine{9, 4, 3, {}}, bw{10, 3, 1, {}};
  for (int i = 0; i < 36; ++i) {
    const int k = i % 9;
    nine.data.insert(nine.data.end(), {uint8_t(k * 28), uint8_t(255 - k * 20), uint8_t(k * k * 3)});
  }
  for (int i = 0; i < 30; ++i) bw.data.push_back((i * 7) % 3 ? 255 : 0);
  const std::vector<uint8_t> nb = ViewBytes(nine), bb = ViewBytes(bw);
  for (int format : {kFormatBMP, kFormatOS2BMP}) {
    const std::string a = dir / "nine.bmp", b = dir / "bw.bmp";
    SaveOptions o;
    o.format = format;
    o.bitsPerPixel = 4;
    ASSERT_EQ(WriteImageFile(a, ViewOf(nb, 9, 4, false), o, nullptr), kImgSuccess);
    EXPECT_EQ(MaxDifference(MagickRead(a), nine), 0);
    o.bitsPerPixel = 1;
    ASSERT_EQ(WriteImageFile(b, ViewOf(bb, 10, 3, true), o, nullptr), kImgSuccess);
    EXPECT_EQ(MaxDifference(MagickRead(b), bw), 0);
  }
}

TEST_F(BmpWriter, LargePicturesComeOutBottomUpWithPaddedRows) {
  // Larger than one block of rows, with widths that leave padding at the end
  // of each row.
  const PnmImage colour = TestPicture(1499, 1000), grey = TestPicture(1003, 5000, true);
  PnmImage blackWhite = TestPicture(2403, 900, true);
  for (uint8_t& v : blackWhite.data) v = v < 128 ? 0 : 255;
  const std::vector<uint8_t> cb = ViewBytes(colour), gb = ViewBytes(grey), bb = ViewBytes(blackWhite);
  struct Case {
    const char* name;
    const PnmImage* picture;
    const std::vector<uint8_t>* bytes;
    int format, bits;
  } cases[] = {
      {"windows 24", &colour, &cb, kFormatBMP, 24},
      {"windows grey at 8", &grey, &gb, kFormatBMP, 8},
      {"windows grey widened to 24", &grey, &gb, kFormatBMP, 24},
      {"os2 black and white at 1", &blackWhite, &bb, kFormatOS2BMP, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "large.bmp";
    SaveOptions o;
    o.format = c.format;
    o.bitsPerPixel = c.bits;
    const PnmImage& p = *c.picture;
    const std::vector<uint8_t> written =
        ExpectBlockWriterKeepsItsPromises(path, ViewOf(*c.bytes, p.width, p.height, p.channels == 1), o);
    EXPECT_EQ(MaxDifference(MagickRead(path), p), 0);
    if (c.format == kFormatBMP && c.bits == 24) {
      // netpbm writes the same rows; only the headers' optional fields differ.
      PnmImage rgb = p;
      if (p.channels == 1) {
        rgb.channels = 3;
        rgb.data.clear();
        for (uint8_t v : p.data) rgb.data.insert(rgb.data.end(), {v, v, v});
      }
      const std::string ppm = dir / "same.ppm", other = dir / "netpbm.bmp";
      ASSERT_TRUE(WritePnm(ppm, rgb));
      ASSERT_EQ(RunCommand("ppmtobmp -windows -bpp=24 " + Quote(ppm) + " > " + Quote(other) + " 2>/dev/null"), 0);
      const std::vector<uint8_t> theirs = ReadBytes(other);
      ASSERT_EQ(theirs.size(), written.size());
      EXPECT_TRUE(std::equal(written.begin() + 54, written.end(), theirs.begin() + 54));
    }
  }
}

TEST_F(BmpWriter, RefusesWhatTheFormatCannotHold) {
  std::vector<uint8_t> px(3, 0);
  SaveOptions o;
  o.format = kFormatBMP;
  o.bitsPerPixel = 16;
  EXPECT_EQ(WriteImageFile(dir / "a.bmp", ViewOf(px, 1, 1, false), o, nullptr), kImgInvalidBits);
  // OS/2 1.x sizes are 16-bit: a wider picture is refused before anything is read.
  o.format = kFormatOS2BMP;
  o.bitsPerPixel = 24;
  ImageView wide = ViewOf(px, 70000, 1, false);
  EXPECT_EQ(WriteImageFile(dir / "b.bmp", wide, o, nullptr), kImgInvalidSize);
  EXPECT_FALSE(std::filesystem::exists(dir / "b.bmp"));
  // An aborted write leaves no file behind.
  std::vector<uint8_t> tall(40, 9);
  o.format = kFormatBMP;
  o.bitsPerPixel = 8;
  EXPECT_EQ(WriteImageFile(dir / "c.bmp", ViewOf(tall, 1, 40, true), o, [](int done, int) { return done < 16; }),
            kImgAborted);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace rovane::test
