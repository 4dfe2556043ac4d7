// The reader of the scanner helper's PNM frames: conversions checked against
// hand-built frames, and every damaged or oversized header refused before
// anything is allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ScanFrame.h"

namespace rovane {
namespace {

std::vector<uint8_t> Bytes(const std::string& header, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> v(header.begin(), header.end());
  v.insert(v.end(), body.begin(), body.end());
  return v;
}

TEST(ScanFrame, GreyEightBitCopiesRows) {
  const auto data = Bytes("P5\n# comment\n3 2\n255\n", {1, 2, 3, 4, 5, 6});
  ScanFrame f;
  size_t used = 0;
  ASSERT_EQ(ParseScanFrame(data.data(), data.size(), &used, &f), FrameParse::kDone);
  EXPECT_EQ(used, data.size());
  EXPECT_TRUE(f.grey);
  EXPECT_EQ(f.width, 3);
  EXPECT_EQ(f.height, 2);
  EXPECT_EQ(std::vector<uint8_t>(f.pixels, f.pixels + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  FreeScanFrame(&f);
  EXPECT_EQ(f.pixels, nullptr);
}

TEST(ScanFrame, SixteenBitKeepsTheHighByte) {
  const auto data = Bytes("P5 2 1 65535\n", {0x12, 0x34, 0xfe, 0x01});
  ScanFrame f;
  size_t used = 0;
  ASSERT_EQ(ParseScanFrame(data.data(), data.size(), &used, &f), FrameParse::kDone);
  EXPECT_EQ(f.pixels[0], 0x12);
  EXPECT_EQ(f.pixels[1], 0xfe);
  FreeScanFrame(&f);
}

TEST(ScanFrame, ColourBecomesBlueGreenRed) {
  const auto data = Bytes("P6\n2 1\n65535\n", {10, 0, 20, 0, 30, 0, 40, 0, 50, 0, 60, 0});
  ScanFrame f;
  size_t used = 0;
  ASSERT_EQ(ParseScanFrame(data.data(), data.size(), &used, &f), FrameParse::kDone);
  EXPECT_FALSE(f.grey);
  EXPECT_EQ(std::vector<uint8_t>(f.pixels, f.pixels + 6), (std::vector<uint8_t>{30, 20, 10, 60, 50, 40}));
  FreeScanFrame(&f);
}

TEST(ScanFrame, OneBitSetIsBlack) {
  // Ten pixels need two bytes a row; the padding bits are ignored.
  const auto data = Bytes("P4\n10 2\n", {0b10100000, 0b01111111, 0b00000000, 0b11000000});
  ScanFrame f;
  size_t used = 0;
  ASSERT_EQ(ParseScanFrame(data.data(), data.size(), &used, &f), FrameParse::kDone);
  EXPECT_EQ(std::vector<uint8_t>(f.pixels, f.pixels + 20),
            (std::vector<uint8_t>{0, 255, 0, 255, 255, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255,
                                  0, 0}));
  FreeScanFrame(&f);
}

TEST(ScanFrame, TwoFramesBackToBack) {
  auto data = Bytes("P5 1 1 255\n", {7});
  const auto second = Bytes("P5 1 1 255\n", {9});
  data.insert(data.end(), second.begin(), second.end());
  ScanFrame f;
  size_t used = 0;
  ASSERT_EQ(ParseScanFrame(data.data(), data.size(), &used, &f), FrameParse::kDone);
  EXPECT_EQ(f.pixels[0], 7);
  FreeScanFrame(&f);
  ASSERT_EQ(ParseScanFrame(data.data() + used, data.size() - used, &used, &f), FrameParse::kDone);
  EXPECT_EQ(f.pixels[0], 9);
  FreeScanFrame(&f);
}

TEST(ScanFrame, EveryShortPrefixNeedsMore) {
  const auto data = Bytes("P6\n2 2\n255\n", std::vector<uint8_t>(12, 5));
  for (size_t n = 0; n < data.size(); ++n) {
    ScanFrame f;
    size_t used = 0;
    EXPECT_EQ(ParseScanFrame(data.data(), n, &used, &f), FrameParse::kNeedMore) << n;
    EXPECT_EQ(f.pixels, nullptr);
    EXPECT_EQ(used, 0u);
  }
}

TEST(ScanFrame, BadHeadersAreRefused) {
  const std::vector<std::string> bad{
      "P3\n1 1\n255\n",        // ASCII frames are not sent
      "Q5\n1 1\n255\n",        // not a PNM
      "P5\n0 1\n255\n",        // empty
      "P5\n1 0\n255\n",        // empty
      "P5\n1 1\n100\n",        // maxval neither 255 nor 65535
      "P5\n-1 1\n255\n",       // signs are not numbers
      "P5\n99999999999 1\n255\n",  // beyond 32 bits
      "P6\n1048577 1048577\n255\n",  // beyond any page
      "P52 1 255\n",           // no separator after the magic
      "P5\n1x 1\n255\n",       // garbage in a number
      "P5\n#" + std::string(1100, 'c') + "\n1 1\n255\n",  // a header without end
  };
  for (const std::string& header : bad) {
    const auto data = Bytes(header, std::vector<uint8_t>(16, 0));
    ScanFrame f;
    size_t used = 0;
    EXPECT_EQ(ParseScanFrame(data.data(), data.size(), &used, &f), FrameParse::kBad) << header;
    EXPECT_EQ(f.pixels, nullptr);
  }
}

TEST(ScanFrame, HugeAnnouncedSizeWaitsWithoutAllocating) {
  // 2^20 x 2^20 colour 16-bit: the body is never there, so nothing is taken.
  const auto data = Bytes("P6\n1048576 1048576\n65535\n", std::vector<uint8_t>(64, 0));
  ScanFrame f;
  size_t used = 0;
  EXPECT_EQ(ParseScanFrame(data.data(), data.size(), &used, &f), FrameParse::kNeedMore);
  EXPECT_EQ(f.pixels, nullptr);
}

// Frames as they come through a pipe: in pieces of any size, straight into
// the reader's own space, the next frame's bytes right behind.
FrameParse FeedInPieces(ScanFrameReader& reader, const std::vector<uint8_t>& bytes, size_t piece, size_t* taken,
                        ScanFrame* frame) {
  *taken = 0;
  while (*taken < bytes.size()) {
    uint8_t* at = nullptr;
    size_t room = 0;
    FrameParse r = reader.Space(&at, &room);
    if (r != FrameParse::kNeedMore) return r;
    const size_t n = std::min({room, piece, bytes.size() - *taken});
    std::memcpy(at, bytes.data() + *taken, n);
    *taken += n;
    r = reader.Commit(n, frame);
    if (r != FrameParse::kNeedMore) return r;
  }
  return FrameParse::kNeedMore;
}

// A frame of every kind with samples that tell their place, and the page it
// must give, worked out sample by sample.
struct Expected {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> pixels;
  size_t frameLength = 0;
};

uint8_t Sample(size_t x, size_t y, size_t c) { return static_cast<uint8_t>(x * 7 + y * 31 + c * 101); }

Expected MakeFrame(char kind, bool wide, size_t w, size_t h) {
  Expected e;
  const std::string header = std::string("P") + kind + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n" +
                             (kind == '4' ? "" : (wide ? "65535\n" : "255\n"));
  e.bytes.assign(header.begin(), header.end());
  for (size_t y = 0; y < h; ++y) {
    if (kind == '4') {
      std::vector<uint8_t> row((w + 7) / 8, 0);
      for (size_t x = 0; x < w; ++x) {
        const bool set = Sample(x, y, 0) & 1;
        if (set) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        e.pixels.push_back(set ? 0 : 255);
      }
      e.bytes.insert(e.bytes.end(), row.begin(), row.end());
      continue;
    }
    const size_t channels = kind == '6' ? 3 : 1;
    for (size_t x = 0; x < w; ++x) {
      for (size_t c = 0; c < channels; ++c) {
        e.bytes.push_back(Sample(x, y, c));
        if (wide) e.bytes.push_back(static_cast<uint8_t>(~Sample(x, y, c)));
      }
      for (size_t c = channels; c-- > 0;) e.pixels.push_back(Sample(x, y, c));
    }
  }
  e.frameLength = e.bytes.size();
  // The next frame's start follows at once and must be left alone.
  for (char c : std::string("P5\n1 1\n255\n\x07")) e.bytes.push_back(static_cast<uint8_t>(c));
  return e;
}

struct StreamCase {
  const char* name;
  char kind;
  bool wide;
  size_t width;
  size_t height;
};

class StreamedFrames : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamedFrames, AnyPiecesGiveThePageAndStopAtItsEnd) {
  const StreamCase& c = GetParam();
  const Expected e = MakeFrame(c.kind, c.wide, c.width, c.height);
  for (size_t piece : {size_t{1}, size_t{5}, size_t{4093}, size_t{1} << 20}) {
    ScanFrameReader reader;
    ScanFrame f;
    size_t taken = 0;
    ASSERT_EQ(FeedInPieces(reader, e.bytes, piece, &taken, &f), FrameParse::kDone) << piece;
    EXPECT_EQ(taken, e.frameLength) << piece;
    EXPECT_EQ(f.width, static_cast<int>(c.width));
    EXPECT_EQ(f.height, static_cast<int>(c.height));
    EXPECT_EQ(f.grey, c.kind != '6');
    ASSERT_TRUE(std::equal(e.pixels.begin(), e.pixels.end(), f.pixels)) << piece;
    FreeScanFrame(&f);
    // The same reader goes on with the frame behind.
    const std::vector<uint8_t> rest(e.bytes.begin() + static_cast<long>(taken), e.bytes.end());
    ASSERT_EQ(FeedInPieces(reader, rest, piece, &taken, &f), FrameParse::kDone) << piece;
    EXPECT_EQ(f.pixels[0], 7);
    FreeScanFrame(&f);
  }
}

// Widths around the sixteen pixels that colour rows are turned by at a time;
// rows of decoded kinds wider than one batch of rows.
INSTANTIATE_TEST_SUITE_P(Kinds, StreamedFrames,
                         ::testing::Values(StreamCase{"Colour1", '6', false, 1, 3},
                                           StreamCase{"Colour15", '6', false, 15, 4},
                                           StreamCase{"Colour17", '6', false, 17, 4},
                                           StreamCase{"Colour37", '6', false, 37, 29},
                                           StreamCase{"Colour16Bit", '6', true, 19, 5},
                                           StreamCase{"Grey8", '5', false, 41, 9},
                                           StreamCase{"Grey16Wide", '5', true, 3001, 97},
                                           StreamCase{"OneBit", '4', false, 13, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanFrame, PageBeyondTheFirstBlockComesWhole) {
  // 8200 x 8200 grey is more than the buffer's first 64 MiB: it grows while
  // its pages are faulted in ahead of the bytes.
  const size_t side = 8200;
  const std::string header = "P5\n8200 8200\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.resize(header.size() + side * side);
  for (size_t i = header.size(); i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  ScanFrameReader reader;
  ScanFrame f;
  size_t taken = 0;
  ASSERT_EQ(FeedInPieces(reader, bytes, 1 << 20, &taken, &f), FrameParse::kDone);
  EXPECT_EQ(taken, bytes.size());
  EXPECT_EQ(std::memcmp(f.pixels, bytes.data() + header.size(), side * side), 0);
  FreeScanFrame(&f);
}

TEST(ScanFrame, BadHeaderInPiecesIsRefusedAndTheReaderStartsAfresh) {
  ScanFrameReader reader;
  ScanFrame f;
  size_t taken = 0;
  EXPECT_EQ(FeedInPieces(reader, Bytes("P5\n4 x\n", {}), 1, &taken, &f), FrameParse::kBad);
  EXPECT_FALSE(reader.InFrame());
  EXPECT_EQ(FeedInPieces(reader, Bytes("P5 1 1 255\n", {9}), 1, &taken, &f), FrameParse::kDone);
  EXPECT_EQ(f.pixels[0], 9);
  FreeScanFrame(&f);
}

}  // namespace
}  // namespace rovane
