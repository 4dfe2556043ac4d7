// Helpers for the tests of the imaging layer and of what loads and saves
// through it: decoding through the codec registry, the test pictures, binary
// PNM files in and out, and the independent tools (ImageMagick, netpbm,
// libtiff's tools, Python) that make fixtures and read back what our writers
// wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ImageCodec.h"
#include "support/TestSupport.h"

namespace rovane::test {

// ------------------------------------------------------------------ pictures and files

// Pixels in file order: top-down rows, 1 channel (grey) or 3 (R, G, B).
struct PnmImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> data;
  // Channel c (0 red, 1 green, 2 blue) of a pixel; a grey pixel answers the
  // same for each.
  uint8_t At(int x, int y, int c) const {
    return data[(static_cast<size_t>(y) * width + x) * channels + (channels == 1 ? 0 : c)];
  }
};

// Writes a binary PGM (1 channel) or PPM (3 channels) with maxval 255.
bool WritePnm(const std::string& path, const PnmImage& img);
bool WritePnm(const std::string& path, int width, int height, const std::vector<uint8_t>& data, bool grey);
// A 16-bit PGM or PPM whose samples are not multiples of 257, so that reducing
// them to 8 bits has to round.
void WritePnm16(const std::string& path, int width, int height, bool grey);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The test pictures. Each suite's tolerances were set against its own, so
// they stay distinct.
// Distinct, asymmetric content: every pixel differs.
PnmImage TestPicture(int width, int height, bool grey = false);
// Smooth gradients with a sprinkle of noise, colour (R, G, B) or grey: runs
// for the run-length coders and enough distinct colours to exercise palettes.
std::vector<uint8_t> TestPattern(int width, int height, bool grey, unsigned seed = 1);
// Smooth ramps crossed by hard edges and a saturated block, as R, G, B.
std::vector<uint8_t> PatternRgb(int width, int height);

// Rounded Rec. 601 luma of R, G, B bytes.
std::vector<uint8_t> GreyOfRgb(const std::vector<uint8_t>& rgb);
// Converts between our B, G, R storage and R, G, B.
std::vector<uint8_t> SwapRedBlue(const std::vector<uint8_t>& pixels);
// An image's pixels as R, G, B (or grey) in the order of a PNM file.
PnmImage AsPnm(const CRasterImage& img);

// ------------------------------------------------------------------ decoding and encoding

struct Decoded {
  int code = 0;  // kImgSuccess or the failure of the first step that failed
  ImageInfo info;
  std::vector<uint8_t> pixels;  // top-down, 1 or 3 bytes a pixel (grey, or B, G, R)
  std::vector<int> bands;       // rowsDone of each progress call

  // The pixels as R, G, B bytes (grey expanded).
  std::vector<uint8_t> Rgb() const;
  // The pixels in file order (grey stays grey).
  PnmImage Picture() const;
};

// Opens through the codec registry, reads the header and decodes, recording
// each progress call (whose total must be the height) and then asking `band`,
// when given, whether to go on.
Decoded DecodeFile(const std::string& path, const BandCallback& band = nullptr);
// The same at the stored size nearest to the one asked for (multi-resolution
// formats).
Decoded DecodeFile(const std::string& path, int loadWidth, int loadHeight);
Decoded DecodeBytes(const std::vector<uint8_t>& bytes);

// Decodes copies of `bytes` cut at the given fractions of its length: each
// must fail with a read or format error; with `whole`, a cut that kept every
// pixel may instead give exactly the whole file's pixels.
void ExpectTruncationsFail(const std::vector<uint8_t>& bytes, const std::vector<double>& fractions,
                           const Decoded* whole = nullptr);

// A view of packed top-down rows.
ImageView ViewOf(const std::vector<uint8_t>& pixels, int width, int height, bool grey);
SaveOptions Options(int format, int bits, int quality = 0, int dithering = 0, bool greyFlag = false);

// Writes through the codec registry with at most `threads` threads on the
// parallel loops; the earlier limit is restored.
int WriteWithThreads(int threads, const std::string& path, const ImageView& view, const SaveOptions& options,
                     const BandCallback& band = nullptr);

// What a writer that hands rows to the file a block at a time must keep, checked
// on a picture larger than a block: the same bytes for 1 and 4 threads;
// progress after every 16th row and after the last, as rows written one at a
// time would report it; and an older file at `path` left as it was, with no
// temporary beside it, by a stop halfway and by a full disk. Leaves the
// picture written at `path` and returns its bytes.
std::vector<uint8_t> ExpectBlockWriterKeepsItsPromises(const std::string& path, const ImageView& view,
                                                       const SaveOptions& options);

// ------------------------------------------------------------------ comparing

// The largest difference between two byte sequences; 256 when their sizes differ.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// The largest difference per R, G, B channel (grey counts in each); 256 when
// the sizes differ.
int MaxDifference(const PnmImage& a, const PnmImage& b);
// In decibels; 99 for equal sequences, 0 when their sizes differ.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// ------------------------------------------------------------------ independent tools

// Quotes a word for the shell.
std::string Quote(const std::string& s);
// `command` with each placeholder (the first of each pair) replaced by its
// path, quoted for the shell. One pass: a path that happens to contain a
// placeholder's letters stays as it is.
std::string SubstitutePaths(const std::string& command,
                            const std::vector<std::pair<std::string, std::string>>& placeholders);
// Runs a shell command (arguments quoted by the caller) with its output
// discarded; its exit status, -1 when it did not exit normally.
int RunCommand(const std::string& command);
bool ToolAvailable(const std::string& tool);
// What a shell command printed on standard output, and on standard error with
// `withErrors`, whatever its exit status.
std::string CommandOutput(const std::string& command, bool withErrors = false);
// What it printed on standard output; "" unless it exited with status 0.
std::string SuccessfulOutput(const std::string& command);

// Runs a command that writes a binary PPM or PGM to its standard output
// (netpbm's converters) and returns its pixels as R, G, B; an empty image when
// the command fails or its output is not such a file.
PnmImage PnmFromCommand(const std::string& command);
// The first frame of a file as ImageMagick reads it, as 8-bit R, G, B (or
// grey with `grey`); `options` go between the input and the output, e.g.
// "-auto-orient". An empty image when ImageMagick fails.
PnmImage MagickRead(const std::string& path, const std::string& options = "", bool grey = false);
// Reads `path` with the Python Imaging Library (Debian's python3-pil) as R, G, B.
PnmImage PilRead(const std::string& path);
// ImageMagick's count of differing pixels between two files ("0" when equal).
std::string CountDifferentPixels(const std::string& a, const std::string& b);

// ------------------------------------------------------------------ fixtures

// A scratch folder with the picture the PNG and TIFF tests make their files
// from: PatternRgb as an 8-bit PPM and PGM and (samples that must be rounded)
// a 16-bit PPM and PGM.
class PatternFilesTest : public ::testing::Test {
 protected:
  // Odd, and not a multiple of 8 or of a tile's size.
  static constexpr int kW = 37;
  static constexpr int kH = 23;

  void SetUp() override;
  // Runs `command` with PPM, PGM, DEEP3 (16-bit PPM), DEEP1 (16-bit PGM),
  // OUT (the file `name` in the folder) and the `more` placeholders standing
  // for their files; expects it to succeed and returns OUT.
  std::string Make(const std::string& name, const std::string& command,
                   const std::vector<std::pair<std::string, std::string>>& more = {});

  ScratchDir dir;
  std::vector<uint8_t> source;  // R, G, B
  std::string ppm, pgm;
};

}  // namespace rovane::test
