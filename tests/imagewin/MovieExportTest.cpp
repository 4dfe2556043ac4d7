// The desktop program's movie road through the export, with the dialogs
// scripted and a stand-in movie writer that records what it was sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/ErrorStatus.h"
#include "core/RunState.h"
#include "engine/PanoMovie.h"
#include "imagewin/MovieOptions.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

// Answers the options question as the options dialog would with the given
// width and start (or Cancel), and writes down every call.
class ScriptedMovieDialogs : public PanoMovieDialogs {
 public:
  // answerOk set to false makes AskOptions act as Cancel; width and start are the values the
  // scripted dialog puts over whatever the options model offered first.
  bool answerOk = true;
  int width = 360, start = 0;
  // One entry per question: what FirstValues gave before the script changed it, so a test can
  // check what was carried over from the last answer.
  std::vector<QtvrOptionsModel::Values> firstValues;
  std::vector<int> failures;
  std::vector<std::string> failurePaths;
  // busy is BeginBusy calls minus EndBusy calls, so 0 after an export means every begin was
  // matched; busyCalls counts only the begins.
  int busy = 0, busyCalls = 0;

  // Cancel returns false before Remember, so nothing is stored. OK writes width and start over the
  // first values, remembers them for the next question and applies them to the settings.
  bool AskOptions(PanoMovieSettings& settings) override {
    QtvrOptionsModel::Values v = QtvrOptionsModel::FirstValues();
    firstValues.push_back(v);
    if (!answerOk) return false;
    v.width = width;
    v.start = start;
    QtvrOptionsModel::Remember(v);
    QtvrOptionsModel::Apply(v, settings);
    return true;
  }
  void ShowExportFailure(int code, const std::string& path) override {
    failures.push_back(code);
    failurePaths.push_back(path);
  }
  void BeginBusy() override {
    ++busy;
    ++busyCalls;
  }
  void EndBusy() override { --busy; }
};

