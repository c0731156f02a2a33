#pragma once
// An instant's calendar fields in the process's local zone and back, through the C library: what the loggers need
// (time stamps in lines and file names) without the ICU formatter, which costs more to make than a launch's log
// to write. Both read the fields as ICU's Gregorian calendar does for the same zone.
#include <optional>

#include "platform/foundation/Date.h"

namespace platform::internal {

struct LocalFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  bool operator==(const LocalFields&) const = default;
};

// The fields of `date` (milliseconds cut, not rounded); nothing when the C library cannot place it.
std::optional<LocalFields> localFields(const Date& date);

// The instant the fields name. Nothing for a field out of range or a time the zone skips (as a calendar that is
// not lenient); of a time that comes twice, the later one.
std::optional<Date> dateFromLocalFields(const LocalFields& fields);

}  // namespace platform::internal
