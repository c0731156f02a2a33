#pragma once
// The calendar pop-up's shown year and month and its selected day, shared by the controller and its day cells and
// kept between showings of the pop-up. All zero until the first controller loads. Main thread only.
#include <cstdint>

class JNCalendarSelectManager {
 public:
  static JNCalendarSelectManager& sharedManager();

  std::int32_t currentYear() const { return currentYear_; }
  void setCurrentYear(std::int32_t year) { currentYear_ = year; }
  std::int32_t currentMonth() const { return currentMonth_; }  // 1-12
  void setCurrentMonth(std::int32_t month) { currentMonth_ = month; }
  std::int32_t currentDay() const { return currentDay_; }
  void setCurrentDay(std::int32_t day) { currentDay_ = day; }

 private:
  std::int32_t currentYear_ = 0;
  std::int32_t currentMonth_ = 0;
  std::int32_t currentDay_ = 0;
};
