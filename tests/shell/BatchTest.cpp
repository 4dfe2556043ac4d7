#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "core/ProjectFile.h"
#include "core/RasterImage.h"
#include "core/RunState.h"
#include "engine/PanoMovie.h"
#include "engine/Sinks.h"
#include "imagewin/MovieDialogs.h"
#include "imagewin/MovieOptions.h"
#include "platform/ImageCodec.h"
#include "samples/SyntheticScenes.h"
#include "shell/batch/CommandLine.h"
#include "shell/batch/ProjectOpen.h"
#include "shell/batch/RunControl.h"
#include "shell/dialogs/ShellDialogHelpers.h"
#include "panomovie/MovieTestSupport.h"
#include "support/CodecTestTools.h"
#include "support/GuiTestSupport.h"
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

// What ffprobe lists of a movie's streams: type, codec tag and frames.
std::string Probe(const std::string& movie) {
  const std::string listing = movie + ".probe";
  const std::string cmd = "ffprobe -v error -show_entries stream=codec_type,codec_tag_string,nb_frames -of csv=p=0 " +
                          movie + " >" + listing + " 2>&1";
  std::system(cmd.c_str());
  const std::string text = Slurp(listing);
  std::filesystem::remove(listing);
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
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
  // Text under a project's name is not a project file.
  EXPECT_EQ(o.err, std::string(kProjectFormatProblemText) + "\n" + dir / "old.rvp" + " has a bad format.\n");
  o = RunRovane(dir, dir / "cut.rvp" + " " + dir / "r.bmp /v");
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_EQ(o.err,
            std::string(kProjectFormatProblemText) + "\nAn attempt was made to access " + dir / "cut.rvp" + " past its end.\n");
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

// A crop whose name is taken by what no save may replace stops the run
// before the first crop is written, naming the file and the image.
TEST(BatchRun, CroppingRunRefusesACropNameTakenByAPipeBeforeWritingAny) {
  test::ScratchDir dir;
  CRasterImage picture;
  ASSERT_EQ(picture.Create(24, 16, true), 1);
  for (size_t i = 0; i < picture.ByteSize(); ++i) picture.Data()[i] = static_cast<uint8_t>(i * 37 % 251);
  CProject p;
  p.Clear();
  p.m_type = kTypeCropping;
  p.m_suffix = "Cropped";
  p.m_antiAliasing = 0;
  for (int n : {1, 2}) {
    const std::string source = dir / ("map" + std::to_string(n) + ".bmp");
    ASSERT_EQ(picture.SaveToFile(source, kFormatBMP, 24, 0, 0, 0, 2), 1);
    auto img = std::make_unique<CImage>();
    img->m_number = n;
    img->m_path = source;
    img->SetSize(24, 16);
    img->m_flagCount = 4;
    const CDPointValue flags[4] = {{4, 2}, {20, 2}, {4, 12}, {20, 12}};
    for (int i = 0; i < 4; ++i) img->SetFlagA(i, flags[i]);
    p.AddImage(std::move(img));
  }
  ArchiveError error;
  ASSERT_EQ(SaveProjectFile(dir / "crop.rvp", p, error), 1);
  const std::string pipe = dir / "map2 Cropped.bmp";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);

  const Outcome o = RunRovane(dir, dir / "crop.rvp" + " " + dir / "unused.bmp /v");
  EXPECT_EQ(o.exitCode, kStatusTargetNotRegular);
  EXPECT_EQ(o.err, "The following error has been detected:\n" + CErrorStatus::BodyForCode(kStatusTargetNotRegular) +
                       "\nFile: " + pipe + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "map1 Cropped.bmp"));
  struct stat st {};
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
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
class MosaicProject : public ::testing::Test {
 protected:
  void WriteProject(int tileWidth, int tileHeight, int seed, int format, const char* extension) {
    synthetic::GridOptions options;
    options.rows = 2;
    options.columns = 2;
    options.tileWidth = tileWidth;
    options.tileHeight = tileHeight;
    grid = synthetic::CutGridMosaic(synthetic::Texture(seed), options);
    CProject p;
    p.Clear();
    p.m_type = kTypeImageStitching;
    p.m_autoStitch = 2;
    p.m_antiAliasing = 0;
    ASSERT_TRUE(synthetic::WriteGridProject(grid, dir.path().string(), format, extension, p));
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

class StitchedMosaic : public MosaicProject {
 protected:
  void SetUp() override { WriteProject(150, 110, 31, kFormatPNG, ".png"); }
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
  EXPECT_EQ(o.err, "The following error has been detected:\nFile not found\nFile: " + dir / "image101.png" +
                       "\nRovane: exit status -10\n");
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

// The movie's default pan as our own reader finds it in the pano sample
// ('pdat', bytes 36 to 39, a big-endian float), or NaN when it is not there.
double DefaultPanRead(const std::string& movie) {
  const mirvex::test::Movie m = mirvex::test::ReadMovie(movie);
  const mirvex::test::MovieTrack* pano = m.Track("pano");
  if (!pano || pano->samples.size() != 1) return NAN;
  bool ok = false;
  const mirvex::test::QtNode root = mirvex::test::ParseQtContainer(pano->samples[0].data(), pano->samples[0].size(), ok);
  const mirvex::test::QtNode* pdat = ok ? root.Child("pdat") : nullptr;
  if (!pdat || pdat->data.size() != 84) return NAN;
  return mirvex::test::BeF32(pdat->data.data() + 36);
}

// The same as ffprobe sees it: the pano track's one packet dumped in hex, the
// float read after the 'pdat' atom's 20-byte header (size, type, id, 2
// reserved bytes, child count, 4 reserved bytes) and 36 bytes of fields.
double DefaultPanByFfprobe(const std::string& movie) {
  const std::string dump = movie + ".packets";
  const std::string cmd = "ffprobe -v error -show_packets -show_data -select_streams d " + movie + " >" + dump + " 2>&1";
  std::system(cmd.c_str());
  std::istringstream in(Slurp(dump));
  std::filesystem::remove(dump);
  // Lines of the dump: "00000000: 0000 0068 7061 7464 ...  text".
  std::vector<uint8_t> bytes;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 10 || line[8] != ':' || line.find_first_not_of("0123456789abcdef") != 8) continue;
    std::istringstream words(line.substr(10, 40));
    for (std::string word; words >> word;)
      for (size_t i = 0; i + 1 < word.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(word.substr(i, 2), nullptr, 16)));
  }
  const uint8_t tag[4] = {'p', 'd', 'a', 't'};
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(tag), std::end(tag));
  if (at == bytes.end() || bytes.end() - at < 16 + 40) return NAN;
  const uint8_t* p = &*at + 16 + 36;
  const uint32_t u = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// A start angle means one thing whichever road writes the movie: degrees
