#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/ByteBuilder.h"
#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "core/StockLens.h"
#include "platform/ProfileStore.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

using test::ByteBuilder;
using Section = std::map<std::string, std::string>;
using Sections = std::map<std::string, Section>;

constexpr char kImage[] = "Settings\\Options\\Image Stitching Mode";
constexpr char kPhoto[] = "Settings\\Options\\Photo Stitching Mode";
constexpr char kWizard[] = "Settings\\Options\\Lens Wizard Mode";
constexpr char kCropping[] = "Settings\\Options\\Cropping Mode";
constexpr char kWrapping[] = "Settings\\Options\\360 Warping Mode";
constexpr char kAdvanced[] = "Settings\\Options\\Auto Stitching Advanced Options";

// The settings file as the tests see it: "[section]" and "name=value" lines.
Sections ParseIni(const std::string& path) {
  Sections out;
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line.front() == '[') {
      section = line.substr(1, line.size() - 2);
      out[section];
      continue;
    }
    const size_t eq = line.find('=');
    out[section][line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A lens record built by hand.
ByteBuilder LensBytes(int version, const std::string& name, const std::string& description, double tilt, double focal,
                      double mis1, double mis2, int film, int distortion, int fisheye) {
  ByteBuilder b;
  b.i32(version).str(name).str(description).str("").str("");
  b.f64(tilt).f64(focal).f64(mis1).f64(mis2);
  b.i32(film).i32(distortion).i32(0);
  b.u8s({fisheye, 0, 0});
  return b;
}

class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ROVANE_PROFILE", Ini().c_str(), 1);
    setenv("ROVANE_LENS_DIR", UserLenses().c_str(), 1);
    setenv("ROVANE_SHIPPED_LENS_DIR", ShippedLenses().c_str(), 1);
    g_errorStatus.Succeed();
  }
  void TearDown() override {
    g_project.Clear();
    g_errorStatus.Succeed();
  }
  std::string Ini() const { return dir / "settings.ini"; }
  std::string UserLenses() const { return dir / "user"; }
  std::string ShippedLenses() const { return dir / "shipped"; }
  void Put(const char* section, const char* name, int32_t v) { ASSERT_TRUE(UserProfile().WriteInt(section, name, v)); }
  void PutString(const char* section, const char* name, const std::string& v) {
    ASSERT_TRUE(UserProfile().WriteString(section, name, v));
  }

  test::ScratchDir dir;
  test::RecordingNotifier notifier;
};

// A project whose option fields all differ from their defaults.
void Distinct(CProject& p, int type) {
  p.Clear();
  p.m_type = type;
  p.m_autoStitch = 2;
  p.m_blending = 0.35;
  p.m_autoColors = 0;
  p.m_antiAliasing = 0;
  p.m_previousProject = 1;
  p.m_alignImages = 1;
  p.m_distortion = -7;
  p.m_projectionType = 2;
  p.m_fineTuning = 1;
  p.m_suffix = "Small";
  p.m_resultFolder = "/out";
  p.m_flagLock = 1;
  p.m_focalLength = 50.0;
  p.m_tilt = 1.5;
  p.m_filmFormat = 4;
  p.m_fisheye = 1;
  p.m_autoFitLens = 1;
  p.m_stockLensName = "Mine";
}

