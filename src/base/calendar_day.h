#pragma once

#include <chrono>

namespace keepstow {

// The calendar day the user's clock showed at an instant (the local time zone): the day an
// archive is named after, a history entry is filed under and "today" means to the user. Every
// part of the program asks here, so that they never disagree about a day.
std::chrono::sys_days LocalDay(std::chrono::sys_seconds instant);
std::chrono::sys_days LocalToday();

}  // namespace keepstow
