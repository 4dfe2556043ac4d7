#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/ByteBuilder.h"
#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "core/ProjectFile.h"
#include "platform/ImageCodec.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

using test::ByteBuilder;

// ------------------------------------------------------------------ hand-built records

struct ImageFixture {
  int number = 1;
  int flagCount = 4;
  std::string path = "a.tif";
  std::string name = "a";
};

// An image record: set A point i is (i, 10 + i), set B point i is
// (100 + i, 200 + i), the size 640 x 480 in the block, byte flag 1.
ByteBuilder ImageData(const ImageFixture& s) {
  ByteBuilder b;
  for (int i = 0; i < 12; ++i) b.f64(i).f64(10 + i);
  for (int i = 0; i < 12; ++i) b.f64(100 + i).f64(200 + i);
  b.u16(static_cast<uint16_t>(s.number)).u16(static_cast<uint16_t>(s.flagCount));
  b.str(s.path).str(s.name);
  b.zeros(24).i32(640).i32(480).zeros(8);
  b.u8(1);
  return b;
}

// The slots: the images (first with the class header, then 0x8001), then nulls.
ByteBuilder Slots(const std::vector<ImageFixture>& images, int nulls) {
  ByteBuilder b;
  b.u16(static_cast<uint16_t>(images.size() + nulls));
  for (size_t i = 0; i < images.size(); ++i) {
    if (i == 0)
      b.u16(0xFFFF).u16(0).u16(6).raw("CImage");
    else
      b.u16(0x8001);
    b.append(ImageData(images[i]));
  }
  for (int i = 0; i < nulls; ++i) b.u16(0);
  return b;
}

// Field values of a hand-built record; each version writes those it holds.
struct Rec {
  int version = 19;
  int fisheye = 1, fineTuning = 1, scheduler = 1, antiAliasing = 0, reservedFlag = 1, autoColors = 0, align = 1,
      previous = 1, preview = 1;
  int type = 1;
  int imageCount = 0;
  int arrangement = 1, projection = 2, rotation = 90;
  uint32_t creation = 0xF0000000u;  // after 2038
  int autoStitch = 2, film = 3, autoFit = 2;
  double blending = 0.25, focal = 28.5, tilt = -1.5;
  std::string stockLens = "Wide", resultPath = "/r/out.tif", resultFolder = "/r", suffix = "out.tif";
  uint32_t scheduled = 0x80000001u;
  int flagLock = 1, reservedByte1 = 7, reservedByte2 = 9;
  int distortion = 12, reserved1 = 11, reserved2 = 22;
  double mis1 = 0.75, mis2 = -0.5, reservedReal = 3.25;
  int resolution = 3, overlapFrom = 20, overlapTo = 60, perpendicular = 25, perpendicularPhoto = 9;
  double rotationLimit = 4.5;
  // Version 14 only.
  int blendingOn = 1;
};

void Common(ByteBuilder& b, const Rec& r) {
  b.u8s({r.fisheye, r.fineTuning, r.scheduler, r.antiAliasing, r.reservedFlag, r.autoColors, r.align, r.previous,
         r.preview});
  b.i32(r.type).i32(r.imageCount);
  b.i32(r.arrangement).i32(r.projection).i32(r.rotation).u32(r.creation).i32(r.autoStitch).i32(r.film).i32(r.autoFit);
  b.f64(r.blending).f64(r.focal).f64(r.tilt);
  b.zeros(4).i32(1200).i32(800).zeros(12).i32(600).i32(400).zeros(8);
  b.str(r.stockLens).str(r.resultPath).str(r.resultFolder).str(r.suffix);
  b.u32(r.scheduled);
}

