// The movie options dialog, the failed-movie dialog and the desktop movie
// road through them, with the shell's helpers installed as at start-up.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTextBrowser>
#include <cstdlib>
#include <filesystem>

#include "core/ErrorStatus.h"
#include "core/RunState.h"
#include "imagewin/MovieDialogs.h"
#include "shell/dialogs/HelpService.h"
#include "shell/dialogs/ShellDialogHelpers.h"
#include "support/CodecTestTools.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

// The text of a spin box is replaced by selecting all in its inner QLineEdit and typing key by
// key. The field gets real key events, as from a user. The test fails at once if there is no line
// edit child.
void Type(QAbstractSpinBox* field, const QString& text) {
  QLineEdit* line = field->findChild<QLineEdit*>();
  ASSERT_NE(line, nullptr);
  line->selectAll();
  QTest::keyClicks(line, text);
}

// This returns the spin box's displayed text, which may be typed text that has not been accepted
// yet.
QString Text(QAbstractSpinBox* field) { return field->text(); }

// Returns true only if some label shows exactly this text and is visible relative to the dialog.
// Labels that are hidden or have other text do not count. Because visibility is judged against the
// dialog, the check works before the dialog is shown.
bool LabelShows(const QWidget& dialog, const QString& text) {
  for (const QLabel* label : dialog.findChildren<QLabel*>())
    if (label->isVisibleTo(&dialog) && label->text() == text) return true;
  return false;
}

// Each test starts with no remembered movie options, a successful error status and batch mode off.
// The helpers and the scripted notifier live as long as the fixture, so messages are recorded
// rather than shown.
class MovieDialogs : public test::GuiTest {
 protected:
  void SetUp() override {
    // Forget clears the remembered options so each dialog starts from its first values. TearDown
    // clears them again so nothing kept by a test reaches the next.
    QtvrOptionsModel::Forget();
    g_errorStatus.Succeed();
    g_batchMode = 0;
  }
  void TearDown() override {
    QtvrOptionsModel::Forget();
    test::GuiTest::TearDown();
  }
  ShellDialogHelpers m_helpers;
  test::ScriptedNotifier m_notifier;
};

// A new dialog starts from quality 4 on a 1 to 6 slider, the first codec button, width 360, start
// 0 and a 400 x 300 view window.
TEST_F(MovieDialogs, OptionsStartFromTheFirstValues) {
  CQtvrOptionsDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), "QuickTime VR File Saving Options");
  EXPECT_EQ(dialog.QualitySlider()->minimum(), 1);
  EXPECT_EQ(dialog.QualitySlider()->maximum(), 6);
  EXPECT_EQ(dialog.QualitySlider()->value(), 4);
  EXPECT_EQ(dialog.QualityNumber()->text(), "4");
  EXPECT_TRUE(dialog.QualityNumber()->isReadOnly());
  EXPECT_EQ(dialog.CodecButton(0)->text(), "Sorenson");
  EXPECT_EQ(dialog.CodecButton(1)->text(), "Cinepak");
  EXPECT_EQ(dialog.CodecButton(2)->text(), "Jpeg");
  EXPECT_TRUE(dialog.CodecButton(0)->isChecked());
  EXPECT_EQ(Text(dialog.WidthEdit()), "360");
  EXPECT_EQ(Text(dialog.StartEdit()), "0");
  EXPECT_EQ(Text(dialog.ViewWidthEdit()), "400");
  EXPECT_EQ(Text(dialog.ViewHeightEdit()), "300");
  for (const char* label :
       {"minimum", "maximum", "Width of the panorama (in degrees):", "Starting position for display (in degrees):",
        "View window initial width (in pixels):", "and height:"})
    EXPECT_TRUE(LabelShows(dialog, label)) << label;
}

// The slider and the read-only number are kept in step both ways: key steps update the number, and
// text set on the number moves the slider.
TEST_F(MovieDialogs, SliderAndNumberFollowEachOther) {
  CQtvrOptionsDlg dialog;
  dialog.show();
  // Two steps right from 4 reach 6, the slider's maximum.
  QTest::keyClick(dialog.QualitySlider(), Qt::Key_Right);
  QTest::keyClick(dialog.QualitySlider(), Qt::Key_Right);
  EXPECT_EQ(dialog.QualityNumber()->text(), "6");
  QTest::keyClick(dialog.QualitySlider(), Qt::Key_Right);
  EXPECT_EQ(dialog.QualityNumber()->text(), "6") << "the slider stops at 6";
  // Setting the number's text moves the slider to 2. Home then goes to the minimum, 1, and Values
  // reports that too.
  dialog.QualityNumber()->setText("2");
  EXPECT_EQ(dialog.QualitySlider()->value(), 2);
  QTest::keyClick(dialog.QualitySlider(), Qt::Key_Home);
  EXPECT_EQ(dialog.QualityNumber()->text(), "1");
  EXPECT_EQ(dialog.Values().movieQuality, 1);
}

