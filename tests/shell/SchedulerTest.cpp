// The scheduler: its time rules on local time, its dialog, and the main
// window's timer driven by a fake clock.
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>

#include "shell/batch/RunControl.h"
#include "shell/dialogs/EditSpin.h"
#include "shell/dialogs/Scheduler.h"
#include "shell/dialogs/SchedulerDialog.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane::test {
namespace {

// A local time of this year (or of `year`).
std::time_t Local(int month, int day, int hour, int minute, int second = 0, int year = 0) {
  // Starting from the current local time keeps today's year whenever `year` is 0; only the fields
  // set below are replaced.
  std::tm t{};
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &t);
  if (year) t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A value of -1 lets mktime work out whether summer time applies on that date, so a July time
  // keeps the hour it was given instead of shifting by one.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// The year comes from `now` (2026), and the four fields are month, day, hour and minute in that
// order. MinuteStamp writes them as two digits each: 3, 12, 9, 5 gives "03120905".
TEST(SchedulerRules, TheEnteredFieldsNameAMinuteOfTheCurrentYear) {
  const std::time_t now = Local(3, 1, 12, 0, 0, 2026);
  const std::time_t scheduled = ScheduledTimeFor(now, {3, 12, 9, 5});
  EXPECT_EQ(scheduled, Local(3, 12, 9, 5, 0, 2026));
  EXPECT_EQ(ScheduleFieldsOf(scheduled), (ScheduleFields{3, 12, 9, 5}));
  EXPECT_EQ(MinuteStamp(scheduled), "03120905");
  // Summer time is the system's to know: a July minute keeps its hour.
  EXPECT_EQ(ScheduleFieldsOf(ScheduledTimeFor(now, {7, 1, 23, 59})), (ScheduleFields{7, 1, 23, 59}));
}

// The whole minute matches, from second 0 through second 59. One second on either side, or a
// different month, day or hour, does not match.
TEST(SchedulerRules, OnlyTheScheduledMinuteMatches) {
  const std::time_t scheduled = Local(3, 12, 9, 5, 0, 2026);
  struct Case {
    std::time_t now;
    bool match;
  };
  const Case cases[] = {
      {Local(3, 12, 9, 5, 0, 2026), true},   {Local(3, 12, 9, 5, 59, 2026), true},
      {Local(3, 12, 9, 4, 59, 2026), false}, {Local(3, 12, 9, 6, 0, 2026), false},
      {Local(4, 12, 9, 5, 0, 2026), false},  {Local(3, 13, 9, 5, 0, 2026), false},
      {Local(3, 12, 10, 5, 0, 2026), false},
  };
  for (const Case& c : cases) {
    // Labels a failing case with its minute stamp, so the report shows which case broke.
    SCOPED_TRACE(MinuteStamp(c.now));
    EXPECT_EQ(IsScheduledMinute(c.now, scheduled), c.match);
  }
}

// Starts the desktop with no file and makes an image stitching project. It then swaps the
// scheduler's clock for the member `now` and the scheduled run for a counter, so tests move time
// by assigning `now`.
class SchedulerTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_EQ(Start(), -1);
    NewProject(NewProjectKind::ImageStitching);
    // The lambda reads `now` at every call, so a later assignment takes effect at the next tick.
    frame().SetSchedulerClock([this] { return now; });
    // Counts firings in place of a real run; TheMinuteStartsFullRun replaces this with the real
    // command.
    frame().SetScheduledRun([this] { ++runs; });
  }

  // The scheduler dialog answered with `fields` and "On" (or "Off").
  void Schedule(ScheduleFields fields, bool on = true) {
    // The answer is queued before RunCommand opens the dialog. Fields 0 to 3 are month, day, hour
    // and minute.
    AnswerNextModal([fields, on](QDialog& d) {
      auto* dialog = qobject_cast<CSchedulerDlg*>(&d);
      ASSERT_NE(dialog, nullptr);
      dialog->Field(0)->SetNumber(fields.month);
      dialog->Field(1)->SetNumber(fields.day);
      dialog->Field(2)->SetNumber(fields.hour);
      dialog->Field(3)->SetNumber(fields.minute);
      ClickButton(d, on ? "On" : "Off");
    });
    frame().RunCommand(kCmdScheduler);
  }
  // Clicks the first push button with exactly this text. A missing button records a failure but
  // does not stop the test.
  static void ClickButton(QDialog& d, const QString& text) {
    for (QPushButton* b : d.findChildren<QPushButton*>())
      if (b->text() == text) {
        b->click();
        return;
      }
    ADD_FAILURE() << "no button " << text.toStdString();
  }
  // Ticks every 55 s from `from` to `to`, as the timer would while it runs.
  void TickThrough(std::time_t from, std::time_t to) {
    // Steps by kSchedulerPeriodMs / 1000 seconds (55 with the 55000 ms interval). It only ticks
    // while the timer is active, because a stopped timer sends no ticks. From 9:05:01 to 9:05:58
    // the ticks land at 9:05:01 and 9:05:56.
    for (now = from; now <= to; now += kSchedulerPeriodMs / 1000)
      if (frame().SchedulerTimer()->isActive()) frame().OnTimer();
  }

  // 8:00 on March 12 of the current year, before the minute every test schedules.
  std::time_t now = Local(3, 12, 8, 0);
  int runs = 0;
};