ByteBuilder Record(const Rec& r) {
  ByteBuilder b;
  b.i32(r.version);
  switch (r.version) {
    case 19:
    case 18:
      Common(b, r);
      b.u8s({r.flagLock, r.reservedByte1, r.reservedByte2});
      b.i32(r.distortion).i32(r.reserved1).i32(r.reserved2);
      b.f64(r.mis1).f64(r.mis2).f64(r.reservedReal);
      b.i32(r.resolution).i32(r.overlapFrom).i32(r.overlapTo).i32(r.perpendicular).i32(r.perpendicularPhoto);
      b.f64(r.rotationLimit);
      break;
    case 17:
      Common(b, r);
      b.u8s({r.flagLock, r.reservedByte1, r.reservedByte2});
      b.i32(r.distortion).i32(r.reserved1).i32(r.reserved2);
      b.f64(r.mis1).f64(r.mis2).f64(r.reservedReal);
      b.i32(r.resolution).i32(r.overlapFrom).i32(r.overlapTo).i32(r.perpendicular);
      b.f64(r.rotationLimit);
      break;
    case 16:
      Common(b, r);
      b.u8s({r.reservedByte1, r.reservedByte2});
      b.i32(r.distortion).i32(r.reserved1).i32(r.reserved2);
      b.f64(r.mis1).f64(r.mis2).f64(r.reservedReal);
      break;
    case 14:
      b.u8(static_cast<uint8_t>(r.blendingOn));
      b.u8s({r.antiAliasing, r.reservedFlag, r.autoColors, r.previous, r.align});
      b.u8(0xEE).u8(static_cast<uint8_t>(r.scheduler));
      b.i32(r.type).i32(r.imageCount).i32(0x12345678);
      b.u32(r.scheduled);
      b.i32(r.arrangement).i32(r.rotation).u32(r.creation).i32(r.projection);
      b.str(r.resultPath).str(r.suffix).str(r.resultFolder);
      b.zeros(4).i32(1200).i32(800).zeros(12).i32(600).i32(400).zeros(8);
      b.u8s({1, 2, 3, 4}).i32(5).i32(6).i32(7).i32(8).i32(9).i32(10).i32(11).i32(12);
      break;
    default: break;
  }
  return b;
}

ByteBuilder File(const Rec& r, const std::vector<ImageFixture>& images, int nulls = 12) {
  Rec withCount = r;
  withCount.imageCount = static_cast<int>(images.size());
  ByteBuilder b = Record(withCount);
  b.append(Slots(images, nulls));
  return b;
}

struct ReadOutcome {
  int result;
  ArchiveError error;
};

ReadOutcome Read(const std::vector<uint8_t>& bytes, CProject& target, const std::string& name = "p.rvp") {
  MemoryInputStream in(bytes.data(), bytes.size());
  ReadOutcome o;
  o.result = ReadProject(in, name, target, o.error);
  return o;
}

std::vector<uint8_t> Bytes(const CProject& p) {
  MemoryOutputStream out;
  ArchiveWriter ar(out);
  WriteProject(ar, p);
  return out.Data();
}

std::unique_ptr<CImage> Img(int number, const std::string& path = "a.tif") {
  auto img = std::make_unique<CImage>();
  img->m_number = number;
  img->m_flagCount = 2;
  img->m_flagsA[0] = {1.5, 2.5};
  img->m_flagsB[1] = {-3.0, 4.0};
  img->m_path = path;
  img->m_name = "a";
  img->SetSize(640, 480);
  img->m_byteFlag = 1;
  return img;
}

// A project unlike any fixture, to show that failed reads leave it alone.
void MakeSentinel(CProject& p) {
  p.Clear();
  p.m_type = kTypeCropping;
  p.m_suffix = "sentinel";
  p.m_stockLensDescription = "kept description";
  p.m_versionRead = 19;
  p.AddImage(Img(7, "/sentinel.tif"));
}

class ProjectFile : public ::testing::Test {
 protected:
  void SetUp() override { g_errorStatus.Succeed(); }
  void TearDown() override {
    g_project.Clear();
    g_errorStatus.Succeed();
  }
  test::RecordingNotifier notifier;
};

// ------------------------------------------------------------------ writing

