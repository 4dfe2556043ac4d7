// The dialogs' number fields: any text is typed, the range is checked when
// the dialog is confirmed.
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "shell/dialogs/EditSpin.h"
#include "support/GuiTestSupport.h"

namespace rovane {
namespace {

// The spin box does not filter what is typed: "12x" is kept as it stands, and neither stepBy(3)
// nor the Up key changes the text; each only emits stepRequested with its step (3, then 1).
TEST(EditSpin, TakesAnyTextAndOnlyReportsSteps) {
  EditSpin spin;
  QSignalSpy steps(&spin, &EditSpin::stepRequested);
  spin.show();
  QTest::keyClicks(&spin, "12x");
  EXPECT_EQ(spin.text(), "12x");
  spin.stepBy(3);
  QTest::keyClick(&spin, Qt::Key_Up);
  ASSERT_EQ(steps.count(), 2);
  EXPECT_EQ(steps[0][0].toInt(), 3);
  EXPECT_EQ(steps[1][0].toInt(), 1);
  EXPECT_EQ(spin.text(), "12x");
}

TEST(EditSpin, TheRangeCheckSaysWhyAndGivesTheFocusBack) {
  test::ScriptedNotifier notifier;
  QDialog dialog;
  auto* other = new QLineEdit(&dialog);
  auto* spin = new EditSpin(&dialog);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(other);
  layout->addWidget(spin);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // Both bounds pass, and the values just outside them (0, 10000) fail. "5a" and the empty text
  // also fail as non-integers, and every failing case gives the same single message.
  const Case cases[] = {{"1", true, 1}, {"9999", true, 9999}, {"0", false, 0},
                        {"10000", false, 0}, {"5a", false, 0}, {"", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    notifier.log.clear();
    spin->findChild<QLineEdit*>()->setText(c.text);
    // Focus is moved to the other field first, so a failing check must itself hand the focus back
    // to the spin box.
    other->setFocus();
    // Starting at -1 shows that a passing check really wrote the parsed value.
    int value = -1;
    EXPECT_EQ(CheckIntegerRange(spin, 1, 9999, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
      EXPECT_TRUE(notifier.Messages().empty());
    } else {
      ASSERT_EQ(notifier.Messages().size(), 1u);
      EXPECT_EQ(notifier.Messages()[0], "Please enter an integer between 1 and 9999.");
      EXPECT_TRUE(spin->hasFocus());
      // A failed check neither closes nor rejects the dialog, so the user can correct the entry in
      // place.
      EXPECT_TRUE(dialog.isVisible());
    }
  }
}

}  // namespace
}  // namespace rovane
