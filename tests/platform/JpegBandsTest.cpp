// The JPEG writer's bands, compressed side by side and joined, must give the
// very bytes of one libjpeg stream over the whole picture.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE first
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

extern "C" {
#include <jpeglib.h>
}

#include "platform/LibraryCodecs.h"
#include "support/CodecTestTools.h"
#include "support/TestSupport.h"

namespace rovane::test {
namespace {

enum class Content { Random, Flat, Pattern };

std::vector<uint8_t> Picture(Content content, int width, int height, bool grey, unsigned seed = 7) {
  const size_t n = static_cast<size_t>(width) * height * (grey ? 1 : 3);
  switch (content) {
    case Content::Random: {
      std::mt19937 rng(seed);
      std::vector<uint8_t> out(n);
      for (auto& v : out) v = static_cast<uint8_t>(rng() >> 24);
      return out;
    }
    case Content::Flat: return std::vector<uint8_t>(n, 200);
    case Content::Pattern: return TestPattern(width, height, grey, seed);
  }
  return {};
}

std::vector<uint8_t> OneStream(const ImageView& view, const SaveOptions& options) {
  MemoryOutputStream out;
  EXPECT_EQ(codec_detail::EncodeJpegOneStream(out, view, options, nullptr), kImgSuccess);
  return out.Data();
}

std::vector<uint8_t> InBands(const ImageView& view, const SaveOptions& options, int bandRows, int threads,
                             std::vector<int>* progress = nullptr) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  MemoryOutputStream out;
  const int code = codec_detail::EncodeJpegInBands(
      out, view, options,
      [&](int done, int total) {
        EXPECT_EQ(total, view.height);
        if (progress) progress->push_back(done);
        return true;
      },
      bandRows);
  omp_set_num_threads(before);
  EXPECT_EQ(code, kImgSuccess);
  return out.Data();
}

TEST(JpegBands, GiveTheBytesOfOneStreamForAnyThreadCount) {
  struct Size {
    int width, height;
  };
  // Odd widths, heights that cut MCU rows and bands, exactly one band and one
  // band and a row, single rows and columns.
  const Size sizes[] = {{1, 1},   {1, 45},  {45, 1},  {37, 23},  {17, 16},
                        {17, 17}, {16, 32}, {33, 33}, {101, 64}, {203, 97}};
  struct Setting {
    const char* name;
    bool greyView;
    int bits;
    int quality;  // the quality factor: 0 gives full chroma, 2 the best quality, 255 the smallest file
    int resolution;
  };
  const Setting settings[] = {
      {"grey", true, 8, 10, 0},
      {"grey, smallest", true, 8, 255, 300},
      {"colour 4:4:4", false, 24, 0, 0},
      {"colour 4:2:0 best", false, 24, 2, 0},
      {"colour 4:2:0", false, 24, 10, 72},
      {"colour 4:2:0 smallest", false, 24, 255, 0},
      {"colour to grey", false, 8, 20, 0},
      {"grey to colour", true, 24, 10, 0},
      {"grey to colour 4:4:4", true, 24, 0, 600},
  };
  for (const Size& size : sizes)
    for (const Setting& setting : settings)
      for (Content content : {Content::Random, Content::Flat, Content::Pattern}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " + setting.name + " " +
                     std::to_string(static_cast<int>(content)));
        const std::vector<uint8_t> pixels = Picture(content, size.width, size.height, setting.greyView);
        ImageView view = ViewOf(pixels, size.width, size.height, setting.greyView);
        view.xResolution = view.yResolution = setting.resolution;
        const SaveOptions options = Options(kFormatJPEG, setting.bits, setting.quality);
        const std::vector<uint8_t> expected = OneStream(view, options);
        ASSERT_GT(expected.size(), 4u);
        for (int bandRows : {16, 32})
          for (int threads : {1, 2, 8}) {
            SCOPED_TRACE("bands of " + std::to_string(bandRows) + " rows, " + std::to_string(threads) + " threads");
            std::vector<int> progress;
            ASSERT_EQ(InBands(view, options, bandRows, threads, &progress), expected);
            std::vector<int> everySixteenRows;
            for (int done = 16; done <= size.height; done += 16) everySixteenRows.push_back(done);
            if (size.height % 16) everySixteenRows.push_back(size.height);
            EXPECT_EQ(progress, everySixteenRows);
          }
      }
}

// The last byte of the coded data is filled with 1-bits; when it ends up
// 0xFF, a zero byte follows it like any other 0xFF. Among the seeds, the first
// picture whose single stream ends so.
TEST(JpegBands, AFilledLastByteOfAllOnesIsStuffedToo) {
  const int width = 16, height = 32;
  const SaveOptions options = Options(kFormatJPEG, 8, 40);
  bool found = false;
  for (unsigned seed = 1; seed < 20000 && !found; ++seed) {
    const std::vector<uint8_t> pixels = Picture(Content::Random, width, height, true, seed);
    const ImageView view = ViewOf(pixels, width, height, true);
    const std::vector<uint8_t> expected = OneStream(view, options);
    const uint8_t ending[] = {0xFF, 0x00, 0xFF, 0xD9};
    if (expected.size() < 8 || std::memcmp(expected.data() + expected.size() - 4, ending, 4) != 0) continue;
    found = true;
    SCOPED_TRACE(seed);
    for (int threads : {1, 2}) EXPECT_EQ(InBands(view, options, 16, threads), expected);
  }
  EXPECT_TRUE(found) << "no picture among the seeds ends in a stuffed 0xFF";
}