TEST_F(ProjectFile, ClearedProjectWithThreeImagesIsWrittenByteForByte) {
  CProject p;
  p.Clear();
  p.m_type = kTypeImageStitching;
  p.m_creationTime = 0x01020304;
  p.m_scheduledTime = 0xA0B0C0D0;
  for (int n : {1, 2, 3}) p.AddImage(Img(n));

  ByteBuilder e;
  e.u32(19);
  e.u8s({0, 0, 0, 1, 0, 1, 0, 0, 0});  // fisheye .. preview
  e.u32(0).u32(3);                     // type, image count
  e.u32(0).u32(1).u32(0).u32(0x01020304).u32(0).u32(0).u32(1);
  e.u64(0x3FD999999999999Aull).u64(0x4040000000000000ull).u64(0);  // 0.4, 32.0, 0.0
  e.zeros(40);
  e.u8s({0, 0, 0, 0});  // four empty strings
  e.u32(0xA0B0C0D0);
  e.u8s({0, 0, 0});
  e.u32(0).u32(0).u32(0);
  e.u64(0).u64(0).u64(0);
  e.u32(1).u32(12).u32(70).u32(15).u32(7);
  e.u64(0x4018000000000000ull);  // 6.0
  e.u16(15);
  for (int n = 1; n <= 3; ++n) {
    if (n == 1)
      e.u16(0xFFFF).u16(0).u16(6).raw("CImage");
    else
      e.u16(0x8001);
    e.u64(0x3FF8000000000000ull).u64(0x4004000000000000ull);  // A0 = (1.5, 2.5)
    e.zeros(11 * 16);
    e.zeros(16).u64(0xC008000000000000ull).u64(0x4010000000000000ull);  // B1 = (-3, 4)
    e.zeros(10 * 16);
    e.u16(static_cast<uint16_t>(n)).u16(2);
    e.u8(5).raw("a.tif").u8(1).raw("a");
    e.zeros(24).u32(640).u32(480).zeros(8);
    e.u8(1);
  }
  e.zeros(12 * 2);
  EXPECT_EQ(Bytes(p), e.bytes);
}

TEST_F(ProjectFile, SaveAndLoadKeepEveryStoredField) {
  test::ScratchDir dir;
  CProject p;
  ASSERT_EQ(Read(File(Rec{}, {{1}, {2, 12, "b.tif", "b"}, {3}}).bytes, p).result, 1);
  p.m_tilt = -2.345;
  p.GetImage(1)->m_path = "/\xCE\xA9/b.tif";  // needs the 16-bit form
  ArchiveError error;
  const std::string path = dir / "p.rvp";
  ASSERT_EQ(SaveProjectFile(path, p, error), 1) << error.text;
  CProject q;
  ASSERT_EQ(LoadProjectFile(path, q, error), 1) << error.text;
  EXPECT_FALSE(error.IsError());
  EXPECT_EQ(Bytes(q), Bytes(p));
  EXPECT_EQ(q.GetImage(1)->m_path, "/\xCE\xA9/b.tif");
  EXPECT_EQ(q.GetImage(2)->GetFlagB(11).y, 211.0);  // beyond the flag count, still kept
  EXPECT_EQ(q.m_creationTime, 0xF0000000u);
  EXPECT_EQ(q.m_scheduledTime, 0x80000001u);
  EXPECT_EQ(q.m_tilt, -2.345);
}

