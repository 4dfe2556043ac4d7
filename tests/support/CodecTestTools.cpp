/*
 * Helpers for the codec tests: they build deterministic test pictures, read and write PNM and raw
 * files, decode through OpenDecoder while recording band progress, run the writer under chosen
 * OpenMP thread counts, compare pictures, and call outside tools through the shell. Decoded colour
 * pixels, and those of CRasterImage, hold red and blue swapped relative to PNM order, so Picture
 * and AsPnm pass them through SwapRedBlue before they are compared.
 * ExpectBlockWriterKeepsItsPromises writes a file, checks it, then rewrites it, so the file at its
 * path ends up holding the good bytes. PatternFilesTest::SetUp must run before Make, because
 * Make's placeholders point at the files SetUp writes.
 */
#include "support/CodecTestTools.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace rovane::test {

namespace {

// Parses a binary PGM or PPM with maxval 255 (comments allowed in the
// header); an empty image when it is not one or is cut short.
PnmImage ParsePnm(const std::string& bytes) {
  PnmImage img;
  std::istringstream f(bytes);
  std::string magic;
  f >> magic;
  // next skips white space and whole '#' lines before reading a number; a failed read leaves the
  // stream failed, and the check after the header rejects it.
  auto next = [&f]() {
    int v = -1;
    while (f >> std::ws && f.peek() == '#') f.ignore(1 << 20, '\n');
    f >> v;
    return v;
  };
  img.width = next();
  img.height = next();
  const int maxval = next();
  f.get();  // the single white-space byte before the pixels
  // Only 8-bit P5 or P6 with positive sizes passes; any other header returns an empty image.
  if (!f || maxval != 255 || (magic != "P5" && magic != "P6") || img.width <= 0 || img.height <= 0) return {};
  img.channels = magic == "P5" ? 1 : 3;
  img.data.resize(static_cast<size_t>(img.width) * img.height * img.channels);
  // A file cut short fails this read, so the image comes back empty rather than partly filled.
  f.read(reinterpret_cast<char*>(img.data.data()), static_cast<std::streamsize>(img.data.size()));
  if (!f) return {};
  return img;
}

// Grey pictures expanded to R, G, B; colour ones as they are.
PnmImage AsRgb(PnmImage img) {
  if (img.channels != 1) return img;
  std::vector<uint8_t> rgb;
  rgb.reserve(img.data.size() * 3);
  // Each grey byte becomes three equal bytes, so the data grows from width * height to width *
  // height * 3.
  for (uint8_t v : img.data) rgb.insert(rgb.end(), {v, v, v});
  img.data = std::move(rgb);
  img.channels = 3;
  return img;
}

// Runs a shell command; what it printed, and its status as pclose gives it.
std::string Capture(const std::string& command, bool withErrors, int& status) {
  std::string out;
  // The parentheses run the command in a subshell so that the redirection covers all of it; stderr
  // is either merged into the captured text or discarded.
  std::FILE* p = popen(("(" + command + ")" + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  status = pclose(p);
  return out;
}

// Decodes from any stream: SetLoadSize is called before ReadHeader, and any failure returns the
// Decoded with its code and no pixels.
Decoded DecodeStream(InputStream& in, int loadWidth, int loadHeight, const BandCallback& band) {
  Decoded d;
  std::unique_ptr<ImageDecoder> decoder = OpenDecoder(in, d.code);
  if (!decoder) return d;
  decoder->SetLoadSize(loadWidth, loadHeight);
  d.code = decoder->ReadHeader(d.info);
  if (d.code != kImgSuccess) return d;
  const size_t stride = static_cast<size_t>(d.info.width) * (d.info.grey ? 1 : 3);
  // The buffer is packed at width * channels per row and filled with 0xCD, so rows the decoder
  // does not write keep that value.
  d.pixels.assign(stride * static_cast<size_t>(d.info.height), 0xCD);
  // Every band reports its finished row count into d.bands and must give the full height as total;
  // the decode goes on when no callback is given, and otherwise as the callback answers.
  d.code = decoder->Decode(d.pixels.data(), stride, [&](int done, int total) {
    EXPECT_EQ(total, d.info.height);
    d.bands.push_back(done);
    return band ? band(done, total) : true;
  });
  return d;
}

Decoded DecodePath(const std::string& path, int loadWidth, int loadHeight, const BandCallback& band) {
  FileInputStream in(path);
  // When the file cannot be opened, the result carries the stream's open error and no pixels.
  if (!in.Ok()) {
    Decoded d;
    d.code = in.OpenError();
    return d;
  }
  return DecodeStream(in, loadWidth, loadHeight, band);
}

}  // namespace

// ------------------------------------------------------------------ pictures and files

bool WritePnm(const std::string& path, const PnmImage& img) {
  std::ofstream f(path, std::ios::binary);
  f << (img.channels == 1 ? "P5" : "P6") << "\n" << img.width << " " << img.height << "\n255\n";
  f.write(reinterpret_cast<const char*>(img.data.data()), static_cast<std::streamsize>(img.data.size()));
  // The stream's state after the write tells whether opening or writing failed.
  return static_cast<bool>(f);
}

bool WritePnm(const std::string& path, int width, int height, const std::vector<uint8_t>& data, bool grey) {
  return WritePnm(path, PnmImage{width, height, grey ? 1 : 3, data});
}

// Writes 16-bit samples, high byte first, with maxval 65535; for example x = 1, y = 0, channel 0
// gives 1777 * 7 = 12439, written as bytes 48 and 151.
void WritePnm16(const std::string& path, int width, int height, bool grey) {
  const int channels = grey ? 1 : 3;
  std::vector<uint8_t> data;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        const unsigned v = (x * 1777u + y * 2903u + c * 911u) * 7u % 65536u;
        data.push_back(static_cast<uint8_t>(v >> 8));
        data.push_back(static_cast<uint8_t>(v & 0xFF));
      }
  std::ofstream f(path, std::ios::binary);
  f << (grey ? "P5\n" : "P6\n") << width << " " << height << "\n65535\n";
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  // In one read: byte by byte, the large files of the writer tests take
  // seconds under the sanitizers.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  // The stream was opened at its end, so tellg gives the file size; resizing to gcount afterwards
  // drops any part the read did not fill.
  std::vector<uint8_t> bytes(static_cast<size_t>(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(f.gcount()));
  return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Fixed formulas taken mod 256 make the same picture on every call for a given size.
PnmImage TestPicture(int width, int height, bool grey) {
  PnmImage img{width, height, grey ? 1 : 3, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (grey) {
        img.data.push_back(static_cast<uint8_t>((x * 37 + y * 11) % 256));
      } else {
        img.data.push_back(static_cast<uint8_t>((x * 40 + y * 3) % 256));
        img.data.push_back(static_cast<uint8_t>((y * 50 + x * 7) % 256));
        img.data.push_back(static_cast<uint8_t>((x * y * 13 + 60) % 256));
      }
    }
  return img;
}

std::vector<uint8_t> TestPattern(int width, int height, bool grey, unsigned seed) {
  std::vector<uint8_t> out;
  const int channels = grey ? 1 : 3;
  out.reserve(static_cast<size_t>(width) * height * channels);
  // The seed is scrambled once, and a linear congruential step advances the state per sample, so
  // the same seed always gives the same pattern.
  unsigned state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        state = state * 1103515245u + 12345u;
        // Only columns with x % 7 == 3 get noise, from 0 to 63; the sum is clipped to 255 below.
        const int noise = (x % 7 == 3) ? static_cast<int>((state >> 16) & 63) : 0;
        // Red rises across the width, green down the height, and blue stays at 128; max(1, ...)
        // keeps a width or height of 1 from dividing by zero.
        const int v = (c == 0   ? x * 255 / std::max(1, width - 1)
                       : c == 1 ? y * 255 / std::max(1, height - 1)
                                : 128) +
                      noise;
        out.push_back(static_cast<uint8_t>(std::min(255, v)));
      }
  return out;
}

std::vector<uint8_t> PatternRgb(int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
      p[1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
      // Blue alternates 220 and 30 in blocks 4 pixels wide and 3 tall, and the lower-right quarter
      // has red and green zeroed.
      p[2] = static_cast<uint8_t>(((x / 4 + y / 3) % 2) ? 220 : 30);
      if (x > width / 2 && y > height / 2) p[0] = p[1] = 0;  // a blue-ish block
    }
  return rgb;
}

std::vector<uint8_t> GreyOfRgb(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> grey(rgb.size() / 3);
  for (size_t i = 0; i < grey.size(); ++i)
    grey[i] = static_cast<uint8_t>((rgb[3 * i] * 299 + rgb[3 * i + 1] * 587 + rgb[3 * i + 2] * 114 + 500) / 1000);
  return grey;
}

std::vector<uint8_t> SwapRedBlue(const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> out(pixels);
  // Swaps the first and third byte of each full triple; a trailing partial triple stays as it is.
  for (size_t i = 0; i + 2 < out.size(); i += 3) std::swap(out[i], out[i + 2]);
  return out;
}

PnmImage AsPnm(const CRasterImage& img) {
  std::vector<uint8_t> bytes(img.Data(), img.Data() + img.ByteSize());
  return PnmImage{img.Width(), img.Height(), img.IsGrey() ? 1 : 3, img.IsGrey() ? bytes : SwapRedBlue(bytes)};
}

// ------------------------------------------------------------------ decoding and encoding

std::vector<uint8_t> Decoded::Rgb() const { return AsRgb(Picture()).data; }

PnmImage Decoded::Picture() const {
  return PnmImage{info.width, info.height, info.grey ? 1 : 3, info.grey ? pixels : SwapRedBlue(pixels)};
}

Decoded DecodeFile(const std::string& path, const BandCallback& band) { return DecodePath(path, 0, 0, band); }

Decoded DecodeFile(const std::string& path, int loadWidth, int loadHeight) {
  return DecodePath(path, loadWidth, loadHeight, nullptr);
}

Decoded DecodeBytes(const std::vector<uint8_t>& bytes) {
  MemoryInputStream in(bytes.data(), bytes.size());
  return DecodeStream(in, 0, 0, nullptr);
}

// For each fraction, floor(size * f) bytes are kept, for example 500 of 1000 at 0.5; the cut data
// must fail with a read or format error, or, when whole is given and decoding succeeds, must give
// the whole file's pixels.
void ExpectTruncationsFail(const std::vector<uint8_t>& bytes, const std::vector<double>& fractions,
                           const Decoded* whole) {
  for (double f : fractions) {
    const size_t keep = static_cast<size_t>(bytes.size() * f);
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
    const Decoded d = DecodeBytes(cut);
    if (whole && d.code == kImgSuccess) {
      EXPECT_EQ(d.pixels, whole->pixels) << "cut to " << keep << " of " << bytes.size() << " bytes";
      continue;
    }
    EXPECT_TRUE(d.code == kImgReadError || d.code == kImgInvalidFormat)
        << "cut to " << keep << " of " << bytes.size() << " bytes gave " << d.code;
  }
}

// The view points into the vector without copying it, so the vector must outlive the view; rows
// are packed.
ImageView ViewOf(const std::vector<uint8_t>& pixels, int width, int height, bool grey) {
  ImageView v;
  v.pixels = pixels.data();
  v.width = width;
  v.height = height;
  v.grey = grey;
  v.stride = static_cast<size_t>(width) * (grey ? 1 : 3);
  return v;
}

SaveOptions Options(int format, int bits, int quality, int dithering, bool greyFlag) {
  SaveOptions o;
  o.format = format;
  o.bitsPerPixel = bits;
  o.qualityFactor = quality;
  o.dithering = dithering;
  o.greyTiffFlag = greyFlag;
  return o;
}

// The previous maximum is read first and restored after the write, so later code runs with the
// thread count it had before.
int WriteWithThreads(int threads, const std::string& path, const ImageView& view, const SaveOptions& options,
                     const BandCallback& band) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  const int result = WriteImageFile(path, view, options, band);
  omp_set_num_threads(before);
  return result;
}

std::vector<uint8_t> ExpectBlockWriterKeepsItsPromises(const std::string& path, const ImageView& view,
                                                       const SaveOptions& options) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // entries counts the folder's entries, so the checks after a failed write can show that nothing
  // extra is left beside the file.
  const auto entries = [&] { return std::distance(std::filesystem::directory_iterator(folder), {}); };
  // The file first holds "old", so an aborted or failed write can be shown to leave it untouched.
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  WriteBytes(path, old);
  const auto files = entries();