TEST_F(Options, EachTypeSavesItsOwnValues) {
  struct Case {
    int type;
    const char* section;
    Section values;
  };
  const Case cases[] = {
      {kTypeImageStitching,
       kImage,
       {{"auto stitch", "2"},
        {"blending", "35"},
        {"auto colors", "0"},
        {"anti-aliasing", "0"},
        {"previous project", "1"},
        {"align images", "1"},
        {"distortion", "-7"}}},
      {kTypePhotoStitching,
       kPhoto,
       {{"auto stitch", "2"},
        {"blending", "35"},
        {"auto colors", "0"},
        {"anti-aliasing", "0"},
        {"projection type", "2"}}},
      {kTypeLensWizard2, kWizard, {{"fine tunning", "1"}}},
      {kTypeLensWizard3, kWizard, {{"fine tunning", "1"}}},
      {kTypeCropping,
       kCropping,
       {{"suffix", "\"Small\""}, {"folder", "\"/out\""}, {"anti-aliasing", "0"}, {"flag lock", "1"}}},
      {kType360Wrapping, kWrapping, {{"auto colors", "0"}, {"anti-aliasing", "0"}, {"blending", "35"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::filesystem::remove(Ini());
    CProject p;
    Distinct(p, c.type);
    p.SaveOptions();
    EXPECT_EQ(ParseIni(Ini()), (Sections{{c.section, c.values}}));

    CProject q;
    q.Clear();
    q.m_type = c.type;
    q.LoadOptions();
    std::filesystem::remove(Ini());
    p.SaveOptions();
    const auto first = ParseIni(Ini());
    std::filesystem::remove(Ini());
    q.SaveOptions();
    EXPECT_EQ(ParseIni(Ini()), first) << "what was loaded saves the same values again";
  }
  std::filesystem::remove(Ini());
  CProject none;
  Distinct(none, kTypeNone);
  none.SaveOptions();
  none.LoadOptions();
  EXPECT_FALSE(std::filesystem::exists(Ini()));
}

TEST_F(Options, MissingValuesLeaveTheFieldsAlone) {
  CProject p;
  Distinct(p, kTypeImageStitching);
  p.m_blending = 0.123;
  p.LoadOptions();
  p.LoadAdvancedOptions();
  EXPECT_EQ(p.m_blending, 0.123);
  EXPECT_EQ(p.m_autoStitch, 2);
  EXPECT_EQ(p.m_distortion, -7);
}

TEST_F(Options, RealsAreKeptInHundredths) {
  struct Case {
    double value;
    const char* stored;
    double readBack;
  };
  const Case cases[] = {
      {0.4, "40", 0.4},     {35.5, "3550", 35.5}, {-2.345, "-234", -2.34},
      {35.3, "3530", 35.3}, {0.29, "29", 0.29},   {-0.07, "-7", -0.07},
      {0.009, "0", 0.0},    {-0.009, "0", 0.0},   {1e12, "2147483647", 21474836.47},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    CProject p;
    p.Clear();
    p.m_type = kType360Wrapping;
    p.m_blending = c.value;
    p.SaveOptions();
    EXPECT_EQ(ParseIni(Ini())[kWrapping]["blending"], c.stored);
    CProject q;
    q.Clear();
    q.m_type = kType360Wrapping;
    q.LoadOptions();
    EXPECT_EQ(q.m_blending, c.readBack);
  }
}

TEST_F(Options, SaveAllAddsTheAdvancedAndPhotoLensValues) {
  CProject p;
  Distinct(p, kTypeCropping);
  p.m_rotationLimit = 4.5;
  p.m_perpendicularPhoto = 9;
  p.SaveAllOptions();
  Sections s = ParseIni(Ini());
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s[kAdvanced], (Section{{"resolution", "1"},
                                   {"overlap from", "12"},
                                   {"overlap to", "70"},
                                   {"perpendicular", "15"},
                                   {"perpendicularphoto", "9"},
                                   {"rotation", "450"}}));
  EXPECT_EQ(s[kPhoto], (Section{{"focal length", "5000"},
                                {"tilt", "150"},
                                {"distortion", "-7"},
                                {"film format", "4"},
                                {"fisheye", "1"},
                                {"auto fit lens", "1"},
                                {"active stock lens", "\"Mine\""}}));
  CProject q;
  q.Clear();
  q.LoadAdvancedOptions();
  EXPECT_EQ(q.m_rotationLimit, 4.5);
  EXPECT_EQ(q.m_perpendicularPhoto, 9);
  q.m_resolution = 3;
  q.ResetAdvancedOptions();
  EXPECT_EQ(q.m_resolution, 1);
  EXPECT_EQ(q.m_rotationLimit, 6.0);
  EXPECT_EQ(ParseIni(Ini())[kAdvanced]["rotation"], "600");
  EXPECT_EQ(ParseIni(Ini())[kAdvanced]["perpendicularphoto"], "7");
}

TEST_F(Options, FirstRunDefaultsCoverEveryTypeAndLeaveTheProjectAlone) {
  g_project.Clear();
  g_project.m_type = kTypePhotoStitching;
  g_project.m_focalLength = 50.0;
  g_project.AddImage(std::make_unique<CImage>());
  CProject::ResetAllTypeDefaults();
  EXPECT_EQ(g_project.m_type, kTypePhotoStitching);
  EXPECT_EQ(g_project.m_focalLength, 50.0);
  EXPECT_EQ(g_project.GetImageCount(), 1);

  Sections s = ParseIni(Ini());
  EXPECT_EQ(s.size(), 6u);
  EXPECT_EQ(s[kImage], (Section{{"auto stitch", "0"},
                                {"blending", "40"},
                                {"auto colors", "1"},
                                {"anti-aliasing", "1"},
                                {"previous project", "0"},
                                {"align images", "0"},
                                {"distortion", "0"}}));
  EXPECT_EQ(s[kPhoto], (Section{{"auto stitch", "0"},
                                {"blending", "40"},
                                {"auto colors", "1"},
                                {"anti-aliasing", "1"},
                                {"projection type", "1"},
                                {"focal length", "3200"},
                                {"tilt", "0"},
                                {"distortion", "0"},
                                {"film format", "0"},
                                {"fisheye", "0"},
                                {"auto fit lens", "1"},
                                {"active stock lens", "\"\""}}));
  EXPECT_EQ(s[kWizard], (Section{{"fine tunning", "0"}}));
  EXPECT_EQ(s[kCropping],
            (Section{{"suffix", "\"Cropped\""}, {"folder", "\"\""}, {"anti-aliasing", "1"}, {"flag lock", "0"}}));
  EXPECT_EQ(s[kWrapping], (Section{{"auto colors", "1"}, {"anti-aliasing", "1"}, {"blending", "40"}}));
  EXPECT_EQ(s[kAdvanced]["rotation"], "600");
}

TEST_F(Options, ResetOptionsUsesTheBuiltInOptions) {
  CProject p;
  Distinct(p, kTypeImageStitching);
  p.ResetOptions();
  EXPECT_EQ(p.m_projectionType, 1);  // where ResetToDefaults gives 3
  EXPECT_EQ(p.m_distortion, 0);
  EXPECT_EQ(p.m_blending, 0.4);
  EXPECT_EQ(p.m_suffix, "");
  EXPECT_EQ(p.m_resultFolder, "");
  EXPECT_EQ(ParseIni(Ini())[kImage]["blending"], "40");
  p.ResetToDefaults();
  EXPECT_EQ(p.m_projectionType, 3);

  Distinct(p, kTypeCropping);
  p.ResetOptions();
  EXPECT_EQ(p.m_suffix, "Cropped");
  EXPECT_EQ(p.m_distortion, -7);  // only Image Stitching resets it
  EXPECT_EQ(p.m_flagLock, 0);
  EXPECT_EQ(ParseIni(Ini())[kCropping]["suffix"], "\"Cropped\"");
}

// ------------------------------------------------------------------ stock lenses

TEST_F(Options, PhotoStitchingWithACustomLensReadsTheStoredLens) {
  Put(kPhoto, "auto fit lens", 1);
  Put(kPhoto, "focal length", 2850);
  Put(kPhoto, "tilt", -125);
  Put(kPhoto, "film format", 2);
  CProject p;
  p.Clear();
  p.m_type = kTypePhotoStitching;
  p.LoadOptions();
  EXPECT_EQ(p.m_focalLength, 28.5);
  EXPECT_EQ(p.m_tilt, -1.25);
  EXPECT_EQ(p.m_filmFormat, 2);
  EXPECT_TRUE(notifier.shown.empty());
}

TEST_F(Options, StockLensChoiceWithoutALensFallsBackToTheStoredLens) {
  struct Case {
    const char* what;
    std::string name;
    bool lensFiles;
  };
  const Case cases[] = {{"no lens files", "Mine", false}, {"no lens name", "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(UserLenses());
    if (c.lensFiles) WriteBytes(UserLenses() + "/Other.lens", LensBytes(3, "Other", "", 0, 20, 0, 0, 0, 0, 0).bytes);
    Put(kPhoto, "auto fit lens", 2);
    PutString(kPhoto, "active stock lens", c.name);
    Put(kPhoto, "focal length", 5000);
    Put(kPhoto, "fisheye", 1);
    CProject p;
    p.Clear();
    p.m_type = kTypePhotoStitching;
    p.LoadOptions();
    EXPECT_EQ(p.m_autoFitLens, 1);
    EXPECT_EQ(p.m_focalLength, 50.0);
    EXPECT_EQ(p.m_fisheye, 1);
    EXPECT_TRUE(notifier.shown.empty());
  }
}

TEST_F(Options, ActiveStockLensIsTakenFromItsFile) {
  WriteBytes(UserLenses() + "/Mine.lens", LensBytes(3, "Mine", "Wide angle", -1.5, 24.0, 0.5, 0.25, 3, 4, 1).bytes);
  Put(kPhoto, "auto fit lens", 2);
  PutString(kPhoto, "active stock lens", "Mine");
  Put(kPhoto, "focal length", 5000);
  CProject p;
  p.Clear();
  p.m_type = kTypePhotoStitching;
  p.LoadOptions();
  EXPECT_EQ(p.m_autoFitLens, 2);
  EXPECT_EQ(p.m_stockLensName, "Mine");
  EXPECT_EQ(p.m_stockLensDescription, "Wide angle");
  EXPECT_EQ(p.m_focalLength, 24.0);
  EXPECT_EQ(p.m_tilt, -1.5);
  EXPECT_EQ(p.m_misalignment1, 0.5);
  EXPECT_EQ(p.m_misalignment2, 0.25);
  EXPECT_EQ(p.m_filmFormat, 3);
  EXPECT_EQ(p.m_distortion, 4);
  EXPECT_EQ(p.m_fisheye, 1);
  EXPECT_TRUE(notifier.shown.empty());
}

TEST_F(Options, UnusableStockLensGivesTheDefaultLensAndOneNotice) {
  struct Case {
    const char* what;
    std::string name;
    std::vector<uint8_t> file;  // written as "<user>/Lens.lens"
    bool fileRead;              // a failed read leaves the status at success
  };
  ByteBuilder truncated = LensBytes(3, "Lens", "d", 1, 2, 3, 4, 5, 6, 1);
  truncated.bytes.resize(truncated.size() - 5);
  const Case cases[] = {
      {"file deleted", "Gone", LensBytes(3, "Lens", "d", 1, 2, 3, 4, 5, 6, 1).bytes, false},
      {"version 4", "Lens", LensBytes(4, "Lens", "d", 1, 2, 3, 4, 5, 6, 1).bytes, true},
      {"truncated", "Lens", truncated.bytes, true},
      {"name with a folder", "../user/Lens", LensBytes(3, "Lens", "d", 1, 2, 3, 4, 5, 6, 1).bytes, false},
      {"name with a backslash", "a\\Lens", LensBytes(3, "Lens", "d", 1, 2, 3, 4, 5, 6, 1).bytes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    notifier.shown.clear();
    WriteBytes(UserLenses() + "/Lens.lens", c.file);
    CProject p;
    Distinct(p, kTypePhotoStitching);
    p.m_misalignment1 = 0.5;
    p.m_stockLensDescription = "old";
    p.m_stockLensName = c.name;
    g_errorStatus.Fail(kStatusCannotOpenImage);
    p.LoadActiveStockLens();
    EXPECT_EQ(p.m_focalLength, 32.0);
    EXPECT_EQ(p.m_tilt, 0.0);
    EXPECT_EQ(p.m_misalignment1, 0.0);
    EXPECT_EQ(p.m_filmFormat, 0);
    EXPECT_EQ(p.m_fisheye, 0);
    EXPECT_EQ(p.m_distortion, 0);
    EXPECT_EQ(p.m_stockLensDescription, "");
    EXPECT_EQ(p.m_stockLensName, c.name);
    ASSERT_EQ(notifier.shown.size(), 1u);
    // The lens is named: by its file when there is one, else by its name.
    EXPECT_EQ(notifier.shown[0],
              "Cannot open the stock lens file. A default lens will be used.\nSee the \"Lens Settings\" page of the "
              "project manager\nto select a valid lens." +
                  (c.fileRead ? "\nFile: " + UserLenses() + "/Lens.lens" : "\nLens: " + c.name));
    EXPECT_EQ(g_errorStatus.GetCode(), c.fileRead ? kStatusSuccess : kStatusCannotOpenImage);
  }
}

TEST_F(Options, Version2LensHasNoMisalignment) {
  WriteBytes(UserLenses() + "/Old.lens", LensBytes(2, "Old", "v2", 1, 35, 0.5, 0.25, 1, 2, 0).bytes);
  CProject p;
  p.Clear();
  p.m_stockLensName = "Old";
  p.m_misalignment1 = 9.0;
  p.LoadActiveStockLens();
  EXPECT_EQ(p.m_focalLength, 35.0);
  EXPECT_EQ(p.m_misalignment1, 0.0);
  EXPECT_EQ(p.m_misalignment2, 0.0);
  EXPECT_EQ(p.m_stockLensDescription, "v2");
  EXPECT_TRUE(notifier.shown.empty());
}

TEST_F(Options, UsersLensHidesTheShippedOneOfTheSameName) {
  WriteBytes(ShippedLenses() + "/Fish.lens", LensBytes(3, "Fish", "shipped", 0, 8, 0, 0, 0, 0, 1).bytes);
  WriteBytes(ShippedLenses() + "/Tele.lens", LensBytes(3, "Tele", "shipped", 0, 200, 0, 0, 0, 0, 0).bytes);
  CProject p;
  p.Clear();
  p.m_stockLensName = "Fish";
  p.LoadActiveStockLens();
  EXPECT_EQ(p.m_focalLength, 8.0);
  EXPECT_EQ(p.m_stockLensDescription, "shipped");

  WriteBytes(UserLenses() + "/Fish.lens", LensBytes(3, "Fish", "mine", 0, 10, 0, 0, 0, 0, 1).bytes);
  p.LoadActiveStockLens();
  EXPECT_EQ(p.m_focalLength, 10.0);
  EXPECT_EQ(p.m_stockLensDescription, "mine");
  EXPECT_EQ(StockLensNames(), (std::vector<std::string>{"Fish", "Tele"}));
}

TEST_F(Options, NoStockLensFilesOnlyWhenNeitherFolderHasOne) {
  EXPECT_TRUE(NoStockLensFiles());  // folders missing
  WriteBytes(UserLenses() + "/notes.txt", {1});
  WriteBytes(UserLenses() + "/x.lens.bak", {1});
  std::filesystem::create_directories(UserLenses() + "/dir.lens");
  EXPECT_TRUE(NoStockLensFiles());
  WriteBytes(ShippedLenses() + "/A.lens", {1});
  EXPECT_FALSE(NoStockLensFiles());
  std::filesystem::remove_all(ShippedLenses());
  WriteBytes(UserLenses() + "/B.lens", {1});
  EXPECT_FALSE(NoStockLensFiles());
}

TEST_F(Options, SavedLensFileHasTheExpectedBytesAndReadsBack) {
  CProject p;
  p.Clear();
  ASSERT_EQ(p.SaveStockLens(LensParameters{35.5, -1.25, 0.5, -0.25, 2, 1, 3}, "Zoom", "My zoom \xE2\x82\xAC"), 1);
  EXPECT_EQ(p.m_focalLength, 35.5);
  EXPECT_EQ(p.m_stockLensName, "Zoom");
  EXPECT_EQ(p.m_stockLensDescription, "My zoom \xE2\x82\xAC");
  EXPECT_EQ(p.m_tilt, 0.0);  // only the focal length, name and description are taken

  ByteBuilder e;
  e.u32(3).u8(4).raw("Zoom").u8(9).raw("My zoom \x80").u8(0).u8(0);
  e.u64(0xBFF4000000000000ull).u64(0x4041C00000000000ull).u64(0x3FE0000000000000ull).u64(0xBFD0000000000000ull);
  e.u32(2).u32(3).u32(0);
  e.u8s({1, 0, 0});
  EXPECT_EQ(FileBytes(UserLenses() + "/Zoom.lens"), e.bytes);

  CStockLens lens;
  ArchiveError error;
  ASSERT_EQ(LoadStockLensFile(UserLenses() + "/Zoom.lens", lens, error), 1);
  EXPECT_EQ(lens.m_name, "Zoom");
  EXPECT_EQ(lens.m_description, "My zoom \xE2\x82\xAC");
  EXPECT_EQ(lens.m_tilt, -1.25);
  EXPECT_EQ(lens.m_focalLength, 35.5);
  EXPECT_EQ(lens.m_misalignment1, 0.5);
  EXPECT_EQ(lens.m_misalignment2, -0.25);
  EXPECT_EQ(lens.m_filmFormat, 2);
  EXPECT_EQ(lens.m_distortion, 3);
  EXPECT_EQ(lens.m_fisheye, 1);
  EXPECT_EQ(lens.m_versionRead, 3);
  EXPECT_TRUE(notifier.shown.empty());
}

TEST_F(Options, LensNamesThatAreNotFileNamesAreRefused) {
  CProject p;
  p.Clear();
  EXPECT_EQ(p.SaveStockLens(LensParameters{35, 0, 0, 0, 0, 0, 0}, "", "d"), 0);
  EXPECT_TRUE(notifier.shown.empty());
  for (const char* name : {"a/b", "..", ".", "a\\b", "../x", "/tmp/x"}) {
    SCOPED_TRACE(name);
    notifier.shown.clear();
    EXPECT_EQ(p.SaveStockLens(LensParameters{35, 0, 0, 0, 0, 0, 0}, name, "d"), 0);
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0],
              "An error occurred while trying to save the lens.\nUnable to create the new lens.\nLens: " +
                  std::string(name));
  }
  EXPECT_EQ(p.m_stockLensName, "");
  EXPECT_FALSE(std::filesystem::exists(UserLenses()));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.lens"));
}

}  // namespace
}  // namespace rovane