TEST_F(ProjectFile, AFailedSaveKeepsTheOldFile) {
  test::ScratchDir dir;
  const std::string path = dir / "p.rvp";
  CProject small;
  small.Clear();
  ArchiveError error;
  ASSERT_EQ(SaveProjectFile(path, small, error), 1);
  std::ifstream before(path, std::ios::binary);
  const std::vector<char> old((std::istreambuf_iterator<char>(before)), {});

  CProject big;
  big.Clear();
  big.m_type = kTypeCropping;
  for (int n = 1; n <= 20; ++n) big.AddImage(Img(n));
  // Let the file system refuse anything beyond 4 KB.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const int result = SaveProjectFile(path, big, error);
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(error.kind, ArchiveErrorKind::kWriteFailed);
  EXPECT_EQ(error.text, "An unexpected error occurred while writing " + path + ".");
  std::ifstream after(path, std::ios::binary);
  EXPECT_EQ(std::vector<char>((std::istreambuf_iterator<char>(after)), {}), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

// ------------------------------------------------------------------ versions

TEST_F(ProjectFile, Version19ReadsEveryField) {
  CProject p;
  g_errorStatus.Fail(kStatusCannotOpenImage);
  ASSERT_EQ(Read(File(Rec{}, {{1}, {2}}).bytes, p).result, 1);
  EXPECT_EQ(g_errorStatus.GetCode(), kStatusSuccess);
  EXPECT_EQ(p.m_versionRead, 19);
  EXPECT_EQ(std::vector<int>({p.m_fisheye, p.m_fineTuning, p.m_schedulerOn, p.m_antiAliasing, p.m_reservedFlag,
                              p.m_autoColors, p.m_alignImages, p.m_previousProject, p.m_bPreview}),
            std::vector<int>({1, 1, 1, 0, 1, 0, 1, 1, 1}));
  EXPECT_EQ(p.m_type, 1);
  EXPECT_EQ(p.GetImageCount(), 2);
  EXPECT_EQ(p.Slots().size(), 14u);
  EXPECT_EQ(p.m_arrangement, 1);
  EXPECT_EQ(p.m_projectionType, 2);
  EXPECT_EQ(p.m_imageRotation, 90);
  EXPECT_EQ(p.m_creationTime, 0xF0000000u);
  EXPECT_EQ(p.m_autoStitch, 2);
  EXPECT_EQ(p.m_filmFormat, 3);
  EXPECT_EQ(p.m_autoFitLens, 2);
  EXPECT_EQ(p.m_blending, 0.25);
  EXPECT_EQ(p.m_focalLength, 28.5);
  EXPECT_EQ(p.m_tilt, -1.5);
  EXPECT_EQ(p.ResultSavedWidth(), 1200);
  EXPECT_EQ(p.ResultSavedHeight(), 800);
  EXPECT_EQ(p.ResultShownWidth(), 600);
  EXPECT_EQ(p.ResultShownHeight(), 400);
  EXPECT_EQ(p.m_stockLensName, "Wide");
  EXPECT_EQ(p.m_resultPath, "/r/out.tif");
  EXPECT_EQ(p.m_resultFolder, "/r");
  EXPECT_EQ(p.m_suffix, "out.tif");
  EXPECT_EQ(p.m_scheduledTime, 0x80000001u);
  EXPECT_EQ(p.m_flagLock, 1);
  EXPECT_EQ(p.m_reservedByte1, 7);
  EXPECT_EQ(p.m_reservedByte2, 9);
  EXPECT_EQ(p.m_distortion, 12);
  EXPECT_EQ(p.m_reserved1, 11);
  EXPECT_EQ(p.m_reserved2, 22);
  EXPECT_EQ(p.m_misalignment1, 0.75);
  EXPECT_EQ(p.m_misalignment2, -0.5);
  EXPECT_EQ(p.m_reservedReal, 3.25);
  EXPECT_EQ(p.m_resolution, 3);
  EXPECT_EQ(p.m_overlapFrom, 20);
  EXPECT_EQ(p.m_overlapTo, 60);
  EXPECT_EQ(p.m_perpendicular, 25);
  EXPECT_EQ(p.m_perpendicularPhoto, 9);
  EXPECT_EQ(p.m_rotationLimit, 4.5);
  const CImage* img = p.GetImage(1);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->m_number, 2);
  EXPECT_EQ(img->m_flagCount, 4);
  EXPECT_EQ(img->m_path, "a.tif");
  EXPECT_EQ(img->m_name, "a");
  EXPECT_EQ(img->GetFlagA(5).x, 5.0);
  EXPECT_EQ(img->GetFlagA(5).y, 15.0);
  EXPECT_EQ(img->GetFlagB(11).x, 111.0);
  EXPECT_EQ(img->Width(), 640);
  EXPECT_EQ(img->m_byteFlag, 1);
  EXPECT_TRUE(notifier.shown.empty());
}

TEST_F(ProjectFile, DistortionAndMisalignmentByVersion) {
  struct Case {
    int version;
    int distortion;
    int expectDistortion;
    bool keepsMisalignment;
  };
  const Case cases[] = {
      {19, 12, 12, true}, {19, 25, 25, true}, {19, 30, 0, true},     {19, -26, 0, true}, {18, 12, 12, false},
      {18, 30, 0, false}, {17, 12, 0, false}, {17, -10, -10, false}, {16, 12, 0, false}, {16, 10, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "version " << c.version << " distortion " << c.distortion);
    Rec r;
    r.version = c.version;
    r.distortion = c.distortion;
    CProject p;
    ASSERT_EQ(Read(File(r, {{1}}).bytes, p).result, 1);
    EXPECT_EQ(p.m_versionRead, c.version);
    EXPECT_EQ(p.m_distortion, c.expectDistortion);
    EXPECT_EQ(p.m_misalignment1, c.keepsMisalignment ? 0.75 : 0.0);
    EXPECT_EQ(p.m_misalignment2, c.keepsMisalignment ? -0.5 : 0.0);
    EXPECT_EQ(p.m_reservedReal, 3.25);
  }
}

TEST_F(ProjectFile, Version17TakesPerpendicularPhotoFromPerpendicular) {
  Rec r;
  r.version = 17;
  CProject p;
  p.m_perpendicularPhoto = 99;
  ASSERT_EQ(Read(File(r, {{1}}).bytes, p).result, 1);
  EXPECT_EQ(p.m_flagLock, 1);
  EXPECT_EQ(p.m_reservedByte1, 7);
  EXPECT_EQ(p.m_reservedByte2, 9);
  EXPECT_EQ(p.m_resolution, 3);
  EXPECT_EQ(p.m_overlapFrom, 20);
  EXPECT_EQ(p.m_overlapTo, 60);
  EXPECT_EQ(p.m_perpendicular, 25);
  EXPECT_EQ(p.m_perpendicularPhoto, 25);
  EXPECT_EQ(p.m_rotationLimit, 4.5);
  EXPECT_EQ(p.GetImage(0)->GetFlagB(3).x, 103.0);  // the slots follow right after
}

TEST_F(ProjectFile, Version16GetsTheAdvancedDefaultsWhateverTheProjectHad) {
  Rec r;
  r.version = 16;
  CProject p;
  p.m_flagLock = 1;
  p.m_resolution = 5;
  p.m_overlapFrom = 1;
  p.m_overlapTo = 2;
  p.m_perpendicular = 3;
  p.m_perpendicularPhoto = 4;
  p.m_rotationLimit = 9.0;
  ASSERT_EQ(Read(File(r, {{1}, {2}}).bytes, p).result, 1);
  EXPECT_EQ(p.m_flagLock, 0);
  EXPECT_EQ(p.m_reservedByte1, 7);
  EXPECT_EQ(p.m_reservedByte2, 9);
  EXPECT_EQ(p.m_resolution, 1);
  EXPECT_EQ(p.m_overlapFrom, 12);
  EXPECT_EQ(p.m_overlapTo, 70);
  EXPECT_EQ(p.m_perpendicular, 15);
  EXPECT_EQ(p.m_perpendicularPhoto, 7);
  EXPECT_EQ(p.m_rotationLimit, 6.0);
  EXPECT_EQ(p.m_stockLensName, "Wide");
  EXPECT_EQ(p.GetImageCount(), 2);
}

TEST_F(ProjectFile, TrelmontPhotoProjectIsRenumberedAfterOneWarning) {
  Rec r;
  r.version = 14;
  r.type = 2;  // Trelmont's second photo type
  CProject p;
  ASSERT_EQ(Read(File(r, {{1, 9}, {101, 9}, {201, 9}}).bytes, p).result, 1);
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0], kTrelmontProjectWarning);
  EXPECT_EQ(notifier.icons[0], Notifier::Icon::Information);
  EXPECT_EQ(p.m_versionRead, 14);
  EXPECT_EQ(p.m_type, kTypePhotoStitching);
  ASSERT_EQ(p.GetImageCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.GetImageNumber(i), i + 1);
    EXPECT_EQ(p.GetImage(i)->m_flagCount, 4);
  }
  EXPECT_EQ(p.m_blending, 0.4);
  EXPECT_EQ(std::vector<int>({p.m_antiAliasing, p.m_reservedFlag, p.m_autoColors, p.m_previousProject, p.m_alignImages,
                              p.m_schedulerOn}),
            std::vector<int>({0, 1, 0, 1, 1, 1}));
  EXPECT_EQ(p.m_scheduledTime, 0x80000001u);
  EXPECT_EQ(p.m_arrangement, 1);
  EXPECT_EQ(p.m_imageRotation, 90);
  EXPECT_EQ(p.m_creationTime, 0xF0000000u);
  EXPECT_EQ(p.m_resultPath, "/r/out.tif");
  EXPECT_EQ(p.m_suffix, "out.tif");
  EXPECT_EQ(p.m_resultFolder, "/r");
  EXPECT_EQ(p.ResultSavedWidth(), 1200);
  // Not in the file: defaults.
  EXPECT_EQ(p.m_autoStitch, 0);
  EXPECT_EQ(p.m_projectionType, 1);
  EXPECT_EQ(p.m_distortion, 0);
  EXPECT_EQ(p.m_flagLock, 0);
  EXPECT_EQ(p.m_stockLensName, "");
  EXPECT_EQ(p.m_perpendicularPhoto, 7);
  EXPECT_EQ(p.m_rotationLimit, 6.0);
  EXPECT_EQ(p.m_misalignment1, 0.0);
}

