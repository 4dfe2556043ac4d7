// The scheduler's rules on local time: the fields the dialog shows for a
// scheduled time, the time the entered fields make, and whether a moment
// falls in the scheduled minute. Free of the GUI so a fake clock can drive it.
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace rovane {

// The scheduler dialog's fields: month 1 to 12, day of the month, hour, minute.
struct ScheduleFields {
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  bool operator==(const ScheduleFields&) const = default;
};

// The fields of `scheduled` in local time.
ScheduleFields ScheduleFieldsOf(std::time_t scheduled);

// The moment the fields name in the local year of `now`, at second 0,
// daylight-saving time as the system knows it for that date.
std::time_t ScheduledTimeFor(std::time_t now, const ScheduleFields& fields);

// Month, day, hour and minute of `t` in local time, two digits each.
std::string MinuteStamp(std::time_t t);

// True during the minute of `scheduled` (the year is not compared: a timer
// runs for one session, not for a year).
bool IsScheduledMinute(std::time_t now, std::time_t scheduled);

// The scheduler's clock: the time now. Tests put a fake one in.
using SchedulerClock = std::function<std::time_t()>;
std::time_t SystemClockNow();

// Every 55 s: shorter than a minute, so a tick falls in every minute.
constexpr int kSchedulerPeriodMs = 55000;

}  // namespace rovane
