#include "Lumarch/Components/FileSystem/internal/KySetDates.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "Lumarch/Common/KyDate.h"
#include "platform/system/DateFormatter.h"

namespace ky::internal {
namespace {

// Digits of the day number and of the texts read back must be ASCII whatever the user's language.
constexpr const char* kPosixLocale = "en_US_POSIX";

const platform::DateFormatter& formatterFor(const std::string& pattern, const std::string& locale) {
  static std::mutex mu;  // guards `formatters`
  static auto* formatters = new std::map<std::pair<std::string, std::string>, std::unique_ptr<platform::DateFormatter>>();
  std::lock_guard lock(mu);
  auto& slot = (*formatters)[{pattern, locale}];
  if (!slot) slot = std::make_unique<platform::DateFormatter>(pattern, locale);
  return *slot;  // never destroyed, so the reference stays valid after the lock is released
}

std::optional<platform::Date> roundTrip(const platform::Date& date, const std::string& pattern) {
  const auto& formatter = formatterFor(pattern, kPosixLocale);
  return formatter.date(formatter.string(date));
}

}  // namespace

std::string formatSetDate(const std::optional<platform::Date>& date, const std::string& pattern) {
  if (!date) return {};
  return formatterFor(pattern, {}).string(*date);
}

std::optional<platform::Date> startOfMonthOfDate(const platform::Date& date) { return roundTrip(date, "yyyy-MM"); }

std::optional<platform::Date> startOfDayOfDate(const platform::Date& date) { return roundTrip(date, "yyyy-MM-dd"); }

std::int64_t dayNumberOfDate(const std::optional<platform::Date>& date) {
  if (!date) return 0;
  const std::string text = formatterFor("yyyyMMdd", kPosixLocale).string(*date);
  std::int64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

namespace {
std::atomic<std::uint64_t> calendarKeyChanges{0};
}  // namespace

std::uint64_t calendarKeyRevision() { return calendarKeyChanges.load(std::memory_order_acquire); }

void noteCalendarKeyChange() { calendarKeyChanges.fetch_add(1, std::memory_order_acq_rel); }

void KySpanRun::start(const platform::Date& first) {
  first_ = first;
  spanStart_ = byDay_ ? startOfDayOfDate(first) : startOfMonthOfDate(first);
  // Only a start that the calendar itself puts in the span may bound it.
  if (spanStart_ && (*spanStart_ > first || !(byDay_ ? KyDate::isSameDay(*spanStart_, first)
                                                      : KyDate::isSameMonth(*spanStart_, first))))
    spanStart_.reset();
}

bool KySpanRun::contains(const platform::Date& date) const {
  if (spanStart_ && *spanStart_ <= date && date <= first_) return true;
  if (date == first_) return true;
  return byDay_ ? KyDate::isSameDay(first_, date) : KyDate::isSameMonth(first_, date);
}

}  // namespace ky::internal