TEST_F(ProjectFile, TrelmontTypesAndStitchingModes) {
  struct Case {
    int fileType, align, blendingOn;
    int type, autoStitch, projection;
    double blending;
  };
  const Case cases[] = {
      {0, 1, 1, 0, 1, 2, 0.4}, {0, 0, 0, 0, 2, 2, 0.0}, {1, 0, 1, 1, 0, 1, 0.4},
      {3, 1, 1, 4, 0, 1, 0.4}, {4, 0, 1, 5, 0, 1, 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileType);
    Rec r;
    r.version = 14;
    r.type = c.fileType;
    r.align = c.align;
    r.blendingOn = c.blendingOn;
    CProject p;
    ASSERT_EQ(Read(File(r, {{1, 9}, {101, 9}}).bytes, p).result, 1);
    EXPECT_EQ(p.m_type, c.type);
    EXPECT_EQ(p.m_autoStitch, c.autoStitch);
    EXPECT_EQ(p.m_projectionType, c.projection);
    EXPECT_EQ(p.m_blending, c.blending);
    // Only Photo Stitching images are renumbered.
    EXPECT_EQ(p.GetImageNumber(1), c.type == kTypePhotoStitching ? 2 : 101);
    EXPECT_EQ(p.GetImage(1)->m_flagCount, c.type == kTypePhotoStitching ? 4 : 9);
  }
}