// For each bad value, OK gives exactly one message. The dialog stays open with result 0, and focus
// goes back to the field that failed. Good values are only typed; OK is not pressed for them.
TEST_F(MovieDialogs, OkChecksEachEditAndKeepsTheDialogOpen) {
  CQtvrOptionsDlg dialog;
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  struct Step {
    QAbstractSpinBox* field;
    const char* text;
    // A null message means the value is just typed, and the loop moves on without pressing OK.
    const char* message;  // empty: the dialog closes
  } steps[] = {
      {dialog.WidthEdit(), "400", "Please enter an integer between 0 and 360."},
      {dialog.WidthEdit(), "180", nullptr},
      {dialog.ViewHeightEdit(), "3000", "Please enter an integer between 0 and 2048."},
      {dialog.ViewHeightEdit(), "12a", "Please enter an integer between 0 and 2048."},
      {dialog.ViewHeightEdit(), "300", nullptr},
      {dialog.StartEdit(), "-1", "Please enter an integer between 0 and 360."},
      {dialog.StartEdit(), "200", nullptr},
  };
  for (const Step& step : steps) {
    Type(step.field, step.text);
    if (!step.message) continue;
    // The log is emptied so that each failing step must produce exactly one message.
    m_notifier.log.clear();
    dialog.OkButton()->click();
    EXPECT_EQ(m_notifier.Messages(), std::vector<std::string>{step.message}) << step.text;
    EXPECT_TRUE(dialog.isVisible()) << step.text;
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(step.field->hasFocus()) << step.text;
  }
  // Remembered width is still 0, because no values are stored while validation fails.
  EXPECT_EQ(QtvrOptionsModel::Remembered().width, 0) << "nothing is kept before OK succeeds";
  // The dialog took each change as it was typed.
  EXPECT_EQ(dialog.Values().width, 180);
  EXPECT_EQ(dialog.Values().start, 200);
  EXPECT_EQ(dialog.Values().viewHeight, 300);
  m_notifier.log.clear();
  dialog.CodecButton(1)->click();
  // Once every field is valid, OK shows no message and accepts the dialog.
  dialog.OkButton()->click();
  EXPECT_TRUE(m_notifier.log.empty());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The start is kept no further than the panorama's width.
  const QtvrOptionsModel::Values kept = QtvrOptionsModel::Remembered();
  EXPECT_EQ(kept.width, 180);
  // The typed start of 200 is stored as 180, the panorama width typed earlier.
  EXPECT_EQ(kept.start, 180);
  EXPECT_EQ(kept.codec, 1);
  EXPECT_EQ(kept.movieQuality, 4);
  EXPECT_EQ(kept.viewWidth, 400);
  EXPECT_EQ(kept.viewHeight, 300);

  // A new dialog starts from the remembered values rather than the first ones.
  CQtvrOptionsDlg again;
  EXPECT_EQ(Text(again.WidthEdit()), "180");
  EXPECT_EQ(Text(again.StartEdit()), "180");
  EXPECT_TRUE(again.CodecButton(1)->isChecked());
}

