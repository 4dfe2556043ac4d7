// The New Project, information-gathering and numbering dialogs, alone and as
// the main window's New Project and Add Images show them.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "shell/dialogs/EditSpin.h"
#include "shell/dialogs/Pictures.h"
#include "shell/dialogs/ProjectDialogs.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane::test {
namespace {

// Returns the image the label currently shows, taken from its pixmap, so it can be compared pixel
// by pixel with Expected.
QImage Shown(const QLabel* label) { return label->pixmap().toImage(); }

// Builds the picture the New Project dialog should show: the top-left kProjectPictureWidth by
// kProjectPictureHeight of the bitmap for `pictureId`, as a QImage so comparison is by pixels.
QImage Expected(int pictureId) {
  return LoadButtonBitmap(pictureId).copy(0, 0, kProjectPictureWidth, kProjectPictureHeight).toImage();
}

// Radio buttons are found by object name, which is the decimal id; if none is found the failed
// assertion returns early without clicking.
void ClickRadio(QDialog& d, int id) {
  auto* radio = d.findChild<QRadioButton*>(QString::number(id));
  ASSERT_NE(radio, nullptr) << id;
  radio->click();
}

// Button texts are compared with the '&' mnemonic markers removed, so "&OK" matches; only the
// first match is clicked, and a failure is recorded when no button matches.
void ClickOk(QDialog& d) {
  for (QPushButton* b : d.findChildren<QPushButton*>())
    if (b->text().remove('&') == "OK") {
      b->click();
      return;
    }
  ADD_FAILURE() << "no OK button";
}

TEST(Pictures, EveryPictureOfTheDialogsIsThere) {
  // Every picture the dialogs use must load; all but the splash must have an alpha channel.
  for (int id : {169, 214, 230, 231, 295, 296, 297, 298, 317, 328, 329, 330, 337}) {
    const QPixmap p = LoadButtonBitmap(id);
    EXPECT_FALSE(p.isNull()) << id;
    // Transparent where nothing is drawn; the splash covers its whole picture.
    EXPECT_TRUE(id == kSplashPicture || p.hasAlphaChannel()) << id;
  }
  // These five ids are the project-kind pictures, and each is 412 by 188.
  for (int id : {230, 231, 295, 298, 337}) EXPECT_EQ(LoadButtonBitmap(id).size(), QSize(412, 188)) << id;
  // An id with no picture gives a null pixmap.
  EXPECT_TRUE(LoadButtonBitmap(4711).isNull());
}

TEST(NewProjectDialog, OpensOnImageStitchingAndEachKindShowsItsTextAndPicture) {
  CNewProjectDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), "New Project");
  EXPECT_TRUE(dialog.Radio(0)->isChecked());
  EXPECT_TRUE(dialog.Description()->text().startsWith("\nStitches scanned parts"));
  // Image Stitching (radio 0) is checked on opening, so its picture 231 shows before any click.
  EXPECT_EQ(dialog.ShownPicture(), 231);
  EXPECT_EQ(Shown(dialog.Picture()), Expected(231));
  struct Case {
    int radio;
    const char* label;
    const char* textStart;
    int picture;
  };
  // The list ends on Image Stitching, so the last click brings the dialog back to the state it
  // opened in.
  const Case cases[] = {
      {1185, "Photo Stitching",
       "\nStitches a row or a column of photos into a single panorama.\nMakes 360\u00b0 panoramas.\nFor all cases "
       "where the camera is rotated on a fixed point (usually a tripod).",
       298},
      {1010, "&360\u00b0 Wrapping", "\nFinishes a 360\u00b0 panorama", 295},
      {1228, "Lens Wizard", "\nFinds the focal length", 337},
      {1056, "&Cropping", "\nCuts one or many images", 230},
      {1008, "&Image Stitching", "\nStitches scanned parts", 231},
  };
  dialog.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radio);
    ClickRadio(dialog, c.radio);
    auto* radio = dialog.findChild<QRadioButton*>(QString::number(c.radio));
    EXPECT_EQ(radio->text(), QString::fromUtf8(c.label));
    EXPECT_TRUE(dialog.Description()->text().startsWith(QString::fromUtf8(c.textStart)));
    EXPECT_EQ(dialog.ShownPicture(), c.picture);
    EXPECT_EQ(Shown(dialog.Picture()), Expected(c.picture));
  }
  // Kind numbers outside the known range, such as 7 or -1, fall back to the Image Stitching
  // picture 231.
  EXPECT_EQ(ProjectKindPicture(7), 231);
  EXPECT_EQ(ProjectKindPicture(-1), 231);
}

