/*
 * Checks how CProjectCommandLineInfo reads a program's words and turns them into result settings.
 * ParseArguments sorts the words into the project path, the result path and switch texts.
 * ApplyOutputOptions runs afterwards and derives the format code, quality, depth, movie settings,
 * result extension and warnings from those texts. Each test builds a fresh object through Parse,
 * so no case sees another's state. The last tests also parse the example lines of the printed
 * help, to hold the help and the parser to the same behaviour.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/batch/CommandLine.h"

namespace rovane {
namespace {

// The vector is taken by value and handed to a new object, so each call starts from default
// fields.
CProjectCommandLineInfo Parse(std::vector<std::string> args) {
  CProjectCommandLineInfo info;
  info.ParseArguments(args);
  return info;
}

// The project path may span several words: words gather until one ends in ".rvp", here "My" and
// "Projects/p.rvp" joined by one blank. The next word is the result, and the words after it are
// switches.
TEST(CommandLine, PathsWithBlanksAreGivenAsSeveralWords) {
  auto info = Parse({"/home/me/My", "Projects/p.rvp", "/home/me/out/r.jpg", "/f:jpg", "/c:30"});
  EXPECT_EQ(info.projectPath, "/home/me/My Projects/p.rvp");
  EXPECT_EQ(info.fileName, "/home/me/My Projects/p.rvp");
  EXPECT_EQ(info.resultPath, "/home/me/out/r.jpg");
  EXPECT_TRUE(info.resultGiven);
  // ApplyOutputOptions must succeed before the derived fields are read. /c:30 becomes quality 30,
  // and a result that already ends in ".jpg" is kept unchanged.
  ASSERT_TRUE(info.ApplyOutputOptions(true));
  EXPECT_EQ(info.formatCode, 10);
  EXPECT_EQ(info.qualityFactor, 30);
  EXPECT_EQ(info.bitsPerPixel, 24);
  EXPECT_EQ(info.resultPath, "/home/me/out/r.jpg");
}

// A word counts as a switch only when a known name and, for valued switches, a colon follow the
// slash or dash. Case does not matter. "/var/f:x" and "/vault/x.jpg" stay paths because "var" and
// "vault" are not switch names. "/f" lacks its colon, and "qtx" is not a name.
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

// With no switches the defaults are format code 6 at 24 bits, and ".bmp" is appended to a result
// that has no extension.
TEST(CommandLine, NoSwitchesGiveA24BitBmp) {
  auto info = Parse({"p.rvp", "/out/r"});
  EXPECT_EQ(info.resultPath, "/out/r");
  ASSERT_TRUE(info.ApplyOutputOptions(true));
  EXPECT_EQ(info.formatCode, 6);
  EXPECT_EQ(info.bitsPerPixel, 24);
  EXPECT_EQ(info.resultPath, "/out/r.bmp");
}

// Only a lowercase ".rvp" closes the project path. Here both words stay in projectPath, each
// followed by a blank, no result is recorded, and fileName stays empty.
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

// Every case starts from the result "r.bmp", so the expected path shows the old extension being
// replaced. A missing /c gives quality 2, and /c:1 also gives 2. For tif and fpx the quality picks
// between two format codes: tif with /c:1 gives 3, with /c:5 gives 11. os2 still saves as ".bmp".
// An unknown format falls back to code 6 and drops the extension.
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

// Only the part after the last slash is searched for an extension. "/data/v1.x/r" therefore gains
// ".jpg" and keeps ".x", and "R.JPG" already matches jpg regardless of case.
TEST(CommandLine, ExtensionIsFittedInTheLastPathComponentOnly) {
  auto info = Parse({"p.rvp", "/data/v1.x/r", "/f:jpg"});
  ASSERT_TRUE(info.ApplyOutputOptions(true));
  EXPECT_EQ(info.resultPath, "/data/v1.x/r.jpg");
  auto upper = Parse({"p.rvp", "/out/R.JPG", "/f:jpg"});
  upper.ApplyOutputOptions(true);
  EXPECT_EQ(upper.resultPath, "/out/R.JPG");
}

// Out-of-range movie values are held in range. Quality 9 becomes 6, pan 5 becomes 10, width 5000
// becomes 2048, and height 0 falls back to 300. The start angle 400 is capped at the pan, here 10.
// "cinepak" selects codec 1.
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

  // Text that is not a number, or an unknown codec, leaves the defaults: quality 4, codec 0, pan
  // 360, start 0, width 400.
  auto defaults = Parse({"p.rvp", "r", "/f:mov", "/qtq:abc", "/qtc:xyz"});
  defaults.ApplyOutputOptions(true);
  EXPECT_EQ(defaults.movieQuality, 4);
  EXPECT_EQ(defaults.codec, 0);
  EXPECT_EQ(defaults.panDegrees, 360.0);
  EXPECT_EQ(defaults.startPanDegrees, 0.0);
  EXPECT_EQ(defaults.viewWidth, 400);

  // Codec names match without regard to case, and fractional degrees are kept as given.
  auto jpg = Parse({"p.rvp", "r", "/f:mov", "/qtc:JPG", "/qtp:180.5", "/qts:90"});
  jpg.ApplyOutputOptions(true);
  EXPECT_EQ(jpg.codec, 2);
  EXPECT_EQ(jpg.panDegrees, 180.5);
  EXPECT_EQ(jpg.startPanDegrees, 90.0);
}

// "1e999" overflows to infinity, so like NaN it counts as not given, and both angles take their
// defaults.
TEST(CommandLine, MovieAnglesThatAreNotFiniteNumbersCountAsNotGiven) {
  for (const char* value : {"nan", "NaN", "-nan", "inf", "-inf", "infinity", "1e999"}) {
    SCOPED_TRACE(value);
    auto info = Parse({"p.rvp", "r", "/f:mov", std::string("/qtp:") + value, std::string("/qts:") + value});
    ASSERT_TRUE(info.ApplyOutputOptions(true));
    EXPECT_EQ(info.panDegrees, 360.0);
    EXPECT_EQ(info.startPanDegrees, 0.0);
  }
  // A finite start still works against a pan that fell back to its default.
  auto info = Parse({"p.rvp", "r", "/f:mov", "/qtp:nan", "/qts:200"});
  // The start of 200 is checked against the default pan of 360, not the NaN that was given, so it
  // stays 200.
  ASSERT_TRUE(info.ApplyOutputOptions(true));
  EXPECT_EQ(info.panDegrees, 360.0);
  EXPECT_EQ(info.startPanDegrees, 200.0);
}

// Warnings are recorded in info.warnings while the result path is still derived as usual. An
// unknown format warns once, and its depth is then checked against bmp's list. The movie format
// skips the depth check, and png ignores /c. For the movie, each clamped value gets its own
// warning in switch order. A zero width reports the default 400 rather than 1, and the start's
// upper bound is the pan that was given, 180.5.
TEST(CommandLine, OptionStepWarnsAboutUnknownFormatsAndDepths) {
  const std::string known = "bmp, os2, jpg, tif, tga, pcx, psd, ras, fpx, pct, png or mov";
  struct Case {
    std::vector<std::string> switches;
    std::vector<std::string> warnings;
    const char* result;
  } cases[] = {
      {{"/f:jpeg"},
       {"Rovane: unknown result format \"jpeg\" (known formats: " + known +
        "); the result is saved as a Windows BMP with no extension."},
       "r"},
      {{"-f:tiff", "/b:8"},
       {"Rovane: unknown result format \"tiff\" (known formats: " + known +
        "); the result is saved as a Windows BMP with no extension."},
       "r"},
      {{"/f:jpg", "/b:7"}, {"Rovane: \"/b:7\" is not a depth jpg results take (jpg takes 0, 8 or 24)."}, "r.jpg"},
      {{"/f:tga", "/b:1"}, {"Rovane: \"/b:1\" is not a depth tga results take (tga takes 0, 8 or 24)."}, "r.tga"},
      {{"/f:psd", "/b:4"}, {"Rovane: \"/b:4\" is not a depth psd results take (psd takes 0, 1, 8 or 24)."}, "r.psd"},
      {{"/f:xyz", "/b:16"},
       {"Rovane: unknown result format \"xyz\" (known formats: " + known +
            "); the result is saved as a Windows BMP with no extension.",
        "Rovane: \"/b:16\" is not a depth bmp results take (bmp takes 0, 1, 4, 8 or 24)."},
       "r"},
      // What the formats take, and the movie, which has no depth to choose.
      {{"/f:jpg", "/b:0"}, {}, "r.jpg"},
      {{"/f:png", "/b:4"}, {}, "r.png"},
      {{"/f:tif", "/b:1"}, {}, "r.tif"},
      {{"/f:bmp"}, {}, "r.bmp"},
      {{}, {}, "r.bmp"},
      {{"/f:mov", "/b:7"}, {}, "r.mov"},
      // Values held within their ranges: the switches work as before, and the
      // verbose run says which value is used.
      {{"/f:jpg", "/c:300"}, {"Rovane: \"/c:300\" is outside 0 to 255; 255 is used."}, "r.jpg"},
      {{"/f:jpg", "/c:-5"}, {"Rovane: \"/c:-5\" is outside 0 to 255; 0 is used."}, "r.jpg"},
      {{"/f:tif", "/c:999"}, {"Rovane: \"/c:999\" is outside 0 to 255; 255 is used."}, "r.tif"},
      {{"/f:jpg", "/c:0"}, {}, "r.jpg"},
      {{"/f:jpg", "/c:1"}, {}, "r.jpg"},
      {{"/f:tif", "/c:0"}, {}, "r.tif"},
      {{"/f:png", "/c:300"}, {}, "r.png"},
      {{"/f:mov", "/qtq:9", "/qtc:xyz", "/qtp:5", "/qts:400", "/qtw:0", "/qth:5000"},
       {"Rovane: \"/qtq:9\" is outside 1 to 6; 6 is used.",
        "Rovane: \"/qtc:xyz\" is outside sor, cin and jpg; sor is used.",
        "Rovane: \"/qtp:5\" is outside 10 to 360; 10 is used.", "Rovane: \"/qts:400\" is outside 0 to 10; 10 is used.",
        "Rovane: \"/qtw:0\" is outside 1 to 2048; 400 is used.",
        "Rovane: \"/qth:5000\" is outside 1 to 2048; 2048 is used."},
       "r.mov"},
      {{"/f:mov", "/qtp:180.5", "/qts:200"}, {"Rovane: \"/qts:200\" is outside 0 to 180.5; 180.5 is used."}, "r.mov"},
      {{"/f:mov", "/qtq:6", "/qtc:cinepak", "/qtp:360", "/qts:180", "/qtw:2048", "/qth:1"}, {}, "r.mov"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"p.rvp", "r.bmp"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    // The first switch names the case in a failure, or "none" for the case with no switches.
    SCOPED_TRACE(args.size() > 2 ? args[2] : "none");
    auto info = Parse(args);
    ASSERT_TRUE(info.ApplyOutputOptions(true));
    EXPECT_EQ(info.warnings, c.warnings);
    // The result is saved as the switches say all the same.
    EXPECT_EQ(info.resultPath, c.result);
  }
}

// The example lines of the help as the shell hands them over once "~" is
// expanded: they give what the texts around them promise.
TEST(CommandLine, HelpExamplesParseAsTheyPromise) {
  // The joined help must describe the program by its own name. It must not contain drive paths or
  // ".exe", and it must state that dash switches equal slash switches.
  const std::vector<std::string>& texts = CommandLineHelpTexts();
  std::string joined;
  for (const std::string& t : texts) joined += t + "\n";
  EXPECT_NE(joined.find("Call Rovane followed by these parameters:"), std::string::npos);
  EXPECT_EQ(joined.find("C:\\"), std::string::npos);
  EXPECT_EQ(joined.find(".exe"), std::string::npos);
  EXPECT_NE(joined.find("\"-f:jpg\" works as \"/f:jpg\""), std::string::npos);

  // Finds a heading, takes the text after it as a command line and splits it on blanks, skipping
  // runs of blanks. It rewrites a leading "~/" as "/home/me/", checks that the first word is the
  // program's name and drops it, then parses the rest.
  auto example = [&](const char* heading) {
    const auto at = std::find(texts.begin(), texts.end(), heading);
    EXPECT_NE(at, texts.end());
    EXPECT_NE(at + 1, texts.end());
    std::vector<std::string> words;
    std::string word;
    // The appended blank flushes the last word, which would otherwise never be pushed.
    for (const char ch : *(at + 1) + " ") {
      if (ch != ' ') {
        word += ch;
      } else if (!word.empty()) {
        // rfind with start 0 is a prefix test, so "~/MyProjects/x.rvp" becomes
        // "/home/me/MyProjects/x.rvp".
        words.push_back(word.rfind("~/", 0) == 0 ? "/home/me" + word.substr(1) : word);
        word.clear();
      }
    }
    EXPECT_EQ(words.at(0), "Rovane");
    words.erase(words.begin());
    return Parse(words);
  };
  auto one = example("Example1:");
  EXPECT_EQ(one.fileName, "/home/me/MyProjects/Project01.rvp");
  EXPECT_EQ(one.resultPath, "/home/me/MyResultingImages/Result0001.jpg");
  // The depth is already recorded as text by parsing, before ApplyOutputOptions converts it.
  EXPECT_EQ(one.bitsText, "24");
  ASSERT_TRUE(one.ApplyOutputOptions(true));
  EXPECT_EQ(one.formatCode, 10);
  EXPECT_EQ(one.qualityFactor, 30);
  EXPECT_EQ(one.bitsPerPixel, 24);
  EXPECT_EQ(one.resultPath, "/home/me/MyResultingImages/Result0001.jpg");
  EXPECT_TRUE(one.warnings.empty());

  auto two = example("Example2:");
  EXPECT_EQ(two.fileName, "/home/me/MyProjects/ProjectWrap.rvp");
  ASSERT_TRUE(two.ApplyOutputOptions(true));
  EXPECT_EQ(two.formatCode, 1000);
  EXPECT_EQ(two.resultPath, "/home/me/MyResultingImages/Result0002.mov");
  EXPECT_EQ(two.codec, 0);
  EXPECT_EQ(two.movieQuality, 4);
  EXPECT_EQ(two.panDegrees, 360.0);
  EXPECT_EQ(two.startPanDegrees, 180.0);
}

// With false, ApplyOutputOptions reports failure even though a result word was parsed.
TEST(CommandLine, NoResultMeansNoOptions) {
  auto info = Parse({"p.rvp", "r"});
  EXPECT_FALSE(info.ApplyOutputOptions(false));
}

}  // namespace
}  // namespace rovane