// Three codes are tried: two with a known meaning line and one unknown code for which no meaning
// is shown.
TEST_F(MovieDialogs, FailureShowsTheCodeAndItsMeaning) {
  struct Case {
    int code;
    const char* codeText;
    const char* meaning;  // null: no meaning line
  } cases[] = {
      {-8961, "-8961", "codec not available"}, {-36, "-36", "reading or writing failed"}, {12345, "12345", nullptr}};
  for (const Case& c : cases) {
    CQuickTimeMissingDlg dialog;
    dialog.SetErrorCode(c.code);
    EXPECT_EQ(dialog.windowTitle(), "Orvanta Kelvaro");
    EXPECT_TRUE(LabelShows(dialog, "Unable to make QuickTime VR Panorama!"));
    EXPECT_TRUE(LabelShows(dialog, "Error Code:"));
    EXPECT_TRUE(LabelShows(dialog, c.codeText));
    if (c.meaning) {
      EXPECT_TRUE(dialog.MeaningShown()) << c.code;
      EXPECT_TRUE(dialog.MeaningText().contains(c.meaning, Qt::CaseInsensitive)) << c.code;
    } else {
      EXPECT_FALSE(dialog.MeaningShown()) << c.code;
    }
    // Every line the command line gives for the same code is on the dialog,
    // the movie's path among them.
    EXPECT_TRUE(dialog.FileText().isEmpty());
    // The file line is empty until a movie path is set, and then reads "File: " followed by the
    // path.
    dialog.SetMoviePath("/tmp/out/pano.mov");
    EXPECT_EQ(dialog.FileText(), "File: /tmp/out/pano.mov");
    // The command-line failure text for the same code and file line is split into lines. Each line
    // must appear as a label. The 12-character "Error Code: " prefix is cut because the dialog
    // shows its caption and the code as separate labels.
    const QStringList lines =
        QString::fromStdString(MovieFailureText(c.code, "File: /tmp/out/pano.mov")).split('\n');
    for (const QString& line : lines) {
      const QString rest = line.startsWith("Error Code: ") ? line.mid(12) : line;
      EXPECT_TRUE(LabelShows(dialog, rest)) << c.code << " " << line.toStdString();
    }
  }
}

// The Help button on the failure dialog records one help context. It shows movie-failure.html with
// the codec meaning and the error code heading.
TEST_F(MovieDialogs, HelpOpensTheFailurePage) {
  const QByteArray oldHelp = qgetenv("ROVANE_HELP_DIR");
  // The help folder is pointed at the built pages so that a real page can be loaded.
  qputenv("ROVANE_HELP_DIR", ROVANE_BINARY_DIR "/share/rovane/help");
  HelpService::Instance().ClearHistory();
  CQuickTimeMissingDlg dialog;
  dialog.SetErrorCode(-8961);
  dialog.HelpButton()->click();
  ASSERT_EQ(HelpService::Instance().History(), std::vector<int>{0x2012D});
  QTextBrowser* browser = HelpService::Instance().Window();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(HelpService::Instance().CurrentPage(), "movie-failure.html");
  EXPECT_TRUE(browser->toPlainText().contains("Codec not available."));
  EXPECT_TRUE(browser->toPlainText().contains("Error Code"));
  // The shared help window is closed and the variable restored, so later tests start without them.
  HelpService::Instance().CloseWindow();
  qputenv("ROVANE_HELP_DIR", oldHelp);
}

// The whole desktop road: options asked, picture sent, result reported.
class MovieRoad : public MovieDialogs {
 protected:
  // FAKE_MIRVEX_ARGS names args.txt in the scratch folder; the tests use whether that file exists
  // to tell whether the library was called. FAKE_MIRVEX_RESULT is cleared so that only a test that
  // sets it gets a failure code.
  void SetUp() override {
    MovieDialogs::SetUp();
    setenv("FAKE_MIRVEX_ARGS", (m_dir / "args.txt").c_str(), 1);
    unsetenv("FAKE_MIRVEX_RESULT");
    // A 2400 x 400 colour picture is created; Create returns 1 when it succeeds.
    ASSERT_EQ(m_image.Create(2400, 400, true), 1);
    for (int y = 0; y < m_image.Height(); ++y)
      for (int x = 0; x < m_image.Width(); ++x) {
        // Each pixel takes 3 bytes in its row. The channels vary with x, y and x^y so the picture
        // is not flat: x / 10 reaches at most 239 and y / 2 at most 199, both within a byte.
        uint8_t* p = m_image.Row(y) + 3 * x;
        p[0] = static_cast<uint8_t>(x / 10);
        p[1] = static_cast<uint8_t>(y / 2);
        p[2] = static_cast<uint8_t>((x ^ y) & 0xff);
      }
    m_settings.image = &m_image;
    m_settings.outputPath = m_dir / "pano.mov";
    m_settings.panoramaWidth = 0.0;
  }
  void TearDown() override {
    unsetenv("FAKE_MIRVEX_ARGS");
    unsetenv("FAKE_MIRVEX_RESULT");
    MovieDialogs::TearDown();
  }
  // This queues an answer for the next modal dialog, which must be the options dialog. A given
  // fill gets the dialog and must press OK itself; a null fill rejects the dialog, as Cancel
  // would.
  static void AnswerOptions(std::function<void(CQtvrOptionsDlg&)> fill) {
    test::AnswerNextModal([fill](QDialog& d) {
      auto* options = qobject_cast<CQtvrOptionsDlg*>(&d);
      ASSERT_NE(options, nullptr) << d.windowTitle().toStdString();
      if (fill)
        fill(*options);
      else
        options->reject();
    });
  }
  test::ScratchDir m_dir;
  CRasterImage m_image;
  PanoMovieSettings m_settings;
};