TEST_F(ProjectFile, TrelmontTypesBeyondItsFiveAreBadFormat) {
  // Version 14, the eight flag bytes, then the stored type and one byte: the
  // type is refused before anything after it is read.
  for (const uint32_t type : {5u, 6u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(type);
    ByteBuilder file;
    file.i32(14).zeros(8).u32(type).u8(0);
    ASSERT_EQ(file.size(), 17u);
    MakeSentinel(g_project);
    const auto before = Bytes(g_project);
    const ReadOutcome o = Read(file.bytes, g_project, "old.rvp");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.error.kind, ArchiveErrorKind::kBadFormat);
    EXPECT_EQ(o.error.text, "old.rvp has a bad format.");
    EXPECT_EQ(Bytes(g_project), before);
  }
}

TEST_F(ProjectFile, OtherVersionsAreRefusedAndLeaveTheProjectAlone) {
  for (int version : {15, 20, 13, 0, -19}) {
    SCOPED_TRACE(version);
    Rec r;
    r.version = version == 15 || version == 20 ? 19 : version;
    ByteBuilder file = File(r, {{1}});
    file.bytes[0] = static_cast<uint8_t>(version);
    file.bytes[1] = file.bytes[2] = file.bytes[3] = version < 0 ? 0xFF : 0;
    CProject p;
    MakeSentinel(p);
    const auto before = Bytes(p);
    g_errorStatus.Succeed();
    const ReadOutcome o = Read(file.bytes, p);
    EXPECT_EQ(o.result, 0);
    EXPECT_FALSE(o.error.IsError());
    EXPECT_EQ(g_errorStatus.GetCode(), kStatusUnknown);
    EXPECT_EQ(g_errorStatus.GetImageNumber(), 0u);
    EXPECT_EQ(Bytes(p), before);
    EXPECT_EQ(p.m_versionRead, 19);
  }
}

// The reader refuses them alike; what the first number was says whether the
// file is an old project, one from a newer program, or no project at all.
TEST_F(ProjectFile, ARefusedVersionIsToldOlderNewerOrNoVersion) {
  using K = ProjectVersionKind;
  const std::vector<std::pair<int64_t, K>> cases = {
      {14, K::Readable},   {16, K::Readable},     {19, K::Readable},     {1, K::Older},
      {13, K::Older},      {15, K::Older},        {20, K::Newer},        {255, K::Newer},
      {0, K::NotAVersion}, {-19, K::NotAVersion}, {256, K::NotAVersion}, {0x474E5089, K::NotAVersion},
  };
  for (const auto& [version, kind] : cases) EXPECT_EQ(KindOfProjectVersion(version), kind) << version;
}

// ------------------------------------------------------------------ damaged files

