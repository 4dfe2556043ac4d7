// The PNG writer deflates blocks of rows side by side and joins them into one
// zlib stream: the file must be valid to the byte (chunk CRCs, one stream with
// its Adler-32), hold exactly the pixels written, as libpng and ImageMagick
// read them, and not depend on the number of threads.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/CodecTestTools.h"
#include "support/TestSupport.h"

namespace rovane::test {
namespace {

uint32_t BigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Walks the chunks of a PNG file, checking every CRC; returns the IDAT data
// joined, or records a failure.
std::vector<uint8_t> ImageDataOf(const std::vector<uint8_t>& file) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> data;
  if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) {
    ADD_FAILURE() << "no PNG signature";
    return data;
  }
  size_t pos = 8;
  bool ended = false;
  while (pos + 12 <= file.size() && !ended) {
    const uint32_t length = BigEndian(&file[pos]);
    if (pos + 12 + length > file.size()) break;
    const std::string type(file.begin() + pos + 4, file.begin() + pos + 8);
    const uLong crc = crc32(0, &file[pos + 4], 4 + length);
    EXPECT_EQ(crc, BigEndian(&file[pos + 8 + length])) << type << " at " << pos;
    if (type == "IDAT") data.insert(data.end(), file.begin() + pos + 8, file.begin() + pos + 8 + length);
    ended = type == "IEND";
    pos += 12 + length;
  }
  EXPECT_TRUE(ended && pos == file.size()) << "the chunks do not end with IEND at the end of the file";
  return data;
}

// Inflates the image data as one zlib stream, which must end exactly where
// the data ends, with its Adler-32 right, and give `rawBytes` bytes.
void ExpectOneZlibStream(const std::vector<uint8_t>& file, size_t rawBytes) {
  const std::vector<uint8_t> stream = ImageDataOf(file);
  ASSERT_GE(stream.size(), 6u);
  std::vector<uint8_t> raw(rawBytes + 1);
  uLongf rawSize = raw.size();
  uLong consumed = stream.size();
  EXPECT_EQ(uncompress2(raw.data(), &rawSize, stream.data(), &consumed), Z_OK);
  EXPECT_EQ(rawSize, rawBytes);
  EXPECT_EQ(consumed, stream.size()) << "bytes after the end of the stream";
}

enum class Source { Colour, Grey, ColourWithAlpha, GreyWithAlpha };

struct Case {
  const char* name;
  int width, height;
  Source source;
  int bits;  // of the file written
};