  std::vector<int> bands;
  const int height = view.height;
  EXPECT_EQ(WriteWithThreads(1, path, view, options,
                             [&](int done, int total) {
                               EXPECT_EQ(total, height);
                               bands.push_back(done);
                               return true;
                             }),
            kImgSuccess);
  const std::vector<uint8_t> written = ReadBytes(path);
  std::vector<int> expected;
  // Bands are expected every 16 rows plus a final short one: a height of 40 gives 16, 32, 40.
  for (int done = 16; done <= height; done += 16) expected.push_back(done);
  if (height % 16) expected.push_back(height);
  EXPECT_EQ(bands, expected);

  EXPECT_EQ(WriteWithThreads(4, path, view, options), kImgSuccess);
  EXPECT_TRUE(ReadBytes(path) == written) << "the bytes depend on the number of threads";

  WriteBytes(path, old);
  // The callback refuses once done reaches half the height, so the write must report kImgAborted.
  EXPECT_EQ(WriteWithThreads(4, path, view, options, [&](int done, int) { return done < height / 2; }), kImgAborted);
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(entries(), files);

  // The file system refuses anything past half the file, as a full disk would.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // SIGXFSZ is ignored so that going past the limit makes the write fail with an error instead of
  // ending the test process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = written.size() / 2;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const int full = WriteWithThreads(4, path, view, options);
  // The limit and the handler are restored before the checks, so a failing check cannot leave them
  // in force.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(full, kImgWriteError);
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(entries(), files);