// What the stand-in writer was sent, one line per argument.
std::vector<std::string> ReadLines(const std::string& path) {
  // A file that cannot be opened gives an empty vector, since getline fails at once.
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class MovieExport : public ::testing::Test {
 protected:
  void SetUp() override {
    QtvrOptionsModel::Forget();
    g_errorStatus.Succeed();
    g_batchMode = 0;
    // Saved so TearDown can put TMPDIR back; an empty string there means it was unset and is unset
    // again.
    m_oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    std::filesystem::create_directory(m_dir / "tmp");
    setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
    setenv("FAKE_MIRVEX_ARGS", (m_dir / "args.txt").c_str(), 1);
    unsetenv("FAKE_MIRVEX_RESULT");
    ASSERT_EQ(m_image.Create(480, 100, false), 1);
    m_settings.image = &m_image;
    m_settings.outputPath = m_dir / "pano.mov";
    // A width of 0 leaves the panorama width open, so the export asks for the options;
    // GivenOptionsAreNotAskedFor sets it to skip the question.
    m_settings.panoramaWidth = 0.0;
  }
  void TearDown() override {
    if (m_oldTmp.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", m_oldTmp.c_str(), 1);
    unsetenv("FAKE_MIRVEX_ARGS");
    unsetenv("FAKE_MIRVEX_RESULT");
    QtvrOptionsModel::Forget();
    g_errorStatus.Succeed();
  }
  bool TempFolderEmpty() const { return std::filesystem::is_empty(m_dir.path() / "tmp"); }
  std::vector<std::string> Sent() const { return ReadLines(m_dir / "args.txt"); }
  bool WriterCalled() const { return std::filesystem::exists(m_dir / "args.txt"); }

  test::ScratchDir m_dir;
  std::string m_oldTmp;
  CRasterImage m_image;
  PanoMovieSettings m_settings;
  CPanoMovieLibrary m_fake{FAKE_MIRVEX_PATH};
};

// Each case gives width, start, the start pan the writer gets, and the start kept. The pan is the
// width minus the start, with the start held to the width: 360 - 30 = 330, and 200 over a 180
// width is kept as 180, sending 180 - 180 = 0.
TEST_F(MovieExport, TheChosenOptionsReachTheWriter) {
  ASSERT_TRUE(m_fake.IsLoaded());
  struct Case {
    int width, start;
    const char* startPanSent;
    int startRemembered;
  } cases[] = {{360, 30, "330", 30}, {180, 200, "0", 180}, {180, 30, "150", 30}, {360, 0, "360", 0}};
  ScriptedMovieDialogs dialogs;
  for (const Case& c : cases) {
    // Removed so each case reads only the lines its own export wrote.
    std::filesystem::remove(m_dir / "args.txt");
    dialogs.width = c.width;
    dialogs.start = c.start;
    EXPECT_EQ(ExportQuickTimeVRMovie(m_fake, m_settings, nullptr, &dialogs), 1) << c.width << " " << c.start;
    const std::vector<std::string> sent = Sent();
    // One line per writer argument, thirteen in all.
    ASSERT_EQ(sent.size(), 13u);
    EXPECT_EQ(sent[4], "4");  // quality
    EXPECT_EQ(sent[5], "0");  // codec
    EXPECT_EQ(sent[7], std::to_string(c.width));
    EXPECT_EQ(sent[8], c.startPanSent) << c.width << " " << c.start;
    EXPECT_EQ(sent[9], "400");
    EXPECT_EQ(sent[10], "300");
    EXPECT_EQ(sent[11], "1") << "the writer may show its tiles outside batch runs";
    EXPECT_EQ(sent[12], "picture");
    EXPECT_EQ(QtvrOptionsModel::Remembered().start, c.startRemembered);
    EXPECT_TRUE(TempFolderEmpty());
  }
  // Each question after the first started from the values chosen before it.
  ASSERT_EQ(dialogs.firstValues.size(), 4u);
  // The second question starts at 30 from the first case's answer, and the fourth at 180, the
  // clamped start the third case remembered.
  EXPECT_EQ(dialogs.firstValues[0].width, 360);
  EXPECT_EQ(dialogs.firstValues[0].start, 0);
  EXPECT_EQ(dialogs.firstValues[1].start, 30);
  EXPECT_EQ(dialogs.firstValues[2].width, 180);
  EXPECT_EQ(dialogs.firstValues[2].start, 180);
  EXPECT_EQ(dialogs.firstValues[3].width, 180);
  EXPECT_EQ(dialogs.firstValues[3].start, 30);
  // One busy period per export that reached the writer, each one closed.
  EXPECT_EQ(dialogs.busyCalls, 4);
  EXPECT_EQ(dialogs.busy, 0);
  EXPECT_TRUE(dialogs.failures.empty());
}

// With both panoramaWidth and startPan given, the options dialog is never asked.
TEST_F(MovieExport, GivenOptionsAreNotAskedFor) {
  ScriptedMovieDialogs dialogs;
  m_settings.panoramaWidth = 90.0;
  m_settings.startPan = 12.0;
  EXPECT_EQ(ExportQuickTimeVRMovie(m_fake, m_settings, nullptr, &dialogs), 1);
  EXPECT_TRUE(dialogs.firstValues.empty());
  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 13u);
  EXPECT_EQ(sent[7], "90");
  // 12 degrees from the left edge: the viewer's pan counts from the right edge.
  EXPECT_EQ(sent[8], "78");
}

// Cancel still returns 1 and leaves the status at 1: the writer is never called, no output appears
// and no busy period starts.
TEST_F(MovieExport, CancelWritesNothingAndSucceeds) {
  ScriptedMovieDialogs dialogs;
  dialogs.answerOk = false;
  EXPECT_EQ(ExportQuickTimeVRMovie(m_fake, m_settings, nullptr, &dialogs), 1);
  EXPECT_EQ(g_errorStatus.GetCode(), 1);
  EXPECT_FALSE(WriterCalled());
  EXPECT_FALSE(std::filesystem::exists(m_settings.outputPath));
  EXPECT_TRUE(dialogs.failures.empty());
  EXPECT_EQ(dialogs.busyCalls, 0);
  // Forget in SetUp cleared the memory, and Cancel returns before Remember, so the width stays 0.
  EXPECT_EQ(QtvrOptionsModel::Remembered().width, 0) << "nothing is remembered on Cancel";
  EXPECT_TRUE(TempFolderEmpty());
}

// The writer's code comes back through the code argument and is shown once with the output path,
// yet the export returns 1 because the failure was already shown; no movie and no temporary files
// are left.
TEST_F(MovieExport, AFailingWriterIsShownOnceAndTheCallSucceeds) {
  setenv("FAKE_MIRVEX_RESULT", "-8961", 1);
  ScriptedMovieDialogs dialogs;
  int code = 0;
  EXPECT_EQ(ExportQuickTimeVRMovie(m_fake, m_settings, &code, &dialogs), 1);
  EXPECT_EQ(code, -8961);
  EXPECT_EQ(dialogs.failures, std::vector<int>{-8961});
  EXPECT_EQ(dialogs.failurePaths, std::vector<std::string>{m_settings.outputPath});
  EXPECT_EQ(dialogs.busy, 0);
  EXPECT_FALSE(std::filesystem::exists(m_settings.outputPath));
  EXPECT_TRUE(TempFolderEmpty());
}

// A library that fails to load ends the export with 0 and status 23 before any dialog or busy
// call.
TEST_F(MovieExport, WithoutTheLibraryNothingIsAsked) {
  CPanoMovieLibrary none("/nonexistent/libMirvex.so");
  ScriptedMovieDialogs dialogs;
  EXPECT_EQ(ExportQuickTimeVRMovie(none, m_settings, nullptr, &dialogs), 0);
  EXPECT_EQ(g_errorStatus.GetCode(), 23);
  EXPECT_TRUE(dialogs.firstValues.empty());
  EXPECT_TRUE(dialogs.failures.empty());
  EXPECT_EQ(dialogs.busyCalls, 0);
}

TEST_F(MovieExport, ABatchRunFailsOnTheWritersCode) {
  // The command line passes no dialogs: a writer's code is a failure there.
  setenv("FAKE_MIRVEX_RESULT", "-36", 1);
  // The width is given and no dialogs are passed, so nothing is asked.
  m_settings.panoramaWidth = 360.0;
  g_batchMode = 1;
  int code = 0;
  EXPECT_EQ(ExportQuickTimeVRMovie(m_fake, m_settings, &code), 0);
  // Reset at once so the global is clear even if a later ASSERT returns early.
  g_batchMode = 0;
  EXPECT_EQ(code, -36);
  // Without dialogs to show it, the writer's failure becomes status 100 and a return of 0.
  EXPECT_EQ(g_errorStatus.GetCode(), 100);
  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 13u);
  // In a batch run the writer is told not to show its tiles, unlike the 1 sent at the desktop.
  EXPECT_EQ(sent[11], "0");
}

