/*
 * Converts between a time_t and the scheduler's local-time fields, and decides whether a moment
 * falls in the scheduled minute by comparing the local month, day, hour and minute as text.
 */
#include "shell/dialogs/Scheduler.h"

namespace rovane {

namespace {

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace

ScheduleFields ScheduleFieldsOf(std::time_t scheduled) {
  const std::tm local = LocalTime(scheduled);
  return ScheduleFields{local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

std::time_t ScheduledTimeFor(std::time_t now, const ScheduleFields& fields) {
  std::tm t{};
  t.tm_year = LocalTime(now).tm_year;
  t.tm_mon = fields.month - 1;
  t.tm_mday = fields.day;
  t.tm_hour = fields.hour;
  t.tm_min = fields.minute;
  t.tm_sec = 0;
  // -1 lets mktime decide daylight saving for that date itself.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

std::string MinuteStamp(std::time_t t) {
  const std::tm local = LocalTime(t);
  char text[32] = {};
  // For 14:07 on 5 March this gives "03051407"; the seconds and the year are left out.
  std::strftime(text, sizeof text, "%m%d%H%M", &local);
  return text;
}

bool IsScheduledMinute(std::time_t now, std::time_t scheduled) { return MinuteStamp(now) == MinuteStamp(scheduled); }

std::time_t SystemClockNow() { return std::time(nullptr); }

}  // namespace rovane