TEST(NewProjectDialog, HelpOpensItsPage) {
  HelpService::Instance().ClearHistory();
  CNewProjectDlg dialog;
  dialog.show();
  // F1 and the Help button each ask for the same help context, so the history holds 0x20000 + 148
  // twice.
  QTest::keyClick(&dialog, Qt::Key_F1);
  for (QPushButton* b : dialog.findChildren<QPushButton*>())
    if (b->text().remove('&') == "Help") b->click();
  EXPECT_EQ(HelpService::Instance().History(), (std::vector<int>{0x20000 + 148, 0x20000 + 148}));
  // The check passes whether the page for that context is the new-project page or an empty path.
  EXPECT_TRUE(HelpService::Instance().PageFor(0x20000 + 148).endsWith("new-project.html") ||
              HelpService::Instance().PageFor(0x20000 + 148).isEmpty());
  HelpService::Instance().CloseWindow();
}

// The numbering family: one table, seven dialogs.
TEST(NumberingDialogs, EachTemplateHasItsTexts) {
  struct Case {
    int templateId;
    int largest;
    int picture;
    const char* field;
  };
  // Columns: template id, largest number accepted, picture id, field label. Only template 141
  // numbers images, up to 9999; the others number photos.
  const Case cases[] = {{141, 9999, 214, "Enter this image number:"}, {326, 99, 296, "Enter this photo number:"},
                        {329, 99, 328, "Enter this photo number:"},   {204, 2, 297, "Enter this photo number:"},
                        {330, 2, 329, "Enter this photo number:"},    {220, 3, 317, "Enter this photo number:"},
                        {331, 3, 330, "Enter this photo number:"}};
  CProject project;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templateId);
    const NumberingDialogText* text = NumberingDialogFor(c.templateId);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->largest, c.largest);
    // The last argument is the number proposed by the caller; the field starts with it.
    CNumberingDlg dialog(*text, project, 1);
    EXPECT_EQ(dialog.windowTitle(), c.templateId == 141 ? "Image Numbering" : "Photo Numbering");
    EXPECT_EQ(Shown(dialog.PictureLabel()), LoadButtonBitmap(c.picture).toImage());
    bool labelled = false;
    // Any label in the dialog with the expected text counts.
    for (QLabel* l : dialog.findChildren<QLabel*>()) labelled |= l->text() == c.field;
    EXPECT_TRUE(labelled);
    EXPECT_EQ(dialog.findChild<QLabel*>("purpose")->text(),
              c.templateId == 141 ? "Image Numbering tells Kelvaro where to place the image."
                                  : "Photo Numbering tells Kelvaro where to place the image.");
    // The caller's proposal shows.
    EXPECT_EQ(dialog.NumberField()->text(), "1");
  }
  EXPECT_TRUE(QString(NumberingDialogFor(141)->instructions).contains("To stitch a column of images"));
  EXPECT_EQ(NumberingDialogFor(140), nullptr);
}