// from the picture's left edge. The viewer's pan angles grow to the left, the
// picture's left edge being the largest pan (the panorama's width) and its
// right edge pan 0, so the default pan is the width less the start.
TEST_F(StitchedMosaic, TheStartAngleGivesTheSameDefaultPanFromTheCommandLineAndTheDesktop) {
  if (!test::ToolAvailable("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  ASSERT_EQ(RunRovane(dir, dir / "mosaic.rvp" + " " + dir / "r.png /f:png").exitCode, 0);
  CRasterImage result;
  ASSERT_EQ(result.LoadFromFile(dir / "r.png", 0, 0, 0, 0, true), 1);
  CPanoMovieLibrary mirvex(MIRVEX_LIBRARY_PATH);
  ASSERT_TRUE(mirvex.IsLoaded());
  const struct {
    int width, start;
    double defaultPan;
  } cases[] = {{360, 90, 270}, {360, 0, 360}, {180, 30, 150}, {180, 180, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.start));
    const std::string fromCommandLine = dir / "line.mov", fromDesktop = dir / "desk.mov";
    const Outcome o = RunRovane(dir, dir / "mosaic.rvp" + " " + fromCommandLine + " /f:mov /qtc:jpg /qtp:" +
                                         std::to_string(c.width) + " /qts:" + std::to_string(c.start));
    ASSERT_EQ(o.exitCode, 0) << o.err;

    // The desktop: Save Image As a movie asks for the options; the person
    // types the width and the start and chooses Jpeg.
    QtvrOptionsModel::Forget();
    const ShellDialogHelpers helpers;
    test::ScriptedNotifier notifier;
    test::AnswerNextModal([&](QDialog& d) {
      auto* options = qobject_cast<CQtvrOptionsDlg*>(&d);
      ASSERT_NE(options, nullptr);
      QApplication::setActiveWindow(&d);
      for (const auto& [field, value] : {std::pair{options->WidthEdit(), c.width}, std::pair{options->StartEdit(), c.start}}) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QString::number(value));
      }
      options->CodecButton(2)->click();
      options->OkButton()->click();
      if (d.isVisible()) {
        ADD_FAILURE() << "the options were refused";
        d.reject();
      }
    });
    PanoMovieSettings settings;
    settings.image = &result;
    settings.outputPath = fromDesktop;
    settings.panoramaWidth = 0.0;
    ASSERT_EQ(SaveQuickTimeVRMovie(settings, nullptr, &mirvex), MovieSaveOutcome::Written);
    QtvrOptionsModel::Forget();
    EXPECT_TRUE(notifier.log.empty());

    for (const std::string& movie : {fromCommandLine, fromDesktop}) {
      EXPECT_NEAR(DefaultPanRead(movie), c.defaultPan, 1e-4) << movie;
      EXPECT_NEAR(DefaultPanByFfprobe(movie), c.defaultPan, 1e-4) << movie;
    }
  }
}