TEST_F(SchedulerTest, OnStartsOneFullRunDuringTheScheduledMinute) {
  Schedule({3, 12, 9, 5});
  EXPECT_EQ(g_project.m_schedulerOn, 1);
  EXPECT_EQ(static_cast<std::time_t>(g_project.m_scheduledTime), Local(3, 12, 9, 5));
  EXPECT_TRUE(frame().ProjectDoc()->IsModified());
  ASSERT_TRUE(frame().SchedulerTimer()->isActive());
  EXPECT_EQ(frame().SchedulerTimer()->interval(), 55000);
  // The project window heard of the change.
  EXPECT_EQ(refreshes().back().code, 0);

  // The ticks run 55 s apart from 8:00, and the last one lands at 9:04:10, so none falls in 9:05.
  TickThrough(Local(3, 12, 8, 0), Local(3, 12, 9, 4, 59));
  EXPECT_EQ(runs, 0);
  // The tick at 9:05:01 fires and stops the timer, so TickThrough skips the tick at 9:05:56 and
  // runs stays 1.
  TickThrough(Local(3, 12, 9, 5, 1), Local(3, 12, 9, 5, 58));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(frame().SchedulerTimer()->isActive());
  // The flag stays on after the run started; the timer is done.
  EXPECT_EQ(g_project.m_schedulerOn, 1);
  TickThrough(Local(3, 12, 9, 6), Local(3, 12, 10, 0));
  EXPECT_EQ(runs, 1);
}

// The first ticks come before anything is scheduled. The later ones straddle 9:05 without entering
// it, and the timer keeps running after all of them.
TEST_F(SchedulerTest, NeighbouringMinutesStartNothing) {
  for (std::time_t tick : {Local(3, 12, 9, 4, 59), Local(3, 12, 9, 6, 0), Local(3, 13, 9, 5, 0)}) {
    now = tick;
    frame().OnTimer();
  }
  Schedule({3, 12, 9, 5});
  for (std::time_t tick : {Local(3, 12, 9, 4, 0), Local(3, 12, 9, 4, 59), Local(3, 12, 9, 6, 0)}) {
    now = tick;
    frame().OnTimer();
  }
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(frame().SchedulerTimer()->isActive());
}

// January 5 lies before March 12 of the same year. The year is not moved on, so three days of
// ticks never reach the scheduled minute, while the timer still runs.
TEST_F(SchedulerTest, ADatePastThisYearNeverFires) {
  Schedule({1, 5, 10, 0});
  EXPECT_LT(static_cast<std::time_t>(g_project.m_scheduledTime), now);
  TickThrough(Local(3, 12, 8, 0), Local(3, 15, 8, 0));
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(frame().SchedulerTimer()->isActive());
}