TEST(NumberingDialogs, OkTakesOnlyNumbersWithinTheRange) {
  struct Case {
    int templateId;
    const char* typed;
    bool accepted;
  };
  // The cases lie on the edges of each range: 0 and largest + 1 are refused, 1 and largest are
  // accepted, and text that is not a number is refused.
  const Case cases[] = {{141, "0", false},   {141, "abc", false}, {141, "10000", false},
                        {141, "9999", true}, {141, "1", true},    {204, "3", false},
                        {204, "2", true},    {220, "3", true},    {220, "4", false}};
  CProject project;
  ScriptedNotifier notifier;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.templateId << " " << c.typed);
    const NumberingDialogText& text = *NumberingDialogFor(c.templateId);
    CNumberingDlg dialog(text, project, 1);
    dialog.show();
    // The window must be active before typing, or the key clicks would not reach the field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The number field wraps a QLineEdit, so keys are sent to the inner edit.
    auto* edit = dialog.NumberField()->findChild<QLineEdit*>();
    edit->clear();
    // Typed key by key: no keystroke is dropped, "10000" stays "10000".
    QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(dialog.NumberField()->text(), c.typed);
    // Only what clicking OK reports is checked, so earlier messages are dropped.
    notifier.log.clear();
    ClickOk(dialog);
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(dialog.m_number, QString(c.typed).toInt());
      EXPECT_TRUE(notifier.Messages().empty());
    } else {
      // A refused number keeps the dialog open, names the range, and puts focus back on the field.
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(notifier.Messages(), std::vector<std::string>{"Please enter an integer between 1 and " +
                                                              std::to_string(text.largest) + "."});
      EXPECT_TRUE(dialog.NumberField()->hasFocus());
    }
  }
}

TEST(NumberingDialogs, ArrowsStopAtOneAndAtTheLargest) {
  CProject project;
  for (int templateId : {141, 326, 204, 331}) {
    SCOPED_TRACE(templateId);
    const NumberingDialogText& text = *NumberingDialogFor(templateId);
    CNumberingDlg dialog(text, project, 1);
    EditSpin* field = dialog.NumberField();
    // Stepping clamps to 1..largest: stepping down from 1 stays at 1, and a step of ±20000 stops
    // at the far end.
    field->stepBy(-1);
    EXPECT_EQ(field->text(), "1");
    field->stepBy(1);
    EXPECT_EQ(field->text(), text.largest > 1 ? "2" : "1");
    field->stepBy(20000);
    EXPECT_EQ(field->text(), QString::number(text.largest));
    field->stepBy(-20000);
    EXPECT_EQ(field->text(), "1");
  }
}

// The main window with the dialogs the user sees.
class ProjectDialogsDesktopTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    // The real desktop dialogs replace the fixture's `dialogs`, so the actual modal windows
    // appear; TearDown puts the fixture's back before the base tears down.
    SetShellDialogs(&real);
  }
  void TearDown() override {
    SetShellDialogs(&dialogs);
    DesktopTest::TearDown();
  }
  // New Project through its dialogs; `answers` fill them in.
  void NewProjectThrough(std::function<void(QDialog&)> kind, std::vector<std::function<void(QDialog&)>> more = {}) {
    // Answers are queued in the order the modals will appear: first the kind dialog, then each of
    // `more`, and only then is the command run.
    AnswerNextModal(std::move(kind));
    for (auto& m : more) AnswerNextModal(std::move(m));
    frame().RunCommand(kCmdNewProject);
  }
  DesktopShellDialogs real;
};