// After Forget the first values are the defaults that the export tests see sent as quality, codec
// and view size.
TEST(MovieOptions, FirstValuesAndMeanings) {
  QtvrOptionsModel::Forget();
  const QtvrOptionsModel::Values first = QtvrOptionsModel::FirstValues();
  EXPECT_EQ(first.movieQuality, 4);
  EXPECT_EQ(first.codec, 0);
  EXPECT_EQ(first.width, 360);
  EXPECT_EQ(first.start, 0);
  EXPECT_EQ(first.viewWidth, 400);
  EXPECT_EQ(first.viewHeight, 300);
  struct Case {
    int code;
    const char* meaning;
  } cases[] = {{1, "The image is wider than tall."},
               {35423, "A path is longer than 255 characters."},
               {-50, "Bad argument or image."},
               {-43, "An input file or the output folder is missing."},
               {-36, "Reading or writing failed."},
               {-108, "Not enough memory."},
               {-8960, "The codec failed on a tile."},
               {-8961, "Codec not available."},
               {-8963, "The panorama cannot be fitted to the codec."},
               {12345, ""},
               {0, ""}};
  // Codes with no known meaning, 0 among them, give an empty string.
  for (const Case& c : cases) EXPECT_EQ(MovieResultMeaning(c.code), c.meaning) << c.code;
  // The message the command line gives, line by line as the desktop's dialog
  // shows it.
  EXPECT_EQ(MovieFailureText(-36, "File: /tmp/p.mov"),
            "Unable to make QuickTime VR Panorama!\nError Code: -36\nReading or writing failed.\nFile: /tmp/p.mov");
  // With no meaning and an empty file part, only the heading and code lines remain.
  EXPECT_EQ(MovieFailureText(12345, ""), "Unable to make QuickTime VR Panorama!\nError Code: 12345");
}

}  // namespace
}  // namespace rovane