  // The good bytes are put back at the path and returned, so the caller can go on with a valid
  // file.
  WriteBytes(path, written);
  return written;
}

// ------------------------------------------------------------------ comparing

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // 256 is larger than any real byte difference, so a size mismatch always counts as worse than
  // any content difference.
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

int MaxDifference(const PnmImage& a, const PnmImage& b) {
  if (a.width != b.width || a.height != b.height) return 256;
  int worst = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a.At(x, y, c) - b.At(x, y, c)));
  return worst;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // Identical data gives 99 instead of an infinite value; otherwise the result is 10 log10(255² /
  // MSE), so an MSE of 1 gives about 48.1.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / a.size()));
}

// ------------------------------------------------------------------ independent tools

std::string Quote(const std::string& s) {
  std::string q = "'";
  // Each single quote becomes '\'' inside the single-quoted string, so it's comes out as
  // 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string SubstitutePaths(const std::string& command,
                            const std::vector<std::pair<std::string, std::string>>& placeholders) {
  std::string out;
  // The scan goes left to right and never rescans inserted text; when one placeholder name starts
  // another, as with OUT and OUTX, the longer one wins where both match.
  for (size_t at = 0; at < command.size();) {
    // The longest placeholder that starts here.
    const std::pair<std::string, std::string>* found = nullptr;
    for (const auto& p : placeholders)
      if (!p.first.empty() && command.compare(at, p.first.size(), p.first) == 0 &&
          (!found || p.first.size() > found->first.size()))
        found = &p;
    if (found) {
      out += Quote(found->second);
      at += found->first.size();
    } else {
      out += command[at++];
    }
  }
  return out;
}