// The fields are filled from the stored time, November 30 23:59.
TEST_F(SchedulerTest, TheDialogRefusesMonth13AndShowsTheScheduledTime) {
  g_project.m_scheduledTime = static_cast<uint32_t>(Local(11, 30, 23, 59));
  AnswerNextModal([](QDialog& d) {
    auto& dialog = dynamic_cast<CSchedulerDlg&>(d);
    EXPECT_EQ(dialog.Field(0)->text(), "11");
    EXPECT_EQ(dialog.Field(1)->text(), "30");
    EXPECT_EQ(dialog.Field(2)->text(), "23");
    EXPECT_EQ(dialog.Field(3)->text(), "59");
    dialog.Field(0)->SetNumber(13);
    // Month 13 is refused with a message, and the dialog stays open.
    ClickButton(d, "On");
    EXPECT_TRUE(d.isVisible());
    // The arrows stay within the range.
    dialog.Field(0)->stepBy(5);
    EXPECT_EQ(dialog.Field(0)->text(), "12");
    dialog.Field(3)->stepBy(1);
    EXPECT_EQ(dialog.Field(3)->text(), "59");
    dialog.Field(2)->SetNumber(0);
    dialog.Field(2)->stepBy(-1);
    EXPECT_EQ(dialog.Field(2)->text(), "0");
    ClickButton(d, "On");
  });
  frame().RunCommand(kCmdScheduler);
  const std::vector<std::string> messages = notifier.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "Please enter an integer between 1 and 12.");
  // The stored time takes the edited fields: month 12, day 30, hour 0, minute 59.
  EXPECT_EQ(ScheduleFieldsOf(g_project.m_scheduledTime), (ScheduleFields{12, 30, 0, 59}));
}

TEST_F(SchedulerTest, OffStopsTheSchedule) {
  Schedule({3, 12, 9, 5});
  // Drops the notice that "On" gave for this imageless project, so the check below sees only what
  // "Off" says.
  notifier.log.clear();
  Schedule({3, 12, 9, 5}, false);
  EXPECT_EQ(g_project.m_schedulerOn, 0);
  EXPECT_FALSE(frame().SchedulerTimer()->isActive());
  EXPECT_TRUE(notifier.Messages().empty());
  now = Local(3, 12, 9, 5, 30);
  frame().OnTimer();
  EXPECT_EQ(runs, 0);
}

TEST_F(SchedulerTest, ClosingTheProjectEndsItsSchedule) {
  Schedule({3, 12, 9, 5});
  // With the modified flag cleared, closing asks no save question.
  frame().ProjectDoc()->SetModifiedFlag(false);
  frame().RunCommand(kCmdCloseProject);
  ASSERT_EQ(frame().ProjectFrame(), nullptr);
  EXPECT_FALSE(frame().SchedulerTimer()->isActive());
  now = Local(3, 12, 9, 5, 30);
  // The tick falls inside the scheduled minute, yet nothing starts once the project is closed.
  frame().OnTimer();
  EXPECT_EQ(runs, 0);
}

TEST_F(SchedulerTest, ANewProjectEndsTheOldSchedule) {
  Schedule({3, 12, 9, 5});
  frame().ProjectDoc()->SetModifiedFlag(false);
  NewProject(NewProjectKind::ImageStitching);
  EXPECT_FALSE(frame().SchedulerTimer()->isActive());
}

// A running timer whose project has the scheduler off starts nothing.
TEST_F(SchedulerTest, AProjectWithTheSchedulerOffStartsNothing) {
  Schedule({3, 12, 9, 5});
  // Clears the flag directly, bypassing the dialog, so the timer is still running when the tick
  // arrives.
  g_project.m_schedulerOn = 0;
  now = Local(3, 12, 9, 5, 10);
  frame().OnTimer();
  EXPECT_EQ(runs, 0);
  // The tick that finds the flag off also stops the timer.
  EXPECT_FALSE(frame().SchedulerTimer()->isActive());
}

// The fixture project has no source images, so turning the schedule on warns at once, yet it keeps
// the flag and the timer.
TEST_F(SchedulerTest, OnForAProjectThatCannotRunSaysSoAtOnce) {
  Schedule({3, 12, 9, 5});
  EXPECT_EQ(notifier.Messages(),
            std::vector<std::string>{"The execution will not start due to an invalid number of source images."});
  // The schedule stands.
  EXPECT_EQ(g_project.m_schedulerOn, 1);
  EXPECT_TRUE(frame().SchedulerTimer()->isActive());
}

// Without a stand-in the minute starts Full Run, with its own checks.
TEST_F(SchedulerTest, TheMinuteStartsFullRun) {
  frame().SetScheduledRun([this] { frame().OnFullRun(); });
  Schedule({3, 12, 9, 5});
  // Clears the warning from "On", so the next check sees only what the scheduled Full Run reports.
  notifier.log.clear();
  now = Local(3, 12, 9, 5, 20);
  frame().OnTimer();
  EXPECT_EQ(notifier.Messages(),
            std::vector<std::string>{"The execution will not start due to an invalid number of source images."});
  // The timer stops even though Full Run refused to start.
  EXPECT_FALSE(frame().SchedulerTimer()->isActive());
}

}  // namespace
}  // namespace rovane::test