// The real library writes the movie with the codec and quality chosen in the dialog. No message is
// shown, and the choice is remembered for the next dialog.
TEST_F(MovieRoad, TheRealWriterMakesTheChosenMovie) {
  CPanoMovieLibrary mirvex(MIRVEX_LIBRARY_PATH);
  ASSERT_TRUE(mirvex.IsLoaded());
  AnswerOptions([](CQtvrOptionsDlg& d) {
    d.CodecButton(2)->click();
    d.QualitySlider()->setValue(6);
    d.OkButton()->click();
  });
  EXPECT_EQ(SaveQuickTimeVRMovie(m_settings, nullptr, &mirvex), MovieSaveOutcome::Written);
  EXPECT_TRUE(m_notifier.log.empty());
  // The probe prints the video stream's codec name, width, height and frame count as one CSV line.
  const std::string line = test::CommandOutput(
      "ffprobe -v error -select_streams v -show_entries stream=codec_name,width,height,nb_frames -of csv=p=0 " +
      m_settings.outputPath);
  // 2400 wide is already a multiple of 24: turned, it is cut into 24 tiles of 400 x 100.
  EXPECT_EQ(line, "mjpeg,400,100,24\n");
  EXPECT_EQ(QtvrOptionsModel::Remembered().codec, 2);
  EXPECT_EQ(QtvrOptionsModel::Remembered().movieQuality, 6);
}

// Cancelling the options means the library is never called: no args.txt, no movie and no message.
// The error status is left at 1.
TEST_F(MovieRoad, CancelWritesNothingAndShowsNothing) {
  CPanoMovieLibrary fake(FAKE_MIRVEX_PATH);
  ASSERT_TRUE(fake.IsLoaded());
  AnswerOptions(nullptr);
  EXPECT_EQ(SaveQuickTimeVRMovie(m_settings, nullptr, &fake), MovieSaveOutcome::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "args.txt"));
  EXPECT_FALSE(std::filesystem::exists(m_settings.outputPath));
  EXPECT_TRUE(m_notifier.log.empty());
  EXPECT_EQ(g_errorStatus.GetCode(), 1);
}

// When the library returns -8961, the failure dialog shows the code and its meaning once. The
// notifier shows nothing more, args.txt proves the writer ran, and the wait cursor is gone
// afterwards.
TEST_F(MovieRoad, AWritersFailureIsShownOnce) {
  CPanoMovieLibrary fake(FAKE_MIRVEX_PATH);
  setenv("FAKE_MIRVEX_RESULT", "-8961", 1);
  AnswerOptions([](CQtvrOptionsDlg& d) { d.OkButton()->click(); });
  QString codeShown, meaningShown;
  test::AnswerNextModal([&](QDialog& d) {
    auto* failure = qobject_cast<CQuickTimeMissingDlg*>(&d);
    ASSERT_NE(failure, nullptr) << d.windowTitle().toStdString();
    codeShown = failure->CodeText();
    meaningShown = failure->MeaningText();
    d.accept();
  });
  EXPECT_EQ(SaveQuickTimeVRMovie(m_settings, nullptr, &fake), MovieSaveOutcome::FailureShown);
  EXPECT_EQ(codeShown, "-8961");
  EXPECT_EQ(meaningShown, "Codec not available.");
  EXPECT_TRUE(m_notifier.log.empty());
  EXPECT_EQ(g_errorStatus.GetCode(), 1);
  EXPECT_TRUE(std::filesystem::exists(m_dir / "args.txt"));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is gone";
}

// A library path that cannot be loaded fails before any dialog is asked, with error status 23. The
// status is set back to success at the end.
TEST_F(MovieRoad, WithoutTheWriterNothingIsAsked) {
  CPanoMovieLibrary none("/nonexistent/libMirvex.so");
  EXPECT_EQ(SaveQuickTimeVRMovie(m_settings, nullptr, &none), MovieSaveOutcome::Failed);
  EXPECT_EQ(g_errorStatus.GetCode(), 23);
  g_errorStatus.Succeed();
}

}  // namespace
}  // namespace rovane