// A picture large enough for the codec to take the bands by itself when it has
// threads: the same file as on one thread (one stream), progress every 16 rows,
// a stop or a full disk leaving the older file, and djpeg reading back the
// picture.
TEST(JpegBands, TheCodecUsesThemForLargePicturesAndKeepsItsPromises) {
  // Where the configure-time check found no matching private header, the
  // single stream writes every file.
  EXPECT_EQ(codec_detail::JpegBandsInUse(), codec_detail::JpegBandsBuiltFor()[0] != '\0');
  ScratchDir dir;
  struct Case {
    const char* name;
    bool grey;
    int bits;
    int quality;
    double minPsnr;  // halved chroma loses the pattern's sprinkled noise
  } cases[] = {
      {"colour.jpg", false, 24, 10, 30.0}, {"full-chroma.jpg", false, 24, 0, 38.0}, {"grey.jpg", true, 8, 10, 38.0}};
  const int width = 1203, height = 1771;  // over two million pixels
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> pixels = Picture(Content::Pattern, width, height, c.grey);
    const ImageView view = ViewOf(pixels, width, height, c.grey);
    const SaveOptions options = Options(kFormatJPEG, c.bits, c.quality);
    const std::string path = dir / c.name;
    const std::vector<uint8_t> written = ExpectBlockWriterKeepsItsPromises(path, view, options);
    EXPECT_EQ(written, OneStream(view, options));
    for (int threads : {2, 8}) {
      ASSERT_EQ(WriteWithThreads(threads, path, view, options), kImgSuccess);
      EXPECT_TRUE(ReadBytes(path) == written) << threads << " threads";
    }
    if (!ToolAvailable("djpeg")) continue;
    const PnmImage decoded = PnmFromCommand("djpeg " + Quote(path));
    ASSERT_EQ(decoded.width, width);
    ASSERT_EQ(decoded.height, height);
    const std::vector<uint8_t> source = c.grey ? pixels : SwapRedBlue(pixels);
    const std::vector<uint8_t> back = c.grey ? GreyOfRgb(decoded.data) : decoded.data;
    EXPECT_GE(Psnr(back, source), c.minPsnr);
  }
}

TEST(JpegBands, RefuseBandsThatCutMcuRows) {
  const std::vector<uint8_t> pixels = Picture(Content::Flat, 20, 40, false);
  MemoryOutputStream out;
  for (int bandRows : {0, -16, 8, 24}) {
    EXPECT_EQ(codec_detail::EncodeJpegInBands(out, ViewOf(pixels, 20, 40, false), Options(kFormatJPEG, 24, 10), nullptr,
                                              bandRows),
              kImgInvalidParameter)
        << bandRows;
  }
  EXPECT_TRUE(out.Data().empty());
}