TEST_F(StitchedMosaic, MovieAnglesThatAreNotFiniteNumbersFallBackAndTheMovieIsWritten) {
  const Outcome o = RunRovane(dir, dir / "mosaic.rvp" + " " + dir / "pano /f:mov /qtc:jpg /qtp:nan /qts:inf /v");
  EXPECT_EQ(o.exitCode, 0) << o.err;
  // The verbose run says which values it used instead.
  EXPECT_EQ(o.err,
            "Rovane: \"/qtp:nan\" is outside 10 to 360; 360 is used.\n"
            "Rovane: \"/qts:inf\" is outside 0 to 360; 0 is used.\n");
  const std::string probe = dir / "probe.txt";
  const std::string cmd = "ffprobe -v error -show_entries stream=codec_type,codec_tag_string,nb_frames -of csv=p=0 " +
                          dir / "pano.mov" + " >" + probe;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_NE(Slurp(probe).find("video,jpeg,24"), std::string::npos) << Slurp(probe);
}

// A result that cannot be written is refused before the run: with an image
// of the project missing, a run that started would end with -10 instead.
TEST_F(StitchedMosaic, ResultPathsThatCannotBeWrittenAreRefusedBeforeTheRun) {
  std::filesystem::remove(dir / "image101.png");
  std::filesystem::create_directory(dir / "out");
  std::filesystem::create_directory(dir / "locked");
  std::ofstream(dir / "file.txt") << "a file, not a folder";
  std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // The superuser writes in a folder whatever its permission bits say, and so
  // does the save: for root the run starts.
  const int lockedExit = geteuid() == 0 ? 256 - 10 : 256 - 14;
  // The message names the folder at fault.
  const auto refused = [](const std::string& folder) {
    return "The following error has been detected:\nNot able to open file\nFolder: " + folder +
           "\nRovane: exit status -14\n";
  };
  const std::string missingImage = "The following error has been detected:\nFile not found\nFile: " +
                                   dir / "image101.png" + "\nRovane: exit status -10\n";
  const struct {
    std::string result;
    int exitCode;
    std::string err;
  } cases[] = {
      {dir / "out/", 256 - 14, refused(dir / "out/")},
      {".", 256 - 14, refused(".")},
      {"..", 256 - 14, refused("..")},
      {dir / "out/.", 256 - 14, refused(dir / "out/.")},
      {dir / "out/..", 256 - 14, refused(dir / "out/..")},
      {dir / "out", 256 - 14, refused(dir / "out")},
      {dir / "missing/r", 256 - 14, refused(dir / "missing")},
      {dir / "file.txt/r", 256 - 14, refused(dir / "file.txt")},
      {dir / "locked/r", lockedExit, lockedExit == 256 - 14 ? refused(dir / "locked") : missingImage},
      {dir / "out/r", 256 - 10, missingImage},
      {dir / "out/ /f:mov", 256 - 14, refused(dir / "out/")},
      // The movie writer's own code and meaning, as the desktop program
      // shows them.
      {dir / "missing/r /f:mov", 100,
       "Unable to make QuickTime VR Panorama!\nError Code: -43\nAn input file or the output folder is missing.\n"
       "Folder: " + dir / "missing" + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    const bool movie = c.result.find("/f:mov") != std::string::npos;
    const Outcome o = RunRovane(dir, dir / "mosaic.rvp" + " " + c.result + (movie ? " /v" : " /f:jpg /v"));
    EXPECT_EQ(o.exitCode, c.exitCode);
    EXPECT_EQ(o.err, c.err);
  }
  std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
  // Nothing was written anywhere: no hidden ".jpg" in the folders.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "locked"));
  EXPECT_FALSE(std::filesystem::exists(dir / "..jpg"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// What the save may not replace is refused before the run, by name, and left
// as it was: with an image of the project missing, a run that started would
// end with -10 instead.
TEST_F(StitchedMosaic, ResultsThatAreNoRegularFileAreRefusedBeforeTheRunAndKept) {
  std::filesystem::remove(dir / "image101.png");
  std::filesystem::create_directory(dir / "out");
  const std::string body = CErrorStatus::BodyForCode(kStatusTargetNotRegular);
  std::vector<std::string> made;
  for (const char* format : {"png", "mov"}) {
    const std::string fifo = dir / (std::string("out/fifo.") + format);
    const std::string device = dir / (std::string("out/device.") + format);
    const std::string null = dir / (std::string("out/null.") + format);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    // A device node of that name needs root to make; a link to one is judged
    // by what it names, the same.
    if (geteuid() == 0) {
      ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    } else {
      ASSERT_EQ(symlink("/dev/null", device.c_str()), 0);
    }
    ASSERT_EQ(symlink("/dev/null", null.c_str()), 0);
    for (const std::string& result : {fifo, device, null}) {
      SCOPED_TRACE(result);
      const Outcome o = RunRovane(dir, dir / "mosaic.rvp" + " " + result + " /f:" + format + " /v");
      EXPECT_EQ(o.exitCode, kStatusTargetNotRegular);
      EXPECT_EQ(o.err, "The following error has been detected:\n" + body + "\nFile: " + result + "\n");
      made.push_back(std::filesystem::path(result).filename().string());
    }
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(geteuid() == 0 ? S_ISCHR(st.st_mode) : S_ISLNK(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_symlink(null));
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "out")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(names, made);
}

// A result the person may not write, checked as that person: Rovane run as
// nobody (the tests run as root in CI; elsewhere there is no one to become).
TEST_F(StitchedMosaic, ResultsThePersonMayNotWriteAreRefusedBeforeTheRunAndKept) {
  if (geteuid() != 0) GTEST_SKIP() << "running Rovane as another user needs root";
  if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "no setpriv to change user";
  std::filesystem::remove(dir / "image101.png");
  const std::string shared = dir / "shared";
  std::filesystem::create_directory(shared);
  // The project readable by everyone, the folder of the result writable.
  chmod(dir.path().c_str(), 0755);
  chmod(shared.c_str(), 0777);
  const struct {
    const char* name;
    uid_t owner;
    mode_t mode;
  } cases[] = {{"own-read-only.png", 65534, 0444}, {"roots.png", 0, 0644}};
  const std::string body = CErrorStatus::BodyForCode(kStatusTargetNotWritable);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string result = shared + "/" + c.name;
    std::ofstream(result) << "old";
    ASSERT_EQ(chown(result.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(result.c_str(), c.mode), 0);
    const std::string err = dir / "err.txt";
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY HOME=/nonexistent setpriv --reuid=65534 --regid=65534 "
                            "--clear-groups " + std::string(ROVANE_BINARY_DIR) + "/bin/Rovane " + dir / "mosaic.rvp" +
                            " " + result + " /f:png /v 2>" + err;
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kStatusTargetNotWritable) << Slurp(err);
    EXPECT_EQ(Slurp(err), "The following error has been detected:\n" + body + "\nFile: " + result + "\n");
    EXPECT_EQ(Slurp(result), "old");
    struct stat st {};
    ASSERT_EQ(stat(result.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    std::filesystem::remove(result);
    EXPECT_TRUE(std::filesystem::is_empty(shared));
  }
}

// A link named as the result is written through: the file it names gets the
// picture or the movie, beside itself, and the link stays a link.
TEST_F(StitchedMosaic, ResultsNamedByALinkAreWrittenThroughIt) {
  std::filesystem::create_directory(dir / "out");
  std::filesystem::create_directory(dir / "real");
  for (const char* format : {"png", "mov"}) {
    SCOPED_TRACE(format);
    const std::string link = dir / (std::string("out/r.") + format);
    const std::string target = dir / (std::string("real/r.") + format);
    std::ofstream(target) << "old";
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink((std::string("../real/r.") + format).c_str(), link.c_str()), 0);
    const Outcome o = RunRovane(dir, dir / "mosaic.rvp" + " " + link + " /f:" + format + " /v");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    if (std::string(format) == "png")
      EXPECT_EQ(PsnrOfResult(target), 99.0);
    else
      EXPECT_NE(Lower(Probe(target)).find("video,svq1,24"), std::string::npos) << Probe(target);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::filesystem::remove(link);
    std::filesystem::remove(target);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "real"));
  }
}

// Relative image paths in a project name files beside the project, from
// wherever Rovane is started: not a missing file, and not another file of
// that relative name in the folder it was started from.
TEST_F(MosaicProject, RelativeImagePathsAreTakenFromTheProjectsFolder) {
  namespace fs = std::filesystem;
  for (const char* folder : {"imgs", "proj", "elsewhere/run", "elsewhere/imgs"}) fs::create_directories(dir / folder);
  WriteProject(150, 110, 31, kFormatPNG, ".png");
  CProject p;
  ArchiveError error;
  ASSERT_EQ(LoadProjectFile(dir / "mosaic.rvp", p, error), 1);
  for (int i = 0; i < p.GetImageCount(); ++i) {
    CImage* img = p.GetImage(i);
    const std::string name = fs::path(img->m_path).filename().string();
    fs::rename(img->m_path, dir / ("imgs/" + name));
    img->m_path = "../imgs/" + name;
    img->m_name.clear();
    // A picture of the same name where "../imgs" leads from the folder the
    // program is started in: each tile with other pixels.
    CRasterImage decoy;
    ASSERT_EQ(decoy.LoadFromFile(dir / ("imgs/" + name), 0, 0, 0, 0, false), 1);
    for (size_t k = 0; k < decoy.ByteSize(); ++k) decoy.Data()[k] = static_cast<uint8_t>(254 - decoy.Data()[k] / 2);
    ASSERT_EQ(decoy.SaveToFile(dir / ("elsewhere/imgs/" + name), kFormatPNG, 24, 0, 0, 0, 0), 1);
  }
  ASSERT_EQ(SaveProjectFile(dir / "proj/mosaic.rvp", p, error), 1);
  for (const char* from : {"elsewhere/run", "proj", "/"}) {
    SCOPED_TRACE(from);
    const std::string result = dir / "r.png";
    const std::string start = from[0] == '/' ? std::string(from) : dir / from;
    const std::string cmd = "cd " + start + " && env -u DISPLAY -u WAYLAND_DISPLAY " + ROVANE_BINARY_DIR +
                            "/bin/Rovane " + dir / "proj/mosaic.rvp" + " " + result + " /f:png /v 2>" +
                            dir / "err.txt";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << Slurp(dir / "err.txt");
    EXPECT_EQ(PsnrOfResult(result), 99.0);
    fs::remove(result);
  }
  // The project file itself named relatively, from its own folder's parent.
  const std::string cmd = "cd " + dir / "elsewhere" + " && env -u DISPLAY " + ROVANE_BINARY_DIR +
                          "/bin/Rovane ../proj/mosaic.rvp ../r.png /f:png /v 2>" + dir / "err.txt";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << Slurp(dir / "err.txt");
  EXPECT_EQ(PsnrOfResult(dir / "r.png"), 99.0);
}

TEST_F(StitchedMosaic, VerboseRunsTellAboutUnknownFormatsAndDepths) {
  const std::string unknown =
      "Rovane: unknown result format \"jpeg\" (known formats: bmp, os2, jpg, tif, tga, pcx, psd, ras, fpx, pct, png "
      "or mov); the result is saved as a Windows BMP with no extension.\n";
  Outcome o = RunRovane(dir, dir / "mosaic.rvp" + " " + dir / "r.jpg /f:jpeg /v");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.err, unknown);
  // Saved as a BMP with no extension, as without the warning.
  EXPECT_EQ(PsnrOfResult(dir / "r"), 99.0);
  std::filesystem::remove(dir / "r");
  o = RunRovane(dir, dir / "mosaic.rvp" + " " + dir / "r.jpg /f:jpeg");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_TRUE(o.err.empty()) << o.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "r"));

  // A depth the format does not take: the save refuses it, as it always did.
  o = RunRovane(dir, dir / "mosaic.rvp" + " " + dir / "r.jpg /f:jpg /b:7 /v");
  EXPECT_EQ(o.exitCode, 256 - 27);
  EXPECT_EQ(o.err,
            "Rovane: \"/b:7\" is not a depth jpg results take (jpg takes 0, 8 or 24).\n"
            "The following error has been detected:\nInvalid bits/pixel\nFile: " + dir / "r.jpg" +
                "\nRovane: exit status -27\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "r.jpg"));
  o = RunRovane(dir, dir / "mosaic.rvp" + " " + dir / "r.jpg /f:jpg /b:7");
  EXPECT_EQ(o.err, "Rovane: exit status -27\n");
}

// The project at `path` run in this process through a batch sink, which
// takes the result as a window of the run's canvas when `windows` is on;
// null when the run fails.
std::unique_ptr<CRasterImage> StitchHere(const std::string& path, bool windows, ImageWindow& window) {
  std::string error;
  if (!OpenProjectFile(path, error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  SetRunStateIdle();
  g_batchMode.store(1);
  BatchSink sink;
  sink.SetTakesResultWindow(windows);
  const unsigned r = RunFromCommandLine(false, &sink);
  g_batchMode.store(0);
  g_project.Clear();
  if (r != static_cast<unsigned>(g_errorStatus.SuccessValue())) {
    ADD_FAILURE() << "run failed: " << g_errorStatus.GetCode();
    return nullptr;
  }
  std::unique_ptr<CRasterImage> result = sink.TakeResult(window);
  if (result) result->SetOwner(nullptr);  // the sink ends here
  return result;
}

// The command line writes its result straight from the window of the run's
// canvas that is the result. Each file must be the very file the result cut
// out of the canvas (the packed picture, as the desktop gets it) gives with
// the same switches: mosaics whose canvas has margins around the result, one
// laid out as a stair whose empty corner inside the window was never drawn,
// and photos sharpened by anti-aliasing (the window's edges are the
// picture's edges).
TEST_F(MosaicProject, ResultFilesWrittenFromTheCanvasWindowAreThoseOfThePackedResult) {
  struct Project {
    const char* name;
    bool photos;
    double maxTurnDegrees;
    double maxShift;
    bool stair;  // one row of two tiles, the second far above or below the first
  };
  const Project projects[] = {{"turned and shifted tiles", false, 1.5, 4.0, false},
                              {"a stair of two tiles", false, 1.5, 30.0, true},
                              {"photos with anti-aliasing", true, 0, 0, false}};
  const char* const switches[] = {"/f:jpg /c:10", "/f:jpg",      "/f:tif",      "/f:tif /c:10", "/f:png",
                                  "/f:bmp",       "/f:jpg /b:0", "/f:bmp /b:8", "/f:tif /b:1"};
  for (const Project& project : projects) {
    SCOPED_TRACE(project.name);
    CProject p;
    p.Clear();
    if (project.photos) {
      synthetic::SphereScene scene{synthetic::Texture(21), 200.0};
      synthetic::PinholeCamera camera;
      camera.width = 251;  // an odd row length
      const auto photos = synthetic::ShootPhotoRow(scene, camera, 3, 30.0 * 3.14159265358979323846 / 180.0, true);
      p.m_type = kTypePhotoStitching;
      p.m_projectionType = 1;
      p.m_autoStitch = 2;
      p.m_focalLength = synthetic::FocalLengthMm(camera.focal, camera.width);
      p.m_antiAliasing = 1;
      ASSERT_TRUE(synthetic::WritePhotoProject(photos, dir.path().string(), kFormatPNG, ".png", p));
    } else {
      synthetic::GridOptions options;
      options.rows = project.stair ? 1 : 2;
      options.columns = 2;
      options.maxTurnDegrees = project.maxTurnDegrees;
      options.maxShift = project.maxShift;
      grid = synthetic::CutGridMosaic(synthetic::Texture(41), options);
      p.m_type = kTypeImageStitching;
      p.m_autoStitch = 2;
      p.m_antiAliasing = 0;
      ASSERT_TRUE(synthetic::WriteGridProject(grid, dir.path().string(), kFormatPNG, ".png", p));
    }
    ArchiveError error;
    const std::string path = dir / "project.rvp";
    ASSERT_EQ(SaveProjectFile(path, p, error), 1);

    // The case is one the window road takes: the result is less than the canvas.
    ImageWindow window;
    std::unique_ptr<CRasterImage> canvas = StitchHere(path, true, window);
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(window.width < canvas->Width() || window.height < canvas->Height())
        << window.width << " x " << window.height << " of " << canvas->Width() << " x " << canvas->Height();
    canvas.reset();
    std::unique_ptr<CRasterImage> packed = StitchHere(path, false, window);
    ASSERT_NE(packed, nullptr);
    ASSERT_EQ(window.width, packed->Width());
    ASSERT_EQ(window.height, packed->Height());

    std::filesystem::create_directories(dir / "packed");
    for (const char* s : switches) {
      SCOPED_TRACE(s);
      const Outcome o = RunRovane(dir, path + " " + dir / "written " + s);
      ASSERT_EQ(o.exitCode, 0) << o.err;
      // The same switches, as the command line reads them, for the packed result.
      std::vector<std::string> args = {path, dir / "packed/written"};
      std::istringstream words(s);
      for (std::string word; words >> word;) args.push_back(word);
      CProjectCommandLineInfo info;
      info.ParseArguments(args);
      ASSERT_TRUE(info.ApplyOutputOptions(true));
      CRasterImage copy;
      ASSERT_EQ(packed->CopyTo(copy), 1);
      ASSERT_EQ(copy.SaveToFile(info.resultPath, info.formatCode, info.bitsPerPixel, info.qualityFactor, 0, 1, 0), 1);
      const std::string written = dir / std::filesystem::path(info.resultPath).filename().string();
      const std::vector<uint8_t> got = test::ReadBytes(written), want = test::ReadBytes(info.resultPath);
      ASSERT_FALSE(want.empty());
      EXPECT_TRUE(got == want) << written << ": " << got.size() << " bytes, the packed result's " << want.size();
      std::filesystem::remove(written);
      std::filesystem::remove(info.resultPath);
    }
    if (project.stair) {
      // The window spans both tiles; beyond the first tile, on the side the
      // second one does not reach, the window holds a corner neither tile
      // covers. It reads white, as ImageMagick reads the file.
      const double rise = grid.tiles[1].centre.y - grid.tiles[0].centre.y;  // y from the bottom
      ASSERT_GE(std::fabs(rise), 10.0);
      ASSERT_EQ(RunRovane(dir, path + " " + dir / "stair.png /f:png").exitCode, 0);
      const test::PnmImage stair = test::MagickRead(dir / "stair.png");
      ASSERT_EQ(stair.width, packed->Width());
      ASSERT_EQ(stair.height, packed->Height());
      const int y0 = rise > 0 ? stair.height - 6 : 0;  // rows from the top
      for (int y = y0; y < y0 + 6; ++y)
        for (int x = stair.width - 6; x < stair.width; ++x)
          for (int c = 0; c < 3; ++c) ASSERT_EQ(stair.At(x, y, c), 255) << x << ", " << y;
      // And the other side of the same rows is a tile's picture.
      int white = 0;
      for (int y = y0; y < y0 + 6; ++y)
        for (int x = 0; x < 6; ++x) white += stair.At(x, y, 0) == 255 && stair.At(x, y, 1) == 255;
      EXPECT_LT(white, 36);
    }
  }
}

// The help's examples typed into a shell, with a home folder that holds what
// they name.
TEST_F(StitchedMosaic, HelpExamplesRunAsWritten) {
  const Outcome help = RunRovane(dir, "/help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Call Rovane followed"), std::string::npos);
  EXPECT_EQ(help.out.find("C:\\"), std::string::npos);
  EXPECT_EQ(help.out.find(".exe"), std::string::npos);

  std::filesystem::create_directory(dir / "MyProjects");
  std::filesystem::create_directory(dir / "MyResultingImages");
  std::filesystem::copy_file(dir / "mosaic.rvp", dir / "MyProjects/Project01.rvp");
  std::filesystem::copy_file(dir / "mosaic.rvp", dir / "MyProjects/ProjectWrap.rvp");
  const std::string examples[] = {"Example1:", "Example2:"};
  for (const std::string& heading : examples) {
    const size_t at = help.out.find(heading + "\n");
    ASSERT_NE(at, std::string::npos);
    const size_t start = at + heading.size() + 1;
    std::string line = help.out.substr(start, help.out.find('\n', start) - start);
    ASSERT_EQ(line.rfind("Rovane ", 0), 0u) << line;
    line = std::string(ROVANE_BINARY_DIR) + "/bin/" + line;
    const std::string cmd = "env -u DISPLAY HOME=" + dir.path().string() + " sh -c '" + line + "' 2>" + dir / "err.txt";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << line << "\n" << Slurp(dir / "err.txt");
  }
  EXPECT_GE(PsnrOfResult(dir / "MyResultingImages/Result0001.jpg"), 35.0);
  EXPECT_GT(std::filesystem::file_size(dir / "MyResultingImages/Result0002.mov"), 1000u);
}

// ------------------------------------------------------------------ signals

// A Rovane process started as a shell starts it, with a TMPDIR of its own
// and its output in files.
class RovaneProcess {
 public:
  RovaneProcess(const test::ScratchDir& dir, std::vector<std::string> args, const std::string& tmpdir,
                const std::string& program = std::string(ROVANE_BINARY_DIR) + "/bin/Rovane") {
    std::vector<std::string> env = test::EnvironmentWithout({"DISPLAY=", "WAYLAND_DISPLAY=", "TMPDIR="});
    env.push_back("TMPDIR=" + tmpdir);
    args.insert(args.begin(), program);
    m_pid = test::SpawnWithOutputIn(dir.path(), std::move(args), std::move(env));
  }
  ~RovaneProcess() {
    if (m_pid > 0 && !m_ended) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  pid_t Pid() const { return m_pid; }
  bool Ended() {
    if (!m_ended && waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_ended = true;
    return m_ended;
  }
  int Wait() {
    if (!m_ended && waitpid(m_pid, &m_status, 0) == m_pid) m_ended = true;
    return m_status;
  }
  // Polls `ready` until it holds: false when the process ended first.
  bool WaitUntil(const std::function<bool()>& ready) {
    for (int i = 0; i < 600000; ++i) {
      if (ready()) return true;
      if (Ended()) return false;
      usleep(100);
    }
    return false;
  }
  // The bytes the process has read so far (its read calls, from /proc).
  uint64_t BytesRead() const {
    std::ifstream io("/proc/" + std::to_string(m_pid) + "/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
      if (key == "rchar:") return value;
    return 0;
  }

 private:
  pid_t m_pid = -1;
  bool m_ended = false;
  int m_status = 0;
};

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool HasEntryStartingWith(const std::string& folder, const std::string& prefix) {
  for (const std::string& name : Names(folder))
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// A larger mosaic, so that the run, the save and the movie each last long
// enough to be interrupted, with its result folder and the process's TMPDIR.
class InterruptedRun : public MosaicProject {
 protected:
  void SetUp() override {
    WriteProject(760, 560, 7, kFormatBMP, ".bmp");
    tileBytes = std::filesystem::file_size(dir / "image1.bmp");
    std::filesystem::create_directory(results);
    std::filesystem::create_directory(tmp);
  }

  uint64_t tileBytes = 0;
  const std::string results = dir / "results";
  const std::string tmp = dir / "tmp";
};

TEST_F(InterruptedRun, SignalsLeaveTheOldResultOrTheNewOneAndNothingElse) {
  enum class Phase { kRun, kSave, kMovieWork, kMovieLibrary };
  const struct {
    Phase phase;
    int signal;
  } cases[] = {
      {Phase::kRun, SIGINT},          {Phase::kRun, SIGTERM},          {Phase::kRun, SIGHUP},
      {Phase::kSave, SIGINT},         {Phase::kSave, SIGTERM},         {Phase::kSave, SIGHUP},
      {Phase::kMovieWork, SIGINT},    {Phase::kMovieWork, SIGTERM},    {Phase::kMovieWork, SIGHUP},
      {Phase::kMovieLibrary, SIGINT}, {Phase::kMovieLibrary, SIGTERM}, {Phase::kMovieLibrary, SIGHUP},
  };
  const std::string oldResult = "the result of an earlier run";
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "phase " << static_cast<int>(c.phase) << ", signal " << c.signal);
    const bool movie = c.phase == Phase::kMovieWork || c.phase == Phase::kMovieLibrary;
    const std::string result = results + (movie ? "/pano.mov" : "/mosaic.png");
    std::ofstream(result) << oldResult;
    RovaneProcess rovane(dir, {dir / "mosaic.rvp", result, movie ? "/f:mov" : "/f:png"}, tmp);
    ASSERT_GT(rovane.Pid(), 0);
    std::function<bool()> ready;
    switch (c.phase) {
      case Phase::kRun:
        // Past the first of the four tiles.
        ready = [&] { return rovane.BytesRead() > tileBytes + tileBytes / 2; };
        break;
      case Phase::kSave: ready = [&] { return HasEntryStartingWith(results, ".mosaic.png."); }; break;
      case Phase::kMovieWork: ready = [&] { return HasEntryStartingWith(tmp, "KX_"); }; break;
      case Phase::kMovieLibrary:
        // The movie writer's own file, in the private folder beside the result.
        ready = [&] {
          std::error_code gone;  // the folder may go between the listing and the look inside
          for (const std::string& name : Names(results))
            if (name.rfind(".KX_", 0) == 0 && !std::filesystem::is_empty(results + "/" + name, gone) && !gone)
              return true;
          return false;
        };
        break;
    }
    ASSERT_TRUE(rovane.WaitUntil(ready)) << "ended first: " << Slurp(dir / "stderr.txt");
    ASSERT_EQ(kill(rovane.Pid(), c.signal), 0);
    const int status = rovane.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << ": " << Slurp(dir / "stderr.txt");
    EXPECT_EQ(WTERMSIG(status), c.signal);
    // The old result, or the new one complete; nothing beside it.
    EXPECT_EQ(Names(results), std::vector<std::string>{std::filesystem::path(result).filename().string()});
    if (Slurp(result) != oldResult) {
      // The signal came as the new result took its place: it must be whole.
      if (movie)
        EXPECT_NE(Probe(result).find("video,svq1,24"), std::string::npos) << Probe(result);
      else
        EXPECT_EQ(PsnrOfResult(result), 99.0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << Names(tmp).front();
    std::filesystem::remove(result);
  }
}

// "nohup Rovane ...": a hangup ignored from the start stays ignored.
TEST_F(InterruptedRun, HangupIgnoredFromTheStartIsIgnored) {
  const std::string result = results + "/mosaic.png";
  RovaneProcess rovane(dir, {std::string(ROVANE_BINARY_DIR) + "/bin/Rovane", dir / "mosaic.rvp", result, "/f:png"}, tmp,
                       "nohup");
  ASSERT_GT(rovane.Pid(), 0);
  ASSERT_TRUE(rovane.WaitUntil([&] { return rovane.BytesRead() > tileBytes + tileBytes / 2; }));
  ASSERT_EQ(kill(rovane.Pid(), SIGHUP), 0);
  const int status = rovane.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << Slurp(dir / "stderr.txt");
  EXPECT_EQ(PsnrOfResult(result), 99.0);
}

// The OpenMP runtime takes its wait policy from the environment it was loaded
// with: a policy the program sets for itself must be in its own starting
// environment, as /proc shows it.
TEST_F(InterruptedRun, ThreadsWaitPassivelyUnlessTheUserChose) {
  const char* saved = std::getenv("OMP_WAIT_POLICY");
  const std::string before = saved ? saved : "";
  unsetenv("OMP_WAIT_POLICY");
  RovaneProcess rovane(dir, {dir / "mosaic.rvp", results + "/mosaic.png", "/f:png"}, tmp);
  if (saved) setenv("OMP_WAIT_POLICY", before.c_str(), 1);
  ASSERT_GT(rovane.Pid(), 0);
  const auto startingEnvironment = [&] {
    std::ifstream in("/proc/" + std::to_string(rovane.Pid()) + "/environ", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_TRUE(rovane.WaitUntil([&] {
    return startingEnvironment().find(std::string("OMP_WAIT_POLICY=passive\0", 24)) != std::string::npos;
  }));
  EXPECT_EQ(WEXITSTATUS(rovane.Wait()), 0) << Slurp(dir / "stderr.txt");
  EXPECT_EQ(PsnrOfResult(results + "/mosaic.png"), 99.0);
}

}  // namespace
}  // namespace rovane