TEST_F(ProjectFile, EveryTruncationIsPastTheEndAndChangesNothing) {
  const ByteBuilder file = File(Rec{}, {{1}, {2}, {3}});
  MakeSentinel(g_project);
  const auto before = Bytes(g_project);
  for (size_t n = 0; n < file.size(); ++n) {
    const std::vector<uint8_t> cut(file.bytes.begin(), file.bytes.begin() + n);
    const ReadOutcome o = Read(cut, g_project, "/home/u/cut.rvp");
    ASSERT_EQ(o.result, 0) << n;
    ASSERT_EQ(o.error.kind, ArchiveErrorKind::kEndOfFile) << n;
    ASSERT_EQ(Bytes(g_project), before) << n;
  }
  EXPECT_EQ(Read(file.bytes, g_project).error.text, "");
  EXPECT_EQ(ArchiveErrorText(ArchiveErrorKind::kEndOfFile, "/home/u/cut.rvp"),
            "An attempt was made to access /home/u/cut.rvp past its end.");
  EXPECT_EQ(g_project.m_stockLensDescription, "kept description");
}

TEST_F(ProjectFile, DamagedSlotsAreArchiveErrors) {
  const ByteBuilder header = Record(Rec{});  // image count 0 in the record
  auto withCount = [](int count) {
    Rec r;
    r.imageCount = count;
    return Record(r);
  };
  ByteBuilder headerTag;
  headerTag.u16(0xFFFF).u16(0).u16(6).raw("CImage");
  struct Case {
    const char* what;
    ByteBuilder bytes;
    ArchiveErrorKind kind;
  };
  const Case cases[] = {
      {"back reference in a slot",
       ByteBuilder().append(withCount(2)).u16(2).append(headerTag).append(ImageData({})).u16(2),
       ArchiveErrorKind::kBadFormat},
      {"null slot among the images",
       ByteBuilder().append(withCount(2)).u16(3).u16(0).append(headerTag).append(ImageData({})).u16(0),
       ArchiveErrorKind::kBadFormat},
      {"image count above the slots", ByteBuilder().append(withCount(3)).append(Slots({{1}, {2}}, 0)),
       ArchiveErrorKind::kBadFormat},
      {"negative image count", ByteBuilder().append(withCount(-1)).append(Slots({{1}}, 0)),
       ArchiveErrorKind::kBadFormat},
      {"class number never defined", ByteBuilder().append(withCount(1)).u16(1).u16(0x8001).append(ImageData({})),
       ArchiveErrorKind::kBadFormat},
      {"unknown class", ByteBuilder().append(withCount(1)).u16(1).u16(0xFFFF).u16(0).u16(6).raw("CLens0"),
       ArchiveErrorKind::kUnexpectedObject},
      {"wrong schema", ByteBuilder().append(withCount(1)).u16(1).u16(0xFFFF).u16(2).u16(6).raw("CImage"),
       ArchiveErrorKind::kBadSchema},
      {"4 G slots", ByteBuilder().append(header).u16(0xFFFF).u32(0xFFFFFFFF).u16(0), ArchiveErrorKind::kEndOfFile},
      {"huge path in an image",
       ByteBuilder().append(withCount(1)).u16(1).append(headerTag).zeros(384 + 4).u8(0xFF).u16(0xFFFF).u32(0xFFFFFFF0),
       ArchiveErrorKind::kEndOfFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeSentinel(g_project);
    const auto before = Bytes(g_project);
    const ReadOutcome o = Read(c.bytes.bytes, g_project, "d.rvp");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.error.kind, c.kind);
    EXPECT_EQ(o.error.text, ArchiveErrorText(c.kind, "d.rvp"));
    EXPECT_EQ(Bytes(g_project), before);
  }
}

TEST_F(ProjectFile, AReadOnThisThreadLeavesARunsStatusAlone) {
  std::atomic<int> stage{0};
  int runCode = 0;
  std::thread run([&] {
    g_errorStatus.Fail(kStatusCannotOpenImage, 3);
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    runCode = g_errorStatus.GetCode();
  });
  while (stage != 1) std::this_thread::yield();
  CProject p;
  EXPECT_EQ(Read(File(Rec{}, {{1}}).bytes, p).result, 1);
  stage = 2;
  run.join();
  EXPECT_EQ(runCode, kStatusCannotOpenImage);
}

TEST_F(ProjectFile, MissingFileIsReportedWithItsName) {
  test::ScratchDir dir;
  CProject p;
  ArchiveError error;
  EXPECT_EQ(LoadProjectFile(dir / "none.rvp", p, error), 0);
  EXPECT_EQ(error.kind, ArchiveErrorKind::kNotFound);
  EXPECT_EQ(error.text, dir / "none.rvp" + " was not found.");
}

}  // namespace
}  // namespace rovane