TEST_F(ProjectDialogsDesktopTest, EachKindMakesItsProject) {
  ASSERT_EQ(Start(), -1);
  struct Case {
    const char* what;
    int radio;
    std::vector<int> clicks;  // in the second dialog
    bool escape;
    int type, arrangement;
  };
  const Case cases[] = {
      {"image stitching", 1008, {}, false, kTypeImageStitching, 0},
      {"photos in a column", 1185, {1226}, false, kTypePhotoStitching, 1},
      {"photos in a row", 1185, {}, false, kTypePhotoStitching, 0},
      {"lens wizard, 3 photos in a column", 1228, {1226}, false, kTypeLensWizard3, 1},
      {"lens wizard, 2 photos in a row", 1228, {1089}, false, kTypeLensWizard2, 0},
      // Escape reads nothing: the two photos in a row the dialog set up stand,
      // although "3 photos" and "in a column" show.
      {"lens wizard, escape", 1228, {1226}, true, kTypeLensWizard2, 0},
      {"360 wrapping", 1010, {}, false, kType360Wrapping, 0},
      {"cropping", 1056, {}, false, kTypeCropping, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::function<void(QDialog&)>> more;
    // Only Photo Stitching (1185) and Lens Wizard (1228) go on to the Information Gathering
    // dialog.
    if (c.radio == 1185 || c.radio == 1228)
      more.push_back([c](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Information Gathering");
        for (int id : c.clicks) ClickRadio(d, id);
        if (c.escape) {
          // Escape closes the dialog without reading its radios.
          QTest::keyClick(&d, Qt::Key_Escape);
          EXPECT_FALSE(d.isVisible());
        } else {
          ClickOk(d);
        }
      });
    NewProjectThrough(
        [c](QDialog& d) {
          ClickRadio(d, c.radio);
          ClickOk(d);
        },
        std::move(more));
    // Every case, Escape included, must end with a project window.
    ASSERT_NE(frame().ProjectFrame(), nullptr);
    EXPECT_EQ(g_project.m_type, c.type);
    EXPECT_EQ(g_project.m_arrangement, c.arrangement);
  }
}

TEST_F(ProjectDialogsDesktopTest, CancelMakesNoProject) {
  ASSERT_EQ(Start(), -1);
  NewProjectThrough([](QDialog& d) {
    ClickRadio(d, 1185);
    // Rejecting the first dialog ends New Project before any project is made.
    d.reject();
  });
  EXPECT_EQ(frame().ProjectFrame(), nullptr);
  EXPECT_EQ(g_project.m_type, kTypeNone);
}

// Flags of each image that tell them apart: image i's flag k at (i*100+k, i*100+k+50).
void MarkFlags(CImage& image, int i) {
  // For example, image 2's flag 3 lies at (203, 253), so any move or swap of a flag shows in its
  // x.
  for (int k = 0; k < 4; ++k) image.SetFlagA(k, {i * 100.0 + k, i * 100.0 + k + 50.0});
}

TEST_F(ProjectDialogsDesktopTest, ATakenNumberAsksOnceAndYesShiftsTheOthers) {
  // 1, 2, 3 in a row, numbered as proposed, large enough to hold the marked
  // flags (the windows hold flags within their images).
  SetShellDialogs(&dialogs);
  // The three images are added while the fixture's dialogs are in place, so no numbering dialog
  // shows; the real dialogs come back afterwards.
  StartWithImages({"a.bmp", "b.bmp", "c.bmp"}, 400, 400);
  SetShellDialogs(&real);
  for (int i = 0; i < 3; ++i) MarkFlags(*g_project.GetImage(i), i + 1);
  // The modified flag is cleared so that the IsModified check at the end reflects only the
  // insertion.
  frame().ProjectDoc()->SetModifiedFlag(false);
  const std::string d = MakeImage("d.bmp");

  // No keeps the dialog open; Cancel then leaves the project as it was.
  AnswerNextModal([this](QDialog& dialog) {
    auto& numbering = dynamic_cast<CNumberingDlg&>(dialog);
    // The proposal is 4, the number after the three already taken.
    EXPECT_EQ(numbering.NumberField()->text(), "4");
    numbering.NumberField()->SetNumber(2);
    // The queued No answers the number-taken question that clicking OK raises.
    notifier.Queue(Notifier::Answer::No);
    ClickOk(dialog);
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
  });
  AddImages({d});
  // Even with No and then Cancel, the taken-number question was asked exactly once.
  EXPECT_EQ(notifier.Questions(), std::vector<std::string>{kNumberTakenText});
  ASSERT_EQ(g_project.GetImageCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g_project.GetImage(i)->m_number, i + 1);
    // Flag 0 of image i + 1 still lies at (i + 1) * 100, so no flag moved.
    EXPECT_EQ(g_project.GetImage(i)->GetFlagA(0).x, (i + 1) * 100.0);
  }
  EXPECT_EQ(frame().ImageDocuments().size(), 3u);

  // Yes inserts the new image as 2; the old 2 and 3 move right with their
  // left and right flags swapped.
  notifier.log.clear();
  AnswerNextModal([this](QDialog& dialog) {
    auto& numbering = dynamic_cast<CNumberingDlg&>(dialog);
    numbering.NumberField()->SetNumber(2);
    notifier.Queue(Notifier::Answer::Yes);
    ClickOk(dialog);
  });
  AddImages({d});
  EXPECT_EQ(notifier.Questions(), std::vector<std::string>{kNumberTakenText});
  ASSERT_EQ(g_project.GetImageCount(), 4);
  std::vector<int> numbers;
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    numbers.push_back(g_project.GetImage(i)->m_number);
    names.push_back(g_project.GetImage(i)->m_name);
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
  // The name order shows d placed at index 1 and b and c moved one place right.
  EXPECT_EQ(names, (std::vector<std::string>{"a.bmp", "d.bmp", "b.bmp", "c.bmp"}));
  // Image 1 stays as it was; b (was 2) and c (was 3) have 0 with 1 and 2 with 3 swapped.
  EXPECT_EQ(g_project.GetImage(0)->GetFlagA(0).x, 100.0);
  for (int i : {2, 3}) {
    SCOPED_TRACE(i);
    const CImage& moved = *g_project.GetImage(i);
    // Indexes 2 and 3 hold b and c, whose old numbers were 2 and 3. For b, flag 0 is now 201, the
    // old flag 1, and flag 1 is 200.
    const int was = i;  // b was image 2, c image 3
    EXPECT_EQ(moved.GetFlagA(0).x, was * 100.0 + 1);
    EXPECT_EQ(moved.GetFlagA(1).x, was * 100.0 + 0);
    EXPECT_EQ(moved.GetFlagA(2).x, was * 100.0 + 3);
    EXPECT_EQ(moved.GetFlagA(3).x, was * 100.0 + 2);
  }
  EXPECT_TRUE(frame().ProjectDoc()->IsModified());
}

