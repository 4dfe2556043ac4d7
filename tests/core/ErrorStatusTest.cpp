#include <gtest/gtest.h>

#include <thread>

#include "core/ErrorStatus.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

const std::string kFrame = "The following error has been detected:\n";

struct CodeCase {
  int code;
  const char* body;  // nullptr: no message at all
};

TEST(ErrorStatus, MessageTextForEveryKindOfCode) {
  const CodeCase cases[] = {
      {1, nullptr},
      {2, nullptr},
      {-90, nullptr},
      {-100, nullptr},
      {33, ""},
      {13, "Kelvaro is unable to adjust colors."},
      {27,
       "Orvanta Kelvaro cannot automatically place the image(s).\nYou can however do a manual stitch\nand rerun "
       "the project."},
      {31,
       "Unable to do lens fine tuning for this project. The project must contain a number 1 and number 2 image in "
       "order to realize a lens fine tuning. Also note that too small images cannot be automatically stitched."},
      {32,
       "Unable to do lens fine tuning for this project. The project must contain a number 1 and number 2 image in "
       "order to realize a lens fine tuning. Also note that too small images cannot be automatically stitched."},
      {8, "The actual version of Kelvaro does not support this project file format anymore"},
      {35, "This project was saved by a newer version of Orvanta Kelvaro and cannot be opened by this one."},
      {50, "Requested file format not available\r\n(Note: Orvanta Kelvaro does not support LZW compressed TIFF files)"},
      {100, "Failure from unknown cause"},
      {999, "Failure from unknown cause"},
      {29, "Failure from unknown cause"},
      {-1, "Not enough memory"},
      {-3, "Not enough memory"},
      {-7, "Error reading file"},
      {-9, "Invalid file format"},
      {-10, "File not found"},
      {-12, "Image format recognized, but sub-type not supported"},
      {-16, "Failure from unknown cause"},
      {-20, "Failure from unknown cause"},
      {-89, "The scanner request went to an unknown scanner"},
      {-79, "The scanner helper rovane-scan was not found or could not be started; reinstall Orvanta Kelvaro"},
      {-17, "The display only supports 256 colors (8 bit)"},
  };
  for (const auto& c : cases) {
    for (uint32_t image : {0u, 7u}) {
      CErrorStatus s;
      s.Fail(c.code, image);
      std::string expected;
      if (c.body) {
        expected = kFrame + c.body;
        if (image) expected += "\nError occurred at image number 7";
      }
      EXPECT_EQ(s.GetMessageText(), expected) << "code " << c.code << " image " << image;
    }
  }
}

TEST(ErrorStatus, LaterFailureReplacesEarlierAndReportResets) {
  test::RecordingNotifier notifier;
  CErrorStatus s;
  EXPECT_EQ(s.Fail(5, 0), 0);
  s.Fail(8, 3);
  EXPECT_EQ(s.GetCode(), 8);
  EXPECT_EQ(s.GetImageNumber(), 3u);
  s.Report();
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0], kFrame + CErrorStatus::BodyForCode(8) + "\nError occurred at image number 3");
  EXPECT_EQ(notifier.icons[0], Notifier::Icon::Exclamation);
  EXPECT_EQ(s.GetCode(), 1);
  EXPECT_EQ(s.GetImageNumber(), 0u);
}

TEST(ErrorStatus, StickyStopBlocksFailuresAndReports) {
  test::RecordingNotifier notifier;
  CErrorStatus s;
  s.FailSticky(1, 0);
  s.Fail(-7, 0);
  EXPECT_EQ(s.GetCode(), 2);
  EXPECT_TRUE(s.IsFailed());
  s.Report();  // locked: nothing shown, nothing reset
  EXPECT_TRUE(notifier.shown.empty());
  EXPECT_EQ(s.GetCode(), 2);
  s.FailSticky(0, 0);
  EXPECT_EQ(s.GetCode(), 2);
  s.Report();
  EXPECT_TRUE(notifier.shown.empty());
  EXPECT_EQ(s.GetCode(), 1);
  EXPECT_FALSE(s.IsFailed());
}

TEST(ErrorStatus, UnknownAndSilentOverwriteALockedStatus) {
  CErrorStatus s;
  s.FailSticky(1, 4);
  s.FailUnknown(9);
  EXPECT_EQ(s.GetCode(), 100);
  EXPECT_EQ(s.GetImageNumber(), 9u);
  s.MarkSilent();
  EXPECT_EQ(s.GetCode(), 33);
  EXPECT_TRUE(s.IsFailed());  // still locked
}

TEST(ErrorStatus, FailAtImageOnlyTurnsSuccessIntoUnknown) {
  CErrorStatus s;
  s.FailAtImage(4);
  EXPECT_EQ(s.GetCode(), 100);
  EXPECT_EQ(s.GetMessageText(), kFrame + "Failure from unknown cause\nError occurred at image number 4");
  s.Succeed();
  s.Fail(-10, 7);
  s.FailAtImage(0);
  EXPECT_EQ(s.GetCode(), -10);
  EXPECT_EQ(s.GetImageNumber(), 7u);
  s.FailAtImage(2);
  EXPECT_EQ(s.GetCode(), -10);
  EXPECT_EQ(s.GetImageNumber(), 2u);
}

TEST(ErrorStatus, FailStickyWithOtherCodesKeepsTheCode) {
  CErrorStatus s;
  s.Fail(13, 0);
  s.FailSticky(5, 2);  // locks, code unchanged
  EXPECT_EQ(s.GetCode(), 13);
  EXPECT_TRUE(s.IsFailed());
  s.Fail(-7, 0);
  EXPECT_EQ(s.GetCode(), 13);
}

TEST(ErrorStatus, SilentCancelShowsNothingYetHasText) {
  test::RecordingNotifier notifier;
  CErrorStatus s;
  s.MarkSilent();
  s.FailAtImage(3);
  EXPECT_EQ(s.GetMessageText(), kFrame + "\nError occurred at image number 3");
  s.Report();
  EXPECT_TRUE(notifier.shown.empty());
  EXPECT_EQ(s.GetCode(), 1);
}

TEST(ErrorStatus, EachThreadHasItsOwnStatus) {
  g_errorStatus.Succeed();
  std::thread([] { g_errorStatus.Fail(13, 2); }).join();
  EXPECT_EQ(g_errorStatus.GetCode(), 1);
}

}  // namespace
}  // namespace rovane