int RunCommand(const std::string& command) {
  // The braces group the command so that the redirection covers all of it; the exit status is
  // returned, or -1 when the shell could not run or the command did not exit normally.
  const int status = std::system(("{ " + command + "; } >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ToolAvailable(const std::string& tool) { return RunCommand("command -v " + Quote(tool)) == 0; }

std::string CommandOutput(const std::string& command, bool withErrors) {
  int status = 0;
  return Capture(command, withErrors, status);
}

std::string SuccessfulOutput(const std::string& command) {
  int status = 0;
  std::string out = Capture(command, false, status);
  // A nonzero status gives an empty string, which ParsePnm turns into an empty image.
  return status == 0 ? out : "";
}

PnmImage PnmFromCommand(const std::string& command) { return AsRgb(ParsePnm(SuccessfulOutput(command))); }

PnmImage MagickRead(const std::string& path, const std::string& options, bool grey) {
  // The first frame: ImageMagick shows a layered Photoshop file as the
  // composite followed by its layers. Colour is converted explicitly: the PPM
  // writer's own conversion of CMYK rounds differently.
  const std::string output = grey ? " -depth 8 pgm:-" : " -colorspace sRGB -alpha off -depth 8 ppm:-";
  // The [0] is appended inside the quoted path, so the shell passes it on to convert with the file
  // name.
  const PnmImage img = ParsePnm(SuccessfulOutput("convert " + Quote(path + "[0]") + " " + options + output));
  return grey ? img : AsRgb(img);
}

PnmImage PilRead(const std::string& path) {
  const std::string script =
      "import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
      "sys.stdout.buffer.write(b'P6\\n%d %d\\n255\\n' % im.size + im.tobytes())";
  return PnmFromCommand("/usr/bin/python3 -c \"" + script + "\" " + Quote(path));
}

std::string CountDifferentPixels(const std::string& a, const std::string& b) {
  // compare prints the metric on stderr, so the output is captured with errors merged; the count
  // comes back as text.
  return CommandOutput("compare -metric AE " + Quote(a) + " " + Quote(b) + " null:", true);
}

// ------------------------------------------------------------------ fixtures

void PatternFilesTest::SetUp() {
  // Every test starts with the colour pattern, its grey version and the two 16-bit files in the
  // test folder, which Make's placeholders refer to.
  source = PatternRgb(kW, kH);
  ppm = dir / "pattern.ppm";
  pgm = dir / "pattern.pgm";
  WritePnm(ppm, kW, kH, source, false);
  WritePnm(pgm, kW, kH, GreyOfRgb(source), true);
  WritePnm16(dir / "deep.ppm", kW, kH, false);
  WritePnm16(dir / "deep.pgm", kW, kH, true);
}

std::string PatternFilesTest::Make(const std::string& name, const std::string& command,
                                   const std::vector<std::pair<std::string, std::string>>& more) {
  const std::string path = dir / name;
  // PPM, PGM, DEEP3, DEEP1 and OUT stand for the fixture's files and the new file; the caller's
  // extra placeholders are added after them.
  std::vector<std::pair<std::string, std::string>> placeholders = {
      {"PPM", ppm}, {"PGM", pgm}, {"DEEP3", dir / "deep.ppm"}, {"DEEP1", dir / "deep.pgm"}, {"OUT", path}};
  placeholders.insert(placeholders.end(), more.begin(), more.end());
  const std::string cmd = SubstitutePaths(command, placeholders);
  EXPECT_EQ(RunCommand(cmd), 0) << cmd;
  // The path is returned even when the command failed; the failure shows only in the expectation
  // above.
  return path;
}

}  // namespace rovane::test