// Bad pictures and settings get the single stream's verdicts, and nothing is
// written.
TEST(JpegBands, RefuseWhatTheSingleStreamRefuses) {
  const std::vector<uint8_t> pixels = Picture(Content::Pattern, 20, 40, false);
  const ImageView good = ViewOf(pixels, 20, 40, false);
  ImageView noPixels = good;
  noPixels.pixels = nullptr;
  ImageView noWidth = good;
  noWidth.width = 0;
  ImageView tooTall = good;
  tooTall.height = 70000;  // past what a JPEG header can state
  struct Case {
    const char* name;
    ImageView view;
    SaveOptions options;
    int code;
  } cases[] = {
      {"no pixels", noPixels, Options(kFormatJPEG, 24, 10), kImgInvalidParameter},
      {"no width", noWidth, Options(kFormatJPEG, 24, 10), kImgInvalidParameter},
      {"too tall", tooTall, Options(kFormatJPEG, 24, 10), kImgInvalidSize},
      {"quality factor 256", good, Options(kFormatJPEG, 24, 256), kImgInvalidQFactor},
      {"4 bits", good, Options(kFormatJPEG, 4, 10), kImgInvalidBits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryOutputStream one, bands;
    EXPECT_EQ(codec_detail::EncodeJpegOneStream(one, c.view, c.options, nullptr), c.code);
    EXPECT_EQ(codec_detail::EncodeJpegInBands(bands, c.view, c.options, nullptr, 16), c.code);
    EXPECT_TRUE(one.Data().empty());
    EXPECT_TRUE(bands.Data().empty());
  }
}

// ------------------------------------------------------------------ which libjpeg

// The bands reach into libjpeg's private structures: they run only on the
// libjpeg build they were built for.
TEST(JpegBands, RunOnlyOnTheLibraryBuildTheyWereBuiltFor) {
  const std::string a = "75b71ddb85234be3659c097f2561a765b45993bd";
  const std::string b = "75b71ddb85234be3659c097f2561a765b45993be";
  struct Case {
    const char* name;
    std::string builtFor, loaded;
    bool fits;
  } cases[] = {
      {"the same build", a, a, true},
      {"another build", a, b, false},
      {"a shorter identity", a, a.substr(0, 20), false},
      {"a library without a build ID", a, "", false},
      {"bands not built", "", a, false},
      {"neither", "", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(codec_detail::JpegBandsFitLibrary(c.builtFor, c.loaded), c.fits) << c.name;
}

// The file of the loaded libjpeg, as the loader named it (by its soname).
std::filesystem::path LoadedLibjpeg() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&jpeg_std_error), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

// The loaded library's identity as readelf reads it from the file.
TEST(JpegBands, KnowTheLoadedLibraryByItsBuildId) {
  const std::string path = LoadedLibjpeg().string();
  ASSERT_FALSE(path.empty());
  const std::string loaded = codec_detail::LoadedJpegLibraryId();
  EXPECT_EQ(loaded.size(), 40u) << loaded;
  if (ToolAvailable("readelf")) {
    const std::string notes = CommandOutput("readelf -n " + Quote(path));
    EXPECT_NE(notes.find("Build ID: " + loaded), std::string::npos) << notes;
  }
  // Built and run on this machine: the bands, when built, were built for this
  // very library.
  if (codec_detail::JpegBandsBuiltFor()[0]) {
    EXPECT_EQ(std::string(codec_detail::JpegBandsBuiltFor()), loaded);
  }
}

// Run by the test below in a child process whose libjpeg it chooses: reports
// whether the codec took the bands and writes a picture large enough for them
// on four threads.
TEST(JpegBands, DISABLED_ChildWritesWithTheLibraryItIsGiven) {
  const char* out = std::getenv("ROVANE_JPEG_CHILD_OUT");
  ASSERT_NE(out, nullptr);
  const std::vector<uint8_t> pixels = Picture(Content::Pattern, 1203, 1771, false);
  const ImageView view = ViewOf(pixels, 1203, 1771, false);
  ASSERT_EQ(WriteWithThreads(4, out, view, Options(kFormatJPEG, 24, 10)), kImgSuccess);
  std::printf("bands %d loaded %s\n", codec_detail::JpegBandsInUse() ? 1 : 0,
              codec_detail::LoadedJpegLibraryId().c_str());
}

// A libjpeg of another build, faked by changing one byte of the build ID of a
// copy of the real one, keeps the single stream: the child writes the same
// file without the bands. The unchanged copy, loaded the same way, gets them.
TEST(JpegBands, AnotherLibraryBuildKeepsTheSingleStream) {
  const std::filesystem::path real = LoadedLibjpeg();
  ASSERT_FALSE(real.empty());
  const std::string id = codec_detail::LoadedJpegLibraryId();
  ASSERT_EQ(id.size(), 40u);
  std::vector<uint8_t> idBytes;
  for (size_t i = 0; i < id.size(); i += 2)
    idBytes.push_back(static_cast<uint8_t>(std::stoi(id.substr(i, 2), nullptr, 16)));
  const std::vector<uint8_t> library = ReadBytes(real.string());
  const auto at = std::search(library.begin(), library.end(), idBytes.begin(), idBytes.end());
  ASSERT_NE(at, library.end());
  std::vector<uint8_t> faked = library;
  uint8_t& last = faked[static_cast<size_t>(at - library.begin()) + 19];
  last ^= 0x5A;
  char lastHex[3];
  std::snprintf(lastHex, sizeof lastHex, "%02x", last);
  const std::string fakedId = id.substr(0, 38) + lastHex;

  // Copies under the name the loader looks for.
  ScratchDir dir;
  std::filesystem::create_directories(dir / "same");
  std::filesystem::create_directories(dir / "other");
  WriteBytes((std::filesystem::path(dir / "same") / real.filename()).string(), library);
  WriteBytes((std::filesystem::path(dir / "other") / real.filename()).string(), faked);

  const std::vector<uint8_t> pixels = Picture(Content::Pattern, 1203, 1771, false);
  const std::vector<uint8_t> expected = OneStream(ViewOf(pixels, 1203, 1771, false), Options(kFormatJPEG, 24, 10));
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  struct Case {
    const char* folder;
    const char* bands;
    std::string loaded;
  } cases[] = {{"same", codec_detail::JpegBandsBuiltFor()[0] ? "bands 1" : "bands 0", id},
               {"other", "bands 0", fakedId}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string out = dir / (std::string(c.folder) + ".jpg");
    const std::string report = CommandOutput(
        "LD_LIBRARY_PATH=" + Quote(dir / c.folder) + " ROVANE_JPEG_CHILD_OUT=" + Quote(out) + " " + Quote(self) +
        " --gtest_also_run_disabled_tests --gtest_filter=JpegBands.DISABLED_ChildWritesWithTheLibraryItIsGiven");
    EXPECT_NE(report.find(std::string(c.bands) + " loaded " + c.loaded), std::string::npos) << report;
    EXPECT_TRUE(ReadBytes(out) == expected);
  }
}

}  // namespace
}  // namespace rovane::test