TEST(PngParallelWrite, OneValidStreamWithTheSamePixelsAndBytesForAnyThreadCount) {
  // Single pixels, rows and columns; odd sizes of one block and of several;
  // rows longer than a block's data and than deflate's window; palettes.
  const Case cases[] = {
      {"1x1 colour", 1, 1, Source::Colour, 24},
      {"45x1 grey", 45, 1, Source::Grey, 8},
      {"1x45 colour", 1, 45, Source::Colour, 24},
      {"37x23 colour from colour and alpha", 37, 23, Source::ColourWithAlpha, 24},
      {"1001x701 colour", 1001, 701, Source::Colour, 24},
      {"1001x701 colour from colour and alpha", 1001, 701, Source::ColourWithAlpha, 24},
      {"1203x997 grey", 1203, 997, Source::Grey, 8},
      {"1203x997 grey from grey and alpha", 1203, 997, Source::GreyWithAlpha, 8},
      {"999x601 grey written as colour", 999, 601, Source::Grey, 24},
      {"3001x211 palette of 256", 3001, 211, Source::Colour, 8},
      {"2999x803 palette of 16", 2999, 803, Source::Colour, 4},
      {"4001x517 palette of 2", 4001, 517, Source::Grey, 1},
      {"40001x13 colour, rows past a block", 40001, 13, Source::Colour, 24},
      {"12001x37 grey, rows past the window", 12001, 37, Source::Grey, 8},
  };
  const bool magick = ToolAvailable("convert") && ToolAvailable("compare") && ToolAvailable("identify");
  const bool netpbm = ToolAvailable("pngtopnm");
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool greySource = c.source == Source::Grey || c.source == Source::GreyWithAlpha;
    const std::vector<uint8_t> pattern = TestPattern(c.width, c.height, greySource, 11);
    // What is written: the pattern, or the pixels of a file with alpha as
    // they are read (the alpha dropped).
    std::vector<uint8_t> pixels;
    if (c.source == Source::Colour || c.source == Source::Grey) {
      pixels = greySource ? pattern : SwapRedBlue(pattern);
    } else {
      const std::string plain = dir / "plain.pnm";
      ASSERT_TRUE(WritePnm(plain, c.width, c.height, pattern, greySource));
      const std::string withAlpha = dir / "alpha.png";
      ASSERT_EQ(RunCommand("convert " + Quote(plain) + " \\( +clone -channel R -separate -negate \\) -alpha off " +
                           "-compose CopyOpacity -composite " + (greySource ? "PNG:" : "PNG32:") + Quote(withAlpha)),
                0);
      const std::vector<uint8_t> header = ReadBytes(withAlpha);
      ASSERT_GT(header.size(), 26u);
      ASSERT_EQ(header[25], greySource ? 4 : 6) << "the source has no alpha channel";
      const Decoded read = DecodeFile(withAlpha);
      ASSERT_EQ(read.code, kImgSuccess);
      ASSERT_EQ(read.info.grey, greySource);
      ASSERT_EQ(read.pixels, greySource ? pattern : SwapRedBlue(pattern));
      pixels = read.pixels;
    }
    const ImageView view = ViewOf(pixels, c.width, c.height, greySource);
    const SaveOptions options = Options(kFormatPNG, c.bits, 0, 0);
    const std::string path = dir / "out.png";

    std::vector<uint8_t> first;
    for (int threads : {1, 2, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      ASSERT_EQ(WriteWithThreads(threads, path, view, options), kImgSuccess);
      const std::vector<uint8_t> bytes = ReadBytes(path);
      if (first.empty()) {
        first = bytes;
      } else {
        EXPECT_TRUE(bytes == first) << "the bytes depend on the number of threads";
      }
    }
    const int pixelBits = c.bits == 24 ? 24 : c.bits;
    const size_t rowBytes = (static_cast<size_t>(c.width) * pixelBits + 7) / 8;
    ExpectOneZlibStream(first, static_cast<size_t>(c.height) * (rowBytes + 1));

    // libpng (through our reader and through netpbm) and ImageMagick read
    // the same pixels: those written when nothing is reduced, else the
    // palette's.
    const Decoded back = DecodeFile(path);
    ASSERT_EQ(back.code, kImgSuccess);
    ASSERT_EQ(back.info.width, c.width);
    ASSERT_EQ(back.info.height, c.height);
    const bool lossless = c.bits == 24 || (c.bits == 8 && greySource);
    if (lossless) {
      Decoded expected;
      expected.info = back.info;
      expected.info.grey = greySource;
      expected.pixels = pixels;
      EXPECT_TRUE(back.Rgb() == expected.Rgb()) << "the pixels read back differ from those written";
    }
    const PnmImage truth = back.Picture();
    const std::string truthPath = dir / "truth.pnm";
    ASSERT_TRUE(WritePnm(truthPath, truth));
    if (netpbm) {
      const PnmImage viaNetpbm = PnmFromCommand("pngtopnm " + Quote(path));
      EXPECT_EQ(MaxDifference(viaNetpbm, truth), 0) << "pngtopnm reads other pixels";
    }
    // ImageMagick's policy here caps a side at 16K pixels.
    if (magick && c.width <= 16000) {
      EXPECT_EQ(CommandOutput("identify -format '%w %h %m' " + Quote(path)),
                std::to_string(c.width) + " " + std::to_string(c.height) + " PNG");
      EXPECT_EQ(CountDifferentPixels(truthPath, path), "0");
    }
  }
}

// A picture of several blocks keeps what a block writer promises: progress
// every 16 rows, the older file left whole by a stop or a full disk.
TEST(PngParallelWrite, KeepsTheBlockWritersPromises) {
  const int width = 1203, height = 1771;
  const std::vector<uint8_t> pixels = SwapRedBlue(TestPattern(width, height, false, 5));
  ScratchDir dir;
  const std::vector<uint8_t> written =
      ExpectBlockWriterKeepsItsPromises(dir / "big.png", ViewOf(pixels, width, height, false), Options(kFormatPNG, 24));
  ExpectOneZlibStream(written, static_cast<size_t>(height) * (3 * width + 1));
}

// The blocks' own code tables and the flushes between them cost little: the
// file stays within a few per cent of libpng's single stream (netpbm's
// pnmtopng, with libpng's default compression and filters).
TEST(PngParallelWrite, FileStaysNearTheSizeOfOneStream) {
  if (!ToolAvailable("pnmtopng")) GTEST_SKIP() << "netpbm's pnmtopng is not installed";
  ScratchDir dir;
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "colour");
    const int width = 1601, height = 1203;
    const std::vector<uint8_t> pattern = TestPattern(width, height, grey, 3);
    const std::string pnm = dir / "in.pnm";
    ASSERT_TRUE(WritePnm(pnm, width, height, pattern, grey));
    const std::string peer = dir / "peer.png";
    ASSERT_EQ(RunCommand("pnmtopng " + Quote(pnm) + " > " + Quote(peer)), 0);
    const std::string ours = dir / "ours.png";
    ASSERT_EQ(WriteWithThreads(8, ours, ViewOf(grey ? pattern : SwapRedBlue(pattern), width, height, grey),
                               Options(kFormatPNG, grey ? 8 : 24)),
              kImgSuccess);
    const double ratio = static_cast<double>(ReadBytes(ours).size()) / static_cast<double>(ReadBytes(peer).size());
    EXPECT_LT(ratio, 1.03);
    EXPECT_GT(ratio, 0.90);  // not smaller by much either: the same filters and level
  }
}

}  // namespace
}  // namespace rovane::test