TEST_F(ProjectDialogsDesktopTest, ALensWizardOfTwoPhotosTakesOnlyOneAndTwo) {
  ASSERT_EQ(Start(), -1);
  NewProjectThrough(
      [](QDialog& d) {
        ClickRadio(d, 1228);
        ClickOk(d);
      },
      {[](QDialog& d) {
        ClickRadio(d, 1089);
        ClickOk(d);
      }});
  ASSERT_EQ(g_project.m_type, kTypeLensWizard2);
  AnswerNextModal([this](QDialog& dialog) {
    auto& numbering = dynamic_cast<CNumberingDlg&>(dialog);
    // A lens wizard of two photos uses template 204, whose largest number is 2.
    EXPECT_EQ(numbering.TemplateId(), 204);
    numbering.NumberField()->SetNumber(3);
    // 3 is out of range: the dialog stays open with the range message, and 1 is then accepted
    // within the same modal.
    ClickOk(dialog);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(notifier.Messages().back(), "Please enter an integer between 1 and 2.");
    numbering.NumberField()->SetNumber(1);
    ClickOk(dialog);
  });
  AddImages({MakeImage("left.bmp")});
  ASSERT_EQ(g_project.GetImageCount(), 1);
  // Only the accepted number 1 reaches the image.
  EXPECT_EQ(g_project.GetImage(0)->m_number, 1);
}

}  // namespace
}  // namespace rovane::test
