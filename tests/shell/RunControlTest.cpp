/*
 * Checks run validation without a window. ClassifyProjectForRun and ValidateProjectForRun take an
 * image probe, and FakeProbe answers from each record's path, so kind and size need no files. Make
 * rebuilds a project of one type from (number, path) pairs. The command-line test uses the globals
 * g_project and g_errorStatus and resets both afterwards.
 */
#include <gtest/gtest.h>

#include "core/ErrorStatus.h"
#include "shell/batch/RunControl.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

// Image records whose path says the kind and size: "grey" or "colour", then "WxH".
SourceImageFacts FakeProbe(const CImage& image) {
  SourceImageFacts f;
  f.known = true;
  // Grey only when the path begins with grey; anything else, such as c, counts as colour.
  f.grey = image.m_path.rfind("grey", 0) == 0;
  const size_t space = image.m_path.find(' ');
  f.width = 100;
  f.height = 80;
  // Without a space the size stays 100 by 80. With one, the text after it is read as WxH, so "c
  // 100x81" is 100 by 81.
  if (space != std::string::npos) std::sscanf(image.m_path.c_str() + space + 1, "%dx%d", &f.width, &f.height);
  return f;
}

void Make(CProject& p, int type, std::vector<std::pair<int, std::string>> images) {
  p.Clear();
  p.m_type = type;
  for (auto& [number, path] : images) {
    auto img = std::make_unique<CImage>();
    img->m_number = number;
    img->m_path = path;
    p.AddImage(std::move(img));
  }
}

TEST(RunValidation, OutcomesByProjectType) {
  using V = ValidationOutcome;
  struct Case {
    int type;
    std::vector<std::pair<int, std::string>> images;
    V expected;
  } cases[] = {
      {kTypeImageStitching, {}, V::BadCount},
      {kTypeImageStitching, {{1, "c"}, {2, "c"}, {101, "c"}, {102, "c"}}, V::Ok},
      {kTypeImageStitching, {{1, "c"}, {3, "c"}}, V::BadNumbering},
      {kTypeImageStitching, {{1, "c"}, {2, "c"}, {101, "c"}}, V::BadCount},
      {kTypeImageStitching, {{1, "c"}, {2, "grey"}}, V::Mix},
      {kTypeImageStitching, {{1, "c"}, {101, "c"}, {201, "c"}}, V::Ok},
      {kTypePhotoStitching, {{1, "c"}, {2, "c"}, {4, "c"}}, V::BadNumbering},
      {kTypePhotoStitching, {{2, "c"}, {3, "c"}}, V::BadNumbering},
      {kTypeLensWizard2, {{1, "c"}, {2, "c"}}, V::Ok},
      {kTypeLensWizard2, {{1, "c"}, {101, "c"}}, V::Ok},
      {kTypeLensWizard2, {{1, "c"}, {3, "c"}}, V::BadNumbering},
      {kTypeLensWizard2, {{1, "c 100x80"}, {2, "c 100x81"}}, V::SizeWarning},
      {kTypeLensWizard2, {{1, "c"}}, V::BadCount},
      {kTypeLensWizard3, {{1, "c"}, {2, "c"}, {3, "c"}}, V::Ok},
      {kTypeLensWizard3, {{1, "c"}, {101, "c"}, {201, "c"}}, V::Ok},
      {kTypeLensWizard3, {{1, "c"}, {2, "c"}, {101, "c"}}, V::BadNumbering},
      {kTypeCropping, {{1, "c"}, {2, "grey"}}, V::Ok},
      {kTypeCropping, {}, V::BadCount},
      {kType360Wrapping, {{1, "c"}}, V::Ok},
      {kType360Wrapping, {{1, "c"}, {2, "c"}}, V::BadCount},
  };
  // i numbers the cases so a failure names the one that failed.
  int i = 0;
  for (const auto& c : cases) {
    CProject p;
    Make(p, c.type, c.images);
    EXPECT_EQ(ClassifyProjectForRun(p, FakeProbe), c.expected) << "case " << i;
    ++i;
  }
}

TEST(RunValidation, VerboseTellsWhyAndQuietOnlyAnswers) {
  test::RecordingNotifier notifier;
  CProject p;
  Make(p, kTypePhotoStitching, {{1, "c"}, {2, "c"}, {4, "c"}});
  // Quiet validation refuses without showing anything; verbose validation shows one message for
  // the refusal.
  EXPECT_FALSE(ValidateProjectForRun(p, false, FakeProbe));
  EXPECT_TRUE(notifier.shown.empty());
  EXPECT_FALSE(ValidateProjectForRun(p, true, FakeProbe));
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0],
            "The execution will not start due to invalid image numbering. Images must have consecutive numbers "
            "starting from number one.");
  Make(p, kTypeImageStitching, {{1, "c"}, {3, "c"}});
  ValidateProjectForRun(p, true, FakeProbe);
  // Image Stitching words the same numbering fault differently from Photo Stitching.
  EXPECT_EQ(notifier.shown.back(), "The execution will not start due to an invalid image numbering.");
  Make(p, kTypeLensWizard2, {{1, "c 10x10"}, {2, "c 10x11"}});
  // A size difference is only a warning, so quiet validation still passes.
  EXPECT_TRUE(ValidateProjectForRun(p, false, FakeProbe));
}

TEST(RunValidation, CommandLineRunRefusesWithoutAProjectOrWhileRunning) {
  // The error status is reset before each call, so its code comes from that call alone: 32 with no
  // project, 33 for bad numbering.
  g_errorStatus.Succeed();
  g_project.Clear();
  EXPECT_EQ(RunFromCommandLine(false, nullptr, FakeProbe), 0u);
  EXPECT_EQ(g_errorStatus.GetCode(), 32);
  g_errorStatus.Succeed();
  Make(g_project, kTypePhotoStitching, {{1, "c"}, {3, "c"}});
  EXPECT_EQ(RunFromCommandLine(false, nullptr, FakeProbe), 0u);
  EXPECT_EQ(g_errorStatus.GetCode(), 33);
  g_errorStatus.Succeed();
  // Clears the global project so later tests start without one.
  g_project.Clear();
}

}  // namespace
}  // namespace rovane
