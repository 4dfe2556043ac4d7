// The reader of the scanner helper's PNM frames: conversions checked against
// hand-built frames, and every damaged or oversized header refused before
// anything is allocated.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace rovane
