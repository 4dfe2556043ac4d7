#include <gtest/gtest.h>

#include "shell/CommandLine.h"

namespace rovane {
namespace {

CProjectCommandLineInfo Parse(std::vector<std::string> args) {
  CProjectCommandLineInfo info;
  info.ParseArguments(args);
  return info;
}

TEST(CommandLine, PathsWithBlanksAreGivenAsSeveralWords) {
  auto info = Parse({"/home/me/My", "Projects/p.rvp", "/home/me/out/r.jpg", "/f:jpg", "/c:30"});
  EXPECT_EQ(info.projectPath, "/home/me/My Projects/p.rvp");
  EXPECT_EQ(info.fileName, "/home/me/My Projects/p.rvp");
  EXPECT_EQ(info.resultPath, "/home/me/out/r.jpg");
  EXPECT_TRUE(info.resultGiven);
  ASSERT_TRUE(info.ApplyOutputOptions(true));
  EXPECT_EQ(info.formatCode, 10);
  EXPECT_EQ(info.qualityFactor, 30);
  EXPECT_EQ(info.bitsPerPixel, 24);
  EXPECT_EQ(info.resultPath, "/home/me/out/r.jpg");
}

TEST(CommandLine, SwitchRuleKeepsAbsolutePathsAsPaths) {
  struct Case {
    const char* arg;
    bool isSwitch;
  } cases[] = {{"/home/me/p.rvp", false}, {"/v", true},       {"/V", true},
               {"/help", true},           {"/HELP", true},    {"/f:jpg", true},
               {"/F:JPG", true},          {"/b:8", true},     {"/c:30", true},
               {"/qtc:sor", true},        {"/qth:300", true}, {"/var/f:x", false},
               {"/vault/x.jpg", false},   {"-f:jpg", true},   {"-v", true},
               {"r.bmp", false},          {"/f", false},      {"/qtx:1", false}};
  for (const auto& c : cases) EXPECT_EQ(CProjectCommandLineInfo::IsSwitchArgument(c.arg), c.isSwitch) << c.arg;
}

TEST(CommandLine, DashAndSlashSwitchesMeanTheSame) {
  auto a = Parse({"p.rvp", "r", "-f:jpg", "-v"});
  auto b = Parse({"p.rvp", "r", "/f:jpg", "/v"});
  EXPECT_EQ(a.formatText, "jpg");
  EXPECT_EQ(b.formatText, "jpg");
  EXPECT_TRUE(a.verbose);
  EXPECT_TRUE(b.verbose);
}

TEST(CommandLine, NoSwitchesGiveA24BitBmp) {
  auto info = Parse({"p.rvp", "/out/r"});
  EXPECT_EQ(info.resultPath, "/out/r");
  ASSERT_TRUE(info.ApplyOutputOptions(true));
  EXPECT_EQ(info.formatCode, 6);
  EXPECT_EQ(info.bitsPerPixel, 24);
  EXPECT_EQ(info.resultPath, "/out/r.bmp");
}

TEST(CommandLine, CapitalExtensionDoesNotEndTheProjectPath) {
  auto info = Parse({"p.RVP", "r.jpg"});
  EXPECT_FALSE(info.projectDone);
  EXPECT_FALSE(info.resultGiven);
  EXPECT_EQ(info.projectPath, "p.RVP r.jpg ");
  EXPECT_TRUE(info.fileName.empty());
}

TEST(CommandLine, HelpIsRecordedWhateverElseIsGiven) {
  auto info = Parse({"p.rvp", "r.jpg", "/f:jpg", "/help"});
  EXPECT_TRUE(info.help);
}

TEST(CommandLine, OutputOptionsTable) {
  struct Case {
    std::vector<std::string> switches;
    int format, compression, bits;
    const char* result;
  } cases[] = {
      {{"/f:jpg", "/c:1"}, 10, 2, 24, "r.jpg"},
      {{"/f:jpg"}, 10, 2, 24, "r.jpg"},
      {{"/f:jpg", "/c:300"}, 10, 255, 24, "r.jpg"},
      {{"/f:jpg", "/c:0"}, 10, 0, 24, "r.jpg"},
      {{"/f:tif", "/c:1"}, 3, 2, 24, "r.tif"},
      {{"/f:tif", "/c:5"}, 11, 5, 24, "r.tif"},
      {{"/f:fpx", "/c:40"}, 83, 40, 24, "r.fpx"},
      {{"/f:fpx"}, 80, 2, 24, "r.fpx"},
      {{"/f:os2", "/b:8"}, 74, 2, 8, "r.bmp"},
      {{"/f:png", "/b:0"}, 75, 2, 0, "r.png"},
      {{"/f:tga"}, 4, 2, 24, "r.tga"},
      {{"/f:pcx"}, 1, 2, 24, "r.pcx"},
      {{"/f:psd"}, 76, 2, 24, "r.psd"},
      {{"/f:ras"}, 55, 2, 24, "r.ras"},
      {{"/f:pct"}, 56, 2, 24, "r.pct"},
      {{"/f:xyz"}, 6, 2, 24, "r"},
      {{"/f:mov"}, 1000, 2, 24, "r.mov"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"p.rvp", "r.bmp"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    auto info = Parse(args);
    ASSERT_TRUE(info.ApplyOutputOptions(true));
    EXPECT_EQ(info.formatCode, c.format) << c.switches[0];
    EXPECT_EQ(info.qualityFactor, c.compression) << c.switches[0];
    EXPECT_EQ(info.bitsPerPixel, c.bits) << c.switches[0];
    EXPECT_EQ(info.resultPath, c.result) << c.switches[0];
  }
}

TEST(CommandLine, ExtensionIsFittedInTheLastPathComponentOnly) {
  auto info = Parse({"p.rvp", "/data/v1.x/r", "/f:jpg"});
  ASSERT_TRUE(info.ApplyOutputOptions(true));
  EXPECT_EQ(info.resultPath, "/data/v1.x/r.jpg");
  auto upper = Parse({"p.rvp", "/out/R.JPG", "/f:jpg"});
  upper.ApplyOutputOptions(true);
  EXPECT_EQ(upper.resultPath, "/out/R.JPG");
}

TEST(CommandLine, MovieSettingsAreClamped) {
  auto info = Parse({"p.rvp", "r", "/f:mov", "/qtq:9", "/qtp:5", "/qts:400", "/qtw:5000", "/qth:0", "/qtc:cinepak"});
  ASSERT_TRUE(info.ApplyOutputOptions(true));
  EXPECT_EQ(info.movieQuality, 6);
  EXPECT_EQ(info.panDegrees, 10.0);
  EXPECT_EQ(info.startPanDegrees, 10.0);
  EXPECT_EQ(info.viewWidth, 2048);
  EXPECT_EQ(info.viewHeight, 300);
  EXPECT_EQ(info.codec, 1);
  EXPECT_EQ(info.bitsText, "24");

  auto defaults = Parse({"p.rvp", "r", "/f:mov", "/qtq:abc", "/qtc:xyz"});
  defaults.ApplyOutputOptions(true);
  EXPECT_EQ(defaults.movieQuality, 4);
  EXPECT_EQ(defaults.codec, 0);
  EXPECT_EQ(defaults.panDegrees, 360.0);
  EXPECT_EQ(defaults.startPanDegrees, 0.0);
  EXPECT_EQ(defaults.viewWidth, 400);

  auto jpg = Parse({"p.rvp", "r", "/f:mov", "/qtc:JPG", "/qtp:180.5", "/qts:90"});
  jpg.ApplyOutputOptions(true);
  EXPECT_EQ(jpg.codec, 2);
  EXPECT_EQ(jpg.panDegrees, 180.5);
  EXPECT_EQ(jpg.startPanDegrees, 90.0);
}

TEST(CommandLine, NoResultMeansNoOptions) {
  auto info = Parse({"p.rvp", "r"});
  EXPECT_FALSE(info.ApplyOutputOptions(false));
}

}  // namespace
}  // namespace rovane
